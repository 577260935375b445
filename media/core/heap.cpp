/*
 * Hands out memory blocks carved from regions that come from a provider or from the caller, and
 * finds a free block through a two-level size-class index instead of a search. A region starts as
 * one free tag; allocation splits it, freeing merges neighbours again, and an empty provider
 * region goes back. Tags hang in a chain, and also in a free list or the used list through one
 * shared pair of links. The Checked functions do the work under the heap's lock and collect
 * findings in a HeapReport; the plain forms flush it, which aborts on a fatal one. SetupHeap has
 * to run first.
 */
#include "media/core/heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/core/char_code.h"
#include "media/core/log.h"

namespace ZiDiv {
namespace heap_detail {

// The messages are UTF-8: WriteAllocReport converts them from that to UTF-16 for the log. Those
// with conversions go through Format, so their %lld and %016llx need arguments cast to long long
// types, as the calls do.
constexpr char kMsgProviderFailed[] = "ヒープ用メモリの確保に失敗しました\n";
constexpr char kMsgCategory2[] = "TLSF カテゴリ構造エラー 2  MemTag->Size %d\n";
constexpr char kMsgFreeMagic[] =
    "FreeMemory Error : メモリタグの MagicID "
    "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n";
constexpr char kMsgFreeGuard[] =
    "FreeMemory Error : "
    "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n";
constexpr char kMsgFreeTwice[] =
    "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\n";
constexpr char kMsgReallocMagic[] =
    "ReallocMemory Error : メモリタグの MagicID "
    "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n";
constexpr char kMsgReallocGuard[] =
    "ReallocMemory Error : "
    "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n";
constexpr char kMsgReallocFreed[] =
    "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました\n";
constexpr char kMsgSizeMagic[] =
    "GetAllocSize Error : メモリタグの MagicID "
    "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n";
constexpr char kMsgSizeFreed[] =
    "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました\n";
constexpr char kMsgSubUsed[] =
    "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
    "HeapMemInfo->UseMemTagCount:%d\n";
constexpr char kMsgSubFirstUsed[] =
    "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした\n";
constexpr char kMsgSubForeign[] =
    "SubHeapMemory Error : "
    "ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
    "MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx\n";
constexpr char kMsgSubTwoTags[] =
    "SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります\n";

// The messages from here on belong to CollectHeapErrors, which goes on after a finding, so several
// of them can appear in one report.
constexpr char kMsgCheckMagic[] =
    "HeapErrorCheck Error : メモリタグの MagicID "
    "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n";
constexpr char kMsgCheckRange[] =
    "HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
    "Heap->UseSeparateInfo = FALSE\n";
constexpr char kMsgCheckGuard[] =
    "HeapErrorCheck Error : "
    "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n";
constexpr char kMsgCheckTagAlign[] =
    "HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE\n";
constexpr char kMsgCheckTotal[] =
    "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
    "Heap->TotalFreeSize ):%lld\n";
constexpr char kMsgCheckTotal2[] =
    "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld\n";
constexpr char kMsgCheckPrevLink[] =
    "HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size "
    "):0x%016llx  MemTag:0x%016llx\n";
constexpr char kMsgCheckNextLink[] =
    "HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + "
    "MemTag->Size ):0x%016llx\n";
constexpr char kMsgCheckFreeBelow[] =
    "HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています\n";
constexpr char kMsgCheckFreeAbove[] =
    "HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています\n";
constexpr char kMsgCheckFreeInUsed[] =
    "HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました\n";
constexpr char kMsgCheckUseNum[] =
    "HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d\n";
constexpr char kMsgCheckUseSize[] =
    "HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  "
    "Heap->TotalUseSize:%lld\n";
constexpr char kMsgCheckLevel2[] = "HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー\n";
constexpr char kMsgCheckFreeSize[] =
    "HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  "
    "j:%d\n";
constexpr char kMsgCheckFreeClass[] =
    "HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  "
    "MSB:%d  MemTag->SLI:%d  SLI:%d\n";
constexpr char kMsgCheckUsedInFree[] =
    "HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました\n";
constexpr char kMsgCheckLevel1[] = "HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー\n";
constexpr char kMsgCheckFreeNum[] =
    "HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d\n";
constexpr char kMsgCheckFreeTotal[] =
    "HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
    "Heap->TotalFreeSize:%lld\n";
constexpr char kMsgCheckUserAlign[] =
    "HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
    "MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x\n";
constexpr char kMsgCheckUserRange[] =
    "HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
    "Heap->UseSeparateInfo = FALSE\n";

// Requests above this never fit a block whose size is a 32-bit number.
constexpr uint64_t kLargestRequest = 0xFFFF0000u;
// The highest multiple of 16 that a 32-bit size can hold. AppendHeapMemoryChecked refuses a larger
// tag area, which keeps its cast to tag->Size exact and lets merges inside a region add sizes
// without overflow.
constexpr uint64_t kLargestBlock = 0xFFFFFFF0u;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
// Alignments are powers of two but for the rare caller that asks otherwise.
uint64_t RoundDown(uint64_t value, uint64_t unit) {
  // A power of two is handled with a mask, other units with a division: 50 becomes 48 for a unit
  // of 16 by the mask, and 48 for a unit of 24 by 50 / 24 * 24.
  return (unit & (unit - 1)) == 0 ? value & ~(unit - 1) : value / unit * unit;
}
// Adds unit - 1 before cutting, so a multiple stays as it is: 32 gives 47 and then 32 for a unit
// of 16, while 33 gives 48. The sum must not pass 64 bits.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return RoundDown(value + unit - 1, unit); }

// Text beyond 1023 bytes is cut off by snprintf. The arguments travel through a C variable
// argument list, so pass plain numbers and pointers, not class objects.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Marks the report only; nothing stops here. The caller still has to release the heap lock and
// return, and FlushHeapReport ends the process later.
void Fatal(HeapReport* report, std::string text) {
  report->pieces.push_back(std::move(text));
  report->fatal = true;
}
// The message goes in first and the tag's line second, since the pieces are written out in order.
void FatalAboutTag(HeapReport* report, std::string text, const MemTag* tag) {
  Fatal(report, std::move(text));
  report->pieces.push_back(FormatMemTagLine(tag));
}

// The rear guard is found from tag->Size and fills the last bytes of the block. After a change of
// Size the guard is looked for in another place, so the new end must hold a pattern already or be
// given one.
uint8_t* RearGuard(MemTag* tag) { return Bytes(tag) + tag->Size - kMemTagGuardSize; }

// Size must be final before this is called, because the second write lands at the end that Size
// gives.
void WriteGuards(MemTag* tag) {
  std::memset(tag->FrontGuard, kMemTagGuardByte, kMemTagGuardSize);
  std::memset(RearGuard(tag), kMemTagGuardByte, kMemTagGuardSize);
}

// Compares the guard as two 64-bit words. The multiplication repeats the guard byte eight times: a
// byte of 0xAB would give 0xABABABABABABABAB. The bytes are copied out first, so the guard needs
// no 8-byte alignment.
bool GuardIntact(const uint8_t* guard) {
  constexpr uint64_t kPattern = 0x0101010101010101ull * kMemTagGuardByte;
  uint64_t words[2];
  std::memcpy(words, guard, sizeof words);
  static_assert(sizeof words == kMemTagGuardSize);
  return words[0] == kPattern && words[1] == kPattern;
}
bool GuardsIntact(MemTag* tag) { return GuardIntact(tag->FrontGuard) && GuardIntact(RearGuard(tag)); }

// Keeps the last 17 characters of name, zero-filled to the field's size.
void SetFileName(MemTag* tag, const char* name) {
  // name must not be null; Stamp puts "NoName" in its place before calling.
  size_t length = std::strlen(name);
  if (length > kMemTagFileNameSize - 1) {
    // The end of a path tells more than its start, so the front is skipped: a name of 30
    // characters moves on by 13 and keeps its last 17.
    name += length - (kMemTagFileNameSize - 1);
    length = kMemTagFileNameSize - 1;
  }
  // Most names are paths, cut to the full 17 characters: a copy of fixed size.
  if (length == kMemTagFileNameSize - 1) {
    std::memcpy(tag->FileName, name, kMemTagFileNameSize - 1);
    tag->FileName[kMemTagFileNameSize - 1] = 0;
  } else {
    // Clearing the whole field first removes the rest of a longer name that an earlier stamp left
    // behind.
    std::memset(tag->FileName, 0, kMemTagFileNameSize);
    std::memcpy(tag->FileName, name, length);
  }
}

// The name field of every free tag.
constexpr char kFreeTagName[kMemTagFileNameSize] = "Free";

// Everything Stamp writes but the name.
void StampFields(Heap* heap, MemTag* tag, bool used, int line) {
  tag->MagicID = kMemTagMagic;
  if (line < 0) line = 0;
  // The line number is split: its low 16 bits go to LineLow and a few higher ones share the flag
  // byte. Bits outside those two groups, such as the neighbour flags, are kept, so a tag built on
  // raw memory needs its Flags set before it is stamped.
  tag->Flags = static_cast<uint8_t>((tag->Flags & ~(kMemTagLineHighBits | kMemTagUsed)) |
                                    ((line >> 16) & kMemTagLineHighBits) | (used ? kMemTagUsed : 0));
  tag->LineLow = static_cast<uint16_t>(line & 0xFFFF);
  tag->Heap = heap;
  // The serial number has 24 bits in two fields: 0x012345 is stored as 0x01 and 0x2345. After
  // 0xFFFFFF it starts again at 0, so numbers can repeat in a long run.
  tag->IDHigh = static_cast<uint8_t>(heap->NextID >> 16);
  tag->IDLow = static_cast<uint16_t>(heap->NextID & 0xFFFF);
  heap->NextID = (heap->NextID + 1) & 0xFFFFFF;
  tag->Time = HeapTime(heap);
}

// Stamps a tag: magic, name, used flag, owner, line, the next serial number and the time.
void Stamp(Heap* heap, MemTag* tag, bool used, const char* file, int line) {
  if (used) {
    SetFileName(tag, file != nullptr ? file : "NoName");
  } else {
    std::memcpy(tag->FileName, kFreeTagName, kMemTagFileNameSize);
  }
  StampFields(heap, tag, used, line);
}

// ---- the size-class index ----

void InsertFree(Heap* heap, MemTag* tag) {
  int fli, sli;
  HeapSizeClass(tag->Size, &fli, &sli);
  // The class is stored in the tag so that RemoveFree can find the right list without computing it
  // from Size again.
  tag->FLI = static_cast<uint8_t>(fli);
  tag->SLI = static_cast<uint8_t>(sli);
  // head refers to the list slot itself, so assigning it below changes the index. New tags go to
  // the front, which makes the block freed last the first one of its class to be reused.
  MemTag*& head = heap->FreeList[fli][sli];
  tag->ListPrev = nullptr;
  tag->ListNext = head;
  if (head != nullptr) head->ListPrev = tag;
  head = tag;
  // Both bits must be set along with the list, because FindFree looks for larger classes in the
  // bitmaps and not in the lists.
  heap->SecondLevel[fli] |= 1u << sli;
  heap->FirstLevel |= 1u << fli;
}

// Takes a tag out of the list named by its stored class. The tag must be in a free list at this
// moment; callers that enlarge a block remove it first and insert it again afterwards, so that it
// lands in the class of its new size.
void RemoveFree(Heap* heap, MemTag* tag) {
  const int fli = tag->FLI, sli = tag->SLI;
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->FreeList[fli][sli] = tag->ListNext;
  }
  if (tag->ListNext != nullptr) tag->ListNext->ListPrev = tag->ListPrev;
  tag->ListPrev = tag->ListNext = nullptr;
  // An emptied list gives up its bit, and a level without lists gives up its own. With a stale
  // bit, FindFree would return the null head of an empty list as its result.
  if (heap->FreeList[fli][sli] == nullptr) {
    heap->SecondLevel[fli] &= ~(1u << sli);
    if (heap->SecondLevel[fli] == 0) heap->FirstLevel &= ~(1u << fli);
  }
}

// The class one above the class of size: every free tag of it or above holds size.
// False when no class is that large.
bool ClassAbove(uint64_t size, int* fli, int* sli) {
  HeapSizeClass(size, fli, sli);
  // A size of 200 belongs to class 7, 18, which covers 200 to 203, so the result is 7, 19, which
  // begins at 204. Past the last sli the count carries into the next fli.
  if (++*sli == kHeapClassCount) {
    *sli = 0;
    ++*fli;
  }
  return *fli < kHeapClassCount;
}

// The free tag to carve a block of needed bytes from; null when none fits. *too_large tells
// that no class could ever hold it.
MemTag* FindFree(Heap* heap, uint64_t needed, bool* too_large) {
  // Because each tag in the chosen class is large enough, the head of a list can be taken without
  // walking it. The price is that a block in the request's own class is passed over, even when it
  // would just fit.
  int fli, sli;
  *too_large = !ClassAbove(needed, &fli, &sli);
  if (*too_large) return nullptr;
  if (heap->FreeList[fli][sli] != nullptr) return heap->FreeList[fli][sli];
  // The mask drops the classes below sli, and the lowest bit left names the smallest class of this
  // level that has a block.
  uint32_t bits = heap->SecondLevel[fli] & (~0u << sli);
  if (bits != 0) return heap->FreeList[fli][__builtin_ctz(bits)];
  // No level lies above the last: a request of that level that its own lists cannot serve
  // fails without growing the heap, which bounds every block below 2 GB.
  if (fli + 1 >= kHeapClassCount) {
    *too_large = true;
    return nullptr;
  }
  // Any block of a higher level is large enough, so the lowest set level and its lowest set class
  // give the closest fit by class. A set first-level bit promises a non-zero SecondLevel entry,
  // which __builtin_ctz needs.
  bits = heap->FirstLevel & (~0u << (fli + 1));
  if (bits == 0) return nullptr;
  const int level = __builtin_ctz(bits);
  return heap->FreeList[level][__builtin_ctz(heap->SecondLevel[level])];
}

// ---- the tag chain and the used list ----

void ChainUnlink(Heap* heap, MemTag* tag) {
  // Joins the neighbours around the tag but leaves the tag's own links and the neighbours' flags
  // alone. A caller that merges blocks has to carry kMemTagHasNext over itself.
  if (tag->Prev != nullptr) {
    tag->Prev->Next = tag->Next;
  } else {
    heap->FirstTag = tag->Next;
  }
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag->Prev;
  } else {
    heap->LastTag = tag->Prev;
  }
}

// Keeps the used list in the order of the tag chain: it walks back to the nearest used tag and
// links in behind it, or at the head when there is none. Free neighbours within a region are
// merged, so the walk mostly passes over single free tags.
void InsertUsed(Heap* heap, MemTag* tag) {
  MemTag* before = tag->Prev;
  while (before != nullptr && (before->Flags & kMemTagUsed) == 0) before = before->Prev;
  tag->ListPrev = before;
  // after refers to the link that must point to the new tag, either in the tag before or in the
  // heap, which is why its old value is saved in ListNext before it is overwritten.
  MemTag*& after = before != nullptr ? before->ListNext : heap->UseHead;
  tag->ListNext = after;
  if (after != nullptr) {
    after->ListPrev = tag;
  } else {
    heap->UseTail = tag;
  }
  after = tag;
}

// Clears the tag's links at the end, leaving it in no list. The same two fields serve the free
// lists, so this has to happen before InsertFree.
void RemoveUsed(Heap* heap, MemTag* tag) {
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->UseHead = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->UseTail = tag->ListPrev;
  }
  tag->ListPrev = tag->ListNext = nullptr;
}

// ---- carving and releasing blocks ----

// Turns the free tag into a used block at user, and splits off the rest when it can stand as
// a free block of its own.
void CarveUsedBlock(Heap* heap, MemTag* tag, uint8_t* user, uint64_t aligned_size,
                    size_t user_size, const char* file, int line) {
  // The tag must be in the free index and counted as free when it comes in. The caller has also
  // checked that aligned_size and a rear guard fit behind user.
  heap->UseTagNum += 1;
  __atomic_store_n(&tag->UseHeapMem->UseMemTagCount, tag->UseHeapMem->UseMemTagCount + 1, __ATOMIC_RELAXED);
  tag->UserSize = static_cast<uint32_t>(user_size);
  tag->UserAddress = user;
  const uint32_t distance = static_cast<uint32_t>(user - Bytes(tag));
  // The distance back to the tag is stored right in front of the user address. Alignment can put a
  // varying gap between tag and user memory, so the address alone would not give the tag.
  std::memcpy(user - kMemTagDistanceSize, &distance, sizeof distance);
  // The order matters: the free list and the used list share ListPrev and ListNext, so the tag
  // must leave the first before InsertUsed writes those links.
  RemoveFree(heap, tag);
  Stamp(heap, tag, true, file, line);
  InsertUsed(heap, tag);

  // The next tag can start at the first multiple of 16 behind the user memory and its rear guard.
  uint8_t* split = Bytes(tag) + RoundUp(Addr(user) + aligned_size + kMemTagGuardSize, 16) - Addr(tag);
  const int64_t rest = static_cast<int64_t>(Addr(tag) + tag->Size) - static_cast<int64_t>(Addr(split));
  // A rest too small for a block of its own stays with the used block. It is then counted as used
  // and adds to the room that ReallocMemoryChecked finds later.
  if (rest >= kHeapMinBlockSize) {
    MemTag* free_tag = reinterpret_cast<MemTag*>(split);
    // The new tag lies on old contents, so its flags are written whole before Stamp, which keeps
    // some of them. It takes over kMemTagHasNext from the tag, and this must be read before the
    // tag gets that flag for the new neighbour.
    free_tag->Flags = static_cast<uint8_t>(kMemTagHasPrev | (tag->Flags & kMemTagHasNext));
    Stamp(heap, free_tag, false, nullptr, 0);
    free_tag->Size = static_cast<uint32_t>(rest);
    free_tag->UserSize = 0;
    free_tag->AllocAddress = nullptr;
    free_tag->UserAddress = nullptr;
    free_tag->UseHeapMem = tag->UseHeapMem;
    WriteGuards(free_tag);
    free_tag->Prev = tag;
    free_tag->Next = tag->Next;
    if (tag->Next != nullptr) {
      tag->Next->Prev = free_tag;
    } else {
      heap->LastTag = free_tag;
    }
    tag->Next = free_tag;
    tag->Flags |= kMemTagHasNext;
    InsertFree(heap, free_tag);
    // Only now may Size shrink, since rest and the new tag's links came from the old extent. With
    // a split, FreeTagNum stays the same: one free tag became used and another took its place.
    tag->Size = static_cast<uint32_t>(split - Bytes(tag));
  } else {
    heap->FreeTagNum -= 1;
  }
  WriteGuards(tag);
  // Uses the final size, so a split-off rest stays counted as free: carving 1024 bytes from a free
  // block of 4096 moves 1024 from one total to the other and leaves 3072 free.
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
}

// Moves the counters back to free and takes the tag off the used list, but does not index it. The
// caller merges neighbours first and then calls InsertFree once, with the final size.
void ReleaseUsedBlock(Heap* heap, MemTag* tag) {
  heap->UseTagNum -= 1;
  __atomic_store_n(&tag->UseHeapMem->UseMemTagCount, tag->UseHeapMem->UseMemTagCount - 1, __ATOMIC_RELAXED);
  heap->FreeTagNum += 1;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= ~kMemTagUsed;
  RemoveUsed(heap, tag);
}

// Next alone is not enough, because the chain runs on from one region into another. kMemTagHasNext
// tells that the next tag lies directly behind this one in memory.
bool NextIsFree(const MemTag* tag) {
  return (tag->Flags & kMemTagHasNext) != 0 && (tag->Next->Flags & kMemTagUsed) == 0;
}

// Absorbs the free tag that follows in memory into tag (which is in no free list).
void MergeNext(Heap* heap, MemTag* tag) {
  if (!NextIsFree(tag)) return;
  MemTag* next = tag->Next;
  // The neighbour leaves its free list before it is absorbed, as its tag is mere block contents
  // afterwards.
  RemoveFree(heap, next);
  // No guard has to be written: the merged block ends where the absorbed one did, and that block's
  // rear guard is still there.
  tag->Size += next->Size;
  ChainUnlink(heap, next);
  tag->Flags = static_cast<uint8_t>((tag->Flags & ~kMemTagHasNext) | (next->Flags & kMemTagHasNext));
  heap->FreeTagNum -= 1;
}

// Grows the heap by a region that holds a block of aligned_size.
bool GrowHeap(Heap* heap, uint64_t aligned_size, HeapReport* report) {
  int target_fli, target_sli;
  if (!ClassAbove(aligned_size, &target_fli, &target_sli)) return false;
  uint64_t extra = aligned_size;
  for (;;) {
    // Adds one percent or the minimum unit, whichever is more, until the size reaches the class
    // that a search for aligned_size starts from. At least one addition is made before the test.
    extra += std::max<uint64_t>(extra / 100, kHeapMinGrowUnit);
    int fli, sli;
    HeapSizeClass(extra, &fli, &sli);
    if (fli > target_fli || (fli == target_fli && sli >= target_sli)) break;
  }
  // When the provider refuses, the spare part on top is halved and tried again: 16 MB, then 8 MB
  // and so on, stopping before it would drop below kHeapMinGrowUnit. A refused try leaves a
  // message in the report even if a smaller one then succeeds.
  for (size_t unit = heap->AutoAllocUnitSize;; unit /= 2) {
    if (AppendHeapMemoryChecked(heap, nullptr, unit + extra, report) == 0) return true;
    if (report->fatal || unit / 2 < kHeapMinGrowUnit) return false;
  }
}

// The chosen lock must allow the same thread to enter again: an allocation comes back to it
// through AppendHeapMemoryChecked, and a free through SubHeapMemoryChecked, while it is already
// held.
TrackedCriticalSection* LockOf(Heap* heap) {
  return heap->OwnerLock != nullptr ? heap->OwnerLock : &heap->Lock;
}
// Under an owner lock the outer enter's record stays: it names the caller that took the lock.
void LockHeap(Heap* heap) {
  if (heap->OwnerLock != nullptr) {
    EnterNestedTrackedCriticalSection(heap->OwnerLock, "heap.cpp", __LINE__);
  } else {
    EnterTrackedCriticalSection(&heap->Lock, "heap.cpp", __LINE__);
  }
}
void UnlockHeap(Heap* heap) { LeaveTrackedCriticalSection(LockOf(heap)); }

// Compares pointers and does not read through the candidate, so CollectHeapErrors can test a
// region pointer from a damaged tag before using it.
bool IsRegionOf(const Heap* heap, const HeapMemInfo* region) {
  for (const HeapMemInfo* r = heap->Regions; r != nullptr; r = r->Next) {
    if (r == region) return true;
  }
  return false;
}

}  // namespace heap_detail

void HeapSizeClass(uint64_t size, int* fli, int* sli) {
  using namespace heap_detail;
  // size must not be zero, as the count of leading zeros is undefined then. fli is the position of
  // the highest set bit and sli the five bits below it: 200 has bit 7 set and 72 left over, and 72
  // >> 2 gives 18. Sizes under 32 have fewer than five bits below and are shifted up instead.
  const int leading = 63 - __builtin_clzll(size);
  const uint64_t below = size - (uint64_t{1} << leading);
  *fli = leading;
  *sli = static_cast<int>(leading >= 5 ? below >> (leading - 5) : below << (5 - leading));
}

// ---- the system-memory provider ----

int SystemMemoryAlloc(void*, SystemMemoryRecord* record, size_t size) {
  using namespace heap_detail;
  // mmap reports failure with MAP_FAILED, which is not null, so a null test would miss it.
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return -1;
  // Regions of megabytes are asked to be backed by huge pages, so that filling a large block
  // (a decoded archive member, an image) does not fault once every 4 KB.
  if (size >= (size_t{4} << 20)) madvise(address, size, MADV_HUGEPAGE);
  record->address = address;
  // The system maps whole pages, so the rounded size is usable and is what munmap gets later. With
  // pages of 4096 bytes, a request for 5000 is recorded as 8192.
  record->size = RoundUp(size, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  return 0;
}

void* SystemMemoryGetAddress(void*, SystemMemoryRecord* record) { return record->address; }
size_t SystemMemoryGetSize(void*, SystemMemoryRecord* record) { return record->size; }

int SystemMemoryFree(void*, SystemMemoryRecord* record) {
  using namespace heap_detail;
  munmap(record->address, record->size);
  return 0;
}

const SystemMemoryProvider& SystemMemoryProviderOps() {
  using namespace heap_detail;
  // Built once on first use and kept until the program ends, so the reference stays valid.
  static const SystemMemoryProvider ops = {SystemMemoryAlloc, SystemMemoryGetAddress,
                                           SystemMemoryGetSize, SystemMemoryFree};
  return ops;
}

// ---- set-up and regions ----

int SetupHeap(Heap* heap, HeapStrategy, uint32_t alignment, int auto_alloc, size_t auto_alloc_unit,
              void* provider_user, const SystemMemoryProvider& provider, void* initial_address,
              size_t initial_size) {
  using namespace heap_detail;
  // Clears the fields in front of Lock, and OwnerLock is among them, so an owner lock has to be
  // set after this call. No lock is taken here: the heap must not be in use by another thread.
  std::memset(static_cast<void*>(heap), 0, offsetof(Heap, Lock));
  InitializeTrackedCriticalSection(&heap->Lock);
  heap->AutoAlloc = auto_alloc;
  heap->AutoAllocUnitSize = auto_alloc_unit;
  heap->Provider = provider;
  heap->ProviderUser = provider_user;
  // Zero means 16, and other values are raised to a multiple of 16, so 20 becomes 32.
  heap->Aligned = alignment == 0 ? 16 : static_cast<uint32_t>(RoundUp(alignment, 16));
  // Without an initial area the heap starts with no region at all, and its first block needs
  // either AppendHeapMemory or automatic growth.
  if (initial_address != nullptr) return AppendHeapMemory(heap, initial_address, initial_size);
  return 0;
}

int ReleaseHeap(Heap* heap) {
  using namespace heap_detail;
  // Clearing the heap clears its owner lock too: leave the lock that was entered.
  TrackedCriticalSection* const lock = LockOf(heap);
  EnterTrackedCriticalSection(lock, "heap.cpp", __LINE__);
  HeapMemInfo* region = heap->Regions;
  while (region != nullptr) {
    // The region's header lies inside the memory about to be freed, so the link and the provider's
    // record are copied out first. Areas supplied by the caller are merely forgotten and stay the
    // caller's to free.
    HeapMemInfo* next = region->Next;
    if ((region->Flags & kHeapMemInfoFromProvider) != 0) {
      SystemMemoryRecord record = region->Record;
      heap->Provider.Free(heap->ProviderUser, &record);
    }
    region = next;
  }
  // The heap's own lock lies behind the cleared part and survives, so it can still be left below.
  // The provider is cleared as well, which means SetupHeap must run before the heap is used again.
  std::memset(static_cast<void*>(heap), 0, offsetof(Heap, Lock));
  LeaveTrackedCriticalSection(lock);
  return 0;
}

bool HeapHoldsRegion(const Heap* heap, const HeapMemInfo* region) { return heap_detail::IsRegionOf(heap, region); }

int SetHeapTime(Heap* heap, uint32_t seconds) {
  using namespace heap_detail;
  LockHeap(heap);
  // The time keeps 16 bits and wraps after 65535 seconds: 70000 is stored as 4464.
  __atomic_store_n(&heap->Time, static_cast<uint16_t>(seconds), __ATOMIC_RELAXED);
  UnlockHeap(heap);
  return 0;
}

uint32_t ReserveHeapIDs(Heap* heap, uint32_t count) {
  using namespace heap_detail;
  LockHeap(heap);
  const uint32_t first = heap->NextID;
  // Skips count numbers at once. The range can wrap: starting at 0xFFFFFE, four numbers are
  // 0xFFFFFE, 0xFFFFFF, 0 and 1, so a caller counting up from the result has to apply the same
  // 24-bit mask.
  heap->NextID = (heap->NextID + count) & 0xFFFFFF;
  UnlockHeap(heap);
  return first;
}

int AppendHeapMemoryChecked(Heap* heap, void* address, size_t size, HeapReport* report) {
  using namespace heap_detail;
  LockHeap(heap);
  SystemMemoryRecord record = {};
  uint8_t* raw = Bytes(address);
  size_t raw_size = size;
  uint32_t flags = 0;
  if (address == nullptr) {
    const uint64_t request = RoundUp(std::max<uint64_t>(size, kHeapMinGrowUnit) + 16, 16);
    // The limit allows for the region header and for bytes lost to rounding on top of the largest
    // block. It is tested first, so the provider is not asked for more than that.
    if (request > kLargestBlock + kHeapMemInfoSpan + 16 ||
        heap->Provider.Alloc(heap->ProviderUser, &record, request) != 0) {
      UnlockHeap(heap);
      report->pieces.push_back(kMsgProviderFailed);
      return -1;
    }
    raw = Bytes(heap->Provider.GetAddress(heap->ProviderUser, &record));
    raw_size = heap->Provider.GetSize(heap->ProviderUser, &record);
    flags = kHeapMemInfoFromProvider;
  }
  // Both ends are pulled inwards to multiples of 16. An area at 0x1008 of 0x1000 bytes is used
  // from 0x1010 to 0x2000.
  uint8_t* start = raw + (RoundUp(Addr(raw), 16) - Addr(raw));
  uint8_t* end = raw + (RoundDown(Addr(raw) + raw_size, 16) - Addr(raw));
  if (end - start < kHeapMemInfoSpan + kHeapMinBlockSize ||
      static_cast<uint64_t>(end - start - kHeapMemInfoSpan) > kLargestBlock) {
    // Too small for one block, or too large for a block size of 32 bits.
    if (flags != 0) heap->Provider.Free(heap->ProviderUser, &record);
    UnlockHeap(heap);
    report->pieces.push_back(kMsgProviderFailed);
    return -1;
  }
  // The bookkeeping of a region sits at its own start, so it needs no separate allocation but is
  // gone once the region is freed.
  HeapMemInfo* region = reinterpret_cast<HeapMemInfo*>(start);
  std::memset(static_cast<void*>(region), 0, sizeof *region);
  region->RawAddress = raw;
  region->RawSize = raw_size;
  region->Start = start;
  region->UsableSize = static_cast<size_t>(end - start);
  region->TagArea = start + kHeapMemInfoSpan;
  region->TagAreaSize = static_cast<size_t>(end - region->TagArea);
  region->Flags = flags;
  region->Record = record;
  region->Next = heap->Regions;
  if (heap->Regions != nullptr) heap->Regions->Prev = region;
  heap->Regions = region;

  MemTag* tag = reinterpret_cast<MemTag*>(region->TagArea);
  // Clearing the tag leaves both neighbour flags off. That keeps merges inside a region, even
  // though Next is about to point to the first tag of another one.
  std::memset(static_cast<void*>(tag), 0, sizeof *tag);
  Stamp(heap, tag, false, nullptr, 0);
  // Size must be set before WriteGuards and InsertFree, which take the guard position and the
  // class from it.
  tag->Size = static_cast<uint32_t>(region->TagAreaSize);
  tag->UseHeapMem = region;
  WriteGuards(tag);
  region->FirstTag = tag;
  tag->Next = heap->FirstTag;
  if (heap->FirstTag != nullptr) {
    heap->FirstTag->Prev = tag;
  } else {
    heap->LastTag = tag;
  }
  heap->FirstTag = tag;
  heap->FreeTagNum += 1;
  heap->TotalFreeSize += tag->Size;
  InsertFree(heap, tag);
  UnlockHeap(heap);
  return 0;
}

int SubHeapMemoryChecked(Heap* heap, void* region_address, HeapReport* report) {
  using namespace heap_detail;
  LockHeap(heap);
  // Rounds up exactly as AppendHeapMemoryChecked did, so both the raw address of the area and the
  // address of its header lead to the header.
  HeapMemInfo* region = reinterpret_cast<HeapMemInfo*>(
      Bytes(region_address) + (RoundUp(Addr(region_address), 16) - Addr(region_address)));
  // FirstTag stays valid for the region's lifetime: merging absorbs the higher block into the
  // lower one, so the tag at the start of the area is not swallowed.
  MemTag* tag = region->FirstTag;
  // The region may go only when a single free tag spans it. The tests run from the used count to a
  // leftover second tag, and the first that fails gives the message.
  if (region->UseMemTagCount != 0) {
    Fatal(report, Format(kMsgSubUsed, region->UseMemTagCount));
  } else if ((tag->Flags & kMemTagUsed) != 0) {
    Fatal(report, kMsgSubFirstUsed);
  } else if (tag->UseHeapMem != region) {
    Fatal(report, Format(kMsgSubForeign, static_cast<unsigned long long>(Addr(tag->UseHeapMem)),
                         static_cast<unsigned long long>(Addr(region))));
  } else if (tag->Next != nullptr && tag->Next->UseHeapMem == region) {
    Fatal(report, kMsgSubTwoTags);
  }
  // Tests the flag and not this call's own findings, so a report that is already fatal on entry
  // makes the call fail.
  if (report->fatal) {
    UnlockHeap(heap);
    return -1;
  }
  heap->TotalFreeSize -= tag->Size;
  heap->FreeTagNum -= 1;
  // The unlinking reads and writes the tag, which lies in the region, so it has to come before the
  // region is freed.
  ChainUnlink(heap, tag);
  RemoveFree(heap, tag);
  if (region->Prev != nullptr) {
    region->Prev->Next = region->Next;
  } else {
    heap->Regions = region->Next;
  }
  if (region->Next != nullptr) region->Next->Prev = region->Prev;
  // The record is copied because the original disappears together with the region.
  SystemMemoryRecord record = region->Record;
  heap->Provider.Free(heap->ProviderUser, &record);
  UnlockHeap(heap);
  return 0;
}

// ---- allocation, free, reallocation ----

void* AllocateFromHeapChecked(Heap* heap, size_t size, uint32_t alignment, const char* file,
                              int line, HeapReport* report) {
  using namespace heap_detail;
  // Such a request yields null without a message in the report, and the lock is not touched.
  if (size == 0 || size > kLargestRequest) return nullptr;
  // Zero selects the heap's default, and a smaller alignment is raised to 16, the spacing on which
  // tags are placed.
  const uint64_t align = alignment == 0 ? heap->Aligned : std::max<uint32_t>(alignment, 16);
  const uint64_t aligned_size = RoundUp(size, align);
  // Allows for the tag, the guard and the worst gap that alignment can cause, so a block of this
  // size will do wherever its tag lies. A request for 100 bytes at alignment 16 counts as 112
  // before these additions.
  const uint64_t needed = RoundDown(aligned_size + kHeapMinBlockSize + 2 * align - 1, align);
  LockHeap(heap);
  // Each pass that finds nothing grows the heap and searches again; at most two growths are made
  // before the request fails with null.
  for (int attempt = 0;; ++attempt) {
    bool too_large = false;
    MemTag* tag = FindFree(heap, needed, &too_large);
    if (tag == nullptr) {
      // A fresh region always holds the request, so a second growth would mean a broken index.
      if (too_large || heap->AutoAlloc == 0 || attempt == 2 ||
          !GrowHeap(heap, aligned_size, report)) {
        UnlockHeap(heap);
        return nullptr;
      }
      continue;
    }
    // User memory starts at the first aligned address that leaves room for the tag and the stored
    // distance.
    uint8_t* user = Bytes(tag) + (RoundUp(Addr(tag) + kMemTagUserMinOffset, align) - Addr(tag));
    const int64_t room = static_cast<int64_t>(Addr(tag) + tag->Size) - static_cast<int64_t>(Addr(user));
    // needed already covers the worst case, so a block that is too small here means that the index
    // and the real block sizes disagree. This is reported as fatal and nothing is carved.
    if (room < static_cast<int64_t>(aligned_size + kMemTagGuardSize)) {
      Fatal(report, Format(kMsgCategory2, static_cast<int>(tag->Size)));
      UnlockHeap(heap);
      return nullptr;
    }
    CarveUsedBlock(heap, tag, user, aligned_size, size, file, line);
    UnlockHeap(heap);
    return user;
  }
}

int FreeMemoryChecked(void* user_address, HeapReport* report) {
  using namespace heap_detail;
  if (user_address == nullptr) return 0;
  MemTag* tag = MemTagOfUserAddress(user_address);
  // The magic is tested before the lock is taken, because the heap that holds the lock is itself
  // read from the tag.
  if (tag->MagicID != kMemTagMagic) {
    Fatal(report, kMsgFreeMagic);
    return -1;
  }
  Heap* heap = tag->Heap;
  LockHeap(heap);
  // Damaged guards are reported ahead of a double free. Either one returns before any list or
  // counter is changed.
  if (!GuardsIntact(tag)) {
    FatalAboutTag(report, kMsgFreeGuard, tag);
  } else if (!MemTagIsLive(tag)) {
    FatalAboutTag(report, kMsgFreeTwice, tag);
  }
  if (report->fatal) {
    UnlockHeap(heap);
    return -1;
  }
  ReleaseUsedBlock(heap, tag);
  if ((tag->Flags & kMemTagHasPrev) != 0 && (tag->Prev->Flags & kMemTagUsed) == 0) {
    MemTag* prev = tag->Prev;
    // The lower neighbour must leave its list under its old class before it grows. The freed tag
    // is in no list at this point and only has to leave the chain.
    RemoveFree(heap, prev);
    prev->Size += tag->Size;
    ChainUnlink(heap, tag);
    prev->Flags = static_cast<uint8_t>((prev->Flags & ~kMemTagHasNext) | (tag->Flags & kMemTagHasNext));
    heap->FreeTagNum -= 1;
    tag = prev;
  }
  MergeNext(heap, tag);
  // Inserted once, after both merges, so the index receives the final size. SubHeapMemoryChecked
  // below also needs the tag in the index, since it removes it from there.
  InsertFree(heap, tag);
  HeapMemInfo* region = tag->UseHeapMem;
  int result = 0;
  // The last block freed in a provider region gives the whole region back. The tag and the region
  // header are gone after that, so neither may be touched below. A region supplied by the caller
  // stays in the heap.
  if (region->UseMemTagCount == 0 && (region->Flags & kHeapMemInfoFromProvider) != 0) {
    result = SubHeapMemoryChecked(heap, region, report);
  }
  UnlockHeap(heap);
  return result;
}

void* ReallocMemoryChecked(void* user_address, size_t new_size, uint32_t alignment,
                           const char* file, int line, HeapReport* report) {
  using namespace heap_detail;
  // Unlike the C function realloc, a null address does not allocate; the result is null.
  if (user_address == nullptr) return nullptr;
  MemTag* tag = MemTagOfUserAddress(user_address);
  if (tag->MagicID != kMemTagMagic) {
    Fatal(report, kMsgReallocMagic);
    return nullptr;
  }
  Heap* heap = tag->Heap;
  LockHeap(heap);
  // A size of zero does not free the block: null is returned and the old block remains valid.
  if (new_size == 0 || new_size > kLargestRequest) {
    UnlockHeap(heap);
    return nullptr;
  }
  const uint64_t align = alignment == 0 ? heap->Aligned : std::max<uint32_t>(alignment, 16);
  // A block may stay where it lies only if its address has the alignment asked for now; one
  // placed with a smaller alignment moves.
  const bool aligned_here = Addr(tag->UserAddress) % align == 0;
  // A freed block is refused before the same-size shortcut, which would otherwise stamp a
  // free tag as used.
  if (!MemTagIsLive(tag)) {
    FatalAboutTag(report, kMsgReallocFreed, tag);
  } else if (new_size == tag->UserSize && aligned_here) {
    // The block stays as it is but gets a new serial number, time, file and line, so a later
    // listing names the latest caller.
    Stamp(heap, tag, true, file, line);
    UnlockHeap(heap);
    return user_address;
  } else if (!GuardsIntact(tag)) {
    FatalAboutTag(report, kMsgReallocGuard, tag);
  }
  if (report->fatal) {
    UnlockHeap(heap);
    return nullptr;
  }
  uint8_t* user = tag->UserAddress;
  // The bytes from the user address to the rear guard, including padding beyond the size asked
  // for. With 200 available at alignment 16, 192 count: a new size of 190 fits, and 193, which
  // needs 208, does not.
  const uint64_t available = Addr(tag) + tag->Size - kMemTagGuardSize - Addr(user);
  const uint64_t needed = RoundUp(new_size, align);
  const bool fits = RoundDown(available, align) >= needed;
  // A free neighbour adds its full Size, because its tag becomes plain room and the rear guard
  // moves to the far end of the merged block.
  if (aligned_here &&
      (fits || (NextIsFree(tag) && RoundDown(available + tag->Next->Size, align) >= needed))) {
    // Release in place (merging forwards only, keeping the region) and carve again.
    ReleaseUsedBlock(heap, tag);
    MergeNext(heap, tag);
    // CarveUsedBlock begins by taking the tag out of the index, so it has to be put in first. The
    // contents survive because user stays the same and the new guard and split-off tag are written
    // behind the needed bytes.
    InsertFree(heap, tag);
    CarveUsedBlock(heap, tag, user, needed, new_size, file, line);
    UnlockHeap(heap);
    return user;
  }
  // The new block is obtained before the old one is given up. If that fails, null is returned and
  // the old block keeps its address and contents.
  void* moved = AllocateFromHeapChecked(heap, new_size, alignment, file, line, report);
  if (moved != nullptr) {
    // All the old block holds, as far as the new one has room (less only when a block that had
    // to move for its alignment shrinks).
    MemTag* moved_tag = MemTagOfUserAddress(moved);
    const uint64_t room = Addr(moved_tag) + moved_tag->Size - kMemTagGuardSize - Addr(moved);
    std::memcpy(moved, user, std::min(available, room));
    FreeMemoryChecked(user, report);
  }
  UnlockHeap(heap);
  return moved;
}

// Returns the size asked for, not the rounded one. The lock is not taken, so the caller must own
// the block for the length of the call.
size_t GetAllocSizeChecked(void* user_address, HeapReport* report) {
  using namespace heap_detail;
  MemTag* tag = MemTagOfUserAddress(user_address);
  if (tag->MagicID != kMemTagMagic) {
    Fatal(report, kMsgSizeMagic);
    return 0;
  }
  if (!MemTagIsLive(tag)) {
    FatalAboutTag(report, kMsgSizeFreed, tag);
    return 0;
  }
  return tag->UserSize;
}

// ---- the stopping forms ----

void* AllocateFromHeap(Heap* heap, size_t size, uint32_t alignment, const char* file, int line) {
  using namespace heap_detail;
  HeapReport report;
  // The Checked function has left the heap lock by the time the report is flushed, and flushing
  // may allocate for the log.
  void* result = AllocateFromHeapChecked(heap, size, alignment, file, line, &report);
  FlushHeapReport(report);
  return result;
}

int FreeMemory(void* user_address) {
  using namespace heap_detail;
  HeapReport report;
  // The result can be dropped: a failed free marks the report fatal, so the flush below does not
  // return.
  FreeMemoryChecked(user_address, &report);
  FlushHeapReport(report);
  return 0;
}

void* ReallocMemory(void* user_address, size_t new_size, uint32_t alignment, const char* file,
                    int line) {
  using namespace heap_detail;
  HeapReport report;
  void* result = ReallocMemoryChecked(user_address, new_size, alignment, file, line, &report);
  FlushHeapReport(report);
  return result;
}

size_t GetAllocSize(void* user_address) {
  using namespace heap_detail;
  HeapReport report;
  const size_t size = GetAllocSizeChecked(user_address, &report);
  FlushHeapReport(report);
  return size;
}

int AppendHeapMemory(Heap* heap, void* address, size_t size) {
  using namespace heap_detail;
  HeapReport report;
  const int result = AppendHeapMemoryChecked(heap, address, size, &report);
  FlushHeapReport(report);
  return result;
}

int SubHeapMemory(Heap* heap, void* region_address) {
  using namespace heap_detail;
  HeapReport report;
  SubHeapMemoryChecked(heap, region_address, &report);
  FlushHeapReport(report);
  return 0;
}

int HeapErrorCheck(Heap* heap) {
  using namespace heap_detail;
  HeapReport report;
  // Any finding marks the report fatal, so this returns only for a heap in which nothing was
  // found.
  CollectHeapErrors(heap, &report);
  FlushHeapReport(report);
  return 0;
}

int LogHeapUsage(Heap* heap) {
  using namespace heap_detail;
  HeapReport report;
  FormatHeapUsage(heap, &report.pieces);
  FlushHeapReport(report);
  return 0;
}

int LogMemTagInfo(void* user_address) {
  using namespace heap_detail;
  HeapReport report;
  report.pieces.push_back(FormatMemTagLine(MemTagOfUserAddress(user_address)));
  FlushHeapReport(report);
  return 0;
}

void WriteAllocReport(const std::vector<std::string>& pieces) {
  std::vector<char16_t> text;
  for (const std::string& piece : pieces) {
    // UTF-16 never needs more units than UTF-8 has bytes.
    text.assign(piece.size() + 1, 0);
    // A piece that does not convert is left out, and the remaining ones are still logged.
    if (ConvertCodeFormatString(piece.c_str(), -1, kCharCodeUtf8, text.data(),
                                static_cast<int>(text.size() * sizeof(char16_t)), kCharCodeUtf16Le) > 0) {
      LogAddUtf16Text(text.data());
    }
  }
}

void FlushHeapReport(const HeapReport& report) {
  if (!report.fatal) {
    if (!report.pieces.empty()) WriteAllocReport(report.pieces);
    return;
  }
  // The standard error stream first: writing the log allocates, and the heap may be too
  // damaged for that. A finding made while the report is being logged stops at once.
  static std::atomic<bool> stopping{false};
  for (const std::string& piece : report.pieces) std::fputs(piece.c_str(), stderr);
  std::fflush(stderr);
  // exchange returns the earlier value, so the first caller alone writes the log. A second one,
  // from inside the logging or from another thread, goes straight to abort.
  if (!stopping.exchange(true)) WriteAllocReport(report.pieces);
  std::abort();
}

// ---- lines and the consistency check ----

std::string FormatMemTagLine(const MemTag* tag) {
  using namespace heap_detail;
  // One byte longer than the field, so the name ends in a zero even if the tag's own terminator
  // was overwritten.
  char name[kMemTagFileNameSize + 1] = {};
  std::memcpy(name, tag->FileName, kMemTagFileNameSize);
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  "
                "line:%-6d  ID:%-5d  addr:%016llx",
                static_cast<int>(tag->Size), static_cast<double>(static_cast<float>(tag->Size) / 1024.0f),
                static_cast<int>(tag->UserSize),
                static_cast<double>(static_cast<float>(tag->UserSize) / 1024.0f), tag->Time, name,
                MemTagLine(tag), static_cast<int>(MemTagID(tag)),
                static_cast<unsigned long long>(Addr(tag->UserAddress)));
  std::string line = buffer;
  line += "  data:[";
  // Only bytes that lie inside the tag's own block are shown.
  const uintptr_t user = Addr(tag->UserAddress);
  // A damaged or null user address fails this test and no data bytes are read. Checking Size
  // against the guard size keeps the subtraction from wrapping below zero.
  const bool inside = user >= Addr(tag) + kMemTagUserMinOffset && tag->Size >= kMemTagGuardSize &&
                      user <= Addr(tag) + tag->Size - kMemTagGuardSize;
  const uint32_t count =
      inside ? std::min<uint64_t>({tag->UserSize, 16, Addr(tag) + tag->Size - kMemTagGuardSize - user}) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x ", tag->UserAddress[i]);
    line += hex;
  }
  // Drops the blank after the last byte. With no bytes the line ends in the bracket and stays as
  // it is.
  if (line.back() == ' ') line.pop_back();
  line += "]\n";
  return line;
}

void FormatHeapUsage(Heap* heap, std::vector<std::string>* lines) {
  using namespace heap_detail;
  LockHeap(heap);
  // The used list follows the tag chain, so the newest region comes first and blocks rise by
  // address within a region.
  for (const MemTag* tag = heap->UseHead; tag != nullptr; tag = tag->ListNext) {
    // Blocks that a thread's cache holds were freed: they are no allocation to list.
    if (MemTagUserSize(tag) != 0) lines->push_back(FormatMemTagLine(tag));
  }
  UnlockHeap(heap);
}

int CollectHeapErrors(Heap* heap, HeapReport* report) {
  using namespace heap_detail;
  LockHeap(heap);
  const size_t before = report->pieces.size();
  int findings = 0;
  // Counts separately because one finding can add two pieces to the report, the message and the
  // line of its tag.
  auto finding = [&](std::string text, const MemTag* tag) {
    ++findings;
    report->pieces.push_back(std::move(text));
    if (tag != nullptr) report->pieces.push_back(FormatMemTagLine(tag));
  };

  uint64_t area_total = 0;
  for (const HeapMemInfo* region = heap->Regions; region != nullptr; region = region->Next) {
    area_total += region->TagAreaSize;
  }
  // A broken chain must not make the walk endless: no heap holds more tags than this.
  const uint64_t most_tags = area_total / kHeapMinBlockSize + 1;
  std::vector<MemTag*> chain;
  for (MemTag* tag = heap->FirstTag; tag != nullptr && chain.size() <= most_tags; tag = tag->Next) {
    chain.push_back(tag);
  }

  // 1. magic, region and guards; tags that fail here are left out of the later steps
  std::vector<MemTag*> sound;
  for (MemTag* tag : chain) {
    if (tag->MagicID != kMemTagMagic) {
      finding(kMsgCheckMagic, tag);
      continue;
    }
    const HeapMemInfo* region = tag->UseHeapMem;
    // Membership is tested first, since the comparisons after it read the region's header, which
    // is valid only for a region of this heap.
    if (!IsRegionOf(heap, region) || Addr(tag) < Addr(region->TagArea) ||
        Addr(tag) + tag->Size > Addr(region->TagArea) + region->TagAreaSize ||
        tag->Size < kHeapMinBlockSize - 16) {
      finding(kMsgCheckRange, tag);
      continue;
    }
    // A broken guard does not exclude the tag: its links and size have passed the range test and
    // can still be checked.
    if (!GuardsIntact(tag)) finding(kMsgCheckGuard, tag);
    sound.push_back(tag);
  }
  // 2. tag alignment
  for (MemTag* tag : chain) {
    if (Addr(tag) % 16 != 0) finding(kMsgCheckTagAlign, tag);
  }
  // 3. totals
  uint64_t total = 0;
  for (const MemTag* tag : chain) total += tag->Size;
  // The first comparison sets the chain against the running counters, the second against the
  // regions' tag areas. Together they show whether the counters or the chain have gone wrong.
  if (total != heap->TotalUseSize + heap->TotalFreeSize) {
    finding(Format(kMsgCheckTotal, static_cast<long long>(total),
                   static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize)),
            nullptr);
  }
  if (total != area_total) {
    finding(Format(kMsgCheckTotal2, static_cast<long long>(total), static_cast<long long>(area_total)),
            nullptr);
  }
  // 4. neighbour links
  for (MemTag* tag : sound) {
    // The flags decide whether a link is compared with the addresses. Where a chain link passes
    // from one region to another, no flag is set and no match is expected.
    if ((tag->Flags & kMemTagHasPrev) != 0 &&
        (tag->Prev == nullptr || Addr(tag->Prev) + tag->Prev->Size != Addr(tag))) {
      const uintptr_t end = tag->Prev != nullptr ? Addr(tag->Prev) + tag->Prev->Size : 0;
      finding(Format(kMsgCheckPrevLink, static_cast<unsigned long long>(end),
                     static_cast<unsigned long long>(Addr(tag))),
              tag);
    }
    if ((tag->Flags & kMemTagHasNext) != 0 && Addr(tag) + tag->Size != Addr(tag->Next)) {
      finding(Format(kMsgCheckNextLink, static_cast<unsigned long long>(Addr(tag->Next)),
                     static_cast<unsigned long long>(Addr(tag) + tag->Size)),
              tag);
    }
  }
  // 5. no two free neighbours
  for (MemTag* tag : sound) {
    // An unmerged pair of free blocks is normally found from both sides, once as below and once as
    // above.
    if ((tag->Flags & kMemTagUsed) != 0) continue;
    if ((tag->Flags & kMemTagHasPrev) != 0 && tag->Prev != nullptr &&
        (tag->Prev->Flags & kMemTagUsed) == 0) {
      finding(kMsgCheckFreeBelow, tag);
    }
    if ((tag->Flags & kMemTagHasNext) != 0 && tag->Next != nullptr &&
        (tag->Next->Flags & kMemTagUsed) == 0) {
      finding(kMsgCheckFreeAbove, tag);
    }
  }
  // 6. the used list
  int use_num = 0;
  uint64_t use_size = 0;
  // The count limits the walk, so a list that loops back on itself still comes to an end.
  for (MemTag* tag = heap->UseHead; tag != nullptr && static_cast<uint64_t>(use_num) <= most_tags;
       tag = tag->ListNext) {
    if ((tag->Flags & kMemTagUsed) == 0) finding(kMsgCheckFreeInUsed, tag);
    ++use_num;
    use_size += tag->Size;
  }
  if (use_num != heap->UseTagNum) finding(Format(kMsgCheckUseNum, use_num, heap->UseTagNum), nullptr);
  if (use_size != heap->TotalUseSize) {
    finding(Format(kMsgCheckUseSize, static_cast<long long>(use_size),
                   static_cast<long long>(heap->TotalUseSize)),
            nullptr);
  }
  // 7. the size-class index
  int free_num = 0;
  uint64_t free_size = 0;
  for (int f = 0; f < kHeapClassCount; ++f) {
    // Lists are visited only where both bits are set. Tags in a list whose bit is missing go
    // unseen here and show up as a wrong free count or size in step 8.
    if ((heap->FirstLevel & (1u << f)) == 0) continue;
    for (int s = 0; s < kHeapClassCount; ++s) {
      if ((heap->SecondLevel[f] & (1u << s)) == 0) continue;
      if (heap->FreeList[f][s] == nullptr) finding(kMsgCheckLevel2, nullptr);
      uint64_t walked = 0;
      for (MemTag* tag = heap->FreeList[f][s]; tag != nullptr && walked <= most_tags;
           tag = tag->ListNext, ++walked) {
        int msb, sli;
        // HeapSizeClass cannot take zero, so a damaged size of 0 is classed as 1.
        HeapSizeClass(tag->Size == 0 ? 1 : tag->Size, &msb, &sli);
        if (msb != f || sli != s) finding(Format(kMsgCheckFreeSize, msb, f, sli, s), tag);
        // Compares the class stored in the tag with the one its size gives; RemoveFree relies on
        // the stored class.
        if (tag->FLI != msb || tag->SLI != sli) {
          finding(Format(kMsgCheckFreeClass, tag->FLI, msb, tag->SLI, sli), tag);
        }
        if ((tag->Flags & kMemTagUsed) != 0) finding(kMsgCheckUsedInFree, tag);
        ++free_num;
        free_size += tag->Size;
      }
    }
    if (heap->SecondLevel[f] == 0) finding(kMsgCheckLevel1, nullptr);
  }
  // 8. free totals
  if (free_num != heap->FreeTagNum) finding(Format(kMsgCheckFreeNum, free_num, heap->FreeTagNum), nullptr);
  if (free_size != heap->TotalFreeSize) {
    finding(Format(kMsgCheckFreeTotal, static_cast<long long>(free_size),
                   static_cast<long long>(heap->TotalFreeSize)),
            nullptr);
  }
  // 9. user addresses
  for (MemTag* tag : sound) {
    if ((tag->Flags & kMemTagUsed) == 0) continue;
    if (heap->Aligned != 0 && Addr(tag->UserAddress) % heap->Aligned != 0) {
      finding(Format(kMsgCheckUserAlign, static_cast<unsigned long long>(Addr(tag->UserAddress)),
                     heap->Aligned),
              tag);
    }
    const uintptr_t user = Addr(tag->UserAddress);
    // The range is tested before MemTagOfUserAddress is called, so the way back to the tag is
    // tried only for an address inside the block.
    if (user < Addr(tag) + kMemTagUserMinOffset || user >= Addr(tag) + tag->Size ||
        MemTagOfUserAddress(tag->UserAddress) != tag) {
      finding(kMsgCheckUserRange, tag);
    }
  }
  UnlockHeap(heap);
  // The report is only marked here. A caller of this function can still read the findings, while
  // HeapErrorCheck flushes them and stops.
  if (findings != 0) report->fatal = true;
  (void)before;
  return findings;
}

}  // namespace ZiDiv
