#pragma once
// The media layer's own video renderer: it takes eleven uncompressed video formats from the
// graph's decoders and keeps the newest frame in memory: the video's own pixels for RGB formats;
// for YUV ones the Y and UV planes, which a graphics device with shaders converts itself, and a
// 32-bit XRGB picture converted from them with the movie frames' video-range colours (every
// frame without shaders, the first with them). The movie's frame pickup on the main thread takes
// frames over under the frame lock.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/framework/renderer.h"

namespace ZiDiv {

enum VideoSampleFormat : int32_t {
  kVideoRgb24 = 0,
  kVideoRgb32 = 1,
  kVideoYv12 = 2,
  kVideoNv12 = 3,
  kVideoYuy2 = 4,
  kVideoUyvy = 5,
  kVideoYvyu = 6,
  kVideoNv11 = 7,
  kVideoRgb565 = 8,
  kVideoRgb555 = 9,
  kVideoRgb8 = 10,
};

// The bytes one frame of a format takes at a size (what DrawSample needs from a sample).
int64_t VideoFrameBytes(int32_t format, int32_t width, int32_t height);

class D_CMovieRender final : public D_CBaseVideoRenderer {
 public:
  D_CMovieRender(IUnknown* owner, HRESULT* status);
  ~D_CMovieRender() override;

  HRESULT MediaTypeChosen(const MediaTypeHolder* type) override;
  HRESULT DrawSample(ds::IMediaSample* sample) override;
  HRESULT CheckRenderType(const MediaTypeHolder* type) override;
  // The sample a paused renderer holds is the frame the paused movie stands on: it is stored
  // as a drawn one is, so that a movie paused, or sought while paused, shows it.
  void OnFirstPausedSample(ds::IMediaSample* sample) override { DrawSample(sample); }

  // The frame lock: DrawSample writes the buffers under it; the frame pickup reads them under it.
  void LockFrame() { frame_lock_.lock(); }
  void UnlockFrame() { frame_lock_.unlock(); }
  // Takes the new-frame flag (clears it); true when a frame was stored since the last take.
  bool TakeNewFrame() { return new_frame_.exchange(0) != 0; }

  int32_t format_set = 0;
  int32_t no_planes = 0;
  int32_t first_image_done = 0;
  int32_t convert_to_xrgb = 0;
  int32_t sample_format = 0;
  uint8_t palette[256 * 4] = {};
  uint8_t* picture_buffer = nullptr;
  uint8_t* plane_buffer = nullptr;
  uint8_t* uv_plane = nullptr;
  int32_t bottom_up = 0;
  int32_t width = 0, height = 0, pitch = 0;
  int32_t y_width = 0, y_height = 0, y_pitch = 0;
  int32_t uv_width = 0, uv_height = 0, uv_pitch = 0;
  int32_t new_frame() const { return new_frame_.load(); }

 private:
  void EnsureFrameBuffers();
  std::atomic<int32_t> new_frame_{0};
  std::mutex frame_lock_;
};

// Allocates and constructs one renderer (S_OK into `status`), or null.
D_CMovieRender* CreateMovieRenderer(IUnknown* owner, HRESULT* status);

}  // namespace ZiDiv
