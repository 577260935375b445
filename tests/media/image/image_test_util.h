#pragma once
// Helpers of the image reader tests: loading through the reader chain, turning any base image
// into RGBA bytes, and decoding a file with ImageMagick for comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/image_load.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/tool_cache.h"

namespace image_test_util {

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Starts the base-image module for one test and, when this test started it, ends it again, so
// that every test leaves the module as it found it.
class BaseImageModuleScope {
 public:
  void Start() { started_ = ZiDiv::InitializeBaseImageModule() == 0; }
  ~BaseImageModuleScope() {
    if (started_) ZiDiv::TerminateBaseImageModule();
  }

 private:
  bool started_ = false;
};

// An image that releases itself.
struct OwnedImage {
  ZiDiv::BASEIMAGE image{};
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { ZiDiv::ReleaseBaseImage(&image); }
};

// Runs one reader over bytes in memory.
inline int ReadWith(int (*reader)(ZiDiv::StreamData*, ZiDiv::BASEIMAGE*, int), const std::string& bytes,
                    ZiDiv::BASEIMAGE* image, int header_only = 0) {
  ZiDiv::MemoryStream* memory =
      ZiDiv::OpenMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZiDiv::StreamData stream{ZiDiv::GetMemoryStreamDataOps(), memory};
  const int result = reader(&stream, image, header_only);
  ZiDiv::CloseMemoryStream(memory);
  return result;
}

// The whole chain over bytes in memory.
inline int LoadFromMemory(const std::string& bytes, ZiDiv::BASEIMAGE* image) {
  return ZiDiv::LoadBaseImageDefault(nullptr, bytes.data(), bytes.size(), 1, 0, 0, 0, image, nullptr, nullptr);
}

// Red, green, blue, alpha bytes of every pixel, through a 32-bit ARGB copy.
inline std::vector<uint8_t> ToRgba(ZiDiv::BASEIMAGE* image) {
  ZiDiv::BASEIMAGE argb{};
  std::vector<uint8_t> out;
  if (ZiDiv::CreateBaseImageARGB8(image->width, image->height, &argb) != 0) return out;
  if (ZiDiv::BltBaseImageAt(0, 0, image, &argb) == 0) {
    for (int y = 0; y < argb.height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(argb.pixels) + static_cast<size_t>(y) * argb.pitch;
      for (int x = 0; x < argb.width; ++x) {
        out.insert(out.end(), {row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]});
      }
    }
  }
  ZiDiv::ReleaseBaseImage(&argb);
  return out;
}

// What ImageMagick decodes from the file (its first frame), as RGBA bytes; empty on failure.
inline std::vector<uint8_t> MagickRgba(const std::string& path) {
  bool ok = false;
  const std::string bytes =
      testsupport::ToolOutput("convert {in0}'[0]' -auto-orient -depth 8 rgba:- 2>/dev/null", {path}, &ok);
  if (!ok) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Makes the file `output` with ImageMagick's arguments, which name it {out0}; false when the tool
// fails.
inline bool Magick(const std::string& arguments, const std::filesystem::path& output) {
  return testsupport::MakeWithTool("convert " + arguments + " 2>/dev/null", {}, {output});
}

// Compares RGBA bytes: exact, or within `tolerance` per channel; alpha is skipped when
// `compare_alpha` is false. Reports the first difference.
inline ::testing::AssertionResult SamePixels(const std::vector<uint8_t>& ours,
                                             const std::vector<uint8_t>& theirs, int width,
                                             bool compare_alpha, int tolerance = 0) {
  if (ours.size() != theirs.size()) {
    return ::testing::AssertionFailure() << "sizes " << ours.size() << " and " << theirs.size();
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    if (!compare_alpha && i % 4 == 3) continue;
    const int diff = ours[i] - theirs[i];
    if (diff > tolerance || -diff > tolerance) {
      const size_t pixel = i / 4;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << i % 4
             << ": ours " << int{ours[i]} << ", theirs " << int{theirs[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace image_test_util
