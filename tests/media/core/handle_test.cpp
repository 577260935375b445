#include "media/core/handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/core/heap.h"
#include "media/core/memory.h"
#include "tests/media/core/log_folder.h"

namespace handle_test {

using namespace ZiDiv;

struct Record {
  HandleHeader header;
  int payload[64];
};

int g_created = 0;
int g_keep_deleting = 0;
int CountCreate(HandleHeader*) { return ++g_created; }
int RefuseDelete(HandleHeader*) { return g_keep_deleting; }

// The check counter the next creation of the type takes.
int NextCheck(HandleType type) { return (GetHandleManager(type)->check_counter + 1) % kHandleCheckLimit; }

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_created = 0;
    g_keep_deleting = 0;
  }
  void TearDown() override {
    g_keep_deleting = 0;
    for (int type = 1; type < kHandleTypeCount; ++type) {
      if (GetHandleManager(static_cast<HandleType>(type))->initialised != 0) {
        TerminateHandleType(static_cast<HandleType>(type));
      }
    }
  }
  static void Init(HandleType type, int limit, HandleCreateAction create = nullptr,
                   HandleDeleteAction remove = nullptr) {
    ASSERT_EQ(InitHandleType(type, sizeof(Record), limit, create, remove, u"Test"), 0);
  }
  log_folder::LogFolder log_;
};

TEST_F(HandleTest, TheTypeTableHoldsTheLimitsAndNames) {
  struct Case {
    int number;
    int limit;
    const char16_t* name;
  };
  // Every row of the type table, by its number.
  const Case cases[] = {{1, 262144, u"Graph"},        {2, 8192, u"SoftImage"},    {3, 32768, u"Sound"},
                        {4, 8192, u"SoftSound"},      {5, 256, u"Music"},         {6, 100, u"Movie"},
                        {7, 32768, u"Mask"},          {8, 256, u"Font"},          {12, 4096, u"Shader"},
                        {13, 32768, u"ModelBase"},    {14, 32768, u"Model"},      {15, 16384, u"VertexBuffer"},
                        {16, 16384, u"IndexBuffer"},  {17, 32768, u"File"},       {18, 8192, u"ShadowMap"},
                        {19, 32768, u"ShaderConstantBuffer"}, {20, 32768, u"Live2DModel"}};
  for (const Case& c : cases) {
    const HandleTypeInfo info = GetHandleTypeInfo(static_cast<HandleType>(c.number));
    EXPECT_EQ(info.limit, c.limit) << c.number;
    ASSERT_NE(info.name, nullptr) << c.number;
    EXPECT_EQ(std::u16string(info.name), c.name);
  }
  // Type 0, key input (9, its own table), network (10) and the free types have no row.
  for (int number : {0, 9, 10, 11, 21, 31}) EXPECT_EQ(GetHandleTypeInfo(static_cast<HandleType>(number)).limit, 0) << number;
  EXPECT_EQ(CreateHandle(HandleType::Network, 0, -1), -1);  // never set up
}

TEST_F(HandleTest, AHandlePacksTypeCounterAndSlot) {
  Init(HandleType::Sound, 16, CountCreate);
  // The counter survives set-ups of the type, so the next one follows the last one.
  const int check = NextCheck(HandleType::Sound);
  const HandleValue handle = CreateHandle(HandleType::Sound, 0, -1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(handle, (check << kHandleCheckShift) | (3 << kHandleTypeShift) | 0);
  HandleHeader* record = GetHandleRecord(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->handle, handle);
  EXPECT_EQ(record->check_counter, check);
  EXPECT_EQ(record->record_size, static_cast<int>(sizeof(Record)));
  EXPECT_EQ(record->async_load_count, 0);
  EXPECT_EQ(record->async_load_index, -1);
  EXPECT_EQ(reinterpret_cast<Record*>(record)->payload[63], 0);
  EXPECT_EQ(g_created, 1);
  EXPECT_EQ(GetHandleManager(HandleType::Sound)->list_head.next, &record->list_node);

  const HandleValue loading = CreateHandle(HandleType::Sound, 1, -1);
  EXPECT_EQ(GetHandleRecord(loading)->async_load_count, 1);
  EXPECT_EQ(IsHandleAsyncLoading(loading), 1);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
  // No loader runs that could end the pending load: the handle is deleted at once.
  EXPECT_EQ(DeleteHandle(loading), 0);
  EXPECT_EQ(GetHandleRecord(loading), nullptr);
}

TEST_F(HandleTest, SlotsFollowTheHighestThenTheLowestThenTheFirstFree) {
  constexpr int kLimit = 8;
  Init(HandleType::Mask, kLimit);
  std::vector<HandleValue> handles;
  for (int i = 0; i < kLimit; ++i) {
    handles.push_back(CreateHandle(HandleType::Mask, 0, -1));
    EXPECT_EQ(HandleIndexOf(handles.back()), i);  // after the highest
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DeleteHandle(handles[i]), 0);
  HandleManager* manager = GetHandleManager(HandleType::Mask);
  EXPECT_EQ(manager->lowest, 3);
  EXPECT_EQ(manager->highest, kLimit - 1);
  // the highest is the last slot: below the lowest, down to 0
  EXPECT_EQ(HandleIndexOf(CreateHandle(HandleType::Mask, 0, -1)), 2);
  EXPECT_EQ(HandleIndexOf(CreateHandle(HandleType::Mask, 0, -1)), 1);
  EXPECT_EQ(HandleIndexOf(CreateHandle(HandleType::Mask, 0, -1)), 0);
  // the lowest is 0 as well: the first free slot
  ASSERT_EQ(DeleteHandle(handles[4]), 0);
  EXPECT_EQ(HandleIndexOf(CreateHandle(HandleType::Mask, 0, -1)), 4);
  EXPECT_EQ(CreateHandle(HandleType::Mask, 0, -1), -1);  // full
  // the indexes follow deletions at both ends
  ASSERT_EQ(DeleteHandle(handles[7]), 0);
  EXPECT_EQ(manager->highest, 6);
}

TEST_F(HandleTest, CheckCountersRunTo254ThenWrapTo0) {
  Init(HandleType::Music, 4);
  const int first = NextCheck(HandleType::Music);
  std::vector<HandleValue> seen;
  for (int i = 0; i < 256; ++i) {
    const HandleValue handle = CreateHandle(HandleType::Music, 0, -1);
    ASSERT_GE(handle, 0);
    seen.push_back(handle);
    ASSERT_EQ(DeleteHandle(handle), 0);
  }
  int wraps = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(HandleCheckOf(seen[i]), (first + i) % 255) << i;  // 254 is followed by 0
    if (i > 0 && HandleCheckOf(seen[i - 1]) == 254) {
      EXPECT_EQ(HandleCheckOf(seen[i]), 0);
      ++wraps;
    }
  }
  EXPECT_EQ(wraps, 1);
  for (int i = 1; i < 255; ++i) EXPECT_NE(seen[i], seen[0]) << i;
  EXPECT_EQ(seen[255], seen[0]);  // 255 creations later, in the same slot
}

TEST_F(HandleTest, AStaleHandleFailsEveryOperation) {
  Init(HandleType::Graph, 4);
  const HandleValue stale = CreateHandle(HandleType::Graph, 0, -1);
  ASSERT_EQ(DeleteHandle(stale), 0);
  const HandleValue reused = CreateHandle(HandleType::Graph, 0, -1);
  ASSERT_EQ(HandleIndexOf(reused), HandleIndexOf(stale));
  int lost = 0;
  for (HandleValue bad : {stale, HandleValue{-1}, HandleValue{-5},
                          reused | (2 << kHandleTypeShift),  // a type that is not set up
                          (reused & ~kHandleIndexMask) | 4}) {  // a slot beyond the limit
    EXPECT_EQ(GetHandleRecord(bad), nullptr) << bad;
    EXPECT_EQ(DeleteHandle(bad), -1);
    EXPECT_EQ(IsHandleAsyncLoading(bad), -1);
    EXPECT_EQ(IncHandleAsyncCount(bad, 0), -1);
    EXPECT_EQ(DecHandleAsyncCount(bad), -1);
    EXPECT_EQ(WaitHandleAsyncLoad(bad), -1);
    EXPECT_EQ(ResizeHandleRecord(bad, 1000), -1);
    EXPECT_EQ(SetHandleLostFlag(bad, &lost), -1);
  }
  EXPECT_NE(GetHandleRecord(reused), nullptr);
}

TEST_F(HandleTest, AFullFontTableRefusesThe257th) {
  const HandleTypeInfo font = GetHandleTypeInfo(HandleType::Font);
  ASSERT_EQ(InitHandleType(HandleType::Font, sizeof(Record), font.limit, nullptr, nullptr, font.name), 0);
  for (int i = 0; i < 256; ++i) ASSERT_GE(CreateHandle(HandleType::Font, 0, -1), 0) << i;
  EXPECT_EQ(log_.Read().find("ハンドル"), std::string::npos);
  EXPECT_EQ(CreateHandle(HandleType::Font, 0, -1), -1);
  EXPECT_EQ(GetHandleManager(HandleType::Font)->count, 256);
  EXPECT_NE(log_.Read().find(":Fontハンドルの数が限界数( 256 )に達していて新たなハンドルを作成できません\r\n"),
            std::string::npos)
      << log_.Read();
  EXPECT_EQ(std::u16string(GetHandleManager(HandleType::Font)->name_utf16), u"Font");
}

// A record that cannot be had is reported with the type's name, and the type is left as it
// was: no handle counted, the check counter not advanced.
TEST_F(HandleTest, ARecordThatCannotBeHadIsReportedWithTheTypesName) {
  ASSERT_EQ(InitHandleType(HandleType::Movie, 0x7FFFFFF0, 4, nullptr, nullptr, u"Movie"), 0);
  const int counter = GetHandleManager(HandleType::Movie)->check_counter;
  EXPECT_EQ(CreateHandle(HandleType::Movie, 0, -1), -1);
  EXPECT_EQ(GetHandleManager(HandleType::Movie)->count, 0);
  EXPECT_EQ(GetHandleManager(HandleType::Movie)->check_counter, counter);
  EXPECT_NE(log_.Read().find(":Movieハンドルのデータを格納するメモリ領域の確保に失敗しました\r\n"),
            std::string::npos)
      << log_.Read();
}

TEST_F(HandleTest, DeletionRunsTheActionSetsTheLostFlagAndMayBeRefused) {
  Init(HandleType::Movie, 8, nullptr, RefuseDelete);
  const HandleValue handle = CreateHandle(HandleType::Movie, 0, -1);
  int lost = 0;
  ASSERT_EQ(SetHandleLostFlag(handle, &lost), 0);
  g_keep_deleting = 1;
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_NE(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(lost, 0);
  // A type whose records all refuse still finishes deleting all of them.
  EXPECT_EQ(DeleteAllHandlesOfType(HandleType::Movie, nullptr), 0);
  EXPECT_NE(GetHandleRecord(handle), nullptr);
  g_keep_deleting = 0;
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(lost, -1);
}

int KeepOdd(HandleHeader* record) { return reinterpret_cast<Record*>(record)->payload[0] % 2; }

TEST_F(HandleTest, DeleteAllKeepsWhatTheTestKeeps) {
  Init(HandleType::SoftImage, 16);
  std::vector<HandleValue> handles;
  for (int i = 0; i < 6; ++i) {
    handles.push_back(CreateHandle(HandleType::SoftImage, 0, -1));
    reinterpret_cast<Record*>(GetHandleRecord(handles.back()))->payload[0] = i;
  }
  const int count = GetTrackedAllocCount();
  EXPECT_EQ(DeleteAllHandlesOfType(HandleType::SoftImage, KeepOdd), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetHandleRecord(handles[i]) != nullptr, i % 2 == 1) << i;
  EXPECT_EQ(GetTrackedAllocCount(), count - 3);
  EXPECT_EQ(GetHandleManager(HandleType::SoftImage)->lowest, 1);
  EXPECT_EQ(DeleteAllHandlesOfType(HandleType::Model, nullptr), -1);  // not set up
}

TEST_F(HandleTest, ResizingMovesTheRecordWithItsSlotAndListNode) {
  Init(HandleType::Shader, 8);
  const HandleValue first = CreateHandle(HandleType::Shader, 0, -1);
  const HandleValue middle = CreateHandle(HandleType::Shader, 0, -1);
  const HandleValue last = CreateHandle(HandleType::Shader, 0, -1);
  reinterpret_cast<Record*>(GetHandleRecord(middle))->payload[5] = 77;
  HandleHeader* before = GetHandleRecord(middle);
  // Larger than any free space after a block of the small-block heap's regions (a freed block
  // that the allocator kept for reuse may have free space behind it), so the record moves.
  ASSERT_EQ(ResizeHandleRecord(middle, 16 << 20), 0);
  HandleHeader* after = GetHandleRecord(middle);
  EXPECT_NE(after, before);
  EXPECT_EQ(reinterpret_cast<Record*>(after)->payload[5], 77);
  // the live list, newest first, still runs through the moved node
  std::vector<HandleValue> order;
  const HandleManager* manager = GetHandleManager(HandleType::Shader);
  for (const HandleListNode* node = manager->list_head.next; node != &manager->list_tail; node = node->next) {
    order.push_back(node->handle);
    EXPECT_EQ(GetHandleRecord(node->handle), node->data);
  }
  EXPECT_EQ(order, (std::vector<HandleValue>{last, middle, first}));
  // and backwards: the neighbours' links lead to the moved node, not to where it lay
  order.clear();
  for (const HandleListNode* node = manager->list_tail.prev; node != &manager->list_head; node = node->prev) {
    order.push_back(node->handle);
  }
  EXPECT_EQ(order, (std::vector<HandleValue>{first, middle, last}));
  // so that taking a neighbour out leaves the list whole
  ASSERT_EQ(DeleteHandle(first), 0);
  ASSERT_EQ(manager->list_tail.prev, &GetHandleRecord(middle)->list_node);
  EXPECT_EQ(manager->list_tail.prev->next, &manager->list_tail);
  // back to the first size and up again: each resize really changes the record
  ASSERT_EQ(ResizeHandleRecord(middle, sizeof(Record)), 0);
  ASSERT_EQ(ResizeHandleRecord(middle, 100000), 0);
  EXPECT_EQ(MemTagOfUserAddress(GetHandleRecord(middle))->UserSize, 100000u);
  EXPECT_EQ(ResizeHandleRecord(middle, 4), -1);  // cannot hold the header
}

TEST_F(HandleTest, ARequestedHandleGetsItsSlotAndCounter) {
  Init(HandleType::File, 64);
  const HandleValue wanted = (77 << kHandleCheckShift) | (17 << kHandleTypeShift) | 40;
  EXPECT_EQ(CreateHandle(HandleType::File, 0, wanted), wanted);
  // taken already: the usual choice and counter
  const int check = NextCheck(HandleType::File);
  const HandleValue other = CreateHandle(HandleType::File, 0, wanted);
  EXPECT_EQ(HandleIndexOf(other), 41);
  EXPECT_EQ(HandleCheckOf(other), check);
}

int g_completed_handle = -1;
void Completed(HandleValue handle, void*) { g_completed_handle = handle; }

TEST_F(HandleTest, TheLastPendingLoadRunsTheCompletionOrTheRequestedDelete) {
  Init(HandleType::Model, 8);
  g_completed_handle = -1;
  const HandleValue done = CreateHandle(HandleType::Model, 1, -1);
  GetHandleRecord(done)->complete_action = Completed;
  ASSERT_EQ(IncHandleAsyncCount(done, -1), 0);
  EXPECT_EQ(GetHandleRecord(done)->async_load_count, 2);
  EXPECT_EQ(DecHandleAsyncCount(done), 0);
  EXPECT_EQ(g_completed_handle, -1);
  EXPECT_EQ(DecHandleAsyncCount(done), 0);
  EXPECT_EQ(g_completed_handle, done);
  EXPECT_EQ(WaitHandleAsyncLoad(done), 0);  // nothing pending

  const HandleValue doomed = CreateHandle(HandleType::Model, 1, -1);
  GetHandleRecord(doomed)->delete_request = 1;
  EXPECT_EQ(DecHandleAsyncCount(doomed), 0);
  EXPECT_EQ(GetHandleRecord(doomed), nullptr);
}


// A load's end stores its result and lowers the count in one step; a failed one takes the handle
// with it as the last pending load ends, within that same call, so nobody who has seen the count
// reach 0 finds the record still there.
TEST_F(HandleTest, TheEndOfALoadStoresItsResultAndAFailedLastLoadTakesTheHandle) {
  Init(HandleType::Model, 8);
  g_completed_handle = -1;
  const HandleValue good = CreateHandle(HandleType::Model, 1, -1);
  GetHandleRecord(good)->complete_action = Completed;
  EXPECT_EQ(EndHandleAsyncLoad(good, 7, false), 0);
  ASSERT_NE(GetHandleRecord(good), nullptr);
  EXPECT_EQ(GetHandleRecord(good)->async_load_result, 7);
  EXPECT_EQ(GetHandleRecord(good)->async_load_count, 0);
  EXPECT_EQ(g_completed_handle, good);

  const HandleValue failed = CreateHandle(HandleType::Model, 1, -1);
  ASSERT_EQ(IncHandleAsyncCount(failed, -1), 0);
  EXPECT_EQ(EndHandleAsyncLoad(failed, -1, true), 0);  // another load still pending: kept
  ASSERT_NE(GetHandleRecord(failed), nullptr);
  EXPECT_EQ(GetHandleRecord(failed)->async_load_result, -1);
  EXPECT_EQ(EndHandleAsyncLoad(failed, 0, false), 0);  // the last one: the failure's delete
  EXPECT_EQ(GetHandleRecord(failed), nullptr);
  EXPECT_EQ(EndHandleAsyncLoad(failed, 0, false), -1);  // a stale handle
}
TEST_F(HandleTest, ATypeSetUpAgainContinuesItsCounter) {
  Init(HandleType::VertexBuffer, 8);
  EXPECT_EQ(InitHandleType(HandleType::VertexBuffer, sizeof(Record), 8, nullptr, nullptr, u"x"), -1);
  const HandleValue old = CreateHandle(HandleType::VertexBuffer, 0, -1);
  const int count = GetTrackedAllocCount();
  ASSERT_EQ(TerminateHandleType(HandleType::VertexBuffer), 0);
  EXPECT_EQ(GetTrackedAllocCount(), count - 2);  // the record and the slot array
  EXPECT_EQ(TerminateHandleType(HandleType::VertexBuffer), -1);
  Init(HandleType::VertexBuffer, 8);
  const HandleValue fresh = CreateHandle(HandleType::VertexBuffer, 0, -1);
  EXPECT_EQ(HandleCheckOf(fresh), (HandleCheckOf(old) + 1) % kHandleCheckLimit);
  EXPECT_EQ(GetHandleRecord(old), nullptr);
  EXPECT_EQ(InitHandleType(HandleType::IndexBuffer, 8, 8, nullptr, nullptr, u"x"), -1);  // too small
}

TEST(HandleLists, NodesLinkRightAfterTheGivenNode) {
  HandleListNode head, tail, a, b, c;
  InitHandleList(&head, &tail);
  AddHandleListNode(&head, &a, 1, &a);
  AddHandleListNode(&head, &b, 2, &b);
  AddHandleListNode(&b, &c, 3, &c);
  std::vector<HandleValue> order;
  for (HandleListNode* node = head.next; node != &tail; node = node->next) order.push_back(node->handle);
  EXPECT_EQ(order, (std::vector<HandleValue>{2, 3, 1}));
  RemoveHandleListNode(&c);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.prev, &b);

  DataListNode data_head, data_tail, x, y;
  InitDataList(&data_head, &data_tail);
  AddDataListNode(&data_head, &x, &x);
  AddDataListNode(&x, &y, &y);
  EXPECT_EQ(data_head.next->data, &x);
  EXPECT_EQ(x.next->data, &y);
  RemoveDataListNode(&x);
  EXPECT_EQ(data_head.next, &y);
  EXPECT_EQ(y.prev, &data_head);
  EXPECT_EQ(data_tail.prev, &y);
}

}  // namespace handle_test
