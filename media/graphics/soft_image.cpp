/*
 * Keeps base images in processor memory behind SoftImage handles and moves pixels from the draw
 * target into them and on into graphs. StartSoftImageManager has to run first, because every
 * handle lookup goes through Record, which gives null until the type is initialised. The capture
 * functions all end in CopyDrawScreenToBaseImageAt, which locks the target, blits and unlocks. A
 * handle's pixels are freed by the delete callback registered at start.
 */
#include "media/graphics/soft_image.h"

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image_ops.h"

namespace ZiDiv {

namespace soft_image_detail {

// The cast relies on the header being the first member of SoftImageHandleData, so a pointer to the
// header is also one to the record.
int DeleteSoftImageHandleData(HandleHeader* record) {
  ReleaseBaseImage(&reinterpret_cast<SoftImageHandleData*>(record)->image);
  return 0;
}

bool Started() {
  HandleManager* manager = GetHandleManager(HandleType::SoftImage);
  return manager != nullptr && manager->initialised != 0;
}

SoftImageHandleData* Record(int handle) {
  if (!Started()) return nullptr;
  return reinterpret_cast<SoftImageHandleData*>(GetReadyHandleRecord(HandleType::SoftImage, handle, 0));
}

}  // namespace soft_image_detail

int StartSoftImageManager() {
  if (soft_image_detail::Started()) return -1;
  // The record size and the delete callback are registered together: the callback casts each
  // header to a full SoftImageHandleData.
  return InitHandleType(HandleType::SoftImage, sizeof(SoftImageHandleData), kSoftImageHandleLimit,
                        nullptr, soft_image_detail::DeleteSoftImageHandleData, u"SoftImage");
}

int EndSoftImageManager() {
  if (!soft_image_detail::Started()) return -1;
  TerminateHandleType(HandleType::SoftImage);
  return 0;
}

int ReleaseAllSoftImageHandles() {
  if (!soft_image_detail::Started()) return -1;
  return DeleteAllHandlesOfType(HandleType::SoftImage, nullptr);
}

int CreateEmptySoftImage(int width, int height) {
  if (!soft_image_detail::Started()) return -1;
  const int handle = CreateHandle(HandleType::SoftImage, 0, -1);
  if (handle < 0) return -1;
  SoftImageHandleData* record = soft_image_detail::Record(handle);
  // The handle exists before its image does, so a failed allocation must give the handle back or
  // its slot would stay taken.
  if (record == nullptr || CreateBaseImageXRGB8(width, height, &record->image) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

int ReleaseSoftImageHandle(int handle) {
  if (soft_image_detail::Record(handle) == nullptr) return -1;
  return DeleteHandle(handle);
}

BASEIMAGE* GetSoftImageBaseImage(int handle) {
  SoftImageHandleData* record = soft_image_detail::Record(handle);
  return record != nullptr ? &record->image : nullptr;
}

// The rectangle lands at the image's top left corner, so the image must be at least as wide and
// high as the rectangle.
int CopyDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle) {
  BASEIMAGE* image = GetSoftImageBaseImage(handle);
  if (image == nullptr) return -1;
  return CopyDrawScreenToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int CopyDrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
  return CopyDrawScreenToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int CopyDrawScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int dest_x,
                                int dest_y) {
  // The size test below adds in 64 bits so that a large destination cannot overflow. With an image
  // 120 wide, a 100 wide rectangle at dest_x 30 needs 130 and is refused; at -20 it needs 80 and
  // passes.
  if (image == nullptr || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2) return -1;
  // A negative destination is clipped by the blit: the part above or left of the image is
  // dropped.
  if (int64_t{x2 - x1} + dest_x > image->width || int64_t{y2 - y1} + dest_y > image->height)
    return -1;
  const IntRect rect{x1, y1, x2, y2};
  BASEIMAGE locked{};
  if (LockDrawTargetImage(&rect, &locked) != 0) return -1;
  // The result is held until after the unlock, so a failed blit also leaves the target unlocked.
  const int result = BltBaseImageAt(dest_x, dest_y, &locked, image);
  UnlockDrawTargetImage();
  return result;
}

// The soft image's handle is not deleted here; the caller still has to release it.
int ConvertSoftImageToGraph(int handle) {
  BASEIMAGE* image = GetSoftImageBaseImage(handle);
  if (image == nullptr) return -1;
  return MakeGraphFromBaseImage(image);
}

}  // namespace ZiDiv
