#pragma once
// The checks that tests on a virtual display share: the parent's run of the child, and the
// comparison of what the window shows with the picture the child drew.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/virtual_display.h"

namespace testsupport {

// Runs `test_name` of this program on a virtual display and fails the calling test unless the
// child ran it alone and it passed.
inline void ExpectPassedOnVirtualDisplay(const std::string& test_name, const std::string& folder) {
  std::string output;
  const int status = RunTestOnVirtualDisplay(test_name, folder, &output);
  ASSERT_NE(status, -1) << "Xvfb did not start";
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Fails the calling test unless every pixel of `shown` (width x height, 0x00RRGGBB, row by
// row) is expected(x, y); the first few wrong pixels are named.
template <typename Expected>
void ExpectWindowShows(const std::vector<uint32_t>& shown, int width, int height, Expected expected) {
  ASSERT_EQ(shown.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = shown[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      if (pixel != expected(x, y) && ++wrong < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << pixel;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace testsupport
