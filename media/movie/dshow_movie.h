#pragma once
// The filter-graph path of a movie handle, the last way a movie file is played: the graph is
// built for the file with the media layer's own renderer in it, so that the video ends in the
// renderer's buffers; the frame pickup on the main thread takes new frames from there. A movie
// inside an archive plays from a temporary copy. Each operation's failure is -1.
#include <cstdint>

#include "media/movie/movie.h"

namespace ZiDiv {

struct DirectShowMovieState;

// Opens the path; 0 with `dshow` set and the frame image filled, or -1 (logged). A loader thread
// (async non-zero) has the graph made on the main thread.
int OpenDirectShowMovie(MovieHandleData* movie, const char16_t* path, int32_t* out_width, int32_t* out_height,
                        int async);
int IsDirectShowMoviePlaying(MovieHandleData* movie);
int PlayDirectShowMovie(MovieHandleData* movie);
int PauseDirectShowMovie(MovieHandleData* movie);
int SeekDirectShowMovie(MovieHandleData* movie, int ms);
int SetDirectShowMovieVolume(MovieHandleData* movie, int volume);
int SetDirectShowMovieRate(MovieHandleData* movie, double rate);
int GetDirectShowMoviePlayTime(MovieHandleData* movie);
int64_t GetDirectShowMovieFrameCount(const MovieHandleData* movie);
// Takes a new frame from the renderer and runs the update callback with it.
int PickUpDirectShowMovieFrame(MovieHandleData* movie);
// Deletes the temporary copy, releases the graph and destroys the renderer.
void ReleaseDirectShowMovie(MovieHandleData* movie);

// 100-ns units per frame: the stop position over the frame count, or 166,666 when the duration
// or the frame count is 0.
int64_t DirectShowFrameTime(int64_t stop_position, int64_t duration, int64_t frame_count);

// For tests and the program's switch: while set, no movie opens through Media Foundation, so that
// every movie file takes the graph.
void SetMediaFoundationMoviesOff(int off);
int MediaFoundationMoviesOff();

}  // namespace ZiDiv
