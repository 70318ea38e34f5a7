// GLSL 1.20 sources of the GL layer's programs (see impostor_shaders.cpp). Attribute names:
// endA, endB, colourA, colourB, corner (impostors) and pointSize (points).
#pragma once

extern const char* const kImpostorVertexShader;
extern const char* const kShadeFunctions;
extern const char* const kSphereFragmentShader;
extern const char* const kCapsuleFragmentShader;
extern const char* const kPointVertexShader;
extern const char* const kPointFragmentShader;
