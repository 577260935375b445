#pragma once
// Movie handles: one per movie that feeds a graph. A movie is decoded by the Theora decoder
// (Ogg Theora files and memory images) or, for a movie given by path, by the Media Foundation
// path, and last through a filter graph into the media layer's own renderer. This file holds the handle record,
// the module start and end, the open order, the Theora movie clock and the control operations,
// which hand over to the path in use.
//
// The clock: a running movie's time advances by the microseconds elapsed since the last step,
// scaled by the play rate in 16.16 fixed point; the frame due is the time times the frame rate
// in 16.16 fixed point, both with 128-bit intermediates.
#include <cstdint>

#include "media/core/handle.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"

namespace ZiDiv {

struct TheoraDecoder;
struct MfMovieState;  // the Media Foundation path's own part of a movie (mf_movie.h)
struct DirectShowMovieState;  // the filter-graph path's own part of a movie (dshow_movie.h)

inline constexpr int kMovieHandleLimit = 100;
inline constexpr int kMoviePathChars = 1536;
inline constexpr int kMoviePlayLoopBit = 2;

// Three flags the graph loader copies from the global movie settings; all 0 on this system.
struct MovieOpenSettings {
  int32_t right_half_alpha;  // the right half of each frame is the left half's alpha
  int32_t video_alpha;       // a 32-bit RGB video keeps its fourth byte as alpha
  int32_t no_planes;         // never hand frames over as Y and UV planes
};

struct MovieHandleData;
// Run by UpdateMovieFrame with the record and the user value given with it.
using MovieUpdateCallback = int32_t (*)(MovieHandleData* movie, int32_t user);

struct MovieHandleData {
  HandleHeader header;
  int32_t graph_handle;
  int32_t play_type;  // 1 once in the background; bit 2 loops
  int32_t is_theora;
  TheoraDecoder* theora;
  int64_t clock_start;  // microseconds, at the last clock step
  int64_t position;     // microseconds of movie time reached
  int32_t total_time_ms;
  int32_t total_frames;
  StreamData source;  // what feeds the Theora decoder; owned
  int32_t source_is_memory;
  double frame_rate;
  int32_t audio_loops_itself;  // the audio is longer than the video
  int32_t image_transferred;   // set by the graph side once it has taken a frame
  int32_t audio;               // sound handle of the audio track, -1 none
  int32_t audio_frequency;
  int32_t audio_length_ms;
  double play_rate;
  int64_t last_frame_change;  // microseconds
  int64_t stop_position;      // 100-ns units
  int32_t width, height;
  MovieOpenSettings settings;
  int32_t playing;
  int32_t stopped;
  BASEIMAGE frame_image;  // the frame of the platform paths
  int32_t frame_image_borrowed;
  BASEIMAGE* image;  // where the current frame is
  int32_t y_plane_graph, uv_plane_graph;
  MovieUpdateCallback update_callback;
  int32_t update_user;
  MfMovieState* mf;     // the Media Foundation path's state, null when that path is not in use
  DirectShowMovieState* dshow;  // the filter-graph path's state, null when that path is not in use
  int64_t frame_time;   // 100-ns units per frame on the platform paths
  int32_t uses_temporary_file;
  char16_t path_buffer[kMoviePathChars];
};

// ---- module ----
int InitializeMovieModule();
int TerminateMovieModule();
// Puts the movie module's start, end, pause-all and resume-all into the sound module table.
void InstallMovieModule();

// ---- handles ----
// A movie handle or -1. With a null path the movie is the memory image (Theora only).
// out_width and out_height may be null.
int32_t OpenMovieToHandle(int32_t graph_handle, const MovieOpenSettings* settings,
                          const char16_t* path, const void* image, int64_t image_size,
                          int32_t* out_width, int32_t* out_height, int async);
MovieHandleData* GetMovieRecord(int32_t handle);
// Deletes the temporary copy a platform path plays the movie from, when it made one.
void DeleteMovieTemporaryCopy(MovieHandleData* movie);
void InitMovieOpenParams(MovieOpenSettings* settings);

int IsMoviePlaying(int32_t handle);
int GetMovieTotalFrames(int32_t handle);
int64_t GetMovieFrameTime(int32_t handle);  // microseconds per frame
int PlayMovie(int32_t handle, int play_type, int resume_only);
int PauseMovie(int32_t handle, int keep_playing);
int PauseAllMovies();
int ResumeAllMovies();
int SeekMovie(int32_t handle, int ms);
int SetMovieVolume(int volume, int32_t handle);
int SetMoviePlayRate(int32_t handle, double rate);
int GetMoviePlayTime(int32_t handle);
int SetMovieUpdateCallback(int32_t handle, MovieUpdateCallback callback, int32_t user);
int MarkMovieSurfaceLost(int32_t handle);
int UpdateMovieFrame(int32_t handle, int ignored);

// ---- the clock, shared by the Theora and the Media Foundation paths ----
// The microsecond source the clock reads; the media layer's counter unless a test installs
// its own (null restores the counter).
using MovieMicrosecondSource = uint64_t (*)();
void SetMovieMicrosecondSource(MovieMicrosecondSource source);
int64_t GetMovieMicrosecondCount();
// elapsed scaled by the rate's 16.16 form when the rate is not 1 (truncated); elapsed as it
// stands otherwise.
int64_t ScaleMovieElapsed(int64_t elapsed, double rate);
// position (microseconds) x rate16 / (1,000,000 x 65,536), with rate16 a frame rate in 16.16
// fixed point; 0 for a negative position.
int64_t MovieFrameAt(int64_t position, uint64_t rate16);
// A frame rate's 16.16 form, or 0 when it is not a positive number that fits 31 bits.
uint64_t MovieRate16(double frames_per_second);

}  // namespace ZiDiv
