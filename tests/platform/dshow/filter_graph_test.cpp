// The filter graph stand-in as its users drive it: its clock given to every filter, its
// seeking asked of the renderers in it, each of which passes the request to its source, and a
// pause that never waits for a renderer's first sample.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/framework/renderer.h"
#include "platform/com/com_api.h"
#include "platform/dshow/filter_graph.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using ZiDiv::D_CBaseRenderer;
using ZiDiv::D_CBaseVideoRenderer;
using ZiDiv::MediaTypeHolder;

IGraphBuilder* MakeGraph() {
  RegisterStandInClasses();
  void* made = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made), S_OK);
  return static_cast<IGraphBuilder*>(made);
}

template <typename Interface>
Interface* Ask(IUnknown* object, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<Interface*>(out);
}

// The graph's own clock reaches every filter it holds; the clock set on the graph is the one it
// answers with, and none is none.
TEST(FilterGraphStandIn, TheDefaultClockReachesEveryFilterAndIsTheOneAnswered) {
  IGraphBuilder* graph = MakeGraph();
  ScriptedFilter first, second;
  ASSERT_EQ(graph->AddFilter(&first, u"first"), S_OK);
  ASSERT_EQ(graph->AddFilter(&second, u"second"), S_OK);
  auto* filter = Ask<IMediaFilter>(graph, IID_IMediaFilter);
  IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
  ASSERT_EQ(filter->GetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock, nullptr);
  ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);
  ASSERT_EQ(filter->GetSyncSource(&clock), S_OK);
  ASSERT_NE(clock, nullptr);
  for (ScriptedFilter* f : {&first, &second}) {
    IReferenceClock* theirs = nullptr;
    ASSERT_EQ(f->GetSyncSource(&theirs), S_OK);
    EXPECT_EQ(theirs, clock);
    theirs->Release();
  }
  REFERENCE_TIME a = 0, b = 0;
  ASSERT_EQ(clock->GetTime(&a), S_OK);
  ASSERT_EQ(clock->GetTime(&b), S_OK);
  EXPECT_GE(b, a);
  clock->Release();
  SettableClock own;
  ASSERT_EQ(filter->SetSyncSource(&own), S_OK);
  ASSERT_EQ(filter->GetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock, &own);
  clock->Release();
  ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(filter->GetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock, nullptr);
  IReferenceClock* theirs = reinterpret_cast<IReferenceClock*>(1);
  ASSERT_EQ(first.GetSyncSource(&theirs), S_OK);
  EXPECT_EQ(theirs, nullptr);
  filter->Release();
  EXPECT_EQ(graph->Release(), 0u);
  EXPECT_EQ(own.references, 0);
}

// A renderer's seeking: records what it is asked and answers as the test sets.
class RendererSeeking final : public IMediaSeeking {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT GetCapabilities(uint32_t* c) override { return *c = capabilities, S_OK; }
  HRESULT CheckCapabilities(uint32_t*) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const GUID*) override { return formats_ok ? S_OK : S_FALSE; }
  HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetTimeFormat(const GUID* f) override {
    calls.push_back(*f == TIME_FORMAT_FRAME ? "frames" : "time");
    return set_result;
  }
  HRESULT GetDuration(int64_t* d) override { return *d = duration, S_OK; }
  HRESULT GetStopPosition(int64_t* s) override { return *s = duration - 1, S_OK; }
  HRESULT GetCurrentPosition(int64_t*) override { return E_NOTIMPL; }
  HRESULT ConvertTimeFormat(int64_t* t, const GUID*, int64_t s, const GUID*) override { return *t = s / 10, S_OK; }
  HRESULT SetPositions(int64_t* c, uint32_t flags, int64_t*, uint32_t) override {
    calls.push_back("seek " + std::to_string(*c) + " " + std::to_string(flags));
    return set_result;
  }
  HRESULT GetPositions(int64_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT GetAvailable(int64_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT SetRate(double rate) override {
    calls.push_back("rate " + std::to_string(rate));
    return set_result;
  }
  HRESULT GetRate(double* r) override { return *r = 1.0, S_OK; }
  HRESULT GetPreroll(int64_t* p) override { return *p = duration / 100, S_OK; }
  uint32_t capabilities = 0;
  bool formats_ok = true;
  int64_t duration = 0;
  HRESULT set_result = S_OK;
  std::vector<std::string> calls;
  int references = 0;
};

// A renderer (an input pin, no output) that answers the seeking interface.
class SeekingRenderer final : public ScriptedFilter {
 public:
  SeekingRenderer() { AddPin(u"In", PINDIR_INPUT); }
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid != IID_IMediaSeeking) return ScriptedFilter::InnerQueryInterface(iid, out);
    seeking.AddRef();
    *out = static_cast<IMediaSeeking*>(&seeking);
    return S_OK;
  }
  RendererSeeking seeking;
};

// The graph's seeking asks every renderer that has it: capabilities they share, the longest
// duration, a format or a rate every one takes, a seek passed to each; a filter that is no
// renderer or has no seeking is not asked, and a graph without such renderers cannot seek.
TEST(FilterGraphStandIn, SeekingIsAskedOfEveryRendererThatHasIt) {
  IGraphBuilder* graph = MakeGraph();
  auto* seeking = Ask<IMediaSeeking>(graph, IID_IMediaSeeking);
  int64_t value = 0;
  EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);
  EXPECT_EQ(seeking->SetRate(1.0), E_NOTIMPL);
  uint32_t capabilities = 7;
  ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0u);

  SeekingRenderer audio, video;
  ScriptedFilter silent;  // a renderer without seeking
  silent.AddPin(u"In", PINDIR_INPUT);
  SeekingRenderer source;  // not a renderer: it has an output too
  source.AddPin(u"Out", PINDIR_OUTPUT);
  audio.seeking.capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
  video.seeking.capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos;
  audio.seeking.duration = 50;
  video.seeking.duration = 70;
  for (IBaseFilter* f : std::vector<IBaseFilter*>{&audio, &silent, &source, &video}) ASSERT_EQ(graph->AddFilter(f, u"f"), S_OK);
  ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, AM_SEEKING_CanSeekAbsolute);
  ASSERT_EQ(seeking->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 70);
  ASSERT_EQ(seeking->GetStopPosition(&value), S_OK);
  EXPECT_EQ(value, 69);
  ASSERT_EQ(seeking->GetPreroll(&value), S_OK);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(seeking->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 300, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  video.seeking.formats_ok = false;
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  int64_t at = 12;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(seeking->SetRate(1.0), S_OK);
  const std::vector<std::string> each{"frames", "seek 12 1", "rate 1.000000"};
  EXPECT_EQ(audio.seeking.calls, each);
  EXPECT_EQ(video.seeking.calls, each);
  EXPECT_TRUE(source.seeking.calls.empty());
  // One refusal is the answer, and the format stays what it was.
  video.seeking.set_result = E_INVALIDARG;
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_INVALIDARG);
  EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking->SetRate(2.0), E_INVALIDARG);
  for (SeekingRenderer* f : {&audio, &video, &source}) EXPECT_EQ(f->seeking.references, 0);
  seeking->Release();
  EXPECT_EQ(graph->Release(), 0u);
}

// A video renderer that keeps the first byte of the sample it is paused on. Every question of
// its state is recorded with the time-out it came with and answered at once, as a question with
// no time-out is: a caller that would wait shows in what it asked, and the test never waits.
class AnsweringRenderer final : public D_CBaseVideoRenderer {
 public:
  AnsweringRenderer() : D_CBaseVideoRenderer(TestGuid(61), "answering", nullptr, nullptr) {}
  HRESULT DrawSample(IMediaSample*) override { return S_OK; }
  HRESULT CheckRenderType(const MediaTypeHolder* type) override { return type->subtype == TestGuid(1) ? S_OK : E_FAIL; }
  void OnFirstPausedSample(IMediaSample* sample) override {
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::lock_guard<std::mutex> guard(lock);
    shown.push_back(bytes[0]);
  }
  HRESULT GetState(uint32_t timeout, FILTER_STATE* state) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      time_outs.push_back(timeout);
    }
    return D_CBaseRenderer::GetState(0, state);
  }
  std::vector<uint32_t> TimeOuts() {
    std::lock_guard<std::mutex> guard(lock);
    return time_outs;
  }
  std::vector<uint8_t> Shown() {
    std::lock_guard<std::mutex> guard(lock);
    return shown;
  }

 private:
  std::mutex lock;
  std::vector<uint32_t> time_outs;
  std::vector<uint8_t> shown;
};

// What the source upstream of the renderer does once the graph is paused.
enum class Source { kUnconnected, kNeverDelivers, kDeliversAFrame, kEndsItsStream };

struct PauseCase {
  const char* name;
  Source source;
  HRESULT pause;        // what the graph's pause answers
  HRESULT before;       // the graph's state answer before the source does anything
  HRESULT after;        // and once it has done what it does
  bool shows_a_frame;   // the renderer holds the source's frame in the end
};

// Polls (without timing anything) until `done` holds; false after a generous bound of passes.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The graph's pause, its seek while paused and its state question return at once, whatever the
// renderers wait for: S_FALSE and VFW_S_STATE_INTERMEDIATE while a renderer waits for its first
// sample (a source that never delivers keeps it so, and the main thread that paused goes on),
// S_OK once every renderer holds its sample or the end of its stream, or has nothing to wait
// for. No renderer is ever asked to wait.
TEST(FilterGraphStandIn, APauseNeverWaitsForTheRenderersAndCompletesWhenTheSampleComes) {
  const PauseCase cases[] = {
      {"a renderer with nothing connected", Source::kUnconnected, S_OK, S_OK, S_OK, false},
      {"a source that never delivers", Source::kNeverDelivers, S_FALSE, VFW_S_STATE_INTERMEDIATE,
       VFW_S_STATE_INTERMEDIATE, false},
      {"a source that delivers a frame later", Source::kDeliversAFrame, S_FALSE, VFW_S_STATE_INTERMEDIATE, S_OK, true},
      {"a source whose stream ends", Source::kEndsItsStream, S_FALSE, VFW_S_STATE_INTERMEDIATE, S_OK, false},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    IGraphBuilder* graph = MakeGraph();
    auto* control = Ask<IMediaControl>(graph, IID_IMediaControl);
    auto* filter = Ask<IMediaFilter>(graph, IID_IMediaFilter);
    auto* seeking = Ask<IMediaSeeking>(graph, IID_IMediaSeeking);
    ScriptedFilter upstream;
    SizingOutputPin* out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, 33, 1, 0};
    AnsweringRenderer renderer;
    ASSERT_EQ(graph->AddFilter(&upstream, u"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(&renderer, u"renderer"), S_OK);
    if (c.source != Source::kUnconnected) {
      MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
      ASSERT_EQ(out->Connect(renderer.PinAt(0)->pin(), &type), S_OK);
    }

    EXPECT_EQ(control->Pause(), c.pause);
    int32_t state = -1;
    EXPECT_EQ(control->GetState(1000, &state), c.before);
    EXPECT_EQ(state, State_Paused);
    FILTER_STATE filter_state = State_Stopped;
    EXPECT_EQ(filter->GetState(1000, &filter_state), c.before);
    EXPECT_EQ(filter_state, State_Paused);
    // A seek while paused pauses the graph again, and that pause does not wait either.
    int64_t at = 0;
    seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    EXPECT_EQ(control->GetState(1000, &state), c.before);
    EXPECT_EQ(state, State_Paused);

    // The source's frame reaches the renderer on a streaming thread of its own, where it is held
    // until the graph stops.
    std::thread streaming;
    if (c.source == Source::kDeliversAFrame) {
      streaming = std::thread([out] {
        IMediaSample* sample = nullptr;
        if (out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0) != S_OK) return;
        uint8_t* buffer = nullptr;
        sample->GetPointer(&buffer);
        buffer[0] = 77;
        sample->SetActualDataLength(1);
        out->DeliverSample(sample);
        sample->Release();
      });
      EXPECT_TRUE(Eventually([&] { return control->GetState(1000, &state) == S_OK; }));
    } else if (c.source == Source::kEndsItsStream) {
      ASSERT_EQ(out->ForwardEndOfStream(), S_OK);
    }
    EXPECT_EQ(control->GetState(1000, &state), c.after);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(renderer.Shown(), c.shows_a_frame ? std::vector<uint8_t>{77} : std::vector<uint8_t>{});
    for (const uint32_t asked : renderer.TimeOuts()) EXPECT_EQ(asked, 0u) << "the graph waited on its renderer";
    EXPECT_FALSE(renderer.TimeOuts().empty());

    // Stopping lets the held frame go, and the streaming thread with it.
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    if (streaming.joinable()) streaming.join();
    seeking->Release();
    filter->Release();
    control->Release();
    EXPECT_EQ(graph->Release(), 0u);
  }
}

}  // namespace
