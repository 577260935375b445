#pragma once
// A recording implementation of the Direct3D 11 and DXGI declarations, installed as the runtime
// behind "d3d11.dll" and "dxgi.dll": every call is recorded by method name with its main
// arguments, objects are plain records that count themselves, and a test decides which
// adapters and outputs exist, which formats and sample counts are supported and which
// creation fails.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_interfaces.h"
#include "platform/d3d11/d3d11_runtime.h"

namespace testsupport {

struct RecordedOutput {
  platform::d3d11::RECT rect;
  int attached = 1;
};
struct RecordedAdapter {
  std::u16string description;
  std::vector<RecordedOutput> outputs;
};

struct RecordingDeviceSetup {
  std::vector<RecordedAdapter> adapters{{u"Recording adapter", {{{0, 0, 1024, 768}, 1}}}};
  // Formats whose support query fails, and those that report no render-target use.
  std::set<int> refused_formats;
  std::set<int> not_renderable;
  // Formats whose support query succeeds without the depth-stencil flag.
  std::set<int> not_depth;
  // Sample counts that have quality levels (1 always has one).
  std::set<unsigned> sample_counts{2, 4};
  // Entry points that are missing from their library, and libraries that do not load.
  bool no_factory = false;   // "CreateDXGIFactory"
  bool no_factory1 = false;  // "CreateDXGIFactory1"
  bool no_factory2 = false;
  bool no_factory6 = false;
  bool refuse_dxgi = false;
  // How many of the adapter's later interfaces (IDXGIAdapter1 to IDXGIAdapter4, in order) it
  // answers, and whether the device answers for IDXGIDevice1.
  int adapter_interfaces = 4;
  bool no_dxgi_device1 = false;
  // The device refuses the requested levels.
  bool refuse_levels = false;
  // The swap chains refuse to resize their buffers.
  bool refuse_resize = false;
  // The creating call (counted over every Create*, GetBuffer, CreateSwapChain*,
  // GetContainingOutput and D3D11CreateDevice) that fails, 1-based; 0: none fails.
  int fail_creation = 0;
};

// One element of an input layout as the device was given it.
struct RecordedLayoutElement {
  std::string semantic;
  unsigned index;
  int format;
  unsigned slot;
  unsigned offset;
  int per_instance;
  unsigned step_rate;
};

struct RecordingDevice {
  RecordingDeviceSetup setup;
  // The elements of every CreateInputLayout call, in call order.
  std::vector<std::vector<RecordedLayoutElement>> layouts;
  std::vector<std::string> calls;  // "Method arguments"
  // What the context holds now, by the call that set it: "RSSetState", "OMSetBlendState",
  // "OMSetDepthStencilState", "VSSetShader", "PSSetShader", "IASetInputLayout",
  // "IASetVertexBuffers 0", "PSSetSamplers <slot>", "PSSetShaderResources <slot>",
  // "OMSetRenderTargets <slot>" and "OMSetRenderTargets depth".
  std::map<std::string, const void*> bound;
  // What it held at the last Draw.
  std::map<std::string, const void*> bound_at_draw;
  // The blend factor (1, 1, 1, 1 for none given) and sample mask of the last OMSetBlendState,
  // and those in force at the last Draw.
  float blend_factor[4] = {1, 1, 1, 1}, blend_factor_at_draw[4] = {1, 1, 1, 1};
  unsigned sample_mask = 0, sample_mask_at_draw = 0;
  int creations = 0;               // creating calls so far
  std::vector<const void*> destroyed;  // objects in the order their last release destroyed them
  int live = 0;                    // objects alive
  int foreign_calls = 0;           // calls (and last releases) made on a thread other than the installing one
  int Count(const std::string& method) const;
  // The calls recorded since `from` whose text starts with `prefix`.
  std::vector<std::string> CallsSince(size_t from, const std::string& prefix) const;
};

// Installs a fresh recording device as the runtime (and returns it); UninstallRecordingDevice
// puts the OpenGL runtime back.
RecordingDevice& InstallRecordingDevice(const RecordingDeviceSetup& setup = {});
void UninstallRecordingDevice();
RecordingDevice& Recording();
// The bytes a recorded buffer holds (what updates wrote into it).
const std::vector<uint8_t>& RecordedBufferBytes(platform::d3d11::ID3D11Buffer* buffer);

}  // namespace testsupport
