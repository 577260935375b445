#pragma once
// What the engine's image users need of the graphics front end: a graph handle made from the
// bytes of an image file, refilled in place, a handle that shows a rectangle of another one,
// the size of a graph, the release of a handle, and graphs that show movie files with their
// movie controls. It is a member of the engine's services
// (engine/data/engine_services.h): engine/game's front end implements it once the media layer
// has started (before that, a named idle one that loads nothing); tests that follow the lives of
// handles install their own.
#include <cstdint>
#include <string>

namespace engine {

class GraphFunctions {
 public:
  virtual ~GraphFunctions() = default;
  // A new graph from image-file bytes (texture on, no alpha image, no reversal); -1 when the
  // bytes are no readable image. `name` is the path the bytes were read from, which the media
  // layer's log names.
  virtual int32_t MakeGraphFromMemory(const void* bytes, int32_t size, const std::string& name) = 0;
  // Refills the graph's image in place, so graphs derived from it stay valid.
  virtual void ReloadGraphFromMemory(const void* bytes, int32_t size, int32_t graph) = 0;
  // A new graph that shows the rectangle of source and shares its pixels; -1 on failure.
  virtual int32_t MakeDerivedGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) = 0;
  // The graph's size in pixels; -1 for a bad handle.
  virtual int32_t GetGraphSize(int32_t graph, int32_t& width, int32_t& height) = 0;
  // Deletes the handle (any value).
  virtual void ReleaseGraph(int32_t graph) = 0;
  // A new graph that shows the movie file at path (UTF-8, opened as the game's files are);
  // the movie starts stopped. -1 when the file does not open as a movie.
  virtual int32_t LoadMovieGraph(const std::string& path) = 0;
  // The movie of a graph. Each gives -1 for a bad handle and 0 for a graph without a movie
  // (nothing happens then). play_type: 1 once, 3 looping, -1 the movie's own.
  virtual int32_t PlayGraphMovie(int32_t graph, int32_t play_type) = 0;
  virtual int32_t PauseGraphMovie(int32_t graph) = 0;
  virtual int32_t SeekGraphMovie(int32_t graph, int32_t ms) = 0;
  // volume on the 0 to 10,000 scale.
  virtual int32_t SetGraphMovieVolume(int32_t volume, int32_t graph) = 0;
  virtual int32_t SetGraphMovieRate(int32_t graph, double rate) = 0;
  // Milliseconds played.
  virtual int32_t TellGraphMovie(int32_t graph) = 0;
  // 1 while it plays.
  virtual int32_t GetGraphMovieState(int32_t graph) = 0;
  // Microseconds a frame, and the movie's frames.
  virtual int64_t GetGraphMovieFrameTime(int32_t graph) = 0;
  virtual int32_t GetGraphMovieFrameCount(int32_t graph) = 0;
};

// The implementation in use: the graph member of the installed services.
GraphFunctions& GetGraphFunctions();

}  // namespace engine
