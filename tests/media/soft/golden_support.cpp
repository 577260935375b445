/*
 * Turns a drawn image into packed RGB bytes and checks such bytes against a stored PNG through
 * libpng's simplified API. The bytes Rgb returns have the layout CompareGolden exchanges with
 * libpng: rows from the top, three bytes a pixel, no padding, so the two vectors compare directly.
 */
#include "tests/media/soft/golden_support.h"
#include "tests/support/source_dir.h"

#include <png.h>

#include <cstdlib>

namespace golden_support {

std::vector<uint8_t> Rgb(blit_test_support::Image& img, int format, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = img.Get(x, y);
      if (format == 0) {
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        // Repeating the top bits lets full scale reach 255: a 5-bit 31 gives 248 | 7 = 255, and 16
        // gives 128 | 4 = 132.
        out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
        out.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
        out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
      } else {
        out.push_back(static_cast<uint8_t>(p >> 16));
        out.push_back(static_cast<uint8_t>(p >> 8));
        out.push_back(static_cast<uint8_t>(p));
      }
    }
  }
  return out;
}

std::string CompareGolden(const std::string& name, const std::vector<uint8_t>& drawn,
                          int width, int height) {
  const std::string path = std::string(testsupport::SourceDir()) + "/tests/media/soft/golden/" + name + ".png";
  const char* update = std::getenv("OSTEL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(width);
    out.height = static_cast<png_uint_32>(height);
    out.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&out, path.c_str(), 0, drawn.data(), 0, nullptr) == 0) {
      return "cannot write " + path;
    }
    return {};
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&in, path.c_str()) == 0) return "cannot read " + path;
  // Has to precede PNG_IMAGE_SIZE, which reads the format; libpng converts the file's pixels to
  // it.
  in.format = PNG_FORMAT_RGB;
  if (in.width != static_cast<png_uint_32>(width) || in.height != static_cast<png_uint_32>(height)) {
    // Stopping between begin and finish would leak libpng's read state; png_image_finish_read
    // frees it itself, even on failure.
    png_image_free(&in);
    return "size differs: " + path;
  }
  std::vector<uint8_t> golden(PNG_IMAGE_SIZE(in));
  if (png_image_finish_read(&in, nullptr, golden.data(), 0, nullptr) == 0) return "cannot decode " + path;
  return golden == drawn ? std::string() : "pixels differ from " + path;
}

}  // namespace golden_support
