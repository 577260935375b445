// The text box's drawing pass against the media layer drawing the same characters.
//
// BM_TextBoxRender draws a four-line message (warm glyphs, the software screen, IPA Gothic at 22
// pixels, no shadow) through TextBox::Render; BM_DrawTextPeer draws the same characters one by
// one with DrawTextWithFontHandle at places computed beforehand. The ratio of their times is the
// layout's overhead (goal: within 1.3).
//
// BM_LongMessageFrame is one frame of a message window on a 1 MiB message revealed far into it
// (500,000 characters, eight more each frame); BM_LongMessageFullPassPeer is the same frame laid
// out from the first byte again. BM_SpeedCodesFrame and its peer do the same for a 2,800-byte
// message of 400 speed codes of 2 characters a second, revealed 100 characters in. The ratio of
// a peer's time to its frame's is what going on from the kept pass saves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/events/system_values.h"
#include "engine/game/engine.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_box.h"
#include "engine/text_sound/text_expansion.h"
#include "media/core/char_code.h"
#include "media/font/text_draw.h"
#include "media/image/color_pack.h"
#include "tests/engine/text_sound/package_font_faces.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/support/font_packages.h"
#include "tests/support/service_fakes.h"

namespace text_box_bench {

constexpr const char* kLines[] = {
    "今日はいい天気ですね。森の奥へ進みましょう。",
    "この先には古い城があると聞きました。",
    "気をつけて、Ostel の旅人よ。123 ABC",
    "準備ができたら、決定キーを押してください。",
};

struct Setup {
  engine::Engine* engine = nullptr;
  engine::TextBox* box = nullptr;
  int font = -1;
  uint32_t white = 0;
  uint32_t black = 0;
  struct Place {
    int x, y;
    std::string character;
  };
  std::vector<Place> places;
};

Setup& Prepared() {
  static Setup setup = [] {
    Setup s;
    s.engine = new engine::Engine;
    new testsupport::SilentReports;  // kept for the whole run
    font_test::ResetSoftwareFontState();
    testsupport::UsePackageFonts();
    ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
    font_test::StartSoftwareFontGraphics(640, 480);
    s.engine->UseGraphicsFrontEnd(true);
    engine::GetTextDrawSettings().softwareDrawing = true;
    engine::GetSystemValueSources().text_shadow = 0;
    engine::GetSystemState().base_font_size = 22;
    text_sound_test::UseIpaGothicFaces();
    s.box = new engine::TextBox;
    std::string text;
    for (const char* line : kLines) text += std::string(line) + "\n";
    s.box->text = text;
    s.box->showAll = 1;
    s.box->palette = {0xFFFFFF};
    s.box->paletteStale = 0;
    s.box->originX = 16;
    s.box->originY = 304;
    s.box->Render(0, 0.0, 1.0, 1.0);
    s.box->Render(1, 0.0, 1.0, 1.0);
    s.white = ZiDiv::PackScreenColor(255, 255, 255);
    s.black = ZiDiv::PackScreenColor(0, 0, 0);
    s.font = engine::GetFontCache().Get(0, 22, engine::GetSystemState().text_value_c, 0, 1);
    int y = 304;
    for (const char* line : kLines) {
      int x = 16;
      const std::string row = line;
      for (size_t i = 0; i < row.size();) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = row.substr(i, length);
        s.places.push_back({x, y, character});
        x += ZiDiv::GetNarrowTextWidthWithFont(character.c_str(), -1, s.font, 0);
        i += length;
      }
      y += 28;
    }
    return s;
  }();
  return setup;
}

void BM_TextBoxRender(benchmark::State& state) {
  Setup& s = Prepared();
  for (auto _ : state) s.box->Render(1, 0.0, 1.0, 1.0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.places.size()));
}
BENCHMARK(BM_TextBoxRender);

void BM_DrawTextPeer(benchmark::State& state) {
  Setup& s = Prepared();
  for (auto _ : state) {
    for (const Setup::Place& place : s.places) {
      ZiDiv::DrawTextWithFontHandle(place.x, place.y, place.character.c_str(), s.white, s.font, s.black, 0);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.places.size()));
}
BENCHMARK(BM_DrawTextPeer);

// A message box of `text` revealed up to `shown` characters, drawn once.
engine::TextBox* LongBox(const std::string& text, double shown) {
  Prepared();
  auto* box = new engine::TextBox;
  box->text = text;
  box->palette = {0xFFFFFF};
  box->paletteStale = 0;
  box->originX = 16;
  box->originY = 304;
  box->Render(0, 0.0, 1.0, 1.0);
  box->shownChars = shown;
  box->Render(1, 0.0, 1.0, 1.0);
  return box;
}

engine::TextBox& MegabyteBox() {
  static engine::TextBox* box = [] {
    std::string text;
    while (text.size() < (1u << 20)) {
      for (const char* line : kLines) text += std::string(line) + "\n";
    }
    return LongBox(text, 500000.0);
  }();
  return *box;
}

engine::TextBox& SpeedCodesBox() {
  static engine::TextBox* box = [] {
    std::string typed;
    for (int i = 0; i < 400; ++i) typed += "\\s[2]a";
    return LongBox(engine::ExpandTextCodes(typed, engine::TextExpansionSettings{}), 100.0);
  }();
  return *box;
}

// One frame: the reveal moves on and the box draws; a box that reached its end starts over.
void Frame(engine::TextBox& box, double restart, bool full) {
  if (box.AllRevealed()) box.shownChars = restart;
  box.AdvanceReveal(1);
  if (full) box.ForgetKeptPass();
  box.Render(1, 0.0, 1.0, 1.0);
}

void BM_LongMessageFrame(benchmark::State& state) {
  engine::TextBox& box = MegabyteBox();
  for (auto _ : state) Frame(box, 500000.0, false);
}
BENCHMARK(BM_LongMessageFrame);

void BM_LongMessageFullPassPeer(benchmark::State& state) {
  engine::TextBox& box = MegabyteBox();
  for (auto _ : state) Frame(box, 500000.0, true);
}
BENCHMARK(BM_LongMessageFullPassPeer);

void BM_SpeedCodesFrame(benchmark::State& state) {
  engine::TextBox& box = SpeedCodesBox();
  for (auto _ : state) Frame(box, 100.0, false);
}
BENCHMARK(BM_SpeedCodesFrame);

void BM_SpeedCodesFullPassPeer(benchmark::State& state) {
  engine::TextBox& box = SpeedCodesBox();
  for (auto _ : state) Frame(box, 100.0, true);
}
BENCHMARK(BM_SpeedCodesFullPassPeer);

}  // namespace text_box_bench
BENCHMARK_MAIN();
