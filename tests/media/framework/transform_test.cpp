// The transform and in-place transform filters between a fake upstream output pin and a
// downstream pin that keeps what it receives: a test filter XORs each byte, and drops samples
// whose first byte is 0xFF.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/framework/transform.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

constexpr uint8_t kKey = 0x5A;

class XorTransform final : public D_CTransformFilter {
 public:
  XorTransform() : D_CTransformFilter("xor", nullptr, TestGuid(40)) {}
  HRESULT ConvertSample(IMediaSample* input, IMediaSample* output) override {
    uint8_t* from = nullptr;
    uint8_t* to = nullptr;
    input->GetPointer(&from);
    output->GetPointer(&to);
    const int32_t length = input->GetActualDataLength();
    if (length > 0 && from[0] == 0xFF) return S_FALSE;
    for (int32_t i = 0; i < length; ++i) to[i] = from[i] ^ kKey;
    output->SetActualDataLength(length);
    return convert_result;
  }
  HRESULT VetInputType(const MediaTypeHolder* type) override {
    return type->subtype == TestGuid(1) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT VetConversion(const MediaTypeHolder*, const MediaTypeHolder*) override { return S_OK; }
  HRESULT SizeOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    ALLOCATOR_PROPERTIES want{2, 64, properties->cbAlign, 0}, actual{};
    return allocator->SetProperties(&want, &actual);
  }
  HRESULT OfferOutputType(int32_t position, MediaTypeHolder* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    FreeMediaTypeHolder(type);
    return CopyMediaTypeHolder(type, &input_pin()->connection_type());
  }
  HRESULT OnStreamingStart() override {
    ++starts;
    return start_result;
  }
  HRESULT OnStreamingStop() override {
    ++stops;
    return stop_result;
  }
  // The connection steps, each noted with its pin's direction.
  HRESULT VetPeerPin(PIN_DIRECTION direction, IPin*) override { return Note("vet", direction, vet_result); }
  HRESULT OnTypeAgreed(PIN_DIRECTION direction, const MediaTypeHolder*) override {
    return Note("type", direction, S_OK);
  }
  HRESULT OnPinConnected(PIN_DIRECTION direction, IPin*) override {
    return Note("connected", direction, connected_result);
  }
  HRESULT OnPinDisconnect(PIN_DIRECTION direction) override { return Note("disconnect", direction, E_FAIL); }
  HRESULT Note(const char* step, PIN_DIRECTION direction, HRESULT result) {
    hooks.push_back(std::string(step) + (direction == PINDIR_INPUT ? " in" : " out"));
    return result;
  }
  // The answer to a quality notice from downstream; unset, the transform filter's own.
  HRESULT HandleQualityNotice(Quality notice) override {
    ++notices;
    return quality_result.has_value() ? *quality_result : D_CTransformFilter::HandleQualityNotice(notice);
  }
  HRESULT convert_result = S_OK, start_result = S_OK, stop_result = S_OK;
  HRESULT vet_result = S_OK, connected_result = S_OK;
  std::optional<HRESULT> quality_result;
  int notices = 0;
  int starts = 0, stops = 0;
  std::vector<std::string> hooks;
};

class XorInPlace final : public D_CTransInPlaceFilter {
 public:
  explicit XorInPlace(bool modifies = true) : D_CTransInPlaceFilter("xor in place", nullptr, TestGuid(41), nullptr, modifies) {}
  HRESULT VetInputType(const MediaTypeHolder* type) override {
    return type->subtype == TestGuid(1) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT ConvertInPlace(IMediaSample* sample) override {
    int64_t start = -1, stop = -1;
    if (sample->GetMediaTime(&start, &stop) != S_OK) start = stop = -1;
    media_times.emplace_back(start, stop);
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    const int32_t length = sample->GetActualDataLength();
    if (length > 0 && bytes[0] == 0xFF) return S_FALSE;
    for (int32_t i = 0; i < length; ++i) bytes[i] ^= kKey;
    return S_OK;
  }
  // The media times of each sample worked on (-1, -1 for one that has none).
  std::vector<std::pair<int64_t, int64_t>> media_times;
};

// An upstream sample holding the bytes; the upstream allocator's failure when it gives none.
HRESULT Filled(SizingOutputPin* out, const std::vector<uint8_t>& bytes, IMediaSample** sample, uint8_t** buffer) {
  const HRESULT result = out->ObtainDeliveryBuffer(sample, nullptr, nullptr, 0);
  if (Failed(result)) return result;
  (*sample)->GetPointer(buffer);
  std::memcpy(*buffer, bytes.data(), bytes.size());
  (*sample)->SetActualDataLength(static_cast<int32_t>(bytes.size()));
  return S_OK;
}

// Fills an upstream sample, stamps it and delivers it.
HRESULT Push(SizingOutputPin* out, std::vector<uint8_t> bytes, REFERENCE_TIME start, bool sync,
             std::vector<uint8_t>* left = nullptr) {
  uint8_t* buffer = nullptr;
  IMediaSample* sample = nullptr;
  HRESULT result = Filled(out, bytes, &sample, &buffer);
  if (Failed(result)) return result;
  REFERENCE_TIME stop = start + 10;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(sync ? 1 : 0);
  result = out->DeliverSample(sample);
  if (left != nullptr) left->assign(buffer, buffer + bytes.size());
  sample->Release();
  return result;
}

// Delivers the bytes in an upstream sample of stream 5, not the media stream.
HRESULT PushOtherStream(SizingOutputPin* out, const std::vector<uint8_t>& bytes) {
  uint8_t* buffer = nullptr;
  IMediaSample* sample = nullptr;
  HRESULT result = Filled(out, bytes, &sample, &buffer);
  if (Failed(result)) return result;
  void* second = nullptr;
  result = sample->QueryInterface(IID_IMediaSample2, &second);
  if (Succeeded(result)) {
    auto* sample2 = static_cast<IMediaSample2*>(second);
    AM_SAMPLE2_PROPERTIES record{};
    result = sample2->GetProperties(sizeof(record), reinterpret_cast<uint8_t*>(&record));
    record.dwStreamId = 5;
    if (Succeeded(result)) result = sample2->SetProperties(sizeof(record), reinterpret_cast<const uint8_t*>(&record));
    sample2->Release();
  }
  if (Succeeded(result)) result = out->DeliverSample(sample);
  sample->Release();
  return result;
}

std::vector<uint8_t> Xored(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b ^= kKey;
  return bytes;
}

// Stops the three filters of a chain and takes its connections apart.
void TakeApart(ScriptedFilter& upstream, D_CBaseFilter& filter, ScriptedFilter& downstream, D_CBasePin* out,
               D_CBasePin* in) {
  upstream.Stop();
  filter.Stop();
  downstream.Stop();
  out->Disconnect();
  filter.PinAt(0)->Disconnect();
  filter.PinAt(1)->Disconnect();
  in->Disconnect();
}

struct TransformChain {
  explicit TransformChain(bool downstream_allocator_busy) {
    RegisterFrameworkClasses();
    filter.JoinFilterGraph(&graph, u"xor");
    out = upstream.Add<SizingOutputPin>();
    in = downstream.Add<KeepingInputPin>();
    if (downstream_allocator_busy) {
      // A committed downstream allocator refuses new sizes: the transform falls back to its own.
      in->GetAllocator(&busy);
      ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
      busy->SetProperties(&request, &actual);
      busy->Commit();
    }
  }
  ~TransformChain() {
    TakeApart(upstream, filter, downstream, out, in);
    if (busy != nullptr) {
      busy->Decommit();
      busy->Release();
    }
  }
  HRESULT Connect() {
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    HRESULT result = out->Connect(filter.PinAt(0)->pin(), &type);
    if (result != S_OK) return result;
    return filter.PinAt(1)->Connect(in, nullptr);
  }
  HRESULT PauseAll() {
    HRESULT result = downstream.Pause();
    if (result == S_OK) result = filter.Pause();
    if (result == S_OK) result = upstream.Pause();
    return result;
  }
  ScriptedFilter upstream, downstream;
  XorTransform filter;
  RecordingGraph graph;
  SizingOutputPin* out;
  KeepingInputPin* in;
  IMemAllocator* busy = nullptr;
};

int QualityEvents(RecordingGraph& graph) {
  int count = 0;
  for (const auto& e : graph.sink.events) count += e.code == EC_QUALITY_CHANGE;
  return count;
}

TEST(TransformFilter, XorChainWithEitherAllocatorCarriesPropertiesAndSkips) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    const int32_t objects = LiveFrameworkObjectCount();
    {
      TransformChain c(busy);
      ASSERT_EQ(c.Connect(), S_OK);
      auto* xout = c.filter.output_pin();
      ASSERT_NE(xout->allocator(), nullptr);
      EXPECT_EQ(xout->allocator() == c.busy, false);
      EXPECT_EQ(c.in->allocator(), xout->allocator());
      EXPECT_TRUE(MediaTypesEqual(&c.in->connection_type(), &c.filter.input_pin()->connection_type()));
      ASSERT_EQ(c.PauseAll(), S_OK);
      EXPECT_EQ(c.filter.starts, 1);

      ASSERT_EQ(Push(c.out, {1, 2, 3}, 100, true), S_OK);
      EXPECT_EQ(c.in->received, Xored({1, 2, 3}));
      EXPECT_EQ(c.in->sample_properties().tStart, 100);
      EXPECT_EQ(c.in->sample_properties().tStop, 110);
      EXPECT_EQ(c.in->flags.back() & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT),
                AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT);
      // Skipped samples: S_OK upstream, nothing downstream, one quality event per pause.
      EXPECT_EQ(Push(c.out, {0xFF, 9}, 200, false), S_OK);
      EXPECT_TRUE(c.filter.sample_skipped());
      EXPECT_EQ(Push(c.out, {0xFF, 8}, 210, false), S_OK);
      EXPECT_EQ(QualityEvents(c.graph), 1);
      ASSERT_EQ(Push(c.out, {4}, 220, false), S_OK);
      EXPECT_FALSE(c.filter.sample_skipped());
      EXPECT_EQ(c.in->received, Xored({1, 2, 3, 4}));
      EXPECT_EQ(c.in->flags.back() & AM_SAMPLE_SPLICEPOINT, 0u);
      // A sample that arrives after the stop is refused.
      IMediaSample* late = nullptr;
      ASSERT_EQ(c.out->ObtainDeliveryBuffer(&late, nullptr, nullptr, 0), S_OK);
      ASSERT_EQ(c.filter.Stop(), S_OK);
      EXPECT_EQ(c.filter.stops, 1);
      EXPECT_EQ(c.out->DeliverSample(late), VFW_E_WRONG_STATE);
      late->Release();
      ASSERT_EQ(c.upstream.Stop(), S_OK);
      ASSERT_EQ(c.PauseAll(), S_OK);
      EXPECT_EQ(Push(c.out, {0xFF}, 240, false), S_OK);
      EXPECT_EQ(QualityEvents(c.graph), 2);
      // A failing conversion goes back upstream unchanged.
      c.filter.convert_result = E_ABORT;
      EXPECT_EQ(Push(c.out, {6}, 250, false), E_ABORT);
      c.filter.convert_result = S_OK;
      // End of stream is refused during a flush and passed on otherwise.
      ASSERT_EQ(c.filter.input_pin()->BeginFlush(), S_OK);
      EXPECT_EQ(c.filter.input_pin()->EndOfStream(), S_FALSE);
      EXPECT_EQ(c.in->ends, 0);
      ASSERT_EQ(c.filter.input_pin()->EndFlush(), S_OK);
      EXPECT_EQ(c.filter.input_pin()->EndOfStream(), S_OK);
      EXPECT_EQ(c.in->ends, 1);
      EXPECT_EQ(c.filter.input_pin()->NewSegment(1, 2, 0.5), S_OK);
      EXPECT_EQ(c.in->segment_rate(), 0.5);
    }
    EXPECT_EQ(LiveFrameworkObjectCount(), objects);
  }
}

// A sample of a stream other than the media stream goes downstream as it came, unconverted;
// a flush through the filter reaches the downstream pin and ends there.
// The output sample takes the input's type-specific flags and every sample flag but the type
// change, which stays the output sample's own: a new type on the input is not announced
// downstream as a new output type.
TEST(TransformFilter, TheOutputSampleKeepsItsOwnTypeChangeAndTakesTheInputsOtherFlags) {
  TransformChain c(false);
  ASSERT_EQ(c.Connect(), S_OK);
  ASSERT_EQ(c.PauseAll(), S_OK);
  uint8_t* buffer = nullptr;
  IMediaSample* sample = nullptr;
  ASSERT_EQ(Filled(c.out, {1, 2, 3}, &sample, &buffer), S_OK);
  MediaTypeHolder same = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(sample->SetMediaType(&same), S_OK);
  sample->SetSyncPoint(1);
  void* second = nullptr;
  ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, &second), S_OK);
  auto* sample2 = static_cast<IMediaSample2*>(second);
  AM_SAMPLE2_PROPERTIES record{};
  ASSERT_EQ(sample2->GetProperties(32, reinterpret_cast<uint8_t*>(&record)), S_OK);
  record.dwTypeSpecificFlags = 0x1234;
  ASSERT_EQ(sample2->SetProperties(32, reinterpret_cast<const uint8_t*>(&record)), S_OK);
  sample2->Release();
  EXPECT_EQ(c.out->DeliverSample(sample), S_OK);
  sample->Release();
  EXPECT_EQ(c.in->received, Xored({1, 2, 3}));
  ASSERT_FALSE(c.in->flags.empty());
  EXPECT_EQ(c.in->flags.back() & AM_SAMPLE_TYPECHANGED, 0u);
  EXPECT_NE(c.in->flags.back() & AM_SAMPLE_SPLICEPOINT, 0u);
  EXPECT_EQ(c.in->sample_properties().dwTypeSpecificFlags, 0x1234u);
}

TEST(TransformFilter, ASampleOfAnotherStreamPassesUnconvertedAndFlushesReachDownstream) {
  TransformChain c(false);
  ASSERT_EQ(c.Connect(), S_OK);
  ASSERT_EQ(c.PauseAll(), S_OK);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  EXPECT_EQ(PushOtherStream(c.out, bytes), S_OK);
  EXPECT_EQ(c.in->received, bytes);  // not XORed
  EXPECT_EQ(Push(c.out, {1, 2}, 100, true), S_OK);
  EXPECT_EQ(c.in->received.size(), bytes.size() + 2);
  EXPECT_EQ(c.in->received.back(), 2 ^ kKey);  // the media stream is converted

  ASSERT_EQ(c.filter.input_pin()->BeginFlush(), S_OK);
  EXPECT_TRUE(c.filter.input_pin()->flushing());
  EXPECT_TRUE(c.in->flushing());
  ASSERT_EQ(c.filter.input_pin()->EndFlush(), S_OK);
  EXPECT_FALSE(c.filter.input_pin()->flushing());
  EXPECT_FALSE(c.in->flushing());
}

// Each connection step asks the filter with its pin's direction, in order; a refusal by the
// peer check or by the connected step refuses the connection; a disconnect is told to the
// filter, whose answer does not stop it.
TEST(TransformFilter, TheConnectionStepsAreAskedWithTheirPinsDirection) {
  TransformChain c(false);
  ASSERT_EQ(c.Connect(), S_OK);
  EXPECT_EQ(c.filter.hooks, (std::vector<std::string>{"vet in", "type in", "connected in", "vet out", "type out",
                                                      "connected out"}));
  c.filter.hooks.clear();
  ASSERT_EQ(c.filter.PinAt(1)->Disconnect(), S_OK);
  ASSERT_EQ(c.in->Disconnect(), S_OK);
  EXPECT_EQ(c.filter.hooks, (std::vector<std::string>{"disconnect out"}));
  EXPECT_FALSE(c.filter.PinAt(1)->IsConnected());
  c.filter.vet_result = static_cast<HRESULT>(0x80070005);
  EXPECT_EQ(c.filter.PinAt(1)->Connect(c.in, nullptr), static_cast<HRESULT>(0x80070005));
  EXPECT_FALSE(c.filter.PinAt(1)->IsConnected());
  c.filter.vet_result = S_OK;
  c.filter.connected_result = E_ABORT;
  EXPECT_NE(c.filter.PinAt(1)->Connect(c.in, nullptr), S_OK);
  EXPECT_FALSE(c.filter.PinAt(1)->IsConnected());
  c.filter.connected_result = S_OK;
  EXPECT_EQ(c.filter.PinAt(1)->Connect(c.in, nullptr), S_OK);
}

// The input pin's last connection step takes the filter's answer: a failure is returned, any
// success becomes S_OK.
TEST(TransformFilter, TheInputsConnectedStepTurnsAnySuccessIntoSOk) {
  XorTransform filter;
  filter.PinAt(0);
  const struct {
    const char* name;
    HRESULT answer, result;
  } kCases[] = {{"S_OK", S_OK, S_OK}, {"another success", S_FALSE, S_OK}, {"a failure", E_ABORT, E_ABORT}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    filter.connected_result = k.answer;
    EXPECT_EQ(filter.input_pin()->FinishConnection(nullptr), k.result);
  }
}

TEST(TransformFilter, PinsConnectionRulesAndFindPin) {
  TransformChain c(false);
  EXPECT_EQ(c.filter.input_pin(), nullptr);  // pins are made on first asking
  EXPECT_EQ(c.filter.PinAt(2), nullptr);
  auto* xin = c.filter.input_pin();
  auto* xout = c.filter.output_pin();
  // The pins are named "XForm In" and "XForm Out", whatever ids they answer.
  for (const auto& [pin, name] : {std::pair<D_CBasePin*, std::u16string>{xin, u"XForm In"}, {xout, u"XForm Out"}}) {
    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), name);
    info.pFilter->Release();
  }
  // Before the input is connected, the output side has nothing to offer.
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  EXPECT_EQ(xout->AcceptsMediaType(&type), E_INVALIDARG);
  EXPECT_EQ(xout->ProposedMediaType(0, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(xout->VetPeer(c.in), E_UNEXPECTED);
  MediaTypeHolder wrong = MakeType(TestGuid(100), TestGuid(2), TestGuid(101));
  EXPECT_EQ(c.out->Connect(xin, &wrong), VFW_E_TYPE_NOT_ACCEPTED);

  struct Case {
    const char16_t* id;
    HRESULT result;
    int index;
  };
  const Case cases[] = {{u"In", S_OK, 0}, {u"Out", S_OK, 1}, {u"in", VFW_E_NOT_FOUND, -1},
                        {u"XForm In", VFW_E_NOT_FOUND, -1}, {u"", VFW_E_NOT_FOUND, -1}};
  for (const Case& k : cases) {
    IPin* pin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(c.filter.FindPin(k.id, &pin), k.result);
    EXPECT_EQ(pin, k.index < 0 ? nullptr : c.filter.PinAt(k.index)->pin());
  }
  EXPECT_EQ(c.filter.FindPin(u"In", nullptr), E_POINTER);
  char16_t* id = nullptr;
  ASSERT_EQ(xout->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"Out");
  CoTaskMemFree(id);

  // The seeking pass-through is made once.
  void* seeking = nullptr;
  void* again = nullptr;
  ASSERT_EQ(xout->InnerQueryInterface(IID_IMediaSeeking, &seeking), S_OK);
  ASSERT_EQ(xout->InnerQueryInterface(IID_IMediaSeeking, &again), S_OK);
  EXPECT_EQ(seeking, again);

  // Pausing with the input unconnected sends one end of stream; again after a stop.
  ASSERT_EQ(c.out->Connect(xin, &type), S_OK);
  ASSERT_EQ(xout->Connect(c.in, nullptr), S_OK);
  ASSERT_EQ(c.out->Disconnect(), S_OK);
  ASSERT_EQ(xin->Disconnect(), S_OK);
  c.downstream.Pause();
  EXPECT_EQ(c.filter.Pause(), S_OK);
  EXPECT_EQ(c.filter.Pause(), S_OK);
  EXPECT_EQ(c.in->ends, 1);
  EXPECT_EQ(c.filter.Stop(), S_OK);
  EXPECT_EQ(c.filter.Pause(), S_OK);
  EXPECT_EQ(c.in->ends, 2);
  EXPECT_FALSE(c.filter.sample_skipped());
}

TEST(TransformFilter, AFailingStreamingStartLeavesTheFilterStopped) {
  TransformChain c(false);
  ASSERT_EQ(c.Connect(), S_OK);
  ASSERT_EQ(c.PauseAll(), S_OK);
  // A skipped sample leaves the skip flag set until the next pause clears it, failed or not.
  ASSERT_EQ(Push(c.out, {0xFF}, 10, true), S_OK);
  ASSERT_TRUE(c.filter.sample_skipped());
  ASSERT_EQ(c.upstream.Stop(), S_OK);
  ASSERT_EQ(c.filter.Stop(), S_OK);
  c.filter.start_result = E_ABORT;
  EXPECT_EQ(c.filter.Pause(), E_ABORT);
  EXPECT_EQ(c.filter.state(), State_Stopped);
  EXPECT_FALSE(c.filter.sample_skipped());
  c.filter.start_result = S_OK;
  EXPECT_EQ(c.filter.Pause(), S_OK);
  EXPECT_EQ(c.filter.state(), State_Paused);
  EXPECT_EQ(c.filter.starts, 3);
}

// A failing streaming stop is returned and leaves the filter where it was (paused, its pins
// deactivated); a later stop that succeeds stops it.
TEST(TransformFilter, AFailingStreamingStopLeavesTheStateAsItWas) {
  TransformChain c(false);
  ASSERT_EQ(c.Connect(), S_OK);
  ASSERT_EQ(c.PauseAll(), S_OK);
  c.filter.stop_result = E_ABORT;
  EXPECT_EQ(c.filter.Stop(), E_ABORT);
  EXPECT_EQ(c.filter.state(), State_Paused);
  EXPECT_EQ(c.filter.stops, 1);
  c.filter.stop_result = S_OK;
  EXPECT_EQ(c.filter.Stop(), S_OK);
  EXPECT_EQ(c.filter.state(), State_Stopped);
  EXPECT_EQ(c.filter.stops, 2);
}

// The transform asks the downstream allocator for each output buffer with the input's times, and
// with AM_GBF_NOTASYNCPOINT for an input that is no sync point and AM_GBF_PREVFRAMESKIPPED after
// a sample the conversion dropped, until a sample goes through or one marks a discontinuity.
class FlagAllocator final : public D_CMemAllocator {
 public:
  FlagAllocator() : D_CMemAllocator("flags", nullptr, nullptr) {}
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) override {
    asked.push_back({flags, start != nullptr ? *start : -1, stop != nullptr ? *stop : -1});
    return D_CMemAllocator::GetBuffer(sample, start, stop, flags);
  }
  struct Asked {
    uint32_t flags;
    REFERENCE_TIME start, stop;
  };
  std::vector<Asked> asked;
};

class FlagInputPin final : public KeepingInputPin {
 public:
  FlagInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : KeepingInputPin(filter, lock) {}
  HRESULT GetAllocator(IMemAllocator** out) override {
    *out = allocator.mem_allocator();
    (*out)->AddRef();
    return S_OK;
  }
  FlagAllocator allocator;
};

TEST(TransformFilter, AsksForEachOutputBufferWithTheSkipAndSyncPointFlags) {
  RegisterFrameworkClasses();
  ScriptedFilter upstream, downstream;
  XorTransform filter;
  RecordingGraph graph;
  filter.JoinFilterGraph(&graph, u"xor");
  SizingOutputPin* out = upstream.Add<SizingOutputPin>();
  FlagInputPin* in = downstream.Add<FlagInputPin>();
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(out->Connect(filter.PinAt(0)->pin(), &type), S_OK);
  ASSERT_EQ(filter.PinAt(1)->Connect(in, nullptr), S_OK);
  ASSERT_EQ(filter.output_pin()->allocator(), in->allocator.mem_allocator());
  ASSERT_EQ(downstream.Pause(), S_OK);
  ASSERT_EQ(filter.Pause(), S_OK);
  ASSERT_EQ(upstream.Pause(), S_OK);
  struct Step {
    std::vector<uint8_t> bytes;
    bool sync, discontinuity;
    HRESULT convert;  // what the conversion answers for a sample it does not drop
    uint32_t flags;
  };
  const Step steps[] = {
      {{1}, true, false, S_OK, 0},
      {{2}, false, false, S_OK, AM_GBF_NOTASYNCPOINT},
      {{0xFF}, true, false, S_OK, 0},                                            // dropped
      {{0xFF}, true, false, S_OK, AM_GBF_PREVFRAMESKIPPED},                      // dropped again
      {{3}, false, false, S_OK, AM_GBF_PREVFRAMESKIPPED | AM_GBF_NOTASYNCPOINT},  // goes through
      {{4}, true, false, S_OK, 0},
      {{0xFF}, true, false, S_OK, 0},                          // dropped
      {{5}, true, false, E_ABORT, AM_GBF_PREVFRAMESKIPPED},    // a failure keeps the mark
      {{6}, true, true, E_ABORT, AM_GBF_PREVFRAMESKIPPED},     // a discontinuity clears it
      {{7}, true, false, S_OK, 0},
  };
  REFERENCE_TIME at = 1000;
  for (const Step& step : steps) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, step.bytes.data(), step.bytes.size());
    sample->SetActualDataLength(static_cast<int32_t>(step.bytes.size()));
    REFERENCE_TIME start = at, stop = at + 7;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(step.sync ? 1 : 0);
    sample->SetDiscontinuity(step.discontinuity ? 1 : 0);
    filter.convert_result = step.convert;
    EXPECT_EQ(out->DeliverSample(sample), step.convert);
    sample->Release();
    at += 10;
  }
  ASSERT_EQ(in->allocator.asked.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(in->allocator.asked[i].flags, steps[i].flags);
    EXPECT_EQ(in->allocator.asked[i].start, 1000 + 10 * static_cast<REFERENCE_TIME>(i));
    EXPECT_EQ(in->allocator.asked[i].stop, 1007 + 10 * static_cast<REFERENCE_TIME>(i));
  }
  TakeApart(upstream, filter, downstream, out, in);
  filter.JoinFilterGraph(nullptr, nullptr);
}

// An upstream output pin that counts the quality notices that reach it and answers them as told.
class NoticedOutputPin final : public SizingOutputPin {
 public:
  NoticedOutputPin(D_CBaseFilter* filter, D_CCritSec* lock) : SizingOutputPin(filter, lock) {}
  HRESULT Notify(IBaseFilter*, Quality notice) override {
    ++notices;
    proportion = notice.Proportion;
    return answer;
  }
  HRESULT answer = S_OK;
  int notices = 0;
  int32_t proportion = 0;
};

// A quality notice on the output pin is the filter's to handle; the filter's own answer, S_FALSE,
// passes it upstream through the input pin and the upstream answer comes back; any other answer
// is returned and the notice goes no further.
TEST(TransformFilter, AQualityNoticeTheFilterLeavesGoesUpstream) {
  RegisterFrameworkClasses();
  ScriptedFilter upstream, downstream;
  XorTransform filter;
  RecordingGraph graph;
  filter.JoinFilterGraph(&graph, u"xor");
  auto* out = upstream.Add<NoticedOutputPin>();
  auto* in = downstream.Add<KeepingInputPin>();
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(out->Connect(filter.PinAt(0)->pin(), &type), S_OK);
  ASSERT_EQ(filter.PinAt(1)->Connect(in, nullptr), S_OK);
  const struct {
    const char* name;
    std::optional<HRESULT> handled;
    HRESULT upstream_answer;
    HRESULT result;
    int upstream_notices;
  } kCases[] = {
      {"left by the filter: upstream answers", std::nullopt, S_OK, S_OK, 1},
      {"left by the filter: upstream refuses", std::nullopt, E_ABORT, E_ABORT, 1},
      {"handled by the filter", S_OK, S_OK, S_OK, 0},
      {"refused by the filter", E_ABORT, S_OK, E_ABORT, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    filter.quality_result = k.handled;
    out->answer = k.upstream_answer;
    out->notices = 0;
    const int asked = filter.notices;
    EXPECT_EQ(filter.output_pin()->Notify(filter.base_filter(), Quality{0, 777, 0, 0}), k.result);
    EXPECT_EQ(filter.notices, asked + 1);
    EXPECT_EQ(out->notices, k.upstream_notices);
    if (k.upstream_notices > 0) {
      EXPECT_EQ(out->proportion, 777);
    }
  }
  TakeApart(upstream, filter, downstream, out, in);
  filter.JoinFilterGraph(nullptr, nullptr);
}

// End of stream is checked in a fixed order: an unconnected output first, then a flush, then a
// stopped filter, then a run-time error; only a stream that passes all four is forwarded.
TEST(TransformFilter, EndOfStreamChecksConnectionFlushStateAndErrorInThatOrder) {
  const struct {
    const char* name;
    bool output_connected, flushing, running, runtime_error;
    HRESULT result;
  } kCases[] = {
      {"output unconnected during a flush", false, true, false, false, VFW_E_NOT_CONNECTED},
      {"flushing while stopped", true, true, false, false, S_FALSE},
      {"stopped", true, false, false, false, VFW_E_WRONG_STATE},
      {"running after a refused type change", true, false, true, true, VFW_E_RUNTIME_ERROR},
      {"running", true, false, true, false, S_OK},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    TransformChain c(false);
    ASSERT_EQ(c.Connect(), S_OK);
    auto* xin = c.filter.input_pin();
    if (k.running) {
      ASSERT_EQ(c.PauseAll(), S_OK);
    }
    if (k.flushing) {
      ASSERT_EQ(xin->BeginFlush(), S_OK);
    }
    if (k.runtime_error) {
      // A sample whose new type the filter refuses marks the pin with a run-time error.
      IMediaSample* sample = nullptr;
      ASSERT_EQ(c.out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
      MediaTypeHolder refused = MakeType(TestGuid(100), TestGuid(2), TestGuid(101));
      sample->SetMediaType(&refused);
      sample->SetActualDataLength(1);
      EXPECT_NE(c.out->DeliverSample(sample), S_OK);
      sample->Release();
    }
    if (!k.output_connected) {
      ASSERT_EQ(c.filter.PinAt(1)->Disconnect(), S_OK);
      ASSERT_EQ(c.in->Disconnect(), S_OK);
    }
    const int ends = c.in->ends;
    EXPECT_EQ(xin->EndOfStream(), k.result);
    EXPECT_EQ(c.in->ends, ends + (k.result == S_OK ? 1 : 0));
    if (k.flushing && k.output_connected) {
      ASSERT_EQ(xin->EndFlush(), S_OK);
    }
  }
}

struct InPlaceChain {
  explicit InPlaceChain(bool modifies = true) : filter(modifies) {
    RegisterFrameworkClasses();
    filter.JoinFilterGraph(&graph, u"xor");
    out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, 16, 1, 0};
    in = downstream.Add<KeepingInputPin>();
  }
  ~InPlaceChain() {
    TakeApart(upstream, filter, downstream, out, in);
  }
  HRESULT ConnectUpstream() {
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    return out->Connect(filter.PinAt(0)->pin(), &type);
  }
  HRESULT ConnectDownstream() {
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    return filter.PinAt(1)->Connect(in, &type);
  }
  HRESULT PauseAll() {
    HRESULT result = downstream.Pause();
    if (result == S_OK) result = filter.Pause();
    if (result == S_OK) result = upstream.Pause();
    return result;
  }
  ScriptedFilter upstream, downstream;
  XorInPlace filter;
  RecordingGraph graph;
  SizingOutputPin* out;
  KeepingInputPin* in;
};

TEST(InPlaceTransform, CopiesBetweenTwoAllocatorsAndSharesOneAfterReconnection) {
  const int32_t objects = LiveFrameworkObjectCount();
  {
    InPlaceChain c;
    c.filter.PinAt(0);
    auto* xin = c.filter.input_pin();
    EXPECT_EQ(xin->EnumMediaTypes(nullptr), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(c.ConnectUpstream(), S_OK);
    ASSERT_EQ(c.ConnectDownstream(), S_OK);
    // The output's connection asks the graph to reconnect the input.
    ASSERT_EQ(c.graph.reconnected.size(), 1u);
    EXPECT_EQ(c.graph.reconnected[0], xin->pin());
    ASSERT_TRUE(c.filter.AllocatorsDiffer());

    ASSERT_EQ(c.PauseAll(), S_OK);
    std::vector<uint8_t> left;
    ASSERT_EQ(Push(c.out, {1, 2, 3}, 50, true, &left), S_OK);
    EXPECT_EQ(c.in->received, Xored({1, 2, 3}));
    EXPECT_EQ(left, (std::vector<uint8_t>{1, 2, 3}));  // the upstream buffer is untouched
    EXPECT_EQ(c.in->sample_properties().tStart, 50);
    EXPECT_NE(c.in->flags.back() & AM_SAMPLE_SPLICEPOINT, 0u);
    // A skipped sample comes back as S_FALSE and goes no further.
    EXPECT_EQ(Push(c.out, {0xFF, 1}, 60, false), S_FALSE);
    EXPECT_EQ(c.in->received.size(), 3u);
    // A sample of another stream goes down as it came, neither copied nor worked on.
    ASSERT_EQ(PushOtherStream(c.out, {4, 5}), S_OK);
    EXPECT_EQ(c.in->received, (std::vector<uint8_t>{1 ^ kKey, 2 ^ kKey, 3 ^ kKey, 4, 5}));
    EXPECT_EQ(c.in->sample_properties().dwStreamId, 5u);
    // While running with two allocators the output keeps its type.
    MediaTypeHolder other = MakeType(TestGuid(100), TestGuid(3), TestGuid(101));
    EXPECT_EQ(c.filter.output_pin()->AcceptsMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(c.filter.output_pin()->AcceptsMediaType(&c.filter.output_pin()->connection_type()), S_OK);
    // A type the filter itself takes is still refused while running, because it differs from the
    // connection's; once stopped the same type is judged by the filter and upstream again.
    MediaTypeHolder acceptable = MakeType(TestGuid(100), TestGuid(1), TestGuid(102));
    EXPECT_EQ(c.filter.output_pin()->AcceptsMediaType(&acceptable), VFW_E_TYPE_NOT_ACCEPTED);
    c.upstream.Stop();
    c.filter.Stop();
    c.downstream.Stop();
    EXPECT_EQ(c.filter.output_pin()->AcceptsMediaType(&acceptable), S_OK);

    // What the graph would do: connect the upstream pin again; now both sides share the
    // downstream allocator and the sample is worked on where it lies.
    ASSERT_EQ(c.out->Disconnect(), S_OK);
    ASSERT_EQ(xin->Disconnect(), S_OK);
    ASSERT_EQ(c.ConnectUpstream(), S_OK);
    EXPECT_FALSE(c.filter.AllocatorsDiffer());
    EXPECT_EQ(c.out->allocator(), c.in->allocator());
    ASSERT_EQ(c.PauseAll(), S_OK);
    c.in->received.clear();
    ASSERT_EQ(Push(c.out, {7, 8}, 70, false, &left), S_OK);
    EXPECT_EQ(c.in->received, Xored({7, 8}));
    EXPECT_EQ(left, Xored({7, 8}));  // worked on in the upstream buffer itself
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

// An upstream output pin that refuses one format type.
class PickyOutputPin final : public SizingOutputPin {
 public:
  PickyOutputPin(D_CBaseFilter* filter, D_CCritSec* lock) : SizingOutputPin(filter, lock) {}
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->formattype == refused ? S_FALSE : S_OK;
  }
  GUID refused = TestGuid(250);
};

// A downstream input pin that hands out the allocator the test gives it, once set.
class OfferingInputPin final : public KeepingInputPin {
 public:
  OfferingInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : KeepingInputPin(filter, lock) {}
  HRESULT GetAllocator(IMemAllocator** out) override {
    if (offer == nullptr) return KeepingInputPin::GetAllocator(out);
    *out = offer;
    offer->AddRef();
    return S_OK;
  }
  IMemAllocator* offer = nullptr;
};

// The in-place pins take their answers from the far side: each pin's type test ends in the peer
// of the other pin, the input's allocator and its requirements are the downstream pin's (the
// output adopting that allocator), and an input connected with a type other than the output's
// asks the graph to reconnect the output; one connected with the output's own type does not.
TEST(InPlaceTransform, EachPinAnswersForTheFarSide) {
  RegisterFrameworkClasses();
  ScriptedFilter upstream, downstream;
  XorInPlace filter;
  RecordingGraph graph;
  filter.JoinFilterGraph(&graph, u"xor");
  auto* out = upstream.Add<PickyOutputPin>();
  out->wanted = ALLOCATOR_PROPERTIES{2, 16, 1, 0};
  auto* in = downstream.Add<OfferingInputPin>();
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  MediaTypeHolder other_format = MakeType(TestGuid(100), TestGuid(1), TestGuid(102));
  ASSERT_EQ(out->Connect(filter.PinAt(0)->pin(), &type), S_OK);
  ASSERT_EQ(filter.PinAt(1)->Connect(in, &type), S_OK);
  auto* xin = filter.input_pin();
  auto* xout = filter.output_pin();

  // Types: the filter's own test first, then the peer on the far side.
  out->refused = TestGuid(102);
  in->refused = TestGuid(3);
  MediaTypeHolder sub3 = MakeType(TestGuid(100), TestGuid(3), TestGuid(101));
  const struct {
    const char* name;
    D_CBasePin* pin;
    const MediaTypeHolder* type;
    HRESULT result;
  } kTypes[] = {
      {"output: a format the upstream pin refuses", xout, &other_format, S_FALSE},
      {"output: what upstream and the filter take", xout, &type, S_OK},
      {"output: a subtype the filter refuses", xout, &sub3, VFW_E_TYPE_NOT_ACCEPTED},
      {"input: what downstream takes", xin, &other_format, S_OK},
      {"input: a subtype the filter refuses first", xin, &sub3, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const auto& k : kTypes) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.pin->AcceptsMediaType(k.type), k.result);
  }
  in->refused = TestGuid(1);
  EXPECT_EQ(xin->AcceptsMediaType(&type), S_FALSE);  // the downstream pin's refusal
  in->refused = TestGuid(250);
  out->refused = TestGuid(250);

  // Allocator and requirements come from downstream.
  IMemAllocator* offered = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&offered)),
            S_OK);
  in->offer = offered;
  IMemAllocator* got = nullptr;
  ASSERT_EQ(xin->GetAllocator(&got), S_OK);
  EXPECT_EQ(got, offered);
  EXPECT_EQ(xout->allocator(), offered);
  got->Release();
  in->offer = nullptr;
  EXPECT_EQ(xin->GetAllocator(nullptr), E_POINTER);
  in->requirements = ALLOCATOR_PROPERTIES{3, 17, 4, 2};
  ALLOCATOR_PROPERTIES asked{};
  EXPECT_EQ(xin->GetAllocatorRequirements(&asked), S_OK);
  EXPECT_EQ(asked.cBuffers, 3);
  EXPECT_EQ(asked.cbBuffer, 17);
  EXPECT_EQ(asked.cbAlign, 4);
  EXPECT_EQ(asked.cbPrefix, 2);

  // Reconnection of the input: the output is reconnected only for a type of its own.
  const struct {
    const char* name;
    const MediaTypeHolder* type;
    bool output_reconnected;
  } kReconnects[] = {
      {"the output's own type", &type, false},
      {"another format", &other_format, true},
  };
  for (const auto& k : kReconnects) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(out->Disconnect(), S_OK);
    ASSERT_EQ(xin->Disconnect(), S_OK);
    graph.reconnected.clear();
    ASSERT_EQ(out->Connect(xin->pin(), k.type), S_OK);
    EXPECT_EQ(graph.reconnected, k.output_reconnected ? std::vector<IPin*>{xout->pin()} : std::vector<IPin*>{});
  }
  TakeApart(upstream, filter, downstream, out, in);
  filter.JoinFilterGraph(nullptr, nullptr);
  offered->Release();
}

TEST(InPlaceTransform, ReadOnlyAllocatorsAndConnectionRules) {
  for (const bool modifies : {true, false}) {
    SCOPED_TRACE(modifies);
    InPlaceChain c(modifies);
    c.filter.PinAt(0);
    auto* xin = static_cast<D_CTransInPlaceInputPin*>(c.filter.input_pin());
    EXPECT_EQ(xin->NotifyAllocator(nullptr, 0), E_POINTER);
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(xin->GetAllocatorRequirements(&props), E_NOTIMPL);
    ASSERT_EQ(c.ConnectUpstream(), S_OK);
    ASSERT_EQ(c.ConnectDownstream(), S_OK);
    // Upstream offers its own allocator as read-only.
    IMemAllocator* theirs = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&theirs)),
              S_OK);
    ALLOCATOR_PROPERTIES want{3, 32, 1, 0}, actual{};
    ASSERT_EQ(theirs->SetProperties(&want, &actual), S_OK);
    ASSERT_EQ(xin->NotifyAllocator(theirs, 1), S_OK);
    EXPECT_TRUE(xin->offered_read_only());
    // A filter that writes keeps its own output allocator; one that only reads passes it on.
    EXPECT_EQ(c.filter.AllocatorsDiffer(), modifies);
    EXPECT_EQ(c.in->allocator() == theirs, !modifies);
    if (modifies) {
      ALLOCATOR_PROPERTIES got{};
      c.in->allocator()->GetProperties(&got);
      EXPECT_GE(got.cBuffers, 3);
      EXPECT_GE(got.cbBuffer, 32);
      // Offering the output allocator itself as read-only cannot work.
      EXPECT_EQ(xin->NotifyAllocator(c.filter.output_pin()->allocator(), 1), E_FAIL);
    }
    theirs->Release();
  }
  // Outside a graph a connection is refused.
  ScriptedFilter upstream;
  XorInPlace lone;
  auto* out = upstream.Add<SizingOutputPin>();
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  EXPECT_EQ(out->Connect(lone.PinAt(0)->pin(), &type), VFW_E_NOT_IN_GRAPH);
}

// A filter that writes, offered a read-only allocator, sizes its own output allocator like the
// offered one and tells downstream about it (writable); an output allocator that grants fewer,
// smaller or less aligned buffers than the offered one has is refused with E_FAIL, and then
// downstream hears of no allocator and the input pin keeps none (copies into it would be cut).
TEST(InPlaceTransform, AReadOnlyOfferNeedsAnOutputAllocatorAsLargeAsTheOffered) {
  struct Case {
    const char* name;
    ALLOCATOR_PROPERTIES granted;
    HRESULT result;
  } cases[] = {
      {"as the offered", {3, 33, 1, 0}, S_OK},
      {"more, larger, coarser", {4, 64, 8, 0}, S_OK},
      {"one buffer fewer", {2, 33, 1, 0}, E_FAIL},
      {"one byte short", {3, 32, 1, 0}, E_FAIL},
      {"alignment below", {3, 33, 0, 0}, E_FAIL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GrantingAllocator own(k.granted);  // outlives the chain, which holds references to it
    IMemAllocator* theirs = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&theirs)),
              S_OK);
    ALLOCATOR_PROPERTIES offered{3, 33, 1, 0}, actual{};  // an odd buffer size
    ASSERT_EQ(theirs->SetProperties(&offered, &actual), S_OK);
    {
      InPlaceChain c(true);
      ASSERT_EQ(c.ConnectUpstream(), S_OK);
      ASSERT_EQ(c.ConnectDownstream(), S_OK);
      static_cast<D_CTransInPlaceOutputPin*>(c.filter.output_pin())->AdoptAllocator(&own);
      IMemAllocator* before = c.in->allocator();
      auto* xin = static_cast<D_CTransInPlaceInputPin*>(c.filter.input_pin());
      IMemAllocator* held = xin->allocator();
      EXPECT_EQ(xin->NotifyAllocator(theirs, 1), k.result);
      // The output allocator was asked for what the offered one holds.
      EXPECT_EQ(own.asked.cBuffers, 3);
      EXPECT_EQ(own.asked.cbBuffer, 33);
      EXPECT_EQ(own.asked.cbAlign, 1);
      if (k.result == S_OK) {
        EXPECT_EQ(c.in->allocator(), &own);
        EXPECT_FALSE(c.in->read_only());
        EXPECT_EQ(xin->allocator(), theirs);
      } else {
        EXPECT_EQ(c.in->allocator(), before);
        EXPECT_EQ(xin->allocator(), held);
      }
    }
    EXPECT_EQ(own.references, 0);
    theirs->Release();
  }
}

// With two allocators the sample worked on and passed on is a copy from the output allocator that
// carries what the source sample holds: its times, its media times, its discontinuity, preroll
// and sync point flags and its type; a source without them gives a copy without them.
TEST(InPlaceTransform, TheCopyCarriesTheSourcesTimesMediaTimesFlagsAndType) {
  InPlaceChain c;
  ASSERT_EQ(c.ConnectUpstream(), S_OK);
  ASSERT_EQ(c.ConnectDownstream(), S_OK);
  ASSERT_TRUE(c.filter.AllocatorsDiffer());
  ASSERT_EQ(c.PauseAll(), S_OK);
  struct Case {
    const char* name;
    bool marked;  // media times, flags and a type
  } cases[] = {{"media times, every flag and a type", true}, {"none of them", false}, {"again all", true}};
  int64_t media_start = 1000;
  REFERENCE_TIME start = 80;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint8_t* buffer = nullptr;
    IMediaSample* sample = nullptr;
    ASSERT_EQ(Filled(c.out, {9, 8, 7}, &sample, &buffer), S_OK);
    REFERENCE_TIME stop = start + 7;
    sample->SetTime(&start, &stop);
    int64_t media_stop = media_start + 3;
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    if (k.marked) {
      sample->SetMediaTime(&media_start, &media_stop);
      sample->SetDiscontinuity(1);
      sample->SetPreroll(1);
      sample->SetSyncPoint(1);
      sample->SetMediaType(&type);
    }
    c.in->received.clear();
    EXPECT_EQ(c.out->DeliverSample(sample), S_OK);
    sample->Release();
    EXPECT_EQ(c.in->received, Xored({9, 8, 7}));
    ASSERT_FALSE(c.filter.media_times.empty());
    const std::pair<int64_t, int64_t> none{-1, -1};
    EXPECT_EQ(c.filter.media_times.back(), k.marked ? std::make_pair(media_start, media_stop) : none);
    EXPECT_EQ(c.in->sample_properties().tStart, start);
    EXPECT_EQ(c.in->sample_properties().tStop, stop);
    const uint32_t marks = AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TYPECHANGED;
    ASSERT_FALSE(c.in->flags.empty());
    EXPECT_EQ(c.in->flags.back() & marks, k.marked ? marks : 0u);
    start += 10;
    media_start += 3;
  }
}

// A sample of the first interface only, over a sample of the real allocator: what a copy gets
// from a downstream allocator whose samples do not answer IMediaSample2.
class FirstInterfaceSample final : public IMediaSample {
 public:
  explicit FirstInterfaceSample(IMediaSample* inner) : inner_(inner) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaSample || iid == IID_IUnknown) {
      *out = static_cast<IMediaSample*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
  uint32_t Release() override {
    const int left = --references_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return static_cast<uint32_t>(left);
  }
  HRESULT GetPointer(uint8_t** buffer) override { return inner_->GetPointer(buffer); }
  int32_t GetSize() override { return inner_->GetSize(); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override { return inner_->GetTime(start, stop); }
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override { return inner_->SetTime(start, stop); }
  HRESULT IsSyncPoint() override { return inner_->IsSyncPoint(); }
  HRESULT SetSyncPoint(int32_t sync) override { return inner_->SetSyncPoint(sync); }
  HRESULT IsPreroll() override { return inner_->IsPreroll(); }
  HRESULT SetPreroll(int32_t preroll) override { return inner_->SetPreroll(preroll); }
  int32_t GetActualDataLength() override { return inner_->GetActualDataLength(); }
  HRESULT SetActualDataLength(int32_t length) override { return inner_->SetActualDataLength(length); }
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override { return inner_->GetMediaType(type); }
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override { return inner_->SetMediaType(type); }
  HRESULT IsDiscontinuity() override { return inner_->IsDiscontinuity(); }
  HRESULT SetDiscontinuity(int32_t discontinuity) override { return inner_->SetDiscontinuity(discontinuity); }
  HRESULT GetMediaTime(int64_t* start, int64_t* stop) override { return inner_->GetMediaTime(start, stop); }
  HRESULT SetMediaTime(int64_t* start, int64_t* stop) override { return inner_->SetMediaTime(start, stop); }

 private:
  IMediaSample* inner_;
  int references_ = 1;
};

// The real memory allocator, whose buffers come wrapped as first-interface samples.
class FirstInterfaceAllocator final : public IMemAllocator {
 public:
  FirstInterfaceAllocator() {
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                     reinterpret_cast<void**>(&inner_));
  }
  ~FirstInterfaceAllocator() { inner_->Release(); }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMemAllocator || iid == IID_IUnknown) {
      *out = static_cast<IMemAllocator*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    return inner_->SetProperties(request, actual);
  }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override { return inner_->GetProperties(props); }
  HRESULT Commit() override { return inner_->Commit(); }
  HRESULT Decommit() override { return inner_->Decommit(); }
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) override {
    IMediaSample* inner = nullptr;
    const HRESULT result = inner_->GetBuffer(&inner, start, stop, flags);
    *sample = Succeeded(result) ? new FirstInterfaceSample(inner) : nullptr;
    return result;
  }
  HRESULT ReleaseBuffer(IMediaSample* sample) override { return inner_->ReleaseBuffer(sample); }
  bool ready() const { return inner_ != nullptr; }
  int references = 0;

 private:
  IMemAllocator* inner_ = nullptr;
};

class FirstInterfaceInputPin final : public KeepingInputPin {
 public:
  FirstInterfaceInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : KeepingInputPin(filter, lock) {}
  HRESULT GetAllocator(IMemAllocator** out) override {
    *out = allocator;
    allocator->AddRef();
    return S_OK;
  }
  FirstInterfaceAllocator* allocator = nullptr;
};

// A copy into a buffer that answers only IMediaSample is marked through the plain setters: the
// source's times (only when it has both: a start alone is no valid time), its sync point,
// discontinuity and preroll flags, its type and its media times, and its length and bytes.
TEST(InPlaceTransform, ACopyWithoutTheSecondSampleInterfaceTakesTheMarksThroughThePlainSetters) {
  RegisterFrameworkClasses();
  FirstInterfaceAllocator allocator;
  ASSERT_TRUE(allocator.ready());
  {
    ScriptedFilter upstream, downstream;
    XorInPlace filter;
    RecordingGraph graph;
    filter.JoinFilterGraph(&graph, u"xor");
    auto* out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, 16, 1, 0};
    auto* in = downstream.Add<FirstInterfaceInputPin>();
    in->allocator = &allocator;
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    ASSERT_EQ(out->Connect(filter.PinAt(0)->pin(), &type), S_OK);
    ASSERT_EQ(filter.PinAt(1)->Connect(in, &type), S_OK);
    ASSERT_EQ(filter.output_pin()->allocator(), &allocator);
    ASSERT_TRUE(filter.AllocatorsDiffer());
    ASSERT_EQ(downstream.Pause(), S_OK);
    ASSERT_EQ(filter.Pause(), S_OK);
    ASSERT_EQ(upstream.Pause(), S_OK);
    struct Case {
      const char* name;
      bool marked;      // media times, flags and a type
      bool stop_given;  // the source's time has its stop
      std::vector<uint8_t> bytes;
    } cases[] = {
        {"times, media times, every flag and a type", true, true, {9, 8, 7}},
        {"none of the marks", false, true, {6, 5, 4, 3, 2}},
        {"a start without a stop, with the marks", true, false, {1}},
    };
    REFERENCE_TIME start = 80;
    int64_t media_start = 1000;
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      uint8_t* buffer = nullptr;
      IMediaSample* sample = nullptr;
      ASSERT_EQ(Filled(out, k.bytes, &sample, &buffer), S_OK);
      REFERENCE_TIME stop = start + 7;
      sample->SetTime(&start, k.stop_given ? &stop : nullptr);
      int64_t media_stop = media_start + 3;
      MediaTypeHolder sample_type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
      if (k.marked) {
        sample->SetMediaTime(&media_start, &media_stop);
        sample->SetDiscontinuity(1);
        sample->SetPreroll(1);
        sample->SetSyncPoint(1);
        sample->SetMediaType(&sample_type);
      }
      in->received.clear();
      EXPECT_EQ(out->DeliverSample(sample), S_OK);
      sample->Release();
      EXPECT_EQ(in->received, Xored(k.bytes));
      ASSERT_FALSE(filter.media_times.empty());
      const std::pair<int64_t, int64_t> none{-1, -1};
      EXPECT_EQ(filter.media_times.back(), k.marked ? std::make_pair(media_start, media_stop) : none);
      const uint32_t times = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
      const uint32_t marks = AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TYPECHANGED;
      ASSERT_FALSE(in->flags.empty());
      EXPECT_EQ(in->flags.back() & times, k.stop_given ? times : 0u);
      if (k.stop_given) {
        EXPECT_EQ(in->sample_properties().tStart, start);
        EXPECT_EQ(in->sample_properties().tStop, stop);
      }
      EXPECT_EQ(in->flags.back() & marks, k.marked ? marks : 0u);
      start += 10;
      media_start += 3;
    }
    TakeApart(upstream, filter, downstream, out, in);
  }
  EXPECT_EQ(allocator.references, 0);
}

// With two allocators and no output buffer to copy into, the sample is refused with
// E_UNEXPECTED and nothing goes downstream.
TEST(InPlaceTransform, ACopyWithoutAnOutputBufferIsUnexpected) {
  InPlaceChain c;
  ASSERT_EQ(c.ConnectUpstream(), S_OK);
  ASSERT_EQ(c.ConnectDownstream(), S_OK);
  ASSERT_TRUE(c.filter.AllocatorsDiffer());
  ASSERT_EQ(c.PauseAll(), S_OK);
  ASSERT_EQ(Push(c.out, {1, 2, 3}, 10, true), S_OK);
  EXPECT_EQ(c.in->received, Xored({1, 2, 3}));
  ASSERT_EQ(c.filter.output_pin()->allocator()->Decommit(), S_OK);
  c.in->received.clear();
  EXPECT_EQ(Push(c.out, {4, 5}, 20, true), E_UNEXPECTED);
  EXPECT_TRUE(c.in->received.empty());
}

TEST(InPlaceTransform, ALongerSampleIsCutToTheCopyBuffer) {
  InPlaceChain c;
  c.out->wanted = ALLOCATOR_PROPERTIES{1, 8, 1, 0};
  ASSERT_EQ(c.ConnectUpstream(), S_OK);
  ASSERT_EQ(c.ConnectDownstream(), S_OK);
  ASSERT_TRUE(c.filter.AllocatorsDiffer());
  // The upstream allocator grows after the connection: its samples outgrow the copies.
  c.filter.output_pin()->allocator();
  IMemAllocator* upstream_allocator = c.out->allocator();
  ALLOCATOR_PROPERTIES bigger{1, 64, 1, 0}, actual{};
  ASSERT_EQ(upstream_allocator->SetProperties(&bigger, &actual), S_OK);
  ASSERT_EQ(c.PauseAll(), S_OK);
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(Push(c.out, bytes, 0, true), S_OK);
  bytes.resize(8);
  EXPECT_EQ(c.in->received, Xored(bytes));
  EXPECT_EQ(c.filter.cut_copies(), 1);
}


// The output asks for the input allocator's count, size and alignment (count and size at least 1,
// the caller's prefix kept; one buffer of one byte, alignment 0, with no input connected) and
// refuses with E_FAIL an allocator that grants less of any of the three.
TEST(InPlaceTransform, OutputBuffersGrantedShortOfTheInputsAreRefused) {
  InPlaceChain c;
  struct Case {
    const char* name;
    bool input_connected;
    ALLOCATOR_PROPERTIES granted;
    HRESULT result;
  } cases[] = {
      {"unconnected: as asked", false, {1, 1, 0, 0}, S_OK},
      {"unconnected: no buffer", false, {0, 1, 0, 0}, E_FAIL},
      {"as asked", true, {3, 17, 1, 0}, S_OK},
      {"more, larger, coarser", true, {5, 64, 4, 0}, S_OK},
      {"one buffer fewer", true, {2, 17, 1, 0}, E_FAIL},
      {"one byte short", true, {3, 16, 1, 0}, E_FAIL},
      {"alignment below", true, {3, 17, 0, 0}, E_FAIL},
  };
  c.out->wanted = ALLOCATOR_PROPERTIES{3, 17, 1, 0};  // an odd size
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.input_connected && !c.filter.PinAt(0)->IsConnected()) {
      ASSERT_EQ(c.ConnectUpstream(), S_OK);
    }
    const ALLOCATOR_PROPERTIES wanted = k.input_connected ? ALLOCATOR_PROPERTIES{3, 17, 1, 0}
                                                          : ALLOCATOR_PROPERTIES{1, 1, 0, 0};
    GrantingAllocator allocator(k.granted);
    ALLOCATOR_PROPERTIES properties{7, 9, 4, 3};
    EXPECT_EQ(c.filter.SizeOutputBuffers(&allocator, &properties), k.result);
    EXPECT_EQ(allocator.asked.cBuffers, wanted.cBuffers);
    EXPECT_EQ(allocator.asked.cbBuffer, wanted.cbBuffer);
    EXPECT_EQ(allocator.asked.cbAlign, wanted.cbAlign);
    EXPECT_EQ(allocator.asked.cbPrefix, 3);
  }
}

}  // namespace
