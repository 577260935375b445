#pragma once
// The Direct3D 11 back end as the graphics front end sees it: the table of its entries, and
// the choice of it for the run.
namespace ZiDiv {

struct GraphicsBackend;

// The back end's table (for the front end's Direct3D 11 slot).
const GraphicsBackend* GetDirect3D11Backend();
// Installs the table in the front end's Direct3D 11 slot when the run asks for the device
// (OSTEL_GRAPHICS=d3d11) and makes the windows made from now on able to carry it; 1 when
// installed, 0 when the run keeps to the software renderer.
int InstallDirect3D11BackendWhenAsked();
// For tests: forgets the adapter list (filled once per process otherwise), the cached states
// and the formats, so that each test starts from a process's first start. The live-object
// counts are kept, as they are for the process.
void ResetDirect3D11ForTest();

}  // namespace ZiDiv
