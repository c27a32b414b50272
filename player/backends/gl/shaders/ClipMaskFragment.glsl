void main()
{
    outColor = vec4(0.0);
}
