// The Theora decoder: the one-time scan into page, key-frame and frame tables, and the decode
// thread that keeps a stock of frames ahead of the current one.
#include "media/movie/theora_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/core/async_load.h"

#include "media/core/log.h"
#include "media/graphics/graph_handle.h"
#include "media/movie/movie_frame.h"

namespace ZiDiv {

namespace theora_detail {

// The file and line of the locking call go along with the lock, so a holder can be traced to its
// place in this file.
#define THEORA_LOCK(d) EnterTrackedCriticalSection(&(d)->lock, __FILE__, __LINE__)
#define THEORA_UNLOCK(d) LeaveTrackedCriticalSection(&(d)->lock)

// A damaged granule may name a frame far beyond what the packets read can show: a frame more
// than this many frames past twice the packets read ends the scan.
inline constexpr int64_t kFrameGapLimit = 1000;

// Lets the decoder's surface go (back to the device that made it).
void ReleaseSurface(TheoraDecoder* d);

// 0 at the end of the source.
size_t ReadBlock(TheoraDecoder* d) {
  char* buffer = ogg_sync_buffer(&d->ogg_sync, kTheoraReadBlock);
  // A buffer that cannot be had counts as the end of the source, so callers have one stop case to
  // handle.
  if (buffer == nullptr) return 0;
  const size_t n = d->source.ops.read(buffer, 1, kTheoraReadBlock, d->source.stream);
  if (n > 0) ogg_sync_wrote(&d->ogg_sync, static_cast<long>(n));
  return n;
}

// Returns pages of whichever stream comes next. Blocks are read until libogg can put a whole page
// together, and false means the source ran out first.
bool NextPage(TheoraDecoder* d) {
  while (ogg_sync_pageout(&d->ogg_sync, &d->page) != 1) {
    if (ReadBlock(d) == 0) return false;
  }
  return true;
}

bool ReadTheoraHeaders(TheoraDecoder* d) {
  // The beginning-of-stream pages, until one opens a Theora stream.
  while (d->header_count == 0) {
    if (!NextPage(d)) return false;
    // Ogg puts the opening pages of its streams before other pages, so the first page without that
    // mark ends the search.
    if (ogg_page_bos(&d->page) == 0) {
      if (d->ogg_stream_ready != 0) ogg_stream_pagein(&d->ogg_stream, &d->page);
      break;
    }
    // Each opening page gets a stream state of its own, because a stream state accepts pages of
    // one serial number. The state that yields a Theora header is kept, the others are cleared.
    ogg_stream_state probe;
    ogg_stream_init(&probe, ogg_page_serialno(&d->page));
    ogg_stream_pagein(&probe, &d->page);
    ogg_packet packet;
    if (ogg_stream_packetout(&probe, &packet) == 1 &&
        theora_decode_header(&d->info, &d->comment, &packet) >= 0) {
      d->header_count = 1;
      // The struct copy takes over the probe's buffers, so the probe must not be cleared on this
      // path.
      d->ogg_stream = probe;
      d->ogg_stream_ready = 1;
    } else {
      ogg_stream_clear(&probe);
    }
  }
  if (d->ogg_stream_ready == 0) return false;
  // Theora has three header packets. The first was taken from the opening page, and the other two
  // may need further pages.
  while (d->header_count < 3) {
    const int r = ogg_stream_packetout(&d->ogg_stream, &d->packet);
    if (r < 0) return false;
    if (r == 0) {
      if (!NextPage(d)) return false;
      // Pages of another stream, such as sound, have a different serial number and are refused
      // here, so the loop simply reads on.
      ogg_stream_pagein(&d->ogg_stream, &d->page);
      continue;
    }
    if (theora_decode_header(&d->info, &d->comment, &d->packet) < 0) return false;
    d->header_count += 1;
  }
  return true;
}

// Makes room for the index `needed`, not for a count: with capacity 0 and index 0 it grows by one
// step. A call adds one step at most, so callers ask for indexes no further than the current
// capacity. On failure the old table stays valid and owned by the decoder; new entries are not
// zeroed.
template <typename T>
bool Grow(T** table, int32_t* capacity, int64_t needed) {
  if (needed < *capacity) return true;
  if (needed >= INT32_MAX - kTheoraTableStep) return false;
  const int32_t next = *capacity + kTheoraTableStep;
  void* grown = std::realloc(*table, sizeof(T) * static_cast<size_t>(next));
  if (grown == nullptr) return false;
  *table = static_cast<T*>(grown);
  *capacity = next;
  return true;
}

// Goes back to the first page and drops what libogg has buffered, since leftover bytes would
// otherwise be joined to the data from the new position. The serial number of the stream survives
// the reset.
void ResetReading(TheoraDecoder* d) {
  ogg_sync_reset(&d->ogg_sync);
  ogg_stream_reset(&d->ogg_stream);
  d->source.ops.seek(d->source.stream, d->pages != nullptr ? d->pages[0].file_offset : 0, 0);
}

// A double frame time to a frame number, saturated. A granule's time is a whole number of frame
// times, but the quotient can come out a hair below that number (at 30 frames a second, 31 frame
// times give 30.999...): it is rounded, not cut, so that no packet loses its time frame to the
// one before.
int64_t FrameOfTime(double seconds, double frame_duration) {
  const double frame = std::round(seconds / frame_duration);
  // The first test catches NaN, which is unequal to itself; zero and negative times become frame
  // 0.
  if (!(frame == frame) || frame <= 0.0) return 0;
  // The limit lies below INT64_MAX, so the cast after it cannot overflow.
  if (frame >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(frame);
}

// Walks the whole source once without decoding pictures. `i` is the time frame of the packet at
// hand: taken from the granule when the packet carries one, otherwise one more than the packet
// before. The tables are not changed after this pass, so the decode thread can use them without
// holding the lock.
void Scan(TheoraDecoder* d) {
  int64_t offset = 0;
  int64_t page_start = 0;
  int64_t i = 0;
  bool new_page = false;
  for (;;) {
    const int r = ogg_stream_packetout(&d->ogg_stream, &d->packet);
    if (r == 0) {
      if (!NextPage(d)) break;
      // A page's position is the sum of the lengths of the pages before it, counting those of
      // other streams too.
      page_start = offset;
      offset += d->page.header_len + d->page.body_len;
      // The page is entered in the table when a data packet comes out of it, so header pages and
      // pages of other streams get no entry.
      new_page = true;
      ogg_stream_pagein(&d->ogg_stream, &d->page);
      continue;
    }
    if (r < 0) continue;
    const int key = theora_packet_iskeyframe(&d->packet);
    // Header packets give a negative answer here. They pass through again because reading restarts
    // at the beginning of the source.
    if (key < 0) continue;
    if (d->packet.granulepos >= 0) {
      i = FrameOfTime(theora_granule_time(&d->state, d->packet.granulepos), d->frame_duration);
    }
    // Before the first packet is counted the limit is frame 1000. The page start is checked
    // because the table stores it in 32 bits.
    if (i > 2 * d->packet_count + kFrameGapLimit || page_start > INT32_MAX) break;
    if (new_page) {
      if (!Grow(&d->pages, &d->page_capacity, d->page_count)) break;
      d->pages[d->page_count++] = {static_cast<int32_t>(page_start),
                                   static_cast<int32_t>(d->packet_count), 0};
      new_page = false;
    }
    if (d->page_count == 0) break;
    if (!Grow(&d->key_flags, &d->key_capacity, d->packet_count)) break;
    d->key_flags[d->packet_count] = key == 1 ? 1 : 0;
    bool grown = true;
    // Time frames without a packet of their own show the packet that closes the gap. With 3 frames
    // entered and packet 3 at time frame 5, frames 3, 4 and 5 all point to packet 3. A packet
    // whose time frame is already entered adds nothing.
    while (i >= d->frame_count) {
      if (!Grow(&d->frame_to_packet, &d->frame_capacity, d->frame_count)) {
        grown = false;
        break;
      }
      d->frame_to_packet[d->frame_count++] = static_cast<int32_t>(d->packet_count);
    }
    if (!grown) break;
    i += 1;
    d->packet_count += 1;
    d->pages[d->page_count - 1].packet_count += 1;
  }
  // Rereading starts at the very beginning, headers included, and those are skipped as non-data
  // packets.
  if (d->page_count > 0) d->pages[0].file_offset = 0;
}

// Decodes the next count data packets (decode thread only). -1 when the data ran out, else 1
// when the last packet was a key frame and 0 when not.
int DecodeTheoraPackets(TheoraDecoder* d, int64_t count) {
  // Finds the key frame before the last one in the range, so that older packets can be read past
  // without decoding. For a seek to packet 70 with key frames at 0, 30 and 60, skip_until ends at
  // 30: packets 0 to 29 are skipped, and the key frame at 60 is decoded with what follows it. With
  // fewer than two key frames it stays -1 and everything is decoded.
  int64_t skip_until = -1;
  int64_t last_key = -1;
  for (int64_t p = d->last_decoded; p < d->last_decoded + count && p < d->packet_count; ++p) {
    if (p >= 0 && d->key_flags[p] != 0) {
      skip_until = last_key;
      last_key = p;
    }
  }
  int result = 0;
  for (int64_t c = 0; c < count;) {
    const int r = ogg_stream_packetout(&d->ogg_stream, &d->packet);
    if (r == 0) {
      if (d->source.ops.end_test(d->source.stream) != 0 || !NextPage(d)) return -1;
      ogg_stream_pagein(&d->ogg_stream, &d->page);
      continue;
    }
    if (r < 0) continue;
    const int key = theora_packet_iskeyframe(&d->packet);
    // Not counted, so that packet numbers here match those of the scan.
    if (key < 0) continue;
    if (skip_until == -1 || skip_until <= d->last_decoded) {
      theora_decode_packetin(&d->state, &d->packet);
    }
    // Done for skipped packets as well, which keeps the library's position in step with the
    // packets read.
    if (d->packet.granulepos >= 0) {
      ogg_int64_t granule = d->packet.granulepos;
      theora_control(&d->state, 5, &granule, sizeof(granule));
    }
    d->last_decoded += 1;
    result = key == 1 ? 1 : 0;
    ++c;
  }
  return result;
}

// Called with the lock held, since the stock can change hands between threads.
bool InStock(const TheoraDecoder* d, int32_t packet) {
  for (int k = 0; k < d->stock_count; ++k) {
    if (d->stock[k].valid != 0 && d->stock[k].packet == packet) return true;
  }
  return false;
}

// The picture the libtheora state holds into the stock frame (outside the lock). False when a
// buffer cannot be had; the frame then stays invalid.
bool OutputFrame(TheoraDecoder* d, TheoraStockFrame* f) {
  yuv_buffer yuv;
  if (theora_decode_YUVout(&d->state, &yuv) != 0) return false;
  const int32_t y_pitch = std::abs(yuv.y_stride);
  // U and V share one plane, so a row takes twice the bytes of a single chroma row.
  const int32_t uv_pitch = 2 * std::abs(yuv.uv_stride);
  // Buffers are kept from frame to frame and given up only when the size or pitch changes.
  if (f->y_pitch != y_pitch || f->y_width != yuv.y_width || f->y_height != yuv.y_height) {
    std::free(f->y_data);
    f->y_data = nullptr;
  }
  if (f->uv_pitch != uv_pitch || f->uv_width != yuv.uv_width || f->uv_height != yuv.uv_height) {
    std::free(f->uv_data);
    f->uv_data = nullptr;
  }
  f->y_pitch = y_pitch;
  f->y_width = yuv.y_width;
  f->y_height = yuv.y_height;
  f->uv_pitch = uv_pitch;
  f->uv_width = yuv.uv_width;
  f->uv_height = yuv.uv_height;
  if (f->y_data == nullptr) {
    f->y_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(y_pitch) * yuv.y_height));
  }
  if (f->uv_data == nullptr) {
    f->uv_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(uv_pitch) * yuv.uv_height));
  }
  // A buffer that was obtained stays with the stock frame; the missing one is tried again the next
  // time this frame is filled.
  if (f->y_data == nullptr || f->uv_data == nullptr) return false;
  // Row by row: the stride may be negative (rows stored bottom up).
  for (int row = 0; row < yuv.y_height; ++row) {
    std::memcpy(f->y_data + static_cast<ptrdiff_t>(row) * y_pitch,
                yuv.y + static_cast<ptrdiff_t>(row) * yuv.y_stride, static_cast<size_t>(yuv.y_width));
  }
  for (int row = 0; row < yuv.uv_height; ++row) {
    const uint8_t* u = yuv.u + static_cast<ptrdiff_t>(row) * yuv.uv_stride;
    const uint8_t* v = yuv.v + static_cast<ptrdiff_t>(row) * yuv.uv_stride;
    uint8_t* out = f->uv_data + static_cast<ptrdiff_t>(row) * uv_pitch;
    for (int x = 0; x < yuv.uv_width; ++x) {
      // U goes to the even bytes and V to the odd ones: x = 3 fills bytes 6 and 7.
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  return true;
}

// One step of the decode thread; 2 when the thread is to end.
int RunTheoraDecodeStep(TheoraDecoder* d) {
  THEORA_LOCK(d);
  // Requests are tested in the order stop, pause, seek. Stop comes first so that a paused thread
  // can still be ended, and a pause holds back a waiting seek.
  if (d->stop_request != 0) {
    d->thread_state = kTheoraEnded;
    THEORA_UNLOCK(d);
    return 2;
  }
  if (d->pause_request != 0) {
    d->thread_state = kTheoraPaused;
    THEORA_UNLOCK(d);
    SleepMilliseconds(1);
    return 0;
  }
  if (d->seek_request != 0) {
    d->thread_state = kTheoraSeeking;
    const int32_t target = d->seek_target;
    // The long decode runs without the lock. The target cannot change meanwhile, because
    // SeekTheoraToFrame waits for the paused state before it writes a new one.
    THEORA_UNLOCK(d);
    ResetReading(d);
    d->last_decoded = d->pages[0].first_packet;
    // Reading starts again before packet 0, so reaching packet 70 takes 71 packets.
    const int decoded = DecodeTheoraPackets(d, static_cast<int64_t>(target) - d->pages[0].first_packet + 1);
    THEORA_LOCK(d);
    for (int k = 0; k < d->stock_count; ++k) d->stock[k].valid = 0;
    // The decode counted up from 0 and stands one too high, at 71 for target 70. From here on
    // last_decoded is the packet whose picture the library state holds.
    d->last_decoded = target;
    d->seek_request = 0;
    d->end_of_data = decoded < 0 ? 1 : 0;
    THEORA_UNLOCK(d);
    return 0;
  }
  // Set once creation has made its first seek; until then the thread serves requests but fills no
  // stock.
  if (d->running == 0) {
    const int idle = d->thread_state == kTheoraIdle;
    THEORA_UNLOCK(d);
    SleepMilliseconds(idle ? 1 : 0);
    return 0;
  }
  // The stock may reach this far ahead, and past the last packet it goes on from packet 0.
  const int64_t window = static_cast<int64_t>(d->current_packet) + d->stock_count;
  if (d->end_of_data == 0) {
    for (int k = 0; k < d->stock_count; ++k) {
      TheoraStockFrame& f = d->stock[k];
      if (f.valid == 0) continue;
      // Frames behind the current one are dropped unless they belong to the next round. With 100
      // packets, current packet 98 and 4 stock frames the window is 102, so packets 0 to 2 are
      // kept.
      if (f.packet < d->current_packet &&
          !(d->packet_count <= window && f.packet <= window - d->packet_count)) {
        f.valid = 0;
      } else if (f.packet > d->last_decoded && f.packet > window) {
        f.valid = 0;
      }
    }
  }
  TheoraStockFrame* free_frame = nullptr;
  for (int k = 0; k < d->stock_count && free_frame == nullptr; ++k) {
    if (d->stock[k].valid == 0) free_frame = &d->stock[k];
  }
  if (free_frame == nullptr) {
    // A full stock without the wanted frame is useless, so it is emptied and the next step finds
    // room. A full stock that has it leaves the thread idle.
    if (!InStock(d, d->current_packet)) {
      for (int k = 0; k < d->stock_count; ++k) d->stock[k].valid = 0;
    } else {
      d->thread_state = kTheoraIdle;
    }
  } else if (d->end_of_data == 0) {
    d->thread_state = kTheoraDecoding;
    // Right after a seek the library state holds a picture that is not in stock yet. Then nothing
    // is decoded here and that picture is stored below; decoding further would lose it.
    if (InStock(d, d->last_decoded) || d->last_decoded < d->current_packet) {
      // When playback has overtaken the thread, it goes straight to the wanted packet: last
      // decoded 10 and current 15 give 5 packets, of which only the last picture is stored.
      const int64_t n = (!InStock(d, d->current_packet) && d->current_packet > d->last_decoded)
                            ? d->current_packet - d->last_decoded
                            : 1;
      if (d->last_decoded + n < d->packet_count) {
        THEORA_UNLOCK(d);
        const int decoded = DecodeTheoraPackets(d, n);
        THEORA_LOCK(d);
        if (decoded < 0) {
          // Decoding stays off until a seek clears this flag.
          d->end_of_data = 1;
          THEORA_UNLOCK(d);
          SleepMilliseconds(1);
          return 0;
        }
      } else {
        // The window runs past the end: go on from the start of the movie.
        THEORA_UNLOCK(d);
        // With 100 packets, last decoded 99 and n = 1, m is packet 0. Reading restarts before
        // packet 0, hence m + 1 packets, and last_decoded is then set back to m.
        const int64_t m = d->last_decoded + n - d->packet_count;
        ResetReading(d);
        d->last_decoded = 0;
        const int decoded = DecodeTheoraPackets(d, m + 1);
        d->last_decoded = static_cast<int32_t>(m);
        THEORA_LOCK(d);
        if (decoded < 0) {
          d->end_of_data = 1;
          THEORA_UNLOCK(d);
          SleepMilliseconds(1);
          return 0;
        }
      }
    }
    // The frame stays invalid while it is filled outside the lock. It becomes valid, with its
    // packet number, under the lock and after the last row is copied.
    free_frame->valid = 0;
    THEORA_UNLOCK(d);
    const bool made = OutputFrame(d, free_frame);
    THEORA_LOCK(d);
    if (made) {
      free_frame->valid = 1;
      free_frame->packet = d->last_decoded;
    }
  }
  const int idle = d->thread_state == kTheoraIdle || d->end_of_data != 0;
  THEORA_UNLOCK(d);
  SleepMilliseconds(idle ? 1 : 0);
  return 0;
}

void TheoraDecodeThreadProc(ThreadRecord*, void* argument) {
  auto* d = static_cast<TheoraDecoder*>(argument);
  while (RunTheoraDecodeStep(d) != 2) {
  }
}

// Runs with the lock held by the creator. A false return leaves the cleanup to the caller.
bool StartTheoraDecodeThread(TheoraDecoder* d) {
  // Set before the thread exists, so its first steps only report the paused state that the first
  // seek waits for.
  d->pause_request = 1;
  d->thread_state = kTheoraIdle;
  if (StartThread(&d->thread, TheoraDecodeThreadProc, d) != 0) {
    LogAddUtf16Text(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return false;
  }
  while (ResumeLibraryThread(&d->thread) != 1) SleepMilliseconds(0);
  return true;
}

// Takes the lock itself. The wait loops call it without holding the lock, because the thread needs
// the lock to change its state.
int32_t ReadState(TheoraDecoder* d) {
  THEORA_LOCK(d);
  const int32_t state = d->thread_state;
  THEORA_UNLOCK(d);
  return state;
}

}  // namespace theora_detail

using namespace theora_detail;

// Null means the source is not a usable Theora movie or something could not be allocated. The
// stream is closed neither here nor in DeleteTheoraDecoder, so it stays with the caller.
TheoraDecoder* CreateTheoraDecoder(const StreamDataOps* ops, void* stream, int stock_count,
                                   int no_planes, int async) {
  char magic[4] = {};
  if (ops->read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) {
    ops->seek(stream, 0, 0);
    return nullptr;
  }
  ops->seek(stream, 0, 0);
  // Zeroed memory matters: DeleteTheoraDecoder tells by null pointers and zero flags what a
  // half-built decoder owns.
  auto* d = static_cast<TheoraDecoder*>(std::calloc(1, sizeof(TheoraDecoder)));
  if (d == nullptr) {
    LogAddUtf16Text(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  InitializeTrackedCriticalSection(&d->lock);
  // No packet has this number, so the first seek to frame 0 is not mistaken for one already done.
  d->current_packet = -1;
  d->current_frame = -1;
  d->y_plane_graph = d->uv_plane_graph = -1;
  d->no_planes = no_planes;
  ogg_sync_init(&d->ogg_sync);
  theora_info_init(&d->info);
  theora_comment_init(&d->comment);
  d->source.ops = *ops;
  d->source.stream = stream;
  // The frame rate parts are both divided by later, so zero is refused here. The area is
  // multiplied in 64 bits so that it cannot wrap.
  if (!ReadTheoraHeaders(d) || d->info.fps_numerator == 0 || d->info.fps_denominator == 0 ||
      d->info.width == 0 || d->info.height == 0 || d->info.width > kTheoraMaxFrameSide ||
      d->info.height > kTheoraMaxFrameSide ||
      uint64_t{d->info.width} * d->info.height > kTheoraMaxFramePixels) {
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  THEORA_LOCK(d);
  if (theora_decode_init(&d->state, &d->info) != 0) {
    THEORA_UNLOCK(d);
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  d->state_ready = 1;
  d->frame_duration = 1.0 / (static_cast<double>(d->info.fps_numerator) / d->info.fps_denominator);
  // The headers were read from these same states. Scanning from byte 0 with empty buffers makes
  // the page positions count from the start of the source.
  ogg_sync_reset(&d->ogg_sync);
  ogg_stream_reset(&d->ogg_stream);
  d->source.ops.seek(d->source.stream, 0, 0);
  const char16_t* failure = nullptr;
  if (!Grow(&d->pages, &d->page_capacity, 0)) {
    failure = u"Theora ページ情報格納用メモリの確保に失敗しました\n";
  } else if (!Grow(&d->key_flags, &d->key_capacity, 0)) {
    failure = u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
  } else if (!Grow(&d->frame_to_packet, &d->frame_capacity, 0)) {
    failure = u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
  }
  if (failure != nullptr) {
    LogAddUtf16Text(failure);
    // The lock is released before DeleteTheoraDecoder, which destroys it.
    THEORA_UNLOCK(d);
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  Scan(d);
  THEORA_UNLOCK(d);
  // A movie without a whole frame has nothing to show.
  if (d->frame_count == 0 || d->packet_count == 0) {
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  // Its result is not checked: a movie without a surface still has its memory image.
  CreateTheoraDecodeSurface(d, async);
  THEORA_LOCK(d);
  if (CreateBaseImageXRGB8(static_cast<int>(d->info.width), static_cast<int>(d->info.height),
                           &d->image) != 0) {
    failure = u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n";
  } else {
    // At least one stock frame is needed, or the thread would have nowhere to put a picture.
    d->stock_count = stock_count > 0 ? stock_count : 1;
    d->stock = static_cast<TheoraStockFrame*>(std::calloc(d->stock_count, sizeof(TheoraStockFrame)));
    if (d->stock == nullptr) failure = u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n";
  }
  if (failure != nullptr) {
    LogAddUtf16Text(failure);
    THEORA_UNLOCK(d);
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  if (!StartTheoraDecodeThread(d)) {
    THEORA_UNLOCK(d);
    DeleteTheoraDecoder(d);
    return nullptr;
  }
  // The seek below waits for the thread to report that it is paused, which it cannot do while this
  // lock is held.
  THEORA_UNLOCK(d);
  SeekTheoraToFrame(d, 0);
  THEORA_LOCK(d);
  d->running = 1;
  THEORA_UNLOCK(d);
  UpdateTheoraFrameImage(d, 1, 1, 1, async);
  return d;
}

void DeleteTheoraDecoder(TheoraDecoder* d) {
  if (d == nullptr) return;
  // The thread goes first, since it uses the stock, the tables and the library states freed below.
  if (IsThreadValid(&d->thread) != 0) {
    THEORA_LOCK(d);
    d->stop_request = 1;
    THEORA_UNLOCK(d);
    while (ReadState(d) != kTheoraEnded) SleepMilliseconds(1);
    CloseThread(&d->thread);
  }
  if (d->stock != nullptr) {
    for (int k = 0; k < d->stock_count; ++k) {
      std::free(d->stock[k].y_data);
      std::free(d->stock[k].uv_data);
    }
    std::free(d->stock);
  }
  std::free(d->pages);
  std::free(d->key_flags);
  std::free(d->frame_to_packet);
  theora_detail::ReleaseSurface(d);
  if (d->image.pixels != nullptr) ReleaseBaseImage(&d->image);
  if (d->y_plane_graph != -1) ReleaseGraphHandle(d->y_plane_graph);
  if (d->uv_plane_graph != -1) ReleaseGraphHandle(d->uv_plane_graph);
  // Creation can fail before either state is set up, so both are cleared only when their flags say
  // so.
  if (d->ogg_stream_ready != 0) ogg_stream_clear(&d->ogg_stream);
  if (d->state_ready != 0) theora_clear(&d->state);
  theora_comment_clear(&d->comment);
  theora_info_clear(&d->info);
  ogg_sync_clear(&d->ogg_sync);
  DeleteTrackedCriticalSection(&d->lock);
  std::free(d);
}

// Needs no lock, as these values are fixed once creation has scanned the movie. The count is in
// time frames, which can differ from the number of packets. The size is the visible picture; the
// coded size used for the image and the surface can be larger, as Theora codes in blocks of 16.
void GetTheoraMovieInfo(const TheoraDecoder* d, TheoraMovieInfo* info) {
  info->frame_rate = static_cast<double>(d->info.fps_numerator) / d->info.fps_denominator;
  info->total_frames = d->frame_count;
  info->width = static_cast<int32_t>(d->info.frame_width);
  info->height = static_cast<int32_t>(d->info.frame_height);
}

int32_t GetTheoraCurrentFrame(TheoraDecoder* d) {
  THEORA_LOCK(d);
  const int32_t frame = d->current_frame;
  THEORA_UNLOCK(d);
  return frame;
}

void SeekTheoraToTime(TheoraDecoder* d, int64_t microseconds) {
  // The time frame is microseconds x rate / 1,000,000, cut toward zero. It is worked in whole
  // numbers: in floating point a time on a frame's first instant can come out a hair below it
  // (1 s at 30 frames a second gave frame 29).
  if (microseconds <= 0) {
    SeekTheoraToFrame(d, 0);
    return;
  }
  // The product can exceed 64 bits, hence the wider type. At 30000/1001 frames a second, 1,500,000
  // microseconds give 44.955, so frame 44.
  const __int128 frame = static_cast<__int128>(microseconds) * d->info.fps_numerator /
                         (static_cast<__int128>(1000000) * d->info.fps_denominator);
  // Capped before the cast; SeekTheoraToFrame then brings it down to the last frame.
  SeekTheoraToFrame(d, frame >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(frame));
}

// Returns once the seek is handed over, not once it is decoded. The caller must not hold the lock.
void SeekTheoraToFrame(TheoraDecoder* d, int32_t frame) {
  THEORA_LOCK(d);
  if (frame < 0) frame = 0;
  if (frame > d->frame_count - 1) frame = d->frame_count - 1;
  const int32_t packet = d->frame_to_packet[frame];
  // The wanted packet is already the current one, so the thread need not be disturbed.
  if (packet == d->current_packet) {
    THEORA_UNLOCK(d);
    return;
  }
  // The image, the surface and the planes still show the old frame and have to be made again.
  d->image_valid = d->surface_done = d->planes_done = 0;
  d->pause_request = 1;
  THEORA_UNLOCK(d);
  for (;;) {
    const int32_t state = ReadState(d);
    // An ended thread will not report a pause, so that state must end the wait too.
    if (state == kTheoraPaused || state == kTheoraEnded) break;
    SleepMilliseconds(0);
  }
  THEORA_LOCK(d);
  // Written in one hold of the lock, so the thread sees the seek whole. The pause has to be lifted
  // here because it is tested before the seek.
  d->current_packet = packet;
  d->current_frame = frame;
  d->seek_target = packet;
  d->seek_request = 1;
  d->pause_request = 0;
  THEORA_UNLOCK(d);
}

// Moves the position without a seek; the decode thread notices the new current packet and catches
// up.
void AdvanceTheoraFrames(TheoraDecoder* d, int32_t n) {
  if (n <= 0) return;
  THEORA_LOCK(d);
  int64_t frame = static_cast<int64_t>(d->current_frame) + n;
  // Wraps once: with 100 frames, frame 98 plus 5 gives 3, while plus 250 gives 248, which is then
  // cut to 99.
  if (frame >= d->frame_count) frame -= d->frame_count;
  // An advance of more than a whole movie lands on the last frame.
  if (frame >= d->frame_count) frame = d->frame_count - 1;
  d->current_frame = static_cast<int32_t>(frame);
  d->current_packet = d->frame_to_packet[d->current_frame];
  d->image_valid = d->surface_done = d->planes_done = 0;
  THEORA_UNLOCK(d);
}

int32_t GetTheoraYPlaneGraph(TheoraDecoder* d) { return d->y_plane_graph; }
int32_t GetTheoraUVPlaneGraph(TheoraDecoder* d) { return d->uv_plane_graph; }
namespace theora_detail {

const MovieSurfaceDevice* g_surface_device = nullptr;
// The decoders that hold a surface (main thread only).
std::vector<TheoraDecoder*> g_surface_holders;

// Must run while the device that made the surface is still the current one. Calling it without a
// surface does no harm.
void ReleaseSurface(TheoraDecoder* d) {
  if (d->surface != nullptr && g_surface_device != nullptr) g_surface_device->release(d->surface);
  d->surface = nullptr;
  d->surface_exists = 0;
  d->surface_done = 0;
  g_surface_holders.erase(std::remove(g_surface_holders.begin(), g_surface_holders.end(), d), g_surface_holders.end());
}

int CreateSurfaceOnMainThread(TheoraDecoder* d) {
  d->surface_lost = 0;
  ReleaseSurface(d);
  // Noted even if creation fails below, so GetTheoraDecodeSurface does not try again on each call
  // with the same device.
  d->surface_device = g_surface_device;
  // Having no device is not an error; the decoder just has no surface.
  if (g_surface_device == nullptr) return 0;
  d->surface = g_surface_device->create(static_cast<int>(d->info.width), static_cast<int>(d->info.height));
  if (d->surface == nullptr) return -1;
  d->surface_exists = 1;
  g_surface_holders.push_back(d);
  return 0;
}

struct SurfaceRequest {
  // Must stay the first member: RunSurfaceRequest casts the request's address back to the whole
  // struct.
  MainThreadRequest request;
  TheoraDecoder* decoder;
};

int RunSurfaceRequest(MainThreadRequest* request) {
  return CreateSurfaceOnMainThread(reinterpret_cast<SurfaceRequest*>(request)->decoder);
}

}  // namespace theora_detail

void SetMovieSurfaceDevice(const MovieSurfaceDevice* device) {
  using namespace theora_detail;
  if (device == g_surface_device) return;
  // ReleaseSurface takes the decoder off the list, which is what ends this loop. It has to finish
  // before the device pointer changes, so that surfaces go back to the old device.
  while (!g_surface_holders.empty()) {
    TheoraDecoder* d = g_surface_holders.back();
    ReleaseSurface(d);
    d->surface_lost = 1;
  }
  g_surface_device = device;
}

const MovieSurfaceDevice* GetMovieSurfaceDevice() { return theora_detail::g_surface_device; }

void* GetTheoraDecodeSurface(TheoraDecoder* d) {
  // Made again after a loss, and for a device that came after the last creation.
  if (d->surface_lost != 0 || d->surface_device != theora_detail::g_surface_device) CreateTheoraDecodeSurface(d, 0);
  return d->surface_exists != 0 ? d->surface : nullptr;
}

void CreateTheoraDecodeSurface(TheoraDecoder* d, int async) {
  using namespace theora_detail;
  // Devices are the main thread's: a loader thread hands the call over.
  if (async != 0 && IsMainThread() == 0) {
    // Lives on this thread's stack, so RequestMainThreadCall has to be done with it when it
    // returns.
    SurfaceRequest request{};
    request.request.function = RunSurfaceRequest;
    request.decoder = d;
    RequestMainThreadCall(&request.request);
    return;
  }
  CreateSurfaceOnMainThread(d);
}

// The device lets its surfaces go before it is reset or released: this one goes now, and is made
// again when it is next asked for.
void MarkTheoraSurfaceLost(TheoraDecoder* d) {
  theora_detail::ReleaseSurface(d);
  d->surface_lost = 1;
}

int WriteTheoraDecodeSurface(TheoraDecoder* d) {
  const MovieSurfaceDevice* device = theora_detail::g_surface_device;
  // Without a valid image there is nothing current to write, and the surface keeps what it had.
  if (d->surface_exists == 0 || device == nullptr || d->image_valid == 0) return -1;
  return device->write(d->surface, static_cast<const uint8_t*>(d->image.pixels), d->image.pitch, d->image.width,
                       d->image.height);
}

// The image belongs to the decoder: the pointer is good until DeleteTheoraDecoder and must not be
// released by the caller.
BASEIMAGE* GetTheoraFirstImage(TheoraDecoder* d) {
  if (d->image_valid == 0) UpdateTheoraFrameImage(d, 1, 0, 0, 0);
  return &d->image;
}

}  // namespace ZiDiv
