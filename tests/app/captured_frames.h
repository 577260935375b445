#pragma once
// Runs of the program that capture frames, the frames read back as bytes, and how a device
// frame departs from the software renderer's frame of the same screen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "tests/app/ostel_program.h"
#include "tests/app/text_model.h"
#include "tests/support/temp_folder.h"

namespace ostel_program {

// The RGBA bytes of a PNG file, 8 bits a channel, read by libpng; empty when it cannot be read.
inline std::string RgbaOf(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, png.c_str()) == 0) return std::string();
  image.format = PNG_FORMAT_RGBA;
  std::string bytes(PNG_IMAGE_SIZE(image), '\0');
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::string();
  }
  return bytes;
}

// The file a capture of frame `frame` is saved as.
inline std::string CapturedFrameName(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
  return name;
}

// The RGBA bytes of the capture of frame `frame` in `folder`; empty when there is none.
inline std::string ReadCapturedFrame(const std::filesystem::path& folder, int64_t frame) {
  return RgbaOf(folder / CapturedFrameName(frame));
}

// Plays the game in `folder` in test play on the graphics `graphics` names (OSTEL_GRAPHICS) until
// frame `last`, capturing `frames` into its subfolder `into`; `environment` adds assignments.
inline ProgramRun PlayCapturing(const testsupport::TempFolder& folder, const std::string& graphics,
                                const std::string& into, const std::vector<int64_t>& frames, int64_t last,
                                const std::string& environment = std::string()) {
  std::filesystem::create_directories(folder.path() / into);
  std::string list;
  for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
  return RunProgram(folder,
                    "OSTEL_GRAPHICS=" + graphics + " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(last) +
                        " OSTEL_CAPTURE_DIR=" + into + " OSTEL_CAPTURE_FRAMES=" + list + " " + environment,
                    "Test_Of_Main");
}

// Plays the game in `folder` on the graphics `graphics` names until two frames past `frame` and
// reads the capture of `frame`, saved in its subfolder `into`, into *rgba; fails when the run
// fails, the game logs an error or the capture is not of the 640 x 480 screen.
inline void PlayToScreenCapture(const testsupport::TempFolder& folder, const std::string& graphics,
                                const std::string& into, int64_t frame, std::string* rgba) {
  const ProgramRun run = PlayCapturing(folder, graphics, into, {frame}, frame + 2);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "");
  *rgba = ReadCapturedFrame(folder.path() / into, frame);
  ASSERT_EQ(rgba->size(), size_t{640} * 480 * 4);
}

// Where a device frame departs from the software renderer's frame of the same screen, every
// pixel held to the same tolerance, channel by channel. A device rounds each blend to the nearest
// step; the software renderer weighs a blend in 256ths (an image's alpha at a blend parameter in
// 65,536ths) and truncates. So a channel of one translucent layer lies within 2 steps of the
// device's either way, and each further translucent layer stacked under it lets the software
// renderer's channel fall one step further below the device's, never above.
struct Departure {
  long long pixels = 0;   // pixels with a channel outside the tolerance
  int first_x = -1, first_y = -1;
  int most_above = 0;     // the device's channel above the software one by at most this
  int most_below = 0;     // and below it by at most this
};

inline Departure CompareDemoScreens(const std::string& device, const std::string& software, int stacked_layers = 1,
                                    int width = 640) {
  Departure d;
  const int above = 1 + std::max(stacked_layers, 1), below = 2;
  for (size_t at = 0; at + 3 < device.size() && at + 3 < software.size(); at += 4) {
    bool out = false;
    for (size_t c = 0; c < 3; ++c) {
      const int step = static_cast<int>(static_cast<uint8_t>(device[at + c])) -
                       static_cast<int>(static_cast<uint8_t>(software[at + c]));
      d.most_above = std::max(d.most_above, step);
      d.most_below = std::max(d.most_below, -step);
      out = out || step > above || -step > below;
    }
    if (!out || d.pixels++ != 0) continue;
    d.first_x = static_cast<int>(at / 4 % static_cast<size_t>(width));
    d.first_y = static_cast<int>(at / 4 / static_cast<size_t>(width));
  }
  return d;
}

// The translucent layers the demo stacks at its deepest in a captured frame: one everywhere,
// but while the choice window shows its cursor, whose top and bottom cells overlap (each row of
// the line they frame is a cell of the cursor over another over the window over the map).
inline int DemoStackedLayers(int64_t frame) { return frame == 120 ? 3 : 1; }

// A device frame of the demo against the software renderer's: every pixel within the rounding
// of CompareDemoScreens, or a pixel of the demo's text as the two paths draw it (text_model::
// CompareWithText: its messages and choices in white and ruby in the palette's entry 13 over
// their black shadow, the replay clock in 0xEBEBFF). The two draw text apart by design: the
// software renderer keeps 16 coverage levels where a device keeps 64, so that a full glyph
// pixel is blended at 240 in software against 252 on a device, and a glyph pixel's alpha lies up
// to 24 steps (of 255) lower in software.
inline text_model::TextDeparture CompareDemoScreensWithText(const std::string& device, const std::string& software,
                                                            int stacked_layers) {
  return text_model::CompareWithText(device, software, 1 + std::max(stacked_layers, 1), 2,
                                     {0xFFFFFF, 0xFFF0B4, 0xEBEBFF}, 0x000000);
}

// The pixels of two RGBA frames of one size (`width` pixels across) where `a` has a colour
// channel more than `steps` from `b`'s pixel there and, with `neighbour`, from each of `b`'s
// eight neighbours too; and the first of them (row by row).
struct FrameDeparture {
  long long pixels = 0;
  int first_x = -1, first_y = -1;
};

inline FrameDeparture CompareFrames(const std::string& a, const std::string& b, int steps, bool neighbour,
                                    int width = 640) {
  FrameDeparture d;
  if (a.size() != b.size() || width <= 0) return d;
  const int height = static_cast<int>(a.size() / 4 / static_cast<size_t>(width));
  const auto near = [&](size_t at, int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t other = (static_cast<size_t>(y) * width + x) * 4;
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(static_cast<int>(static_cast<uint8_t>(a[at + c])) -
                   static_cast<int>(static_cast<uint8_t>(b[other + c]))) > steps)
        return false;
    return true;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 4;
      bool ok = near(at, x, y);
      for (int dy = -1; dy <= 1 && !ok && neighbour; ++dy)
        for (int dx = -1; dx <= 1 && !ok; ++dx) ok = near(at, x + dx, y + dy);
      if (ok || d.pixels++ != 0) continue;
      d.first_x = x;
      d.first_y = y;
    }
  return d;
}

}  // namespace ostel_program
