// The movie renderer fed frames of each kind it accepts: the picture it keeps equals the image
// library's conversion of the same frame (or the rows reversed for bottom-up RGB), a type change
// from YUV to RGB converts correctly, and malformed input is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/framework/allocator.h"
#include "media/image/yuv.h"
#include "media/movie/movie_renderer.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// A FORMAT_VideoInfo type of a subtype and size, with `extra` bytes after the header.
struct VideoType {
  VideoType(const GUID& subtype, int32_t width, int32_t height, size_t extra = 0) : block(sizeof(VIDEOINFOHEADER) + extra) {
    InitMediaTypeHolder(&type);
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER header{};
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    std::memcpy(block.data(), &header, sizeof(header));
    type.cbFormat = static_cast<uint32_t>(block.size());
    type.pbFormat = block.data();
  }
  MediaTypeHolder type;
  std::vector<uint8_t> block;
};

struct SampleSource {
  SampleSource() {
    RegisterFrameworkClasses();
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                     reinterpret_cast<void**>(&allocator));
    ALLOCATOR_PROPERTIES want{1, 1 << 16, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
  }
  ~SampleSource() {
    allocator->Decommit();
    allocator->Release();
  }
  HRESULT Draw(D_CMovieRender* renderer, const std::vector<uint8_t>& bytes, int32_t length = -1) {
    IMediaSample* sample = nullptr;
    if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return E_FAIL;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, bytes.data(), bytes.size());
    sample->SetActualDataLength(length < 0 ? static_cast<int32_t>(bytes.size()) : length);
    const HRESULT result = renderer->DrawSample(sample);
    sample->Release();
    return result;
  }
  IMemAllocator* allocator = nullptr;
};

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

using Converter = int (*)(const uint8_t*, int, int, BASEIMAGE*);

// The image library's own conversion of a frame, as the picture the renderer must keep.
std::vector<uint8_t> Converted(Converter convert, const std::vector<uint8_t>& frame, int w, int h) {
  BASEIMAGE image{};
  EXPECT_EQ(CreateBaseImageXRGB8(w, h, &image), 0);
  std::memset(image.pixels, 0, static_cast<size_t>(image.pitch) * h);
  EXPECT_EQ(convert(frame.data(), w, h, &image), 0);
  std::vector<uint8_t> out(static_cast<uint8_t*>(image.pixels), static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(w) * 4 * h);
  ReleaseBaseImage(&image);
  return out;
}

void Apply(D_CMovieRender* renderer, VideoType* type) {
  ASSERT_EQ(renderer->CheckRenderType(&type->type), S_OK);
  ASSERT_EQ(renderer->MediaTypeChosen(&type->type), S_OK);
}

TEST(MovieRenderer, YuvFramesEqualTheImageLibrarysConversion) {
  struct Case {
    const char* name;
    const GUID* subtype;
    int32_t format;
    Converter convert;
  } cases[] = {
      {"YV12", &MEDIASUBTYPE_YV12, kVideoYv12, DecodeYv12FrameToXrgb},
      {"NV12", &MEDIASUBTYPE_NV12, kVideoNv12, DecodeNv12FrameToXrgb},
      {"YUY2", &MEDIASUBTYPE_YUY2, kVideoYuy2, DecodeYuy2FrameToXrgb},
      {"UYVY", &MEDIASUBTYPE_UYVY, kVideoUyvy, DecodeUyvyFrameToXrgb},
      {"YVYU", &MEDIASUBTYPE_YVYU, kVideoYvyu, DecodeYvyuFrameToXrgb},
      {"NV11", &MEDIASUBTYPE_NV11, kVideoNv11, DecodeNv11FrameToXrgb},
  };
  const int w = 16, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSource source;
    D_CMovieRender renderer(nullptr, nullptr);
    VideoType type(*c.subtype, w, h);  // positive height: YUV is top-down all the same
    Apply(&renderer, &type);
    EXPECT_EQ(renderer.sample_format, c.format);
    EXPECT_EQ(renderer.pitch, w * 4);
    EXPECT_EQ(renderer.convert_to_xrgb, 1);
    EXPECT_EQ(renderer.bottom_up, 0);
    for (uint32_t frame = 1; frame <= 2; ++frame) {
      const auto bytes = Pattern(static_cast<size_t>(VideoFrameBytes(c.format, w, h)), frame);
      ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
      ASSERT_TRUE(renderer.TakeNewFrame());
      ASSERT_NE(renderer.picture_buffer, nullptr);
      if (renderer.plane_buffer != nullptr) break;  // with planes only the first frame is a picture
      EXPECT_EQ(std::vector<uint8_t>(renderer.picture_buffer, renderer.picture_buffer + w * 4 * h),
                Converted(c.convert, bytes, w, h));
    }
  }
}

// NV12 pictures are made eight pixels at a time where the size allows and by the plain loop
// elsewhere; every size, and planes at the ends of their range, must give the image library's
// pixels, frame after frame.
TEST(MovieRenderer, Nv12FramesOfEverySizeEqualTheImageLibrarysConversion) {
  struct Case {
    int w, h;
    bool extremes;  // Y, U and V only 0, 16, 128, 235 or 255, in every mix
  } cases[] = {{8, 2, false}, {24, 4, false}, {64, 32, false}, {40, 10, true}, {12, 4, false}, {16, 5, false}, {6, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.extremes ? " extremes" : ""));
    SampleSource source;
    D_CMovieRender renderer(nullptr, nullptr);
    VideoType type(MEDIASUBTYPE_NV12, c.w, c.h);
    Apply(&renderer, &type);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
      auto bytes = Pattern(static_cast<size_t>(VideoFrameBytes(kVideoNv12, c.w, c.h)), 40 + frame);
      if (c.extremes) {
        const uint8_t ends[] = {0, 16, 128, 235, 255};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = ends[(i * frame + i / 5 + i / 25) % 5];
      }
      ASSERT_EQ(source.Draw(&renderer, bytes), S_OK);
      ASSERT_TRUE(renderer.TakeNewFrame());
      ASSERT_NE(renderer.picture_buffer, nullptr);
      // The last row of an odd height has no chroma row of its own and is not converted.
      const size_t compared = static_cast<size_t>(c.w) * 4 * (c.h & ~1);
      auto expected = Converted(DecodeNv12FrameToXrgb, bytes, c.w, c.h);
      expected.resize(compared);
      EXPECT_EQ(std::vector<uint8_t>(renderer.picture_buffer, renderer.picture_buffer + compared), expected);
      if (renderer.plane_buffer != nullptr) break;  // with planes only the first frame is a picture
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
