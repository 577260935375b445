#pragma once
// The system library of the Direct3D 9 interfaces, "d3d9.dll", loaded and searched by name as a
// program loads libraries at run time. Behind it stands one runtime: the OpenGL one of this
// folder, unless a test installs its own.
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_interfaces.h"

namespace platform::d3d9 {

struct D3D9Runtime {
  Direct3DCreate9Entry create9;      // "Direct3DCreate9"
  Direct3DCreate9ExEntry create9ex;  // "Direct3DCreate9Ex"; null: the library lacks it
  int refuse_library;                // the library fails to load
};

struct D3D9Module;

// Loads "d3d9.dll" (any case); null for any other name or when refused.
D3D9Module* LoadD3D9Module(const char16_t* file_name);
void* FindD3D9Entry(D3D9Module* module, const char* entry_name);
void FreeD3D9Module(D3D9Module* module);
int LoadedD3D9ModuleCount();

// 1 when the OpenGL runtime can serve (an OpenGL 3.3 context can be had). Without it the
// library is missing, as on a system without the interface.
int OpenGlD3D9Available();

// The runtime the module loads from next; null puts the OpenGL runtime back.
void SetD3D9Runtime(const D3D9Runtime* runtime);
const D3D9Runtime& OpenGlD3D9Runtime();

// Paints the rectangle (client coordinates, right and bottom exclusive) of a window the
// runtime's devices present into in one colour, as a brush painted on the window's client area
// does: it stays until a present or another painting covers it. 0, or -1 when no device of the
// runtime has presented into the window.
int FillPresentWindowRect(uintptr_t window, const RECT& rect, uint8_t red, uint8_t green, uint8_t blue);

// How the OpenGL runtime's swap chains stretch a present whose source and destination
// rectangles differ in size: D3DTEXF_POINT (nearest sampling) or D3DTEXF_LINEAR (linear
// filtering, the setting at start). 0, or -1 for any other filter (the setting stays).
int SetPresentStretchFilter(D3DTEXTUREFILTERTYPE filter);

// Objects of the OpenGL runtime alive now (Direct3D objects, devices, swap chains, surfaces,
// textures, shaders).
int LiveD3D9ObjectCount();

// Test switches of the OpenGL runtime.
// Every device alive now is lost: TestCooperativeLevel and Present answer D3DERR_DEVICELOST
// until the device is released; devices made later are whole.
void LoseD3D9DevicesForTest();
// The n-th object creation from now (Direct3D object, device, surface, texture; not shader
// objects, which hold only their text; n >= 1) fails
// as a device out of memory would; 0 switches the failure off.
void FailD3D9CreationForTest(int n);
// The n-th object creation from now and every later one fail (n >= 1), as on a device whose
// memory ran out for good; FailD3D9CreationForTest(0) switches it off.
void FailD3D9CreationsFromForTest(int n);
// Creations counted since the switch was last set.
int D3D9CreationsForTest();
// Vertex and pixel shader creations given exactly one of these codes are refused, as a device
// refuses code it cannot take; an empty list switches the refusal off.
void RefuseD3D9ShaderCodesForTest(const std::vector<std::string>& codes);
// The dialog-box mode a device of the runtime was last given (0 before any; -1 for no device of
// the runtime).
int D3D9DialogBoxModeForTest(IDirect3DDevice9* device);

}  // namespace platform::d3d9
