// The drawing contexts and window timers of the window-system stand-in, headless.
#include "platform/win32/draw_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/window_system.h"
#include "tests/support/nearest_model.h"
#include "tests/support/temp_folder.h"

namespace draw_context_test {

class DrawContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    ASSERT_EQ(platform::RegisterWindowClass(u"drawing", nullptr), 0);
    window_ = platform::CreateClassWindow(u"drawing", u"t", {1, 0, 0, 0}, {0, 0, 40, 30});
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(u"drawing");
    platform::TerminateWindowSystem();
  }
  uint32_t Pixel(int x, int y) {
    uint32_t p = 0;
    EXPECT_EQ(platform::ReadWindowPixels(window_, {x, y, x + 1, y + 1}, &p), 0);
    return p & 0xFFFFFF;
  }
  testsupport::TempFolder folder_;
  platform::WindowHandle window_ = 0;
};

TEST_F(DrawContextTest, CopiesStretchesAndFills) {
  // A 3 x 2 image in rows of 4 pixels (the pitch).
  const std::vector<uint32_t> image = {0x110000, 0x220000, 0x330000, 0xDEAD,
                                       0x001100, 0x002200, 0x003300, 0xBEEF};
  const platform::BitFieldImageInfo info{4, -2, 32, 0xFF0000, 0xFF00, 0xFF};
  platform::DrawContext context = platform::GetWindowDrawContext(window_);
  ASSERT_NE(context, 0u);
  EXPECT_EQ(platform::FillContextBlack(context, {0, 0, 40, 30}), 0);
  // Unscaled, the source cut at the image's edge.
  EXPECT_EQ(platform::CopyBitsToContext(context, 5, 5, 10, 10, 1, 0, image.data(), info), 0);
  // Stretched 3 x 2 to 9 x 4 by nearest sampling.
  EXPECT_EQ(platform::StretchBitsToContext(context, 20, 10, 9, 4, 0, 0, 3, 2, image.data(), info), 0);
  EXPECT_EQ(platform::ReleaseWindowDrawContext(window_, context), 0);
  EXPECT_EQ(Pixel(5, 5), 0x220000u);
  EXPECT_EQ(Pixel(6, 5), 0x330000u);
  EXPECT_EQ(Pixel(7, 5), 0xDEADu);   // the pitch's padding pixel is inside the image
  EXPECT_EQ(Pixel(5, 6), 0x002200u);
  EXPECT_EQ(Pixel(5, 7), 0u);        // below the image: untouched
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(Pixel(20 + x, 10), image[static_cast<size_t>(x / 3)]) << x;
    EXPECT_EQ(Pixel(20 + x, 13), image[static_cast<size_t>(4 + x / 3)]) << x;
  }
  // What is not drawn in an update stays as it was.
  context = platform::GetWindowDrawContext(window_);
  EXPECT_EQ(platform::FillContextBlack(context, {20, 10, 23, 11}), 0);
  EXPECT_EQ(platform::ReleaseWindowDrawContext(window_, context), 0);
  EXPECT_EQ(Pixel(22, 10), 0u);
  EXPECT_EQ(Pixel(23, 10), 0x220000u);
  EXPECT_EQ(Pixel(5, 5), 0x220000u);
}

// Every pixel of the window after a nearest stretch at (3, 2): the texel the model gives inside
// the destination, the black of the fill around it; in 32 and in 16 bits a pixel.
TEST_F(DrawContextTest, ANearestStretchGivesEveryPixelTheTexelUnderItsCentreAtEveryScale) {
  for (const testsupport::NearestCase& c : testsupport::NearestScaleCases()) {
    for (const int bits : {32, 16}) {
      SCOPED_TRACE(std::string(c.name) + (bits == 32 ? ", 32 bits" : ", 16 bits"));
      const int width = c.destination_width + 5, height = c.destination_height + 4;
      const platform::WindowHandle window =
          platform::CreateClassWindow(u"drawing", u"t", {1, 0, 0, 0}, {0, 0, width, height});
      ASSERT_NE(window, 0u);
      // Every texel of its own colour; rows of the width plus one (the pitch).
      const int pitch = c.source_width + 1;
      std::vector<uint32_t> wide(static_cast<size_t>(pitch) * c.source_height);
      std::vector<uint16_t> narrow(wide.size());
      const auto colour = [&](int x, int y) -> uint32_t {
        if (bits == 16) return static_cast<uint32_t>((x * 7 + y * 61) & 0xFFFF);
        return static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>((x * 3 + y) & 0xFF);
      };
      for (int y = 0; y < c.source_height; ++y)
        for (int x = 0; x < pitch; ++x) {
          wide[static_cast<size_t>(y) * pitch + x] = colour(x, y);
          narrow[static_cast<size_t>(y) * pitch + x] = static_cast<uint16_t>(colour(x, y));
        }
      const platform::BitFieldImageInfo info = bits == 32
                                                   ? platform::BitFieldImageInfo{pitch, -c.source_height, 32, 0xFF0000, 0xFF00, 0xFF}
                                                   : platform::BitFieldImageInfo{pitch, -c.source_height, 16, 0xF800, 0x07E0, 0x1F};
      const void* bits_data = bits == 32 ? static_cast<const void*>(wide.data()) : static_cast<const void*>(narrow.data());
      platform::DrawContext context = platform::GetWindowDrawContext(window);
      ASSERT_NE(context, 0u);
      ASSERT_EQ(platform::FillContextBlack(context, {0, 0, width, height}), 0);
      ASSERT_EQ(platform::StretchBitsToContext(context, 3, 2, c.destination_width, c.destination_height, 0, 0,
                                               c.source_width, c.source_height, bits_data, info),
                0);
      ASSERT_EQ(platform::ReleaseWindowDrawContext(window, context), 0);
      std::vector<uint32_t> shown(static_cast<size_t>(width) * height);
      ASSERT_EQ(platform::ReadWindowPixels(window, {0, 0, width, height}, shown.data()), 0);
      // Each texel as the window shows it unscaled (a 16-bit colour widened by the renderer).
      std::vector<uint32_t> palette(static_cast<size_t>(c.source_width) * c.source_height);
      {
        const platform::WindowHandle plain =
            platform::CreateClassWindow(u"drawing", u"t", {1, 0, 0, 0}, {0, 0, c.source_width, c.source_height});
        ASSERT_NE(plain, 0u);
        platform::DrawContext copy = platform::GetWindowDrawContext(plain);
        ASSERT_EQ(platform::CopyBitsToContext(copy, 0, 0, c.source_width, c.source_height, 0, 0, bits_data, info), 0);
        ASSERT_EQ(platform::ReleaseWindowDrawContext(plain, copy), 0);
        ASSERT_EQ(platform::ReadWindowPixels(plain, {0, 0, c.source_width, c.source_height}, palette.data()), 0);
        platform::DestroyClassWindow(plain);
        if (bits == 32) {
          for (int y = 0; y < c.source_height; ++y)
            for (int x = 0; x < c.source_width; ++x) {
              ASSERT_EQ(palette[static_cast<size_t>(y) * c.source_width + x] & 0xFFFFFF, colour(x, y));
            }
        }
      }
      const auto as_shown = [&](int x, int y) { return palette[static_cast<size_t>(y) * c.source_width + x] & 0xFFFFFF; };
      std::vector<int> columns(static_cast<size_t>(c.destination_width));
      for (int x = 0; x < c.destination_width; ++x)
        columns[static_cast<size_t>(x)] = testsupport::NearestModelTexel(x, c.source_width, c.destination_width);
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool inside = x >= 3 && y >= 2 && x < 3 + c.destination_width && y < 2 + c.destination_height;
          const uint32_t expected =
              inside ? as_shown(columns[static_cast<size_t>(x - 3)],
                                testsupport::NearestModelTexel(y - 2, c.source_height, c.destination_height))
                     : 0u;
          const uint32_t got = shown[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
          if (got != expected && ++wrong < 5)
            ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " not " << expected;
        }
      EXPECT_EQ(wrong, 0);
      platform::DestroyClassWindow(window);
    }
  }
}

TEST_F(DrawContextTest, RefusesWhatItCannotCopy) {
  const std::vector<uint16_t> image(16, 0xFFFF);
  platform::DrawContext context = platform::GetWindowDrawContext(window_);
  const platform::BitFieldImageInfo bottom_up{4, 4, 16, 0xF800, 0x07E0, 0x1F};
  const platform::BitFieldImageInfo odd_masks{4, -4, 16, 0x1, 0x2, 0x4};
  EXPECT_EQ(platform::CopyBitsToContext(context, 0, 0, 4, 4, 0, 0, image.data(), bottom_up), -1);
  EXPECT_EQ(platform::CopyBitsToContext(context, 0, 0, 4, 4, 0, 0, image.data(), odd_masks), -1);
  EXPECT_EQ(platform::CopyBitsToContext(context + 99, 0, 0, 4, 4, 0, 0, image.data(),
                                        {4, -4, 16, 0xF800, 0x07E0, 0x1F}), -1);
  EXPECT_EQ(platform::ReleaseWindowDrawContext(window_, context), 0);
  EXPECT_EQ(platform::GetWindowDrawContext(window_ + 1000), 0u);
}

int g_ticks = 0;
void CountTick(platform::WindowHandle, uint32_t message, uint64_t id, uint32_t) {
  EXPECT_EQ(message, platform::kWmTimer);
  EXPECT_EQ(id, 7u);
  ++g_ticks;
}

// Takes the window's messages, dispatching them, for the given time or, with `ticks`, until that
// many timer messages came if that is sooner; the timer messages taken.
int PumpFor(int milliseconds, int ticks = 0) {
  int timer_messages = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end && (ticks == 0 || timer_messages < ticks)) {
    platform::WindowMessage message;
    while (platform::PeekWindowMessage(&message, 0, 1) != 0) {
      if (message.message == platform::kWmTimer) ++timer_messages;
      platform::DispatchWindowMessage(message);
    }
    usleep(1000);
  }
  return timer_messages;
}

TEST_F(DrawContextTest, TimersAreServedByTheMessageQueue) {
  g_ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(platform::SetWindowTimer(window_, 7, 10, CountTick), 0);
  // Four ticks, however long a busy machine holds the pump. Each tick is due a whole period after
  // the one before was queued, so no more ticks came than periods passed (one more for the
  // rounding of the timer's millisecond clock).
  PumpFor(10000, 4);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(g_ticks, 4);
  EXPECT_LE(g_ticks, elapsed.count() / 10 + 1) << elapsed.count() << " ms";
  // Never more than one pending message, however long nobody asks.
  usleep(60000);
  int pending = 0;
  platform::WindowMessage message;
  while (platform::PeekWindowMessage(&message, 0, 1) != 0) pending += message.message == platform::kWmTimer;
  EXPECT_EQ(pending, 1);
  ASSERT_EQ(platform::KillWindowTimer(window_, 7), 0);
  const int before = g_ticks;
  EXPECT_EQ(PumpFor(50), 0);
  EXPECT_EQ(g_ticks, before);
  EXPECT_EQ(platform::KillWindowTimer(window_, 7), -1);
  EXPECT_EQ(platform::SetWindowTimer(window_ + 1000, 7, 10, CountTick), -1);
}

TEST_F(DrawContextTest, DisplaysHaveNamesAndModes) {
  ASSERT_GE(platform::GetDisplayCount(), 1);
  char name[64] = "x";
  EXPECT_EQ(platform::GetDisplayName(0, name, sizeof name), 0);
  const int modes = platform::GetDisplayModeCount(0);
  ASSERT_GE(modes, 1);
  platform::DisplayMode mode{};
  EXPECT_EQ(platform::GetDisplayMode(0, 0, &mode), 0);
  EXPECT_GT(mode.width, 0);
  EXPECT_EQ(platform::GetDisplayMode(0, modes, &mode), -1);
  EXPECT_EQ(platform::GetDisplayModeCount(99), -1);
}

}  // namespace draw_context_test
