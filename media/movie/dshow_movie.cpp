/*
 * Drives a movie handle over DirectShow: opening builds a filter graph, puts the layer's renderer
 * in it and has it render the file, or a temporary copy where the path itself will not do. The
 * interfaces and the renderer sit in the state behind movie->dshow, which the play, seek and query
 * functions use without a null test, so a successful open comes first and the release last. During
 * playback the frame pickup has to be called again and again: it takes new pictures under the
 * renderer's lock, passes them to the update callback, and rewinds or pauses at the stop position.
 */
#include "media/movie/dshow_movie.h"

#include <cstdlib>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/file/file_path.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "media/movie/movie_frame.h"
#include "media/movie/movie_renderer.h"
#include "media/window/library_init.h"
#include "platform/com/com_api.h"
#include "platform/dshow/filter_graph.h"

namespace ZiDiv {

namespace com = platform::com;
namespace ds = platform::dshow;

// The four interface pointers each hold one COM reference, given back by ReleaseInterfaces. The
// renderer is destroyed with delete instead, and it outlives a failed open.
struct DirectShowMovieState {
  ds::IGraphBuilder* graph_builder = nullptr;
  ds::IMediaControl* media_control = nullptr;
  ds::IMediaSeeking* media_seeking = nullptr;
  ds::IBasicAudio* basic_audio = nullptr;
  D_CMovieRender* renderer = nullptr;
  int64_t frame_count = 0;
};

namespace {

// Tri-state: -1 unread, otherwise 0 or 1. A value set by the program before the first query keeps
// the environment from being read.
int g_mf_movies_off = -1;  // -1: not yet read from the environment

constexpr int64_t kCopyPiece = 1048576;

// Clearing the pointer makes a second call harmless and lets the null tests of the other functions
// tell that the interface is gone.
template <typename T>
void ReleaseInto(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Frame image from the renderer: its geometry, its picture and the colour format of its kind.
void FillFrameImage(MovieHandleData* movie, D_CMovieRender* r) {
  BASEIMAGE& image = movie->frame_image;
  image.width = r->width;
  image.height = r->height;
  image.pitch = r->pitch;
  // The image points straight into the renderer's buffer, with no copy made. It is therefore read
  // under the renderer's lock and must not outlive the renderer.
  image.pixels = r->picture_buffer;
  image.mip_count = 0;
  image.cube_map = 0;
  movie->frame_image_borrowed = 1;
  switch (r->sample_format) {
    case kVideoRgb24:
      InitColorFormatRGB24(&image.color_format);
      break;
    case kVideoRgb32:
      // Both cases are 32 bits a pixel; the movie's setting decides whether the fourth byte counts
      // as alpha.
      if (movie->settings.video_alpha != 0) {
        InitColorFormatARGB8(&image.color_format);
      } else {
        InitColorFormatXRGB8(&image.color_format);
      }
      break;
    case kVideoRgb565:
      InitColorFormatR5G6B5(&image.color_format);
      break;
    case kVideoRgb555:
      InitColorFormatX1R5G5B5(&image.color_format);
      break;
    case kVideoRgb8:
      InitColorFormatPal8(&image.color_format, 0);
      // The renderer's palette has 4 bytes an entry in the order blue, green, red, unused. Alpha
      // is set to 255 so that each colour is opaque.
      for (int i = 0; i < 256; ++i) {
        image.color_format.palette[i].blue = r->palette[i * 4];
        image.color_format.palette[i].green = r->palette[i * 4 + 1];
        image.color_format.palette[i].red = r->palette[i * 4 + 2];
        image.color_format.palette[i].alpha = 255;
      }
      break;
    default:
      InitColorFormatXRGB8(&image.color_format);
      break;
  }
  movie->image = &movie->frame_image;
}

// Also runs after a partly finished open, where some pointers are still null.
void ReleaseInterfaces(DirectShowMovieState* s) {
  ReleaseInto(s->basic_audio);
  ReleaseInto(s->media_seeking);
  ReleaseInto(s->media_control);
  ReleaseInto(s->graph_builder);
}

// Common exit of a failed open. With a path, the log names the file and the message is ignored;
// without one, the message is logged. The state and its renderer stay for a later open or for
// ReleaseDirectShowMovie.
int OpenFailure(MovieHandleData* movie, const char16_t* message, const char16_t* path) {
  ReleaseInterfaces(movie->dshow);
  if (path != nullptr) {
    LogAddUtf16Text(u"Movie File Open Error : ");
    LogAddUtf16Text(path);
    LogAddUtf16Text(u"\n");
  } else {
    LogAddUtf16Text(message);
  }
  return -1;
}

// Copies the open stream, in pieces of kCopyPiece bytes, to a new temporary file named with the
// extension of the path in path_buffer, closes the stream, and renders the copy, whose path
// then stands in path_buffer; a copy the graph refuses is deleted at once. 0 or -1.
int RenderTemporaryCopy(MovieHandleData* movie, StreamHandle stream) {
  DirectShowMovieState* s = movie->dshow;
  char16_t base[256], extension[256];
  // The extension is taken out first, because MakeTemporaryFile overwrites path_buffer with the
  // name of the copy.
  SplitFileExtensionW(movie->path_buffer, base, 256, extension, 256);
  // The size is found by seeking to the end and asking for the position; the second seek brings
  // the stream back to its start for the copy.
  CallStreamSeek(stream, 0, 2);
  const int64_t size = CallStreamTell(stream);
  CallStreamSeek(stream, 0, 0);
  auto* buffer = static_cast<uint8_t*>(AllocTrackedMemory(kCopyPiece, __FILE__, __LINE__));
  WriteFileHandle file = buffer != nullptr && size >= 0
                             ? MakeTemporaryFile(movie->path_buffer, sizeof(movie->path_buffer),
                                                 extension[0] != 0 ? extension : nullptr)
                             : nullptr;
  if (file == nullptr) {
    if (buffer != nullptr) FreeTrackedMemory(buffer);
    CallStreamClose(stream);
    return -1;
  }
  // OpenDirectShowMovie tests this mark so as not to make a second copy for the same handle.
  movie->uses_temporary_file = 1;
  for (int64_t copied = 0; copied < size;) {
    // The last piece is the remainder: 2,500,000 bytes go as 1,048,576 twice and then 402,848.
    const int64_t piece = size - copied < kCopyPiece ? size - copied : kCopyPiece;
    const size_t got = CallStreamRead(buffer, 1, static_cast<size_t>(piece), stream);
    size_t written = 0;
    if (got == 0 || WriteToWriteOnlyFile(file, buffer, got, &written) != 0 || written != got) break;
    copied += static_cast<int64_t>(got);
  }
  CallStreamClose(stream);
  // The copy is closed before RenderFile, so that the graph opens a finished file with no writer
  // on it.
  CloseWriteOnlyFile(file);
  FreeTrackedMemory(buffer);
  if (com::Failed(s->graph_builder->RenderFile(movie->path_buffer, nullptr))) {
    DeleteMovieTemporaryCopy(movie);
    return -1;
  }
  return 0;
}

}  // namespace

void SetMediaFoundationMoviesOff(int off) { g_mf_movies_off = off != 0 ? 1 : 0; }

int MediaFoundationMoviesOff() {
  if (g_mf_movies_off < 0) {
    const char* asked = std::getenv("OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION");
    // The first character alone decides, and an unset variable counts as 0. The answer is kept, so
    // a later change of the environment has no effect.
    g_mf_movies_off = asked != nullptr && asked[0] == '1' ? 1 : 0;
  }
  return g_mf_movies_off;
}

int64_t DirectShowFrameTime(int64_t stop_position, int64_t duration, int64_t frame_count) {
  // The count is cut to its low 32 bits, read as signed. A count of 4,294,967,296 thus becomes 0
  // and takes the default below, which also keeps the division from a zero divisor.
  const int64_t frames = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(frame_count)));
  if (duration == 0 || frames == 0) return 166666;
  // For example, a stop position of 100,000,000 (ten seconds) over 300 frames gives 333,333.
  return stop_position / frames;
}

// The steps depend on each other: graph, renderer, control interfaces, file, then times and
// picture. Failures after the state exists go through OpenFailure, which releases the interfaces
// obtained so far.
int OpenDirectShowMovie(MovieHandleData* movie, const char16_t* path, int32_t* out_width, int32_t* out_height,
                        int async) {
  EnsureWinApiTable();
  ds::RegisterStandInClasses();
  movie->frame_image.pixels = nullptr;
  if (movie->dshow == nullptr) {
    movie->dshow = new (std::nothrow) DirectShowMovieState;
    if (movie->dshow == nullptr) return -1;
  }
  DirectShowMovieState* s = movie->dshow;
  void* made = nullptr;
  if (CoCreateInstanceOnMainThread(&ds::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER | com::CLSCTX_INPROC_HANDLER,
                                   &ds::IID_IGraphBuilder, &made, async) != com::S_OK) {
    return OpenFailure(movie, u"CoCreateInstance Error : CLSID_FilterGraph\n", nullptr);
  }
  s->graph_builder = static_cast<ds::IGraphBuilder*>(made);
  com::HRESULT result = com::S_OK;
  // A renderer left from an earlier failed open is used again.
  if (s->renderer == nullptr) s->renderer = CreateMovieRenderer(nullptr, &result);
  // The renderer joins the graph before RenderFile, since the graph tries filters it already holds
  // when it connects the video.
  if (s->renderer == nullptr ||
      com::Failed(s->graph_builder->AddFilter(s->renderer->base_filter(), u"MovieRenderer"))) {
    return OpenFailure(movie, u"Could not add renderer filter to graph!\n", nullptr);
  }
  if (com::Failed(s->graph_builder->QueryInterface(ds::IID_IBasicAudio, &made))) {
    return OpenFailure(movie, u"QueryInterface Error : IID_IBasicAudio\n", nullptr);
  }
  s->basic_audio = static_cast<ds::IBasicAudio*>(made);
  if (com::Failed(s->graph_builder->QueryInterface(ds::IID_IMediaControl, &made))) {
    return OpenFailure(movie, u"QueryInterface Error : IID_IMediaControl\n", nullptr);
  }
  s->media_control = static_cast<ds::IMediaControl*>(made);
  if (com::Failed(s->graph_builder->QueryInterface(ds::IID_IMediaSeeking, &made))) {
    return OpenFailure(movie, u"QueryInterface Error : IID_IMediaSeeking\n", nullptr);
  }
  s->media_seeking = static_cast<ds::IMediaSeeking*>(made);

  // Copies the path with backslashes for the graph's reader and cuts it at kMoviePathChars - 1
  // characters, leaving room for the terminator. The stream functions below still get the path as
  // given.
  size_t n = 0;
  for (; path[n] != 0 && n + 1 < static_cast<size_t>(kMoviePathChars); ++n) {
    movie->path_buffer[n] = path[n] == u'/' ? u'\\' : path[n];
  }
  movie->path_buffer[n] = 0;

  StreamHandle stream = CallStreamOpen(path, 0, 1, 0);
  if (stream == nullptr) return OpenFailure(movie, nullptr, path);
  if (CallStreamGetKind(stream) == 1) {
    // An archive member: played from a temporary copy with the member's own extension.
    if (movie->uses_temporary_file == 1) {
      CallStreamClose(stream);
      return OpenFailure(movie, nullptr, path);
    }
    if (RenderTemporaryCopy(movie, stream) != 0) return OpenFailure(movie, nullptr, path);
  } else {
    // The stream served to show that the file exists and is no archive member; the graph opens the
    // file by itself.
    CallStreamClose(stream);
    if (com::Failed(s->graph_builder->RenderFile(movie->path_buffer, nullptr))) {
      // A name whose case differs from the disk's: the stream functions found the file, the
      // graph's reader does not. It plays from a copy, as the other movie path plays it.
      stream = movie->uses_temporary_file == 1 ? nullptr : CallStreamOpen(path, 0, 1, 0);
      if (stream == nullptr || RenderTemporaryCopy(movie, stream) != 0) return OpenFailure(movie, nullptr, path);
    }
  }

  int64_t duration = 0;
  // The order matters: the stop position is read in media time first, then again in frames, where
  // it serves as the frame count. Media time is set back afterwards, because seeking and the
  // position queries work in 100-ns units.
  s->media_seeking->GetStopPosition(&movie->stop_position);
  s->media_seeking->SetTimeFormat(&ds::TIME_FORMAT_FRAME);
  s->media_seeking->GetStopPosition(&s->frame_count);
  s->media_seeking->SetTimeFormat(&ds::TIME_FORMAT_MEDIA_TIME);
  s->media_seeking->GetDuration(&duration);
  movie->frame_time = DirectShowFrameTime(movie->stop_position, duration, s->frame_count);

  // The lock keeps the renderer's geometry and buffer from changing while they are taken over into
  // the frame image.
  s->renderer->LockFrame();
  FillFrameImage(movie, s->renderer);
  s->renderer->UnlockFrame();
  if (out_width != nullptr) *out_width = s->renderer->width;
  if (out_height != nullptr) *out_height = s->renderer->height;
  return 0;
}

// Updates the stored flag from the graph and returns it. When the graph cannot be asked, the flag
// is returned as it stands.
int IsDirectShowMoviePlaying(MovieHandleData* movie) {
  DirectShowMovieState* s = movie->dshow;
  if (s->media_seeking == nullptr) return movie->playing;
  int32_t state = 0;
  // Waits at most 1000 ms for a pending state change. A state still in transition is a success
  // code other than S_OK, so it also falls back on the stored flag.
  if (s->media_control == nullptr || s->media_control->GetState(1000, &state) != com::S_OK) return movie->playing;
  int64_t position = 0;
  s->media_seeking->GetCurrentPosition(&position);
  // A looping movie does not end by reaching its stop position; the frame pickup rewinds it.
  if ((movie->play_type & kMoviePlayLoopBit) != 0) return movie->playing;
  // Both conditions are needed here. The frame pickup, which pauses the graph at the end, clears
  // the flag itself.
  if (position >= movie->stop_position && state == ds::State_Stopped) {
    movie->playing = 0;
    movie->stopped = 1;
  }
  return movie->playing;
}

// Starts the graph but leaves movie->playing alone. Unlike the pause, it gives 0 even without a
// control interface.
int PlayDirectShowMovie(MovieHandleData* movie) {
  if (movie->dshow->media_control != nullptr) movie->dshow->media_control->Run();
  return 0;
}

int PauseDirectShowMovie(MovieHandleData* movie) {
  if (movie->dshow->media_control == nullptr) return -1;
  movie->dshow->media_control->Pause();
  return 0;
}

int SeekDirectShowMovie(MovieHandleData* movie, int ms) {
  DirectShowMovieState* s = movie->dshow;
  if (s->media_seeking == nullptr) return -1;
  // Widened before the multiplication: 300,000 ms become 3,000,000,000 units of 100 ns, more than
  // 32 bits signed can hold. The stop value is a placeholder, since its flag leaves the stop
  // position unchanged.
  int64_t current = static_cast<int64_t>(ms) * 10000, stop = 0;
  s->media_seeking->SetPositions(&current, ds::AM_SEEKING_AbsolutePositioning, &stop, ds::AM_SEEKING_NoPositioning);
  return 0;
}

// Limits the volume to 0..10000 and shifts it to the -10000..0 scale of IBasicAudio, in hundredths
// of a decibel: 10000 is full volume, 7500 becomes -2500, or -25 dB.
int SetDirectShowMovieVolume(MovieHandleData* movie, int volume) {
  if (volume < 0) volume = 0;
  if (volume > 10000) volume = 10000;
  if (movie->dshow->basic_audio == nullptr) return -1;
  movie->dshow->basic_audio->put_Volume(volume - 10000);
  return 0;
}

int SetDirectShowMovieRate(MovieHandleData* movie, double rate) {
  if (movie->dshow->media_seeking == nullptr) return -1;
  movie->dshow->media_seeking->SetRate(rate);
  return 0;
}

int GetDirectShowMoviePlayTime(MovieHandleData* movie) {
  int64_t position = 0;
  if (movie->dshow->media_seeking == nullptr || com::Failed(movie->dshow->media_seeking->GetCurrentPosition(&position))) {
    return -1;
  }
  // From 100-ns units to milliseconds, with the fraction cut off: 15,009,999 gives 1500.
  return static_cast<int32_t>(static_cast<double>(position) / 10000.0);
}

int64_t GetDirectShowMovieFrameCount(const MovieHandleData* movie) {
  // The same cut to 32 bits as in DirectShowFrameTime, so both work with the same count.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(movie->dshow->frame_count)));
}

int PickUpDirectShowMovieFrame(MovieHandleData* movie) {
  DirectShowMovieState* s = movie->dshow;
  // After a failed open the interfaces are gone while the renderer may remain; there is nothing to
  // pick up then.
  if (s->graph_builder == nullptr) return 0;
  D_CMovieRender* r = s->renderer;
  r->LockFrame();
  // TakeNewFrame is asked first, so a new frame is taken even when no callback is set.
  if (r->TakeNewFrame() && movie->update_callback != nullptr) {
    // The picture without shaders (or for RGB video), the planes with them.
    if (r->picture_buffer != nullptr && (r->plane_buffer == nullptr || r->no_planes != 0)) {
      // The frame image is filled anew for each picture, so a changed buffer, size or palette
      // reaches the callback.
      FillFrameImage(movie, r);
      movie->update_callback(movie, movie->update_user);
    } else if (r->plane_buffer != nullptr) {
      // The planes go into the movie's two plane graphs, and the callback runs if that transfer
      // succeeded.
      if (TransferMoviePlanes(r->plane_buffer, r->y_width, r->y_height, r->y_pitch, r->uv_plane, r->uv_width,
                              r->uv_height, r->uv_pitch, &movie->y_plane_graph, &movie->uv_plane_graph, 0) == 0) {
        movie->update_callback(movie, movie->update_user);
      }
    }
  }
  // Unlocked after the callback, because the frame image it reads points into the renderer's
  // buffer.
  r->UnlockFrame();
  if (s->media_seeking != nullptr && s->media_control != nullptr) {
    int64_t position = 0;
    s->media_seeking->GetCurrentPosition(&position);
    // The end is noticed here, on each call and even without a new frame, so playback runs past
    // the stop position unhandled if the pickup is not called.
    if (position >= movie->stop_position) {
      if ((movie->play_type & kMoviePlayLoopBit) != 0) {
        int64_t start = 0, stop = 0;
        // Looping sets the position to 0, keeps the stop position, and runs the graph again.
        s->media_seeking->SetPositions(&start, ds::AM_SEEKING_AbsolutePositioning, &stop, ds::AM_SEEKING_NoPositioning);
        s->media_control->Run();
      } else {
        // Paused instead of stopped; the flags then tell IsDirectShowMoviePlaying that the movie
        // has ended.
        s->media_control->Pause();
        movie->playing = 0;
        movie->stopped = 1;
      }
    }
  }
  return 0;
}

void ReleaseDirectShowMovie(MovieHandleData* movie) {
  DirectShowMovieState* s = movie->dshow;
  // A movie that never got its state, or was already released, has nothing to give back.
  if (s == nullptr) return;
  DeleteMovieTemporaryCopy(movie);
  // The graph is stopped before its interfaces go, so that no more samples are on their way to the
  // renderer.
  if (s->media_control != nullptr) s->media_control->Stop();
  ReleaseInterfaces(s);
  // Deleted after the graph is released, since the graph refers to the renderer's filter until
  // then.
  delete s->renderer;
  delete s;
  movie->dshow = nullptr;
  // The frame image's pixels belonged to the renderer, so the pointers to them are cleared. An
  // image from elsewhere is left in place.
  if (movie->image == &movie->frame_image) movie->image = nullptr;
  movie->frame_image.pixels = nullptr;
}

}  // namespace ZiDiv
