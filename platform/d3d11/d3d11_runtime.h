#pragma once
// The two system libraries of the device interfaces, "d3d11.dll" and "dxgi.dll", loaded and
// searched by name as a program loads libraries at run time. Behind them stands one runtime:
// the OpenGL one of this folder, unless a test installs its own (the recording device).
#include "platform/d3d11/d3d11_interfaces.h"

namespace platform::d3d11 {

// The entry points a runtime offers; a null entry is missing from its library. A set refuse
// flag makes that library fail to load.
struct D3D11Runtime {
  D3D11CreateDeviceEntry create_device;     // "D3D11CreateDevice" of "d3d11.dll"
  CreateDXGIFactoryEntry create_factory;    // "CreateDXGIFactory" of "dxgi.dll"
  CreateDXGIFactoryEntry create_factory1;   // "CreateDXGIFactory1"
  CreateDXGIFactory2Entry create_factory2;  // "CreateDXGIFactory2"
  int refuse_d3d11;
  int refuse_dxgi;
};

struct RuntimeModule;

// Loads "d3d11.dll" or "dxgi.dll" (any case); null for any other name or when refused.
RuntimeModule* LoadRuntimeModule(const char* file_name);
// The entry point, or null when the module has none of that name.
void* FindRuntimeEntry(RuntimeModule* module, const char* entry_name);
void FreeRuntimeModule(RuntimeModule* module);
// Modules loaded and not yet freed.
int LoadedRuntimeModuleCount();

// The output a swap chain's window lies on: the one that holds the largest part of the window,
// the first on a tie, and the first when the window lies on none (a window system may not say
// where a window is).
int ContainingOutputIndex(const RECT& window, const RECT* outputs, int count);

// Test switch of the OpenGL runtime: the context alive now is lost, as a device is removed when
// its adapter goes away or is reset. Its device reports itself removed and its swap chains
// present nothing until every object of it is released; devices made later are whole.
void LoseD3D11DevicesForTest();

// The runtime the modules load from next; null puts the OpenGL runtime back.
void SetD3D11Runtime(const D3D11Runtime* runtime);
const D3D11Runtime& OpenGlD3D11Runtime();

}  // namespace platform::d3d11
