in vec4 vColor;

void main()
{
    outColor = vColor;
}
