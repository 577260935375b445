// The input pin base's receive path and flushing, and the output pin base's allocator choice
// and delivery.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// A sample of the first interface only, with the flags and times the test gives; with
// `second` set it also answers the second interface, whose record says what `record` holds
// (or whose GetProperties fails with `record_result`).
class PlainSample final : public IMediaSample2 {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaSample || iid == IID_IUnknown || (second && iid == IID_IMediaSample2)) {
      *out = static_cast<IMediaSample2*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetPointer(uint8_t** buffer) override {
    *buffer = bytes;
    return S_OK;
  }
  int32_t GetSize() override { return 4; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    *start = 1;
    *stop = 2;
    return timed ? S_OK : VFW_E_SAMPLE_TIME_NOT_SET;
  }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT IsSyncPoint() override { return sync ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(int32_t) override { return S_OK; }
  HRESULT IsPreroll() override { return preroll ? S_OK : S_FALSE; }
  HRESULT SetPreroll(int32_t) override { return S_OK; }
  int32_t GetActualDataLength() override { return 4; }
  HRESULT SetActualDataLength(int32_t) override { return S_OK; }
  HRESULT GetMediaType(MediaTypeHolder** type) override {
    if (subtype == 0) {
      *type = nullptr;
      return S_FALSE;
    }
    MediaTypeHolder held = MakeType(TestGuid(100), TestGuid(subtype));
    *type = CloneMediaTypeToTask(&held);
    return S_OK;
  }
  HRESULT SetMediaType(MediaTypeHolder*) override { return S_OK; }
  HRESULT IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(int32_t) override { return S_OK; }
  HRESULT GetMediaTime(int64_t*, int64_t*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  HRESULT SetMediaTime(int64_t*, int64_t*) override { return S_OK; }
  HRESULT GetProperties(uint32_t size, uint8_t* properties) override {
    if (Failed(record_result)) return record_result;
    AM_SAMPLE2_PROPERTIES given = record;
    given.cbData = size;
    std::memcpy(properties, &given, size < sizeof(given) ? size : sizeof(given));
    return S_OK;
  }
  HRESULT SetProperties(uint32_t, const uint8_t*) override { return E_NOTIMPL; }

  uint8_t bytes[4] = {1, 2, 3, 4};
  bool sync = false, timed = false, preroll = false, discontinuity = false;
  uint8_t subtype = 0;
  bool second = false;
  AM_SAMPLE2_PROPERTIES record{};
  HRESULT record_result = S_OK;
};

struct ReceiveFixture {
  ReceiveFixture() {
    filter.JoinFilterGraph(&graph, u"sink");
    pin = filter.Add<KeepingInputPin>();
  }
  ScriptedFilter filter;
  RecordingGraph graph;
  KeepingInputPin* pin;
};

TEST(InputPinBase, ReceivePathFollowsStateFlushAndTypeChanges) {
  ReceiveFixture f;
  PlainSample sample;
  sample.sync = true;
  sample.timed = true;
  EXPECT_EQ(f.pin->Receive(nullptr), E_POINTER);
  EXPECT_EQ(f.pin->Receive(&sample), VFW_E_WRONG_STATE);
  EXPECT_TRUE(f.pin->flags.empty() || f.pin->flags.back() == 0);
  f.filter.ForceState(State_Paused);
  ASSERT_EQ(f.pin->Receive(&sample), S_OK);
  EXPECT_EQ(f.pin->flags.back(), 0x111u);
  EXPECT_EQ(f.pin->sample_properties().cbData, sizeof(AM_SAMPLE2_PROPERTIES));
  EXPECT_EQ(f.pin->received, (std::vector<uint8_t>{1, 2, 3, 4}));
  ASSERT_EQ(f.pin->BeginFlush(), S_OK);
  EXPECT_EQ(f.pin->Receive(&sample), S_FALSE);
  ASSERT_EQ(f.pin->EndFlush(), S_OK);
  EXPECT_EQ(f.pin->Receive(&sample), S_OK);
  // A new type the pin refuses aborts the stream until the next flush.
  sample.subtype = 250;
  EXPECT_EQ(f.pin->Receive(&sample), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(f.pin->ends, 1);
  ASSERT_EQ(f.graph.sink.events.size(), 1u);
  EXPECT_EQ(f.graph.sink.events[0].code, EC_ERRORABORT);
  EXPECT_EQ(f.graph.sink.events[0].param1, VFW_E_TYPE_NOT_ACCEPTED);
  sample.subtype = 0;
  EXPECT_EQ(f.pin->Receive(&sample), VFW_E_RUNTIME_ERROR);
  // A flush under way is reported before the run-time error.
  ASSERT_EQ(f.pin->BeginFlush(), S_OK);
  EXPECT_EQ(f.pin->Receive(&sample), S_FALSE);
  ASSERT_EQ(f.pin->EndFlush(), S_OK);
  EXPECT_EQ(f.pin->Receive(&sample), S_OK);
  // An accepted new type passes.
  sample.subtype = 7;
  EXPECT_EQ(f.pin->Receive(&sample), S_OK);
  EXPECT_EQ(f.pin->flags.back() & AM_SAMPLE_TYPECHANGED, AM_SAMPLE_TYPECHANGED);
  f.filter.ForceState(State_Stopped);
}

// A sample without the second interface is described by its answers one by one: each answer
// adds its own flag, and only an answer of S_OK counts.
TEST(InputPinBase, APlainSamplesFlagsComeFromItsAnswersOneByOne) {
  struct Case {
    const char* name;
    bool sync, timed, preroll, discontinuity;
    uint8_t subtype;
    uint32_t flags;
  } cases[] = {
      {"nothing", false, false, false, false, 0, 0x000},
      {"sync point", true, false, false, false, 0, 0x001},
      {"preroll", false, false, true, false, 0, 0x002},
      {"discontinuity", false, false, false, true, 0, 0x004},
      {"new media type", false, false, false, false, 7, 0x008},
      {"start and stop times", false, true, false, false, 0, 0x110},
      {"sync point with times", true, true, false, false, 0, 0x111},
      {"every answer", true, true, true, true, 7, 0x11F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveFixture f;
    f.filter.ForceState(State_Paused);
    PlainSample sample;
    sample.sync = c.sync;
    sample.timed = c.timed;
    sample.preroll = c.preroll;
    sample.discontinuity = c.discontinuity;
    sample.subtype = c.subtype;
    ASSERT_EQ(f.pin->Receive(&sample), S_OK);
    EXPECT_EQ(f.pin->flags.back(), c.flags);
    EXPECT_EQ(f.pin->sample_properties().dwTypeSpecificFlags, 0u);
    EXPECT_EQ(f.pin->sample_properties().dwStreamId, 0u);
    EXPECT_EQ(f.pin->sample_properties().lActual, 4);
    EXPECT_EQ(f.pin->sample_properties().cbBuffer, 4);
    f.filter.ForceState(State_Stopped);
  }
}

// A sample that answers the second interface describes itself through its record alone (its
// flags are not asked one by one), and a record it cannot give refuses the sample.
TEST(InputPinBase, ASampleOfTheSecondInterfaceIsReadThroughItsRecord) {
  ReceiveFixture f;
  f.filter.ForceState(State_Paused);
  PlainSample sample;
  sample.second = true;
  sample.sync = true;  // asked one by one this would give 1
  sample.timed = true;
  sample.record.dwSampleFlags = AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL;
  sample.record.tStart = 70;
  sample.record.tStop = 90;
  sample.record.lActual = 3;
  ASSERT_EQ(f.pin->Receive(&sample), S_OK);
  EXPECT_EQ(f.pin->flags.back(), AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL);
  EXPECT_EQ(f.pin->sample_properties().tStart, 70);
  EXPECT_EQ(f.pin->sample_properties().tStop, 90);
  EXPECT_EQ(f.pin->sample_properties().lActual, 3);
  EXPECT_EQ(f.pin->sample_properties().cbData, sizeof(AM_SAMPLE2_PROPERTIES));
  const size_t kept = f.pin->received.size();
  sample.record_result = E_ABORT;
  EXPECT_EQ(f.pin->Receive(&sample), E_ABORT);
  EXPECT_EQ(f.pin->received.size(), kept);  // the bytes were not taken
  f.filter.ForceState(State_Stopped);
}

TEST(InputPinBase, ReceiveMultipleStopsAtTheFirstRefusal) {
  ReceiveFixture f;
  f.filter.ForceState(State_Paused);
  PlainSample good, refused;
  refused.subtype = 250;
  IMediaSample* samples[3] = {&good, &refused, &good};
  int32_t processed = -1;
  EXPECT_EQ(f.pin->ReceiveMultiple(samples, 3, &processed), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(processed, 1);
  EXPECT_EQ(f.pin->ReceiveMultiple(samples, 0, &processed), S_OK);
  EXPECT_EQ(processed, 0);
  EXPECT_EQ(f.pin->ReceiveMultiple(nullptr, 1, &processed), E_POINTER);
  // A renderer-like filter (no output pins) may block.
  EXPECT_EQ(f.pin->ReceiveCanBlock(), S_OK);
  f.filter.ForceState(State_Stopped);
}

TEST(OutputPinBase, ChoosesTheDownstreamAllocatorOrFallsBackToItsOwn) {
  RegisterFrameworkClasses();
  const int32_t objects = LiveFrameworkObjectCount();
  {
    ScriptedFilter upstream;
    ScriptedFilter downstream;
    auto* out = upstream.Add<SizingOutputPin>();
    auto* in = downstream.Add<KeepingInputPin>();
    EXPECT_EQ(out->OnActivate(), VFW_E_NO_ALLOCATOR);
    EXPECT_EQ(out->ObtainDeliveryBuffer(nullptr, nullptr, nullptr, 0), E_NOINTERFACE);
    EXPECT_EQ(out->DeliverSample(nullptr), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->ForwardEndOfStream(), VFW_E_NOT_CONNECTED);

    // The downstream pin's own allocator is already committed: it refuses new sizes.
    IMemAllocator* theirs = nullptr;
    ASSERT_EQ(in->GetAllocator(&theirs), S_OK);
    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    ASSERT_EQ(theirs->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(theirs->Commit(), S_OK);
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    ASSERT_EQ(out->Connect(in, &type), S_OK);
    EXPECT_EQ(out->sizings, 2);
    ASSERT_NE(out->allocator(), nullptr);
    EXPECT_NE(out->allocator(), theirs);
    EXPECT_EQ(in->allocator(), out->allocator());
    theirs->Decommit();
    theirs->Release();

    // Samples go downstream through the chosen allocator.
    ASSERT_EQ(upstream.Pause(), S_OK);
    ASSERT_EQ(downstream.Pause(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::memcpy(bytes, "abc", 3);
    sample->SetActualDataLength(3);
    EXPECT_EQ(out->DeliverSample(sample), S_OK);
    sample->Release();
    EXPECT_EQ(in->received, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(out->ForwardEndOfStream(), S_OK);
    EXPECT_EQ(in->ends, 1);
    EXPECT_EQ(out->ForwardNewSegment(1, 2, 1.5), S_OK);
    EXPECT_EQ(in->segment_rate(), 1.5);
    ASSERT_EQ(upstream.Stop(), S_OK);
    ASSERT_EQ(downstream.Stop(), S_OK);
    ASSERT_EQ(out->Disconnect(), S_OK);
    ASSERT_EQ(in->Disconnect(), S_OK);
    EXPECT_EQ(out->allocator(), nullptr);
    EXPECT_EQ(in->allocator(), nullptr);
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

// Buffer sizes taken from a damaged stream: an allocator that refuses them fails the connection,
// one that cannot carve them fails the pause; either way, connecting, pausing, stopping and
// disconnecting again and again leaves no pin connected and no allocator alive afterwards.
TEST(OutputPinBase, RefusedOrUncarvableBufferSizesLeaveNoConnectionOrAllocatorBehind) {
  RegisterFrameworkClasses();
  struct Row {
    const char* name;
    ALLOCATOR_PROPERTIES wanted;
    HRESULT connect, pause;
  };
  const Row rows[] = {
      {"AnOddBufferSize", {3, 1001, 1, 0}, S_OK, S_OK},
      {"AnAlignmentThatDividesNoPage", {2, 1024, 3, 0}, VFW_E_BADALIGN, S_OK},
      {"MoreThanOneBlockCanHold", {3, 0x7FFFFFFF, 1, 0}, S_OK, E_OUTOFMEMORY},
      {"NoBuffers", {0, 1024, 1, 0}, S_OK, VFW_E_SIZENOTSET},
      {"ANegativeSize", {1, -5, 1, 0}, S_OK, VFW_E_SIZENOTSET},
  };
  const int32_t objects = LiveFrameworkObjectCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      ScriptedFilter upstream;
      ScriptedFilter downstream;
      auto* out = upstream.Add<SizingOutputPin>();
      auto* in = downstream.Add<KeepingInputPin>();
      out->wanted = row.wanted;
      const int32_t with_filters = LiveFrameworkObjectCount();
      MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
      for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_EQ(out->Connect(in, &type), row.connect);
        EXPECT_EQ(out->IsConnected(), row.connect == S_OK);
        EXPECT_EQ(in->IsConnected(), row.connect == S_OK);
        if (row.connect == S_OK) {
          EXPECT_EQ(upstream.Pause(), row.pause);
          EXPECT_EQ(upstream.state(), row.pause == S_OK ? State_Paused : State_Stopped);
          EXPECT_EQ(upstream.Stop(), S_OK);
          EXPECT_EQ(out->Disconnect(), S_OK);
          EXPECT_EQ(in->Disconnect(), S_OK);
        }
        EXPECT_EQ(out->allocator(), nullptr);
        EXPECT_EQ(out->downstream_input(), nullptr);
        EXPECT_EQ(in->allocator(), nullptr);
        EXPECT_EQ(LiveFrameworkObjectCount(), with_filters);
      }
    }
    EXPECT_EQ(LiveFrameworkObjectCount(), objects);
  }
}

// The four forwarding operations reach the connected pin, and are refused without one.
TEST(OutputPinBase, ForwardsFlushesEndsAndSegmentsToTheConnectedPin) {
  RegisterFrameworkClasses();
  ScriptedFilter upstream;
  ScriptedFilter downstream;
  auto* out = upstream.Add<SizingOutputPin>();
  auto* in = downstream.Add<KeepingInputPin>();
  const struct {
    const char* name;
    std::function<HRESULT()> forward;
  } kForwards[] = {
      {"ForwardBeginFlush", [&] { return out->ForwardBeginFlush(); }},
      {"ForwardEndFlush", [&] { return out->ForwardEndFlush(); }},
      {"ForwardEndOfStream", [&] { return out->ForwardEndOfStream(); }},
      {"ForwardNewSegment", [&] { return out->ForwardNewSegment(10, 20, 2.0); }},
  };
  for (const auto& k : kForwards) EXPECT_EQ(k.forward(), VFW_E_NOT_CONNECTED) << k.name;
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(out->Connect(in, &type), S_OK);
  ASSERT_EQ(kForwards[0].forward(), S_OK);
  EXPECT_TRUE(in->flushing());
  ASSERT_EQ(kForwards[1].forward(), S_OK);
  EXPECT_FALSE(in->flushing());
  ASSERT_EQ(kForwards[2].forward(), S_OK);
  EXPECT_EQ(in->ends, 1);
  ASSERT_EQ(kForwards[3].forward(), S_OK);
  EXPECT_EQ(in->segment_rate(), 2.0);
  ASSERT_EQ(out->Disconnect(), S_OK);
  ASSERT_EQ(in->Disconnect(), S_OK);
}

TEST(OutputPinBase, AnOutputPinTakesNoFlushOrEnd) {
  ScriptedFilter filter;
  auto* out = filter.Add<SizingOutputPin>();
  EXPECT_EQ(out->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(out->BeginFlush(), E_UNEXPECTED);
  EXPECT_EQ(out->EndFlush(), E_UNEXPECTED);
  EXPECT_EQ(out->OnDeactivate(), VFW_E_NO_ALLOCATOR);
}

// ---- what a receiving pin may block on, quality notices, and the allocator rules ----

// A downstream input that says whether its own Receive may block.
class BlockingInputPin final : public KeepingInputPin {
 public:
  BlockingInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : KeepingInputPin(filter, lock) {}
  HRESULT ReceiveCanBlock() override { return blocks; }
  HRESULT blocks = S_OK;
};

// ReceiveCanBlock asks every connected output of the pin's filter: S_FALSE only when each one's
// downstream input says S_FALSE; an output whose peer takes no samples, or no output at all,
// leaves the answer S_OK.
TEST(InputPinBase, ReceiveCanBlockOnlyWhenNoConnectedOutputSaysItCannot) {
  struct Case {
    const char* name;
    std::vector<HRESULT> outputs;  // each connected output's downstream answer; S_OK + 7: a peer without samples
    HRESULT expected;
  };
  const Case cases[] = {
      {"no outputs", {}, S_OK},
      {"one that may block", {S_FALSE, S_OK}, S_OK},
      {"the first may block", {S_OK, S_FALSE}, S_OK},
      {"none may block", {S_FALSE, S_FALSE}, S_FALSE},
      {"a peer without samples", {S_FALSE, S_OK + 7}, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFilter filter, downstream;
    KeepingInputPin* in = filter.Add<KeepingInputPin>();
    filter.AddPin(u"unconnected", PINDIR_OUTPUT);
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    std::vector<std::pair<ScriptedPin*, D_CBasePin*>> links;
    for (const HRESULT answer : c.outputs) {
      ScriptedPin* out = filter.AddPin(u"out", PINDIR_OUTPUT);
      D_CBasePin* peer = nullptr;
      if (answer == S_OK + 7) {
        peer = downstream.AddPin(u"in", PINDIR_INPUT);
      } else {
        auto* blocking = downstream.Add<BlockingInputPin>();
        blocking->blocks = answer;
        peer = blocking;
      }
      ASSERT_EQ(out->Connect(peer, &type), S_OK);
      links.push_back({out, peer});
    }
    EXPECT_EQ(in->ReceiveCanBlock(), c.expected);
    for (auto& [out, peer] : links) {
      out->Disconnect();
      peer->Disconnect();
    }
  }
}

// An upstream output that takes quality notices.
class NoticedOutput final : public ScriptedPin {
 public:
  NoticedOutput(D_CBaseFilter* filter, D_CCritSec* lock) : ScriptedPin(filter, lock, u"out", PINDIR_OUTPUT) {}
  HRESULT Notify(IBaseFilter* sender, Quality notice) override {
    senders.push_back(sender);
    proportions.push_back(notice.Proportion);
    return static_cast<HRESULT>(0x00041234);
  }
  std::vector<IBaseFilter*> senders;
  std::vector<int32_t> proportions;
};

// An input pin takes a notice from downstream (a sender is required) and goes no further with it;
// passed upstream on purpose, a notice goes to the pin's sink when it has one, else to the pin it
// is connected to, with the pin's filter as sender; with neither, it is not found.
TEST(InputPinBase, QualityNoticesGoToTheSinkOrUpstream) {
  ScriptedFilter upstream, filter;
  NoticedOutput* out = upstream.Add<NoticedOutput>();
  KeepingInputPin* in = filter.Add<KeepingInputPin>();
  Quality notice{0, 700, 0, 0};
  EXPECT_EQ(in->Notify(nullptr, notice), E_POINTER);
  EXPECT_EQ(in->Notify(upstream.base_filter(), notice), S_OK);
  EXPECT_TRUE(out->senders.empty());
  EXPECT_EQ(in->ForwardQualityNotice(notice), VFW_E_NOT_FOUND);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(out->Connect(in, &type), S_OK);
  EXPECT_EQ(in->ForwardQualityNotice(notice), static_cast<HRESULT>(0x00041234));
  ASSERT_EQ(out->senders.size(), 1u);
  EXPECT_EQ(out->senders[0], filter.base_filter());
  EXPECT_EQ(out->proportions[0], 700);
  ScriptedFilter other;
  NoticedOutput* sink = other.Add<NoticedOutput>();
  ASSERT_EQ(in->SetSink(sink), S_OK);
  notice.Proportion = 800;
  EXPECT_EQ(in->ForwardQualityNotice(notice), static_cast<HRESULT>(0x00041234));
  EXPECT_EQ(out->senders.size(), 1u);
  ASSERT_EQ(sink->proportions.size(), 1u);
  EXPECT_EQ(sink->proportions[0], 800);
  out->Disconnect();
  in->Disconnect();
}

// An allocator whose decommit the test decides.
class DecommitAllocator final : public IMemAllocator {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT Commit() override { return S_OK; }
  HRESULT Decommit() override {
    ++decommits;
    return decommit_result;
  }
  HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, uint32_t) override { return E_NOTIMPL; }
  HRESULT ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }
  HRESULT decommit_result = S_OK;
  int references = 0, decommits = 0;
};

// An input pin of the base's own answers, and an output pin whose allocator the test places.
class BareInputPin final : public D_CBaseInputPin {
 public:
  BareInputPin(D_CBaseFilter* filter, D_CCritSec* lock) : D_CBaseInputPin("bare", filter, lock, nullptr, u"in") {}
  HRESULT AcceptsMediaType(const MediaTypeHolder*) override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }
  void RaiseRuntimeError() { runtime_error_ = true; }
};
class PlacedOutputPin final : public SizingOutputPin {
 public:
  PlacedOutputPin(D_CBaseFilter* filter, D_CCritSec* lock) : SizingOutputPin(filter, lock) {}
  void Place(IMemAllocator* allocator) {
    allocator->AddRef();
    allocator_ = allocator;
  }
  void RaiseRuntimeError() { runtime_error_ = true; }
};

// NotifyAllocator keeps the allocator with a reference and the read-only flag's low byte; the
// input base has no requirements; deactivating decommits the allocator and ends a flush; a
// decommit that fails while a connection is taken apart is returned and keeps the allocator, on
// either side. Deactivating clears a run-time error on either side.
TEST(PinBases, AllocatorsAreKeptDecommittedAndReleasedByTheRules) {
  ScriptedFilter filter;
  BareInputPin* in = filter.Add<BareInputPin>();
  PlacedOutputPin* out = filter.Add<PlacedOutputPin>();
  DecommitAllocator allocator;
  EXPECT_EQ(in->NotifyAllocator(nullptr, 0), E_POINTER);
  ASSERT_EQ(in->NotifyAllocator(&allocator, 0x100), S_OK);
  EXPECT_EQ(allocator.references, 1);
  EXPECT_FALSE(in->read_only());
  ASSERT_EQ(in->NotifyAllocator(&allocator, 1), S_OK);
  EXPECT_EQ(allocator.references, 1);
  EXPECT_TRUE(in->read_only());
  ALLOCATOR_PROPERTIES props{};
  EXPECT_EQ(in->GetAllocatorRequirements(&props), E_NOTIMPL);
  ASSERT_EQ(in->BeginFlush(), S_OK);
  allocator.decommit_result = static_cast<HRESULT>(0x00041111);
  in->RaiseRuntimeError();
  EXPECT_EQ(in->OnDeactivate(), static_cast<HRESULT>(0x00041111));
  EXPECT_FALSE(in->flushing());
  EXPECT_FALSE(in->runtime_error());
  allocator.decommit_result = static_cast<HRESULT>(0x80041111u);
  EXPECT_EQ(in->TearDownConnection(), static_cast<HRESULT>(0x80041111u));
  EXPECT_EQ(in->allocator(), &allocator);
  allocator.decommit_result = S_OK;
  EXPECT_EQ(in->TearDownConnection(), S_OK);
  EXPECT_EQ(in->allocator(), nullptr);
  EXPECT_EQ(allocator.references, 0);
  out->Place(&allocator);
  allocator.decommit_result = static_cast<HRESULT>(0x80041111u);
  EXPECT_EQ(out->TearDownConnection(), static_cast<HRESULT>(0x80041111u));
  EXPECT_EQ(out->allocator(), &allocator);
  EXPECT_EQ(out->OnActivate(), S_OK);
  allocator.decommit_result = S_OK;
  out->RaiseRuntimeError();
  EXPECT_EQ(out->OnDeactivate(), S_OK);
  EXPECT_FALSE(out->runtime_error());
  EXPECT_EQ(out->TearDownConnection(), S_OK);
  EXPECT_EQ(out->allocator(), nullptr);
  EXPECT_EQ(allocator.references, 0);
}

}  // namespace

namespace {

HRESULT CannotMakeAllocator(IUnknown* /*outer*/, const IID& /*iid*/, void** out) {
  *out = nullptr;
  return E_OUTOFMEMORY;
}

// Puts the memory allocator's class back however the test ends.
struct AllocatorClassRestored {
  ~AllocatorClassRestored() { RegisterFrameworkClasses(); }
};

}  // namespace

// When the memory allocator cannot be made, the input pin hands on the failure and keeps
// nothing, a connection that needs one fails with it and leaves both pins unconnected, and once
// allocators can be made again the same pins connect.
TEST(PinBases, AnAllocatorThatCannotBeMadeFailsTheConnectionAndIsNotKept) {
  const int32_t objects = LiveFrameworkObjectCount();
  {
    AllocatorClassRestored restored;
    RegisterComClass(CLSID_MemoryAllocator, CannotMakeAllocator);
    ScriptedFilter upstream;
    ScriptedFilter downstream;
    auto* out = upstream.Add<SizingOutputPin>();
    auto* in = downstream.Add<KeepingInputPin>();
    IMemAllocator* allocator = reinterpret_cast<IMemAllocator*>(1);
    EXPECT_EQ(in->GetAllocator(&allocator), E_OUTOFMEMORY);
    EXPECT_EQ(in->allocator(), nullptr);
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    EXPECT_EQ(out->Connect(in, &type), E_OUTOFMEMORY);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());
    EXPECT_EQ(out->allocator(), nullptr);
    EXPECT_EQ(in->allocator(), nullptr);
    RegisterFrameworkClasses();
    ASSERT_EQ(out->Connect(in, &type), S_OK);
    EXPECT_NE(out->allocator(), nullptr);
    EXPECT_EQ(in->allocator(), out->allocator());
    EXPECT_EQ(out->Disconnect(), S_OK);
    EXPECT_EQ(in->Disconnect(), S_OK);
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}
