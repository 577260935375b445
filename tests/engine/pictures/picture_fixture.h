#pragma once
// What the picture tests share: a recording graphics front end, fake graph functions that
// "decode" PNG files by their header (so ImageMagick-made sheets work) and keep every graph they
// made, a captured error report, and a temporary game folder as the data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "engine/map/map_state.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/input_state.h"
#include "engine/text_sound/font_cache.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace picture_test {

struct FakeGraph {
  int32_t width = 0, height = 0;
  int32_t source = -1;  // a derived graph's source
  int32_t x = 0, y = 0;
};

class FakeGraphs {
 public:
  FakeGraphs() {
    f.make_graph_from_memory = [this](const void* bytes, int32_t size) { return Decode(bytes, size); };
    f.reload_graph_from_memory = [this](const void*, int32_t, int32_t graph) { refilled.push_back(graph); };
    f.make_derived_graph = [this](int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) {
      if (live.count(source) == 0 || w <= 0 || h <= 0) return int32_t{-1};
      return Add({w, h, source, x, y});
    };
    f.get_graph_size = [this](int32_t graph, int32_t& w, int32_t& h) {
      const auto it = live.find(graph);
      if (it == live.end()) return int32_t{-1};
      w = it->second.width;
      h = it->second.height;
      return int32_t{0};
    };
    f.release_graph = [this](int32_t graph) {
      released.push_back(graph);
      live.erase(graph);
    };
  }

  testsupport::ScriptedGraphFunctions f;

  int32_t Add(const FakeGraph& graph) {
    live[next] = graph;
    return next++;
  }

  // PNG: width and height from the header; "IMG w h": the same for hand-made files.
  int32_t Decode(const void* bytes, int32_t size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    ++decoded;
    if (size >= 24 && std::memcmp(b, "\x89PNG", 4) == 0) {
      const auto be = [b](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
      return Add({be(16), be(20)});
    }
    int w = 0, h = 0;
    if (std::sscanf(std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)).c_str(), "IMG %d %d", &w,
                    &h) == 2) {
      return Add({w, h});
    }
    return -1;
  }

  std::map<int32_t, FakeGraph> live;
  std::vector<int32_t> released, refilled;
  int32_t next = 1000;
  int decoded = 0;
};

struct Report {
  std::string message, detail, location;
};

class PictureTest : public ::testing::Test {
 protected:
  PictureTest() {
    engine::SetExecutableFolder(folder.path().string() + "/");
    data.report_error = [this](const std::string& m, const std::string& d, const std::string& l) {
      reports.push_back({m, d, l});
    };
    engine::GetPictureImageCache() = engine::PictureImageCache();
    engine::GetMaskTransition() = engine::MaskTransition();
    // The mouse the pictures read is the input state's, which outlives the test.
    engine::GetInputState() = engine::InputState();
    // Font handles of an earlier test's graphics are not this one's.
    engine::GetFontCache() = engine::FontCache();
    SetScreen(640, 480);
    SetFrameRate(60);
    SetEditorVersion(230);
  }
  ~PictureTest() override {
    engine::SetExecutableFolder("");
    engine::GetPictureImageCache() = engine::PictureImageCache();
    engine::GetMaskTransition() = engine::MaskTransition();
    engine::GetFontCache() = engine::FontCache();
    engine::GetInputState() = engine::InputState();
  }

  static void SetScreen(int16_t width, int16_t height) {
    engine::GetBasicData().numbers[16] = width;
    engine::GetBasicData().numbers[17] = height;
  }
  static void SetFrameRate(uint8_t rate) { engine::GetBasicData().options[4] = rate; }
  static void SetEditorVersion(int16_t version) { engine::GetBasicData().numbers[15] = version; }

  // An image file "w x h" in the data folder.
  void WriteImage(const std::string& name, int w, int h) {
    folder.Write("Data/" + name, "IMG " + std::to_string(w) + " " + std::to_string(h));
  }

  engine::PictureList& list() { return engine::LivePictures(); }
  std::string DataPath(const std::string& name) const { return folder.path().string() + "/Data/" + name; }

  testsupport::TempFolder folder;
  shell_test_support::RecordingGraphics graphics;
  FakeGraphs graphs;
  testsupport::ScriptedDataServices data;
  std::vector<Report> reports;
};

// The map scroll (in quarter pixels) for one test, given back when it ends.
class ScopedMapScroll {
 public:
  ScopedMapScroll(int32_t x, int32_t y)
      : map_(engine::CurrentMapState()), kept_x_(map_.scrollX), kept_y_(map_.scrollY) {
    map_.scrollX = x;
    map_.scrollY = y;
  }
  ~ScopedMapScroll() {
    map_.scrollX = kept_x_;
    map_.scrollY = kept_y_;
  }
  ScopedMapScroll(const ScopedMapScroll&) = delete;
  ScopedMapScroll& operator=(const ScopedMapScroll&) = delete;

 private:
  engine::MapState& map_;
  int32_t kept_x_, kept_y_;
};

// A show set-up with the usual values: opacity 255 at once, no delay.
inline engine::PictureSetup Shown(int32_t x = 0, int32_t y = 0, int32_t frames = 0) {
  engine::PictureSetup s;
  s.x = x;
  s.y = y;
  s.frames = frames;
  return s;
}

}  // namespace picture_test
