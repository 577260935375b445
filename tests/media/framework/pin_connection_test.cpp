// The connection protocol between two pins: which types are tried in which order, which failure
// is reported, and what a failed attempt undoes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

constexpr HRESULT kSpecific = E_OUTOFMEMORY;
constexpr HRESULT kOther = static_cast<HRESULT>(0x80043333u);

struct NegotiationCase {
  const char* name;
  std::vector<int> receiver_proposes;
  std::vector<int> connector_proposes;
  std::vector<std::pair<int, HRESULT>> receiver_answers;  // by subtype number
  HRESULT receiver_default;
  int given;           // 0: none; n > 0: a complete type of subtype n; n < 0: a pattern of subtype -n
  HRESULT receiver_finish;
  HRESULT expected;
  std::vector<int> receiver_tried;  // subtypes the receiving pin was asked about, in order
  int connected_subtype;            // 0 when not connected
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, TriesTheListsInOrderAndReportsTheRightFailure) {
  const NegotiationCase& c = GetParam();
  const int64_t blocks = LiveTaskMemoryBlocks();
  {
    ScriptedFilter upstream;
    ScriptedFilter downstream;
    ScriptedPin* out = upstream.AddPin(u"out", PINDIR_OUTPUT);
    ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
    const GUID major = TestGuid(100);
    for (int s : c.receiver_proposes) in->Propose(major, TestGuid(static_cast<uint8_t>(s)));
    for (int s : c.connector_proposes) out->Propose(major, TestGuid(static_cast<uint8_t>(s)));
    for (const auto& [s, answer] : c.receiver_answers) in->answers.push_back({TestGuid(static_cast<uint8_t>(s)), answer});
    in->accept_by_default = c.receiver_default;
    in->finish_result = c.receiver_finish;
    MediaTypeHolder given;
    const MediaTypeHolder* type = nullptr;
    if (c.given > 0) given = MakeType(major, TestGuid(static_cast<uint8_t>(c.given)), TestGuid(101));
    if (c.given < 0) given = MakeType(GUID_NULL, TestGuid(static_cast<uint8_t>(-c.given)));
    if (c.given != 0) type = &given;

    EXPECT_EQ(out->Connect(in, type), c.expected);
    std::vector<int> tried;
    for (const GUID& g : in->tried) tried.push_back(static_cast<int>(g.Data4[7]));
    EXPECT_EQ(tried, c.receiver_tried);
    if (c.connected_subtype == 0) {
      EXPECT_FALSE(out->IsConnected());
      EXPECT_FALSE(in->IsConnected());
      EXPECT_GE(out->teardowns, 1);
    } else {
      ASSERT_TRUE(out->IsConnected());
      EXPECT_EQ(out->connected(), in->pin());
      EXPECT_EQ(in->connected(), out->pin());
      EXPECT_EQ(out->connection_type().subtype, TestGuid(static_cast<uint8_t>(c.connected_subtype)));
      EXPECT_EQ(in->connection_type().subtype, TestGuid(static_cast<uint8_t>(c.connected_subtype)));
      EXPECT_EQ(out->Disconnect(), S_OK);
      EXPECT_EQ(in->Disconnect(), S_OK);
    }
  }
  // Every candidate handed out, tried, refused or passed over by the pattern, is freed.
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    ::testing::Values(
        NegotiationCase{"FirstAcceptedOfTheReceiversList", {1, 2}, {3}, {{1, S_FALSE}}, S_OK, 0, S_OK, S_OK, {1, 2}, 2},
        NegotiationCase{"ThenTheConnectorsOwnList", {1}, {3}, {{1, S_FALSE}}, S_OK, 0, S_OK, S_OK, {1, 3}, 3},
        NegotiationCase{"ACompleteTypeIsTheOnlyOneTried", {1, 2}, {3}, {}, S_OK, 5, S_OK, S_OK, {5}, 5},
        NegotiationCase{"ARefusedCompleteType", {1, 2}, {3}, {{5, S_FALSE}}, S_OK, 5, S_OK, VFW_E_TYPE_NOT_ACCEPTED, {5}, 0},
        NegotiationCase{"APatternFiltersBothLists", {1, 2, 3}, {4, 2}, {{2, S_FALSE}}, S_OK, -2, S_OK,
                        VFW_E_NO_ACCEPTABLE_TYPES, {2, 2}, 0},
        NegotiationCase{"EveryPlainRefusal", {1, 2}, {3}, {}, VFW_E_TYPE_NOT_ACCEPTED, 0, S_OK, VFW_E_NO_ACCEPTABLE_TYPES,
                        {1, 2, 3}, 0},
        NegotiationCase{"ASpecificFailureInTheSecondListIsReported", {1}, {3, 4}, {{3, kSpecific}}, E_FAIL, 0, S_OK,
                        kSpecific, {1, 3, 4}, 0},
        NegotiationCase{"ASpecificFailureInTheFirstListIsReplaced", {1, 2}, {3}, {{1, kSpecific}}, E_INVALIDARG, 0, S_OK,
                        VFW_E_NO_ACCEPTABLE_TYPES, {1, 2, 3}, 0},
        NegotiationCase{"TheFirstSpecificFailureWins", {}, {1, 2}, {{1, kSpecific}, {2, kOther}}, S_OK, 0, S_OK, kSpecific,
                        {1, 2}, 0},
        NegotiationCase{"AFailedFinishIsUndoneOnBothSides", {}, {}, {}, S_OK, 1, kOther, kOther, {1}, 0},
        NegotiationCase{"AnEmptySecondListHasTheLastWord", {1}, {}, {}, S_OK, 0, kOther, VFW_E_NO_ACCEPTABLE_TYPES, {1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinConnection, StatesAndDirectionsRefuse) {
  ScriptedFilter upstream;
  ScriptedFilter downstream;
  ScriptedPin* out = upstream.AddPin(u"out", PINDIR_OUTPUT);
  ScriptedPin* other_out = downstream.AddPin(u"out2", PINDIR_OUTPUT);
  ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
  in->Propose(TestGuid(100), TestGuid(1));
  EXPECT_EQ(out->Connect(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(out->Connect(other_out, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);  // every attempt fails the direction test
  EXPECT_FALSE(out->IsConnected());
  MediaTypeHolder complete = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  EXPECT_EQ(out->Connect(other_out, &complete), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(upstream.Pause(), S_OK);
  EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(upstream.Stop(), S_OK);
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(in->ReceiveConnection(out, &complete), VFW_E_ALREADY_CONNECTED);
  ASSERT_EQ(downstream.Pause(), S_OK);
  EXPECT_EQ(in->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_TRUE(in->IsConnected());
  ASSERT_EQ(downstream.Stop(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_FALSE);
  EXPECT_EQ(out->Disconnect(), S_OK);
  // The type stays with the pin after the disconnection.
  EXPECT_EQ(out->connection_type().subtype, TestGuid(1));
}

// A failed attempt tears the connecting pin down while it still holds its peer and then lets the
// peer go, and Connect tears down once more; the receiving pin lets the peer go first. A pin
// whose tear-down fails keeps its connection, and its peer, until a tear-down succeeds.
TEST(PinConnection, FailedConnectionsAndDisconnectionsAreUndoneInTheirOrder) {
  const int32_t objects = ZiDiv::LiveFrameworkObjectCount();
  {
    ScriptedFilter upstream;
    ScriptedFilter downstream;
    ScriptedPin* out = upstream.AddPin(u"out", PINDIR_OUTPUT);
    ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
    MediaTypeHolder complete = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    struct Row {
      const char* name;
      HRESULT receiver_store, receiver_finish;
      std::vector<bool> out_teardowns, in_teardowns;
    };
    const Row rows[] = {
        {"TheReceiversStoreFails", E_OUTOFMEMORY, S_OK, {true, false}, {false}},
        {"TheReceiversFinishFails", S_OK, static_cast<HRESULT>(0x80043333u), {true, false}, {false}},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      out->connected_at_teardown.clear();
      in->connected_at_teardown.clear();
      in->store_result = row.receiver_store;
      in->finish_result = row.receiver_finish;
      const int32_t references = downstream.reference_count();
      EXPECT_EQ(out->Connect(in, &complete), row.receiver_store != S_OK ? row.receiver_store : row.receiver_finish);
      EXPECT_EQ(out->connected_at_teardown, row.out_teardowns);
      EXPECT_EQ(in->connected_at_teardown, row.in_teardowns);
      EXPECT_FALSE(out->IsConnected());
      EXPECT_FALSE(in->IsConnected());
      // Each AddRef of a peer was matched by one Release (AddRef leaves a framework count as it is).
      EXPECT_EQ(downstream.reference_count(), references - 1);
    }
    in->store_result = S_OK;
    in->finish_result = S_OK;
    ASSERT_EQ(out->Connect(in, &complete), S_OK);
    out->teardown_result = static_cast<HRESULT>(0x80044444u);
    const int32_t references = downstream.reference_count();
    EXPECT_EQ(out->Disconnect(), static_cast<HRESULT>(0x80044444u));
    EXPECT_EQ(out->connected(), in->pin());
    EXPECT_EQ(downstream.reference_count(), references);  // the peer is still held
    out->teardown_result = S_OK;
    EXPECT_EQ(out->Disconnect(), S_OK);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_EQ(downstream.reference_count(), references - 1);
    EXPECT_EQ(in->Disconnect(), S_OK);
  }
  EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
}

// Every attempt refused before a peer is held tears the refusing side down once: a connecting
// pin that vets a peer of its own direction (and Connect once more after the failed
// negotiation), and a receiving pin that vets such a peer or refuses the type; a type refused
// with a success code or a plain refusal is reported as not accepted, any other failure as it
// is. Neither pin holds a peer afterwards.
TEST(PinConnection, EveryRefusedAttemptTearsTheRefusingSideDown) {
  constexpr HRESULT kOwnFailure = static_cast<HRESULT>(0x80045555u);
  struct Row {
    const char* name;
    bool receiving;        // the receiving pin is asked directly (else the output pin connects)
    bool same_direction;   // the peer has the asking pin's direction
    HRESULT answer;        // the receiving pin's answer for the type
    HRESULT expected;
    int teardowns;
  };
  const Row rows[] = {
      {"ConnectorVetsAPeerOfItsOwnDirection", false, true, S_OK, VFW_E_INVALID_DIRECTION, 2},
      {"ReceiverVetsAPeerOfItsOwnDirection", true, true, S_OK, VFW_E_INVALID_DIRECTION, 1},
      {"ReceiverRefusesWithSFalse", true, false, S_FALSE, VFW_E_TYPE_NOT_ACCEPTED, 1},
      {"ReceiverRefusesWithEInvalidArg", true, false, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED, 1},
      {"ReceiverRefusesWithItsOwnFailure", true, false, kOwnFailure, kOwnFailure, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFilter upstream;
    ScriptedFilter downstream;
    ScriptedPin* out = upstream.AddPin(u"out", PINDIR_OUTPUT);
    ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
    ScriptedPin* twin = downstream.AddPin(row.receiving ? u"in2" : u"out2", row.receiving ? PINDIR_INPUT : PINDIR_OUTPUT);
    MediaTypeHolder complete = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
    in->answers.push_back({TestGuid(1), row.answer});
    ScriptedPin* asked = row.receiving ? in : out;
    IPin* peer = row.same_direction ? twin->pin() : out->pin();
    const HRESULT result = row.receiving ? in->ReceiveConnection(peer, &complete) : out->Connect(peer, &complete);
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(asked->teardowns, row.teardowns);
    EXPECT_FALSE(asked->IsConnected());
    EXPECT_FALSE(twin->IsConnected());
  }
}

TEST(PinConnection, ConnectionMediaTypeReportsAFailedCopy) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  ScriptedFilter upstream;
  ScriptedFilter downstream;
  ScriptedPin* out = upstream.AddPin(u"out", PINDIR_OUTPUT);
  ScriptedPin* in = downstream.AddPin(u"in", PINDIR_INPUT);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  uint8_t format[4] = {1, 2, 3, 4};
  type.cbFormat = 4;
  type.pbFormat = format;  // copied by every holder that keeps it
  MediaTypeHolder read;
  std::memset(&read, 0x5A, sizeof(read));
  EXPECT_EQ(out->ConnectionMediaType(&read), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(read.bFixedSizeSamples, 1);
  EXPECT_EQ(read.lSampleSize, 1u);
  EXPECT_EQ(read.majortype, GUID_NULL);
  EXPECT_EQ(read.pbFormat, nullptr);
  ASSERT_EQ(out->Connect(in, &type), S_OK);
  ASSERT_EQ(out->ConnectionMediaType(&read), S_OK);
  EXPECT_EQ(std::memcmp(read.pbFormat, format, 4), 0);
  FreeMediaTypeHolder(&read);
  FailTaskMemoryAfter(0);
  EXPECT_EQ(out->ConnectionMediaType(&read), E_OUTOFMEMORY);
  FailTaskMemoryAfter(-1);
  EXPECT_EQ(read.cbFormat, 0u);
  // A failed store refuses the attempt and leaves both pins apart.
  ASSERT_EQ(out->Disconnect(), S_OK);
  ASSERT_EQ(in->Disconnect(), S_OK);
  in->store_result = E_OUTOFMEMORY;
  EXPECT_EQ(out->Connect(in, &type), E_OUTOFMEMORY);
  EXPECT_FALSE(out->IsConnected());
  EXPECT_FALSE(in->IsConnected());
  upstream.pins.clear();
  downstream.pins.clear();
  delete out;
  delete in;
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);
}

TEST(PinConnection, QueriesOfAPin) {
  ScriptedFilter filter;
  ScriptedPin* pin = filter.AddPin(u"name", PINDIR_INPUT);
  pin->answers.push_back({TestGuid(1), E_FAIL});
  pin->answers.push_back({TestGuid(2), static_cast<HRESULT>(2)});
  MediaTypeHolder refused = MakeType(TestGuid(100), TestGuid(1));
  MediaTypeHolder odd = MakeType(TestGuid(100), TestGuid(2));
  EXPECT_EQ(pin->QueryAccept(&refused), S_FALSE);
  EXPECT_EQ(pin->QueryAccept(&odd), 2);
  EXPECT_EQ(pin->QueryAccept(nullptr), E_POINTER);
  char16_t* id = nullptr;
  ASSERT_EQ(pin->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"name");
  CoTaskMemFree(id);
  IPin* other = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(pin->ConnectedTo(&other), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(pin->NewSegment(10, 20, 0.5), S_OK);
  EXPECT_EQ(pin->segment_start(), 10);
  EXPECT_EQ(pin->segment_stop(), 20);
  EXPECT_EQ(pin->segment_rate(), 0.5);
  EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
}

// A new pin: unconnected, no run-time error, no quality sink, type-list version 1, the segment
// from 0 to the largest time at rate 1; every method that hands something out refuses a null
// place for it, and a name that cannot be copied to task memory is refused as out of memory.
// The quality sink is kept without a reference and cleared by a null one.
TEST(PinConnection, ANewPinsStateItsNullPlacesAndItsQualitySink) {
  ScriptedFilter filter;
  ScriptedPin* pin = filter.AddPin(u"name", PINDIR_OUTPUT);
  EXPECT_FALSE(pin->IsConnected());
  EXPECT_FALSE(pin->runtime_error());
  EXPECT_EQ(pin->quality_sink(), nullptr);
  EXPECT_EQ(pin->TypeListVersion(), 1);
  EXPECT_EQ(pin->segment_start(), 0);
  EXPECT_EQ(pin->segment_stop(), INT64_MAX);
  EXPECT_EQ(pin->segment_rate(), 1.0);
  EXPECT_EQ(pin->connection_type().bFixedSizeSamples, 1);
  EXPECT_EQ(pin->connection_type().lSampleSize, 1u);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
  };
  const Row rows[] = {
      {"ConnectedTo", [&] { return pin->ConnectedTo(nullptr); }},
      {"ConnectionMediaType", [&] { return pin->ConnectionMediaType(nullptr); }},
      {"QueryPinInfo", [&] { return pin->QueryPinInfo(nullptr); }},
      {"QueryDirection", [&] { return pin->QueryDirection(nullptr); }},
      {"QueryId", [&] { return pin->QueryId(nullptr); }},
      {"EnumMediaTypes", [&] { return pin->EnumMediaTypes(nullptr); }},
      {"ReceiveConnection without a connector", [&] { return pin->ReceiveConnection(nullptr, &type); }},
      {"ReceiveConnection without a type", [&] { return pin->ReceiveConnection(pin->pin(), nullptr); }},
      {"QueryInterface IPin", [&] { return pin->pin()->QueryInterface(IID_IPin, nullptr); }},
      {"QueryInterface IQualityControl", [&] { return pin->pin()->QueryInterface(IID_IQualityControl, nullptr); }},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call(), E_POINTER) << row.name;
  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  char16_t* id = nullptr;
  FailTaskMemoryAfter(0);
  EXPECT_EQ(pin->QueryId(&id), E_OUTOFMEMORY);
  FailTaskMemoryAfter(-1);
  EXPECT_EQ(id, nullptr);
  // The quality sink: no reference taken, a null one clears it.
  struct Sink final : IQualityControl {
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }
    HRESULT SetSink(IQualityControl*) override { return S_OK; }
    int references = 0;
  } sink;
  EXPECT_EQ(pin->SetSink(&sink), S_OK);
  EXPECT_EQ(pin->quality_sink(), &sink);
  EXPECT_EQ(sink.references, 0);
  EXPECT_EQ(pin->SetSink(nullptr), S_OK);
  EXPECT_EQ(pin->quality_sink(), nullptr);
  // Storing the pin's own connection type is no copy at all: its format block stays.
  ScriptedFilter other;
  ScriptedPin* in = other.AddPin(u"in", PINDIR_INPUT);
  uint8_t format[3] = {7, 8, 9};
  type.cbFormat = 3;
  type.pbFormat = format;
  ASSERT_EQ(pin->Connect(in, &type), S_OK);
  EXPECT_EQ(pin->StoreMediaType(&pin->connection_type()), S_OK);
  ASSERT_EQ(pin->connection_type().cbFormat, 3u);
  EXPECT_EQ(std::memcmp(pin->connection_type().pbFormat, format, 3), 0);
  pin->Disconnect();
  in->Disconnect();
}

// A pin whose run-time error the test can raise, as streaming does after a failed delivery.
class ErringPin final : public ScriptedPin {
 public:
  using ScriptedPin::ScriptedPin;
  void RaiseRuntimeError() { runtime_error_ = true; }
};

TEST(PinConnection, StoppingTheFilterClearsAConnectedPinsRuntimeError) {
  ScriptedFilter filter;
  ScriptedFilter peer;
  ErringPin* pin = filter.Add<ErringPin>(u"out", PINDIR_OUTPUT);
  ScriptedPin* in = peer.AddPin(u"in", PINDIR_INPUT);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  ASSERT_EQ(pin->Connect(in->pin(), &type), S_OK);
  ASSERT_EQ(filter.Pause(), S_OK);
  pin->RaiseRuntimeError();
  ASSERT_TRUE(pin->runtime_error());
  ASSERT_EQ(filter.Stop(), S_OK);
  EXPECT_FALSE(pin->runtime_error());
  pin->Disconnect();
  in->Disconnect();
  FreeMediaTypeHolder(&type);
}

}  // namespace
