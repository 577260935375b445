#pragma once
// The user-shader selection the back ends read when they draw with user shaders: the vertex
// and pixel shader handles and the 16 shader texture slots; and writes into vertex and index
// buffer handles.

namespace ZiDiv {

inline constexpr int kShaderTextureSlotCount = 16;

// A handle above 0 must be a shader of the right kind (-1 otherwise, nothing changed); 0 or
// less selects none.
int SelectVertexShaderHandle(int handle);
int SelectPixelShaderHandle(int handle);
// Slot 0..15; handle -1 empties the slot, else a graph or shadow-map handle.
int SetShaderTextureGraph(int slot, int handle);
int GetShaderTextureGraph(int slot);
// Copies `count` elements from `data` into the buffer at element `start`; -1 for a bad
// handle or a range outside the buffer.
int WriteVertexBufferRange(int start, const void* data, int count, int handle);
int WriteIndexBufferRange(int start, const void* data, int count, int handle);
// All slots empty again (settings reset).
void ClearShaderTextureSlots();

}  // namespace ZiDiv
