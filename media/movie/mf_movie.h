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
// Ends Media Foundation when an open started it; called when the movie module ends.
int ShutdownMfMovies();

}  // namespace ZiDiv
