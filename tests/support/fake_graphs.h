#pragma once
// Graph functions for tests that draw through the recording graphics: image-file bytes become a
// graph of the size the file's header gives (a PNG's IHDR, or the text "IMG <width> <height>"),
// derived graphs keep their rectangle and source, and every handle is kept with its state.
// Installed as the engine's graph functions for the lifetime of the object. Header-only: tests_support does not link the engine.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/data/engine_services.h"
#include "engine/data/graph_functions.h"

namespace testsupport {

class FakeGraphs final : public engine::GraphFunctions {
 public:
  struct Graph {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t source = -1;  // -1: a whole image
    bool alive = true;
    int reloads = 0;  // refills in place
  };

  FakeGraphs() : saved_(engine::Services().graph_functions) { engine::Services().graph_functions = this; }
  ~FakeGraphs() override { engine::Services().graph_functions = saved_; }
  FakeGraphs(const FakeGraphs&) = delete;
  FakeGraphs& operator=(const FakeGraphs&) = delete;

  int32_t MakeGraphFromMemory(const void* bytes, int32_t size, const std::string&) override {
    Graph graph;
    if (!Decode(static_cast<const unsigned char*>(bytes), size, graph)) return -1;
    return Add(graph);
  }
  void ReloadGraphFromMemory(const void* bytes, int32_t size, int32_t handle) override {
    auto found = graphs.find(handle);
    if (found == graphs.end()) return;
    Decode(static_cast<const unsigned char*>(bytes), size, found->second);
    ++found->second.reloads;
  }
  int32_t MakeDerivedGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) override {
    auto found = graphs.find(source);
    if (found == graphs.end() || !found->second.alive) return -1;
    return Add(Graph{x, y, width, height, source});
  }
  int32_t GetGraphSize(int32_t handle, int32_t& width, int32_t& height) override {
    auto found = graphs.find(handle);
    if (found == graphs.end() || !found->second.alive) return -1;
    width = found->second.width;
    height = found->second.height;
    return 0;
  }
  void ReleaseGraph(int32_t handle) override {
    auto found = graphs.find(handle);
    if (found != graphs.end()) found->second.alive = false;
  }
  // No graph of these plays a movie.
  int32_t LoadMovieGraph(const std::string&) override { return -1; }
  int32_t PlayGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t PauseGraphMovie(int32_t) override { return 0; }
  int32_t SeekGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieVolume(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieRate(int32_t, double) override { return 0; }
  int32_t TellGraphMovie(int32_t) override { return 0; }
  int32_t GetGraphMovieState(int32_t) override { return 0; }
  int64_t GetGraphMovieFrameTime(int32_t) override { return 0; }
  int32_t GetGraphMovieFrameCount(int32_t) override { return 0; }

  int Alive() const {
    int count = 0;
    for (const auto& entry : graphs) count += entry.second.alive ? 1 : 0;
    return count;
  }

  std::map<int32_t, Graph> graphs;
  // Handles count from here, apart from the recording graphics' own.
  int32_t next = 5000;

 private:
  engine::GraphFunctions* saved_;
  static uint32_t BigEndian(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  static bool Decode(const unsigned char* bytes, int32_t size, Graph& graph) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes == nullptr || size <= 0) return false;
    if (size >= 24 && std::memcmp(bytes, kPng, 8) == 0 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
      graph.width = static_cast<int32_t>(BigEndian(bytes + 16));
      graph.height = static_cast<int32_t>(BigEndian(bytes + 20));
      return true;
    }
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    return std::sscanf(text.c_str(), "IMG %d %d", &graph.width, &graph.height) == 2;
  }
  int32_t Add(const Graph& graph) {
    graphs[next] = graph;
    return next++;
  }
};

}  // namespace testsupport
