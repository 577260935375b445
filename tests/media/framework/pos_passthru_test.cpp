// Position pass-through: forwarding to the filter upstream with and without one, the zero rate,
// the renderer's own sample times, and the automation half without its library.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/framework/allocator.h"
#include "media/framework/pos_passthru.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// The upstream filter's seeking: records the calls and converts times by doubling them.
class UpstreamSeeking final : public IMediaSeeking {
 public:
  // Refuses every interface and leaves the out pointer untouched, so callers can reach this object
  // only through the pointer the pin hands out.
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  // Counts down without ever deleting, because the object is a plain member of its pin and its
  // lifetime is the pin's.
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  // The comma expression stores the answer first and then yields S_OK as the return value. The
  // fixed numbers here and below are what the tests expect to see come back unchanged.
  HRESULT GetCapabilities(uint32_t* c) override { return *c = 7, S_OK; }
  HRESULT CheckCapabilities(uint32_t*) override { return S_OK; }
  HRESULT IsFormatSupported(const GUID*) override { return S_OK; }
  HRESULT QueryPreferredFormat(GUID*) override { return S_OK; }
  HRESULT GetTimeFormat(GUID*) override { return S_OK; }
  HRESULT IsUsingTimeFormat(const GUID*) override { return S_OK; }
  HRESULT SetTimeFormat(const GUID*) override { return S_OK; }
  HRESULT GetDuration(int64_t* d) override { return *d = 90000000, S_OK; }
  HRESULT GetStopPosition(int64_t* s) override { return *s = 80000000, S_OK; }
  HRESULT GetCurrentPosition(int64_t* c) override { return *c = 1234, S_OK; }
  // Doubling makes a converted time distinguishable from an unconverted one: a sample start of
  // 10000000 must come back as 20000000. The two format arguments are ignored.
  HRESULT ConvertTimeFormat(int64_t* target, const GUID*, int64_t source, const GUID*) override {
    *target = source * 2;
    return S_OK;
  }
  HRESULT SetPositions(int64_t*, uint32_t, int64_t*, uint32_t) override { return S_OK; }
  HRESULT GetPositions(int64_t*, int64_t*) override { return S_OK; }
  HRESULT GetAvailable(int64_t*, int64_t*) override { return S_OK; }
  HRESULT SetRate(double rate) override {
    rates.push_back(rate);
    return S_OK;
  }
  HRESULT GetRate(double*) override { return S_OK; }
  HRESULT GetPreroll(int64_t*) override { return S_OK; }
  // Each rate that got this far, in order of arrival, so a test can show that a rejected rate was
  // never forwarded.
  std::vector<double> rates;
  // Starts at zero rather than one, so any value other than zero after a call means an unbalanced
  // AddRef or Release.
  int references = 0;
};

// An output pin that offers the upstream seeking.
class SeekingOutput final : public ScriptedPin {
 public:
  SeekingOutput(D_CBaseFilter* filter, D_CCritSec* lock) : ScriptedPin(filter, lock, u"out", PINDIR_OUTPUT) {}
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaSeeking) {
      // The caller receives an owned reference and will release it, so the count has to go up
      // before the pointer is handed out.
      seeking.AddRef();
      *out = static_cast<IMediaSeeking*>(&seeking);
      return S_OK;
    }
    // Other interfaces, IMediaPosition among them, go to the base pin, which is how a test gets an
    // upstream pin with seeking only.
    return ScriptedPin::InnerQueryInterface(iid, out);
  }
  UpstreamSeeking seeking;
};

// Two filters with an output and an input pin that are created but not connected. Each test
// connects them itself, so the unconnected answers can be checked first.
struct SeekingChain {
  SeekingChain() {
    out = upstream.Add<SeekingOutput>();
    in = downstream.AddPin(u"in", PINDIR_INPUT);
  }
  // Runs before the filter members are destroyed, while both pins still exist. The check covers a
  // test that ended before connecting. Both ends are disconnected because each pin holds its own
  // side of the connection.
  ~SeekingChain() {
    if (out->IsConnected()) {
      out->Disconnect();
      in->Disconnect();
    }
  }
  ScriptedFilter upstream, downstream;
  SeekingOutput* out;
  ScriptedPin* in;
};

// The one sample of a committed allocator of one 8-byte buffer, stamped start to stop; null
// when the allocator cannot give it.
IMediaSample* StampedSample(D_CMemAllocator* allocator, REFERENCE_TIME start, REFERENCE_TIME stop) {
  // One buffer of 8 bytes, alignment 1, no prefix.
  ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
  IMediaSample* sample = nullptr;
  // The order matters: the size is set before the commit, and a buffer can be had only from a
  // committed allocator. The short-circuit stops at the first step that does not return S_OK.
  if (allocator->SetProperties(&request, &actual) != S_OK || allocator->Commit() != S_OK ||
      allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
    return nullptr;
  }
  sample->SetTime(&start, &stop);
  // The caller owns the returned reference and must release it before decommitting and dropping
  // the allocator.
  return sample;
}

TEST(PositionPassThrough, ForwardsUpstreamOrAnswersNotImplemented) {
  SeekingChain chain;
  // Declared after the chain, so it is destroyed first and the pin it was given outlives it.
  D_CRendererPosPassThru pass("pass", nullptr, nullptr, chain.in->pin());
  int64_t value = 0;
  EXPECT_EQ(pass.GetDuration(&value), E_NOTIMPL);  // not connected yet
  double seconds = 0;
  EXPECT_EQ(pass.get_Duration(&seconds), E_NOTIMPL);
  MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2), TestGuid(3));
  ASSERT_EQ(chain.out->Connect(chain.in, &type), S_OK);
  EXPECT_EQ(pass.GetDuration(&value), S_OK);
  EXPECT_EQ(value, 90000000);
  uint32_t capabilities = 0;
  EXPECT_EQ(pass.GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 7u);
  EXPECT_EQ(pass.get_Duration(&seconds), E_NOTIMPL);  // the upstream pin has no position interface
  // The zero rate is refused before anything is forwarded. put_Rate(0.0) below shows the same
  // order: this upstream has no position interface, so a lookup made first would have given
  // E_NOTIMPL instead. Negative rates do pass.
  EXPECT_EQ(pass.SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(pass.SetRate(-1.0), S_OK);
  EXPECT_EQ(pass.put_Rate(0.0), E_INVALIDARG);
  EXPECT_EQ(chain.out->seeking.rates, std::vector<double>{-1.0});
  EXPECT_EQ(chain.out->seeking.references, 0);  // every forwarded call gave its reference back

  // The renderer's current position is its sample's start, in the caller's format.
  EXPECT_EQ(pass.GetCurrentPosition(&value), S_OK);
  // No sample time has been recorded yet, so this is upstream's own answer, not a converted time.
  EXPECT_EQ(value, 1234);
  D_CMemAllocator allocator("a", nullptr, nullptr);
  IMediaSample* sample = StampedSample(&allocator, 10000000, 10400000);
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(pass.RecordSampleTimes(sample), S_OK);
  EXPECT_EQ(pass.GetCurrentPosition(&value), S_OK);
  // The recorded start, 10000000, doubled by the upstream conversion. Had the call been forwarded
  // as before, the value would be 1234 again.
  EXPECT_EQ(value, 20000000);
  REFERENCE_TIME a = 0, b = 0;
  EXPECT_EQ(pass.RenderedMediaTimes(&a, &b), S_OK);
  // The stop time is converted as well: 10400000 * 2 = 20800000.
  EXPECT_EQ(b, 20800000);
  EXPECT_EQ(pass.MarkEndOfStream(), S_OK);
  EXPECT_EQ(pass.RenderedMediaTimes(&a, &b), S_OK);
  // Marking the end of the stream replaces the recorded start with upstream's stop position, which
  // is then converted like any other time: 80000000 * 2 = 160000000.
  EXPECT_EQ(a, 160000000);
  // With the times cleared there is nothing to report, and the end of the stream cannot be marked
  // either, so both calls below fail until another sample is recorded.
  ASSERT_EQ(pass.ClearSampleTimes(), S_OK);
  EXPECT_EQ(pass.MarkEndOfStream(), E_FAIL);
  EXPECT_EQ(pass.RenderedMediaTimes(&a, nullptr), E_FAIL);
  // The sample goes back to its allocator before the decommit, and before the allocator on the
  // stack is destroyed.
  sample->Release();
  allocator.Decommit();
}

// The upstream side of the forwarding table: every method of both interfaces records its name
// and the first argument it was given, and answers with a code of its own.
class NamedUpstream final : public IMediaSeeking, public IMediaPosition {
 public:
  // One set of these three overrides serves both base interfaces, so references taken through
  // either one land in the same counter.
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  // The code is 0x00041000 plus a remainder below 0x1000; a remainder of 0x2A gives 0x0004102A.
  // The sign bit stays clear, so each answer is a success code, yet never S_OK or E_NOTIMPL. Two
  // names could share a code, which is why the name is recorded too.
  HRESULT Called(const char* name, const void* argument) {
    called = name;
    given = argument;
    return static_cast<HRESULT>(0x00041000 + std::hash<std::string>()(name) % 0x1000);
  }
  // Must stay the same formula as in Called, since tests compare the two results. It is static so
  // that an expected code can be computed without an object.
  static HRESULT CodeOf(const char* name) { return static_cast<HRESULT>(0x00041000 + std::hash<std::string>()(name) % 0x1000); }
  HRESULT GetCapabilities(uint32_t* c) override { return Called("GetCapabilities", c); }
  HRESULT CheckCapabilities(uint32_t* c) override { return Called("CheckCapabilities", c); }
  HRESULT IsFormatSupported(const GUID* f) override { return Called("IsFormatSupported", f); }
  HRESULT QueryPreferredFormat(GUID* f) override { return Called("QueryPreferredFormat", f); }
  HRESULT GetTimeFormat(GUID* f) override { return Called("GetTimeFormat", f); }
  HRESULT IsUsingTimeFormat(const GUID* f) override { return Called("IsUsingTimeFormat", f); }
  HRESULT SetTimeFormat(const GUID* f) override { return Called("SetTimeFormat", f); }
  HRESULT GetDuration(int64_t* d) override { return Called("GetDuration", d); }
  HRESULT GetStopPosition(int64_t* s) override { return Called("GetStopPosition", s); }
  HRESULT GetCurrentPosition(int64_t* c) override { return Called("GetCurrentPosition", c); }
  // Returns a success code without writing the target, so a test using this class can check where
  // the result would go but not its value.
  HRESULT ConvertTimeFormat(int64_t* t, const GUID*, int64_t, const GUID*) override { return Called("ConvertTimeFormat", t); }
  HRESULT SetPositions(int64_t* c, uint32_t, int64_t*, uint32_t) override { return Called("SetPositions", c); }
  HRESULT GetPositions(int64_t* c, int64_t*) override { return Called("GetPositions", c); }
  HRESULT GetAvailable(int64_t* e, int64_t*) override { return Called("GetAvailable", e); }
  // There is no pointer to record for arguments passed by value, so null is recorded and the
  // number itself is not kept.
  HRESULT SetRate(double) override { return Called("SetRate", nullptr); }
  HRESULT GetRate(double* r) override { return Called("GetRate", r); }
  HRESULT GetPreroll(int64_t* p) override { return Called("GetPreroll", p); }
  // This and the next three come with IMediaPosition and must be defined for the class to be
  // instantiated. The forwarding table has no rows for them, since the pass-through answers type
  // information itself.
  HRESULT GetTypeInfoCount(uint32_t*) override { return Called("GetTypeInfoCount", nullptr); }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return Called("GetTypeInfo", nullptr); }
  HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, uint32_t, int32_t*) override { return Called("GetIDsOfNames", nullptr); }
  HRESULT Invoke(int32_t, const IID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override { return Called("Invoke", nullptr); }
  HRESULT get_Duration(double* l) override { return Called("get_Duration", l); }
  HRESULT put_CurrentPosition(double) override { return Called("put_CurrentPosition", nullptr); }
  HRESULT get_CurrentPosition(double* t) override { return Called("get_CurrentPosition", t); }
  HRESULT get_StopTime(double* t) override { return Called("get_StopTime", t); }
  HRESULT put_StopTime(double) override { return Called("put_StopTime", nullptr); }
  HRESULT get_PrerollTime(double* t) override { return Called("get_PrerollTime", t); }
  HRESULT put_PrerollTime(double) override { return Called("put_PrerollTime", nullptr); }
  HRESULT put_Rate(double) override { return Called("put_Rate", nullptr); }
  HRESULT get_Rate(double* r) override { return Called("get_Rate", r); }
  HRESULT CanSeekForward(int32_t* c) override { return Called("CanSeekForward", c); }
  HRESULT CanSeekBackward(int32_t* c) override { return Called("CanSeekBackward", c); }
  // Holds only the latest call. Tests clear it first, so that a name left from an earlier call
  // cannot satisfy a check.
  std::string called;
  // Compared by address only and never dereferenced.
  const void* given = nullptr;
  int references = 0;
};

class NamedOutput final : public ScriptedPin {
 public:
  NamedOutput(D_CBaseFilter* filter, D_CCritSec* lock) : ScriptedPin(filter, lock, u"out", PINDIR_OUTPUT) {}
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
      // The two interfaces are separate base subobjects at different addresses. Each must be cast
      // to its own base before becoming void*, or the caller would use the wrong method table.
      upstream.AddRef();
      *out = iid == IID_IMediaSeeking ? static_cast<void*>(static_cast<IMediaSeeking*>(&upstream))
                                      : static_cast<void*>(static_cast<IMediaPosition*>(&upstream));
      return S_OK;
    }
    return ScriptedPin::InnerQueryInterface(iid, out);
  }
  NamedUpstream upstream;
};

// Each row of the forwarding table, by its method's name: not connected, E_NOTIMPL; connected,
// the same method upstream with the caller's argument, its answer returned and the upstream
// interface given back.
TEST(PositionPassThrough, EveryForwardedMethodReachesTheSameMethodUpstream) {
  ScriptedFilter upstream, downstream;
  NamedOutput* out = upstream.Add<NamedOutput>();
  ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
  D_CPosPassThru pass("pass", nullptr, nullptr, in->pin());
  // The two interfaces have methods differing only in spelling, such as GetDuration and
  // get_Duration. Calling through separate pointers makes it plain which interface each row
  // exercises.
  IMediaSeeking* s = pass.seeking();
  IMediaPosition* p = &pass;
  uint32_t u = 0;
  GUID g{};
  int64_t i = 0, j = 0;
  double d = 0;
  int32_t b = 0;
  // The calls capture the locals above by reference, so the rows are usable only within this test.
  // A null argument marks a method that takes its value directly.
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
    const void* argument;
  };
  // The rates used are 2.0 because a zero would be rejected before reaching upstream. A new
  // forwarded method needs a row here, with a name spelled exactly as NamedUpstream records it.
  const Row rows[] = {
      {"GetCapabilities", [&] { return s->GetCapabilities(&u); }, &u},
      {"CheckCapabilities", [&] { return s->CheckCapabilities(&u); }, &u},
      {"IsFormatSupported", [&] { return s->IsFormatSupported(&g); }, &g},
      {"QueryPreferredFormat", [&] { return s->QueryPreferredFormat(&g); }, &g},
      {"GetTimeFormat", [&] { return s->GetTimeFormat(&g); }, &g},
      {"IsUsingTimeFormat", [&] { return s->IsUsingTimeFormat(&g); }, &g},
      {"SetTimeFormat", [&] { return s->SetTimeFormat(&g); }, &g},
      {"GetDuration", [&] { return s->GetDuration(&i); }, &i},
      {"GetStopPosition", [&] { return s->GetStopPosition(&i); }, &i},
      {"GetCurrentPosition", [&] { return s->GetCurrentPosition(&i); }, &i},
      {"ConvertTimeFormat", [&] { return s->ConvertTimeFormat(&i, nullptr, 5, nullptr); }, &i},
      {"SetPositions", [&] { return s->SetPositions(&i, 1, &j, 0); }, &i},
      {"GetPositions", [&] { return s->GetPositions(&i, &j); }, &i},
      {"GetAvailable", [&] { return s->GetAvailable(&i, &j); }, &i},
      {"SetRate", [&] { return s->SetRate(2.0); }, nullptr},
      {"GetRate", [&] { return s->GetRate(&d); }, &d},
      {"GetPreroll", [&] { return s->GetPreroll(&i); }, &i},
      {"get_Duration", [&] { return p->get_Duration(&d); }, &d},
      {"put_CurrentPosition", [&] { return p->put_CurrentPosition(1.5); }, nullptr},
      {"get_CurrentPosition", [&] { return p->get_CurrentPosition(&d); }, &d},
      {"get_StopTime", [&] { return p->get_StopTime(&d); }, &d},
      {"put_StopTime", [&] { return p->put_StopTime(3.0); }, nullptr},
      {"get_PrerollTime", [&] { return p->get_PrerollTime(&d); }, &d},
      {"put_PrerollTime", [&] { return p->put_PrerollTime(0.5); }, nullptr},
      {"put_Rate", [&] { return p->put_Rate(2.0); }, nullptr},
      {"get_Rate", [&] { return p->get_Rate(&d); }, &d},
      {"CanSeekForward", [&] { return p->CanSeekForward(&b); }, &b},
      {"CanSeekBackward", [&] { return p->CanSeekBackward(&b); }, &b},
  };
  for (const Row& row : rows) {
    // All rows share the same expectations, so the trace is what tells which method failed.
    SCOPED_TRACE(row.name);
    out->upstream.called.clear();
    EXPECT_EQ(row.call(), E_NOTIMPL);
    EXPECT_EQ(out->upstream.called, "");
  }
  MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2), TestGuid(3));
  // The same pass-through object is used before and after this connection, so it has to find its
  // upstream at the time of a call, not when constructed.
  ASSERT_EQ(out->Connect(in, &type), S_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    out->upstream.called.clear();
    out->upstream.given = nullptr;
    EXPECT_EQ(row.call(), NamedUpstream::CodeOf(row.name));
    EXPECT_EQ(out->upstream.called, row.name);
    if (row.argument != nullptr) {
      EXPECT_EQ(out->upstream.given, row.argument);
    }
    // Checked after each row rather than once at the end, so a leaked reference is pinned to the
    // method that leaked it.
    EXPECT_EQ(out->upstream.references, 0);
  }
  out->Disconnect();
  in->Disconnect();
}

// Once a renderer knows its sample's times, the current position is that sample's start in the
// caller's format, whatever success code the conversion upstream gave; nothing asks upstream for
// its own current position then.
TEST(PositionPassThrough, ARenderersKnownTimesAnswerTheCurrentPositionOnAnyConversionSuccess) {
  ScriptedFilter upstream, downstream;
  NamedOutput* out = upstream.Add<NamedOutput>();
  ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
  MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2), TestGuid(3));
  ASSERT_EQ(out->Connect(in, &type), S_OK);
  D_CRendererPosPassThru pass("pass", nullptr, nullptr, in->pin());
  int64_t value = 0;
  // Before a sample is recorded the call is forwarded, and upstream's unusual success code comes
  // back unchanged. Afterwards the same call gives plain S_OK.
  EXPECT_EQ(pass.GetCurrentPosition(&value), NamedUpstream::CodeOf("GetCurrentPosition"));
  D_CMemAllocator allocator("a", nullptr, nullptr);
  IMediaSample* sample = StampedSample(&allocator, 5, 6);
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(pass.RecordSampleTimes(sample), S_OK);
  out->upstream.called.clear();
  EXPECT_EQ(pass.GetCurrentPosition(&value), S_OK);
  // Since only the latest name is kept, this shows that the conversion was the last thing asked of
  // upstream.
  EXPECT_EQ(out->upstream.called, "ConvertTimeFormat");
  // The conversion writes straight into the caller's variable. The value is not checked, because
  // this upstream leaves the target alone.
  EXPECT_EQ(out->upstream.given, &value);
  sample->Release();
  allocator.Decommit();
  out->Disconnect();
  in->Disconnect();
}

// The system's seeking pass-through object: made through its class, told its pin, it answers
// the seeking interface by asking upstream of that pin; aggregated, its interfaces count their
// references on the outer object; its last release frees it. The renderer's variant is not
// offered (nothing could tell it the rendered times).
TEST(SeekingPassThroughObject, AnswersUpstreamOfItsPinAndIsFreedByItsLastRelease) {
  RegisterFrameworkClasses();
  SeekingChain chain;
  MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2), TestGuid(3));
  ASSERT_EQ(chain.out->Connect(chain.in, &type), S_OK);
  // Taken after the chain is built and connected, so later differences come from the pass-through
  // objects alone.
  const int32_t objects = LiveFrameworkObjectCount();
  // A non-null start value, so that the null seen after the refusal proves the call cleared it.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CreateSeekingPassThrough(nullptr, 1, chain.in->pin(), &object), E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateSeekingPassThrough(nullptr, 0, nullptr, &object), E_POINTER);
  // Neither refusal, for the renderer variant or for the missing pin, may leave a half-made object
  // alive.
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
  ASSERT_EQ(CreateSeekingPassThrough(nullptr, 0, chain.in->pin(), &object), S_OK);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects + 1);
  void* seeking = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IMediaSeeking, &seeking), S_OK);
  int64_t duration = 0;
  EXPECT_EQ(static_cast<IMediaSeeking*>(seeking)->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 90000000);
  void* again = nullptr;
  ASSERT_EQ(static_cast<IMediaSeeking*>(seeking)->QueryInterface(IID_ISeekingPassThru, &again), S_OK);
  // Creation has already told the object its pin, and a second Init is refused even with the same
  // pin.
  EXPECT_EQ(static_cast<ISeekingPassThru*>(again)->Init(0, chain.in->pin()), E_UNEXPECTED);
  static_cast<ISeekingPassThru*>(again)->Release();
  static_cast<IMediaSeeking*>(seeking)->Release();
  // The two queried interfaces were released above, so this is the last reference: the count
  // returns zero and the live object count drops back.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);

  // Aggregated: the outer object's count moves, and only the inner unknown is handed out.
  struct Outer final : IUnknown {
    // Lives on the stack, so Release only counts. Starting from zero makes the effect of each
    // aggregated reference directly readable.
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
    uint32_t Release() override { return static_cast<uint32_t>(--count); }
    int count = 0;
  } outer;
  void* refused = nullptr;
  // Under aggregation the creator may ask only for IUnknown, because it needs the inner object's
  // own unknown to control its lifetime. Asking for another interface is refused.
  EXPECT_EQ(CoCreateInstance(CLSID_SeekingPassThru, &outer, CLSCTX_INPROC_SERVER, IID_ISeekingPassThru, &refused),
            E_INVALIDARG);
  ASSERT_EQ(CreateSeekingPassThrough(&outer, 0, chain.in->pin(), &object), S_OK);
  // Creation must leave no reference on the outer object, which would otherwise keep itself alive
  // through its own inner part.
  EXPECT_EQ(outer.count, 0);
  // Asked through the inner unknown, but the interface it returns counts on the outer object, so
  // the count goes from 0 to 1 here and back with the release.
  ASSERT_EQ(object->QueryInterface(IID_IMediaPosition, &seeking), S_OK);
  EXPECT_EQ(outer.count, 1);
  static_cast<IMediaPosition*>(seeking)->Release();
  EXPECT_EQ(outer.count, 0);
  // The inner unknown keeps its own count, apart from the outer one, and its last release frees
  // the object.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

TEST(PositionPassThrough, InterfacesAndTheAutomationHalf) {
  HRESULT status = S_OK;
  D_CPosPassThru pass("pass", nullptr, &status, nullptr);
  // A constructor cannot return a result, so the missing pin is reported through the status
  // pointer. The object still exists and answers the calls below.
  EXPECT_EQ(status, E_POINTER);
  void* out = nullptr;
  ASSERT_EQ(pass.seeking()->QueryInterface(IID_IMediaPosition, &out), S_OK);
  auto* position = static_cast<IMediaPosition*>(out);
  uint32_t count = 0;
  // Answered by the object itself: it has no pin, so a forwarded call would have given E_NOTIMPL.
  EXPECT_EQ(position->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  void* info = reinterpret_cast<void*>(1);
  // With a count of one, index 0 is the only valid one. The out pointer is cleared on this
  // failure, which the non-null start value makes visible.
  EXPECT_EQ(position->GetTypeInfo(1, 0, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  // Failure codes are negative as signed numbers, so this accepts any failure without tying the
  // test to one code.
  EXPECT_LT(position->GetTypeInfo(0, 0, &info), 0);  // no automation library here
  // The interface id argument of Invoke is reserved and must be the null id. Any other is refused,
  // here with null for all the pointers.
  EXPECT_EQ(position->Invoke(1, IID_IPin, 0, 0, nullptr, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
  int64_t value = 0;
  // Having no pin at all gives the same answer as having a pin that is not connected.
  EXPECT_EQ(pass.GetCurrentPosition(&value), E_NOTIMPL);
  EXPECT_EQ(pass.seeking()->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
}

}  // namespace
