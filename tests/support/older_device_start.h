#pragma once
// Starts the graphics system on the older device, or on the software path that stands in for
// it when the device is not installed: the comparisons of the two paths start both this way.

#include "media/d3d9/d3d9_backend.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"

namespace testsupport {

// A screen of width x height at 32 bits; true when the path asked for is the one that started.
inline bool StartOlderDeviceOrSoftware(int width, int height, bool device) {
  using namespace ZiDiv;
  SetCreateGraphSwitchA(0);
  SetCreateGraphSwitchB(0);
  SetImageLoadSwitch(0);
  SetScreenMode(width, height, 32, 60);
  SetGraphicsBackendRequest(1);
  if (device) {
    InstallDirect3D9Backend();
  } else {
    SetGraphicsBackend(kGraphicsApiDirect3D9, nullptr);
  }
  StartSoftImageManager();
  return StartGraphicsSystem() == 0 &&
         GetGraphicsApiType() == (device ? kGraphicsApiDirect3D9 : kGraphicsApiSoftware);
}

}  // namespace testsupport
