// The sample grabber between a fake upstream output pin and a keeping downstream pin: the type
// it accepts, what its callback sees, and PCM collected through the sound converter's gathering
// function across its 1 MiB growths.
#include <gtest/gtest.h>

#include <cstring>

#include "media/core/memory.h"
#include "media/framework/sample_grabber.h"
#include "media/image/sound_samples.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// What the callback saw.
struct Seen {
  std::vector<REFERENCE_TIME> starts, stops;
  std::vector<int32_t> type_changes;
  HRESULT answer = S_OK;
  SampleGatherBuffer pcm{nullptr, 0, 0};
};

class Access final : public MediaSampleAccess {
 public:
  explicit Access(IMediaSample* sample) : sample_(sample) {}
  int GetPointer(uint8_t** data) override { return sample_->GetPointer(data) == S_OK ? 0 : -1; }
  int32_t GetActualDataLength() override { return sample_->GetActualDataLength(); }

 private:
  IMediaSample* sample_;
};

HRESULT Record(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, int32_t type_changed, void* value) {
  auto* seen = static_cast<Seen*>(value);
  seen->starts.push_back(*start);
  seen->stops.push_back(*stop);
  seen->type_changes.push_back(type_changed);
  Access access(sample);
  if (seen->answer == S_OK) CollectSampleIntoBuffer(&access, start, stop, type_changed, &seen->pcm);
  return seen->answer;
}

struct GrabberChain {
  GrabberChain() {
    RegisterFrameworkClasses();
    grabber = CreateSampleGrabberFilter(nullptr, &status);
    grabber->JoinFilterGraph(&graph, u"SampleGrabber");
    out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, 4096, 1, 0};
    in = downstream.Add<KeepingInputPin>();
  }
  ~GrabberChain() {
    upstream.Stop();
    grabber->Stop();
    downstream.Stop();
    out->Disconnect();
    grabber->PinAt(0)->Disconnect();
    grabber->PinAt(1)->Disconnect();
    in->Disconnect();
    delete grabber;
  }
  HRESULT Connect() {
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    HRESULT result = out->Connect(grabber->PinAt(0)->pin(), &type);
    if (result == S_OK) result = grabber->PinAt(1)->Connect(in, &type);
    if (result != S_OK) return result;
    // What the graph does with the reconnection the grabber asked for.
    out->Disconnect();
    grabber->PinAt(0)->Disconnect();
    return out->Connect(grabber->PinAt(0)->pin(), &type);
  }
  HRESULT PauseAll() {
    HRESULT result = downstream.Pause();
    if (result == S_OK) result = grabber->Pause();
    if (result == S_OK) result = upstream.Pause();
    return result;
  }
  HRESULT Push(const uint8_t* bytes, int32_t length, const REFERENCE_TIME* start) {
    IMediaSample* sample = nullptr;
    HRESULT result = out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (Failed(result)) return result;
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    sample->SetActualDataLength(length);
    if (start != nullptr) {
      REFERENCE_TIME from = *start, to = *start + 100;
      sample->SetTime(&from, &to);
    }
    result = out->DeliverSample(sample);
    sample->Release();
    return result;
  }
  HRESULT status = S_OK;
  ScriptedFilter upstream, downstream;
  RecordingGraph graph;
  D_CSampleGrabber* grabber;
  SizingOutputPin* out;
  KeepingInputPin* in;
};

TEST(SampleGrabber, CollectsEveryPcmSampleAcrossGrowthsAndPassesItOn) {
  const int32_t objects = LiveFrameworkObjectCount();
  {
    GrabberChain c;
    ASSERT_EQ(c.status, S_OK);
    MediaTypeHolder wanted = MakeType(TestGuid(100), TestGuid(1));
    ASSERT_EQ(c.grabber->SetGrabType(&wanted), S_OK);
    Seen seen;
    seen.pcm.output = static_cast<uint8_t*>(ZIDIV_ALLOC(16));
    seen.pcm.buffer_size = 16;
    ASSERT_EQ(c.grabber->SetGrabCallback(Record, &seen), S_OK);
    ASSERT_EQ(c.Connect(), S_OK);
    // Once reconnected both sides share one allocator: nothing is copied.
    EXPECT_FALSE(c.grabber->AllocatorsDiffer());
    ASSERT_EQ(c.PauseAll(), S_OK);
    ASSERT_EQ(c.grabber->PinAt(0)->NewSegment(1000, 5000, 1.0), S_OK);

    // 2.5 MiB of PCM in 4 KiB samples, a last short one.
    std::vector<uint8_t> pcm(2621440 + 100);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    REFERENCE_TIME time = 0;
    for (size_t at = 0; at < pcm.size(); at += 4096) {
      const int32_t length = static_cast<int32_t>(std::min<size_t>(4096, pcm.size() - at));
      ASSERT_EQ(c.Push(pcm.data() + at, length, &time), S_OK);
      time += 100;
    }
    ASSERT_EQ(seen.pcm.gathered, pcm.size());
    EXPECT_EQ(std::memcmp(seen.pcm.output, pcm.data(), pcm.size()), 0);
    // 16 bytes, two steps of 1 MiB, then half of the 2,097,168 bytes it held.
    EXPECT_EQ(seen.pcm.buffer_size, 16 + 2 * 1048576 + 1048584);
    EXPECT_EQ(c.in->received, pcm);
    // Times carry the segment start; the type change is reported with the first sample only.
    EXPECT_EQ(seen.starts[0], 1000);
    EXPECT_EQ(seen.stops[0], 1100);
    EXPECT_EQ(seen.starts[2], 1200);
    EXPECT_EQ(seen.type_changes[0], 1);
    EXPECT_EQ(seen.type_changes[1], 0);

    // An untimed sample gives the callback the segment start over zeros.
    const uint8_t few[3] = {1, 2, 3};
    ASSERT_EQ(c.Push(few, 3, nullptr), S_OK);
    EXPECT_EQ(seen.starts.back(), 1000);
    EXPECT_EQ(seen.stops.back(), 1000);
    // A refusing callback stops the sample and its answer reaches upstream.
    seen.answer = S_FALSE;
    const size_t received = c.in->received.size();
    EXPECT_EQ(c.Push(few, 3, nullptr), S_FALSE);
    EXPECT_EQ(c.in->received.size(), received);
    // Without a callback samples pass untouched.
    ASSERT_EQ(c.grabber->SetGrabCallback(nullptr, nullptr), S_OK);
    const size_t calls = seen.starts.size();
    EXPECT_EQ(c.Push(few, 3, nullptr), S_OK);
    EXPECT_EQ(seen.starts.size(), calls);
    EXPECT_EQ(c.in->received.size(), received + 3);

    MediaTypeHolder connected;
    InitMediaTypeHolder(&connected);
    ASSERT_EQ(c.grabber->GetGrabConnectionType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, TestGuid(1));
    FreeMediaTypeHolder(&connected);
    FreeMediaTypeHolder(&wanted);
    ZIDIV_FREE(seen.pcm.output);
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

TEST(SampleGrabber, AcceptsWhatItsTypeLeavesOpen) {
  HRESULT status = S_OK;
  D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &status);
  ASSERT_EQ(status, S_OK);
  const MediaTypeHolder offered = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  struct Case {
    MediaTypeHolder accepted;
    HRESULT result;
  };
  const Case cases[] = {
      {MakeType(com::GUID_NULL, TestGuid(9), TestGuid(9)), S_OK},  // no major type: anything
      {MakeType(TestGuid(100), com::GUID_NULL), S_OK},
      {MakeType(TestGuid(100), TestGuid(1)), S_OK},
      {MakeType(TestGuid(100), TestGuid(1), TestGuid(101)), S_OK},
      {MakeType(TestGuid(102), com::GUID_NULL), VFW_E_INVALID_MEDIA_TYPE},
      {MakeType(TestGuid(100), TestGuid(2)), VFW_E_INVALID_MEDIA_TYPE},
      {MakeType(TestGuid(100), TestGuid(1), TestGuid(103)), VFW_E_INVALID_MEDIA_TYPE},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(grabber->SetGrabType(&k.accepted), S_OK);
    EXPECT_EQ(grabber->VetInputType(&offered), k.result);
  }
  EXPECT_EQ(grabber->VetInputType(nullptr), E_POINTER);
  ASSERT_EQ(grabber->SetGrabType(nullptr), S_OK);
  EXPECT_EQ(grabber->VetInputType(&offered), S_OK);

  // The input proposes the accepted major type alone.
  MediaTypeHolder wanted = MakeType(TestGuid(100), TestGuid(1));
  ASSERT_EQ(grabber->SetGrabType(&wanted), S_OK);
  MediaTypeHolder proposed;
  InitMediaTypeHolder(&proposed);
  D_CBasePin* input = grabber->PinAt(0);
  ASSERT_EQ(input->ProposedMediaType(0, &proposed), S_OK);
  EXPECT_EQ(proposed.majortype, TestGuid(100));
  EXPECT_EQ(proposed.subtype, com::GUID_NULL);
  EXPECT_EQ(input->ProposedMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(input->ProposedMediaType(-1, &proposed), E_INVALIDARG);
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(input->EnumMediaTypes(&types), S_OK);
  types->Release();
  MediaTypeHolder connected;
  InitMediaTypeHolder(&connected);
  EXPECT_EQ(grabber->GetGrabConnectionType(&connected), VFW_E_NOT_CONNECTED);
  void* asked = nullptr;
  ASSERT_EQ(grabber->base_filter()->QueryInterface(IID_D_IGrabberSample, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<D_IGrabberSample*>(grabber));
  static_cast<D_IGrabberSample*>(asked)->Release();
  IPin* found = nullptr;
  ASSERT_EQ(grabber->FindPin(u"Out", &found), S_OK);
  EXPECT_EQ(found, grabber->PinAt(1)->pin());
  found->Release();
  FreeMediaTypeHolder(&wanted);
  FreeMediaTypeHolder(&proposed);
  delete grabber;
}

TEST(SampleGrabber, UpstreamWritesIntoTheCallersBuffer) {
  const int32_t objects = LiveFrameworkObjectCount();
  {
    GrabberChain c;
    uint8_t buffer[64] = {};
    // The output pin is made by the first asking; before that there is nothing to set.
    HRESULT status = S_OK;
    D_CSampleGrabber* fresh = CreateSampleGrabberFilter(nullptr, &status);
    EXPECT_EQ(fresh->SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 64, 1, 0}, buffer), E_POINTER);
    delete fresh;
    c.grabber->PinAt(1);
    EXPECT_EQ(c.grabber->SetGrabBuffer(ALLOCATOR_PROPERTIES{2, 64, 1, 0}, buffer), E_INVALIDARG);
    EXPECT_EQ(c.grabber->SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 64, 1, 0}, nullptr), E_POINTER);
    // Set twice: the first private allocator is replaced (and freed).
    ASSERT_EQ(c.grabber->SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 32, 1, 0}, buffer), S_OK);
    ASSERT_EQ(c.grabber->SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 64, 1, 0}, buffer), S_OK);

    auto* in = c.grabber->input();
    ALLOCATOR_PROPERTIES requirements{};
    ASSERT_EQ(in->GetAllocatorRequirements(&requirements), S_OK);
    EXPECT_EQ(requirements.cbBuffer, 64);
    IMemAllocator* own = nullptr;
    ASSERT_EQ(in->GetAllocator(&own), S_OK);
    // What the private allocator takes: no more than the caller's buffer, the same alignment.
    struct Case {
      ALLOCATOR_PROPERTIES request;
      HRESULT result;
    };
    const Case cases[] = {{{1, 128, 1, 0}, E_FAIL}, {{2, 64, 1, 0}, E_FAIL}, {{1, 64, 2, 0}, VFW_E_BADALIGN},
                          {{1, 64, 1, 4}, E_FAIL}, {{1, 16, 1, 0}, S_OK}};
    for (Case k : cases) {
      ALLOCATOR_PROPERTIES actual{};
      EXPECT_EQ(own->SetProperties(&k.request, &actual), k.result);
      if (k.result == S_OK) {
        EXPECT_EQ(actual.cbBuffer, 64);
      }
    }
    // Another allocator is refused.
    IMemAllocator* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    EXPECT_EQ(in->NotifyAllocator(other, 0), E_FAIL);
    other->Release();
    own->Release();

    c.out->wanted = ALLOCATOR_PROPERTIES{1, 64, 1, 0};
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    ASSERT_EQ(c.out->Connect(in->pin(), &type), S_OK);
    EXPECT_EQ(c.out->allocator(), in->allocator());
    ASSERT_EQ(c.grabber->PinAt(1)->Connect(c.in, &type), S_OK);
    EXPECT_EQ(c.grabber->SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 64, 1, 0}, buffer), E_INVALIDARG);
    Seen seen;
    ASSERT_EQ(c.grabber->SetGrabCallback(Record, &seen), S_OK);
    ASSERT_EQ(c.PauseAll(), S_OK);
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(c.Push(bytes, 5, nullptr), S_OK);
    EXPECT_EQ(std::memcmp(buffer, bytes, 5), 0);
    EXPECT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(c.in->received, std::vector<uint8_t>(bytes, bytes + 5));
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

// The private allocator over the caller's buffer: nothing before its properties are set, one
// sample past the prefix, read-only buffers refused when the filter changes the data, and the
// requirements the input pin states with and without the buffer.
TEST(SampleGrabber, ThePrivateAllocatorServesOneSamplePastThePrefix) {
  const int32_t objects = LiveFrameworkObjectCount();
  uint8_t buffer[67] = {};  // an odd size: 4 bytes of prefix and 63 of data
  {
    HRESULT status = S_OK;
    D_CSampleGrabber writing(nullptr, &status, true);
    ASSERT_EQ(status, S_OK);
    void* none = nullptr;
    EXPECT_EQ(writing.InnerQueryInterface(IID_D_IGrabberSample, nullptr), E_POINTER);
    EXPECT_EQ(writing.InnerQueryInterface(IID_IBaseFilter, &none), S_OK);
    static_cast<IBaseFilter*>(none)->Release();
    auto* in = writing.input();
    ALLOCATOR_PROPERTIES requirements{};
    EXPECT_EQ(in->GetAllocatorRequirements(nullptr), E_POINTER);
    EXPECT_EQ(in->GetAllocatorRequirements(&requirements), E_NOTIMPL);  // no buffer, nothing downstream
    ASSERT_NE(writing.PinAt(1), nullptr);
    ASSERT_EQ(writing.SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 63, 1, 4}, buffer), S_OK);
    ASSERT_EQ(in->GetAllocatorRequirements(&requirements), S_OK);
    EXPECT_EQ(requirements.cBuffers, 1);
    EXPECT_EQ(requirements.cbBuffer, 63);
    EXPECT_EQ(requirements.cbAlign, 1);
    EXPECT_EQ(requirements.cbPrefix, 4);

    IMemAllocator* own = nullptr;
    ASSERT_EQ(in->GetAllocator(&own), S_OK);
    EXPECT_EQ(in->GetAllocator(nullptr), E_POINTER);
    EXPECT_EQ(in->NotifyAllocator(own, 1), E_FAIL);  // the filter writes into its samples
    EXPECT_EQ(own->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES request{1, 40, 1, 4}, actual{};
    ASSERT_EQ(own->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 63);
    EXPECT_EQ(actual.cbPrefix, 4);
    ASSERT_EQ(own->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(own->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    EXPECT_EQ(data, buffer + 4);
    EXPECT_EQ(sample->GetSize(), 63);
    EXPECT_EQ(sample->GetActualDataLength(), 63);
    std::memset(data, 0x5A, 63);
    sample->Release();
    EXPECT_EQ(own->Decommit(), S_OK);
    own->Release();
  }
  // The buffer stays the caller's: written through the sample, never freed or cleared.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[4], 0x5A);
  EXPECT_EQ(buffer[66], 0x5A);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

// A downstream pin that proposes one type of its own.
class ProposingInputPin final : public KeepingInputPin {
 public:
  ProposingInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : KeepingInputPin(filter, lock) {}
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    FreeMediaTypeHolder(type);
    *type = MakeType(TestGuid(100), TestGuid(7), TestGuid(101));
    return S_OK;
  }
};

// The input pin offers the accepted major type while its output is unconnected; once the output
// is connected it offers what the downstream pin offers.
TEST(SampleGrabber, TheInputOffersItsOwnTypeUntilTheOutputIsConnected) {
  RegisterFrameworkClasses();
  HRESULT status = S_OK;
  D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &status);
  ASSERT_EQ(status, S_OK);
  RecordingGraph graph;
  grabber->JoinFilterGraph(&graph, u"SampleGrabber");
  ScriptedFilter upstream, downstream;
  auto* out = upstream.Add<SizingOutputPin>();
  auto* in = downstream.Add<ProposingInputPin>();
  MediaTypeHolder wanted = MakeType(TestGuid(100), TestGuid(1));
  ASSERT_EQ(grabber->SetGrabType(&wanted), S_OK);
  const auto first_offered = [&](GUID* subtype, GUID* major) {
    IEnumMediaTypes* types = nullptr;
    HRESULT result = grabber->PinAt(0)->EnumMediaTypes(&types);
    if (result != S_OK) return result;
    MediaTypeHolder* type = nullptr;
    uint32_t fetched = 0;
    result = types->Next(1, &type, &fetched);
    if (result == S_OK && fetched == 1) {
      *subtype = type->subtype;
      *major = type->majortype;
      DeleteTaskMediaType(type);
    }
    types->Release();
    return result;
  };
  GUID subtype{}, major{};
  EXPECT_EQ(grabber->PinAt(0)->EnumMediaTypes(nullptr), E_POINTER);
  ASSERT_EQ(first_offered(&subtype, &major), S_OK);
  EXPECT_EQ(major, TestGuid(100));
  EXPECT_EQ(subtype, GUID_NULL);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(out->Connect(grabber->PinAt(0)->pin(), &type), S_OK);
  ASSERT_EQ(grabber->PinAt(1)->Connect(in, &type), S_OK);
  ASSERT_EQ(first_offered(&subtype, &major), S_OK);
  EXPECT_EQ(subtype, TestGuid(7));
  out->Disconnect();
  grabber->PinAt(0)->Disconnect();
  grabber->PinAt(1)->Disconnect();
  in->Disconnect();
  grabber->JoinFilterGraph(nullptr, nullptr);
  FreeMediaTypeHolder(&wanted);
  delete grabber;
}

// The pins are named "Input" and "Output" and found by the ids "In" and "Out".
TEST(SampleGrabber, PinsAreNamedInputAndOutputAndFoundAsInAndOut) {
  HRESULT status = S_OK;
  D_CSampleGrabber* grabber = CreateSampleGrabberFilter(nullptr, &status);
  ASSERT_EQ(status, S_OK);
  const struct {
    int index;
    const char16_t* name;
    const char16_t* id;
    PIN_DIRECTION direction;
  } kPins[] = {{0, u"Input", u"In", PINDIR_INPUT}, {1, u"Output", u"Out", PINDIR_OUTPUT}};
  for (const auto& k : kPins) {
    D_CBasePin* pin = grabber->PinAt(k.index);
    ASSERT_NE(pin, nullptr);
    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), k.name);
    EXPECT_EQ(info.dir, k.direction);
    info.pFilter->Release();
    char16_t* id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), k.id);
    CoTaskMemFree(id);
  }
  delete grabber;
}


// Committing the private allocator again with the properties unchanged makes nothing anew: the
// sample over the caller's buffer is the same object, with the data length it was given. Setting
// the properties again, even to the same values, makes the sample again (its length the full
// size once more).
TEST(SampleGrabber, ARecommitWithUnchangedPropertiesKeepsTheSampleItMade) {
  const int32_t objects = LiveFrameworkObjectCount();
  uint8_t buffer[63] = {};  // an odd size
  {
    HRESULT status = S_OK;
    D_CSampleGrabber grabber(nullptr, &status, false);
    ASSERT_EQ(status, S_OK);
    ASSERT_NE(grabber.PinAt(1), nullptr);
    ASSERT_EQ(grabber.SetGrabBuffer(ALLOCATOR_PROPERTIES{1, 63, 1, 0}, buffer), S_OK);
    IMemAllocator* own = nullptr;
    ASSERT_EQ(grabber.input()->GetAllocator(&own), S_OK);
    ALLOCATOR_PROPERTIES request{1, 63, 1, 0}, actual{};
    ASSERT_EQ(own->SetProperties(&request, &actual), S_OK);
    struct Step {
      const char* name;
      bool set_again;        // SetProperties between the decommit and the commit
      int32_t length_found;  // the sample's data length as GetBuffer hands it out
      int32_t length_left;   // what the taker leaves in it
    } steps[] = {
        {"first commit: a new sample", false, 63, 5},
        {"unchanged: the same sample", false, 5, 9},
        {"set again: a new sample", true, 63, 11},
        {"unchanged after that: kept", false, 11, 2},
    };
    IMediaSample* last = nullptr;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.set_again) {
        ASSERT_EQ(own->SetProperties(&request, &actual), S_OK);
      }
      ASSERT_EQ(own->Commit(), S_OK);
      IMediaSample* sample = nullptr;
      ASSERT_EQ(own->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
      uint8_t* data = nullptr;
      ASSERT_EQ(sample->GetPointer(&data), S_OK);
      EXPECT_EQ(data, buffer);
      EXPECT_EQ(sample->GetActualDataLength(), step.length_found);
      if (step.length_found != 63) {
        EXPECT_EQ(sample, last);
      }
      last = sample;
      sample->SetActualDataLength(step.length_left);
      sample->Release();
      ASSERT_EQ(own->Decommit(), S_OK);
    }
    own->Release();
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

}  // namespace
