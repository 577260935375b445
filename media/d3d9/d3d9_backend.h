#pragma once
// The Direct3D 9 back end as the graphics front end sees it: the table of its entries, and the
// choice of it for the run.
namespace ZiDiv {

struct GraphicsBackend;

const GraphicsBackend* GetDirect3D9Backend();
// Installs the table in the front end's Direct3D 9 slot and makes the windows made from now on
// able to carry the device.
void InstallDirect3D9Backend();
// For tests: forgets the probe's results and the layer's switches.
void ResetDirect3D9ForTest();

}  // namespace ZiDiv
