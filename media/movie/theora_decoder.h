#pragma once
// The Ogg Theora decoder of movie handles. Opening reads the whole file once and builds three
// tables: where each page starts, which data packets are key frames, and which data packet
// shows each time frame. A thread of its own then decodes ahead of the current frame into a
// stock of YUV frames; the main thread moves the current frame and seeks, and takes the frame
// due out of the stock (movie_frame.h).
#include <cstdint>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "media/core/thread.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"

namespace ZiDiv {

// Decode thread states.
enum TheoraThreadState : int32_t {
  kTheoraIdle = 0,
  kTheoraDecoding = 1,
  kTheoraSeeking = 2,
  kTheoraEnded = 3,
  kTheoraPaused = 4,
};

inline constexpr int kTheoraTableStep = 1000;
inline constexpr int kTheoraReadBlock = 4096;
// The largest coded frame a movie may have: no side above 16,384 (as on the other two movie
// paths) and no more pixels than the largest picture the image readers take (2^26). The decoder
// holds some 40 bytes a pixel (the picture, a stock of decoded frames, the library's own
// frames), so a header may not ask for more than a few gigabytes.
inline constexpr uint32_t kTheoraMaxFrameSide = 16384;
inline constexpr uint64_t kTheoraMaxFramePixels = uint64_t{1} << 26;

struct TheoraPageEntry {
  int32_t file_offset;
  int32_t first_packet;  // first data packet that ends on the page
  int32_t packet_count;  // data packets that end on the page
};

struct TheoraStockFrame {
  int32_t valid;
  int32_t packet;  // the data packet shown
  uint8_t* y_data;
  uint8_t* uv_data;  // U and V interleaved, U first
  int32_t y_width, y_height, y_pitch;
  int32_t uv_width, uv_height, uv_pitch;
};

struct TheoraMovieInfo {
  double frame_rate;
  int32_t total_frames;
  int32_t width, height;  // the picture size
};

struct TheoraDecoder {
  TrackedCriticalSection lock;
  int32_t thread_state;
  int32_t pause_request;
  int32_t stop_request;
  int32_t seek_request;
  int32_t running;
  int32_t seek_target;
  int32_t end_of_data;
  ThreadRecord thread;
  StreamData source;
  ogg_sync_state ogg_sync;
  ogg_page page;
  ogg_stream_state ogg_stream;
  int32_t ogg_stream_ready;
  ogg_packet packet;
  theora_info info;
  theora_comment comment;
  theora_state state;
  int32_t state_ready;
  double frame_duration;  // seconds
  TheoraPageEntry* pages;
  int32_t page_count, page_capacity;
  int32_t* frame_to_packet;
  int32_t frame_count, frame_capacity;
  uint8_t* key_flags;
  int32_t key_capacity;
  int64_t packet_count;
  int32_t current_frame;
  int32_t current_packet;
  int32_t last_decoded;
  int32_t header_count;
  TheoraStockFrame* stock;
  int32_t stock_count;
  BASEIMAGE image;  // 32-bit XRGB, the coded frame size
  int32_t image_valid;
  int32_t surface_exists, surface_lost, surface_done;
  int32_t no_planes;
  int32_t y_plane_graph, uv_plane_graph;
  int32_t planes_done;
  void* surface;  // the decode surface of the device registered below, or null
  const void* surface_device;  // the device the last creation was for (null: none)
  // Times the frame take-over let the lock go and looked again for the frame due (main thread
  // only): a frame that is there, or one that cannot come, costs no pass.
  int64_t frame_wait_passes;
};

// A device that takes decoded frames into surfaces of its own, which the graph side then copies
// into a movie's graph on the device. The device registers it while it runs.
struct MovieSurfaceDevice {
  // A surface for 32-bit XRGB frames of the size; null when none can be made.
  void* (*create)(int width, int height);
  // Writes a 32-bit XRGB picture (pitch bytes a row) into the surface: 0, or -1 when it cannot.
  int (*write)(void* surface, const uint8_t* pixels, int pitch, int width, int height);
  void (*release)(void* surface);
};
// Registers the device (null: none). A change lets every decoder's surface go first, as lost,
// so that none outlives the device that made it; the next use makes it again on the new one.
void SetMovieSurfaceDevice(const MovieSurfaceDevice* device);
const MovieSurfaceDevice* GetMovieSurfaceDevice();

// Null when the source is not an Ogg Theora movie, cannot be read or holds no frame.
TheoraDecoder* CreateTheoraDecoder(const StreamDataOps* ops, void* stream, int stock_count,
                                   int no_planes, int async);
void DeleteTheoraDecoder(TheoraDecoder* decoder);
void GetTheoraMovieInfo(const TheoraDecoder* decoder, TheoraMovieInfo* info);
int32_t GetTheoraCurrentFrame(TheoraDecoder* decoder);
void SeekTheoraToTime(TheoraDecoder* decoder, int64_t microseconds);
void SeekTheoraToFrame(TheoraDecoder* decoder, int32_t frame);
void AdvanceTheoraFrames(TheoraDecoder* decoder, int32_t n);
int32_t GetTheoraYPlaneGraph(TheoraDecoder* decoder);
int32_t GetTheoraUVPlaneGraph(TheoraDecoder* decoder);
// The surface holding the decoder's frame on the registered device, made again first when it was
// lost; null without such a device.
void* GetTheoraDecodeSurface(TheoraDecoder* decoder);
void CreateTheoraDecodeSurface(TheoraDecoder* decoder, int async);
void MarkTheoraSurfaceLost(TheoraDecoder* decoder);
// Writes the decoder's converted frame into its surface: 0, or -1 without a surface or frame.
int WriteTheoraDecodeSurface(TheoraDecoder* decoder);
BASEIMAGE* GetTheoraFirstImage(TheoraDecoder* decoder);

}  // namespace ZiDiv
