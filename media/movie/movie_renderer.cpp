#include "media/movie/movie_renderer.h"

#include <cstring>
#include <new>

#include "media/core/memory.h"
#include "media/graphics/graphics_state.h"
#include "media/image/yuv.h"
#include "media/movie/movie_frame.h"

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

const CLSID kMovieRendererClass = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

bool IsYuv(int32_t format) { return format >= kVideoYv12 && format <= kVideoNv11; }

// The chroma bytes the format's splitter writes for a frame of this size.
int64_t SplitChromaBytes(int32_t format, int32_t w, int32_t h) {
  switch (format) {
    case kVideoYv12:
    case kVideoNv12:
      return 2 * static_cast<int64_t>(w / 2 + w % 2) * (h / 2 + h % 2);
    case kVideoNv11:
      return static_cast<int64_t>(w / 2) * h;
    default:
      return static_cast<int64_t>(w) * h;
  }
}

// A 4:2:0 frame (NV12: the Y plane, then rows of U, V pairs; YV12: the Y plane, then a V plane
// and a U plane) into the renderer's planes: Y at the frame's width, the U, V pairs at twice the
// chroma width. The chroma planes hold the halves of the frame's size rounded up, so that an odd
// width or height has chroma for its last column and row.
void SplitYuv420Frame(const uint8_t* data, int32_t w, int32_t h, bool nv12, uint8_t* y_plane, uint8_t* uv_plane) {
  const size_t cw = static_cast<size_t>(w / 2 + w % 2), ch = static_cast<size_t>(h / 2 + h % 2);
  const size_t y_bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::memcpy(y_plane, data, y_bytes);
  const uint8_t* chroma = data + y_bytes;
  if (nv12) {
    std::memcpy(uv_plane, chroma, 2 * cw * ch);
    return;
  }
  const uint8_t* v_plane = chroma;
  const uint8_t* u_plane = chroma + cw * ch;
  for (size_t i = 0; i < cw * ch; ++i) {
    uv_plane[2 * i] = u_plane[i];
    uv_plane[2 * i + 1] = v_plane[i];
  }
}

}  // namespace

int64_t VideoFrameBytes(int32_t format, int32_t width, int32_t height) {
  const int64_t w = width, h = height;
  switch (format) {
    case kVideoRgb24:
      return ((w * 3 + 3) & ~int64_t{3}) * h;
    case kVideoRgb32:
      return w * 4 * h;
    case kVideoRgb565:
    case kVideoRgb555:
      return ((w * 2 + 3) & ~int64_t{3}) * h;
    case kVideoRgb8:
      return ((w + 3) & ~int64_t{3}) * h;
    case kVideoYv12:
    case kVideoNv12:
      return w * h + 2 * (w / 2 + w % 2) * (h / 2 + h % 2);
    case kVideoNv11:
      return w * h + (w / 2) * h;
    default:  // packed 4:2:2
      return w * 2 * h;
  }
}

D_CMovieRender::D_CMovieRender(IUnknown* owner, HRESULT* status)
    : D_CBaseVideoRenderer(kMovieRendererClass, nullptr, owner, status) {
  if (status != nullptr) *status = S_OK;
}

D_CMovieRender::~D_CMovieRender() {
  if (picture_buffer != nullptr) FreeTrackedMemory(picture_buffer);
  if (plane_buffer != nullptr) FreeTrackedMemory(plane_buffer);
}

D_CMovieRender* CreateMovieRenderer(IUnknown* owner, HRESULT* status) {
  return new (std::nothrow) D_CMovieRender(owner, status);
}

HRESULT D_CMovieRender::CheckRenderType(const MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  if (type->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (type->majortype != MEDIATYPE_Video) return E_FAIL;
  struct Entry {
    const GUID* subtype;
    int32_t format;
  };
  static const Entry kOrder[] = {
      {&MEDIASUBTYPE_RGB8, kVideoRgb8},   {&MEDIASUBTYPE_RGB555, kVideoRgb555}, {&MEDIASUBTYPE_RGB565, kVideoRgb565},
      {&MEDIASUBTYPE_NV11, kVideoNv11},   {&MEDIASUBTYPE_YVYU, kVideoYvyu},     {&MEDIASUBTYPE_UYVY, kVideoUyvy},
      {&MEDIASUBTYPE_YUY2, kVideoYuy2},   {&MEDIASUBTYPE_NV12, kVideoNv12},     {&MEDIASUBTYPE_YV12, kVideoYv12},
      {&MEDIASUBTYPE_RGB32, kVideoRgb32}, {&MEDIASUBTYPE_RGB24, kVideoRgb24},
  };
  for (const Entry& entry : kOrder) {
    if (type->subtype == *entry.subtype) {
      sample_format = entry.format;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT D_CMovieRender::MediaTypeChosen(const MediaTypeHolder* type) {
  // A format block too short for the video header cannot describe a picture.
  if (type == nullptr || type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  VIDEOINFOHEADER header;
  std::memcpy(&header, type->pbFormat, sizeof(header));
  if (header.bmiHeader.biWidth <= 0 || header.bmiHeader.biHeight == 0 || header.bmiHeader.biHeight == INT32_MIN) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  // A packed 4:2:2 frame of odd width, or an NV11 frame whose width is no multiple of 4, ends
  // its rows in a part group that carries no chroma of its own: no decoder delivers one.
  const bool packed = sample_format == kVideoYuy2 || sample_format == kVideoUyvy || sample_format == kVideoYvyu;
  if ((packed && header.bmiHeader.biWidth % 2 != 0) || (sample_format == kVideoNv11 && header.bmiHeader.biWidth % 4 != 0)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  std::lock_guard<std::mutex> guard(frame_lock_);
  width = header.bmiHeader.biWidth;
  if (header.bmiHeader.biHeight < 0) {
    height = -header.bmiHeader.biHeight;
    bottom_up = 0;
  } else {
    height = header.bmiHeader.biHeight;
    bottom_up = 1;
  }
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  // Every type says for itself whether its samples go through the XRGB converter.
  convert_to_xrgb = IsYuv(sample_format) ? 1 : 0;
  switch (sample_format) {
    case kVideoRgb24:
      pitch = static_cast<int32_t>((w * 3 + 3) & ~3u);
      break;
    case kVideoRgb32:
      pitch = static_cast<int32_t>(w * 4);
      break;
    case kVideoRgb565:
    case kVideoRgb555:
      pitch = static_cast<int32_t>((w * 2 + 3) & ~3u);
      break;
    case kVideoRgb8: {
      pitch = static_cast<int32_t>((w + 3) & ~3u);
      // Only the entries the format block holds are taken; the rest stay black.
      std::memset(palette, 0, sizeof(palette));
      const uint32_t held = type->cbFormat - static_cast<uint32_t>(sizeof(VIDEOINFOHEADER));
      std::memcpy(palette, type->pbFormat + sizeof(VIDEOINFOHEADER), held < sizeof(palette) ? held & ~3u : sizeof(palette));
      break;
    }
    default: {
      pitch = static_cast<int32_t>(w * 4);
      bottom_up = 0;
      no_planes = GetSupportedShaderVersion() < 200 ? 1 : 0;
      y_width = width;
      y_height = height;
      y_pitch = width;
      // A 4:2:0 frame of odd width or height has chroma for its last column and row: the
      // rounded-up halves, their U, V pairs one row after another.
      if (sample_format == kVideoYv12 || sample_format == kVideoNv12) {
        uv_width = static_cast<int32_t>((w >> 1) + (w & 1));
        uv_height = static_cast<int32_t>((h >> 1) + (h & 1));
        uv_pitch = 2 * uv_width;
      } else if (sample_format == kVideoNv11) {
        uv_width = static_cast<int32_t>(w >> 2);
        uv_height = height;
        uv_pitch = static_cast<int32_t>(2 * (w >> 2));
      } else {
        uv_width = static_cast<int32_t>(w >> 1);
        uv_height = height;
        uv_pitch = static_cast<int32_t>(2 * (w >> 1));
      }
      break;
    }
  }
  if (picture_buffer != nullptr) FreeTrackedMemory(picture_buffer);
  if (plane_buffer != nullptr) FreeTrackedMemory(plane_buffer);
  picture_buffer = nullptr;
  plane_buffer = nullptr;
  uv_plane = nullptr;
  first_image_done = 0;
  EnsureFrameBuffers();
  new_frame_ = 0;
  format_set = 1;
  return S_OK;
}

void D_CMovieRender::EnsureFrameBuffers() {
  if (format_set == 0) return;
  if (picture_buffer == nullptr) {
    picture_buffer = static_cast<uint8_t*>(AllocTrackedMemory(static_cast<size_t>(pitch) * static_cast<size_t>(height), __FILE__, __LINE__));
  }
  // A YUV frame is split into its planes whatever the device: the picture is converted from
  // them, and a device that runs shaders takes them as they are.
  if (plane_buffer == nullptr && IsYuv(sample_format)) {
    const int64_t y_bytes = static_cast<int64_t>(y_height) * y_pitch;
    int64_t uv_bytes = static_cast<int64_t>(uv_pitch) * uv_height;
    const int64_t split = SplitChromaBytes(sample_format, width, height);
    if (split > uv_bytes) uv_bytes = split;
    plane_buffer = static_cast<uint8_t*>(AllocTrackedMemory(static_cast<size_t>(y_bytes + uv_bytes), __FILE__, __LINE__));
    uv_plane = plane_buffer != nullptr ? plane_buffer + y_bytes : nullptr;
  }
}

HRESULT D_CMovieRender::DrawSample(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(frame_lock_);
  EnsureFrameBuffers();
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  // A sample shorter than one frame of the connected format is not read.
  if (data == nullptr || format_set == 0 || sample->GetActualDataLength() < VideoFrameBytes(sample_format, width, height)) {
    return S_OK;
  }
  if (convert_to_xrgb == 1) {
    // YUV: the planes first; the picture is the video-range conversion of the planes, for every
    // frame without shaders and for the first with them (later ones go to the device as planes).
    if (plane_buffer == nullptr) return S_OK;
    switch (sample_format) {
      case kVideoYv12: SplitYuv420Frame(data, y_width, y_height, false, plane_buffer, uv_plane); break;
      case kVideoNv12: SplitYuv420Frame(data, y_width, y_height, true, plane_buffer, uv_plane); break;
      case kVideoYuy2: SplitYuy2FrameToPlanes(data, y_width, y_height, plane_buffer, uv_plane); break;
      case kVideoUyvy: SplitUyvyFrameToPlanes(data, y_width, y_height, plane_buffer, uv_plane); break;
      case kVideoYvyu: SplitYvyuFrameToPlanes(data, y_width, y_height, plane_buffer, uv_plane); break;
      case kVideoNv11: SplitNv11FrameToPlanes(data, y_width, y_height, plane_buffer, uv_plane); break;
      default: break;
    }
    if (picture_buffer != nullptr && (no_planes == 1 || first_image_done == 0)) {
      ConvertYuv420ToXrgb(plane_buffer, y_pitch, uv_plane, uv_pitch, y_width, y_height, uv_width, uv_height,
                          picture_buffer, pitch);
      first_image_done = 1;
    }
    new_frame_ = 1;
    return S_OK;
  }
  if (picture_buffer != nullptr) {
    first_image_done = 1;
    if (bottom_up == 1) {
      for (int32_t row = 0; row < height; ++row) {
        std::memcpy(picture_buffer + static_cast<size_t>(height - 1 - row) * pitch, data + static_cast<size_t>(row) * pitch,
                    static_cast<size_t>(pitch));
      }
    } else {
      std::memcpy(picture_buffer, data, static_cast<size_t>(pitch) * height);
    }
    new_frame_ = 1;
  }
  return S_OK;
}

}  // namespace ZiDiv
