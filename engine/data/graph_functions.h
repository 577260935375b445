#pragma once
// What the engine's image users need of the graphics front end: a graph handle made from the
// bytes of an image file, refilled in place, a handle that shows a rectangle of another one,
// the size of a graph, and the release of a handle. They are a member of the engine's services
// (engine/data/engine_services.h): the graphics front end provides them, tests install fakes.
#include <cstdint>
#include <functional>

namespace engine {

struct GraphFunctions {
  // A new graph from image-file bytes (texture on, no alpha image, no reversal); -1 when the
  // bytes are no readable image.
  std::function<int32_t(const void* bytes, int32_t size)> make_graph_from_memory;
  // Refills the graph's image in place, so graphs derived from it stay valid.
  std::function<void(const void* bytes, int32_t size, int32_t graph)> reload_graph_from_memory;
  // A new graph that shows the rectangle of source and shares its pixels; -1 on failure.
  std::function<int32_t(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source)> make_derived_graph;
  // The graph's size in pixels; -1 for a bad handle.
  std::function<int32_t(int32_t graph, int32_t& width, int32_t& height)> get_graph_size;
  // Deletes the handle (any value).
  std::function<void(int32_t graph)> release_graph;
};

// The functions in use: the graph member of the installed services.
GraphFunctions& GetGraphFunctions();

}  // namespace engine
