// Position pass-through: forwarding to the filter upstream with and without one, the zero rate,
// the renderer's own sample times, and the automation half without its library.
#include <gtest/gtest.h>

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
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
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
  std::vector<double> rates;
  int references = 0;
};

// An output pin that offers the upstream seeking.
class SeekingOutput final : public ScriptedPin {
 public:
  SeekingOutput(D_CBaseFilter* filter, D_CCritSec* lock) : ScriptedPin(filter, lock, u"out", PINDIR_OUTPUT) {}
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMediaSeeking) {
      seeking.AddRef();
      *out = static_cast<IMediaSeeking*>(&seeking);
      return S_OK;
    }
    return ScriptedPin::InnerQueryInterface(iid, out);
  }
  UpstreamSeeking seeking;
};

struct SeekingChain {
  SeekingChain() {
    out = upstream.Add<SeekingOutput>();
    in = downstream.AddPin(u"in", PINDIR_INPUT);
  }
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

TEST(PositionPassThrough, ForwardsUpstreamOrAnswersNotImplemented) {
  SeekingChain chain;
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
  EXPECT_EQ(pass.SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(pass.SetRate(-1.0), S_OK);
  EXPECT_EQ(pass.put_Rate(0.0), E_INVALIDARG);
  EXPECT_EQ(chain.out->seeking.rates, std::vector<double>{-1.0});
  EXPECT_EQ(chain.out->seeking.references, 0);  // every forwarded call gave its reference back

  // The renderer's current position is its sample's start, in the caller's format.
  EXPECT_EQ(pass.GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 1234);
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator.Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 10000000, stop = 10400000;
  sample->SetTime(&start, &stop);
  ASSERT_EQ(pass.RecordSampleTimes(sample), S_OK);
  EXPECT_EQ(pass.GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 20000000);
  REFERENCE_TIME a = 0, b = 0;
  EXPECT_EQ(pass.RenderedMediaTimes(&a, &b), S_OK);
  EXPECT_EQ(b, 20800000);
  EXPECT_EQ(pass.MarkEndOfStream(), S_OK);
  EXPECT_EQ(pass.RenderedMediaTimes(&a, &b), S_OK);
  EXPECT_EQ(a, 160000000);
  ASSERT_EQ(pass.ClearSampleTimes(), S_OK);
  EXPECT_EQ(pass.MarkEndOfStream(), E_FAIL);
  EXPECT_EQ(pass.RenderedMediaTimes(&a, nullptr), E_FAIL);
  sample->Release();
  allocator.Decommit();
}

TEST(PositionPassThrough, InterfacesAndTheAutomationHalf) {
  HRESULT status = S_OK;
  D_CPosPassThru pass("pass", nullptr, &status, nullptr);
  EXPECT_EQ(status, E_POINTER);
  void* out = nullptr;
  ASSERT_EQ(pass.seeking()->QueryInterface(IID_IMediaPosition, &out), S_OK);
  auto* position = static_cast<IMediaPosition*>(out);
  uint32_t count = 0;
  EXPECT_EQ(position->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  void* info = reinterpret_cast<void*>(1);
  EXPECT_EQ(position->GetTypeInfo(1, 0, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  EXPECT_LT(position->GetTypeInfo(0, 0, &info), 0);  // no automation library here
  EXPECT_EQ(position->Invoke(1, IID_IPin, 0, 0, nullptr, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
  int64_t value = 0;
  EXPECT_EQ(pass.GetCurrentPosition(&value), E_NOTIMPL);
  EXPECT_EQ(pass.seeking()->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
}

}  // namespace
