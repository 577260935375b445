/*
 * Creates soft-sound handles and works on what they hold, which is either a block of wave data in
 * memory or a player that feeds a looping sound buffer from a byte queue. Creation makes a handle
 * first and then fills it, at once or on a loader thread, and both routes end in AddSoftSoundData,
 * which checks the format and sets up one of the two kinds. The conversion, copy and resampling
 * functions take only wave data and write into a destination the caller has already made. Players
 * sit in a list in the shared sound state, guarded by the soft-sound handle lock, and the update
 * and pause functions walk that list.
 */
#include "media/sound/soft_sound.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/file_path.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_state.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace soft_sound_detail {

// The gate of the wave-data functions: a player's handle gives null here just as an unusable one
// does, so callers need a single null test before touching data or sample_count.
SoftSoundData* WaveData(HandleValue handle) {
  SoftSoundData* s = GetSoftSoundRecordReady(handle);
  return s != nullptr && s->is_player == 0 ? s : nullptr;
}

// The creating operations' waits: while the window is inactive (unless the program runs in the
// background) the message pump runs until it is active again.
void WaitForTheWindow() {
  if (GetWindowActiveFlag() == 0) WaitWhileInactive();
}

// The bodies of the asynchronous make and load: the operation run on a loader thread, its result
// stored in the handle, the handle deleted when it failed.
void RunMakeSoftSoundAsync(AsyncLoadData* data) {
  // The values must be unpacked in the order and widths in which MakeSoftSoundWithParams packed
  // them, since the block carries no tags. Changing one side means changing the other.
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  const HandleValue handle = UnpackAsyncParamInt(block, &offset);
  const int is_player = UnpackAsyncParamInt(block, &offset);
  const int channels = UnpackAsyncParamInt(block, &offset);
  const int bits = UnpackAsyncParamInt(block, &offset);
  const int rate = UnpackAsyncParamInt(block, &offset);
  const int64_t sample_count = UnpackAsyncParamLong(block, &offset);
  const int is_float = UnpackAsyncParamInt(block, &offset);
  const HandleValue format_source = UnpackAsyncParamInt(block, &offset);
  // A format_source is looked up only now, on the loader thread, so that handle must still exist
  // when the load runs.
  const int result =
      SetupSoftSoundHandle(handle, is_player, channels, bits, rate, sample_count, is_float, format_source);
  FinishSoundAsyncLoad(handle, result != 0 ? -1 : 0);
}

void RunLoadSoftSoundAsync(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  // The parameters were packed by value, so the caller's own structure need not outlive the call
  // that queued the load. The unpacking order again mirrors the packing in
  // LoadSoftSoundWithParams.
  SoundLoadParams p;
  std::memcpy(&p, UnpackAsyncParamBlock(block, &offset), sizeof p);
  const HandleValue handle = UnpackAsyncParamInt(block, &offset);
  const char16_t* path = UnpackAsyncParamString(block, &offset);
  const void* image = reinterpret_cast<const void*>(UnpackAsyncParamLong(block, &offset));
  const int64_t size = UnpackAsyncParamLong(block, &offset);
  FinishSoundAsyncLoad(handle, LoadSoftSoundFromSource(&p, handle, path, image, size) != 0 ? -1 : 0);
}

// Rounds a byte count up to whole frames, so that ring offsets never split a frame: 5510 bytes
// with an align of 4 give 4 * (5513 / 4) = 5512. The align must not be zero.
uint32_t CeilBlocks(uint32_t bytes, uint32_t align) { return align * ((bytes + align - 1) / align); }

// Tests for null first, so callers can read both formats after it in the same condition. The
// sample rates are not compared: a pair may differ in rate, and the destination keeps its own.
bool PairOk(SoftSoundData* a, SoftSoundData* b) {
  return a != nullptr && b != nullptr && a->sample_count == b->sample_count && a->format.channels == b->format.channels;
}

}  // namespace soft_sound_detail

// Fills the record of an existing handle and does not delete the handle on failure; that is left
// to the caller. The record is fetched with the plain lookup, because this may run while the
// handle's own asynchronous load is still in progress.
int AddSoftSoundData(HandleValue handle, int is_player, int channels, int bits, int rate, int is_float,
                     int64_t sample_count) {
  if (GetSoundState().started.load() == 0) return -1;
  SoftSoundData* s = GetSoftSoundRecord(handle);
  // The channel count is stored in 16 bits, hence the upper bound. A sample_count of 0 is accepted
  // and gives an empty sound.
  if (s == nullptr || channels <= 0 || channels > 0xFFFF || rate <= 0 || sample_count < 0) return -1;
  // Float data is 32 bits wide here whatever width was asked for, so the width check below cannot
  // reject it.
  if (is_float != 0) bits = 32;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
  // A frame wider than the format's 16-bit block align could say would be sized wrongly by
  // every operation that walks the data by channels.
  if (channels * (bits / 8) > 0xFFFF) return -1;
  // Set only once the arguments have passed. From here a player reaches InitRingBuffer without
  // another return, so DeleteSoftSoundData can terminate the queue whenever it finds this flag
  // set.
  s->is_player = is_player;
  SoundFormat& f = s->format;
  f.tag = static_cast<uint16_t>(is_float != 0 ? kSoundFormatTagFloat : kSoundFormatTagPcm);
  f.channels = static_cast<uint16_t>(channels);
  f.samples_per_second = static_cast<uint32_t>(rate);
  f.bits_per_sample = static_cast<uint16_t>(bits);
  // Two channels of 16 bits give a block align of 4, and at 44100 Hz 176400 bytes per second.
  f.block_align = static_cast<uint16_t>(channels * bits / 8);
  f.average_bytes_per_second = f.samples_per_second * f.block_align;
  f.extra_size = 0;
  if (is_player == 0) {
    s->sample_count = sample_count;
    // The product is formed in 128 bits because a large sample_count times the block align could
    // overflow 64 bits and pass the limit as a small number.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(f.block_align) * static_cast<uint64_t>(sample_count);
    // The extra byte keeps the request above zero for an empty sound, so a null result means
    // failure only. Sizes of 2^40 bytes or more are refused without trying.
    s->data = bytes < (uint64_t{1} << 40) ? ZIDIV_ALLOC(static_cast<size_t>(bytes) + 1) : nullptr;
    if (s->data == nullptr) {
      LogAddUtf16Text(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
      return -1;
    }
    return 0;
  }
  InitRingBuffer(&s->queue);
  s->queued_samples = 0;
  // The ring holds one second of sound in whole frames, 176400 bytes for 16-bit stereo at 44100
  // Hz.
  s->ring_size = static_cast<int>(soft_sound_detail::CeilBlocks((f.average_bytes_per_second * 256) >> 8, f.block_align));
  if (SetupSoundBuffer(&s->buffer, s->ring_size, &f, nullptr, 1, 1, 0) != 0) {
    LogAddUtf16Text(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    return -1;
  }
  s->write_position = 0;
  // -1 means that no silence has been marked in the ring; other values are byte offsets into it.
  // FeedPlayer maintains this and the two fields after it.
  s->gap_mark = -1;
  s->mark_last_cursor = 0;
  s->gap_reached = 0;
  s->playing = 0;
  // The lead is 8/256 of a second, rounded up to whole frames: 176400 * 8 / 256 = 5512 bytes,
  // about 31 ms. It decides how close the play cursor may come to the write position before more
  // is written.
  s->lead = static_cast<int>(soft_sound_detail::CeilBlocks((f.average_bytes_per_second * 8) >> 8, f.block_align));
  // Linking comes last and under the lock, so a walk over the players never meets one whose ring
  // and positions are not set up yet.
  TrackedCriticalSection* lock = SoftSoundHandleLock();
  EnterTrackedCriticalSection(lock, __FILE__, __LINE__);
  SoundModuleState& state = GetSoundState();
  AddHandleListNode(&state.player_head, &s->player_node, handle, s);
  LeaveTrackedCriticalSection(lock);
  return 0;
}

int SetupSoftSoundHandle(HandleValue handle, int is_player, int channels, int bits, int rate, int64_t sample_count,
                         int is_float, HandleValue format_source) {
  // Any value other than -1 replaces the four format arguments with those of that handle. The
  // source may be a player as well as wave data, since only its format is read.
  if (format_source != -1) {
    SoftSoundData* source = GetSoftSoundRecordReady(format_source);
    if (source == nullptr) return -1;
    channels = source->format.channels;
    bits = source->format.bits_per_sample;
    rate = static_cast<int>(source->format.samples_per_second);
    is_float = source->format.tag == kSoundFormatTagFloat ? 1 : 0;
  }
  return AddSoftSoundData(handle, is_player, channels, bits, rate, is_float, sample_count);
}

// With async_switch on, the handle comes back before its contents exist, and a failed set-up shows
// up later through the loader rather than in this return value. In the direct case the handle is
// deleted on failure, so the caller gets either a filled handle or -1.
HandleValue MakeSoftSoundWithParams(int is_player, int channels, int bits, int rate, int64_t sample_count, int is_float,
                                    HandleValue format_source, int async_switch) {
  if (GetSoundState().started.load() == 0) return -1;
  soft_sound_detail::WaitForTheWindow();
  const HandleValue handle = CreateHandle(HandleType::SoftSound, 0, -1);
  if (handle < 0) return -1;
  if (async_switch != 0) {
    const auto pack = [&](uint8_t* block, int* offset) {
      PackAsyncParamInt(block, offset, handle);
      PackAsyncParamInt(block, offset, is_player);
      PackAsyncParamInt(block, offset, channels);
      PackAsyncParamInt(block, offset, bits);
      PackAsyncParamInt(block, offset, rate);
      PackAsyncParamLong(block, offset, sample_count);
      PackAsyncParamInt(block, offset, is_float);
      PackAsyncParamInt(block, offset, format_source);
    };
    // Nothing will run for a load that could not be queued, so the handle has to be deleted here.
    if (QueueSoundAsyncLoad(handle, soft_sound_detail::RunMakeSoftSoundAsync, pack) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  if (SetupSoftSoundHandle(handle, is_player, channels, bits, rate, sample_count, is_float, format_source) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

HandleValue MakeSoftSound(int channels, int bits, int rate, int64_t sample_count, int is_float) {
  return MakeSoftSoundWithParams(0, channels, bits, rate, sample_count, is_float, -1, GetAsyncLoadFlag());
}

// Decodes a whole file or memory image to PCM, then fills the handle with a copy of it. A path
// takes precedence over the image. The stream is opened and closed here, and the handle itself is
// left for the caller to delete on failure.
int LoadSoftSoundFromSource(const SoundLoadParams* p, HandleValue handle, const char16_t* path, const void* image,
                            int64_t size) {
  StreamData data{};
  if (path != nullptr) {
    data = StreamData{GetFileStreamDataOps(), CallStreamOpen(path, 0, 1, 0)};
  } else if (size >= 0 && size <= UINT32_MAX) {
    data = StreamData{GetMemoryStreamDataOps(), OpenMemoryStream(image, static_cast<uint32_t>(size))};
  }
  if (data.stream == nullptr) return -1;
  SoundConverter converter;
  if (SoundConverter_Setup(&converter, &data, p->converter_options[0], p->converter_options[1],
                           p->converter_options[2]) != 0) {
    data.ops.close(data.stream);
    LogAddUtf16Text(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  SoundFormat format{};
  void* pcm = nullptr;
  int64_t pcm_size = 0;
  const int decoded = SoundConverter_DecodeAll(&converter, &format, &pcm, &pcm_size);
  // The converter reads from the stream, so it is ended before the stream is closed. Both are
  // finished with at this point whether or not decoding worked.
  SoundConverter_Terminate(&converter);
  data.ops.close(data.stream);
  if (decoded != 0) {
    LogAddUtf16Text(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  const int result = AddSoftSoundData(handle, 0, format.channels, format.bits_per_sample,
                                      static_cast<int>(format.samples_per_second),
                                      format.tag == kSoundFormatTagFloat ? 1 : 0, pcm_size / format.block_align);
  // AddSoftSoundData allocates the handle's own block, so the decoded data is copied into it and
  // the temporary buffer is freed in either case.
  if (result == 0) std::memcpy(GetSoftSoundRecord(handle)->data, pcm, static_cast<size_t>(pcm_size));
  ZIDIV_FREE(pcm);
  return result;
}

HandleValue LoadSoftSoundWithParams(const SoundLoadParams* p, const char16_t* path, const void* image, int64_t size,
                                    int async_switch) {
  if (GetSoundState().started.load() == 0) return -1;
  soft_sound_detail::WaitForTheWindow();
  const HandleValue handle = CreateHandle(HandleType::SoftSound, 0, -1);
  if (handle < 0) return -1;
  char16_t full[2048];
  // The path is made full before queuing, so the loader thread receives a resolved path and not
  // one that depends on the state at the time it runs.
  if (path != nullptr) ConvertFullPathW(path, full, sizeof(full), nullptr);
  const char16_t* source = path != nullptr ? full : nullptr;
  if (async_switch != 0) {
    // The image is read through its address when the load runs: it must stay valid until then.
    const auto pack = [&](uint8_t* block, int* offset) {
      PackAsyncParamBlock(block, offset, p, sizeof(*p));
      PackAsyncParamInt(block, offset, handle);
      PackAsyncParamString(block, offset, source);
      PackAsyncParamLong(block, offset, reinterpret_cast<intptr_t>(image));
      PackAsyncParamLong(block, offset, size);
    };
    if (QueueSoundAsyncLoad(handle, soft_sound_detail::RunLoadSoftSoundAsync, pack) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  if (LoadSoftSoundFromSource(p, handle, source, image, size) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// Each output pointer may be null when the caller does not want that value. A player's handle
// gives -1 and leaves the outputs untouched.
int GetSoftSoundFormat(HandleValue handle, int* channels, int* bits, int* rate, int* is_float) {
  SoftSoundData* s = soft_sound_detail::WaveData(handle);
  if (s == nullptr) return -1;
  if (channels != nullptr) *channels = s->format.channels;
  if (bits != nullptr) *bits = s->format.bits_per_sample;
  if (rate != nullptr) *rate = static_cast<int>(s->format.samples_per_second);
  if (is_float != nullptr) *is_float = s->format.tag == kSoundFormatTagFloat ? 1 : 0;
  return 0;
}

// Counts frames, not single values: one second of stereo at 44100 Hz is 44100.
int64_t GetSoftSoundSampleCount(HandleValue handle) {
  SoftSoundData* s = soft_sound_detail::WaveData(handle);
  return s != nullptr ? s->sample_count : -1;
}

// The block stays owned by the handle, so the pointer must not be freed by the caller or used
// after the handle is deleted.
void* GetSoftSoundDataPointer(HandleValue handle) {
  SoftSoundData* s = soft_sound_detail::WaveData(handle);
  return s != nullptr ? s->data : nullptr;
}

// Refuses players, because WaveData gives null for them.
int DeleteSoftSound(HandleValue handle) {
  if (soft_sound_detail::WaveData(handle) == nullptr) return -1;
  return DeleteHandle(handle);
}

// Frees what AddSoftSoundData set up, including a player whose set-up stopped halfway; the tests
// on the buffer and the list node cover the parts that were never reached.
int DeleteSoftSoundData(HandleHeader* header) {
  SoftSoundData* s = reinterpret_cast<SoftSoundData*>(header);
  if (s->is_player != 0) {
    TerminateRingBuffer(&s->queue);
    if (s->buffer.valid != 0) ReleaseSoundBuffer(&s->buffer);
    // The list ends in a node whose next is null, so a linked player has a non-null next, and a
    // null one means it was never added.
    if (s->player_node.next != nullptr) RemoveHandleListNode(&s->player_node);
  } else {
    ZIDIV_FREE(s->data);
    s->data = nullptr;
  }
  return 0;
}

int IsSoftSoundPlayer(HandleHeader* header) { return reinterpret_cast<SoftSoundData*>(header)->is_player; }
int IsSoftSoundWaveData(HandleHeader* header) { return reinterpret_cast<SoftSoundData*>(header)->is_player == 0; }

// The destination must already be float data with the same frame and channel counts; its contents
// are overwritten in place.
int ConvertSoftSoundPcmToFloat(HandleValue source, HandleValue destination) {
  SoftSoundData* a = soft_sound_detail::WaveData(source);
  SoftSoundData* b = soft_sound_detail::WaveData(destination);
  if (!soft_sound_detail::PairOk(a, b) || a->format.tag == kSoundFormatTagFloat || b->format.tag != kSoundFormatTagFloat) return -1;
  const int64_t n = a->sample_count * a->format.channels;
  float* out = static_cast<float*>(b->data);
  if (a->format.bits_per_sample == 8) {
    const uint8_t* in = static_cast<const uint8_t*>(a->data);
    // 127 is the 8-bit silence level throughout these functions: 127 becomes 0.0, 255 becomes 1.0
    // and 0 becomes -127/128.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 127) / 128.0f;
  } else if (a->format.bits_per_sample == 16) {
    const int16_t* in = static_cast<const int16_t*>(a->data);
    // -32768 becomes exactly -1.0, while 32767 stays just below 1.0.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
  }
  return 0;
}

int ConvertSoftSoundFloatToPcm(HandleValue source, HandleValue destination) {
  SoftSoundData* a = soft_sound_detail::WaveData(source);
  SoftSoundData* b = soft_sound_detail::WaveData(destination);
  if (!soft_sound_detail::PairOk(a, b) || a->format.tag == kSoundFormatTagPcm || b->format.tag != kSoundFormatTagPcm) return -1;
  const int64_t n = a->sample_count * a->format.channels;
  const float* in = static_cast<const float*>(a->data);
  // Limiting happens while the value is still a float, because converting a float outside the
  // integer's range is undefined. Not-a-number would fail both comparisons and pass through, so it
  // is replaced before it gets here.
  auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
  // A value that is not a number stands for silence, 0.0.
  auto value = [in](int64_t i) { return in[i] == in[i] ? in[i] : 0.0f; };
  if (b->format.bits_per_sample == 8) {
    uint8_t* out = static_cast<uint8_t*>(b->data);
    // The reverse of the 8-bit step above: 0.0 gives 127, 0.5 gives 191, 1.0 gives 255, and -1.0
    // gives -1, which is limited to 0. Fractions are cut off, not rounded.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(static_cast<int>(clamp(value(i) * 128.0f + 127.0f, 0.0f, 255.0f)));
  } else if (b->format.bits_per_sample == 16) {
    int16_t* out = static_cast<int16_t*>(b->data);
    // 1.0 scales to 32768, one more than 16 bits can hold, and is limited to 32767.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<int>(clamp(value(i) * 32768.0f, -32768.0f, 32767.0f)));
  }
  return 0;
}

int CopySoftSoundData(HandleValue source, HandleValue destination) {
  SoftSoundData* a = soft_sound_detail::WaveData(source);
  SoftSoundData* b = soft_sound_detail::WaveData(destination);
  if (!soft_sound_detail::PairOk(a, b) || a->format.bits_per_sample != b->format.bits_per_sample ||
      a->format.tag != b->format.tag) {
    return -1;
  }
  // Equal frame counts, channels and widths make both blocks the same size, so the source's size
  // also fits the destination.
  std::memcpy(b->data, a->data, static_cast<size_t>(a->sample_count) * a->format.block_align);
  return 0;
}

namespace soft_sound_detail {

// Windowed-sinc resampling of float frames through the module's sine table; every channel of a
// frame takes the same weights.
void ResampleFloat(const int16_t* T, const float* in, int64_t Ls, float* out, int64_t Ld, int channels) {
  // The loop below adds each weighted frame into the output, so the output has to start at zero.
  std::memset(out, 0, static_cast<size_t>(Ld) * channels * sizeof(float));
  int64_t i = 0, v = 0;
  for (int64_t k = 0; k < Ld; ++k) {
    // i + v / Ld is a source position kept as a whole part and a remainder, so no rounding error
    // builds up over a long sound. c is that position rounded up: for 100.25 the window runs from
    // frame 37 to 164, 64 frames on each side.
    const int64_t c = v != 0 ? i + 1 : i;
    // Near the ends the window is cut to the frames that exist. This needs at least one source
    // frame: with Ls 0 it would return -1, which is why ResampleSoftSound handles an empty source
    // itself.
    auto clamp = [Ls](int64_t x) { return x < 0 ? 0 : x > Ls - 1 ? Ls - 1 : x; };
    const int64_t lo = clamp(c - 64 > 0 ? c - 64 : 0), hi = clamp(i + 64 < Ls - 1 ? i + 64 : Ls - 1);
    v += Ls;
    while (v >= Ld) {
      v -= Ld;
      ++i;
    }
    for (int64_t j = lo; j <= hi; ++j) {
      // The distance to source frame j in 1/128 of a frame, so a distance of one and a half frames
      // is 192. It is negative for frames after the position.
      const int64_t x = (v * 128) / Ld + (i - j) * 128;
      int32_t s = 16384;
      // A distance of zero would divide by zero, so it keeps the full weight of 16384. The mask
      // wraps the table index for negative distances too: x = -1 gives -256, which becomes 65280.
      if (x != 0) s = static_cast<int32_t>(T[static_cast<uint64_t>(x * 256) & 0xFFFF]) * 16384 / static_cast<int32_t>(x * 402);
      const int32_t h = static_cast<int32_t>(T[static_cast<uint64_t>((x * 65536) / 32896 + 16384) & 0xFFFF]) * 8192 / 16384 + 8192;
      // Both factors are scaled so that 16384 stands for one. One division here and another in the
      // sum below bring the result back to sample scale.
      const int32_t weight = h * s / 16384;
      for (int ch = 0; ch < channels; ++ch) {
        out[k * channels + ch] += static_cast<float>(weight) * in[j * channels + ch] / 16384.0f;
      }
    }
  }
}

}  // namespace soft_sound_detail

// Changes the number of frames while the rate stays the same, so the sound plays faster or slower
// and its pitch moves with it. Equal frame counts are refused.
int ResampleSoftSound(HandleValue source, HandleValue destination) {
  SoftSoundData* a = soft_sound_detail::WaveData(source);
  SoftSoundData* b = soft_sound_detail::WaveData(destination);
  if (a == nullptr || b == nullptr || a->format.tag != b->format.tag || a->format.channels != b->format.channels ||
      a->format.samples_per_second != b->format.samples_per_second ||
      a->format.bits_per_sample != b->format.bits_per_sample || a->sample_count == b->sample_count) {
    return -1;
  }
  // PCM goes through two temporary float sounds, one with the source's length and one with the
  // destination's, and the nested call then takes the float path. They are made with the
  // asynchronous switch off because they are used straight away.
  if (a->format.tag == kSoundFormatTagPcm) {
    const int channels = a->format.channels, rate = static_cast<int>(a->format.samples_per_second);
    const HandleValue fa = MakeSoftSoundWithParams(0, channels, 32, rate, a->sample_count, 1, -1, 0);
    const HandleValue fb = MakeSoftSoundWithParams(0, channels, 32, rate, b->sample_count, 1, -1, 0);
    int result = -1;
    if (fa >= 0 && fb >= 0 && ConvertSoftSoundPcmToFloat(source, fa) == 0 && ResampleSoftSound(fa, fb) == 0 &&
        ConvertSoftSoundFloatToPcm(fb, destination) == 0) {
      result = 0;
    }
    // Each temporary is deleted if it was made, even when the other one or a conversion failed.
    if (fa >= 0) DeleteSoftSound(fa);
    if (fb >= 0) DeleteSoftSound(fb);
    return result;
  }
  if (a->format.tag != kSoundFormatTagFloat) return 0;
  if (a->sample_count == 0) {
    std::memset(b->data, 0, static_cast<size_t>(b->sample_count) * b->format.block_align);
    return 0;
  }
  soft_sound_detail::ResampleFloat(GetSoundState().sine_table, static_cast<const float*>(a->data), a->sample_count,
                                   static_cast<float*>(b->data), b->sample_count, a->format.channels);
  return 0;
}

namespace soft_sound_detail {

// Runs step on every player under the soft-sound handle-type lock; -1 before start-up.
template <typename Step>
int ForEachPlayer(Step step) {
  SoundModuleState& state = GetSoundState();
  if (state.started.load() == 0) return -1;
  TrackedCriticalSection* lock = SoftSoundHandleLock();
  EnterTrackedCriticalSection(lock, __FILE__, __LINE__);
  // The walk stops at the tail node, whose next is null and which holds no player. The next link
  // is read after the step has run, so a step must not unlink or delete its player.
  for (HandleListNode* node = state.player_head.next; node != nullptr && node->next != nullptr; node = node->next) {
    step(static_cast<SoftSoundData*>(node->data));
  }
  LeaveTrackedCriticalSection(lock);
  return 0;
}

// Tops up one player's ring when the play cursor has come within one lead of the write position.
// Queued data goes in first; silence is written only when the queue is empty, so the looping ring
// does not replay old sound.
void FeedPlayer(SoftSoundData* s) {
  if (s->playing == 0 || s->buffer.valid == 0) return;
  const uint32_t align = s->format.block_align;
  uint32_t c = 0;
  GetSoundBufferPosition(&s->buffer, &c, nullptr);
  // Watches for the cursor to reach the place where silence began, which means that everything
  // queued before it has been played.
  if (s->gap_mark != -1 && s->gap_reached == 0) {
    const uint32_t last = s->mark_last_cursor, mark = static_cast<uint32_t>(s->gap_mark);
    // A cursor that has not moved has passed nothing.
    const bool passed = last < c ? (last <= mark && mark <= c) : c < last && (mark >= last || mark <= c);
    if (passed) s->gap_reached = 1;
    else s->mark_last_cursor = c;
  }
  const int w = s->write_position;
  int sp = w - s->lead;
  if (sp < 0) sp += s->ring_size;
  // True when the cursor lies in the last lead before the write position. The second form serves a
  // window that wraps round the end of the ring, where sp is greater than w.
  const bool inside = sp <= w ? (static_cast<int>(c) >= sp && static_cast<int>(c) <= w)
                              : (static_cast<int>(c) >= sp || static_cast<int>(c) <= w);
  // More than one lead is still waiting to be played, so nothing is written on this pass.
  if (!inside) return;
  // Aims to leave two leads ahead of the cursor. With a lead of 5512, w 10000 and c 6000, sp is
  // 4488 and the distance 7024, which moves the write position to 17024 = 6000 + 2 * 5512.
  int distance = s->lead + static_cast<int>(c) - sp;
  if (sp > w && static_cast<int>(c) <= sp) distance += s->ring_size;
  const int n = distance / static_cast<int>(align);
  if (n <= 0) return;
  int d = n, z = 0;
  // A queue that holds some data but too little is written as it is, without padding. Silence
  // waits for a pass that finds the queue empty, so d and z are never both above zero.
  if (s->queued_samples < n) {
    d = s->queued_samples;
    if (d == 0) z = n;
  }
  void *first, *second;
  uint32_t first_length, second_length;
  // Nothing has been changed yet apart from the cursor tracking, so after a failed lock the next
  // pass simply tries again with the queue intact.
  if (LockSoundBuffer(&s->buffer, static_cast<uint32_t>(w), static_cast<uint32_t>(d + z) * align, &first,
                      &first_length, &second, &second_length) != 0) {
    return;
  }
  // Only the first silent write sets the mark; further silence keeps it where the sound ended.
  // Once the cursor has passed it, the next real data clears it.
  if (z > 0 && s->gap_mark == -1) {
    s->gap_mark = static_cast<int>((w + static_cast<int64_t>(d) * align) % s->ring_size);
    s->mark_last_cursor = c;
    s->gap_reached = 0;
  } else if (s->gap_reached != 0 && d > 0) {
    s->gap_reached = 0;
    s->mark_last_cursor = 0;
    s->gap_mark = -1;
  }
  s->queued_samples -= d;
  uint32_t data_bytes = static_cast<uint32_t>(d) * align;
  // The locked range comes in two pieces when it crosses the end of the ring. With 1500 bytes of
  // data and a first piece of 1000, the remaining 500 go to the start of the second.
  const uint32_t in_first = data_bytes < first_length ? data_bytes : first_length;
  GetRingBufferData(&s->queue, first, static_cast<int32_t>(in_first), 0);
  if (data_bytes > in_first) GetRingBufferData(&s->queue, second, static_cast<int32_t>(data_bytes - in_first), 0);
  // Matches the 8-bit conversions, where 127 stands for 0.0.
  const int silence = s->format.bits_per_sample == 8 ? 127 : 0;
  if (first_length > in_first) std::memset(static_cast<uint8_t*>(first) + in_first, silence, first_length - in_first);
  const uint32_t second_data = data_bytes > in_first ? data_bytes - in_first : 0;
  if (second_length > second_data) std::memset(static_cast<uint8_t*>(second) + second_data, silence, second_length - second_data);
  UnlockSoundBuffer(&s->buffer, first, first_length, second, second_length);
  // Advances by the lengths actually locked and wraps at the ring's end, so the position stays
  // below ring_size.
  s->write_position = static_cast<int>((w + first_length + second_length) % static_cast<uint32_t>(s->ring_size));
}

}  // namespace soft_sound_detail

// Passes need to come closer together than one lead lasts, because a cursor that has overtaken the
// write position counts as outside the window and is not fed.
int UpdateSoftSoundPlayers() { return soft_sound_detail::ForEachPlayer(soft_sound_detail::FeedPlayer); }

// Holds or releases the players as a group. A return inside the step leaves only the current
// player and the walk goes on with the next.
int PauseSoftSoundPlayers(int pause) {
  return soft_sound_detail::ForEachPlayer([pause](SoftSoundData* s) {
    if (pause != 0) {
      // A player without a platform half, while the output does not mix itself, is not held.
      if (s->buffer.valid == 0 || s->paused != 0 || (OwnMixing() == 0 && HasSoundBufferPlatform(&s->buffer) == 0)) return;
      const int playing = IsSoundBufferPlaying(&s->buffer);
      if (playing == -1) return;
      s->paused = 1;
      // Remembered so that releasing restarts only the buffers that were running. Skipping players
      // already paused protects this value: a second pause would otherwise record a stopped
      // buffer.
      s->was_playing = playing;
      if (playing == 1) StopSoundBuffer(&s->buffer, 1);
    } else if (s->playing == 0) {
      s->paused = 0;
    } else if (s->buffer.valid != 0) {
      if (s->paused != 0 && s->was_playing != 0) PlaySoundBuffer(&s->buffer, s->buffer.loop.load());
      s->paused = 0;
    }
  });
}

}  // namespace ZiDiv
