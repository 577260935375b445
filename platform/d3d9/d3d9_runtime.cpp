/*
 * Stands in for loading the Direct3D 9 library by name. A load picks the installed runtime, or the
 * OpenGL one when none is set, and the module handed out carries it to the entry lookups. Each
 * successful load adds to a shared count that freeing the module takes back.
 */
#include "platform/d3d9/d3d9_runtime.h"

#include <cstring>

namespace platform::d3d9 {

struct D3D9Module {
  const D3D9Runtime* runtime;
};

namespace d3d9_runtime_detail {

const D3D9Runtime* g_runtime = nullptr;
int g_loaded = 0;

const D3D9Runtime& Current() { return g_runtime != nullptr ? *g_runtime : OpenGlD3D9Runtime(); }

char Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char>(c - u'A' + 'a') : static_cast<char>(c); }

// Ignores ASCII case but wants the bare name: "D3D9.DLL" matches, while a path or "d3d9.dll.bak"
// does not.
bool NamesD3D9(const char16_t* name) {
  const char* wanted = "d3d9.dll";
  for (; *wanted != 0; ++wanted, ++name)
    if (*name == 0 || *name > 0x7F || Lower(*name) != *wanted) return false;
  return *name == 0;
}

}  // namespace d3d9_runtime_detail

using namespace d3d9_runtime_detail;

D3D9Module* LoadD3D9Module(const char16_t* file_name) {
  if (file_name == nullptr || !NamesD3D9(file_name)) return nullptr;
  const D3D9Runtime& runtime = Current();
  if (runtime.refuse_library != 0) return nullptr;
  if (&runtime == &OpenGlD3D9Runtime() && OpenGlD3D9Available() == 0) return nullptr;
  ++g_loaded;
  // The module keeps this pointer, so a later SetD3D9Runtime changes new loads only, and the
  // runtime must outlive the module.
  return new D3D9Module{&runtime};
}

void* FindD3D9Entry(D3D9Module* module, const char* entry_name) {
  if (module == nullptr || entry_name == nullptr) return nullptr;
  if (std::strcmp(entry_name, "Direct3DCreate9") == 0) return reinterpret_cast<void*>(module->runtime->create9);
  if (std::strcmp(entry_name, "Direct3DCreate9Ex") == 0) return reinterpret_cast<void*>(module->runtime->create9ex);
  return nullptr;
}

void FreeD3D9Module(D3D9Module* module) {
  if (module == nullptr) return;
  --g_loaded;
  delete module;
}

int LoadedD3D9ModuleCount() { return g_loaded; }

void SetD3D9Runtime(const D3D9Runtime* runtime) { g_runtime = runtime; }

}  // namespace platform::d3d9
