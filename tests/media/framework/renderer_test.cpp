// The renderer bases between a fake upstream output pin and a test clock: pausing until the
// first sample, scheduling by clock advises, end of stream at once or by the timer, failures
// reported once per run, the video renderer's drop decision and its arithmetic.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/framework/renderer.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/window_system.h"
#include "tests/support/framework_fakes.h"
#include "tests/support/raising_right.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// A renderer that keeps the first byte of each drawn sample.
class KeepingRenderer final : public D_CBaseVideoRenderer {
 public:
  KeepingRenderer() : D_CBaseVideoRenderer(TestGuid(60), "keeping", nullptr, nullptr) {}
  HRESULT DrawSample(IMediaSample* sample) override {
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::lock_guard<std::mutex> guard(lock);
    drawn.push_back(bytes[0]);
    return S_OK;
  }
  HRESULT CheckRenderType(const MediaTypeHolder* type) override {
    return type->subtype == TestGuid(1) ? S_OK : E_FAIL;
  }
  std::vector<uint8_t> Drawn() {
    std::lock_guard<std::mutex> guard(lock);
    return drawn;
  }
  std::mutex lock;
  std::vector<uint8_t> drawn;
};

constexpr REFERENCE_TIME kNoTime = -1;

struct RendererChain {
  RendererChain() {
    RegisterFrameworkClasses();
    renderer.JoinFilterGraph(&graph, u"renderer");
    out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{3, 64, 1, 0};
  }
  ~RendererChain() {
    upstream.Stop();
    renderer.Stop();
    for (std::thread& t : pushes) t.join();
    out->Disconnect();
    renderer.PinAt(0)->Disconnect();
    renderer.SetSyncSource(nullptr);
    renderer.JoinFilterGraph(nullptr, nullptr);
  }
  HRESULT Connect() {
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    return out->Connect(renderer.PinAt(0)->pin(), &type);
  }
  // Connected, on the test clock and paused: the renderer waits for its first sample.
  void ConnectAndPauseOnTheClock() {
    ASSERT_EQ(Connect(), S_OK);
    renderer.SetSyncSource(&clock);
    ASSERT_EQ(upstream.Pause(), S_OK);
    EXPECT_EQ(renderer.Pause(), S_FALSE);
  }
  // Connected, on the test clock and running from stream time 0.
  void ConnectAndRunOnTheClock() {
    ASSERT_EQ(Connect(), S_OK);
    renderer.SetSyncSource(&clock);
    ASSERT_EQ(upstream.Pause(), S_OK);
    ASSERT_EQ(renderer.Run(0), S_OK);
  }
  // Delivers a sample whose first byte is `mark` on a streaming thread of its own.
  void Push(uint8_t mark, REFERENCE_TIME start, REFERENCE_TIME stop) {
    pushes.emplace_back([this, mark, start, stop] {
      IMediaSample* sample = nullptr;
      if (out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0) != S_OK) return;
      uint8_t* buffer = nullptr;
      sample->GetPointer(&buffer);
      buffer[0] = mark;
      sample->SetActualDataLength(1);
      if (start != kNoTime) {
        REFERENCE_TIME s = start, e = stop;
        sample->SetTime(&s, &e);
      }
      const HRESULT result = out->DeliverSample(sample);
      sample->Release();
      std::lock_guard<std::mutex> guard(lock);
      results.push_back(result);
    });
  }
  void JoinPushes() {
    for (std::thread& t : pushes) t.join();
    pushes.clear();
  }
  std::vector<int32_t> Codes() {
    std::lock_guard<std::mutex> guard(graph.sink.lock);
    std::vector<int32_t> codes;
    for (const auto& event : graph.sink.events) codes.push_back(event.code);
    return codes;
  }
  // Polls (without timing anything) until `done` holds; false after a generous bound.
  template <typename Done>
  static bool Eventually(Done done) {
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  ScriptedFilter upstream;
  SizingOutputPin* out = nullptr;
  KeepingRenderer renderer;
  RecordingGraph graph;
  SettableClock clock;
  std::vector<std::thread> pushes;
  std::mutex lock;
  std::vector<HRESULT> results;
};

TEST(BaseRenderer, PauseStaysIntermediateUntilTheFirstSampleThenRunDrawsItAtItsTime) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndPauseOnTheClock());
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(chain.renderer.GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);

  chain.Push(7, 2000000, 2400000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.state_complete(); }));
  EXPECT_EQ(chain.renderer.GetState(0, &state), S_OK);
  EXPECT_TRUE(chain.renderer.Drawn().empty());  // paused: held, not drawn

  chain.clock.Set(1000000);
  ASSERT_EQ(chain.renderer.Run(1000000), S_OK);
  // The advise waits for start + stream time (less the 8 ms bias of the video renderer).
  EXPECT_EQ(chain.clock.PendingAdvises(), 1u);
  EXPECT_TRUE(chain.renderer.Drawn().empty());
  chain.clock.Set(1000000 + 2000000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.Drawn().size() == 1; }));
  chain.JoinPushes();
  EXPECT_EQ(chain.renderer.Drawn(), (std::vector<uint8_t>{7}));
  EXPECT_EQ(chain.results, (std::vector<HRESULT>{S_OK}));
}

TEST(BaseRenderer, SamplesWithoutTimesAndReversedTimesWhileRunning) {
  struct Case {
    const char* name;
    REFERENCE_TIME start, stop;
    bool drawn;
  } cases[] = {
      {"untimed: drawn at once", kNoTime, kNoTime, true},
      {"end before start: dropped silently", 500000, 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
    chain.Push(9, c.start, c.stop);
    chain.JoinPushes();
    EXPECT_EQ(chain.results, (std::vector<HRESULT>{S_OK}));
    EXPECT_EQ(chain.renderer.Drawn().size(), c.drawn ? 1u : 0u);
    EXPECT_TRUE(chain.Codes().empty());
    int32_t dropped = -1;
    chain.renderer.get_FramesDroppedInRenderer(&dropped);
    EXPECT_EQ(dropped, c.drawn ? 0 : 1);
  }
}

// A flush while paused lets the waiting streaming thread go, drops the held sample and makes
// the pause intermediate again; end of stream is refused until the flush ends; the next sample
// completes the pause once more, and nothing is reported to the graph.
TEST(BaseRenderer, AFlushWhilePausedDropsTheHeldSampleAndWaitsForTheNextOne) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndPauseOnTheClock());
  chain.Push(3, 2000000, 2400000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.state_complete(); }));
  EXPECT_TRUE(chain.renderer.HasHeldSample());
  IPin* pin = chain.renderer.PinAt(0)->pin();
  ASSERT_EQ(pin->BeginFlush(), S_OK);
  chain.JoinPushes();  // the thread that waited for its time was let go
  EXPECT_FALSE(chain.renderer.HasHeldSample());
  EXPECT_FALSE(chain.renderer.state_complete());
  EXPECT_EQ(pin->EndOfStream(), S_FALSE);
  ASSERT_EQ(pin->EndFlush(), S_OK);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(chain.renderer.GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  chain.Push(4, 2000000, 2400000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.state_complete(); }));
  EXPECT_EQ(chain.renderer.GetState(0, &state), S_OK);
  EXPECT_TRUE(chain.renderer.Drawn().empty());
  EXPECT_TRUE(chain.Codes().empty());
}

// One sample is held at a time: another that comes while it waits is refused with
// E_UNEXPECTED (reported to the graph once; later ones fail without a report), and the held
// sample stays held.
TEST(BaseRenderer, ASampleWhileOneIsHeldIsRefusedAndReportedOnce) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndPauseOnTheClock());
  chain.Push(5, 2000000, 2400000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.HasHeldSample(); }));
  chain.Push(6, 2400000, 2800000);
  ASSERT_TRUE(RendererChain::Eventually([&] {
    std::lock_guard<std::mutex> guard(chain.lock);
    return chain.results.size() == 1;
  }));
  chain.Push(7, 2800000, 3200000);
  ASSERT_TRUE(RendererChain::Eventually([&] {
    std::lock_guard<std::mutex> guard(chain.lock);
    return chain.results.size() == 2;
  }));
  {
    std::lock_guard<std::mutex> guard(chain.lock);
    EXPECT_EQ(chain.results, (std::vector<HRESULT>{E_UNEXPECTED, E_FAIL}));
  }
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_ERRORABORT}));
  EXPECT_TRUE(chain.renderer.HasHeldSample());
  EXPECT_TRUE(chain.renderer.Drawn().empty());
}

// While the renderer streams it holds the system timer at 1 ms, and gives it back when it stops.
TEST(BaseRenderer, StreamingHoldsTheOneMillisecondTimerPeriod) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.renderer.SetSyncSource(&chain.clock);
  const int before = platform::win32::BegunTimerPeriods();
  ASSERT_EQ(chain.upstream.Pause(), S_OK);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before + 1);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);  // a second run changes nothing
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before + 1);
  ASSERT_EQ(chain.renderer.Pause(), S_FALSE);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  ASSERT_EQ(chain.renderer.Stop(), S_OK);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before);
}

// Without an event sink the end of stream cannot be announced: it counts as delivered all the
// same, the answer is E_NOTIMPL, and it is not tried again.
TEST(BaseRenderer, WithoutAnEventSinkTheEndOfStreamCountsAsDeliveredAndIsNotRetried) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer.JoinFilterGraph(nullptr, nullptr), S_OK);  // no graph, no sink
  ASSERT_EQ(chain.upstream.Pause(), S_OK);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
  EXPECT_TRUE(chain.renderer.end_of_stream());
  EXPECT_TRUE(chain.renderer.end_of_stream_delivered());
  EXPECT_EQ(chain.renderer.PostCompleteEvent(), E_NOTIMPL);
  EXPECT_EQ(chain.renderer.DeliverEndOfStreamWhenDue(), S_OK);  // already delivered: nothing
  EXPECT_TRUE(chain.Codes().size() == 1 && chain.Codes()[0] == EC_WINDOW_DESTROYED);
}

// A connection made while the renderer runs starts its streaming at once (the pins connect only
// while stopped, so the renderer's own step is asked here); while stopped it does not.
TEST(BaseRenderer, AConnectionMadeWhileRunningStartsStreaming) {
  RendererChain chain;
  ASSERT_EQ(chain.renderer.ConnectionMade(nullptr), S_OK);
  EXPECT_FALSE(chain.renderer.streaming());
  ASSERT_EQ(chain.renderer.Run(0), S_OK);  // unconnected: runs, streams nothing
  EXPECT_FALSE(chain.renderer.streaming());
  const int before = platform::win32::BegunTimerPeriods();
  ASSERT_EQ(chain.renderer.ConnectionMade(nullptr), S_OK);
  EXPECT_TRUE(chain.renderer.streaming());
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before + 1);
  ASSERT_EQ(chain.renderer.EndStreaming(), S_OK);
  EXPECT_EQ(platform::win32::BegunTimerPeriods(), before);
}

TEST(BaseRenderer, StopReleasesAStreamingThreadWaitingForItsTime) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
  chain.Push(3, 50000000, 50400000);
  ASSERT_TRUE(RendererChain::Eventually([&] { return chain.renderer.HasHeldSample(); }));
  ASSERT_EQ(chain.renderer.Stop(), S_OK);
  chain.JoinPushes();
  EXPECT_FALSE(chain.renderer.HasHeldSample());
  EXPECT_TRUE(chain.renderer.Drawn().empty());
  EXPECT_EQ(chain.clock.PendingAdvises(), 0u);
}

// The delay to the last stop time is counted in whole milliseconds, the fraction dropped: less
// than 50 of them announce the end at once, 50 or more leave it to a one-shot timer; and when no
// timer can be set the end is announced at once.
TEST(BaseRenderer, EndOfStreamAtOnceOrByTheTimer) {
  struct Case {
    const char* name;
    REFERENCE_TIME clock_at_end;  // the clock when end of stream arrives; the last stop is 10,000,000
    bool at_once;
    bool no_timer = false;
  } cases[] = {
      {"stop time passed", 12000000, true},
      {"49 ms ahead", 10000000 - 490000, true},
      {"49.9999 ms ahead: 49 whole ones, at once", 10000000 - 499999, true},
      {"exactly 50 ms ahead: by the timer", 10000000 - 500000, false},
      {"60 ms ahead: by the timer", 10000000 - 600000, false},
      {"60 ms ahead with no timer to be had: at once", 10000000 - 600000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
    chain.clock.Set(9000000);
    chain.Push(1, 9000000, 10000000);
    chain.JoinPushes();
    ASSERT_EQ(chain.renderer.Drawn().size(), 1u);
    chain.clock.Set(c.clock_at_end);
    const int pending = platform::win32::PendingMultimediaTimers();
    if (c.no_timer) platform::win32::FailNextMultimediaTimer();
    EXPECT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
    if (c.no_timer) {
      EXPECT_EQ(platform::win32::PendingMultimediaTimers(), pending);
    }
    if (c.at_once) {
      EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_COMPLETE}));
      EXPECT_EQ(chain.renderer.end_of_stream_timer(), 0u);
    } else {
      EXPECT_TRUE(chain.Codes().empty());
      EXPECT_NE(chain.renderer.end_of_stream_timer(), 0u);
      chain.clock.Set(10000000);
      ASSERT_TRUE(RendererChain::Eventually([&] { return !chain.Codes().empty(); }));
      EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_COMPLETE}));
    }
    EXPECT_TRUE(chain.renderer.end_of_stream_delivered());
  }
}

TEST(BaseRenderer, StopKillsAPendingEndOfStreamTimerAndPauseDefersTheEvent) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
  chain.Push(1, 0, 100000000);  // ends 10 s ahead
  chain.JoinPushes();
  EXPECT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
  EXPECT_NE(chain.renderer.end_of_stream_timer(), 0u);
  // A one-shot timer that this system (version 10.0) kills synchronously.
  uint32_t flags = 0xFFFFFFFFu;
  EXPECT_EQ(platform::win32::PendingMultimediaTimerFlags(chain.renderer.end_of_stream_timer(), &flags), 1);
  EXPECT_EQ(flags, platform::win32::kTimeOneShot | platform::win32::kTimeKillSynchronous);
  const int pending = platform::win32::PendingMultimediaTimers();
  EXPECT_GE(pending, 1);
  ASSERT_EQ(chain.renderer.Stop(), S_OK);
  EXPECT_EQ(chain.renderer.end_of_stream_timer(), 0u);
  EXPECT_EQ(platform::win32::PendingMultimediaTimers(), pending - 1);
  EXPECT_TRUE(chain.Codes().empty());

  // End of stream while paused completes the pause; EC_COMPLETE waits for Run.
  EXPECT_EQ(chain.renderer.Pause(), S_FALSE);
  EXPECT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
  FILTER_STATE state{};
  EXPECT_EQ(chain.renderer.GetState(0, &state), S_OK);
  EXPECT_TRUE(chain.Codes().empty());
  chain.clock.Set(0);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_COMPLETE}));
}

// The system's version decides whether the end-of-stream timer is killed synchronously: from
// 5.1 on, asked with a record of 276 bytes; a query that fails answers no.
struct VersionAnswer {
  int answered;
  uint32_t major, minor;
  uint32_t size_asked;
};
VersionAnswer version_answer{};
int AnswerVersion(platform::win32::SystemVersion* version) {
  version_answer.size_asked = version->size;
  version->major = version_answer.major;
  version->minor = version_answer.minor;
  return version_answer.answered;
}

TEST(RendererTimer, KillSynchronousIsSupportedFromVersionFiveOneOn) {
  struct Case {
    const char* name;
    int answered;
    uint32_t major, minor;
    bool supported;
  } cases[] = {
      {"4.90", 1, 4, 90, false}, {"5.0", 1, 5, 0, false},  {"5.1", 1, 5, 1, true},
      {"5.2", 1, 5, 2, true},    {"6.0", 1, 6, 0, true},   {"10.0", 1, 10, 0, true},
      {"10.0, but the query failed", 0, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    version_answer = VersionAnswer{c.answered, c.major, c.minor, 0};
    EXPECT_EQ(KillSyncTimerSupported(AnswerVersion), c.supported);
    EXPECT_EQ(version_answer.size_asked, 276u);
  }
  EXPECT_TRUE(KillSyncTimerSupported());  // this system answers 10.0
}

TEST(BaseRenderer, FailedSamplesAreReportedOncePerRunAndAgainAfterAFlush) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.upstream.Pause(), S_OK);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  // A sample with a type the renderer refuses fails admission.
  auto* input = static_cast<IMemInputPin*>(static_cast<D_CBaseInputPin*>(chain.renderer.input_pin()));
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_ERRORABORT, EC_COMPLETE}));
  chain.renderer.PinAt(0)->pin()->BeginFlush();
  chain.renderer.PinAt(0)->pin()->EndFlush();
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_ERRORABORT, EC_COMPLETE, EC_ERRORABORT, EC_COMPLETE}));
}

// A stop clears the run-time error of a failed sample as a flush does: the next run's first
// failure is reported once more, and its samples are taken again.
TEST(BaseRenderer, FailedSamplesAreReportedAgainAfterAStop) {
  RendererChain chain;
  ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
  auto* input = static_cast<IMemInputPin*>(static_cast<D_CBaseInputPin*>(chain.renderer.input_pin()));
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_ERRORABORT, EC_COMPLETE}));
  ASSERT_EQ(chain.renderer.Stop(), S_OK);
  EXPECT_FALSE(chain.renderer.input_pin()->runtime_error());
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  chain.clock.Set(3000000);
  chain.Push(8, 2000000, 2400000);
  chain.JoinPushes();
  EXPECT_EQ(chain.renderer.Drawn(), (std::vector<uint8_t>{8}));
  EXPECT_EQ(input->Receive(nullptr), E_FAIL);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_ERRORABORT, EC_COMPLETE, EC_ERRORABORT, EC_COMPLETE}));
}

// Where each state change leaves the state-complete answer of GetState(0) with the input pin
// connected: a pause that waits for its first sample is intermediate; a run from such a pause is
// complete at once; a pause after the end of the stream has nothing to wait for.
TEST(BaseRenderer, GetStateAfterEachTransitionOfAConnectedRenderer) {
  struct Case {
    const char* name;
    bool end_of_stream_first;  // run, draw one sample and take the end of the stream first
    const char* calls;         // 'P' pause, 'R' run, 'S' stop, in order
    HRESULT last_result;
    HRESULT get_state;
    FILTER_STATE state;
  } cases[] = {
      {"pause from stopped", false, "P", S_FALSE, VFW_S_STATE_INTERMEDIATE, State_Paused},
      {"run from a pause without a sample", false, "PR", S_OK, S_OK, State_Running},
      {"stop from a pause without a sample", false, "PS", S_OK, S_OK, State_Stopped},
      {"pause after the end of the stream", true, "P", S_OK, S_OK, State_Paused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererChain chain;
    ASSERT_EQ(chain.Connect(), S_OK);
    chain.renderer.SetSyncSource(&chain.clock);
    ASSERT_EQ(chain.upstream.Pause(), S_OK);
    if (c.end_of_stream_first) {
      ASSERT_EQ(chain.renderer.Run(0), S_OK);
      chain.clock.Set(3000000);
      chain.Push(1, 2000000, 2400000);
      chain.JoinPushes();
      ASSERT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
      ASSERT_TRUE(chain.renderer.end_of_stream());
    }
    HRESULT result = E_FAIL;
    for (const char* call = c.calls; *call != 0; ++call) {
      if (*call == 'P') result = chain.renderer.Pause();
      if (*call == 'R') result = chain.renderer.Run(0);
      if (*call == 'S') result = chain.renderer.Stop();
    }
    EXPECT_EQ(result, c.last_result);
    FILTER_STATE state = State_Running;
    EXPECT_EQ(chain.renderer.GetState(0, &state), c.get_state);
    EXPECT_EQ(state, c.state);
  }
}

// The media times of the sample last rendered answer the current position until the renderer
// stops or a flush ends; then no times are known (the position goes upstream again).
TEST(BaseRenderer, AStopOrTheEndOfAFlushForgetsTheRenderedSampleTimes) {
  for (const char* ending : {"stop", "flush"}) {
    SCOPED_TRACE(ending);
    RendererChain chain;
    void* seeking = nullptr;
    ASSERT_EQ(chain.renderer.InnerQueryInterface(IID_IMediaSeeking, &seeking), S_OK);
    auto* position = static_cast<D_CPosPassThru*>(static_cast<IMediaSeeking*>(seeking));
    REFERENCE_TIME start = 0;
    ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
    EXPECT_EQ(position->RenderedMediaTimes(&start, nullptr), E_FAIL);
    chain.clock.Set(3000000);
    chain.Push(1, 2000000, 2400000);
    chain.JoinPushes();
    ASSERT_EQ(chain.renderer.Drawn().size(), 1u);
    // Times known: the start is converted upstream, where this chain has no seeking interface.
    EXPECT_EQ(position->RenderedMediaTimes(&start, nullptr), E_NOTIMPL);
    if (std::string(ending) == "stop") {
      ASSERT_EQ(chain.renderer.Stop(), S_OK);
    } else {
      ASSERT_EQ(chain.renderer.PinAt(0)->pin()->BeginFlush(), S_OK);
      EXPECT_EQ(position->RenderedMediaTimes(&start, nullptr), E_NOTIMPL);
      ASSERT_EQ(chain.renderer.PinAt(0)->pin()->EndFlush(), S_OK);
    }
    EXPECT_EQ(position->RenderedMediaTimes(&start, nullptr), E_FAIL);
  }
}

TEST(BaseRenderer, PinLookupStatesAndConnectionRules) {
  RendererChain chain;
  IPin* pin = nullptr;
  struct Case {
    const char16_t* id;
    HRESULT result;
  } cases[] = {{u"In", S_OK}, {u"in", VFW_E_NOT_FOUND}, {u"Out", VFW_E_NOT_FOUND}};
  for (const Case& c : cases) {
    EXPECT_EQ(chain.renderer.FindPin(c.id, &pin), c.result);
    EXPECT_EQ(pin != nullptr, c.result == S_OK);
    if (pin != nullptr) {
      EXPECT_EQ(pin, chain.renderer.PinAt(0)->pin());
      pin->Release();
    }
  }
  EXPECT_EQ(chain.renderer.FindPin(u"In", nullptr), E_POINTER);
  char16_t* id = nullptr;
  ASSERT_EQ(chain.renderer.PinAt(0)->pin()->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"In");
  CoTaskMemFree(id);
  // Unconnected: pause completes at once; run sends EC_COMPLETE at once.
  EXPECT_EQ(chain.renderer.Pause(), S_OK);
  FILTER_STATE state{};
  EXPECT_EQ(chain.renderer.GetState(0, &state), S_OK);
  EXPECT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_COMPLETE}));
  EXPECT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(chain.Codes().size(), 1u);
  ASSERT_EQ(chain.renderer.Stop(), S_OK);
  // Connected: a disconnect while running is refused.
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.upstream.Pause(), S_OK);
  ASSERT_EQ(chain.renderer.Run(0), S_OK);
  EXPECT_EQ(chain.renderer.PinAt(0)->pin()->Disconnect(), VFW_E_NOT_STOPPED);
  // One position object, made on the first request, serves both seeking interfaces and every
  // later request: one framework object more, and the interfaces are two faces of it.
  const int32_t objects = LiveFrameworkObjectCount();
  void* seeking = nullptr;
  void* position = nullptr;
  void* again = nullptr;
  ASSERT_EQ(chain.renderer.InnerQueryInterface(IID_IMediaSeeking, &seeking), S_OK);
  ASSERT_EQ(chain.renderer.InnerQueryInterface(IID_IMediaPosition, &position), S_OK);
  ASSERT_EQ(chain.renderer.InnerQueryInterface(IID_IMediaSeeking, &again), S_OK);
  ASSERT_NE(seeking, nullptr);
  EXPECT_EQ(again, seeking);
  auto* object = static_cast<D_CPosPassThru*>(static_cast<IMediaSeeking*>(seeking));
  EXPECT_EQ(position, static_cast<IMediaPosition*>(object));
  EXPECT_EQ(LiveFrameworkObjectCount(), objects + 1);
}

// ---- the wait that keeps the thread's messages served ----

// The wait returns the index of the event that came, or the time-out; a set event ends it before
// any slice, a zero time-out polls once.
TEST(PumpingWait, AnswersTheEventThatCameOrTheTimeOut) {
  D_CEventHandle first(true), second(true);
  first.Set();
  EXPECT_EQ(WaitPumpingMessages(&first, D_CEventHandle::kInfinite, 0, 0, nullptr), 0u);
  first.Reset();
  second.Set();
  EXPECT_EQ(WaitPumpingMessages(&first, D_CEventHandle::kInfinite, 0, 0, &second), 1u);
  second.Reset();
  EXPECT_EQ(WaitPumpingMessages(&first, 0, 0, 0, &second), kWaitTimeout);
  const uint32_t begun = platform::win32::MultimediaTime();
  EXPECT_EQ(WaitPumpingMessages(&first, 30, 0, 0, nullptr), kWaitTimeout);
  EXPECT_GE(platform::win32::MultimediaTime() - begun, 30u);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    second.Set();
  });
  EXPECT_EQ(WaitPumpingMessages(&first, D_CEventHandle::kInfinite, 0, 0, &second), 1u);
  setter.join();
}

// The messages a window procedure gets while a wait pumps for its window.
struct PumpedMessage {
  platform::WindowHandle window;
  uint32_t message;
  uint64_t wparam;
  bool operator==(const PumpedMessage&) const = default;
};
std::vector<PumpedMessage> pumped_messages;
D_CEventHandle* set_on_dispatch = nullptr;
bool post_again_on_dispatch = false;

int64_t RecordingProcedure(platform::WindowHandle window, uint32_t message, uint64_t wparam, int64_t) {
  if (message >= 0x8000u) {
    pumped_messages.push_back({window, message, wparam});
    if (set_on_dispatch != nullptr) set_on_dispatch->Set();
    if (post_again_on_dispatch) platform::PostWindowMessage(window, message, wparam + 1, 0);
  }
  return 0;
}

// Given a window and a message id, each pass of the wait takes that window's messages of that id
// from the queue, in their order, and dispatches them to the window; the window's other
// messages and another window's stay queued. Without a window nothing is taken. A message
// dispatched during the wait that sets the event ends the wait with that event, and messages
// that keep coming do not hold the wait past its time-out.
TEST(PumpingWait, WithAWindowDispatchesThatWindowsMessagesOfItsIdAndLeavesTheRest) {
  setenv("OSTEL_HEADLESS", "1", 1);
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  ASSERT_EQ(platform::RegisterWindowClass(u"pumped", &RecordingProcedure), 0);
  const platform::WindowHandle a = platform::CreateClassWindow(u"pumped", u"a", {1, 0, 0, 0}, {0, 0, 31, 17});
  const platform::WindowHandle b = platform::CreateClassWindow(u"pumped", u"b", {1, 0, 0, 0}, {0, 0, 31, 17});
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  platform::WindowMessage m{};
  while (platform::PeekWindowMessage(&m, 0, 1) != 0) {
  }
  pumped_messages.clear();
  constexpr uint32_t kX = 0x8001, kY = 0x8002;
  ASSERT_EQ(platform::PostWindowMessage(a, kX, 1, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(a, kY, 2, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(b, kX, 3, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(a, kX, 4, 0), 0);
  D_CEventHandle event(true), event2(true);

  EXPECT_EQ(WaitPumpingMessages(&event, 0, 0, 0, nullptr), kWaitTimeout);
  EXPECT_TRUE(pumped_messages.empty());

  EXPECT_EQ(WaitPumpingMessages(&event, 0, a, kX, nullptr), kWaitTimeout);
  EXPECT_EQ(pumped_messages, (std::vector<PumpedMessage>{{a, kX, 1}, {a, kX, 4}}));
  std::vector<PumpedMessage> left;
  while (platform::PeekWindowMessage(&m, 0, 1) != 0) {
    if (m.message >= 0x8000u) left.push_back({m.window, m.message, m.wparam});
  }
  EXPECT_EQ(left, (std::vector<PumpedMessage>{{a, kY, 2}, {b, kX, 3}}));

  // The event that the dispatched message sets answers the wait, long before its time-out.
  pumped_messages.clear();
  set_on_dispatch = &event;
  ASSERT_EQ(platform::PostWindowMessage(b, kY, 5, 0), 0);
  EXPECT_EQ(WaitPumpingMessages(&event, 5000, b, kY, nullptr), 0u);
  EXPECT_EQ(pumped_messages, (std::vector<PumpedMessage>{{b, kY, 5}}));
  set_on_dispatch = nullptr;

  // A window whose procedure posts its message again at every dispatch keeps each pass short:
  // the wait still ends at its time-out, having dispatched one message a pass.
  pumped_messages.clear();
  post_again_on_dispatch = true;
  ASSERT_EQ(platform::PostWindowMessage(a, kY, 0, 0), 0);
  EXPECT_EQ(WaitPumpingMessages(&event2, 20, a, kY, nullptr), kWaitTimeout);
  post_again_on_dispatch = false;
  ASSERT_FALSE(pumped_messages.empty());
  for (size_t i = 0; i < pumped_messages.size(); ++i) EXPECT_EQ(pumped_messages[i].wparam, i);
  while (platform::PeekWindowMessage(&m, 0, 1) != 0) {
  }

  platform::DestroyClassWindow(a);
  platform::DestroyClassWindow(b);
  platform::UnregisterWindowClass(u"pumped");
  platform::TerminateWindowSystem();
}

// A wait that pumped leaves one unblocking message for the thread when posted messages are
// waiting (any earlier one taken away), and none when the queue is empty.
TEST(PumpingWait, LeavesOneUnblockMessageWhenPostedMessagesWait) {
  using namespace platform::win32;
  ThreadMessage message{};
  while (PeekThreadMessage(&message, 0, 1) != 0) {
  }
  D_CEventHandle event(true);
  EXPECT_EQ(WaitPumpingMessages(&event, 15, 0, 0, nullptr), kWaitTimeout);
  EXPECT_EQ(PeekThreadMessage(&message, 0, 0), 0);
  const uint32_t unblock = RegisterMessageName("AMUnblock");
  ASSERT_EQ(PostThreadMessageTo(CurrentThreadId(), 0x500, 1, 2), 1);
  ASSERT_EQ(PostThreadMessageTo(CurrentThreadId(), unblock, 0, 0), 1);
  EXPECT_EQ(WaitPumpingMessages(&event, 15, 0, 0, nullptr), kWaitTimeout);
  int unblocks = 0, others = 0;
  while (PeekThreadMessage(&message, 0, 1) != 0) {
    if (message.message == unblock) {
      ++unblocks;
      EXPECT_EQ(message.wparam, 0u);
      EXPECT_EQ(message.lparam, 0);
    } else {
      ++others;
    }
  }
  EXPECT_EQ(unblocks, 1);
  EXPECT_EQ(others, 1);
}

// While it pumps, a thread of normal or above normal priority runs at highest priority as the
// scheduler sees it (another thread reads the nice value the system holds for it) and gets its
// own back after; a thread below normal or idle keeps its priority. A thread that may not raise
// itself (the right taken from it here, as from any user without it) is refused by the
// scheduler and pumps at its own priority, which it still has after.
TEST(PumpingWait, RaisesANormalOrAboveNormalThreadForTheSchedulerAndSetsItBackLowerOnesNot) {
  using namespace platform::win32;
  const int base = ProcessNiceValue();
  struct Case {
    const char* name;
    int level;
    bool right;  // the thread keeps whatever right the process has to raise it
    int nice;    // the scheduler's value for the level
  } cases[] = {
      {"normal", 0, true, base},
      {"above normal", 1, true, std::max(base - 5, -20)},
      {"below normal", -1, true, std::min(base + 5, 19)},
      {"idle", -15, true, 19},
      {"normal without the right to raise", 0, false, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<pid_t> tid{0};
    std::atomic<int> raise_taken{-1};
    std::atomic<int> start_taken{-1};
    D_CEventHandle event(true);
    std::vector<int> seen;
    int before = 0, after = 0;
    std::thread waiter([&] {
      std::optional<testsupport::NoRaisingRight> without;
      if (!c.right) without.emplace();
      start_taken = SetThreadPriorityValue(c.level);
      before = ThreadNiceValue();
      // Whether this thread may put itself above the process at all.
      raise_taken = SetThreadPriorityValue(2);
      SetThreadPriorityValue(c.level);
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      WaitPumpingMessages(&event, 10000, 0, 0, nullptr);
      after = ThreadNiceValue();
    });
    while (tid.load() == 0) std::this_thread::yield();
    // The scheduler's value for the waiting thread, read from outside it until the wait has
    // pumped once (its first slice) or a bound of reads has passed.
    for (int i = 0; i < 300; ++i) {
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load()));
      if (errno == 0) seen.push_back(nice);
      if (!seen.empty() && seen.back() != before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    event.Set();
    waiter.join();
    ASSERT_FALSE(seen.empty());
    // A level above the process's own that this process may not give stays at normal.
    EXPECT_EQ(before, start_taken == 1 ? c.nice : base);
    if (!c.right) {
      EXPECT_EQ(raise_taken, 0);
    }
    const bool raised = std::find(seen.begin(), seen.end(), base - 10) != seen.end();
    EXPECT_EQ(raised, (c.level == 0 || c.level == 1) && raise_taken == 1);
    EXPECT_EQ(after, before);
  }
}

TEST(BaseRenderer, LeavingTheGraphSendsWindowDestroyedOnce) {
  RendererChain chain;
  RecordingGraph other;
  chain.renderer.JoinFilterGraph(&other, u"again");
  EXPECT_TRUE(chain.Codes().empty());
  chain.renderer.JoinFilterGraph(nullptr, nullptr);
  chain.renderer.JoinFilterGraph(nullptr, nullptr);
  std::lock_guard<std::mutex> guard(other.sink.lock);
  ASSERT_EQ(other.sink.events.size(), 1u);
  EXPECT_EQ(other.sink.events[0].code, EC_WINDOW_DESTROYED);
  EXPECT_EQ(other.sink.events[0].param1, reinterpret_cast<intptr_t>(chain.renderer.base_filter()));
  EXPECT_EQ(other.sink.events[0].param2, 0);
}

// ---- the video renderer's decision ----

TEST(VideoRenderer, DecideDrawTimeDropsDrawsOrSchedules) {
  struct Case {
    const char* name;
    int32_t render_average, wait_average, normal_run;
    REFERENCE_TIME last_draw, start, now;
    HRESULT result;
    int32_t normal_run_after;
    REFERENCE_TIME start_after;  // when scheduled
    REFERENCE_TIME duration = 333333;
  } cases[] = {
      // 920,000 early after the bias: waits for its own time.
      {"early, steady", 0, 0, 0, -1000, 1000000, 0, S_FALSE, 1, 920000},
      // Half its duration late while draws take longer than a frame: dropped.
      {"late, slow draws", 200000, 0, 0, 1000000, 1080000, 1200000, E_FAIL, -1, 0},
      {"late, slow draws, long wait average", 200000, 90000, 0, 1000000, 1080000, 1200000, S_OK, 1, 0},
      {"late, last draw over a second ago", 200000, 0, 0, -20000000, 1080000, 1200000, S_OK, 1, 0},
      {"late, quick draws: drawn at once", 0, 0, 0, 1000000, 1080000, 1200000, S_OK, 1, 0},
      {"after a drop: drawn at once", 0, 0, -1, 1000000, 1000000, 500000, S_OK, 0, 0},
      {"after a drop but over 0.9 s early", 0, 0, -1, 1000000, 20000000, 0, S_FALSE, 0, 0},
      // A damaged stream's duration past 32 bits counts as 50 s: a little late is not dropped.
      {"a duration past 32 bits", 0, 0, 0, 1000000, 1000000, 1200000, S_OK, 1, 920000, 2148483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererChain chain;
    chain.renderer.SetSyncSource(&chain.clock);
    chain.renderer.SetAveragesForTest(c.render_average, 333333, c.wait_average, c.last_draw, c.normal_run);
    chain.clock.Set(c.now);
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&allocator)), S_OK);
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = c.start, end = c.start + c.duration;
    EXPECT_EQ(chain.renderer.DecideDrawTime(sample, &start, &end), c.result);
    EXPECT_EQ(chain.renderer.normal_run_count(), c.normal_run_after);
    if (c.start_after != 0) {
      EXPECT_EQ(start, c.start_after);
    }
    sample->Release();
    allocator->Decommit();
    allocator->Release();
  }
}

TEST(VideoRenderer, QualityNoticeThrottleAndStatistics) {
  RendererChain chain;
  struct Case {
    int32_t proportion, throttle;
  } cases[] = {{1000, 0}, {1500, 0}, {999, 3516}, {500, 253028}, {0, 1998622}};
  for (const Case& c : cases) {
    EXPECT_EQ(QualityThrottle(c.proportion), c.throttle) << c.proportion;
    chain.renderer.Notify(nullptr, Quality{1, c.proportion, 0, 0});
    EXPECT_EQ(chain.renderer.throttle(), c.throttle);
  }
  // No clock and no frames: every figure 0.
  int32_t value = -1;
  for (auto getter : {&D_CBaseVideoRenderer::get_AvgFrameRate, &D_CBaseVideoRenderer::get_Jitter,
                      &D_CBaseVideoRenderer::get_AvgSyncOffset, &D_CBaseVideoRenderer::get_DevSyncOffset,
                      &D_CBaseVideoRenderer::get_FramesDrawn}) {
    value = -1;
    EXPECT_EQ((chain.renderer.*getter)(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ((chain.renderer.*getter)(nullptr), E_POINTER);
  }
  // Frame timing: the first two frames add no lateness, the first three no interval.
  chain.renderer.SetSyncSource(&chain.clock);
  const int32_t lateness[] = {50000000, 100000, 200000, -300000, 400000};
  for (int32_t l : lateness) chain.renderer.LogFrameTiming(l, 400000);
  EXPECT_EQ(chain.renderer.get_AvgSyncOffset(&value), S_OK);
  EXPECT_EQ(value, (20 - 30 + 40) / 4);
  EXPECT_EQ(chain.renderer.get_Jitter(&value), S_OK);
  // Two intervals of 40 ms are counted over n = frames drawn - 2 = 3.
  EXPECT_EQ(value, IntSqrt(static_cast<int32_t>((3200 - MulDiv64(80, 80, 3, 0)) / 2)));
  EXPECT_EQ(value, 23);
  EXPECT_EQ(chain.renderer.get_DevSyncOffset(&value), S_OK);
  // lateness 20, -30, 40 ms: squares 2900, sum 30, n = 4 counted minus one.
  EXPECT_EQ(value, IntSqrt(static_cast<int32_t>((2900 - MulDiv64(30, 30, 4, 0)) / 3)));
}

// A quality sink that keeps the last notice it was given.
class RecordingQualitySink final : public IQualityControl {
 public:
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Notify(IBaseFilter* sender, Quality notice) override {
    from = sender;
    last = notice;
    ++notices;
    return S_OK;
  }
  HRESULT SetSink(IQualityControl*) override { return E_NOTIMPL; }
  IBaseFilter* from = nullptr;
  Quality last{};
  int notices = 0;
};

// The quality message: its type from the frame and draw averages, its proportion from the
// lateness or, for an early frame that waited long, from the wait (the integer quotient taken
// before the scaling), its lateness plus half a draw; no sink, no message.
TEST(VideoRenderer, QualityMessagesCarryTheTypeAndProportionOfTheAverages) {
  KeepingRenderer renderer;
  RecordingQualitySink sink;
  ASSERT_EQ(renderer.SetSink(&sink), S_OK);
  const struct {
    const char* name;
    int32_t render, frame, wait;
    REFERENCE_TIME late;
    int32_t type, proportion;
  } kCases[] = {
      {"frame average unknown", 250001, -1, 0, 3000000, 0, 1000},
      {"late, draws near a frame: flood", 250001, 400000, 0, 3000000, 1, 700},
      {"a frame of exactly two draws is still a flood", 200000, 400000, 0, 0, 1, 1000},
      {"very late: at least 500", 100001, 400000, 0, 7777777, 0, 500},
      {"early after a long wait: quotient first", 100001, 400000, 50000, -30000, 0, 1000},
      {"early, waits at least a frame: 2000", 100001, 400000, 500000, -30000, 0, 2000},
      {"early, quotient 2", 100001, 400000, 230000, -30000, 0, 2000},
      {"a little early: 1000", 100001, 400000, 50000, -10000, 0, 1000},
  };
  for (const auto& k : kCases) {
    renderer.SetAveragesForTest(k.render, k.frame, k.wait, 0, 0);
    ASSERT_EQ(renderer.ReportQuality(k.late, 12345), S_OK) << k.name;
    EXPECT_EQ(sink.last.Type, k.type) << k.name;
    EXPECT_EQ(sink.last.Proportion, k.proportion) << k.name;
    EXPECT_EQ(sink.last.Late, k.late + k.render / 2) << k.name;
    EXPECT_EQ(sink.last.TimeStamp, 12345) << k.name;
    EXPECT_EQ(sink.from, renderer.base_filter()) << k.name;
  }
  const int sent = sink.notices;
  ASSERT_EQ(renderer.SetSink(nullptr), S_OK);
  EXPECT_EQ(renderer.ReportQuality(0, 0), S_FALSE);
  EXPECT_EQ(sink.notices, sent);
}

// A run of frames on the test clock, each worked by hand from the decision's rules: a first
// frame early enough to wait; a discontinuity while the upstream side takes quality messages,
// drawn at once and setting the earliness; an early frame moved ahead by at most one duration,
// the earliness decaying by an eighth; a frame later than the decayed earliness, moved by exactly
// its earliness; a late frame drawn at once on the scheduled path. The 8 ms bias comes off every
// start first. Each row holds what the frame leaves: the result and its moved start, the run
// count, the earliness, the wait and frame averages, the interval and lateness noted for the
// draw, the time of the last draw, and the proportion the quality message carried.
TEST(VideoRenderer, ARunOfFramesMovesEachStartAndKeepsTheAveragesAsWorkedByHand) {
  RendererChain chain;
  RecordingQualitySink sink;
  chain.renderer.SetSyncSource(&chain.clock);
  ASSERT_EQ(chain.renderer.SetSink(&sink), S_OK);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)), S_OK);
  ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  constexpr REFERENCE_TIME kDuration = 333333;
  const struct {
    const char* name;
    REFERENCE_TIME start, now;
    bool discontinuity;
    HRESULT result;
    REFERENCE_TIME start_after;
    int32_t normal_run, earliness, wait_average, frame_average, frame_interval, lateness;
    REFERENCE_TIME last_draw;
    int32_t proportion;
  } kFrames[] = {
      {"early: waits for its own time", 1080000, 0, false, S_FALSE, 1000000, 1, 0, 250000, 333333, 1001000, 0,
       1000000, 1000},
      {"a discontinuity taken as a drop: drawn at once", 1413333, 500000, true, S_OK, 1333333, 0, -833333, 187500,
       124999, -500000, -833333, 500000, 2000},
      {"early, moved ahead by one duration at most", 2080000, 1000000, false, S_FALSE, 1666667, 1, -729167, 390625,
       333333, 1166667, -333333, 1666667, 2000},
      {"less early than the earliness: moved by it", 2500000, 2300000, false, S_FALSE, 2300000, 2, -120000, 322968,
       333333, 633333, -120000, 2300000, 2000},
      {"late on the scheduled path: drawn at once", 2833333, 2800000, false, S_OK, 2753333, 3, 0, 242226, 333333,
       500000, 46667, 2800000, 996},
  };
  for (const auto& f : kFrames) {
    SCOPED_TRACE(f.name);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetDiscontinuity(f.discontinuity ? 1 : 0);
    chain.clock.Set(f.now);
    REFERENCE_TIME start = f.start, end = f.start + kDuration;
    EXPECT_EQ(chain.renderer.DecideDrawTime(sample, &start, &end), f.result);
    sample->Release();
    EXPECT_EQ(start, f.start_after);
    EXPECT_EQ(chain.renderer.normal_run_count(), f.normal_run);
    EXPECT_EQ(chain.renderer.earliness(), f.earliness);
    EXPECT_EQ(chain.renderer.wait_average(), f.wait_average);
    EXPECT_EQ(chain.renderer.frame_average(), f.frame_average);
    EXPECT_EQ(chain.renderer.frame_interval(), f.frame_interval);
    EXPECT_EQ(chain.renderer.lateness(), f.lateness);
    EXPECT_EQ(chain.renderer.last_draw_time(), f.last_draw);
    EXPECT_EQ(sink.last.Proportion, f.proportion);
    EXPECT_EQ(sink.last.TimeStamp, f.now);
    EXPECT_TRUE(chain.renderer.supplier_handles_quality());
  }
  ASSERT_EQ(allocator->Decommit(), S_OK);
  allocator->Release();
  ASSERT_EQ(chain.renderer.SetSink(nullptr), S_OK);
}

// Without a sink of its own the renderer asks the pin connected to its input for one, keeps it,
// and takes the answer of its Notify as whether the upstream side handles quality.
TEST(VideoRenderer, TheQualitySinkIsTheConnectedPinFoundOnFirstNeed) {
  RendererChain chain;
  EXPECT_EQ(chain.renderer.ReportQuality(0, 0), S_FALSE);  // unconnected: no sink
  ASSERT_EQ(chain.Connect(), S_OK);
  EXPECT_EQ(chain.renderer.ReportQuality(0, 0), S_OK);  // the upstream pin answers S_OK
  chain.renderer.SetSyncSource(&chain.clock);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)), S_OK);
  ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 1000000, end = 1333333;
  chain.renderer.DecideDrawTime(sample, &start, &end);
  EXPECT_TRUE(chain.renderer.supplier_handles_quality());
  sample->Release();
  ASSERT_EQ(allocator->Decommit(), S_OK);
  allocator->Release();
}

// The quality property and quality control interfaces are the renderer's own parts; a null out
// pointer is refused for either.
TEST(VideoRenderer, AnswersItsQualityInterfacesAndRefusesANullOut) {
  KeepingRenderer renderer;
  void* part = nullptr;
  ASSERT_EQ(renderer.base_filter()->QueryInterface(IID_IQualProp, &part), S_OK);
  EXPECT_EQ(part, static_cast<IQualProp*>(&renderer));
  static_cast<IQualProp*>(part)->Release();
  ASSERT_EQ(renderer.base_filter()->QueryInterface(IID_IQualityControl, &part), S_OK);
  EXPECT_EQ(part, static_cast<IQualityControl*>(&renderer));
  static_cast<IQualityControl*>(part)->Release();
  EXPECT_EQ(renderer.InnerQueryInterface(IID_IQualProp, nullptr), E_POINTER);
  EXPECT_EQ(renderer.InnerQueryInterface(IID_IQualityControl, nullptr), E_POINTER);
}

// A frame presented without a draw is counted, leaves no draw time in the average and counts
// as a draw of half a second.
TEST(VideoRenderer, AFramePresentedWithoutADrawIsCountedAsAHalfSecondDraw) {
  KeepingRenderer renderer;
  renderer.SetAveragesForTest(123456, 333333, 0, 0, 0);
  renderer.AccountDirectDraw(nullptr);
  int32_t drawn = 0;
  ASSERT_EQ(renderer.get_FramesDrawn(&drawn), S_OK);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(renderer.render_time_average(), 0);
  EXPECT_EQ(renderer.last_render_time(), 5000000);
}

// A new streaming period starts every statistic afresh (the throttle and the last draw time
// included); whether the upstream side handles quality is kept.
TEST(VideoRenderer, StreamingStartResetsEveryStatisticButTheQualityAnswer) {
  KeepingRenderer renderer;
  RecordingQualitySink sink;
  ASSERT_EQ(renderer.SetSink(&sink), S_OK);
  SettableClock clock;
  renderer.SetSyncSource(&clock);
  renderer.Notify(nullptr, Quality{1, 500, 0, 0});
  ASSERT_EQ(renderer.throttle(), 253028);
  for (int i = 0; i < 5; ++i) renderer.LogFrameTiming(100000 * i, 400000);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)), S_OK);
  ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  clock.Set(500000);
  REFERENCE_TIME start = 1000000, end = 1333333;
  renderer.DecideDrawTime(sample, &start, &end);
  sample->Release();
  ASSERT_TRUE(renderer.supplier_handles_quality());
  ASSERT_EQ(renderer.StreamingStarted(), S_OK);
  EXPECT_EQ(renderer.throttle(), 0);
  EXPECT_EQ(renderer.normal_run_count(), 0);
  EXPECT_EQ(renderer.render_time_average(), 0);
  EXPECT_EQ(renderer.last_render_time(), 0);
  EXPECT_EQ(renderer.earliness(), 0);
  EXPECT_EQ(renderer.wait_average(), 0);
  EXPECT_EQ(renderer.frame_average(), -1);
  EXPECT_EQ(renderer.lateness(), 0);
  EXPECT_EQ(renderer.frame_interval(), 0);
  EXPECT_EQ(renderer.last_draw_time(), -1000);
  int32_t value = -1;
  for (auto getter : {&D_CBaseVideoRenderer::get_FramesDrawn, &D_CBaseVideoRenderer::get_FramesDroppedInRenderer,
                      &D_CBaseVideoRenderer::get_AvgSyncOffset, &D_CBaseVideoRenderer::get_DevSyncOffset,
                      &D_CBaseVideoRenderer::get_Jitter}) {
    value = -1;
    ASSERT_EQ((renderer.*getter)(&value), S_OK);
    EXPECT_EQ(value, 0);
  }
  EXPECT_TRUE(renderer.supplier_handles_quality());
  ASSERT_EQ(allocator->Decommit(), S_OK);
  allocator->Release();
  renderer.SetSyncSource(nullptr);
  ASSERT_EQ(renderer.SetSink(nullptr), S_OK);
}

// A video renderer whose millisecond clock the test sets, and whose streaming flag it may raise.
class ClockedRenderer final : public D_CBaseVideoRenderer {
 public:
  ClockedRenderer() : D_CBaseVideoRenderer(TestGuid(61), "clocked", nullptr, nullptr) {}
  HRESULT DrawSample(IMediaSample*) override { return S_OK; }
  HRESULT CheckRenderType(const MediaTypeHolder*) override { return S_OK; }
  void SetStreaming(bool on) { streaming_ = on; }
  uint32_t ms = 0;

 protected:
  uint32_t MillisecondClock() override { return ms; }
};

// Each draw's time joins the render-time average unless it took at least twice both the average
// and the draw before it; the last draw's time is kept either way. Worked by hand from reset
// (both 0): 3 ms stays out (nothing to compare with), 2 ms joins (under twice 3 ms), 5 ms stays
// out (at least twice 0.5 ms and 2 ms), 7 ms joins (under twice 5 ms), 0 ms joins.
TEST(VideoRenderer, EachDrawJoinsTheRenderAverageUnlessItTookTwiceBothTheAverageAndTheLastDraw) {
  ClockedRenderer renderer;
  renderer.ms = 4000;
  ASSERT_EQ(renderer.StreamingStarted(), S_OK);
  const struct {
    const char* name;
    uint32_t draw_ms;
    int32_t average, last;
  } kDraws[] = {
      {"3 ms, nothing to compare with", 3, 0, 30000},
      {"2 ms, under twice the last", 2, 5000, 20000},
      {"5 ms, twice both or more", 5, 5000, 50000},
      {"7 ms, under twice the last", 7, 21250, 70000},
      {"0 ms", 0, 15937, 0},
  };
  for (const auto& d : kDraws) {
    SCOPED_TRACE(d.name);
    renderer.BeforeRenderSample(nullptr);
    renderer.ms += d.draw_ms;
    renderer.AfterRenderSample(nullptr);
    EXPECT_EQ(renderer.render_time_average(), d.average);
    EXPECT_EQ(renderer.last_render_time(), d.last);
    renderer.ms += 40;
  }
  int32_t drawn = 0;
  ASSERT_EQ(renderer.get_FramesDrawn(&drawn), S_OK);
  EXPECT_EQ(drawn, 5);
}

// The average frame rate, in hundredths of a frame a second rounded to the nearest: over the
// running period while streaming, over the period's stored length once it has stopped; 0 for a
// period of no length.
TEST(VideoRenderer, TheAverageFrameRateCountsFramesOverTheStreamingPeriod) {
  const struct {
    const char* name;
    bool streaming;
    uint32_t length_ms;
    int frames;
    int32_t rate;
  } kCases[] = {
      {"7 frames in 1.5 s while streaming", true, 1500, 7, 467},
      {"7 frames in 1.5 s, stopped", false, 1500, 7, 467},
      {"30 frames in 1 s, stopped", false, 1000, 30, 3000},
      {"2 frames in 3 s, stopped", false, 3000, 2, 67},
      {"a period of no length", false, 0, 3, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    ClockedRenderer renderer;
    renderer.ms = 0xFFFFFF00u;  // the clock wraps inside the period
    ASSERT_EQ(renderer.StreamingStarted(), S_OK);
    for (int i = 0; i < k.frames; ++i) renderer.LogFrameTiming(0, 0);
    renderer.ms += k.length_ms;
    if (k.streaming) {
      renderer.SetStreaming(true);
    } else {
      ASSERT_EQ(renderer.StreamingStopped(), S_OK);
      renderer.ms += 5000;  // a stopped period keeps its length
    }
    int32_t rate = -1;
    ASSERT_EQ(renderer.get_AvgFrameRate(&rate), S_OK);
    EXPECT_EQ(rate, k.rate);
    renderer.SetStreaming(false);
  }
}

TEST(VideoRendererArithmetic, IntSqrtTable) {
  struct Case {
    int32_t x, root;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 3}, {99, 9}, {1000000, 1000},
               {(1 << 30) - 1, 32767}, {1 << 30, 32768}, {INT32_MAX, 32768}, {-5, 0}};
  for (const Case& c : cases) EXPECT_EQ(IntSqrt(c.x), c.root) << c.x;
}

TEST(VideoRendererArithmetic, MulDiv64SaturatesAndTruncates) {
  struct Case {
    int64_t a, b, c, result;
  } cases[] = {
      {10, 10, 3, 33},
      {-10, 10, 3, -33},
      {10, -10, -3, 33},
      {INT64_MAX, 2, 4, INT64_MAX / 2},
      {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
      {INT64_MAX, 4, 2, INT64_MAX},             // quotient too large
      {-INT64_MAX, 4, 2, INT64_MIN},            // by the sign
      {5, 5, 0, INT64_MAX},                     // zero divisor
      {-5, 5, 0, INT64_MIN},
      {int64_t{1} << 40, int64_t{1} << 40, int64_t{1} << 30, int64_t{1} << 50},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv64(c.a, c.b, c.c, 0), c.result) << c.a << " " << c.b << " " << c.c;
  // Against 128-bit arithmetic over a spread of values.
  for (int64_t a = -1000003; a < 1000003; a += 77777) {
    for (int64_t c = 1; c < 100000; c = c * 7 + 3) {
      const __int128 expected = static_cast<__int128>(a) * 123456789 / c;
      EXPECT_EQ(MulDiv64(a, 123456789, c, 0), static_cast<int64_t>(expected));
    }
  }
}

TEST(VideoRendererArithmetic, MulDivRoundsToNearest) {
  struct Case {
    int32_t a, b, c, result;
  } cases[] = {{100000, 30, 1000, 3000}, {100000, 1, 3, 33333}, {100000, 2, 3, 66667}, {1, 1, 0, -1}, {-7, 1, 2, -4}};
  for (const Case& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.result);
}


// A renderer deleted while its end-of-stream timer is pending (it was never stopped) kills the
// timer first: the timer's callback would otherwise run on the renderer after it has gone.
TEST(BaseRenderer, DeletingARendererWithAPendingEndOfStreamTimerKillsTheTimer) {
  const int32_t objects = LiveFrameworkObjectCount();
  {
    RegisterFrameworkClasses();
    ScriptedFilter upstream;
    SizingOutputPin* out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{3, 64, 1, 0};
    RecordingGraph graph;
    SettableClock clock;
    auto* renderer = new KeepingRenderer;  // deleted by the test, as its creator
    renderer->JoinFilterGraph(&graph, u"renderer");
    MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    ASSERT_EQ(out->Connect(renderer->PinAt(0)->pin(), &type), S_OK);
    renderer->SetSyncSource(&clock);
    ASSERT_EQ(upstream.Pause(), S_OK);
    ASSERT_EQ(renderer->Run(0), S_OK);
    std::thread push([out] {
      IMediaSample* sample = nullptr;
      ASSERT_EQ(out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
      uint8_t* buffer = nullptr;
      sample->GetPointer(&buffer);
      buffer[0] = 1;
      sample->SetActualDataLength(1);
      REFERENCE_TIME start = 0, stop = 100000000;  // ends 10 s ahead
      sample->SetTime(&start, &stop);
      EXPECT_EQ(out->DeliverSample(sample), S_OK);
      sample->Release();
    });
    push.join();
    ASSERT_EQ(renderer->PinAt(0)->pin()->EndOfStream(), S_OK);
    const uint32_t timer = renderer->end_of_stream_timer();
    ASSERT_NE(timer, 0u);

    // The upstream side lets go of the running renderer, which is then deleted as it runs.
    ASSERT_EQ(upstream.Stop(), S_OK);
    ASSERT_EQ(out->Disconnect(), S_OK);
    delete renderer;
    // The timer is no longer pending (a kill of it finds nothing; one that found it ends it here,
    // before it could fire).
    EXPECT_EQ(platform::win32::KillMultimediaTimer(timer), platform::win32::kTimerInvalid);
    EXPECT_EQ(graph.sink.events.size(), 0u);
  }
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}


// An end of stream that comes while a sample waits for its time is only marked: nothing is sent
// and no timer is set until that sample is drawn, and then EC_COMPLETE follows the drawing. The
// rows put the waiting sample's end near (it would be announced at once) and far (it would be
// left to the timer), so that either way of reporting it early shows.
TEST(BaseRenderer, AnEndOfStreamBehindAWaitingSampleIsReportedAfterItIsDrawn) {
  struct Case {
    const char* name;
    REFERENCE_TIME start, stop;  // the waiting sample's; the clock stands at 0
  } cases[] = {
      {"ends 20 ms ahead", 100000, 200000},
      {"ends 10 s ahead", 100000000, 100100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererChain chain;
    ASSERT_NO_FATAL_FAILURE(chain.ConnectAndRunOnTheClock());
    chain.Push(4, c.start, c.stop);
    ASSERT_TRUE(RendererChain::Eventually([&] { return chain.clock.PendingAdvises() == 1; }));
    EXPECT_EQ(chain.renderer.PinAt(0)->pin()->EndOfStream(), S_OK);
    EXPECT_TRUE(chain.renderer.end_of_stream());
    EXPECT_TRUE(chain.renderer.HasHeldSample());
    EXPECT_TRUE(chain.Codes().empty());
    EXPECT_EQ(chain.renderer.end_of_stream_timer(), 0u);
    EXPECT_TRUE(chain.renderer.Drawn().empty());

    chain.clock.Set(c.start);  // its time comes: drawn, and the end follows it at once
    ASSERT_TRUE(RendererChain::Eventually([&] { return !chain.Codes().empty(); }));
    chain.JoinPushes();
    EXPECT_EQ(chain.renderer.Drawn(), (std::vector<uint8_t>{4}));
    EXPECT_EQ(chain.Codes(), (std::vector<int32_t>{EC_COMPLETE}));
    EXPECT_EQ(chain.results, (std::vector<HRESULT>{S_OK}));
  }
}

}  // namespace
