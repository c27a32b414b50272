// What the standard vertex stage passes on.
in vec3 vScreen;
in vec4 vAdditional;
NOPERSPECTIVE in vec4 vAdditionalFlat;
flat in uvec4 vBytes;
