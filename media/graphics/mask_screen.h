#pragma once
// The mask screen: a byte per pixel of the draw target that protects the pixels whose byte is
// not 0 while mask use is on. Drawing then goes into a backup image; each draw is bracketed
// by BeginMaskedDraw, which copies the target's rectangle into the backup, and EndMaskedDraw,
// which copies the drawn pixels back where the mask byte is 0. Mask handles hold mask images
// (the blue channel of an image file) that are stamped onto the mask screen.
//
// Every access to the mask bytes stays inside the mask buffer, whatever the draw target's
// size. With a graphics device the back end keeps the mask in its textures: these calls hand
// the changes and the brackets on to it.
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct MEMIMG;

int StartMaskManager();
int EndMaskManager();
int MakeMaskScreen();
int ReleaseMaskScreen();
int ReleaseMaskBuffers();
int RecreateMaskScreen();
// Creates (create != 0) the buffers at least at the given size, keeping what they held.
int CreateMaskScreenBuffers(int create, int width, int height);
int EnableMaskScreen(int flag);
int IsMaskScreenEnabled();
// 1 when mask use is on and the mask screen exists.
int IsMaskScreenActive();
int IsMaskScreenCreated();
// For a back end's mask textures: logs the first of the two formats the device lacks (the
// colour buffer drawn into, then the mask's own); -1 when one is missing, else 0.
int CheckMaskTextureFormats(bool colour_usable, bool alpha_usable);
int ClearMaskScreen(int flag);
// Mode 0 AND, 1 OR, 2 copy; other modes change nothing.
int DrawMaskToMaskScreen(int x, int y, int mask, int mode);
int LoadMaskFromFile(const char* file_name);
int LoadMaskFromFileW(const char16_t* file_name);
// A mask from an image in memory (the blue channel of each pixel); the handle or -1.
int LoadMaskFromMemory(const void* image, int size);
int GetMaskDimensions(int* width, int* height, int mask);
int ReleaseAllMaskHandles();
int ReleaseMaskHandle(int handle);
int BeginMaskedDraw(const IntRect* rect);
int EndMaskedDraw(const IntRect* rect);
// Begins a masked draw over the whole draw area and leaves it open, for drawing that goes on
// after the call; the next masked draw, mask switch, change of draw area, clear or flip ends
// it first.
int BeginMaskedDrawLeftOpen();
// Ends a masked draw left open, over the current draw area; nothing when none is open.
int EndPendingMaskedDraw();
int IsMaskedDrawPending();
// Brackets one draw affecting `rect` with BeginMaskedDraw and EndMaskedDraw when the mask
// screen is active; nothing otherwise.
class MaskedDrawScope {
 public:
  explicit MaskedDrawScope(const IntRect& rect);
  ~MaskedDrawScope();
  MaskedDrawScope(const MaskedDrawScope&) = delete;
  MaskedDrawScope& operator=(const MaskedDrawScope&) = delete;

 private:
  IntRect rect_;
  bool on_;
};
// The mask byte at (x, y), or -1 outside the buffer or without one.
int GetMaskScreenByte(int x, int y);
// Tests: with `fail` set, the software backup image of the mask screen cannot be made.
void FailMaskBackupImageForTest(bool fail);
// The image software draws go to while the mask is active, else null.
MEMIMG* GetMaskBackupImageIfActive();
// The mask bytes (one a pixel, rows of `pitch`) and their size, for the device's copy; null
// when there is no mask screen.
const uint8_t* GetMaskScreenBuffer(int* pitch, int* width, int* height);

}  // namespace ZiDiv
