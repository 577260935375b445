/*
 * Builds video media types with their format block attached, and hands raw bytes to a renderer as
 * pooled media samples. SampleSource sets up a one-buffer allocator, and each Draw borrows that
 * buffer, fills it, passes it to DrawSample and gives it back. The framework classes are
 * registered first because the allocator is created through CoCreateInstance.
 */
#pragma once
// Video media types and samples for feeding the movie renderer the way a decoder upstream does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/framework/allocator.h"
#include "media/movie/movie_renderer.h"

namespace movie_test {

using platform::com::CLSCTX_INPROC_SERVER;
using platform::com::CoCreateInstance;
using platform::com::E_FAIL;
using platform::com::GUID;
using platform::com::HRESULT;
using platform::com::S_OK;
using namespace platform::dshow;
using ZiDiv::D_CMovieRender;
using ZiDiv::InitMediaTypeHolder;
using ZiDiv::MediaTypeHolder;
using ZiDiv::RegisterFrameworkClasses;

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
    // The type points into this object's own vector, so it must not outlive the object, and block
    // must not be resized.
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
    // One buffer of 65536 bytes, which is the upper limit for the bytes given to Draw.
    ALLOCATOR_PROPERTIES want{1, 1 << 16, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
  }
  ~SampleSource() {
    allocator->Decommit();
    allocator->Release();
  }
  // A negative length reports bytes.size(); another value is reported as given, so 12 bytes can
  // claim a length of 5.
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

}  // namespace movie_test
