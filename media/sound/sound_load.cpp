// Sound loading: files and file images into sound handles, loop text files beside sound files,
// background music, and sounds built through soft sounds at another pitch or length.
#include <cstring>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/string_functions.h"
#include "media/core/system_services.h"
#include "media/file/file_path.h"
#include "media/file/stream_functions.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_state.h"

namespace ZiDiv {

namespace sound_load_detail {

// This limit counts char16_t units, while the three below count bytes and are halved where they
// size a char16_t array.
constexpr int kFullPathUnits = 2048;
constexpr int kLoopTextPathBytes = 3072;
constexpr int kLoopTextBufferBytes = 512;
constexpr int kLoopTextKeptBytes = 480;

// An area exists when its two ends differ in either unit, so equal values, such as both zero, mean
// that no loop was given.
bool HasLoopArea(const SoundLoadParams& p) {
  return p.loop_position_ms != p.loop_start_ms || p.loop_position_samples != p.loop_start_samples;
}

// Milliseconds win over samples when both pairs differ. The ignore flag wins over both and leaves
// the handle's loop area untouched.
void ApplyLoopArea(const SoundLoadParams& p, HandleValue handle, int async) {
  if (p.ignore_loop_points != 0) return;
  if (p.loop_position_ms != p.loop_start_ms) {
    SetSoundLoopAreaMs(p.loop_position_ms, p.loop_start_ms, handle, async);
  } else if (p.loop_position_samples != p.loop_start_samples) {
    SetSoundLoopAreaSamples(p.loop_position_samples, p.loop_start_samples, handle, async);
  }
}

// A decimal run that saturates at the largest 64-bit value.
int64_t SaturatingDigits(const char16_t* text, int* length) {
  int64_t value = 0;
  int n = 0;
  while (text[n] >= u'0' && text[n] <= u'9') {
    const int digit = text[n] - u'0';
    // The test comes before the multiplication, so the sum cannot overflow. At 922337203685477580
    // a digit 7 still fits exactly, while a digit 8 gives INT64_MAX. Once saturated, the value
    // stays there for the rest of the run.
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    ++n;
  }
  *length = n;
  return value;
}

// Skips to "=", then to the first digit, and reads the number; false when the text ends first
// or, when a character must follow, the digits run to the end of the text.
bool ReadLoopValue(const char16_t*& p, int64_t* value, bool need_follower) {
  while (*p != 0 && *p != u'=') ++p;
  if (*p == 0) return false;
  while (*p != 0 && !(*p >= u'0' && *p <= u'9')) ++p;
  if (*p == 0) return false;
  int length = 0;
  *value = SaturatingDigits(p, &length);
  p += length;
  return !need_follower || *p != 0;
}

// A prefix test: text after the word does not matter. If p ends first, its terminator differs from
// the word's character, so nothing past the end is read.
bool Matches(const char16_t* p, const char16_t* word) {
  for (; *word != 0; ++p, ++word) {
    if (*p != *word) return false;
  }
  return true;
}

// The settings and the handle that every packed load starts with.
HandleValue UnpackLoadHead(const uint8_t* block, int* offset, SoundLoadParams* p) {
  // The settings travel as raw bytes, so SoundLoadParams must stay trivially copyable. The unpack
  // calls must follow the order in which PackFileLoad and PackImageLoad pack their arguments.
  std::memcpy(p, UnpackAsyncParamBlock(block, offset), sizeof(*p));
  return UnpackAsyncParamInt(block, offset);
}

void RunLoadSoundFileAsync(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  SoundLoadParams p;
  const HandleValue handle = UnpackLoadHead(block, &offset, &p);
  const char16_t* path = UnpackAsyncParamString(block, &offset);
  const int buffer_count = UnpackAsyncParamInt(block, &offset);
  const HandleValue shared_ring = UnpackAsyncParamInt(block, &offset);
  // The final 1 tells the load that it runs inside the handle's own background load. The result
  // goes straight to FinishSoundAsyncLoad, so a failed load still ends the pending state.
  FinishSoundAsyncLoad(handle, LoadSoundFileIntoHandle(&p, handle, path, buffer_count, shared_ring, 1));
}

void RunLoadSoundMemImageAsync(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  SoundLoadParams p;
  const HandleValue handle = UnpackLoadHead(block, &offset, &p);
  const void* image = reinterpret_cast<const void*>(UnpackAsyncParamLong(block, &offset));
  const int64_t size = UnpackAsyncParamLong(block, &offset);
  const int buffer_count = UnpackAsyncParamInt(block, &offset);
  const HandleValue shared_ring = UnpackAsyncParamInt(block, &offset);
  FinishSoundAsyncLoad(handle, LoadSoundMemByMemImageBase(&p, handle, image, size, buffer_count, shared_ring, 1));
}

// Packs the arguments of a file load; a null block only measures.
void PackFileLoad(uint8_t* block, int* offset, const SoundLoadParams* p, HandleValue handle, const char16_t* path,
                  int buffer_count, HandleValue shared_ring) {
  PackAsyncParamBlock(block, offset, p, sizeof(*p));
  PackAsyncParamInt(block, offset, handle);
  PackAsyncParamString(block, offset, path);
  PackAsyncParamInt(block, offset, buffer_count);
  PackAsyncParamInt(block, offset, shared_ring);
}

// Packs the arguments of an image load; the image is passed by address.
void PackImageLoad(uint8_t* block, int* offset, const SoundLoadParams* p, HandleValue handle, const void* image,
                   int64_t image_size, int buffer_count, HandleValue shared_ring) {
  PackAsyncParamBlock(block, offset, p, sizeof(*p));
  PackAsyncParamInt(block, offset, handle);
  // The address crosses as a 64-bit integer and RunLoadSoundMemImageAsync casts it back. The image
  // bytes are not copied into the block.
  PackAsyncParamLong(block, offset, reinterpret_cast<intptr_t>(image));
  PackAsyncParamLong(block, offset, image_size);
  PackAsyncParamInt(block, offset, buffer_count);
  PackAsyncParamInt(block, offset, shared_ring);
}

}  // namespace sound_load_detail

// Adapts a std::function to a callback that takes a plain function pointer and an argument
// pointer: the captureless lambda receives the address of pack and calls through it. The packers
// passed in this file capture their caller's locals by reference, so packing has to be over before
// this call returns.
int QueueSoundAsyncLoad(HandleValue handle, void (*body)(AsyncLoadData* data),
                        const std::function<void(uint8_t* block, int* offset)>& pack) {
  using Packer = std::function<void(uint8_t* block, int* offset)>;
  return QueuePackedHandleLoad(
      handle, body,
      [](uint8_t* block, int* offset, const void* arguments) { (*static_cast<const Packer*>(arguments))(block, offset); },
      &pack);
}

// The result is handed on twice: as the value of the load and, when non-zero, as the failure flag.
void FinishSoundAsyncLoad(HandleValue handle, int result) { EndHandleAsyncLoad(handle, result, result != 0); }

// Accepts 0 to 3 and stores 1 as 0, so the loaders need to tell apart only 0, which decodes into
// buffers where possible, and the other types, which stream. A value out of range leaves the
// setting unchanged.
int SetNewSoundDataType(int data_type) {
  if (data_type < 0 || data_type > 3) return -1;
  GetSoundState().next_load.data_type = data_type == 1 ? 0 : data_type;
  return 0;
}

// The flag is stored as ignore_loop_points. Non-zero makes later loads skip the loop text file,
// the loop points inside the sound data and any loop area in the settings.
int SetNewSoundKeepDataType(int flag) {
  GetSoundState().next_load.ignore_loop_points = flag;
  return 0;
}

void InitSoundLoadParams(SoundLoadParams* p) {
  *p = GetSoundState().next_load;
  // A configured loop area turns type 0 into type 2, so such a sound is streamed and not decoded
  // whole. With the ignore flag set the area has no effect, and the type stays 0.
  if (p->data_type == 0 && sound_load_detail::HasLoopArea(*p) && p->ignore_loop_points == 0) p->data_type = 2;
}

// On success the caller owns the block and releases it with ZIDIV_FREE. On failure the outputs are
// not written. The flag silences only the open error; an allocation error is logged either way.
int ReadWholeFile(const char16_t* path, void** data, int64_t* size, int log_open_failure) {
  StreamHandle file = CallStreamOpen(path, 0, 1, 0);
  if (file == nullptr) {
    if (log_open_failure != 0) LogFormatUtf16(u"File Open Error : %s", path);
    return -1;
  }
  CallStreamSeek(file, 0, kSeekFromEnd);
  const int64_t length = CallStreamTell(file);
  CallStreamSeek(file, 0, kSeekFromStart);
  // A negative length or one of UINT32_MAX and above takes the same exit as a failed allocation.
  // The extra byte keeps the request above zero for an empty file, which then loads with size 0.
  // That byte is not filled in, so callers must go by the size.
  void* memory = length >= 0 && length < UINT32_MAX ? ZIDIV_ALLOC(static_cast<size_t>(length) + 1) : nullptr;
  if (memory == nullptr) {
    LogFormatUtf16(u"File Load : Memory Alloc Error : %s", path);
    CallStreamClose(file);
    return -1;
  }
  // With an item size of 1 the count read is a byte count. A short read is not an error; it gives
  // a smaller size.
  const size_t got = length > 0 ? CallStreamRead(memory, 1, static_cast<size_t>(length), file) : 0;
  CallStreamClose(file);
  *data = memory;
  *size = static_cast<int64_t>(got);
  return 0;
}

// Replaces the extension with the loop suffix: music/song.ogg becomes music/song_loop.txt. The
// destination size is in bytes, and a result that does not fit with its terminator returns -1
// before anything is written.
int MakeLoopTextPath(const char16_t* path, char16_t* destination, int destination_size) {
  const int units = destination_size / 2;
  if (units <= 0) return -1;
  // Only a dot after the last separator starts an extension.
  int end = GetWideStringLength(path);
  int separator = -1, dot = -1;
  for (int i = 0; i < end; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') separator = i;
    if (path[i] == u'.') dot = i;
  }
  // In bgm/a.b/theme the dot is at 5 and the last separator at 7, so the dot belongs to a folder
  // and the suffix goes after the whole path. With neither present both are -1 and nothing is cut.
  if (dot > separator) end = dot;
  static const char16_t kSuffix[] = u"_loop.txt";
  const int suffix_units = static_cast<int>(sizeof(kSuffix) / 2) - 1;
  if (end + suffix_units + 1 > units) return -1;
  std::memcpy(destination, path, static_cast<size_t>(end) * 2);
  // sizeof counts the terminator as well, so this copy also ends the string.
  std::memcpy(destination + end, kSuffix, sizeof(kSuffix));
  return 0;
}

// Reads LOOPSTART=n followed by LOOPEND=n or LOOPLENGTH=n. The first number becomes loop_position
// and the end of the loop becomes loop_start, in spite of that name. The outputs are written only
// on success.
int ParseLoopText(const void* text, int64_t size, int64_t* loop_position, int64_t* loop_start) {
  namespace d = sound_load_detail;
  if (size <= 2) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(text);
  // Text without a byte order mark is taken as Shift-JIS; with one, the mark picks the format and
  // is skipped.
  CharCodeFormat format = kCharCodeShiftJis;
  int64_t skip = 0;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) format = kCharCodeUtf16Le, skip = 2;
  else if (bytes[0] == 0xFE && bytes[1] == 0xFF) format = kCharCodeUtf16Be, skip = 2;
  else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) format = kCharCodeUtf8, skip = 3;
  const int unit = format == kCharCodeUtf16Le || format == kCharCodeUtf16Be ? 2 : 1;
  // The source text ends at the end of the file, whether or not it carries a terminator.
  int64_t source_units = (size - skip) / unit;
  // The cap matches the converted array, which has one unit more for a terminator.
  if (source_units > 4096) source_units = 4096;
  char16_t buffer[d::kLoopTextBufferBytes / 2] = {};
  char16_t converted[4096 + 1] = {};
  const int written = ConvertCodeFormatString(bytes + skip, static_cast<int>(source_units), format, converted,
                                              sizeof(converted), kCharCodeUtf16Le);
  if (written <= 0) return -1;
  // Only the first 240 units are kept. The buffer has 256 and starts zeroed, so the scans below
  // always meet a terminator, even when the text was cut.
  std::memcpy(buffer, converted, d::kLoopTextKeptBytes);
  const char16_t* p = buffer;
  while (*p != 0 && *p != u'L') ++p;
  // The scan stops at the first capital L, so that letter must open LOOPSTART. A text with an
  // earlier capital L is rejected.
  if (!d::Matches(p, u"LOOPSTART")) return -1;
  int64_t first = 0, second = 0;
  // Something has to follow the first number, since the second key is still to come. The second
  // number may end the text.
  if (!d::ReadLoopValue(p, &first, true)) return -1;
  while (*p != 0 && *p != u'L') ++p;
  bool length_form = false;
  if (d::Matches(p, u"LOOPLENGTH")) length_form = true;
  else if (!d::Matches(p, u"LOOPEND")) return -1;
  if (!d::ReadLoopValue(p, &second, false)) return -1;
  // A length is turned into an end position: LOOPSTART=1000 with LOOPLENGTH=5000 gives 6000. A sum
  // that would overflow stops at INT64_MAX.
  if (length_form) second = second > INT64_MAX - first ? INT64_MAX : second + first;
  // Empty and reversed areas are refused. On success the two values therefore differ, which
  // HasLoopArea needs to see a loop.
  if (first >= second) return -1;
  *loop_position = first;
  *loop_start = second;
  return 0;
}

int ReadLoopTextFile(const char16_t* path, int64_t* loop_position, int64_t* loop_start) {
  void* data = nullptr;
  int64_t size = 0;
  // Most sounds can do without a loop text, so a file that does not open is not logged.
  if (ReadWholeFile(path, &data, &size, 0) != 0) return -1;
  const int result = ParseLoopText(data, size, loop_position, loop_start);
  ZIDIV_FREE(data);
  return result;
}

// Fills an existing handle in one of three ways: through a soft sound when pitch or length
// changes, decoded into buffers for type 0, or as a stream. Type 0 can still end up as a stream.
// The handle is not deleted on failure; that is left to the caller. The settings are copied
// because the route taken may change them.
int LoadSoundMemByMemImageBase(const SoundLoadParams* given, HandleValue handle, const void* image, int64_t size,
                               int buffer_count, HandleValue shared_ring, int async) {
  namespace d = sound_load_detail;
  if (IsSoundOutputStarted() == 0 || buffer_count > kSoundBufferLimit) return -1;
  SoundLoadParams p = *given;
  if (p.pitch_switch != 0 || p.time_stretch_switch != 0) {
    // The last argument asks for the soft sound at once, since its samples are needed on the next
    // step. It belongs to this function and is deleted whether or not the build succeeds.
    const HandleValue soft = LoadSoftSoundWithParams(&p, nullptr, image, size, 0);
    if (soft < 0) {
      LogAddUtf16Text(u"LoadSoundMemByMemImageBase Error 1");
      return -1;
    }
    const int result = BuildRateChangedSound(handle, &p, soft, buffer_count, async);
    DeleteSoftSound(soft);
    if (result < 0) {
      LogFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -result);
      return -1;
    }
    return 0;
  }
  if (p.data_type == 0) {
    MemoryStream* stream = size >= 0 && size <= UINT32_MAX ? OpenMemoryStream(image, static_cast<uint32_t>(size)) : nullptr;
    StreamData data{GetMemoryStreamDataOps(), stream};
    SoundConverter converter;
    if (stream == nullptr || SoundConverter_Setup(&converter, &data, p.converter_options[0], p.converter_options[1],
                                                  p.converter_options[2]) != 0) {
      if (stream != nullptr) CloseMemoryStream(stream);
      LogAddUtf16Text(u"音声ファイルのＰＣＭへの変換に失敗しました");
      return -1;
    }
    SoundFormat format{};
    void* pcm = nullptr;
    int64_t pcm_size = 0;
    const int decoded = SoundConverter_DecodeAll(&converter, &format, &pcm, &pcm_size);
    int64_t data_loop = -1, data_loop_start = -1;
    // The loop points must be fetched before the converter is terminated, and the converter must
    // be terminated before the stream it reads from is closed.
    SoundConverter_GetLoopArea(&converter, &data_loop, &data_loop_start);
    SoundConverter_Terminate(&converter);
    CloseMemoryStream(stream);
    if (decoded != 0) {
      LogAddUtf16Text(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      return -1;
    }
    bool stream_path = false;
    // Loop points found in the data count only when the settings bring none. They send the sound
    // to the stream route, so the decoded PCM is dropped.
    if (!d::HasLoopArea(p) && p.ignore_loop_points == 0 && data_loop >= 0 && data_loop_start >= 0) {
      p.loop_position_samples = data_loop;
      p.loop_start_samples = data_loop_start;
      stream_path = true;
    }
    // The division gives whole seconds: at 176400 bytes per second, 31928400 bytes make 181 and
    // are streamed, while 180.9 seconds count as 180 and stay in buffers. The buffers are created
    // only when both size tests pass, and a failure there falls back to streaming instead of
    // failing the load.
    if (!stream_path && (pcm_size / format.average_bytes_per_second > 180 || pcm_size > UINT32_MAX ||
                         CreateSoundHandleBuffers(&format, static_cast<uint32_t>(pcm_size), 0, buffer_count, handle, -1,
                                                  async) != 0)) {
      stream_path = true;
    }
    if (stream_path) {
      // The stream below decodes from the original image, so the PCM is no longer needed.
      ZIDIV_FREE(pcm);
      p.data_type = 2;
    } else {
      SoundHandleData* r = GetSoundRecord(handle);
      r->frequency = static_cast<int>(format.samples_per_second);
      // The counter is allocated before the record takes the PCM, so if that fails the block still
      // belongs to this function and is freed here. Afterwards the record holds it with a count of
      // one.
      r->pcm_references = static_cast<int*>(ZIDIV_ALLOC(sizeof(int)));
      if (r->pcm_references == nullptr) {
        ZIDIV_FREE(pcm);
        LogAddUtf16Text(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        return -1;
      }
      *r->pcm_references = 1;
      r->format = format;
      r->pcm_data = pcm;
      r->pcm_size = static_cast<uint32_t>(pcm_size);
      for (int i = 0; i < r->buffer_count; ++i) {
        if (!WriteSoundHandleData(r, &r->buffers[i])) return -1;
      }
      d::ApplyLoopArea(p, handle, async);
      return 0;
    }
  }
  // Reached by the types other than 0 and by type 0 sounds that fell back to streaming. The loop
  // area is applied last, once the stream has been set up on the handle.
  if (AddStreamSoundMemImage(&p, image, size, 0, handle, p.data_type, shared_ring, async) != 0) return -1;
  StartStreamSound(handle, async);
  d::ApplyLoopArea(p, handle, async);
  return 0;
}

int LoadSoundFileIntoHandle(const SoundLoadParams* given, HandleValue handle, const char16_t* path,
                            int buffer_count, HandleValue shared_ring, int async) {
  namespace d = sound_load_detail;
  // Too many buffers are cut to the limit here, whereas LoadSoundMemByMemImageBase refuses them.
  if (buffer_count > kSoundBufferLimit) buffer_count = kSoundBufferLimit;
  SoundLoadParams p = *given;
  // The loop text is consulted only when the settings carry no area, so explicit settings win. A
  // missing or malformed text leaves the load as it was.
  if (!d::HasLoopArea(p) && p.ignore_loop_points == 0) {
    char16_t loop_path[d::kLoopTextPathBytes / 2];
    int64_t position = 0, start = 0;
    if (MakeLoopTextPath(path, loop_path, sizeof(loop_path)) == 0 && ReadLoopTextFile(loop_path, &position, &start) == 0) {
      p.loop_position_samples = position;
      p.loop_start_samples = start;
      // As in InitSoundLoadParams, a loop moves type 0 to streaming.
      if (p.data_type == 0) p.data_type = 2;
    }
  }
  if (p.pitch_switch != 0 || p.time_stretch_switch != 0) {
    SoundLoadParams fresh;
    InitSoundLoadParams(&fresh);
    // Inside a load that already runs on a loader thread the soft sound is made at once: a load
    // queued from there and waited for could wait for a worker that only it occupies.
    const HandleValue soft = LoadSoftSoundWithParams(&fresh, path, nullptr, 0, async != 0 ? 0 : GetAsyncLoadFlag());
    if (soft < 0) {
      LogFormatUtf16(u"Sound File Load Error 2 : %s", path);
      return -1;
    }
    // The build gets p and not the fresh settings, because p holds the rates and any loop area
    // read from the text.
    const int result = BuildRateChangedSound(handle, &p, soft, buffer_count, async);
    DeleteSoftSound(soft);
    if (result < 0) {
      LogFormatUtf16(u"Sound File Setup Error %d : %s", -result, path);
      return -1;
    }
    return 0;
  }
  // Type 0 reads the whole file and goes on as an image load. The other types hand the path to the
  // stream and do not read the file here.
  if (p.data_type == 0) {
    void* image = nullptr;
    int64_t size = 0;
    if (ReadWholeFile(path, &image, &size, 1) != 0) {
      LogFormatUtf16(u"Sound File Load Error : %s", path);
      return -1;
    }
    const int result = LoadSoundMemByMemImageBase(&p, handle, image, size, buffer_count, -1, async);
    ZIDIV_FREE(image);
    if (result != 0) {
      LogFormatUtf16(u"Sound File Setup Error : %s", path);
      return -1;
    }
    return 0;
  }
  if (AddStreamSoundFile(&p, path, 0, handle, p.data_type, shared_ring, async) != 0) return -1;
  StartStreamSound(handle, async);
  d::ApplyLoopArea(p, handle, async);
  return 0;
}

// Creates the handle, then loads now or queues the load. A queued load returns the handle while
// the sound is still pending, so its failure shows up through the handle and not in this return
// value.
HandleValue LoadSoundFileWithParams(const SoundLoadParams* p, const char16_t* path, int buffer_count,
                                    HandleValue shared_ring, int async_switch, int async_context) {
  if (IsSoundOutputStarted() == 0 || path == nullptr) return -1;
  // Inside a caller's load the handle is born pending, and the load below skips the waits for it.
  const int in_load = async_context != 0 ? 1 : 0;
  const HandleValue handle = CreateSoundHandle(p->is_3d, p->kept_by_delete_all, in_load);
  if (handle < 0) return -1;
  char16_t full[sound_load_detail::kFullPathUnits];
  // The path is expanded before queueing, so the loader thread works from the full path and not
  // from the caller's relative one.
  ConvertFullPathW(path, full, sizeof(full), nullptr);
  if (async_switch != 0 && in_load == 0) {
    const auto pack = [&](uint8_t* block, int* offset) {
      sound_load_detail::PackFileLoad(block, offset, p, handle, full, buffer_count, shared_ring);
    };
    // If queueing fails no load will ever finish the handle, so it is deleted here.
    if (QueueSoundAsyncLoad(handle, sound_load_detail::RunLoadSoundFileAsync, pack) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  const int loaded = LoadSoundFileIntoHandle(p, handle, full, buffer_count, shared_ring, in_load);
  // Gives back the pending count that the handle was created with, on success and failure alike
  // and before the handle is deleted or returned.
  if (in_load != 0) DecHandleAsyncCount(handle);
  if (loaded != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// With create set, a new handle is made and returned, and it is deleted on failure. Without it,
// the caller's handle is filled, success returns 0, and the handle survives a failure.
HandleValue LoadSoundMemImageWithParams(const SoundLoadParams* p, int create, HandleValue handle, const void* image,
                                        int64_t size, int buffer_count, HandleValue shared_ring, int async_switch,
                                        int async_context) {
  if (IsSoundOutputStarted() == 0) return -1;
  const int in_load = async_context != 0 ? 1 : 0;
  // Inside a load, both branches leave the handle with one pending count: a new handle is born
  // with it, and an existing one has it added. The decrement after the load matches either case.
  if (create != 0) {
    handle = CreateSoundHandle(p->is_3d, p->kept_by_delete_all, in_load);
    if (handle < 0) return -1;
  } else if (in_load != 0 && IncHandleAsyncCount(handle, -1) != 0) {
    return -1;
  }
  if (async_switch != 0 && in_load == 0) {
    // The image must stay valid until the load has run.
    const auto pack = [&](uint8_t* block, int* offset) {
      sound_load_detail::PackImageLoad(block, offset, p, handle, image, size, buffer_count, shared_ring);
    };
    if (QueueSoundAsyncLoad(handle, sound_load_detail::RunLoadSoundMemImageAsync, pack) != 0) {
      if (create != 0) DeleteHandle(handle);
      return -1;
    }
    return create != 0 ? handle : 0;
  }
  const int loaded = LoadSoundMemByMemImageBase(p, handle, image, size, buffer_count, shared_ring, in_load);
  if (in_load != 0) DecHandleAsyncCount(handle);
  if (loaded != 0) {
    if (create != 0) DeleteHandle(handle);
    return -1;
  }
  return create != 0 ? handle : 0;
}

// Uses the current settings and the global asynchronous flag. With that flag set, the caller must
// keep the image until the load has ended.
HandleValue LoadSoundFromMemImage(const void* image, int64_t size, int buffer_count, HandleValue shared_ring) {
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  return LoadSoundMemImageWithParams(&p, 1, -1, image, size, buffer_count, shared_ring, GetAsyncLoadFlag());
}

// Picks the data type from the last three characters: a name ending in wav gets 3, anything else
// 2. The shared setting is changed for the duration of the call, because the pitch route of the
// file load reads the settings again, and is put back afterwards.
HandleValue LoadBgmSoundWide(const char16_t* path) {
  SoundModuleState& s = GetSoundState();
  const int saved = s.next_load.data_type;
  const int length = GetWideStringLength(path);
  s.next_load.data_type = length >= 3 && WideStrICmp(path + length - 3, u"wav") == 0 ? 3 : 2;
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  const HandleValue handle = LoadSoundFileWithParams(&p, path, 1, -1, GetAsyncLoadFlag());
  // Restores the value by the same rule as SetNewSoundDataType, which stores 1 as 0.
  s.next_load.data_type = saved == 1 ? 0 : saved;
  return handle;
}

HandleValue LoadBgmSound(const char* path) {
  char16_t local[512];
  // This call only measures. The result is in bytes, so it is compared with the 1024 bytes of the
  // local array, and longer paths go to the heap.
  const int needed = ConvertCodeFormatString(path, -1, GetCharCodeFormat(), nullptr, 0, kCharCodeUtf16Le);
  char16_t* wide = local;
  if (needed > static_cast<int>(sizeof(local))) {
    wide = static_cast<char16_t*>(ZIDIV_ALLOC(static_cast<size_t>(needed) + 2));
    if (wide == nullptr) return -1;
  }
  // If the measure was not positive, two bytes are offered, which is room for a terminator alone.
  ConvertCodeFormatString(path, -1, GetCharCodeFormat(), wide, needed > 0 ? needed : 2, kCharCodeUtf16Le);
  const HandleValue handle = LoadBgmSoundWide(wide);
  // The path can go even if the load was queued, since LoadSoundFileWithParams packs its own full
  // copy.
  if (wide != local) ZIDIV_FREE(wide);
  return handle;
}

// Copies soft to 32-bit float, changes pitch and then length, and loads the result into handle as
// a wave image. The caller keeps ownership of soft. Failures return -1 to -7 according to the
// step, and callers log the number without its sign.
int BuildRateChangedSound(HandleValue handle, const SoundLoadParams* params, HandleValue soft, int buffer_count,
                          int async) {
  // The soft sound may still be loading in the background, and its format and sample count are
  // needed next.
  WaitHandleAsyncLoad(soft);
  int channels = 0, bits = 0, rate = 0, is_float = 0;
  if (GetSoftSoundFormat(soft, &channels, &bits, &rate, &is_float) != 0) return -1;
  const int64_t length = GetSoftSoundSampleCount(soft);
  HandleValue g = MakeSoftSoundWithParams(0, channels, 32, rate, length, 1, -1, 0);
  if (g < 0) return -1;
  if ((is_float != 0 ? CopySoftSoundData(soft, g) : ConvertSoftSoundPcmToFloat(soft, g)) != 0) {
    DeleteSoftSound(g);
    return -1;
  }
  if (params->pitch_switch != 0) {
    float r = params->pitch_rate;
    // One pass raises the pitch by at most 2, so larger rates are split: 5.0 takes two doubling
    // passes, leaving 1.25 for the final pass. Each pass stretches to twice the length and
    // resamples back into g, so the length stays the same and one doubled buffer serves all
    // passes.
    if (r > 2.0f) {
      const HandleValue doubled = MakeSoftSoundWithParams(0, channels, 32, rate, length * 2, 1, -1, 0);
      if (doubled < 0) {
        DeleteSoftSound(g);
        return -2;
      }
      while (r > 2.0f) {
        TimeStretchSoftSound(g, doubled);
        ResampleSoftSound(doubled, g);
        r *= 0.5f;
      }
      DeleteSoftSound(doubled);
    }
    // The final pass handles lower rates too. With 44100 samples and a rate of 0.5, the copy has
    // 22050 samples and is resampled back to 44100, which lowers the pitch by an octave.
    const HandleValue stretched = MakeSoftSoundWithParams(
        0, channels, 32, rate, static_cast<int64_t>(static_cast<float>(length) * r), 1, -1, 0);
    if (stretched < 0) {
      DeleteSoftSound(g);
      return -3;
    }
    TimeStretchSoftSound(g, stretched);
    ResampleSoftSound(stretched, g);
    DeleteSoftSound(stretched);
  }
  // Nothing is resampled back here, so the length really changes: 44100 samples at 1.5 become
  // 66150. The stretched copy replaces g.
  if (params->time_stretch_switch != 0) {
    const HandleValue stretched = MakeSoftSoundWithParams(
        0, channels, 32, rate, static_cast<int64_t>(params->time_stretch_rate * static_cast<float>(length)), 1, -1, 0);
    if (stretched < 0) {
      DeleteSoftSound(g);
      return -4;
    }
    TimeStretchSoftSound(g, stretched);
    DeleteSoftSound(g);
    g = stretched;
  }
  SoftSoundData* data = GetSoftSoundRecord(g);
  if (data == nullptr) return -5;
  const uint64_t bytes = static_cast<uint64_t>(data->sample_count) * data->format.block_align;
  uint32_t image_size = 0;
  // The image size is a 32-bit value that covers the header as well as the samples, hence the
  // margin below the limit.
  void* image = bytes <= UINT32_MAX - 64 ? BuildWaveFileImage(&data->format, data->data, static_cast<uint32_t>(bytes), &image_size) : nullptr;
  if (image == nullptr) {
    DeleteSoftSound(g);
    return -6;
  }
  SoundLoadParams plain = *params;
  // With the switches still set, LoadSoundMemByMemImageBase would come back into this function
  // with the sound it has just built.
  plain.pitch_switch = plain.time_stretch_switch = 0;
  plain.pitch_rate = plain.time_stretch_rate = 1.0f;
  // Into the handle at once, as a load without the asynchronous switch; from inside a background
  // load of the same handle the load is told so, so that it does not wait for itself to end.
  const int loaded = LoadSoundMemByMemImageBase(&plain, handle, image, image_size, buffer_count, -1, async);
  ZIDIV_FREE(image);
  DeleteSoftSound(g);
  return loaded < 0 ? -7 : 0;
}

}  // namespace ZiDiv
