// The movie renderer fed frames of each kind it accepts: for YUV the planes and the video-range
// picture a model of the layouts and the formula gives, for RGB the frame's rows (reversed when
// bottom-up); a type change from YUV to RGB converts correctly, and malformed input is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/framework/allocator.h"
#include "media/image/base_image.h"
#include "media/movie/movie_renderer.h"
#include "tests/media/movie/video_samples.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;
using movie_test::SampleSource;
using movie_test::VideoType;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// A YUV frame in a layout, read back by the test itself: the Y of each pixel and the U, V of the
// chroma group that covers it. 4:2:0 chroma holds the halves of the size rounded up (an odd
// width or height has chroma for its last column and row); 4:2:2 groups are 2 pixels of a row,
// NV11 groups 4.
struct Layout {
  int32_t format;
  int32_t w, h;
  int group_w() const { return format == kVideoNv11 ? 4 : 2; }
  int group_h() const { return format == kVideoYv12 || format == kVideoNv12 ? 2 : 1; }
  int chroma_w() const { return (w + group_w() - 1) / group_w(); }
  int chroma_h() const { return (h + group_h() - 1) / group_h(); }
  int Y(const std::vector<uint8_t>& f, int x, int y) const {
    switch (format) {
      case kVideoYuy2: case kVideoYvyu: return f[static_cast<size_t>(y) * 2 * w + 2 * x];
      case kVideoUyvy: return f[static_cast<size_t>(y) * 2 * w + 2 * x + 1];
      default: return f[static_cast<size_t>(y) * w + x];
    }
  }
  // U (k = 0) or V (k = 1) of the group of pixel (x, y).
  int Chroma(const std::vector<uint8_t>& f, int x, int y, int k) const {
    const size_t gx = static_cast<size_t>(x / group_w()), gy = static_cast<size_t>(y / group_h());
    const size_t luma = static_cast<size_t>(w) * h, plane = static_cast<size_t>(chroma_w()) * chroma_h();
    const size_t row = static_cast<size_t>(y) * 2 * w + 4 * gx;
    switch (format) {
      case kVideoNv12: case kVideoNv11: return f[luma + (gy * chroma_w() + gx) * 2 + k];
      case kVideoYv12: return f[luma + (k == 0 ? plane : 0) + gy * chroma_w() + gx];
      case kVideoYuy2: return f[row + (k == 0 ? 1 : 3)];
      case kVideoUyvy: return f[row + (k == 0 ? 0 : 2)];
      default: return f[row + (k == 0 ? 3 : 1)];  // YVYU
    }
  }
};

// The video-range colour of one pixel: the 14-bit table form for chroma of exactly half the size
// both ways, the float formula (truncated toward zero) for any other.
void VideoRange(int y, int u, int v, bool table, uint8_t bgr[3]) {
  const auto clamp = [](int64_t c) { return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
  if (table) {
    const int64_t l = int64_t{y - 16} * 19070;
    bgr[0] = clamp((l + int64_t{u - 128} * 33062) >> 14);
    bgr[1] = clamp((l - int64_t{u - 128} * 6406 - int64_t{v - 128} * 13320) >> 14);
    bgr[2] = clamp((l + int64_t{v - 128} * 26148) >> 14);
    return;
  }
  const float l = (static_cast<float>(y) - 16.0f) * 1.164f;
  const float fu = static_cast<float>(u) - 128.0f, fv = static_cast<float>(v) - 128.0f;
  bgr[0] = clamp(static_cast<int>(l + 2.018f * fu));
  bgr[1] = clamp(static_cast<int>(l - 0.391f * fu - 0.813f * fv));
  bgr[2] = clamp(static_cast<int>(l + 1.596f * fv));
}

// The picture the renderer must keep for a frame: every pixel, blue, green, red, 255.
std::vector<uint8_t> Expected(const Layout& l, const std::vector<uint8_t>& f) {
  const bool table = 2 * l.chroma_w() == l.w && 2 * l.chroma_h() == l.h;
  std::vector<uint8_t> out(static_cast<size_t>(l.w) * 4 * l.h);
  for (int y = 0; y < l.h; ++y) {
    for (int x = 0; x < l.w; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * l.w + x) * 4];
      VideoRange(l.Y(f, x, y), l.Chroma(f, x, y, 0), l.Chroma(f, x, y, 1), table, p);
      p[3] = 255;
    }
  }
  return out;
}

void Apply(D_CMovieRender* renderer, VideoType* type) {
  ASSERT_EQ(renderer->CheckRenderType(&type->type), S_OK);
  ASSERT_EQ(renderer->MediaTypeChosen(&type->type), S_OK);
}

// Every YUV layout at even and odd sizes, frame after frame: the planes hold each pixel's Y and
// each chroma group's U, V pair (what a device with shaders converts), and the picture is the
// video-range conversion of every pixel with its group's chroma, its last column and row
// included (what is drawn without shaders). Sizes whose width is a multiple of 8 go through the
// vector path where there is one; planes at the ends of their range clamp.
TEST(MovieRenderer, YuvFramesAreSplitIntoPlanesAndConvertedWithVideoRangeColours) {
  struct Case {
    const char* name;
    const GUID* subtype;
    int32_t format;
    int32_t w, h;
    bool extremes;  // Y, U and V only 0, 16, 128, 235 or 255, in every mix
  } cases[] = {
      {"YV12", &MEDIASUBTYPE_YV12, kVideoYv12, 16, 6, false},  {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 16, 6, false},
      {"YUY2", &MEDIASUBTYPE_YUY2, kVideoYuy2, 16, 6, false},  {"UYVY", &MEDIASUBTYPE_UYVY, kVideoUyvy, 16, 6, false},
      {"YVYU", &MEDIASUBTYPE_YVYU, kVideoYvyu, 16, 6, false},  {"NV11", &MEDIASUBTYPE_NV11, kVideoNv11, 16, 6, false},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 8, 2, false},   {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 24, 4, false},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 64, 32, false}, {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 40, 10, true},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 12, 4, false},  {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 16, 5, false},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 6, 3, false},   {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 63, 47, false},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, 7, 5, true},    {"YV12", &MEDIASUBTYPE_YV12, kVideoYv12, 63, 47, false},
      {"YV12", &MEDIASUBTYPE_YV12, kVideoYv12, 9, 4, false},   {"YUY2", &MEDIASUBTYPE_YUY2, kVideoYuy2, 6, 3, false},
      {"NV11", &MEDIASUBTYPE_NV11, kVideoNv11, 12, 3, false},
  };
  InitializeBaseImageModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.w << "x" << c.h << (c.extremes ? " extremes" : ""));
    SampleSource source;
    D_CMovieRender renderer(nullptr, nullptr);
    VideoType type(*c.subtype, c.w, c.h);  // positive height: YUV is top-down all the same
    Apply(&renderer, &type);
    EXPECT_EQ(renderer.sample_format, c.format);
    EXPECT_EQ(renderer.pitch, c.w * 4);
    EXPECT_EQ(renderer.convert_to_xrgb, 1);
    EXPECT_EQ(renderer.bottom_up, 0);
    const Layout l{c.format, c.w, c.h};
    EXPECT_EQ(renderer.uv_width, l.chroma_w());
    EXPECT_EQ(renderer.uv_height, l.chroma_h());
    for (uint32_t frame = 1; frame <= 3; ++frame) {
      auto bytes = Pattern(static_cast<size_t>(VideoFrameBytes(c.format, c.w, c.h)), 40 + frame);
      if (c.extremes) {
        const uint8_t ends[] = {0, 16, 128, 235, 255};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = ends[(i * frame + i / 5 + i / 25) % 5];
      }
      ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
      ASSERT_TRUE(renderer.TakeNewFrame());
      ASSERT_NE(renderer.plane_buffer, nullptr);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          ASSERT_EQ(renderer.plane_buffer[static_cast<size_t>(y) * renderer.y_pitch + x], l.Y(bytes, x, y)) << x << "," << y;
          const uint8_t* pair = renderer.uv_plane + static_cast<size_t>(y / l.group_h()) * renderer.uv_pitch + 2 * (x / l.group_w());
          ASSERT_EQ(pair[0], l.Chroma(bytes, x, y, 0)) << x << "," << y;
          ASSERT_EQ(pair[1], l.Chroma(bytes, x, y, 1)) << x << "," << y;
        }
      }
      ASSERT_NE(renderer.picture_buffer, nullptr);
      if (renderer.no_planes == 0 && frame > 1) continue;  // with shaders only the first frame is a picture
      EXPECT_EQ(std::vector<uint8_t>(renderer.picture_buffer, renderer.picture_buffer + static_cast<size_t>(c.w) * 4 * c.h),
                Expected(l, bytes));
    }
  }
}

TEST(MovieRenderer, RgbFramesKeepTheirPixelsBottomUpRowsReversed) {
  struct Case {
    const char* name;
    const GUID* subtype;
    int32_t width, height;
    int32_t pitch;
    bool reversed;
  } cases[] = {
      {"RGB24 width 3, bottom-up", &MEDIASUBTYPE_RGB24, 3, 4, 12, true},
      {"RGB24 top-down", &MEDIASUBTYPE_RGB24, 5, 3, 16, false},
      {"RGB32 bottom-up", &MEDIASUBTYPE_RGB32, 4, 3, 16, true},
      {"RGB565", &MEDIASUBTYPE_RGB565, 3, 2, 8, true},
      {"RGB555", &MEDIASUBTYPE_RGB555, 2, 2, 4, true},
      {"RGB8 width 5", &MEDIASUBTYPE_RGB8, 5, 2, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSource source;
    D_CMovieRender renderer(nullptr, nullptr);
    VideoType type(*c.subtype, c.width, c.reversed ? c.height : -c.height, c.subtype == &MEDIASUBTYPE_RGB8 ? 1024 : 0);
    Apply(&renderer, &type);
    EXPECT_EQ(renderer.pitch, c.pitch);
    EXPECT_EQ(renderer.convert_to_xrgb, 0);
    const auto bytes = Pattern(static_cast<size_t>(c.pitch) * c.height, 7);
    ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
    ASSERT_TRUE(renderer.TakeNewFrame());
    EXPECT_FALSE(renderer.TakeNewFrame());
    for (int32_t row = 0; row < c.height; ++row) {
      const int32_t from = c.reversed ? c.height - 1 - row : row;
      EXPECT_EQ(0, std::memcmp(renderer.picture_buffer + row * c.pitch, bytes.data() + from * c.pitch, c.pitch)) << row;
    }
  }
}

TEST(MovieRenderer, TypeChangeFromYuvToRgbStopsConverting) {
  SampleSource source;
  D_CMovieRender renderer(nullptr, nullptr);
  VideoType yuv(MEDIASUBTYPE_YV12, 8, 4);
  Apply(&renderer, &yuv);
  ASSERT_EQ(source.Draw(&renderer, Pattern(static_cast<size_t>(VideoFrameBytes(kVideoYv12, 8, 4)), 3)), S_OK);
  VideoType rgb(MEDIASUBTYPE_RGB32, 8, -4);
  Apply(&renderer, &rgb);
  EXPECT_EQ(renderer.convert_to_xrgb, 0);
  const auto bytes = Pattern(8 * 4 * 4, 9);
  ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(renderer.picture_buffer, renderer.picture_buffer + bytes.size()), bytes);
}

// A frame stored under one media type and not yet picked up is no new frame once another type
// is applied: its buffers are made anew, and the pickup waits for a frame of the new type.
TEST(MovieRenderer, ANewMediaTypeClearsTheNewFrameFlagOfTheOldOne) {
  SampleSource source;
  D_CMovieRender renderer(nullptr, nullptr);
  VideoType first(MEDIASUBTYPE_RGB24, 5, 3);
  Apply(&renderer, &first);
  ASSERT_EQ(source.Draw(&renderer, Pattern(16 * 3, 5)), S_OK);
  ASSERT_EQ(renderer.new_frame(), 1);
  VideoType second(MEDIASUBTYPE_RGB32, 7, -3);
  Apply(&renderer, &second);
  EXPECT_EQ(renderer.new_frame(), 0);
  EXPECT_FALSE(renderer.TakeNewFrame());
  const auto bytes = Pattern(7 * 4 * 3, 11);
  ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
  EXPECT_TRUE(renderer.TakeNewFrame());
  EXPECT_EQ(std::vector<uint8_t>(renderer.picture_buffer, renderer.picture_buffer + bytes.size()), bytes);
}

TEST(MovieRenderer, ShortSamplesShortPalettesAndRefusedTypes) {
  SampleSource source;
  D_CMovieRender renderer(nullptr, nullptr);
  // A sample shorter than one frame is not read and raises no new frame.
  VideoType rgb(MEDIASUBTYPE_RGB24, 3, 4);
  Apply(&renderer, &rgb);
  EXPECT_EQ(source.Draw(&renderer, Pattern(48, 1), 47), S_OK);
  EXPECT_FALSE(renderer.TakeNewFrame());
  EXPECT_EQ(renderer.DrawSample(nullptr), E_POINTER);

  // A palette of 3 entries in the block: those are taken, the rest left black.
  VideoType paletted(MEDIASUBTYPE_RGB8, 4, 4, 12);
  for (size_t i = 0; i < 12; ++i) paletted.block[sizeof(VIDEOINFOHEADER) + i] = static_cast<uint8_t>(i + 1);
  paletted.type.pbFormat = paletted.block.data();
  Apply(&renderer, &paletted);
  for (size_t i = 0; i < sizeof(renderer.palette); ++i) {
    EXPECT_EQ(renderer.palette[i], i < 12 ? i + 1 : 0) << i;
  }
  // A format block without a whole header is refused.
  VideoType cut(MEDIASUBTYPE_RGB24, 3, 4);
  cut.type.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  EXPECT_EQ(renderer.MediaTypeChosen(&cut.type), VFW_E_INVALIDMEDIATYPE);
  // A size with no picture is refused; the most negative height has no top-down counterpart.
  struct Size {
    int32_t width, height;
    HRESULT result;
  } sizes[] = {{0, 4, VFW_E_INVALIDMEDIATYPE},  {-3, 4, VFW_E_INVALIDMEDIATYPE},
               {3, 0, VFW_E_INVALIDMEDIATYPE},  {3, INT32_MIN, VFW_E_INVALIDMEDIATYPE},
               {3, -5, S_OK},                   {5, 3, S_OK}};
  for (const Size& z : sizes) {
    VideoType sized(MEDIASUBTYPE_RGB24, z.width, z.height);
    ASSERT_EQ(renderer.CheckRenderType(&sized.type), S_OK);
    EXPECT_EQ(renderer.MediaTypeChosen(&sized.type), z.result) << z.width << "x" << z.height;
    if (z.result == S_OK) {
      EXPECT_EQ(renderer.width, z.width);
      EXPECT_EQ(renderer.height, z.height < 0 ? -z.height : z.height);
      EXPECT_EQ(renderer.bottom_up, z.height < 0 ? 0 : 1);
    }
  }
  // So is a packed 4:2:2 width that ends in half a group, and an NV11 width that ends in part of
  // one: their last pixels have no chroma.
  struct Width {
    const GUID* subtype;
    int32_t width;
    HRESULT result;
  } widths[] = {{&MEDIASUBTYPE_YUY2, 7, VFW_E_INVALIDMEDIATYPE}, {&MEDIASUBTYPE_UYVY, 5, VFW_E_INVALIDMEDIATYPE},
                {&MEDIASUBTYPE_YVYU, 3, VFW_E_INVALIDMEDIATYPE}, {&MEDIASUBTYPE_NV11, 6, VFW_E_INVALIDMEDIATYPE},
                {&MEDIASUBTYPE_NV11, 8, S_OK},                   {&MEDIASUBTYPE_NV12, 7, S_OK}};
  for (const Width& w : widths) {
    VideoType yuv(*w.subtype, w.width, 4);
    ASSERT_EQ(renderer.CheckRenderType(&yuv.type), S_OK);
    EXPECT_EQ(renderer.MediaTypeChosen(&yuv.type), w.result) << w.width;
  }

  struct Case {
    const char* name;
    GUID major, subtype, format;
    HRESULT result;
  } cases[] = {
      {"audio major", MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, E_FAIL},
      {"other format before the major type", MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx, E_INVALIDARG},
      {"unknown subtype", MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, E_FAIL},
  };
  for (const Case& c : cases) {
    MediaTypeHolder type = testsupport::MakeType(c.major, c.subtype, c.format);
    EXPECT_EQ(renderer.CheckRenderType(&type), c.result) << c.name;
  }
  EXPECT_EQ(renderer.CheckRenderType(nullptr), E_POINTER);
}

}  // namespace
