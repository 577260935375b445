// Media-type equality and patterns, copies and their failure, and the pin and type enumerators.
#include <gtest/gtest.h>

#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// A type with a format block of the given bytes (task memory the holder owns).
MediaTypeHolder WithFormat(const GUID& major, const GUID& sub, const GUID& format, std::vector<uint8_t> bytes) {
  MediaTypeHolder type = MakeType(major, sub, format);
  type.cbFormat = static_cast<uint32_t>(bytes.size());
  type.pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(bytes.size()));
  std::memcpy(type.pbFormat, bytes.data(), bytes.size());
  return type;
}

struct CompareCase {
  const char* name;
  MediaTypeHolder a, b;
  bool equal, a_matches_b_as_pattern;
};

TEST(MediaTypes, EqualityAndPatterns) {
  const GUID m = TestGuid(1), s = TestGuid(2), f = TestGuid(3), other = TestGuid(4);
  std::vector<CompareCase> cases = {
      {"same", WithFormat(m, s, f, {1, 2}), WithFormat(m, s, f, {1, 2}), true, true},
      {"sample size ignored", MakeType(m, s, f), MakeType(m, s, f), true, true},
      {"other subtype", MakeType(m, s, f), MakeType(m, other, f), false, false},
      {"format bytes differ", WithFormat(m, s, f, {1, 2}), WithFormat(m, s, f, {1, 3}), false, false},
      {"format lengths differ", WithFormat(m, s, f, {1, 2}), WithFormat(m, s, f, {1, 2, 3}), false, false},
      {"pattern without format ignores blocks", WithFormat(m, s, f, {1, 2}), WithFormat(m, s, GUID_NULL, {9}), false, true},
      {"pattern of any major", MakeType(m, s, f), MakeType(GUID_NULL, s, f), false, true},
      {"pattern of any subtype", MakeType(m, s, f), MakeType(m, GUID_NULL, f), false, true},
      {"pattern of another major", MakeType(m, s, f), MakeType(other, GUID_NULL, GUID_NULL), false, false},
  };
  cases[1].b.lSampleSize = 4096;
  cases[1].b.bFixedSizeSamples = 0;
  for (CompareCase& c : cases) {
    EXPECT_EQ(MediaTypesEqual(&c.a, &c.b), c.equal) << c.name;
    EXPECT_EQ(MediaTypeMatchesPattern(&c.a, &c.b), c.a_matches_b_as_pattern) << c.name;
    FreeMediaTypeHolder(&c.a);
    FreeMediaTypeHolder(&c.b);
  }
  MediaTypeHolder major_only = MakeType(m, GUID_NULL, GUID_NULL);
  MediaTypeHolder no_subtype = MakeType(m, GUID_NULL, f);
  EXPECT_TRUE(IsMediaTypePattern(&major_only));
  EXPECT_FALSE(IsMediaTypePattern(&no_subtype));
}

// An object whose references the test counts.
struct CountedThing final : public IUnknown {
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  int references = 1;
};

TEST(MediaTypes, CopiesOwnTheirBlockAndObjectAndAFailedCopyOwnsNothing) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  CountedThing thing;
  MediaTypeHolder source = WithFormat(TestGuid(1), TestGuid(2), TestGuid(3), {7, 8, 9});
  source.pUnk = &thing;
  MediaTypeHolder copy;
  ASSERT_EQ(CopyMediaTypeHolder(&copy, &source), S_OK);
  EXPECT_NE(copy.pbFormat, source.pbFormat);
  EXPECT_EQ(thing.references, 2);
  FreeMediaTypeHolder(&copy);
  EXPECT_EQ(thing.references, 1);

  FailTaskMemoryAfter(0);
  MediaTypeHolder failed;
  EXPECT_EQ(CopyMediaTypeHolder(&failed, &source), E_OUTOFMEMORY);
  EXPECT_EQ(failed.cbFormat, 0u);
  EXPECT_EQ(failed.pUnk, nullptr);
  FreeMediaTypeHolder(&failed);  // must not release the source's object
  EXPECT_EQ(thing.references, 1);

  FailTaskMemoryAfter(1);  // the record is had, its format block is not
  EXPECT_EQ(CloneMediaTypeToTask(&source), nullptr);
  FailTaskMemoryAfter(-1);
  MediaTypeHolder* task = CloneMediaTypeToTask(&source);
  ASSERT_NE(task, nullptr);
  DeleteTaskMediaType(task);
  DeleteTaskMediaType(nullptr);
  source.pUnk = nullptr;
  FreeMediaTypeHolder(&source);
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);

  // A block without a size is not the holder's.
  MediaTypeHolder stray = MakeType(TestGuid(1), TestGuid(2));
  uint8_t outside = 0;
  stray.pbFormat = &outside;
  FreeMediaTypeHolder(&stray);
  EXPECT_EQ(stray.pbFormat, &outside);
}

// Gives the filter an input pin "a" and the output pins "b" and "c", in that order.
void AddThreePins(ScriptedFilter* filter) {
  filter->AddPin(u"a", PINDIR_INPUT);
  filter->AddPin(u"b", PINDIR_OUTPUT);
  filter->AddPin(u"c", PINDIR_OUTPUT);
}

TEST(PinEnumerator, NextSkipResetAndClone) {
  ScriptedFilter filter;
  AddThreePins(&filter);
  IEnumPins* pins = nullptr;
  ASSERT_EQ(filter.EnumPins(&pins), S_OK);
  IPin* got[5] = {};
  uint32_t fetched = 99;
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  EXPECT_EQ(pins->Next(5, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(got[0], filter.pins[0]->pin());
  EXPECT_EQ(got[2], filter.pins[2]->pin());
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ASSERT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], filter.pins[0]->pin());
  ASSERT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(2), S_OK);
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  IEnumPins* clone = nullptr;
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0], filter.pins[2]->pin());
  clone->Release();
  // A changed pin set: Skip and Clone refuse; Next starts over but passes pins already given.
  filter.version = 2;
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(pins->Release(), 0u);
}

TEST(PinEnumerator, AMissingPinGivesBackThePinsOfThatCall) {
  ScriptedFilter filter;
  filter.AddPin(u"a", PINDIR_INPUT);
  filter.AddPin(u"b", PINDIR_OUTPUT);
  IEnumPins* pins = nullptr;
  ASSERT_EQ(filter.EnumPins(&pins), S_OK);
  // The pin set changes to three entries, the last of which is missing.
  filter.version = 2;
  filter.pins.push_back(nullptr);
  const int32_t count_before = filter.reference_count();
  IPin* got[3] = {};
  uint32_t fetched = 7;
  EXPECT_EQ(pins->Next(3, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  filter.pins.pop_back();
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(got[0], nullptr);
  EXPECT_EQ(got[1], nullptr);
  // AddRef never raises a framework count, so each pin given back shows as one Release.
  EXPECT_EQ(filter.reference_count(), count_before - 2);
  pins->Release();
}

TEST(TypeEnumerator, HandsOutTheProposedTypes) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  ScriptedFilter filter;
  ScriptedPin* pin = filter.AddPin(u"p", PINDIR_OUTPUT);
  pin->Propose(TestGuid(1), TestGuid(2));
  pin->Propose(TestGuid(1), TestGuid(3));
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
  MediaTypeHolder* got[3] = {};
  uint32_t fetched = 0;
  EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[1]->subtype, TestGuid(3));
  EXPECT_EQ(static_cast<ZiDiv::D_CEnumMediaTypes*>(types)->position(), 3);
  EXPECT_EQ(types->Skip(0), S_OK);
  DeleteTaskMediaType(got[0]);
  DeleteTaskMediaType(got[1]);
  ASSERT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(2), S_OK);  // lands past the second type, which exists
  EXPECT_EQ(types->Skip(1), S_FALSE);
  // A record that cannot be had ends the call with what was delivered.
  ASSERT_EQ(types->Reset(), S_OK);
  FailTaskMemoryAfter(0);
  EXPECT_EQ(types->Next(1, got, &fetched), S_FALSE);
  FailTaskMemoryAfter(-1);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(got[0], nullptr);
  types->Release();
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks + 0);
}

// A skip by any count leaves the position where the pin is never asked for a type before its
// first: the position stops at the largest index rather than turning negative.
TEST(TypeEnumerator, SkipsOfAnyCountNeverAskForATypeBeforeTheFirst) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  ScriptedFilter filter;
  ScriptedPin* pin = filter.AddPin(u"p", PINDIR_OUTPUT);
  for (uint8_t s = 1; s <= 3; ++s) pin->Propose(TestGuid(1), TestGuid(s));
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
  MediaTypeHolder* got = nullptr;
  uint32_t fetched = 9;
  // Each row: a fresh start, skips, then what one Next gives.
  struct Row {
    const char* name;
    std::vector<uint32_t> skips;
    HRESULT last_skip;
    uint32_t fetched;
  };
  const Row rows[] = {
      {"OnePastTheEnd", {3}, S_OK, 0},
      {"TheLargestCount", {0xFFFFFFFFu}, S_FALSE, 0},
      {"TheSignBitAlone", {0x80000000u}, S_FALSE, 0},
      {"HalfwayThenTheLargest", {1, 0x7FFFFFFFu}, S_FALSE, 0},
      {"TwiceTheLargest", {0xFFFFFFFFu, 0xFFFFFFFFu}, S_FALSE, 0},
      {"ToTheLastType", {2}, S_OK, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(types->Reset(), S_OK);
    pin->positions_asked.clear();
    HRESULT skipped = S_OK;
    for (uint32_t count : row.skips) skipped = types->Skip(count);
    EXPECT_EQ(skipped, row.last_skip);
    EXPECT_EQ(types->Next(1, &got, &fetched), row.fetched == 1 ? S_OK : S_FALSE);
    EXPECT_EQ(fetched, row.fetched);
    if (fetched == 1) {
      EXPECT_EQ(got->subtype, TestGuid(3));
      DeleteTaskMediaType(got);
    }
    for (int32_t position : pin->positions_asked) EXPECT_GE(position, 0);
  }
  types->Release();
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);
}

// A pin whose type-list version the test sets.
class VersionedPin final : public ScriptedPin {
 public:
  VersionedPin(D_CBaseFilter* filter, D_CCritSec* lock) : ScriptedPin(filter, lock, u"v", PINDIR_OUTPUT) {}
  int32_t TypeListVersion() override { return version; }
  int32_t version = 1;
};

// Both enumerators answer their own interface and the unknown, and nothing else; they notice a
// changed set: the pin enumerator starts over without handing out a pin twice, the type
// enumerator refuses Next, Skip and Clone until Reset, before it touches the fetched count.
TEST(Enumerators, AnswerTheirInterfacesAndNoticeAChangedSet) {
  ScriptedFilter filter;
  AddThreePins(&filter);
  IEnumPins* pins = nullptr;
  ASSERT_EQ(filter.EnumPins(&pins), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(pins->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
  EXPECT_EQ(pins->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  for (const IID* iid : {&IID_IEnumPins, &IID_IUnknown}) {
    ASSERT_EQ(pins->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, pins);
    EXPECT_EQ(pins->Release(), 1u);
  }
  EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);
  IPin* got[3] = {};
  uint32_t fetched = 0;
  ASSERT_EQ(pins->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0], filter.pins[0]->pin());
  filter.version = 2;
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], filter.pins[1]->pin());
  EXPECT_EQ(got[1], filter.pins[2]->pin());
  EXPECT_EQ(pins->Skip(0), S_OK);  // the enumeration took the new set
  EXPECT_EQ(pins->Release(), 0u);

  VersionedPin* pin = filter.Add<VersionedPin>();
  pin->Propose(TestGuid(1), TestGuid(2));
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
  EXPECT_EQ(types->QueryInterface(IID_IEnumMediaTypes, nullptr), E_POINTER);
  EXPECT_EQ(types->QueryInterface(IID_IEnumPins, &out), E_NOINTERFACE);
  for (const IID* iid : {&IID_IEnumMediaTypes, &IID_IUnknown}) {
    ASSERT_EQ(types->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, types);
    EXPECT_EQ(types->Release(), 1u);
  }
  MediaTypeHolder* type = nullptr;
  EXPECT_EQ(types->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(types->Next(2, &type, nullptr), E_INVALIDARG);
  IEnumMediaTypes* clone = nullptr;
  EXPECT_EQ(types->Clone(nullptr), E_POINTER);
  ASSERT_EQ(types->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Next(1, &type, &fetched), S_OK);
  EXPECT_EQ(type->subtype, TestGuid(2));
  DeleteTaskMediaType(type);
  pin->version = 2;
  fetched = 7;
  EXPECT_EQ(types->Next(1, &type, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(fetched, 7u);
  EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(types->Skip(0), S_OK);
  IEnumMediaTypes* refused = reinterpret_cast<IEnumMediaTypes*>(1);
  EXPECT_EQ(types->Clone(&refused), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(types->Reset(), S_OK);
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  DeleteTaskMediaType(type);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(types->Release(), 0u);
}

}  // namespace
