// Movie handles, their open order, the Theora movie clock and the control operations.
#include "media/movie/movie.h"

#include <cmath>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory_arith.h"
#include "media/file/plain_stream.h"
#include "media/graphics/graph_handle.h"
#include "media/movie/dshow_movie.h"
#include "media/movie/mf_movie.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"
#include "media/sound/sound.h"
#include "media/sound/sound_types.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"

namespace ZiDiv {

namespace movie_detail {

// Keeps the movie handles and passes each control call to the decoder that opened the movie:
// Theora is tried first, then Media Foundation, then DirectShow. On the record is_theora, mf and
// dshow tell which one it is. A Theora movie is clocked here, its position in microseconds giving
// the due frame, while the other two keep their own state. The flag stopped says whether the clock
// runs, and playing whether play is still wanted, which lets a pause be resumed later.
// InitializeMovieModule has to succeed before a movie can be opened.
bool g_initialised = false;
// While null, the library's own microsecond counter is used; setting a source replaces the time
// for all movies.
MovieMicrosecondSource g_clock_source = nullptr;

inline constexpr int kTheoraStockFrames = 20;

// The common entry of the control calls. It rejects handles of another type and blocks until an
// asynchronous open is over, so callers see a finished record or null.
MovieHandleData* Record(int32_t handle) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType::Movie) return nullptr;
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) return nullptr;
  if (IsHandleAsyncLoading(handle) == 1) {
    WaitHandleAsyncLoad(handle);
    record = GetHandleRecord(handle);  // the load may have deleted it
  }
  return reinterpret_cast<MovieHandleData*>(record);
}

// The stream has to be closed by the side that opened it, which source_is_memory records. Nulling
// it makes a second call do nothing.
void CloseSource(MovieHandleData* m) {
  if (m->source.stream == nullptr) return;
  if (m->source_is_memory != 0) {
    CloseMemoryStream(m->source.stream);
  } else {
    CallStreamClose(m->source.stream);
  }
  m->source.stream = nullptr;
}

int CreateMovie(HandleHeader* record) {
  auto* m = reinterpret_cast<MovieHandleData*>(record);
  // DeleteMovie releases any plane graph of 0 or above, so 0 would count as held; -1 marks none.
  m->y_plane_graph = -1;
  m->uv_plane_graph = -1;
  return 0;
}

int DeleteMovie(HandleHeader* record) {
  auto* m = reinterpret_cast<MovieHandleData*>(record);
  if (m->y_plane_graph >= 0) ReleaseGraphHandle(m->y_plane_graph);
  if (m->uv_plane_graph >= 0) ReleaseGraphHandle(m->uv_plane_graph);
  m->y_plane_graph = m->uv_plane_graph = -1;
  if (m->mf != nullptr) ReleaseMfMovie(m);
  if (m->dshow != nullptr) ReleaseDirectShowMovie(m);
  if (m->is_theora != 0) {
    // The decoder goes before the stream it was given to read from.
    DeleteTheoraDecoder(m->theora);
    CloseSource(m);
    // The audio track is a sound handle: deleted as one.
    if (m->audio > 0) DeleteHandle(m->audio);
    m->audio = 0;
    m->theora = nullptr;
    m->is_theora = 0;
  }
  // Pixels borrowed from a decoder's own buffer are not released here; for Media Foundation they
  // went with ReleaseMfMovie above.
  if (m->frame_image.pixels != nullptr && m->frame_image_borrowed == 0) {
    ReleaseBaseImage(&m->frame_image);
  }
  m->frame_image.pixels = nullptr;
  return 0;
}

// The graph tables' own truncation of a double to int32, saturated at both ends.
int32_t SaturateToInt32(double value) {
  // NaN is the one value unequal to itself. It and out-of-range values must be caught first, since
  // casting them to an integer is undefined in C++.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Opens the movie as Theora; false leaves the source closed.
bool OpenTheora(MovieHandleData* m, const char16_t* path, const void* image, int64_t image_size,
                int32_t* out_width, int32_t* out_height, int async) {
  if (path != nullptr) {
    m->source.ops = GetFileStreamDataOps();
    m->source.stream = CallStreamOpen(path, 0, 1, 0);
    m->source_is_memory = 0;
  } else {
    // The memory stream takes a 32-bit size, so a larger image is refused instead of being cut by
    // the cast.
    if (image == nullptr || image_size <= 0 || image_size > UINT32_MAX) return false;
    m->source.ops = GetMemoryStreamDataOps();
    m->source.stream = OpenMemoryStream(image, static_cast<uint32_t>(image_size));
    m->source_is_memory = 1;
  }
  if (m->source.stream == nullptr) return false;
  m->theora = CreateTheoraDecoder(&m->source.ops, m->source.stream, kTheoraStockFrames,
                                  m->settings.no_planes, async);
  TheoraMovieInfo info{};
  if (m->theora != nullptr) {
    GetTheoraMovieInfo(m->theora, &info);
    // A movie without frames or with a rate the clock cannot hold would divide by zero or
    // wrap: refused.
    if (info.total_frames <= 0 || MovieRate16(info.frame_rate) == 0) {
      DeleteTheoraDecoder(m->theora);
      m->theora = nullptr;
    }
  }
  // Shared by a decoder that could not be created and one refused above; the source is closed so
  // that the next decoder can open the file.
  if (m->theora == nullptr) {
    m->image_transferred = 0;
    CloseSource(m);
    return false;
  }
  m->width = info.width;
  m->height = info.height;
  if (out_width != nullptr) *out_width = info.width;
  if (out_height != nullptr) *out_height = info.height;
  m->total_frames = info.total_frames;
  m->frame_rate = info.frame_rate;
  // 300 frames at 25 fps are 40 ms each and 12,000 ms in all.
  m->total_time_ms = SaturateToInt32(1000.0 / info.frame_rate * info.total_frames);

  SoundLoadParams params;
  InitSoundLoadParams(&params);
  params.kept_by_delete_all = 1;
  params.data_type = path != nullptr ? 3 : 2;
  params.converter_options[0] = ~kSoundConvertSkipOggVorbis;
  params.converter_options[2] = 1;
  // The sound loader gets the path or image itself and not the decoder's stream, so the two do not
  // disturb each other's reading position.
  m->audio = path != nullptr
                 ? LoadSoundFileWithParams(&params, path, 1, -1, 0, async)
                 : LoadSoundMemImageWithParams(&params, 1, -1, image, image_size, 1, -1, 0, async);
  if (m->audio < 0) m->audio = -1;
  m->audio_length_ms = m->audio >= 0 ? static_cast<int32_t>(GetSoundLengthMs(m->audio)) : 0;
  m->audio_frequency = m->audio >= 0 ? GetSoundFrequency(m->audio) : 0;
  // Set when the sound outlasts the picture, say 12,500 ms against 12,000. It then takes the
  // movie's play type and is not restarted when the picture wraps.
  m->audio_loops_itself = m->total_time_ms < m->audio_length_ms ? 1 : 0;
  m->play_rate = 1.0;
  m->is_theora = 1;
  m->image = GetTheoraFirstImage(m->theora);
  return true;
}

int64_t NowMicroseconds() { return GetMovieMicrosecondCount(); }

void StartTheoraPlay(MovieHandleData* m) {
  m->clock_start = NowMicroseconds();
  // The position follows from the decoder's frame: frame 50 at 25 fps is 2,000,000 microseconds.
  m->position = static_cast<int64_t>(GetTheoraCurrentFrame(m->theora) * 1000000.0 / m->frame_rate);
  if (m->audio != -1) PlaySoundHandle(m->audio, m->audio_loops_itself != 0 ? m->play_type : 1, 0);
}

void UpdateTheora(MovieHandleData* m) {
  if (m->stopped != 0) return;
  const int64_t now = NowMicroseconds();
  // The time since the last update, scaled by the play rate; clock_start moves up below so that it
  // is not counted twice.
  const int64_t elapsed = ScaleMovieElapsed(now - m->clock_start, m->play_rate);
  m->position += elapsed;
  m->clock_start = now;
  int64_t due = MovieFrameAt(m->position, MovieRate16(m->frame_rate));
  const int64_t total = m->total_frames;
  // When looping, the position itself keeps growing and the remainder picks the frame; otherwise
  // the last frame is held.
  if (due >= total) due = (m->play_type & kMoviePlayLoopBit) != 0 ? due % total : total - 1;
  const int32_t current = GetTheoraCurrentFrame(m->theora);
  if (due != current) {
    int64_t advance = due - current;
    if (due < current) {
      // The decoder is moved by a forward count, so a wrap runs through the end: from frame 298 of
      // 300 to frame 3 is 300 - 298 + 3 = 5.
      advance = total - current + due;
      // A sound no longer than the picture is started again at the wrap, which brings the two back
      // together on each round.
      if (m->audio_loops_itself == 0 && m->audio != -1) PlaySoundHandle(m->audio, 1, 1);
    }
    AdvanceTheoraFrames(m->theora, static_cast<int32_t>(advance));
    m->last_frame_change = now;
  } else if (due == total - 1 && (m->play_type & kMoviePlayLoopBit) == 0 &&
             (m->audio == -1 || IsSoundHandlePlaying(m->audio) != 1)) {
    // Reached on an update after the last frame was shown, and held off while the sound is still
    // running.
    m->playing = 0;
    m->stopped = 1;
  }
}

void PlayRecord(MovieHandleData* m, int play_type) {
  // Has to be cleared for the clock to move, since the updates leave a stopped movie where it is.
  m->stopped = 0;
  // Kept on the record because the updates read the loop bit from here.
  m->play_type = play_type;
  m->playing = 1;
  if (m->is_theora != 0) {
    StartTheoraPlay(m);
  } else if (m->mf != nullptr) {
    PlayMfMovie(m, play_type);
  } else if (m->dshow != nullptr) {
    PlayDirectShowMovie(m);
  }
}

// What PauseMovie does once the movie is known to run; false when the platform pause failed.
bool PauseRecord(MovieHandleData* m, int32_t handle) {
  if (m->is_theora != 0) {
    if (m->audio != -1) StopSoundHandle(m->audio, 0);
    // Brings the frame up to now while stopped is still 0; afterwards the update would return at
    // once.
    UpdateMovieFrame(handle, 0);
  } else if (m->dshow != nullptr) {
    if (PauseDirectShowMovie(m) != 0) return false;
  } else if (m->mf == nullptr || PauseMfMovie(m) != 0) {
    return false;
  }
  // playing is left to the caller: PauseMovie may clear it, while PauseAllMovies keeps it so that
  // the movie can be resumed.
  m->stopped = 1;
  return true;
}

// Runs fn over every movie of the slot range, lowest first.
template <typename Fn>
void ForEachMovie(Fn fn) {
  // Walks the slots directly and so does not wait for asynchronous opens as Record does; empty
  // slots are passed over.
  HandleManager* manager = GetHandleManager(HandleType::Movie);
  if (manager == nullptr || manager->initialised == 0 || manager->count == 0) return;
  for (int i = manager->lowest; i <= manager->highest; ++i) {
    HandleHeader* record = manager->slots[i];
    if (record == nullptr) continue;
    fn(reinterpret_cast<MovieHandleData*>(record), record->handle);
  }
}

}  // namespace movie_detail

using namespace movie_detail;

// ---- the clock ----

void SetMovieMicrosecondSource(MovieMicrosecondSource source) { g_clock_source = source; }

int64_t GetMovieMicrosecondCount() {
  const uint64_t now = g_clock_source != nullptr ? g_clock_source() : GetMicrosecondCount();
  // Dropping the top bit keeps the count nonnegative as a signed value, so differences can be
  // taken directly.
  return static_cast<int64_t>(now & INT64_MAX);
}

int64_t ScaleMovieElapsed(int64_t elapsed, double rate) {
  if (elapsed <= 0) return 0;
  // Rates next to 1 return the time exactly, without rounding. The test is negated so that a NaN
  // rate also lands here and leaves the time unscaled.
  if (!(rate < 0.999999999 || rate > 1.0000000001)) return elapsed;
  // The rate in 65536ths: 1.5 is 98,304, and 20,000 microseconds become 30,000. A rate below
  // 1/65536 cuts to 0 and stops the clock.
  const int32_t rate16 = SaturateToInt32(rate * 65536.0);
  if (rate16 <= 0) return 0;  // a rate of 0 or below holds the clock
  uint32_t product[4];
  Multiply128(static_cast<uint64_t>(elapsed), static_cast<uint64_t>(rate16), product);
  uint64_t scaled = 0;
  Divide128(product, 65536, &scaled);
  return static_cast<int64_t>(scaled & INT64_MAX);
}

// The divisor is 1,000,000 x 65,536. At 25 fps the rate is 1,638,400, so 2,000,000 microseconds
// are frame 50 and 1,990,000 give 49.75, cut to 49.
int64_t MovieFrameAt(int64_t position, uint64_t rate16) {
  if (position <= 0 || rate16 == 0) return 0;
  uint32_t product[4];
  Multiply128(static_cast<uint64_t>(position), rate16, product);
  uint64_t due = 0;
  Divide128(product, 65536000000ull, &due);
  return static_cast<int64_t>(due & INT64_MAX);
}

uint64_t MovieRate16(double frames_per_second) {
  // 0 stands for a rate that cannot be used: zero, negative, NaN, or from 32768 fps up, where the
  // product leaves int32. OpenTheora refuses a movie on it.
  if (!(frames_per_second > 0.0) || frames_per_second * 65536.0 >= 2147483648.0) return 0;
  return static_cast<uint64_t>(static_cast<int32_t>(frames_per_second * 65536.0));
}

// ---- module ----

int InitializeMovieModule() {
  // A second call fails and leaves the existing handle table alone.
  if (g_initialised) return -1;
  if (InitHandleType(HandleType::Movie, sizeof(MovieHandleData), kMovieHandleLimit, CreateMovie,
                     DeleteMovie, u"Movie") != 0)
    return -1;
  g_initialised = true;
  return 0;
}

int TerminateMovieModule() {
  if (!g_initialised) return -1;
  ShutdownMfMovies();
  TerminateHandleType(HandleType::Movie);
  g_initialised = false;
  return 0;
}

// Hands the sound module pointers to these functions; nothing is initialised until one of them is
// called.
void InstallMovieModule() {
  SoundModule& m = GetSoundModule();
  m.initialize_movie_module = InitializeMovieModule;
  m.terminate_movie_module = TerminateMovieModule;
  m.pause_all_movies = PauseAllMovies;
  m.resume_all_movies = ResumeAllMovies;
}

// ---- handles ----

int32_t OpenMovieToHandle(int32_t graph_handle, const MovieOpenSettings* settings,
                          const char16_t* path, const void* image, int64_t image_size,
                          int32_t* out_width, int32_t* out_height, int async) {
  if (!g_initialised) return -1;
  const int32_t handle = CreateHandle(HandleType::Movie, async != 0 ? 1 : 0, -1);
  if (handle < 0) return -1;
  auto* m = reinterpret_cast<MovieHandleData*>(GetHandleRecord(handle));
  m->graph_handle = graph_handle;
  if (settings != nullptr) m->settings = *settings;
  // -1 means no sound. It is set before any decoder runs, because 0 would pass the != -1 tests.
  m->audio = -1;

  // Theora comes first as it is the one decoder here that also reads from memory; the other two
  // need a path.
  if (!OpenTheora(m, path, image, image_size, out_width, out_height, async)) {
    bool opened = false;
    if (path == nullptr) {
      // Neither failure line ends its line: the next write continues it.
      LogAddUtf16Text(u"ムービーファイルオープン処理時に失敗しました");
    } else {
      m->uses_temporary_file = 0;
      if (MediaFoundationMoviesOff() == 0 && OpenMfMovie(m, path, out_width, out_height, async) == 0) {
        opened = true;
      } else {
        // OpenMfMovie may have worked on a temporary copy, so DirectShow starts again with the
        // flag at 0 and the original path.
        m->uses_temporary_file = 0;
        if (OpenDirectShowMovie(m, path, out_width, out_height, async) == 0) {
          opened = true;
        } else {
          LogAddUtf16Text(u"ムービーファイルオープン処理時にエラーが発生しました");
        }
      }
    }
    if (!opened) {
      if (async != 0) {
        EndHandleAsyncLoad(handle, -1, true);
      } else {
        DeleteHandle(handle);
      }
      return -1;
    }
    // The other decoders report their size through the frame image, while OpenTheora has already
    // set width, height and image itself.
    m->width = m->frame_image.width;
    m->height = m->frame_image.height;
    m->image = &m->frame_image;
  }
  // A new movie waits stopped, the state PlayMovie requires before it starts one. The play type of
  // 1 is what a later call with -1 picks up.
  m->stopped = 1;
  m->playing = 0;
  m->play_type = 1;
  // Comes after the last write to the record, because Record holds other callers back until the
  // load is over.
  if (async != 0) DecHandleAsyncCount(handle);
  return handle;
}

MovieHandleData* GetMovieRecord(int32_t handle) { return Record(handle); }

// path_buffer must still hold the copy's name. Clearing the flag lets the several cleanup paths
// call this without deleting twice.
void DeleteMovieTemporaryCopy(MovieHandleData* movie) {
  if (movie->uses_temporary_file != 1) return;
  DeleteTemporaryFile(movie->path_buffer);
  movie->uses_temporary_file = 0;
}

void InitMovieOpenParams(MovieOpenSettings* settings) { *settings = MovieOpenSettings{}; }

int IsMoviePlaying(int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) return m->playing;
  if (m->mf != nullptr) return IsMfMoviePlaying(m);
  if (m->dshow != nullptr) return IsDirectShowMoviePlaying(m);
  return m->playing;
}

int GetMovieTotalFrames(int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) return m->total_frames;
  if (m->mf != nullptr) return GetMfMovieTotalFrames(m);
  if (m->dshow != nullptr) return static_cast<int>(GetDirectShowMovieFrameCount(m));
  return -1;
}

int64_t GetMovieFrameTime(int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  // Both branches give microseconds: 25 fps is 40,000 here, and below a frame time of 333,333 in
  // 100-ns units becomes 33,333.
  if (m->is_theora != 0) return SaturateToInt32(1000000.0 / m->frame_rate);
  return m->frame_time / 10;
}

int PlayMovie(int32_t handle, int play_type, int resume_only) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  // -1 repeats the last play type, and 0 is taken as 1.
  if (play_type == -1) play_type = m->play_type;
  if (play_type == 0) play_type = 1;
  // A running movie is left alone. With resume_only a movie starts only if its play request
  // outlived the pause.
  if (m->stopped == 0 || (resume_only == 1 && m->playing == 0)) return 0;
  PlayRecord(m, play_type);
  return 0;
}

int PauseMovie(int32_t handle, int keep_playing) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->stopped != 0) return 0;
  // A failed pause leaves both flags as they were, and the call still returns 0.
  if (!PauseRecord(m, handle)) return 0;
  // Keeping the request lets ResumeAllMovies or a resume_only play pick the movie up again.
  if (keep_playing == 0) m->playing = 0;
  return 0;
}

int PauseAllMovies() {
  if (!g_initialised) return -1;
  ForEachMovie([](MovieHandleData* m, int32_t handle) {
    if (m->stopped == 0) PauseRecord(m, handle);
  });
  return 0;
}

int ResumeAllMovies() {
  if (!g_initialised) return -1;
  ForEachMovie([](MovieHandleData* m, int32_t) {
    // Restarts the movies whose play request survived the pause; one that ended or was paused for
    // good has playing at 0 and stays stopped.
    if (m->stopped != 0 && m->playing != 0) PlayRecord(m, m->play_type == 0 ? 1 : m->play_type);
  });
  return 0;
}

int SeekMovie(int32_t handle, int ms) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) {
    // The end itself is out of range: a movie of 12,000 ms takes 0 to 11,999.
    if (ms >= m->total_time_ms || ms < 0) return -1;
    SeekTheoraToTime(m->theora, static_cast<int64_t>(ms) * 1000);
    // Uses the frame the decoder reached and not the time asked for, so the clock and the picture
    // agree.
    m->position =
        static_cast<int64_t>(GetTheoraCurrentFrame(m->theora) * 1000000.0 / m->frame_rate);
    // The sound restarts at the time sought only while the movie runs: a movie paused with its
    // play request kept (by the game, or by the window losing the activation) stays silent, and
    // its sound is heard from that time once it runs again.
    if (m->audio != -1) {
      const bool running = m->stopped == 0;
      if (running) StopSoundHandle(m->audio, 0);
      SetSoundPositionMs(ms, m->audio);
      if (running) PlaySoundHandle(m->audio, 1, 0);
    }
    return 0;
  }
  if (m->mf != nullptr) return SeekMfMovie(m, ms);
  if (m->dshow != nullptr) return SeekDirectShowMovie(m, ms);
  return -1;
}

int SetMovieVolume(int volume, int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) {
    if (m->audio != -1) SetSoundVolumeDirect(volume, m->audio);
  } else if (m->mf != nullptr) {
    SetMfMovieVolume(m, volume < 0 ? 0 : volume > 10000 ? 10000 : volume);
  } else if (m->dshow != nullptr) {
    SetDirectShowMovieVolume(m, volume);
  }
  return 0;
}

int SetMoviePlayRate(int32_t handle, double rate) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) {
    m->play_rate = rate;
    // Starts from the frequency noted at opening, so rates do not multiply up, and saturates where
    // a huge rate would overflow the cast.
    if (m->audio != -1) SetSoundFrequency(SaturateToInt32(m->audio_frequency * rate), m->audio);
  } else if (m->mf != nullptr) {
    SetMfMoviePlayRate(m, rate);
  } else if (m->dshow != nullptr) {
    SetDirectShowMovieRate(m, rate);
  }
  return 0;
}

int GetMoviePlayTime(int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) {
    // The update comes first so that the time belongs to the frame due now: frame 50 at 25 fps is
    // 2000 ms.
    UpdateMovieFrame(handle, 0);
    return SaturateToInt32(GetTheoraCurrentFrame(m->theora) * 1000.0 / m->frame_rate);
  }
  if (m->mf != nullptr) return GetMfMoviePlayTime(m);
  if (m->dshow != nullptr) return GetDirectShowMoviePlayTime(m);
  return -1;
}

int SetMovieUpdateCallback(int32_t handle, MovieUpdateCallback callback, int32_t user) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  m->update_callback = callback;
  m->update_user = user;
  return 0;
}

int MarkMovieSurfaceLost(int32_t handle) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  // Other decoders need no mark, so for them the call succeeds without effect.
  if (m->is_theora != 0) MarkTheoraSurfaceLost(m->theora);
  return 0;
}

int UpdateMovieFrame(int32_t handle, int) {
  MovieHandleData* m = Record(handle);
  if (m == nullptr) return -1;
  if (m->is_theora != 0) {
    UpdateTheora(m);
  } else if (m->mf != nullptr) {
    PickUpMfMovieFrame(m);
  } else if (m->dshow != nullptr) {
    // The graph path runs the update callback itself, for new frames only.
    return PickUpDirectShowMovieFrame(m);
  } else {
    return 0;
  }
  // Runs after each Theora or Media Foundation update, even when the frame did not change, and
  // also for the updates made by a pause or a play-time query.
  if (m->update_callback != nullptr) m->update_callback(m, m->update_user);
  return 0;
}

}  // namespace ZiDiv
