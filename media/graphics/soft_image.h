#pragma once
// SoftImage handles: base images in processor memory under a handle, used to capture a
// rectangle of the draw screen and to turn such a capture into a graph.
#include "media/core/handle.h"
#include "media/image/base_image.h"

namespace ZiDiv {

inline constexpr int kSoftImageHandleLimit = 8192;

struct SoftImageHandleData {
  HandleHeader header;
  BASEIMAGE image;
};

// -1 when already started, else 0.
int StartSoftImageManager();
// -1 when not started, else deletes every SoftImage handle, ends the type and returns 0.
int EndSoftImageManager();
int ReleaseAllSoftImageHandles();
// A handle whose base image is a 32-bit XRGB image of that size; -1 on failure.
int CreateEmptySoftImage(int width, int height);
int ReleaseSoftImageHandle(int handle);
// The base image of a valid handle, or null.
BASEIMAGE* GetSoftImageBaseImage(int handle);
int CopyDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle);
int CopyDrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
int CopyDrawScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int dest_x,
                                int dest_y);
int ConvertSoftImageToGraph(int handle);

}  // namespace ZiDiv
