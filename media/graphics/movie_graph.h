#pragma once
// Graphs that show movies: the loader's movie fallback, the frame callback that copies each new
// frame into the graph, and the graph-level movie controls, which forward to the graph's movie.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

struct GraphLoadParams;
struct MovieHandleData;

// Opens the file or memory image as a movie and sets the graph's image up for its frames;
// 0 or -1 (logged).
int SetupMovieGraph(GraphLoadParams* params, int graph, const char16_t* file_name,
                    const void* memory_image, size_t memory_size, int inside_load);
// The movie's frame callback: copies the current frame into the graph (user = the graph).
int32_t UpdateMovieGraphFrame(MovieHandleData* movie, int32_t graph);
// Brings a movie graph's frame up to date before the graph is drawn, filtered or copied.
void UpdateGraphMovieFrame(int graph);

// Each: -1 for a bad graph or movie handle, 0 for a graph without a movie.
int GetGraphMovieState(int graph);
int GetGraphMovieFrameCount(int graph);
int64_t GetGraphMovieFrameTime(int graph);
int PlayGraphMovie(int graph, int play_type, int resume_only);
int PauseGraphMovie(int graph, int keep_position);
int SeekGraphMovie(int graph, int ms);
int TellGraphMovie(int graph);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMovieRate(int graph, double rate);

}  // namespace ZiDiv
