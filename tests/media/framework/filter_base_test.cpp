// The filter base's states and their pin notices, its clock and graph membership, the object
// rules of the inner unknown, the pointer list's cache of spare nodes, and the re-enterable lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/framework/sample_grabber.h"
#include "media/framework/wav_dest.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;

TEST(FilterBase, NewFilterIsStoppedWithoutClockNameOrGraph) {
  ScriptedFilter filter;
  FILTER_STATE state = State_Running;
  EXPECT_EQ(filter.GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
  EXPECT_EQ(filter.GetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock, nullptr);
  EXPECT_EQ(filter.PinSetVersion(), 1);
  FILTER_INFO info;
  std::memset(&info, 0xFF, sizeof(info));
  EXPECT_EQ(filter.QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(filter.GetState(0, nullptr), E_POINTER);
  EXPECT_EQ(filter.QueryVendorInfo(nullptr), E_NOTIMPL);
  REFERENCE_TIME t = 0;
  EXPECT_EQ(filter.CurrentStreamTime(&t), VFW_E_NO_CLOCK);
}

// Each row: the pins' results, the calls made in order, and where the filter ends.
struct StateCase {
  const char* name;
  HRESULT activate0, activate1, run0, deactivate0, deactivate1;
  char call;  // 'P' pause, 'R' run, 'S' stop
  FILTER_STATE from;
  HRESULT result;
  FILTER_STATE to;
  const char* calls0;
  const char* calls1;
};

class FilterStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(FilterStates, NotifiesConnectedPinsInOrderAndStopsAtTheFirstFailure) {
  const StateCase& c = GetParam();
  ScriptedFilter filter;
  ScriptedFilter peer;
  ScriptedPin* p0 = filter.AddPin(u"p0", PINDIR_OUTPUT);
  ScriptedPin* p1 = filter.AddPin(u"p1", PINDIR_OUTPUT);
  ScriptedPin* unconnected = filter.AddPin(u"p2", PINDIR_OUTPUT);
  ScriptedPin* in0 = peer.AddPin(u"i0", PINDIR_INPUT);
  ScriptedPin* in1 = peer.AddPin(u"i1", PINDIR_INPUT);
  MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2), TestGuid(3));
  ASSERT_EQ(p0->Connect(in0, &type), S_OK);
  ASSERT_EQ(p1->Connect(in1, &type), S_OK);
  if (c.from == State_Paused) {
    ASSERT_EQ(filter.Pause(), S_OK);
  }
  if (c.from == State_Running) {
    ASSERT_EQ(filter.Run(5), S_OK);
  }
  p0->calls.clear();
  p1->calls.clear();
  p0->activate_result = c.activate0;
  p1->activate_result = c.activate1;
  p0->run_result = c.run0;
  p0->deactivate_result = c.deactivate0;
  p1->deactivate_result = c.deactivate1;
  HRESULT result = S_OK;
  if (c.call == 'P') result = filter.Pause();
  if (c.call == 'R') result = filter.Run(777);
  if (c.call == 'S') result = filter.Stop();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(filter.state(), c.to);
  EXPECT_EQ(std::string(p0->calls.begin(), p0->calls.end()), c.calls0);
  EXPECT_EQ(std::string(p1->calls.begin(), p1->calls.end()), c.calls1);
  EXPECT_TRUE(unconnected->calls.empty());
  if (c.call == 'R') {
    EXPECT_EQ(filter.start_time(), 777);  // replaced before anything else
  }
  filter.Stop();
  p0->Disconnect();
  p1->Disconnect();
}

constexpr HRESULT kOk = S_OK;
constexpr HRESULT kBad = static_cast<HRESULT>(0x80041111u);
constexpr HRESULT kWorse = static_cast<HRESULT>(0x80042222u);

INSTANTIATE_TEST_SUITE_P(
    Table, FilterStates,
    ::testing::Values(
        StateCase{"PauseFromStopped", kOk, kOk, kOk, kOk, kOk, 'P', State_Stopped, kOk, State_Paused, "A", "A"},
        StateCase{"PauseFirstActivateFails", kBad, kOk, kOk, kOk, kOk, 'P', State_Stopped, kBad, State_Stopped, "A", ""},
        StateCase{"PauseSecondActivateFails", kOk, kBad, kOk, kOk, kOk, 'P', State_Stopped, kBad, State_Stopped, "A", "A"},
        StateCase{"RunFromStopped", kOk, kOk, kOk, kOk, kOk, 'R', State_Stopped, kOk, State_Running, "AR", "AR"},
        StateCase{"RunActivateFails", kBad, kOk, kOk, kOk, kOk, 'R', State_Stopped, kBad, State_Stopped, "A", ""},
        StateCase{"RunStartFails", kOk, kOk, kBad, kOk, kOk, 'R', State_Stopped, kBad, State_Paused, "AR", "A"},
        StateCase{"RunFromPaused", kOk, kOk, kOk, kOk, kOk, 'R', State_Paused, kOk, State_Running, "R", "R"},
        StateCase{"RunWhileRunning", kOk, kOk, kOk, kOk, kOk, 'R', State_Running, kOk, State_Running, "", ""},
        StateCase{"PauseWhileRunning", kOk, kOk, kOk, kOk, kOk, 'P', State_Running, kOk, State_Paused, "", ""},
        StateCase{"PauseWhilePaused", kOk, kOk, kOk, kOk, kOk, 'P', State_Paused, kOk, State_Paused, "", ""},
        StateCase{"StopFromRunning", kOk, kOk, kOk, kOk, kOk, 'S', State_Running, kOk, State_Stopped, "D", "D"},
        StateCase{"StopFromRunningSecondDeactivateFails", kOk, kOk, kOk, kOk, kBad, 'S', State_Running, kBad, State_Stopped, "D", "D"},
        StateCase{"StopBothFailFirstWins", kOk, kOk, kOk, kBad, kWorse, 'S', State_Paused, kBad, State_Stopped, "D", "D"},
        StateCase{"StopWhenStopped", kOk, kOk, kOk, kBad, kOk, 'S', State_Stopped, kOk, State_Stopped, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every method that hands something out refuses a null place for it; the class identifier is
// the constructor's; the media filter and persist identifiers answer with the filter table.
TEST(FilterBase, NullOutPointersAreRefusedAndTheClassIsTheConstructors) {
  ScriptedFilter filter(TestGuid(77));
  CLSID clsid{};
  EXPECT_EQ(filter.GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, TestGuid(77));
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
  };
  const Row rows[] = {
      {"GetClassID", [&] { return filter.GetClassID(nullptr); }},
      {"GetState", [&] { return filter.GetState(0, nullptr); }},
      {"GetSyncSource", [&] { return filter.GetSyncSource(nullptr); }},
      {"EnumPins", [&] { return filter.EnumPins(nullptr); }},
      {"FindPin", [&] { return filter.FindPin(u"x", nullptr); }},
      {"QueryFilterInfo", [&] { return filter.QueryFilterInfo(nullptr); }},
      {"QueryInterface IBaseFilter", [&] { return filter.base_filter()->QueryInterface(IID_IBaseFilter, nullptr); }},
      {"QueryInterface IMediaFilter", [&] { return filter.base_filter()->QueryInterface(IID_IMediaFilter, nullptr); }},
      {"QueryInterface IPersist", [&] { return filter.base_filter()->QueryInterface(IID_IPersist, nullptr); }},
      {"QueryInterface IAMovieSetup", [&] { return filter.base_filter()->QueryInterface(IID_IAMovieSetup, nullptr); }},
      {"QueryInterface IUnknown", [&] { return filter.base_filter()->QueryInterface(IID_IUnknown, nullptr); }},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call(), E_POINTER) << row.name;
  for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist}) {
    void* out = nullptr;
    EXPECT_EQ(filter.base_filter()->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, filter.base_filter());
  }
  IEnumPins* pins = nullptr;
  ASSERT_EQ(filter.EnumPins(&pins), S_OK);
  EXPECT_EQ(pins->Release(), 0u);  // handed out with a count of 1
}

// A filter destroyed with a clock gives back the clock's reference.
TEST(FilterBase, DestroyingAFilterReleasesItsClock) {
  SettableClock clock;
  {
    ScriptedFilter filter;
    ASSERT_EQ(filter.SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.references, 1);
  }
  EXPECT_EQ(clock.references, 0);
}

TEST(FilterBase, StreamTimeIsTheClockLessTheStartTime) {
  ScriptedFilter filter;
  SettableClock clock;
  ASSERT_EQ(filter.SetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock.references, 1);
  // The clock handed back carries a reference of its own for the caller.
  IReferenceClock* held = nullptr;
  ASSERT_EQ(filter.GetSyncSource(&held), S_OK);
  EXPECT_EQ(held, &clock);
  EXPECT_EQ(clock.references, 2);
  held->Release();
  ASSERT_EQ(filter.Run(2000000), S_OK);
  clock.now = 5000000;
  REFERENCE_TIME t = 0;
  EXPECT_EQ(filter.CurrentStreamTime(&t), S_OK);
  EXPECT_EQ(t, 3000000);
  clock.result = kBad;
  EXPECT_EQ(filter.CurrentStreamTime(&t), kBad);
  ASSERT_EQ(filter.SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(clock.references, 0);
}

TEST(FilterBase, JoinsAGraphWithoutHoldingItOrItsSink) {
  ScriptedFilter filter;
  RecordingGraph graph;
  ASSERT_EQ(filter.JoinFilterGraph(&graph, u"Graph name"), S_OK);
  EXPECT_EQ(filter.graph(), &graph);
  EXPECT_EQ(filter.event_sink(), &graph.sink);
  EXPECT_EQ(graph.references, 0);
  FILTER_INFO info;
  ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Graph name");
  EXPECT_EQ(info.pGraph, &graph);
  info.pGraph->Release();

  RecordingGraph sinkless;
  sinkless.offers_sink = false;
  ASSERT_EQ(filter.JoinFilterGraph(&sinkless, nullptr), S_OK);
  EXPECT_EQ(filter.event_sink(), nullptr);
  ASSERT_EQ(filter.JoinFilterGraph(nullptr, nullptr), S_OK);
  EXPECT_EQ(filter.graph(), nullptr);
  ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
}

// A graph whose event sink counts references the way a real object does: asking for it adds one.
class CountingSinkGraph final : public IFilterGraph {
 public:
  class Sink final : public IMediaEventSink {
   public:
    HRESULT QueryInterface(const IID&, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    HRESULT Notify(int32_t, intptr_t, intptr_t) override { return S_OK; }
    int references = 0;
  };
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaEventSink) {
      sink.AddRef();
      *out = static_cast<IMediaEventSink*>(&sink);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT AddFilter(IBaseFilter*, const char16_t*) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(const char16_t*, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const MediaTypeHolder*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  Sink sink;
  int references = 0;
};

TEST(FilterBase, TheJoinedGraphsEventSinkIsKeptWithoutAReference) {
  ScriptedFilter filter;
  CountingSinkGraph graph;
  ASSERT_EQ(filter.JoinFilterGraph(&graph, u"g"), S_OK);
  EXPECT_EQ(filter.event_sink(), &graph.sink);
  EXPECT_EQ(graph.sink.references, 0);
  EXPECT_EQ(graph.references, 0);
  ASSERT_EQ(filter.JoinFilterGraph(nullptr, nullptr), S_OK);
  EXPECT_EQ(filter.event_sink(), nullptr);
  EXPECT_EQ(graph.sink.references, 0);
}

TEST(FilterBase, LongNamesAreCutTo127Characters) {
  ScriptedFilter filter;
  std::u16string name(200, u'x');
  ASSERT_EQ(filter.JoinFilterGraph(nullptr, name.c_str()), S_OK);
  FILTER_INFO info;
  ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName).size(), 127u);
  ScriptedPin* pin = filter.AddPin(name.c_str(), PINDIR_INPUT);
  PIN_INFO pin_info;
  ASSERT_EQ(pin->QueryPinInfo(&pin_info), S_OK);
  EXPECT_EQ(std::u16string(pin_info.achName).size(), 127u);
  EXPECT_EQ(pin_info.pFilter, filter.base_filter());
  EXPECT_EQ(pin_info.dir, PINDIR_INPUT);
}

TEST(FilterBase, FindPinComparesNames) {
  ScriptedFilter filter;
  filter.AddPin(u"first", PINDIR_INPUT);
  ScriptedPin* second = filter.AddPin(u"second", PINDIR_OUTPUT);
  IPin* found = nullptr;
  EXPECT_EQ(filter.FindPin(u"second", &found), S_OK);
  EXPECT_EQ(found, second->pin());
  EXPECT_EQ(filter.FindPin(u"third", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(filter.FindPin(u"x", nullptr), E_POINTER);
}

TEST(FilterBase, ReferenceCountsNeverDestroyAFilter) {
  const int32_t before = ZiDiv::LiveFrameworkObjectCount();
  {
    ScriptedFilter filter;
    EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), before + 1);
    EXPECT_EQ(filter.base_filter()->AddRef(), 1u);
    EXPECT_EQ(filter.base_filter()->Release(), 0xFFFFFFFFu);
    EXPECT_EQ(filter.base_filter()->Release(), 0xFFFFFFFEu);
    // Every interface answers through the same owner.
    void* setup = nullptr;
    ASSERT_EQ(filter.base_filter()->QueryInterface(IID_IAMovieSetup, &setup), S_OK);
    void* persist = nullptr;
    ASSERT_EQ(static_cast<IAMovieSetup*>(setup)->QueryInterface(IID_IPersist, &persist), S_OK);
    EXPECT_EQ(persist, filter.base_filter());
    void* unknown = nullptr;
    ASSERT_EQ(filter.base_filter()->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, filter.inner_unknown());
    EXPECT_EQ(filter.base_filter()->QueryInterface(IID_IPin, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(filter.base_filter()->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    // A pin's references are its filter's.
    ScriptedPin* pin = filter.AddPin(u"p", PINDIR_INPUT);
    const int32_t count = filter.reference_count();
    pin->pin()->Release();
    EXPECT_EQ(filter.reference_count(), count - 1);
  }
  EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), before);
}

// A filter whose count the test may put anywhere.
class CountedDownFilter final : public ScriptedFilter {
 public:
  void SetCount(int32_t count) { references_ = count; }
};

// Releases without AddRefs take the count down for good; at its lowest value it stays there
// instead of wrapping round to the largest, from where further Releases would reach 0 and
// destroy a filter that its creator still owns.
TEST(FilterBase, ReleasesStopAtTheLowestCountAndNeverDestroyTheFilter) {
  const int32_t before = ZiDiv::LiveFrameworkObjectCount();
  {
    CountedDownFilter filter;
    ScriptedPin* pin = filter.AddPin(u"p", PINDIR_INPUT);
    filter.SetCount(INT32_MIN + 2);
    EXPECT_EQ(filter.base_filter()->Release(), 0x80000001u);
    EXPECT_EQ(pin->pin()->Release(), 0x80000000u);  // through a pin, the filter's count
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(filter.base_filter()->Release(), 0x80000000u);
      EXPECT_EQ(filter.reference_count(), INT32_MIN);
    }
    EXPECT_EQ(filter.base_filter()->AddRef(), 0x80000000u);
    EXPECT_EQ(filter.reference_count(), INT32_MIN);
    EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), before + 2);
  }
  EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), before);
}

TEST(FilterBase, RegistrationWithoutDescriptionAndTheMemoryReaderTouchNothing) {
  ScriptedFilter filter;
  EXPECT_EQ(filter.Register(), S_FALSE);
  EXPECT_EQ(filter.Unregister(), S_FALSE);
  ZiDiv::D_CMemStream* stream = ZiDiv::CreateMemStreamObject("abc", 3, 0, 0xFFFFFFFFu);
  MediaTypeHolder type = MakeType(MEDIATYPE_Stream, GUID_NULL);
  ZiDiv::D_CMemReader* reader = ZiDiv::CreateMemReaderFilter(stream, &type, nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(static_cast<IAMovieSetup*>(reader)->Register(), S_OK);
  EXPECT_EQ(static_cast<IAMovieSetup*>(reader)->Unregister(), S_OK);
  ZiDiv::DeleteMemStreamObject(stream);
  ZiDiv::DeleteFilterObject(reader);
}

// A registry that refuses the pin registration the test names.
class RecordingMapper final : public IFilterMapper {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT RegisterFilter(CLSID, const char16_t* name, uint32_t merit) override {
    log.push_back("filter " + Narrow(name) + " " + std::to_string(merit));
    return refused_filter ? kBad : S_OK;
  }
  HRESULT RegisterPin(CLSID, const char16_t* name, int32_t, int32_t output, int32_t, int32_t, CLSID connects_to,
                      const char16_t*) override {
    log.push_back("pin " + Narrow(name) + " " + std::to_string(output));
    connects.push_back(connects_to);
    return Narrow(name) == refused_pin ? kBad : S_OK;
  }
  HRESULT RegisterPinType(CLSID, const char16_t* pin, CLSID, CLSID) override {
    log.push_back("type " + Narrow(pin));
    return S_OK;
  }
  HRESULT UnregisterFilter(CLSID) override {
    log.push_back("unregister");
    return static_cast<HRESULT>(0x80070002u);
  }
  static std::string Narrow(const char16_t* text) {
    std::string out;
    while (text != nullptr && *text != 0) out.push_back(static_cast<char>(*text++));
    return out;
  }
  std::string refused_pin;
  bool refused_filter = false;
  std::vector<std::string> log;
  std::vector<CLSID> connects;
};

TEST(FilterRegistration, RegistersPinsInOrderAndStopsAtTheFirstRefusal) {
  const CLSID clsid = TestGuid(40);
  const ZiDiv::RegisteredPinType types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
  const ZiDiv::RegisteredPin pins[] = {{u"In", 0, 0, 0, 0, nullptr, nullptr, 1, types},
                                {u"Out", 0, 1, 0, 0, nullptr, nullptr, 1, types}};
  const ZiDiv::FilterSetupRecord description{&clsid, u"Writer", 0x200000, 2, pins};
  RecordingMapper mapper;
  mapper.refused_pin = "Out";
  EXPECT_EQ(ZiDiv::RegisterFilterSetup(&description, &mapper, true), kBad);
  EXPECT_EQ(mapper.log, (std::vector<std::string>{"unregister", "filter Writer 2097152", "pin In 0", "type In", "pin Out 1"}));
  RecordingMapper only;
  EXPECT_EQ(ZiDiv::RegisterFilterSetup(&description, &only, false), S_OK);  // never registered counts as done
  EXPECT_EQ(only.log, std::vector<std::string>{"unregister"});
  EXPECT_EQ(ZiDiv::RegisterFilterSetup(nullptr, &only, true), S_FALSE);

  // A refusal of the first pin leaves the later pins unregistered.
  RecordingMapper first;
  first.refused_pin = "In";
  EXPECT_EQ(ZiDiv::RegisterFilterSetup(&description, &first, true), kBad);
  EXPECT_EQ(first.log, (std::vector<std::string>{"unregister", "filter Writer 2097152", "pin In 0"}));

  // A pin that names no filter it connects to registers the null class; one that names a filter, that filter.
  const CLSID target = TestGuid(41);
  const ZiDiv::RegisteredPin naming[] = {{u"In", 0, 0, 0, 0, nullptr, nullptr, 1, types},
                                         {u"Out", 0, 1, 0, 0, &target, u"In", 1, types}};
  const ZiDiv::FilterSetupRecord named{&clsid, u"Writer", 0x200000, 2, naming};
  RecordingMapper targets;
  EXPECT_EQ(ZiDiv::RegisterFilterSetup(&named, &targets, true), S_OK);
  EXPECT_EQ(targets.connects, (std::vector<CLSID>{GUID_NULL, target}));
}

// A filter that describes itself for the registry, and the registry's class made for the test.
class DescribedFilter final : public ScriptedFilter {
 public:
  const ZiDiv::FilterSetupRecord* SetupDescription() override { return &description; }
  CLSID clsid = TestGuid(41);
  ZiDiv::FilterSetupRecord description{&clsid, u"Described", 0x600000, 0, nullptr};
};

RecordingMapper* registry_for_test = nullptr;
HRESULT MakeTestMapper(IUnknown*, const IID& iid, void** out) {
  if (iid != IID_IFilterMapper) return E_NOINTERFACE;
  *out = static_cast<IFilterMapper*>(registry_for_test);
  return S_OK;
}

// Runs `step` on a thread of its own, first placed in the apartment given (-1: none), and gives
// back what the step answered and the thread's apartment and count after it.
struct ComRun {
  HRESULT result;
  int apartment_after, count_after;
};
template <typename Step>
ComRun OnComThread(int apartment, Step step) {
  ComRun run{};
  std::thread([&] {
    if (apartment >= 0) CoInitializeEx(nullptr, static_cast<uint32_t>(apartment));
    run.result = step();
    run.apartment_after = ComApartmentOfThread();
    run.count_after = ComInitCountOfThread();
    while (ComInitCountOfThread() > 0) CoUninitialize();
  }).join();
  return run;
}

// Register and Unregister around the registry: COM is entered and left around each call, and an
// apartment the thread already had of the other kind is left as it was (the entry was refused,
// so nothing is undone). Register reports what the registry answered, so that a failed
// registration does not read as done; Unregister takes a filter that was never registered as
// unregistered.
TEST(FilterRegistration, RegisterAndUnregisterGoThroughTheRegistryClassAndLeaveTheApartment) {
  DescribedFilter filter;
  RegisterComClass(CLSID_FilterMapper, nullptr);  // no registry class
  for (const int apartment : {-1, static_cast<int>(COINIT_APARTMENTTHREADED), static_cast<int>(COINIT_MULTITHREADED)}) {
    SCOPED_TRACE(apartment);
    const ComRun reg = OnComThread(apartment, [&] { return filter.Register(); });
    EXPECT_EQ(reg.result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(reg.apartment_after, apartment);
    EXPECT_EQ(reg.count_after, apartment < 0 ? 0 : 1);
    const ComRun unreg = OnComThread(apartment, [&] { return filter.Unregister(); });
    EXPECT_EQ(unreg.result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(unreg.apartment_after, apartment);
  }
  RecordingMapper mapper;
  registry_for_test = &mapper;
  RegisterComClass(CLSID_FilterMapper, MakeTestMapper);
  const ComRun reg = OnComThread(COINIT_APARTMENTTHREADED, [&] { return filter.Register(); });
  EXPECT_EQ(reg.result, S_OK);
  EXPECT_EQ(reg.apartment_after, static_cast<int>(COINIT_APARTMENTTHREADED));
  EXPECT_EQ(reg.count_after, 1);
  EXPECT_EQ(mapper.log, (std::vector<std::string>{"unregister", "filter Described 6291456"}));
  mapper.log.clear();
  EXPECT_EQ(OnComThread(-1, [&] { return filter.Unregister(); }).result, S_OK);  // never registered
  EXPECT_EQ(mapper.log, std::vector<std::string>{"unregister"});
  mapper.refused_filter = true;
  EXPECT_EQ(OnComThread(-1, [&] { return filter.Register(); }).result, kBad);
  RegisterComClass(CLSID_FilterMapper, nullptr);
  registry_for_test = nullptr;
  // Without a description nothing reaches COM at all.
  ScriptedFilter plain;
  const ComRun none = OnComThread(-1, [&] { return plain.Register(); });
  EXPECT_EQ(none.result, S_FALSE);
  EXPECT_EQ(none.count_after, 0);
}

// The program's own filters describe nothing for the registry (the WAV writer's description
// sits in the class table, for no one to register): Register and Unregister answer S_FALSE
// without entering COM or asking the registry; the memory reader answers S_OK the same way.
TEST(FilterRegistration, TheProgramsFiltersAnswerWithoutComOrTheRegistry) {
  RecordingMapper mapper;
  registry_for_test = &mapper;
  RegisterComClass(CLSID_FilterMapper, MakeTestMapper);
  struct Row {
    const char* name;
    std::function<ZiDiv::D_CBaseFilter*()> make;
    HRESULT answer;
  };
  ZiDiv::D_CMemStream* stream = ZiDiv::CreateMemStreamObject("abcde", 5, 0, 0xFFFFFFFFu);
  MediaTypeHolder type = MakeType(MEDIATYPE_Stream, GUID_NULL);
  const Row rows[] = {
      {"sample grabber",
       [] {
         HRESULT status = S_OK;
         return static_cast<ZiDiv::D_CBaseFilter*>(ZiDiv::CreateSampleGrabberFilter(nullptr, &status));
       },
       S_FALSE},
      {"WAV writer",
       [] {
         HRESULT status = S_OK;
         return static_cast<ZiDiv::D_CBaseFilter*>(ZiDiv::CreateWavDestFilter(nullptr, &status));
       },
       S_FALSE},
      {"memory reader",
       [&] { return static_cast<ZiDiv::D_CBaseFilter*>(ZiDiv::CreateMemReaderFilter(stream, &type, nullptr)); }, S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZiDiv::D_CBaseFilter* filter = row.make();
    ASSERT_NE(filter, nullptr);
    IAMovieSetup* setup = filter;
    const ComRun reg = OnComThread(-1, [&] { return setup->Register(); });
    const ComRun unreg = OnComThread(-1, [&] { return setup->Unregister(); });
    EXPECT_EQ(reg.result, row.answer);
    EXPECT_EQ(unreg.result, row.answer);
    EXPECT_EQ(reg.count_after + unreg.count_after, 0);
    EXPECT_EQ(mapper.log, std::vector<std::string>{});
    ZiDiv::DeleteFilterObject(filter);
  }
  ZiDiv::DeleteMemStreamObject(stream);
  RegisterComClass(CLSID_FilterMapper, nullptr);
  registry_for_test = nullptr;
}

// The calling thread's apartment: entered once, counted again for the same kind, refused for
// the other, and left by as many uninitialisations as entries.
TEST(ComApartment, IsEnteredCountedRefusedAndLeft) {
  std::thread([] {
    EXPECT_EQ(ComApartmentOfThread(), -1);
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(ComInitCountOfThread(), 2);
    CoUninitialize();
    EXPECT_EQ(ComApartmentOfThread(), static_cast<int>(COINIT_MULTITHREADED));
    CoUninitialize();
    EXPECT_EQ(ComApartmentOfThread(), -1);
    CoUninitialize();  // one more than entered: nothing to leave
    EXPECT_EQ(ComInitCountOfThread(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(ComApartmentOfThread(), static_cast<int>(COINIT_APARTMENTTHREADED));
    CoUninitialize();
  }).join();
}

TEST(PointerList, KeepsAtMostTenSpareNodes) {
  ZiDiv::D_CPointerList list(10);
  int objects[12];
  ZiDiv::D_CPointerList::Position positions[12];
  for (int i = 0; i < 12; ++i) positions[i] = list.AppendToList(&objects[i]);
  EXPECT_EQ(list.count(), 12);
  EXPECT_EQ(list.nodes_allocated(), 12);
  // Removal from the middle keeps the order of the rest.
  EXPECT_EQ(list.RemoveFromList(positions[5]), &objects[5]);
  EXPECT_EQ(ZiDiv::D_CPointerList::ObjectAt(ZiDiv::D_CPointerList::Next(positions[4])), &objects[6]);
  for (int i = 0; i < 12; ++i) {
    if (i != 5) list.RemoveFromList(positions[i]);
  }
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.cached_count(), 10);
  for (int i = 0; i < 10; ++i) list.AppendToList(&objects[i]);
  EXPECT_EQ(list.nodes_allocated(), 12);  // the ten appends took cached nodes
  EXPECT_EQ(list.cached_count(), 0);
  EXPECT_EQ(list.RemoveFromList(nullptr), nullptr);
}

// A thread that asks for a held lock sleeps until its holder has left it at every depth; the
// lock first taken while the process may still have one thread stays held for the thread
// started under it.
TEST(CritSec, AWaiterSleepsUntilTheHolderLeavesEveryDepth) {
  ZiDiv::D_CCritSec lock;
  lock.Lock();
  lock.Lock();  // the holder enters again
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    ZiDiv::D_CLockGuard guard(&lock);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lock.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());  // still held once
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(entered.load());
  // Free again for this thread after the waiter left.
  lock.Lock();
  lock.Unlock();
}

// Threads contending for one lock, each entering it twice, lose no update of what it guards.
TEST(CritSec, ContendingThreadsLoseNoUpdate) {
  ZiDiv::D_CCritSec lock;
  int64_t guarded = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ZiDiv::D_CLockGuard outer(&lock);
        ZiDiv::D_CLockGuard inner(&lock);
        const int64_t seen = guarded;
        if ((i & 63) == 0) std::this_thread::yield();  // held across a yield: others sleep on it
        guarded = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(guarded, int64_t{kThreads} * kRounds);
}

}  // namespace
