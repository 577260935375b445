// The Media Foundation path of a movie: a source reader over the movie's path decodes the video
// into 4:2:0 planes one sample at a time on the main thread, pulled by the movie clock; the
// newest frame is kept as a Y plane and an interleaved UV plane and handed over as plane graphs
// or as an XRGB picture. The audio track plays as a sound handle decoded by the same framework.
// A movie the reader cannot open by its path (one inside an archive) is copied to a temporary
// file first.
#include "media/movie/mf_movie.h"

#include <cstring>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/win_api_table.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/movie/movie_frame.h"
#include "media/sound/sound.h"
#include "media/sound/sound_types.h"
#include "platform/mf/mf_api.h"

namespace ZiDiv {

namespace mf = platform::mf;

// Runs a movie on a Media Foundation source reader, with what it owns in one state block hung on
// the movie record. Opening negotiates planar output, sizes the buffers and fetches the first
// frame. After that a pick-up turns elapsed time into a due frame and moves current_frame by a
// seek or an advance. The fetch then reads samples until last_sample_frame catches up, unpacks the
// sample into the two planes and produces the asked form. Sample times and seeks count 100-ns
// units while the clock counts microseconds, hence the factors 10000000 and 1000000.
struct MfMovieState {
  mf::SourceReader* source_reader;
  mf::MediaType* native_type;
  mf::MediaType* output_type;
  uint32_t video_width, video_height;
  uint32_t fps_numerator, fps_denominator;
  uint32_t aspect_numerator, aspect_denominator;
  int64_t last_sample_time;  // 100-ns units, -1 none
  int32_t last_sample_frame;  // -1 none
  uint64_t duration;          // 100-ns units
  int32_t total_frames;
  uint8_t* picture_buffer;
  // The frame the clock asks for. last_sample_frame is the newest one read and may run ahead of it
  // when sample times jump.
  int32_t current_frame;
  // Moved up to the present at each running pick-up, so it marks the last clock reading and not
  // the moment play began.
  int64_t clock_start;  // microseconds
  int64_t position;     // microseconds
  int32_t audio;
  int32_t audio_frequency, audio_length_ms;
  double play_rate;
  uint8_t* y_plane;
  uint8_t* uv_plane;
  uint32_t y_width, y_height, y_pitch;
  uint32_t uv_width, uv_height, uv_pitch;
  // Set to 1 once the current frame exists in that form, and cleared when a seek or an advance
  // makes the form stale.
  int32_t image_done, planes_done;
};

namespace mf_movie_detail {

// Shared by all movies: the first open starts the framework, and ShutdownMfMovies clears the flag
// so that a later open starts it again.
int g_media_foundation_started = 0;

// Gives null for an unknown library, a module that is not loaded or an index past the library's
// entries, so callers test the pointer before they use it.
void* TableEntry(const char* library_name, int index) {
  const int library = FindWinApiLibrary(library_name);
  if (library < 0) return nullptr;
  const WinApiLibrary& entry = GetWinApiTable().libraries[library];
  if (entry.module == nullptr || index >= entry.entry_count) return nullptr;
  return entry.entries[index];
}

// The product needs 128 bits: ten hours are 360,000,000,000 units, and times a rate numerator of
// 60,000,000 that is 2.16e19, past the 64-bit limit of about 1.84e19.
uint64_t MulDiv(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  uint32_t product[4];
  Multiply128(value, multiplier, product);
  uint64_t quotient = 0;
  Divide128(product, divisor, &quotient);
  return quotient;
}

// Works for any nonzero step, not just powers of two: 1080 to a step of 16 is 1095 / 16 = 68,
// times 16 = 1088.
uint32_t AlignUp(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// Asked anew on each call, so the wanted form can change while a movie is open; that is why each
// form has its own done flag.
bool ShadersReady() { return GetSupportedShaderVersion() > 199; }

// Takes the pointer by reference and nulls it, so cleanup can run over members that were never
// filled or are already released.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The frame image borrows picture_buffer as its pixels, so its pointer is cleared along with the
// buffer and cannot dangle.
void FreeBuffers(MovieHandleData* movie) {
  MfMovieState* s = movie->mf;
  if (s->picture_buffer != nullptr) ZIDIV_FREE(s->picture_buffer);
  if (s->y_plane != nullptr) ZIDIV_FREE(s->y_plane);
  if (s->uv_plane != nullptr) ZIDIV_FREE(s->uv_plane);
  s->picture_buffer = s->y_plane = s->uv_plane = nullptr;
  movie->frame_image.pixels = nullptr;
}

// Copies the movie's file (found through the stream functions, so inside an archive too) to a
// new temporary file whose name goes to the path buffer: true when the whole file was copied.
bool CopyToTemporaryFile(MovieHandleData* movie, const char16_t* path) {
  StreamHandle stream = CallStreamOpen(path, 0, 1, 0);
  if (stream == nullptr) return false;
  // The size comes from seeking to the end and asking for the position; the stream must then go
  // back to the start before the first read.
  CallStreamSeek(stream, 0, 2);
  const int64_t size = CallStreamTell(stream);
  CallStreamSeek(stream, 0, 0);
  // One buffer of this size serves a movie of any length: 2,500,000 bytes go over as 1,048,576,
  // 1,048,576 and 402,848.
  constexpr int64_t kPiece = 1048576;
  uint8_t* buffer = static_cast<uint8_t*>(ZIDIV_ALLOC(kPiece));
  if (buffer == nullptr || size < 0) {
    if (buffer != nullptr) ZIDIV_FREE(buffer);
    CallStreamClose(stream);
    return false;
  }
  // The new name replaces the movie's path in path_buffer, so the second attempt at the reader and
  // the later sound load both open the copy.
  WriteFileHandle file = MakeTemporaryFile(movie->path_buffer, sizeof(movie->path_buffer), nullptr);
  if (file == nullptr) {
    ZIDIV_FREE(buffer);
    CallStreamClose(stream);
    return false;
  }
  // Set as soon as the file exists, before any data is in it, so that a copy that breaks off is
  // still deleted by OpenFail.
  movie->uses_temporary_file = 1;
  bool whole = true;
  // An empty source skips the loop and counts as a whole copy; the reader then decides whether it
  // can open it.
  for (int64_t copied = 0; copied < size;) {
    const int64_t piece = size - copied < kPiece ? size - copied : kPiece;
    const size_t got = CallStreamRead(buffer, 1, static_cast<size_t>(piece), stream);
    size_t written = 0;
    // A read or a write that falls short ends the copy: the data ran out or the disk is full.
    if (got != static_cast<size_t>(piece) || WriteToWriteOnlyFile(file, buffer, got, &written) != 0 ||
        written != got) {
      whole = false;
      break;
    }
    copied += piece;
  }
  // Both ends are closed before returning because the caller opens the copy by name next.
  CallStreamClose(stream);
  CloseWriteOnlyFile(file);
  ZIDIV_FREE(buffer);
  return whole;
}

// The frame the current form wants fetched: planes with shaders ready, else the picture.
int FetchCurrentForm(MovieHandleData* movie, int async) {
  const bool planes = ShadersReady();
  return FetchMfMovieFrame(movie, planes ? 0 : 1, planes ? 1 : 0, async);
}

// With the null GUID as time format the reader takes the position in 100-ns units, as a signed
// 64-bit value. It may land on an earlier key frame, which the fetch loop makes good by dropping
// samples.
int SetReaderPosition(mf::SourceReader* reader, int64_t time) {
  mf::PropVariant position;
  position.vt = mf::kVtI8;
  position.value = time;
  return reader->SetCurrentPosition(mf::kGuidNull, position) == mf::kOk ? 0 : -1;
}

// From the setting of the current frame on, as both seeks end.
void AfterSeek(MovieHandleData* movie, int32_t frame) {
  MfMovieState* s = movie->mf;
  s->current_frame = frame;
  // The clock restarts at the start of the frame: frame 90 at 30000/1001 gives 90 x 1,001,000,000
  // / 30000 = 3,003,000 microseconds.
  s->position = static_cast<int64_t>(
      MulDiv(static_cast<uint64_t>(frame), static_cast<uint64_t>(s->fps_denominator) * 1000000, s->fps_numerator));
  // Without this reset a seek backwards would find last_sample_frame already past current_frame,
  // and the fetch would keep the old picture.
  s->last_sample_time = -1;
  s->last_sample_frame = -1;
  s->image_done = s->planes_done = 0;
  if (s->audio != -1) {
    if (movie->playing != 0) StopSoundHandle(s->audio, 0);
    // The sound goes to the start of the frame too, not to the time asked for, so both run from
    // one point: 3,003,000 microseconds become 3003 ms.
    SetSoundPositionMs(s->position / 1000, s->audio);
    if (movie->playing != 0) PlaySoundHandle(s->audio, 1, 0);
  }
}

// Moves the reader first and touches the state after that has worked, so a failed seek leaves the
// movie where it was. No sample is read here: the done flags stay 0 for a later fetch. Frame 90 at
// 30000/1001 is time 30,030,000.
int SeekToFrame(MovieHandleData* movie, int32_t frame) {
  MfMovieState* s = movie->mf;
  if (frame < 0 || frame >= s->total_frames) return -1;
  const uint64_t time =
      MulDiv(static_cast<uint64_t>(frame), static_cast<uint64_t>(s->fps_denominator) * 10000000, s->fps_numerator);
  if (SetReaderPosition(s->source_reader, static_cast<int64_t>(time)) != 0) return -1;
  AfterSeek(movie, frame);
  return 0;
}

int Advance(MovieHandleData* movie, int32_t n) {
  MfMovieState* s = movie->mf;
  if (n <= 0) return 0;
  s->current_frame += n;
  // The planes may already hold a later sample: if the one read for frame 10 stood for frame 12,
  // moving on to 11 needs no new sample and the done flags stay valid.
  if (s->last_sample_frame >= s->current_frame) return 0;
  s->image_done = s->planes_done = 0;
  return FetchCurrentForm(movie, 0);
}

// Serves the failure exits of OpenMfMovie at any stage: the state was allocated zeroed, so
// whatever was not yet acquired is null and skipped. The sound is loaded after the last of these
// exits, so there is none to delete here.
int OpenFail(MovieHandleData* movie, bool made_temporary) {
  MfMovieState* s = movie->mf;
  ReleaseObject(s->source_reader);
  ReleaseObject(s->native_type);
  ReleaseObject(s->output_type);
  FreeBuffers(movie);
  if (made_temporary) DeleteMovieTemporaryCopy(movie);
  ZIDIV_FREE(s);
  movie->mf = nullptr;
  return -1;
}

}  // namespace mf_movie_detail

using namespace mf_movie_detail;

// ---- arithmetic ----

int64_t MfMovieFrameTime(uint32_t fps_numerator, uint32_t fps_denominator) {
  if (fps_numerator == 0) return 166666;
  // 64 bits are enough, since a 32-bit denominator times 10,000,000 stays below 4.3e16. For
  // 30000/1001 the result is 333,666.
  return static_cast<int64_t>(static_cast<uint64_t>(fps_denominator) * 10000000 / fps_numerator);
}

int64_t MfMovieTotalFrames(uint64_t duration, uint32_t fps_numerator, uint32_t fps_denominator) {
  if (fps_denominator == 0) return 0;
  // A part of a frame at the end does not count: ten seconds at 30000/1001 are 299.7 frames and
  // give 299.
  return static_cast<int64_t>(MulDiv(duration, fps_numerator, static_cast<uint64_t>(fps_denominator) * 10000000));
}

int64_t MfMovieSampleFrame(int64_t time_stamp, int64_t frame_time, uint32_t fps_numerator,
                           uint32_t fps_denominator) {
  if (fps_denominator == 0) return 0;
  // The quarter frame absorbs times rounded down just below a frame's start. At 30 fps frame 1 is
  // stamped 333,333: alone that gives 0.999999 and so frame 0, but with 83,333 added it gives 1.25
  // and so frame 1.
  const int64_t shifted = time_stamp + frame_time / 4;
  // Reached when the time lies more than a quarter frame before zero. The -1 is below any current
  // frame, so the fetch loop drops such a sample.
  if (shifted < 0) return -1;  // before the first frame
  const uint64_t rate4096 = static_cast<uint64_t>(fps_numerator) * 4096 / fps_denominator;
  return static_cast<int64_t>(MulDiv(static_cast<uint64_t>(shifted), rate4096, 40960000000ull));
}

int64_t MfMovieDueFrame(int64_t position, uint32_t fps_numerator, uint32_t fps_denominator) {
  if (fps_denominator == 0 || position < 0) return 0;
  // At 30 fps the fixed-point rate is 1,966,080; a position of 1,000,000 times that over
  // 65,536,000,000 is frame 30.
  const uint64_t rate65536 = static_cast<uint64_t>(fps_numerator) * 65536 / fps_denominator;
  return static_cast<int64_t>(MulDiv(static_cast<uint64_t>(position), rate65536, 65536000000ull));
}

int MfMoviePlaneLayout(uint32_t width, uint32_t height, uint32_t length, MfPlaneLayout* layout) {
  const uint32_t w = width, h = height;
  // The chroma planes' own sizes: the halves, rounded up for an odd width or height.
  const uint32_t cw = w / 2 + w % 2, ch = h / 2 + h % 2;
  // The order matters: a buffer long enough for a padded layout is long enough for the tighter
  // ones as well, so testing a tight one first would hide the padding and misplace the chroma.
  const MfPlaneLayout layouts[5] = {
      {AlignUp(w, 16), AlignUp(h, 32), AlignUp(cw, 8), AlignUp(ch, 16)},
      {AlignUp(w, 16), AlignUp(h, 16), AlignUp(cw, 8), AlignUp(ch, 8)},
      {AlignUp(w, 8), AlignUp(h, 8), AlignUp(cw, 4), AlignUp(ch, 4)},
      {AlignUp(w, 4), AlignUp(h, 4), AlignUp(cw, 2), AlignUp(ch, 2)},
      {AlignUp(w, 2), AlignUp(h, 2), cw, ch},
  };
  for (int i = 0; i < 5; ++i) {
    const MfPlaneLayout& l = layouts[i];
    // For 1920 x 1080 the first layout needs 1920 x 1088 + 2 x 960 x 544 = 3,133,440 bytes and the
    // third 3,110,400, so a length of 3,110,400 gives index 2.
    const uint64_t need = static_cast<uint64_t>(l.y_pitch) * l.y_rows + 2ull * l.chroma_pitch * l.chroma_rows;
    if (need <= length) {
      *layout = l;
      return i;
    }
  }
  return -1;
}

// ---- the path ----

int OpenMfMovie(MovieHandleData* movie, const char16_t* path, int32_t* out_width, int32_t* out_height, int async) {
  EnsureWinApiTable();
  const auto startup = reinterpret_cast<mf::StartupEntry>(TableEntry("Mfplat.dll", mf::kMfStartup));
  const auto create_type = reinterpret_cast<mf::CreateMediaTypeEntry>(TableEntry("Mfplat.dll", mf::kMfCreateMediaType));
  const auto create_reader =
      reinterpret_cast<mf::CreateReaderFromUrlEntry>(TableEntry("Mfreadwrite.dll", mf::kMfCreateSourceReaderFromURL));
  // The framework is reached through the function table, so a system lacking it fails here and the
  // caller goes on to DirectShow. Nothing is allocated yet, so a plain return is enough.
  if (startup == nullptr || create_type == nullptr || create_reader == nullptr || path == nullptr) return -1;
  if (g_media_foundation_started == 0) {
    g_media_foundation_started = 1;
    if (startup(0x20070, 0) != mf::kOk) return -1;
  }
  movie->mf = static_cast<MfMovieState*>(ZIDIV_ALLOC_ZEROED(sizeof(MfMovieState)));
  if (movie->mf == nullptr) return -1;
  MfMovieState* s = movie->mf;
  s->last_sample_time = -1;
  s->last_sample_frame = -1;
  s->audio = -1;
  movie->frame_image.pixels = nullptr;

  // The path with '\' separators, as the reader takes it.
  size_t n = 0;
  // Stops one short of the buffer to leave room for the terminator. A longer path is cut here, but
  // the copy step below takes the untouched original.
  for (; path[n] != 0 && n + 1 < static_cast<size_t>(kMoviePathChars); ++n)
    movie->path_buffer[n] = path[n] == u'/' ? u'\\' : path[n];
  movie->path_buffer[n] = 0;
  bool made_temporary = false;
  if (create_reader(movie->path_buffer, nullptr, &s->source_reader) != mf::kOk) {
    // A movie already on a temporary copy is not copied again, and passing false leaves that copy
    // in place.
    if (movie->uses_temporary_file == 1) return OpenFail(movie, false);
    made_temporary = true;
    // The flag tells whether the copy got as far as creating its file, and so whether there is one
    // to delete.
    if (!CopyToTemporaryFile(movie, path)) return OpenFail(movie, movie->uses_temporary_file == 1);
    if (create_reader(movie->path_buffer, nullptr, &s->source_reader) != mf::kOk) return OpenFail(movie, true);
  }
  uint64_t value = 0;
  if (s->source_reader->GetCurrentMediaType(mf::kFirstVideoStream, &s->native_type) != mf::kOk)
    return OpenFail(movie, made_temporary);
  if (s->native_type->GetUINT64(mf::kMtFrameSize, &value) != mf::kOk) return OpenFail(movie, made_temporary);
  // Media Foundation packs a pair into 64 bits, the first value in the upper half: width over
  // height here, numerator over denominator for the rate and the pixel aspect.
  s->video_width = static_cast<uint32_t>(value >> 32);
  s->video_height = static_cast<uint32_t>(value);
  if (s->native_type->GetUINT64(mf::kMtFrameRate, &value) != mf::kOk) return OpenFail(movie, made_temporary);
  s->fps_numerator = static_cast<uint32_t>(value >> 32);
  s->fps_denominator = static_cast<uint32_t>(value);
  if (s->native_type->GetUINT64(mf::kMtPixelAspectRatio, &value) != mf::kOk) return OpenFail(movie, made_temporary);
  s->aspect_numerator = static_cast<uint32_t>(value >> 32);
  s->aspect_denominator = static_cast<uint32_t>(value);
  mf::PropVariant duration;
  if (s->source_reader->GetPresentationAttribute(mf::kMediaSource, mf::kPdDuration, &duration) != mf::kOk)
    return OpenFail(movie, made_temporary);
  s->duration = static_cast<uint64_t>(duration.value);
  movie->frame_time = MfMovieFrameTime(s->fps_numerator, s->fps_denominator);
  // A movie without frames, or with a rate whose terms are 0 or whose fixed-point forms do not
  // fit, would divide by zero or wrap in the clock: refused.
  const int64_t total = MfMovieTotalFrames(s->duration, s->fps_numerator, s->fps_denominator);
  // The tests for 0 come first because || stops there, before the divisions by the denominator.
  // The fixed-point limits admit rates from 1/65536 up to just under 32768 fps. The size limit
  // keeps the picture at 65,536 x 16,384 bytes at most, within 32 bits.
  if (s->fps_numerator == 0 || s->fps_denominator == 0 || total <= 0 || total > INT32_MAX ||
      static_cast<uint64_t>(s->fps_numerator) * 65536 / s->fps_denominator == 0 ||
      static_cast<uint64_t>(s->fps_numerator) * 65536 / s->fps_denominator > 0x7FFFFFFFu || movie->frame_time <= 0 ||
      s->video_width == 0 || s->video_height == 0 || s->video_width > 16384 || s->video_height > 16384)
    return OpenFail(movie, made_temporary);
  s->total_frames = static_cast<int32_t>(total);

  if (create_type(&s->output_type) != mf::kOk) return OpenFail(movie, made_temporary);
  s->output_type->SetGUID(mf::kMtMajorType, mf::kMediaTypeVideo);
  // IYUV stores the whole Y plane, then U, then V, which is the order the fetch relies on when it
  // finds the chroma.
  s->output_type->SetGUID(mf::kMtSubtype, mf::kVideoFormatIyuv);
  s->output_type->SetUINT32(mf::kMtDefaultStride, s->video_width);
  s->output_type->SetUINT64(mf::kMtFrameRate, static_cast<uint64_t>(s->fps_numerator) << 32 | s->fps_denominator);
  s->output_type->SetUINT64(mf::kMtFrameSize, static_cast<uint64_t>(s->video_width) << 32 | s->video_height);
  s->output_type->SetUINT32(mf::kMtAllSamplesIndependent, 1);
  s->output_type->SetUINT64(mf::kMtPixelAspectRatio,
                            static_cast<uint64_t>(s->aspect_numerator) << 32 | s->aspect_denominator);
  // Asking for an uncompressed type makes the reader put a decoder in place; a refusal means this
  // movie cannot be delivered as planes.
  if (s->source_reader->SetCurrentMediaType(mf::kFirstVideoStream, nullptr, s->output_type) != mf::kOk)
    return OpenFail(movie, made_temporary);

  BASEIMAGE& image = movie->frame_image;
  image.width = static_cast<int32_t>(s->video_width);
  image.height = static_cast<int32_t>(s->video_height);
  // Rows are rounded up to 16 bytes: a width of 1366 takes 5464 bytes and gets a pitch of 5472.
  image.pitch = static_cast<int32_t>((s->video_width * 4 + 15) & ~15u);
  s->picture_buffer = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(image.pitch) * image.height));
  if (s->picture_buffer == nullptr) return OpenFail(movie, made_temporary);
  image.pixels = s->picture_buffer;
  image.mip_count = 0;
  image.cube_map = 0;
  // Tells DeleteMovie that these pixels belong to the state block and are not to be released with
  // the image.
  movie->frame_image_borrowed = 1;
  InitColorFormatXRGB8(&image.color_format);
  movie->image = &movie->frame_image;
  s->play_rate = 1.0;
  s->y_width = s->video_width;
  s->y_height = s->video_height;
  s->y_pitch = (s->video_width + 15) & ~15u;
  // The chroma of an odd width or height covers the last column or row too: the rounded-up
  // halves (the pitch, the width rounded up to 16, holds their pairs).
  s->uv_width = s->video_width / 2 + s->video_width % 2;
  s->uv_height = s->video_height / 2 + s->video_height % 2;
  s->uv_pitch = (s->video_width + 15) & ~15u;
  s->y_plane = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(s->y_pitch) * s->y_height));
  s->uv_plane = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(s->uv_pitch) * s->uv_height));
  if (s->y_plane == nullptr || s->uv_plane == nullptr) return OpenFail(movie, made_temporary);
  // Written once no failure exit remains, so a failed open leaves the caller's variables alone for
  // the next decoder to fill.
  if (out_width != nullptr) *out_width = static_cast<int32_t>(s->video_width);
  if (out_height != nullptr) *out_height = static_cast<int32_t>(s->video_height);

  // The audio track, decoded by the framework alone.
  SoundLoadParams params;
  InitSoundLoadParams(&params);
  params.kept_by_delete_all = 1;
  params.converter_options[2] = 1;
  // Sets every skip bit except Media Foundation's own, which leaves that converter as the one to
  // be tried.
  params.converter_options[0] = ~kSoundConvertSkipMediaFoundation;
  params.data_type = 3;
  // path_buffer names the temporary copy when there is one, so the sound of an archived movie
  // loads from it as well.
  s->audio = LoadSoundFileWithParams(&params, movie->path_buffer, 1, -1, 0, async);
  // A movie without a usable sound still opens; the other functions test for -1 and run it silent.
  if (s->audio < 0) s->audio = -1;
  s->audio_length_ms = s->audio >= 0 ? static_cast<int32_t>(GetSoundLengthMs(s->audio)) : 0;
  s->audio_frequency = s->audio >= 0 ? GetSoundFrequency(s->audio) : 0;
  s->image_done = s->planes_done = 0;
  // Brings in frame 0, since last_sample_frame is still -1. The result is not checked, so a failed
  // first read does not fail the open.
  FetchCurrentForm(movie, async);
  return 0;
}

int FetchMfMovieFrame(MovieHandleData* movie, int want_image, int want_planes, int async) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  // Nothing to do when each form asked for already exists for the current frame; a form not asked
  // for does not count.
  if ((want_planes == 0 || s->planes_done == 1) && (want_image == 0 || s->image_done == 1)) return 0;
  while (s->last_sample_frame < s->current_frame) {
    uint32_t flags = 0;
    int64_t time_stamp = 0;
    mf::Sample* sample = nullptr;
    if (s->source_reader->ReadSample(mf::kFirstVideoStream, 0, nullptr, &flags, &time_stamp, &sample) != mf::kOk) {
      ReleaseObject(sample);
      return -1;
    }
    if ((flags & mf::kReaderFlagCurrentMediaTypeChanged) != 0) {
      ReleaseObject(sample);
      continue;
    }
    // With no sample to unpack, the planes keep the last frame and the done flags stay as they
    // were.
    if ((flags & mf::kReaderFlagEndOfStream) != 0 || sample == nullptr) {
      ReleaseObject(sample);
      return -1;
    }
    const int64_t frame = MfMovieSampleFrame(time_stamp, movie->frame_time, s->fps_numerator, s->fps_denominator);
    s->last_sample_time = time_stamp;
    s->last_sample_frame = static_cast<int32_t>(frame > INT32_MAX ? INT32_MAX : frame);
    // After a seek to frame 90 the reader may deliver from frame 75 on; those before 90 are
    // decoded and dropped here.
    if (frame < s->current_frame) {
      // Passed over without copying.
      sample->Release();
      continue;
    }
    mf::MediaBuffer* buffer = nullptr;
    uint8_t* data = nullptr;
    uint32_t max_length = 0, length = 0;
    if (sample->GetBufferByIndex(0, &buffer) != mf::kOk || buffer->Lock(&data, &max_length, &length) != mf::kOk) {
      ReleaseObject(buffer);
      sample->Release();
      return -1;
    }
    MfPlaneLayout layout{};
    // The layout is settled against the buffer's real length before any copying, so the reads
    // below stay inside it.
    if (MfMoviePlaneLayout(s->video_width, s->video_height, length, &layout) < 0) {
      buffer->Unlock();
      buffer->Release();
      sample->Release();
      return -1;
    }
    // Equal pitches allow one copy, padding included. A frame 1366 wide has a pitch of 1376 here
    // but 1368 in the third layout, so its rows go one by one.
    if (layout.y_pitch == s->y_pitch) {
      std::memcpy(s->y_plane, data, static_cast<size_t>(s->y_pitch) * s->y_height);
    } else {
      for (uint32_t row = 0; row < s->y_height; ++row)
        std::memcpy(s->y_plane + static_cast<size_t>(row) * s->y_pitch, data + static_cast<size_t>(row) * layout.y_pitch,
                    s->y_width);
    }
    // Counts the padded rows, not the visible height: with 1920 x 1088 for Y, U starts at
    // 2,088,960 and V another 522,240 further. Using 1080 would read padding as colour.
    const uint8_t* u = data + static_cast<size_t>(layout.y_pitch) * layout.y_rows;
    const uint8_t* v = u + static_cast<size_t>(layout.chroma_pitch) * layout.chroma_rows;
    for (uint32_t row = 0; row < s->uv_height; ++row) {
      uint8_t* target = s->uv_plane + static_cast<size_t>(row) * s->uv_pitch;
      const uint8_t* u_row = u + static_cast<size_t>(row) * layout.chroma_pitch;
      const uint8_t* v_row = v + static_cast<size_t>(row) * layout.chroma_pitch;
      // Each target row takes twice uv_width bytes: a frame 5 wide has 3 chroma samples a row and
      // fills 6 bytes of a pitch of 16.
      for (uint32_t x = 0; x < s->uv_width; ++x) {
        target[x * 2] = u_row[x];
        target[x * 2 + 1] = v_row[x];
      }
    }
    // The result is judged after both releases, so a failed unlock leaks neither the buffer nor
    // the sample.
    const mf::HRESULT unlocked = buffer->Unlock();
    buffer->Release();
    sample->Release();
    if (unlocked != mf::kOk) return -1;
    break;
  }
  // The plane graphs are passed by address and kept on the movie record, where DeleteMovie
  // releases them. Without shaders planes_done stays 0.
  if (want_planes != 0 && ShadersReady()) {
    TransferMoviePlanes(s->y_plane, static_cast<int>(s->y_width), static_cast<int>(s->y_height),
                        static_cast<int>(s->y_pitch), s->uv_plane, static_cast<int>(s->uv_width),
                        static_cast<int>(s->uv_height), static_cast<int>(s->uv_pitch), &movie->y_plane_graph,
                        &movie->uv_plane_graph, async);
    s->planes_done = 1;
  }
  if (want_image != 0 && s->image_done == 0) {
    ConvertYuv420ToXrgb(s->y_plane, static_cast<int>(s->y_pitch), s->uv_plane, static_cast<int>(s->uv_pitch),
                        static_cast<int>(s->y_width), static_cast<int>(s->y_height), static_cast<int>(s->uv_width),
                        static_cast<int>(s->uv_height), s->picture_buffer, movie->frame_image.pitch);
    s->image_done = 1;
  }
  return 0;
}

int PlayMfMovie(MovieHandleData* movie, int /*play_type*/) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  // The frame is fetched before the clock is read, so the time spent decoding it does not count as
  // playing time.
  FetchCurrentForm(movie, 0);
  if (s->audio != -1) PlaySoundHandle(s->audio, 1, 0);
  s->clock_start = GetMovieMicrosecondCount();
  // Play resumes from the start of the current frame; whatever part of it had passed before the
  // pause is dropped.
  s->position = static_cast<int64_t>(MulDiv(static_cast<uint64_t>(s->current_frame),
                                            static_cast<uint64_t>(s->fps_denominator) * 1000000, s->fps_numerator));
  return 0;
}

int PauseMfMovie(MovieHandleData* movie) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  if (s->audio != -1) StopSoundHandle(s->audio, 0);
  // One last update brings the frame up to the moment of the pause. It has to run before
  // PauseRecord sets stopped, because a stopped movie's clock no longer moves.
  UpdateMovieFrame(movie->header.handle, 0);
  return 0;
}

int SeekMfMovie(MovieHandleData* movie, int ms) {
  MfMovieState* s = movie->mf;
  if (s == nullptr || ms < 0) return -1;
  const uint64_t rate65536 = static_cast<uint64_t>(s->fps_numerator) * 65536 / s->fps_denominator;
  // Finds the frame that contains the time: 1050 ms at 30 fps is 31.5 and so frame 31. The reader
  // gets the time itself, while AfterSeek sets the clock to the start of frame 31.
  const uint64_t frame = MulDiv(static_cast<uint64_t>(ms) * 1000, rate65536, 65536000000ull);
  // A time at or past the end is refused and changes nothing, unlike the pick-up, which wraps or
  // holds the last frame.
  if (frame >= static_cast<uint64_t>(s->total_frames)) return -1;
  if (SetReaderPosition(s->source_reader, static_cast<int64_t>(ms) * 10000) != 0) return -1;
  AfterSeek(movie, static_cast<int32_t>(frame));
  FetchCurrentForm(movie, 0);
  return 0;
}

int SetMfMovieVolume(MovieHandleData* movie, int volume) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  if (volume < 0) volume = 0;
  if (volume > 10000) volume = 10000;
  if (s->audio != -1) SetSoundVolumeDirect(volume, s->audio);
  return 0;
}

int SetMfMoviePlayRate(MovieHandleData* movie, double rate) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  s->play_rate = rate;
  // Scales the frequency noted at opening, so repeated calls do not compound: 44,100 at rate 1.5
  // is 66,150, and rate 1.0 restores 44,100.
  if (s->audio != -1) SetSoundFrequency(static_cast<int32_t>(s->audio_frequency * rate), s->audio);
  return 0;
}

int GetMfMoviePlayTime(MovieHandleData* movie) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  // Updates the movie first, which may also run the update callback; the result is the start of
  // the frame then current, in milliseconds.
  UpdateMovieFrame(movie->header.handle, 0);
  return static_cast<int>(static_cast<int64_t>(s->current_frame) * s->fps_denominator * 1000 / s->fps_numerator);
}

int IsMfMoviePlaying(MovieHandleData* movie) { return movie->mf != nullptr ? movie->playing : 0; }

int32_t GetMfMovieAudio(const MovieHandleData* movie) { return movie->mf != nullptr ? movie->mf->audio : -1; }

int GetMfMovieTotalFrames(MovieHandleData* movie) { return movie->mf != nullptr ? movie->mf->total_frames : -1; }

int PickUpMfMovieFrame(MovieHandleData* movie) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return -1;
  const bool planes = ShadersReady();
  if (movie->stopped != 0) {
    // A stopped movie keeps its frame, but the form may be missing, for instance after the shader
    // state changed.
    if ((planes ? s->planes_done : s->image_done) == 0) FetchCurrentForm(movie, 0);
    return 0;
  }
  const int64_t now = GetMovieMicrosecondCount();
  // Adds up scaled slices, so a new play rate acts from the last pick-up on and does not rescale
  // what was already played.
  s->position += ScaleMovieElapsed(now - s->clock_start, s->play_rate);
  s->clock_start = now;
  int64_t due = MfMovieDueFrame(s->position, s->fps_numerator, s->fps_denominator);
  const int64_t total = s->total_frames;
  // A looping movie of 300 frames with 305 due shows frame 5. That is below the current frame, so
  // it takes the seek branch, and AfterSeek resets the position to match.
  if (due >= total) due = (movie->play_type & kMoviePlayLoopBit) != 0 ? due % total : total - 1;
  if (due < s->current_frame) {
    SeekToFrame(movie, static_cast<int32_t>(due));
    movie->last_frame_change = now;
  } else if (due > s->current_frame) {
    int64_t advance = due - s->current_frame;
    if (advance == 2) {
      const int64_t frame_time = movie->frame_time;
      const int64_t q = (movie->last_frame_change + frame_time / 100 - now) / (frame_time / 10 > 0 ? frame_time / 10 : 1);
      // Holding back one frame leaves the position as it is, so the next pick-up still sees the
      // other frame as due.
      if (q < 2) advance = 1;
    }
    Advance(movie, static_cast<int32_t>(advance));
    movie->last_frame_change = now;
  } else if (due >= total - 1 && (movie->play_type & kMoviePlayLoopBit) == 0 &&
             (s->audio == -1 || IsSoundHandlePlaying(s->audio) != 1)) {
    // The movie ends once the last frame was already current and its sound is over; a sound that
    // runs longer keeps the movie playing on that frame.
    movie->playing = 0;
    movie->stopped = 1;
  }
  return 0;
}

void ReleaseMfMovie(MovieHandleData* movie) {
  MfMovieState* s = movie->mf;
  if (s == nullptr) return;
  DeleteMovieTemporaryCopy(movie);
  // The audio track is a sound handle: deleted as one.
  if (s->audio > 0) DeleteHandle(s->audio);
  s->audio = 0;
  ReleaseObject(s->source_reader);
  ReleaseObject(s->native_type);
  ReleaseObject(s->output_type);
  FreeBuffers(movie);
  ZIDIV_FREE(s);
  // The other functions take a null state as not open, and a second release returns at once.
  movie->mf = nullptr;
}

int ShutdownMfMovies() {
  EnsureWinApiTable();
  if (g_media_foundation_started != 0) {
    // Cleared even if the shutdown entry cannot be found, so a later open goes through startup
    // again.
    g_media_foundation_started = 0;
    const auto shutdown = reinterpret_cast<mf::ShutdownEntry>(TableEntry("Mfplat.dll", mf::kMfShutdown));
    if (shutdown != nullptr) shutdown();
  }
  return 0;
}

}  // namespace ZiDiv
