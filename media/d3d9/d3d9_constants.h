#pragma once
// The shader-constant manager of the older device back end: four layered sets of constants per
// kind (vertex float, int, bool; pixel float, int, bool). Each set remembers the ranges it uses;
// among the active sets the highest one that uses a constant provides its value, and only the
// runs of constants whose provider changes reach the device.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kD3D9ConstantKinds = 6;
inline constexpr int kD3D9ConstantSets = 4;
inline constexpr int kD3D9MaxConstants = 256;
inline constexpr uint8_t kD3D9NoSet = 255;

struct D3D9ConstantRange {
  uint16_t start, end;  // end exclusive
};

struct D3D9ConstantRecord {
  D3D9ConstantRange ranges[kD3D9MaxConstants];
  int range_count;
  int constant_count;
  int constant_bytes;
  uint8_t values[kD3D9MaxConstants * 16];
};

struct D3D9ShaderConstantSet {
  int set_active[kD3D9ConstantSets];
  int active_mask;
  D3D9ConstantRecord records[kD3D9ConstantKinds][kD3D9ConstantSets];
  uint8_t use_marks[kD3D9ConstantKinds][kD3D9ConstantSets][kD3D9MaxConstants];
  uint8_t device_copy[kD3D9ConstantKinds][kD3D9MaxConstants * 16];
  uint8_t in_force[kD3D9ConstantKinds][kD3D9MaxConstants];
};

// The back end's own instance.
D3D9ShaderConstantSet& GetD3D9ShaderConstants();

// Number of constants and bytes per constant of a kind.
int D3D9ConstantCount(int kind);
int D3D9ConstantBytes(int kind);

int Graphics_D3D9_InitShaderConstants(D3D9ShaderConstantSet* set);
// Runs that reach past the kind's last constant are cut at it.
void Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantSet* set, int kind, int set_index, int start,
                                       const void* values, int count, int mark_range);
int Graphics_D3D9_ShaderConstants_ClearUseArea(D3D9ShaderConstantSet* set, int kind, int set_index, int start,
                                               int count);
int Graphics_D3D9_ShaderConstants_SetActiveMask(D3D9ShaderConstantSet* set, int mask);
int Graphics_D3D9_ShaderConstants_SetUseArea(D3D9ConstantRecord* record, int mark, int start, int count);
int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantSet* set, int kind, int start, const void* values,
                                         int count);

// Set-0 conveniences for the back end's own registers.
void D3D9SetVertexFloat(int index, float x, float y, float z, float w);
void D3D9SetPixelFloat(int index, float x, float y, float z, float w);
void D3D9SetVertexBool(int index, int value);
// A run of float registers (four floats each).
void D3D9SetVertexFloats(int index, const float* values, int count);
void D3D9SetPixelFloats(int index, const float* values, int count);

}  // namespace ZiDiv
