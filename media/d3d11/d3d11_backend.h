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
// The choice of a game run: the device unless OSTEL_GRAPHICS=software keeps the run on the
// software renderer (0). The table is installed and the windows made able to carry it; 2 when
// OSTEL_GRAPHICS=d3d11 asked for it (the run then starts on it whatever the game's settings
// say), 1 when it is the default (a game's software-mode setting still gives software). A
// start that finds no OpenGL 3.3 context falls back to software either way.
int ChooseDirect3D11Backend();
// For tests: forgets the adapter list (filled once per process otherwise), the cached states
// and the formats, so that each test starts from a process's first start. The live-object
// counts are kept, as they are for the process.
void ResetDirect3D11ForTest();

}  // namespace ZiDiv
