#pragma once
// The Media Foundation path of a movie handle: a source reader over the movie's path decodes
// the video, pulled frame by frame by the movie clock, and the audio plays as a sound handle.
// movie.cpp calls these for a movie whose `mf` is set; each failure is -1.
#include <cstdint>

#include "media/movie/movie.h"

namespace ZiDiv {

// Opens the path; 0 with `mf` set, the frame image filled and the first frame fetched, or -1
// with nothing left behind (no log line: the caller logs when the last path fails too).
int OpenMfMovie(MovieHandleData* movie, const char16_t* path, int32_t* out_width,
                int32_t* out_height, int async);
int PlayMfMovie(MovieHandleData* movie, int play_type);
int PauseMfMovie(MovieHandleData* movie);
int SeekMfMovie(MovieHandleData* movie, int ms);
int SetMfMovieVolume(MovieHandleData* movie, int volume);
int SetMfMoviePlayRate(MovieHandleData* movie, double rate);
int GetMfMoviePlayTime(MovieHandleData* movie);
int IsMfMoviePlaying(MovieHandleData* movie);
int GetMfMovieTotalFrames(MovieHandleData* movie);
// Brings the frame due into the form the graph side uses; UpdateMovieFrame runs the update
// callback afterwards.
int PickUpMfMovieFrame(MovieHandleData* movie);
// The frame due in the asked forms (the graph side's frame callback uses it).
int FetchMfMovieFrame(MovieHandleData* movie, int want_image, int want_planes, int async);
// Frees what the path holds (the temporary copy too) and clears `mf`.
void ReleaseMfMovie(MovieHandleData* movie);
// The sound handle of the movie's audio track, -1 when it has none.
int32_t GetMfMovieAudio(const MovieHandleData* movie);
// Ends Media Foundation when an open started it; called when the movie module ends.
int ShutdownMfMovies();

// ---- the path's frame arithmetic (128-bit intermediates) ----
// 100-ns units per frame: denominator x 10,000,000 / numerator, or 166,666 for a numerator of 0.
int64_t MfMovieFrameTime(uint32_t fps_numerator, uint32_t fps_denominator);
// Frames of a duration (100-ns units); 0 for a denominator of 0.
int64_t MfMovieTotalFrames(uint64_t duration, uint32_t fps_numerator, uint32_t fps_denominator);
// The frame a decoded sample stands for: (time + frame time / 4) x the rate in 4096ths, over
// 10,000,000 x 4096; -1 for a sample before the first frame.
int64_t MfMovieSampleFrame(int64_t time_stamp, int64_t frame_time, uint32_t fps_numerator,
                           uint32_t fps_denominator);
// The frame due at a movie time (microseconds): the time x the rate in 65536ths, over
// 1,000,000 x 65,536.
int64_t MfMovieDueFrame(int64_t position, uint32_t fps_numerator, uint32_t fps_denominator);

// Where the decoder put the planes of a 4:2:0 buffer: pitches and rows of Y and of each chroma
// plane (U, then V). A chroma plane is half the frame's size both ways, rounded up: a frame of
// odd width or height has a chroma sample for its last column and row as well.
struct MfPlaneLayout {
  uint32_t y_pitch, y_rows, chroma_pitch, chroma_rows;
};
// Tries the five layouts from the most padded down and takes the first that fits the length:
// its index (0 to 4), or -1 when none does.
int MfMoviePlaneLayout(uint32_t width, uint32_t height, uint32_t length, MfPlaneLayout* layout);

}  // namespace ZiDiv
