// Until the Media Foundation stand-in exists, no movie opens by this path.
#include "media/movie/mf_movie.h"

namespace ZiDiv {

int OpenMfMovie(MovieHandleData*, const char16_t*, int32_t*, int32_t*, int) { return -1; }
int PlayMfMovie(MovieHandleData*, int) { return -1; }
int PauseMfMovie(MovieHandleData*) { return -1; }
int SeekMfMovie(MovieHandleData*, int) { return -1; }
int SetMfMovieVolume(MovieHandleData*, int) { return -1; }
int SetMfMoviePlayRate(MovieHandleData*, double) { return -1; }
int GetMfMoviePlayTime(MovieHandleData*) { return -1; }
int IsMfMoviePlaying(MovieHandleData*) { return 0; }
int GetMfMovieTotalFrames(MovieHandleData*) { return -1; }
int PickUpMfMovieFrame(MovieHandleData*) { return -1; }
int FetchMfMovieFrame(MovieHandleData*, int, int, int) { return -1; }
void ReleaseMfMovie(MovieHandleData* movie) { movie->mf = nullptr; }
int ShutdownMfMovies() { return 0; }

}  // namespace ZiDiv
