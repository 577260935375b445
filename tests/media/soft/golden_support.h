#pragma once
// Golden pictures of the software-renderer tests: an image's RGB bytes, compared with (or,
// with OSTEL_UPDATE_GOLDEN=1 in the environment, written to) a PNG file beside the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/media/soft/blit_test_support.h"

namespace golden_support {

// RGB bytes of the image's first width x height pixels; 16-bit channels are widened by
// repeating their top bits.
std::vector<uint8_t> Rgb(blit_test_support::Image& img, int format, int width, int height);

// Empty when `drawn` matches tests/media/soft/golden/<name>.png (or was just written), else
// what went wrong.
std::string CompareGolden(const std::string& name, const std::vector<uint8_t>& drawn,
                          int width, int height);

}  // namespace golden_support
