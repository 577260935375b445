/*
 * Copies audio bytes straight through while counting them, and adds the header last because its
 * size fields depend on the final count. OnStreamingStart clears the count and fixes the header's
 * length, ConvertSample places a sample after the bytes counted so far, ProcessInput takes back
 * the count of a sample that failed, and OnStreamingStop writes the header into the reserved room.
 * These four share the byte count and header size, so the start call has to precede the first
 * sample.
 */
#include "media/framework/wav_dest.h"

#include <cstring>
#include <new>
#include <vector>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

const CLSID CLSID_D_WavDest = {0x3C78B8E2, 0x6C4D, 0x11D1, {0xAD, 0xE2, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

namespace {

// The tags and sizes around the format block: "RIFF", size, "WAVE", "fmt " and size take 20 bytes
// before it, "data" and size take 8 after it.
constexpr uint32_t kHeaderBytesBesideFormat = 28;

void PutTag(uint8_t* at, const char* tag) { std::memcpy(at, tag, 4); }
// Writes the low byte first whatever the host's byte order, as RIFF requires: 300 becomes 2C 01 00
// 00.
void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

D_CBaseFilter* CreateWavDestEntry(IUnknown* outer, HRESULT* status) { return CreateWavDestFilter(outer, status); }

const FilterSetupRecord kWavDestSetup = {&CLSID_D_WavDest, u"WAV Dest", 0x200000, 0, nullptr};

}  // namespace

const FilterFactoryEntry FilterFactoryTable[] = {
    {u"WAV Dest", &CLSID_D_WavDest, CreateWavDestEntry, nullptr, &kWavDestSetup},
};
// Has to match the number of entries above, since the header declares the table without a length.
const int FilterFactoryCount = 1;

D_CWavDestOutputPin::D_CWavDestOutputPin(D_CTransformFilter* filter, HRESULT* status)
    : D_CTransformOutputPin(nullptr, filter, status, u"Out") {}

HRESULT D_CWavDestOutputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

D_CWavDestFilter::D_CWavDestFilter(IUnknown* outer, HRESULT* status) : D_CTransformFilter(nullptr, outer, CLSID_D_WavDest) {
  if (status != nullptr && Failed(*status)) return;
  // The pin goes into a local first, so that output_ receives it only once its constructor has
  // reported success through status.
  auto* output = new (std::nothrow) D_CWavDestOutputPin(this, status);
  if (output == nullptr) {
    if (status != nullptr) *status = E_OUTOFMEMORY;
    return;
  }
  if (status != nullptr && Failed(*status)) {
    delete output;
    return;
  }
  output_ = output;
  auto* input = new (std::nothrow) D_CTransformInputPin(nullptr, this, status, u"In");
  if (input == nullptr) {
    if (status != nullptr) *status = E_OUTOFMEMORY;
    return;
  }
  if (status != nullptr && Failed(*status)) {
    delete input;
    return;
  }
  input_ = input;
}

HRESULT D_CWavDestFilter::VetInputType(const MediaTypeHolder* type) {
  return type != nullptr && type->formattype == FORMAT_WaveFormatEx ? S_OK : S_FALSE;
}

HRESULT D_CWavDestFilter::VetConversion(const MediaTypeHolder* input, const MediaTypeHolder* /*output*/) {
  const HRESULT result = VetInputType(input);
  return Failed(result) ? result : S_OK;
}

HRESULT D_CWavDestFilter::OfferOutputType(int32_t position, MediaTypeHolder* type) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  type->majortype = MEDIATYPE_Stream;
  type->subtype = MEDIASUBTYPE_WAVE;
  return S_OK;
}

HRESULT D_CWavDestFilter::SizeOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (input_ == nullptr || !input_->IsConnected()) return E_UNEXPECTED;
  if (allocator == nullptr || properties == nullptr) return E_POINTER;
  properties->cBuffers = 1;
  properties->cbAlign = 1;
  // Giving the output buffer the size of the upstream one lets a full input sample fit without
  // being cut. The reference from GetAllocator is released as soon as the properties are read.
  IMemAllocator* theirs = nullptr;
  HRESULT result = input_->mem_input()->GetAllocator(&theirs);
  if (Failed(result)) return result;
  ALLOCATOR_PROPERTIES their_props{};
  result = theirs->GetProperties(&their_props);
  theirs->Release();
  if (Failed(result)) return result;
  properties->cbBuffer = their_props.cbBuffer;
  ALLOCATOR_PROPERTIES actual{};
  result = allocator->SetProperties(properties, &actual);
  if (Failed(result)) return result;
  // The allocator may grant less than was asked, and a smaller buffer would cut samples, so that
  // counts as failure.
  return actual.cBuffers < 1 || actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT D_CWavDestFilter::OnStreamingStart() {
  data_bytes_ = 0;
  header_size_ = input_->connection_type().cbFormat + kHeaderBytesBesideFormat;
  return S_OK;
}

HRESULT D_CWavDestFilter::ConvertSample(IMediaSample* input, IMediaSample* output) {
  if (input == nullptr || output == nullptr) return E_POINTER;
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  input->GetPointer(&from);
  output->GetPointer(&to);
  // A sample longer than the output buffer is cut to it, and the cut counted.
  int32_t length = input->GetActualDataLength();
  if (length < 0) length = 0;
  if (length > output->GetSize()) {
    length = output->GetSize();
    ++cut_samples_;
  }
  if (length > 0 && from != nullptr && to != nullptr) std::memcpy(to, from, static_cast<size_t>(length));
  REFERENCE_TIME start = 0, stop = 0;
  if (input->GetTime(&start, &stop) == S_OK) output->SetTime(&start, &stop);
  int64_t media_start = 0, media_stop = 0;
  if (input->GetMediaTime(&media_start, &media_stop) == S_OK) output->SetMediaTime(&media_start, &media_stop);
  MediaTypeHolder* type = nullptr;
  input->GetMediaType(&type);
  output->SetMediaType(type);
  if (type != nullptr) DeleteTaskMediaType(type);
  output->SetActualDataLength(length);

  const uint32_t written = static_cast<uint32_t>(output->GetActualDataLength());
  const uint64_t first = uint64_t{header_size_} + data_bytes_;
  // The header holds 32-bit sizes, so a sample that would push the file past that range is refused
  // before it is counted.
  if (first > UINT32_MAX || first + written > UINT32_MAX) return E_FAIL;
  data_bytes_ += written;
  // Byte positions replace the stream times copied above. With an 18-byte format the header takes
  // 46 bytes, so a first sample of 4096 bytes gets 46 to 4142 and the next one starts at 4142.
  REFERENCE_TIME at = static_cast<REFERENCE_TIME>(first);
  REFERENCE_TIME end = at + written;
  output->SetTime(&at, &end);
  return S_OK;
}

HRESULT D_CWavDestFilter::ProcessInput(IMediaSample* sample) {
  // ConvertSample counts the bytes before the outcome of the whole step is known. Without the
  // reset, a failed sample would leave a gap in the file and too large a size in the header.
  const uint32_t before = data_bytes_;
  const HRESULT result = D_CTransformFilter::ProcessInput(sample);
  if (result != S_OK) data_bytes_ = before;
  return result;
}

HRESULT D_CWavDestFilter::OnStreamingStop() {
  IPin* peer = output_ != nullptr ? output_->connected() : nullptr;
  if (peer == nullptr) return E_FAIL;
  void* asked = nullptr;
  HRESULT result = peer->QueryInterface(IID_IStream, &asked);
  if (Failed(result)) return result;
  auto* stream = static_cast<IStream*>(asked);
  const MediaTypeHolder& type = input_->connection_type();
  const uint32_t format = type.cbFormat;
  std::vector<uint8_t> header(uint64_t{format} + kHeaderBytesBesideFormat);
  uint8_t* h = header.data();
  PutTag(h, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes: 1000 data bytes behind a 46-byte
  // header give 1038.
  PutU32(h + 4, data_bytes_ + header_size_ - 8);
  PutTag(h + 8, "WAVE");
  PutTag(h + 12, "fmt ");
  PutU32(h + 16, format);
  if (format > 0 && type.pbFormat != nullptr) std::memcpy(h + 20, type.pbFormat, format);
  PutTag(h + 20 + format, "data");
  PutU32(h + 24 + format, data_bytes_);
  // The header goes into the room that the first sample's offset left free, so its length has to
  // equal header_size_; both are the format size plus 28.
  result = stream->Seek(0, STREAM_SEEK_SET, nullptr);
  if (Succeeded(result)) result = stream->Write(h, static_cast<uint32_t>(header.size()), nullptr);
  stream->Release();
  return result;
}

D_CWavDestFilter* CreateWavDestFilter(IUnknown* outer, HRESULT* status) {
  return new (std::nothrow) D_CWavDestFilter(outer, status);
}

}  // namespace ZiDiv
