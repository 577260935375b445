#pragma once
// GLSL pieces more than one family of the back end's shaders is built from: the constant
// buffers as the device lays them out, and the alpha test.
#include <string>

namespace d3d11_shader_source {

// The lights and the material, fog factors and fog colour (the common constants).
extern const char kCommonBlock[];
// The draw area, projection, view and world rows, model float and the vertex-colour switches.
extern const char kTransformBlock[];
// The factor colour, alpha test, blend and texture switches and the add colour.
extern const char kPixelBlock[];

// `bool AlphaPasses(float a)`: the alpha test on the output alpha in whole steps of 1/255. The
// real test compares with the pixel constants' mode and reference; without it the comparison is
// "greater than the reference" (a reference of -1 lets everything pass).
std::string AlphaTest(bool real);
// The same with the choice left to the preprocessor: the real test where `macro` is set.
std::string AlphaTestChosenBy(const char* macro);

}  // namespace d3d11_shader_source
