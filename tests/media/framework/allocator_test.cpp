// The memory allocator's layout, commit and pending decommit, its free list and its waiting
// callers; the sample's times, flags, media type and properties record.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// Lays out `count` buffers of `size` bytes, without alignment or prefix, and commits them.
void LayOutAndCommit(D_CMemAllocator* allocator, int32_t count, int32_t size) {
  ALLOCATOR_PROPERTIES request{count, size, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
}

struct LayoutCase {
  int32_t buffer, prefix, align;
  HRESULT result;
  int32_t size;
};

TEST(MemAllocator, LayoutsAreAlignedOrRefused) {
  const LayoutCase cases[] = {
      {1000, 0, 16, S_OK, 1008}, {1000, 8, 16, S_OK, 1000},       {1000, 0, 1, S_OK, 1000},
      {1000, 0, 3, VFW_E_BADALIGN, 0}, {1000, 0, 0, VFW_E_BADALIGN, 0}, {1000, 0, 131072, VFW_E_BADALIGN, 0},
      {1000, 0, 65536, S_OK, 65536},
  };
  for (const LayoutCase& c : cases) {
    D_CMemAllocator allocator("a", nullptr, nullptr);
    ALLOCATOR_PROPERTIES request{2, c.buffer, c.align, c.prefix};
    ALLOCATOR_PROPERTIES actual{9, 9, 9, 9};
    EXPECT_EQ(allocator.SetProperties(&request, &actual), c.result) << c.align;
    EXPECT_EQ(actual.cbBuffer, c.size) << c.align;
    if (c.result != S_OK) continue;
    ASSERT_EQ(allocator.Commit(), S_OK);
    // Every buffer starts an alignment unit after its prefix.
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(allocator.GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator.GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    uint8_t* pa = nullptr;
    uint8_t* pb = nullptr;
    a->GetPointer(&pa);
    b->GetPointer(&pb);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(pa) - c.prefix) % c.align, 0u);
    EXPECT_EQ(pa > pb ? pa - pb : pb - pa, static_cast<ptrdiff_t>(c.size + c.prefix));
    std::memset(pa, 1, static_cast<size_t>(a->GetSize()));
    std::memset(pb, 2, static_cast<size_t>(b->GetSize()));
    a->Release();
    b->Release();
    ASSERT_EQ(allocator.Decommit(), S_OK);
  }
}

TEST(MemAllocator, ABlockBeyond32BitsIsRefusedRatherThanOverlapped) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{0x10000, 0x10000, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator.Commit(), E_OUTOFMEMORY);
  EXPECT_FALSE(allocator.committed());
  ALLOCATOR_PROPERTIES huge{1, 0x7FFFFFF0, 64, 64};
  ASSERT_EQ(allocator.SetProperties(&huge, &actual), S_OK);
  EXPECT_EQ(allocator.Commit(), VFW_E_SIZENOTSET);  // the aligned buffer size itself leaves 32 bits
  ALLOCATOR_PROPERTIES none{0, 100, 1, 0};
  ASSERT_EQ(allocator.SetProperties(&none, &actual), S_OK);
  EXPECT_EQ(allocator.Commit(), VFW_E_SIZENOTSET);
  EXPECT_FALSE(allocator.committed());
}

TEST(MemAllocator, FreeListIsLastInFirstOutAndDecommitWaitsForOutstandingSamples) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{3, 64, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator.Commit(), S_OK);
  EXPECT_EQ(allocator.Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator.GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(a->Release(), 0u);
  IMediaSample* again = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&again, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(again, a);
  int32_t free_count = -1;
  ASSERT_EQ(allocator.GetFreeCount(&free_count), S_OK);
  EXPECT_EQ(free_count, 1);

  // Two out: the decommit waits for the second, not the first.
  ASSERT_EQ(allocator.Decommit(), S_OK);
  EXPECT_TRUE(allocator.decommit_pending());
  EXPECT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(allocator.SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  again->Release();
  EXPECT_TRUE(allocator.decommit_pending());
  // A commit now cancels the pending decommit without making samples again.
  ASSERT_EQ(allocator.Commit(), S_OK);
  EXPECT_FALSE(allocator.decommit_pending());
  EXPECT_EQ(allocator.made_count(), 3);
  ASSERT_EQ(allocator.Decommit(), S_OK);
  EXPECT_TRUE(allocator.decommit_pending());
  b->Release();
  EXPECT_FALSE(allocator.decommit_pending());
  EXPECT_EQ(allocator.SetProperties(&request, &actual), S_OK);
}

// The samples and their block outlive a decommit: an unchanged layout commits the same samples
// again; a new layout rebuilds them (an odd size included).
TEST(MemAllocator, ASecondLayoutRebuildsTheSamplesAndAnUnchangedOneKeepsThem) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 2, 64));
  IMediaSample* first = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  uint8_t* first_bytes = nullptr;
  first->GetPointer(&first_bytes);
  ASSERT_EQ(first->SetActualDataLength(7), S_OK);  // kept by the sample, not by a new one
  first->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
  ASSERT_EQ(allocator.Commit(), S_OK);
  IMediaSample* kept = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&kept, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(kept, first);
  uint8_t* kept_bytes = nullptr;
  kept->GetPointer(&kept_bytes);
  EXPECT_EQ(kept_bytes, first_bytes);
  EXPECT_EQ(kept->GetActualDataLength(), 7);
  kept->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 3, 33));
  EXPECT_EQ(allocator.made_count(), 3);
  int32_t free_count = 0;
  ASSERT_EQ(allocator.GetFreeCount(&free_count), S_OK);
  EXPECT_EQ(free_count, 3);
  IMediaSample* samples[3] = {};
  for (IMediaSample*& sample : samples) {
    ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 33);
    EXPECT_EQ(sample->GetActualDataLength(), 33);
  }
  for (IMediaSample* sample : samples) sample->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

TEST(MemAllocator, NoWaitOnAnEmptyListTimesOutAndLeavesAWakeUp) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 16));
  IMediaSample* only = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&only, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator.GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(allocator.waiting_count(), 1);
  only->Release();
  EXPECT_EQ(allocator.waiting_count(), 0);
  // The extra wake-up costs a waiter one more pass only.
  ASSERT_EQ(allocator.GetBuffer(&only, nullptr, nullptr, 0), S_OK);
  only->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

TEST(MemAllocator, WaitersWakeForAReleaseOrADecommit) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 16));
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  IMediaSample* got = nullptr;
  HRESULT waited = E_FAIL;
  std::thread waiter([&] { waited = allocator.GetBuffer(&got, nullptr, nullptr, 0); });
  while (allocator.waiting_count() == 0) std::this_thread::yield();
  held->Release();
  waiter.join();
  EXPECT_EQ(waited, S_OK);
  EXPECT_EQ(got, held);
  std::thread second([&] { waited = allocator.GetBuffer(&held, nullptr, nullptr, 0); });
  while (allocator.waiting_count() == 0) std::this_thread::yield();
  ASSERT_EQ(allocator.Decommit(), S_OK);
  second.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  got->Release();
}

TEST(MediaSample, TimesFlagsAndLengths) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 100));
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 40, stop = 0;
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(stop, 41);
  int64_t media_start = 0, media_stop = (int64_t{1} << 32) + 5;
  EXPECT_EQ(sample->GetMediaTime(&media_start, &media_stop), VFW_E_MEDIA_TIME_NOT_SET);
  ASSERT_EQ(sample->SetMediaTime(&media_start, &media_stop), S_OK);
  ASSERT_EQ(sample->GetMediaTime(&media_start, &media_stop), S_OK);
  EXPECT_EQ(media_stop, 5);
  EXPECT_EQ(sample->SetMediaTime(&media_start, nullptr), E_POINTER);
  EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(100), S_OK);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  ASSERT_EQ(sample->SetSyncPoint(1), S_OK);
  EXPECT_EQ(sample->IsSyncPoint(), S_OK);
  // Its last release clears the flags and returns it; the times stay.
  sample->Release();
  ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->GetActualDataLength(), 100);
  sample->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

TEST(MediaSample, PropertiesRecord) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  {
    D_CMemAllocator allocator("a", nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 100));
    IMediaSample* plain = nullptr;
    ASSERT_EQ(allocator.GetBuffer(&plain, nullptr, nullptr, 0), S_OK);
    void* second = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IMediaSample2, &second), S_OK);
    auto* sample = static_cast<IMediaSample2*>(second);
    sample->Release();

    AM_SAMPLE2_PROPERTIES record;
    std::memset(&record, 0xEE, sizeof(record));
    ASSERT_EQ(sample->GetProperties(20, reinterpret_cast<uint8_t*>(&record)), S_OK);
    EXPECT_EQ(record.cbData, 20u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&record)[20], 0xEE);  // nothing past the size

    // Flags that need a time cannot come without one.
    AM_SAMPLE2_PROPERTIES in{};
    in.cbData = sizeof(in);
    in.dwSampleFlags = AM_SAMPLE_TIMEVALID;
    in.tStart = 7;
    in.tStop = 9;
    const uint32_t through_flags = offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + 4;
    const uint32_t through_stop = offsetof(AM_SAMPLE2_PROPERTIES, tStop) + 8;
    EXPECT_EQ(sample->SetProperties(through_flags, reinterpret_cast<uint8_t*>(&in)), E_INVALIDARG);
    EXPECT_EQ(sample->SetProperties(through_stop, reinterpret_cast<uint8_t*>(&in)), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 7);
    in.dwSampleFlags = 0x20;  // the private media-time flag is not the record's to set
    EXPECT_EQ(sample->SetProperties(sizeof(in), reinterpret_cast<uint8_t*>(&in)), E_INVALIDARG);
    in.dwSampleFlags = 0;
    in.cbBuffer = 0;
    in.lActual = 10;
    EXPECT_EQ(sample->SetProperties(sizeof(in), reinterpret_cast<uint8_t*>(&in)), E_INVALIDARG);
    in.cbBuffer = 50;
    EXPECT_EQ(sample->SetProperties(sizeof(in), reinterpret_cast<uint8_t*>(&in)), E_INVALIDARG);
    in.cbBuffer = 100;
    in.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    EXPECT_EQ(sample->SetProperties(sizeof(in), reinterpret_cast<uint8_t*>(&in)), E_POINTER);
    MediaTypeHolder type = MakeType(TestGuid(1), TestGuid(2));
    in.pMediaType = &type;
    ASSERT_EQ(sample->SetProperties(sizeof(in), reinterpret_cast<uint8_t*>(&in)), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 10);
    ASSERT_EQ(sample->GetProperties(sizeof(record), reinterpret_cast<uint8_t*>(&record)), S_OK);
    ASSERT_NE(record.pMediaType, nullptr);
    EXPECT_EQ(record.dwSampleFlags, AM_SAMPLE_TYPECHANGED);
    // The held type itself, handed back: copied before the old one goes.
    ASSERT_EQ(sample->SetMediaType(record.pMediaType), S_OK);
    MediaTypeHolder* read = nullptr;
    ASSERT_EQ(sample->GetMediaType(&read), S_OK);
    EXPECT_EQ(read->subtype, TestGuid(2));
    DeleteTaskMediaType(read);
    // A failed copy drops the type.
    FailTaskMemoryAfter(0);
    EXPECT_EQ(sample->SetMediaType(&type), E_OUTOFMEMORY);
    FailTaskMemoryAfter(-1);
    EXPECT_EQ(sample->GetMediaType(&read), S_FALSE);
    EXPECT_EQ(sample->SetMediaType(&type), S_OK);
    plain->Release();  // the last release drops the type
    ASSERT_EQ(allocator.Decommit(), S_OK);
  }
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);
}

// A size beyond the record is cut to the length the record gives itself: a record of 32 bytes
// handed with a size of 200 sets its times and nothing past them; a record that claims more than
// the record holds is refused.
TEST(MediaSample, ASizeBeyondTheRecordIsCutToTheRecordsOwnLength) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 100));
  IMediaSample* plain = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&plain, nullptr, nullptr, 0), S_OK);
  auto* sample = static_cast<IMediaSample2*>(plain);
  const uint32_t through_stop = offsetof(AM_SAMPLE2_PROPERTIES, tStop) + 8;
  uint8_t bytes[200] = {};
  AM_SAMPLE2_PROPERTIES in{};
  in.cbData = through_stop;
  in.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  in.lActual = 40;
  in.tStart = 5;
  in.tStop = 11;
  in.dwStreamId = 7;  // past the record's own length: not taken
  std::memcpy(bytes, &in, sizeof(in));
  EXPECT_EQ(sample->SetProperties(sizeof(bytes), bytes), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(stop, 11);
  EXPECT_EQ(sample->GetActualDataLength(), 40);
  AM_SAMPLE2_PROPERTIES out{};
  ASSERT_EQ(sample->GetProperties(sizeof(out), reinterpret_cast<uint8_t*>(&out)), S_OK);
  EXPECT_EQ(out.dwStreamId, 0u);
  in.cbData = sizeof(in) + 1;
  std::memcpy(bytes, &in, sizeof(in));
  EXPECT_EQ(sample->SetProperties(sizeof(bytes), bytes), E_INVALIDARG);
  plain->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

// Every sample that comes back tells the allocator's notify callback, outside the allocator's
// lock (the callback may ask for a buffer at once), and a new callback replaces the old one.
TEST(MemAllocator, EveryReturnedSampleNotifiesTheCallbackOutsideTheLock) {
  struct Notified final : IMemAllocatorNotifyCallbackTemp {
    D_CMemAllocator* allocator = nullptr;
    int calls = 0;
    int32_t free_seen = -1;
    int references = 1;
    std::thread reader;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    HRESULT NotifyRelease() override {
      ++calls;
      // The lock is free here: another thread takes it while this callback runs. (Were it held,
      // that thread would finish only after the callback, and the wait below would run out; it
      // is joined after the release.)
      auto seen = std::make_shared<std::promise<int32_t>>();
      std::future<int32_t> done = seen->get_future();
      D_CMemAllocator* target = allocator;
      reader = std::thread([target, seen] {
        int32_t count = -1;
        target->GetFreeCount(&count);
        seen->set_value(count);
      });
      if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) free_seen = done.get();
      return S_OK;
    }
  };
  D_CMemAllocator allocator("a", nullptr, nullptr);
  Notified first, second;
  first.allocator = second.allocator = &allocator;
  ALLOCATOR_PROPERTIES request{2, 16, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator.Commit(), S_OK);
  ASSERT_EQ(allocator.SetNotify(&first), S_OK);
  EXPECT_EQ(first.references, 2);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator.GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  a->Release();
  first.reader.join();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.free_seen, 1);
  ASSERT_EQ(allocator.SetNotify(&second), S_OK);
  EXPECT_EQ(first.references, 1);
  b->Release();
  second.reader.join();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.free_seen, 2);
  ASSERT_EQ(allocator.SetNotify(nullptr), S_OK);
  EXPECT_EQ(second.references, 1);
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

TEST(MemAllocator, CountedAllocatorsFromTheClassAreFreedByTheirLastRelease) {
  RegisterFrameworkClasses();
  const int32_t objects = LiveFrameworkObjectCount();
  void* made = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &made), S_OK);
  auto* allocator = static_cast<IMemAllocator*>(made);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects + 1);
  void* callback = nullptr;
  ASSERT_EQ(allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, &callback), S_OK);
  static_cast<IMemAllocatorCallbackTemp*>(callback)->Release();
  ALLOCATOR_PROPERTIES request{2, 32, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ASSERT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(allocator->Release(), 0u);
  EXPECT_EQ(LiveFrameworkObjectCount(), objects);
}

// While committed the layout cannot change (the actual record comes back zeroed); the layout
// stored reads back whole; a sample answers only its own interfaces.
TEST(MemAllocator, ALayoutIsRefusedWhileCommittedAndReadsBackAsStored) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{3, 1001, 4, 2}, actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cbBuffer, 1002);  // 1001 + 2 raised to 1004, less the prefix
  ALLOCATOR_PROPERTIES stored{};
  ASSERT_EQ(allocator.GetProperties(&stored), S_OK);
  EXPECT_EQ(stored.cBuffers, 3);
  EXPECT_EQ(stored.cbBuffer, 1002);
  EXPECT_EQ(stored.cbAlign, 4);
  EXPECT_EQ(stored.cbPrefix, 2);
  EXPECT_EQ(allocator.GetProperties(nullptr), E_POINTER);
  ASSERT_EQ(allocator.Commit(), S_OK);
  ALLOCATOR_PROPERTIES other{1, 64, 1, 0};
  actual = ALLOCATOR_PROPERTIES{7, 7, 7, 7};
  EXPECT_EQ(allocator.SetProperties(&other, &actual), VFW_E_ALREADY_COMMITTED);
  EXPECT_EQ(actual.cBuffers, 0);
  EXPECT_EQ(actual.cbBuffer, 0);
  ASSERT_EQ(allocator.GetProperties(&stored), S_OK);
  EXPECT_EQ(stored.cbBuffer, 1002);

  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  void* untouched = &stored;
  EXPECT_EQ(sample->QueryInterface(IID_IMemAllocator, &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, &stored);
  EXPECT_EQ(sample->QueryInterface(IID_IMediaSample, nullptr), E_POINTER);
  for (const IID* iid : {&IID_IUnknown, &IID_IMediaSample, &IID_IMediaSample2}) {
    void* same = nullptr;
    ASSERT_EQ(sample->QueryInterface(*iid, &same), S_OK);
    EXPECT_EQ(static_cast<IMediaSample2*>(same), static_cast<IMediaSample2*>(sample));
    static_cast<IMediaSample2*>(same)->Release();
  }
  EXPECT_EQ(sample->Release(), 0u);
  ASSERT_EQ(allocator.Decommit(), S_OK);
}


// The three flags a sample answers for, each set and cleared on its own; the times, whose
// validity SetTime sets and clears; the sample-properties record, which carries every field of
// the sample but the private media-time flag and hands back the sample's own buffer.
TEST(MediaSample, FlagsTimesAndTheRecordCarryEachFieldOnItsOwn) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 77));
  IMediaSample* plain = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&plain, nullptr, nullptr, 0), S_OK);
  auto* sample = static_cast<IMediaSample2*>(plain);
  struct Flag {
    const char* name;
    uint32_t bit;
    HRESULT (IMediaSample::*is)();
    HRESULT (IMediaSample::*set)(int32_t);
  };
  const Flag flags[] = {{"sync point", AM_SAMPLE_SPLICEPOINT, &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
                        {"preroll", AM_SAMPLE_PREROLL, &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
                        {"discontinuity", AM_SAMPLE_DATADISCONTINUITY, &IMediaSample::IsDiscontinuity,
                         &IMediaSample::SetDiscontinuity}};
  const auto record = [&] {
    AM_SAMPLE2_PROPERTIES r{};
    EXPECT_EQ(sample->GetProperties(sizeof(r), reinterpret_cast<uint8_t*>(&r)), S_OK);
    return r;
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ((sample->*f.set)(1), S_OK);
    for (const Flag& g : flags) EXPECT_EQ((sample->*g.is)(), &g == &f ? S_OK : S_FALSE) << g.name;
    EXPECT_EQ(record().dwSampleFlags, f.bit);
    ASSERT_EQ((sample->*f.set)(0), S_OK);
    EXPECT_EQ((sample->*f.is)(), S_FALSE);
    EXPECT_EQ(record().dwSampleFlags, 0u);
  }

  REFERENCE_TIME start = 3, stop = 9;
  struct Time {
    const char* name;
    bool start, stop;
    HRESULT got;
    uint32_t flags;
  };
  const Time times[] = {
      {"start and stop", true, true, S_OK, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
      {"start alone after both", true, false, VFW_S_NO_STOP_TIME, AM_SAMPLE_TIMEVALID},
      {"start and stop again", true, true, S_OK, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
      {"no start after both", false, true, VFW_E_SAMPLE_TIME_NOT_SET, 0},
  };
  for (const Time& t : times) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(sample->SetTime(t.start ? &start : nullptr, t.stop ? &stop : nullptr), S_OK);
    REFERENCE_TIME got_start = -1, got_stop = -1;
    EXPECT_EQ(sample->GetTime(&got_start, &got_stop), t.got);
    if (t.got != VFW_E_SAMPLE_TIME_NOT_SET) {
      EXPECT_EQ(got_start, 3);
      EXPECT_EQ(got_stop, t.stop ? 9 : 4);
    }
    EXPECT_EQ(record().dwSampleFlags, t.flags);
  }

  // The media times' own flag is the sample's: not in the record, and kept by a record that
  // sets the other flags.
  int64_t media_start = 11, media_stop = 16;
  ASSERT_EQ(sample->SetMediaTime(&media_start, &media_stop), S_OK);
  EXPECT_EQ(record().dwSampleFlags, 0u);
  AM_SAMPLE2_PROPERTIES in{};
  in.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + 4;
  in.dwTypeSpecificFlags = 0x5A5A;
  in.dwSampleFlags = AM_SAMPLE_PREROLL;
  ASSERT_EQ(sample->SetProperties(in.cbData, reinterpret_cast<uint8_t*>(&in)), S_OK);
  EXPECT_EQ(sample->GetMediaTime(&media_start, &media_stop), S_OK);
  EXPECT_EQ(media_stop, 16);
  EXPECT_EQ(sample->IsPreroll(), S_OK);
  // A record that reaches the type-specific flags alone sets only those.
  in.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + 4;
  in.dwTypeSpecificFlags = 0x0303;
  in.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
  ASSERT_EQ(sample->SetProperties(in.cbData, reinterpret_cast<uint8_t*>(&in)), S_OK);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->IsPreroll(), S_OK);
  // Less than the record's own length field changes nothing.
  in.dwTypeSpecificFlags = 0x7777;
  EXPECT_EQ(sample->SetProperties(3, reinterpret_cast<uint8_t*>(&in)), S_OK);

  uint8_t* pointer = nullptr;
  ASSERT_EQ(sample->GetPointer(&pointer), S_OK);
  const AM_SAMPLE2_PROPERTIES whole = record();
  EXPECT_EQ(whole.cbData, sizeof(AM_SAMPLE2_PROPERTIES));
  EXPECT_EQ(whole.dwTypeSpecificFlags, 0x0303u);
  EXPECT_EQ(whole.pbBuffer, pointer);
  EXPECT_EQ(whole.cbBuffer, 77);
  EXPECT_EQ(whole.pMediaType, nullptr);

  // The record may name the sample's own buffer or none, never another.
  AM_SAMPLE2_PROPERTIES buffer{};
  buffer.cbData = sizeof(buffer);
  buffer.lActual = 5;
  buffer.cbBuffer = 77;
  uint8_t other[77];
  buffer.pbBuffer = other;
  EXPECT_EQ(sample->SetProperties(sizeof(buffer), reinterpret_cast<uint8_t*>(&buffer)), E_INVALIDARG);
  EXPECT_EQ(sample->GetActualDataLength(), 77);
  buffer.pbBuffer = pointer;
  buffer.dwTypeSpecificFlags = 0x0909;
  buffer.dwStreamId = 3;
  EXPECT_EQ(sample->SetProperties(sizeof(buffer), reinterpret_cast<uint8_t*>(&buffer)), S_OK);
  EXPECT_EQ(sample->GetActualDataLength(), 5);
  EXPECT_EQ(record().dwStreamId, 3u);
  EXPECT_EQ(record().dwTypeSpecificFlags, 0x0909u);

  // Its last release clears the flags, the type-specific flags and the stream id.
  EXPECT_EQ(plain->Release(), 0u);
  ASSERT_EQ(allocator.GetBuffer(&plain, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(plain, static_cast<IMediaSample*>(sample));
  const AM_SAMPLE2_PROPERTIES back = record();
  EXPECT_EQ(back.dwSampleFlags, 0u);
  EXPECT_EQ(back.dwTypeSpecificFlags, 0u);
  EXPECT_EQ(back.dwStreamId, 0u);
  plain->Release();
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

// The free count is the samples wanted less those made plus those on the free list: before a
// commit every wanted sample counts as free.
TEST(MemAllocator, TheFreeCountCountsSamplesNotYetMade) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{5, 33, 1, 0}, actual{};
  ASSERT_EQ(allocator.SetProperties(&request, &actual), S_OK);
  int32_t count = -1;
  ASSERT_EQ(allocator.GetFreeCount(&count), S_OK);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(allocator.Commit(), S_OK);
  IMediaSample* taken[3] = {};
  for (IMediaSample*& sample : taken) ASSERT_EQ(allocator.GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator.GetFreeCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  for (IMediaSample* sample : taken) sample->Release();
  ASSERT_EQ(allocator.GetFreeCount(&count), S_OK);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(allocator.Decommit(), S_OK);
}

// A decommit wakes every caller waiting for a buffer, not one: each of three waiters gets
// VFW_E_NOT_COMMITTED.
TEST(MemAllocator, ADecommitWakesEveryWaiter) {
  D_CMemAllocator allocator("a", nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(LayOutAndCommit(&allocator, 1, 16));
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator.GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  HRESULT waited[3] = {E_FAIL, E_FAIL, E_FAIL};
  std::vector<std::thread> waiters;
  for (HRESULT& result : waited) {
    waiters.emplace_back([&allocator, &result] {
      IMediaSample* got = nullptr;
      result = allocator.GetBuffer(&got, nullptr, nullptr, 0);
    });
  }
  while (allocator.waiting_count() < 3) std::this_thread::yield();
  ASSERT_EQ(allocator.Decommit(), S_OK);
  for (std::thread& waiter : waiters) waiter.join();
  for (const HRESULT result : waited) EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
  held->Release();
}

}  // namespace
