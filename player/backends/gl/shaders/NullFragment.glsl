void main()
{
    outColor = vec4(1.0);
}
