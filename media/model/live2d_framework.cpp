/*
 * Implements a UTF-8 string with a cached hash and cached conversions, the JSON value classes that
 * answer with such strings, and the making and freeing of the shared framework objects. Assigning
 * to a string runs MakeEmpty, StoreText and HashOf in that order, which keeps text, length, hash
 * and converted copies in step. Objects made by CreateInBlock go back through ReleaseInBlock,
 * which also nulls the pointer, so a second release does nothing. The JSON error methods answer
 * from g_json and can give null until Live2D_CreateJsonSingletons has run.
 */
#include "media/model/live2d_framework.h"

#include <cstring>
#include <new>

#include "media/core/char_code.h"
#include "media/core/string_functions.h"

namespace ZiDiv {

namespace live2d_framework_detail {

Live2DJsonSingletons g_json{};
Live2DFrameworkSingletons g_framework{};

constexpr char kMismatchText[] = "D_JsonError:type mismatch";

// Every block of the framework's objects carries the framework's own source name in the
// allocation dump.
constexpr char kFrameworkSource[] = "DiZarAVirLive2DCubism4";
// The line number ends up in the allocation dump, so callers pass their own __LINE__. The result
// can be null and has to be tested.
void* FrameworkBlock(size_t size, int line) { return AllocTrackedMemory(size, kFrameworkSource, line); }

// Makes an object in a new tracked block; null when the block cannot be had.
template <typename Object, typename... Arguments>
Object* CreateInBlock(Arguments&&... arguments) {
  void* block = FrameworkBlock(sizeof(Object), __LINE__);
  if (block == nullptr) return nullptr;
  return new (block) Object(static_cast<Arguments&&>(arguments)...);
}

// Runs the destructor without freeing, then frees the block, and empties the pointer.
template <typename Object>
void ReleaseInBlock(Object*& object) {
  // The object must sit at the start of its block, because the same pointer is handed to
  // FreeTrackedMemory.
  if (object == nullptr) return;
  object->~Object();
  FreeTrackedMemory(object);
  object = nullptr;
}

}  // namespace live2d_framework_detail

using namespace live2d_framework_detail;

// ---- D_csmString ----

int32_t D_csmString::HashOf(const char* text, int length) {
  // Running from the end to the start leaves text[0] with weight 1: "ab" gives 98 * 31 + 97 =
  // 3135. The step at i == length adds nothing, so an empty text hashes to 0. A byte of 0xE3
  // counts as -29, and the unsigned arithmetic lets overflow wrap.
  uint32_t value = 0;
  for (int i = length; i >= 0; --i) {
    const int32_t byte = i == length ? 0 : static_cast<int8_t>(text[i]);
    value = value * 31u + static_cast<uint32_t>(byte);
  }
  const int32_t hash = static_cast<int32_t>(value);
  return hash == -1 ? -2 : hash;
}

D_csmString::D_csmString() { ResetToEmpty(); }

D_csmString::D_csmString(const char* text) {
  ResetToEmpty();
  const int length = text != nullptr ? CodeFormatStrLen(kCharCodeUtf8, text) : 0;
  if (length <= 0) return;
  if (StoreText(text, length) == 0) hash_ = HashOf(Chars(), length_);
}

D_csmString::D_csmString(const D_csmString& other) {
  // AssignString starts with MakeEmpty, which would read and free indeterminate pointers without
  // this reset.
  ResetToEmpty();
  AssignString(other);
}

D_csmString::~D_csmString() {
  if (heap_text_ != nullptr) FreeTrackedMemory(heap_text_);
  if (narrow_block_ != nullptr) FreeTrackedMemory(narrow_block_);
  if (wide_block_ != nullptr) FreeTrackedMemory(wide_block_);
}

// Overwrites the pointers without freeing them, so it is only for a new string or one whose blocks
// are already freed.
void D_csmString::ResetToEmpty() {
  heap_text_ = nullptr;
  length_ = 0;
  hash_ = 0;
  std::memset(inline_text_, 0, sizeof(inline_text_));
  narrow_valid_ = 0;
  narrow_block_ = nullptr;
  narrow_length_ = 0;
  std::memset(narrow_inline_, 0, sizeof(narrow_inline_));
  wide_valid_ = 0;
  wide_block_ = nullptr;
  wide_length_ = 0;
  std::memset(wide_inline_, 0, sizeof(wide_inline_));
}

void D_csmString::DropCopies() {
  if (narrow_block_ != nullptr) FreeTrackedMemory(narrow_block_);
  if (wide_block_ != nullptr) FreeTrackedMemory(wide_block_);
  narrow_block_ = nullptr;
  wide_block_ = nullptr;
  narrow_valid_ = 0;
  wide_valid_ = 0;
  narrow_length_ = 0;
  wide_length_ = 0;
}

void D_csmString::MakeEmpty() {
  // A cached inline copy can outlive this early return; it is still right, being a conversion of
  // the empty text.
  if (heap_text_ == nullptr && inline_text_[0] == '\0' && narrow_block_ == nullptr && wide_block_ == nullptr)
    return;
  if (heap_text_ != nullptr) FreeTrackedMemory(heap_text_);
  DropCopies();
  heap_text_ = nullptr;
  ResetToEmpty();
}

// Expects an emptied string: an old heap text is not freed here, and Chars() would go on
// preferring it to the inline buffer. The caller sets the hash afterwards.
int D_csmString::StoreText(const char* text, int length) {
  if (length <= 0) return 0;
  // With its terminator, a text of 62 bytes is the longest kept inline; 63 bytes take a heap block
  // of 64.
  if (length < kInlineBytes - 1) {
    std::memcpy(inline_text_, text, static_cast<size_t>(length));
    inline_text_[length] = '\0';
  } else {
    // The block is had before the length is set: a failure leaves the string empty.
    char* block = static_cast<char*>(FrameworkBlock(static_cast<size_t>(length) + 1, __LINE__));
    if (block == nullptr) {
      length_ = 0;
      inline_text_[0] = '\0';
      DropCopies();
      return -1;
    }
    std::memcpy(block, text, static_cast<size_t>(length));
    block[length] = '\0';
    heap_text_ = block;
  }
  length_ = length;
  DropCopies();
  return 0;
}

// The text must not point into this string, whose buffers are cleared before the copy. If the
// block cannot be had, the hash is taken from the now empty text and becomes 0.
D_csmString& D_csmString::AssignText(const char* text) {
  MakeEmpty();
  const int length = text != nullptr ? CodeFormatStrLen(kCharCodeUtf8, text) : 0;
  StoreText(text, length);
  hash_ = HashOf(Chars(), length_);
  return *this;
}

D_csmString& D_csmString::AssignString(const D_csmString& other) {
  // Without this test MakeEmpty would destroy the source before it is copied.
  if (&other == this) return *this;
  // The text is copied into blocks of this string's own.
  MakeEmpty();
  StoreText(other.Chars(), other.length_);
  hash_ = HashOf(Chars(), length_);
  return *this;
}

bool D_csmString::MatchesUtf8(const char* text) const {
  const int length = text != nullptr ? CodeFormatStrLen(kCharCodeUtf8, text) : 0;
  if (length != length_) return false;
  const char* own = Chars();
  for (int i = length - 1; i >= 0; --i)
    if (own[i] != text[i]) return false;
  return true;
}

const char* D_csmString::NarrowCopy() {
  if (narrow_valid_ == 0) {
    if (GetCharCodeFormat() == 0) InitDefaultCharCodeFormats();
    const CharCodeFormat format = GetCharCodeFormat();
    // This pass has no destination and only measures. The count includes the terminator, so 11
    // bytes mean a length of 10.
    const int bytes = ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, nullptr, 0, format);
    const int length = bytes > 0 ? bytes - 1 : 0;
    if (length < kInlineBytes - 1) {
      ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, narrow_inline_, kInlineBytes, format);
    } else {
      char* block = static_cast<char*>(FrameworkBlock(static_cast<size_t>(length) + 1, __LINE__));
      if (block == nullptr) return nullptr;  // not cached: the next call tries again
      ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, block, length + 1, format);
      narrow_block_ = block;
    }
    narrow_length_ = length;
    narrow_valid_ = 1;
  }
  // The length test must match the one used when storing, or the wrong buffer is returned. The
  // string keeps ownership of the result, which holds good until its text changes.
  return narrow_length_ < kInlineBytes - 1 ? narrow_inline_ : narrow_block_;
}

const char16_t* D_csmString::WideCopy() {
  if (wide_valid_ == 0) {
    const CharCodeFormat format = GetWideCharCodeFormat();
    const int bytes = ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, nullptr, 0, format);
    // Turns bytes into units without the terminator: 10 bytes give 10 / 2 - 1 = 4. Up to 126 units
    // stay inline.
    const int length = bytes > 2 ? bytes / 2 - 1 : 0;
    if (length < kWideInlineUnits - 1) {
      ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, wide_inline_, sizeof(wide_inline_), format);
    } else {
      const size_t size = (static_cast<size_t>(length) + 1) * sizeof(char16_t);
      char16_t* block = static_cast<char16_t*>(FrameworkBlock(size, __LINE__));
      if (block == nullptr) return nullptr;
      ConvertCodeFormatString(Chars(), -1, kCharCodeUtf8, block, static_cast<int>(size), format);
      wide_block_ = block;
    }
    wide_length_ = length;
    wide_valid_ = 1;
  }
  return wide_length_ < kWideInlineUnits - 1 ? wide_inline_ : wide_block_;
}

// ---- JSON values ----

const char* D_JsonValue::TextFormChars(int32_t a, int32_t b) { return TextForm(a, b).Chars(); }
const char* D_JsonValue::TextFormNarrow(int32_t a, int32_t b) { return TextForm(a, b).NarrowCopy(); }
const char16_t* D_JsonValue::TextFormWide(int32_t a, int32_t b) { return TextForm(a, b).WideCopy(); }
D_csmVector<D_csmString>* D_JsonValue::EmptyTextList() { return g_json.empty_text_list; }

// D_JsonNullValue does not override ErrorWithText, so the base version runs: it ignores the
// mismatch text and returns the shared error value with whatever text that holds.
D_JsonValue* D_JsonValue::ErrorValueA(int32_t) {
  return g_json.null_value != nullptr ? g_json.null_value->ErrorWithText(kMismatchText) : g_json.error_value;
}
D_JsonValue* D_JsonValue::ErrorValueB(int32_t ignored) { return ErrorValueA(ignored); }
// Here the call reaches the override in D_JsonError, which writes the mismatch text into the
// shared object. Every holder of that value then sees it in place of "ERROR".
D_JsonValue* D_JsonValue::MismatchErrorValue(int32_t) {
  return g_json.error_value != nullptr ? g_json.error_value->ErrorWithText(kMismatchText) : nullptr;
}
D_JsonValue* D_JsonValue::ErrorWithText(const char*) { return g_json.error_value; }

// The text is written on request, so Text() of a boolean is empty until the first call of this
// method.
D_csmString& D_JsonBoolean::TextForm(int32_t, int32_t) {
  text_.AssignText(value_ ? "true" : "false");
  return text_;
}

bool D_JsonString::MatchesString(const D_csmString& other) {
  // Different hashes settle the answer without a loop, but equal ones can belong to different
  // texts, so the bytes are still compared.
  if (other.Length() != text_.Length() || other.Hash() != text_.Hash()) return false;
  const char* own = text_.Chars();
  const char* theirs = other.Chars();
  for (int i = text_.Length() - 1; i >= 0; --i)
    if (own[i] != theirs[i]) return false;
  return true;
}

D_JsonValue* D_JsonError::ErrorWithText(const char* text) {
  text_.AssignText(text);
  return this;
}

// ---- layer operations ----

Live2DJsonSingletons& GetLive2DJsonSingletons() { return g_json; }
Live2DFrameworkSingletons& GetLive2DFrameworkSingletons() { return g_framework; }

// Overwrites the five pointers without releasing them, so they must be null on entry. A value
// whose block cannot be had stays null while the others are still made.
void Live2D_CreateJsonSingletons() {
  g_json.true_value = CreateInBlock<D_JsonBoolean>(true);
  g_json.false_value = CreateInBlock<D_JsonBoolean>(false);
  {
    const D_csmString error_text("ERROR");
    g_json.error_value = CreateInBlock<D_JsonError>(error_text, true);
  }
  g_json.null_value = CreateInBlock<D_JsonNullValue>();
  g_json.empty_text_list = CreateInBlock<D_csmVector<D_csmString>>();
}

void Live2D_ReleaseJsonSingletons() {
  ReleaseInBlock(g_json.true_value);
  ReleaseInBlock(g_json.false_value);
  ReleaseInBlock(g_json.error_value);
  ReleaseInBlock(g_json.null_value);
  ReleaseInBlock(g_json.empty_text_list);
}

Live2DIdTable* Live2D_CreateIdTable() {
  // The table is raw memory on which no constructor runs, so the lock, the slots and the count are
  // each set up by hand.
  Live2DIdTable* table = static_cast<Live2DIdTable*>(FrameworkBlock(sizeof(Live2DIdTable), __LINE__));
  if (table == nullptr) return nullptr;
  InitializeTrackedCriticalSection(&table->lock);
  std::memset(table->slots, 0, sizeof(table->slots));
  table->count = 0;
  return table;
}

// The table owns its strings. The lock is deleted first, so no other thread may still be using the
// table.
void Live2D_DeleteIdTable(Live2DIdTable* table) {
  if (table == nullptr) return;
  DeleteTrackedCriticalSection(&table->lock);
  for (int i = 0; i < table->count && i < kLive2DIdSlots; ++i) ReleaseInBlock(table->slots[i]);
  table->count = 0;
  FreeTrackedMemory(table);
}

void Live2D_DeleteRenderStateManager() {
  Live2DRenderStateManager*& manager = g_framework.render_state_manager;
  if (manager == nullptr) return;
  // The manager's destructor is not run, so the vector must give up its block here before the
  // memory holding it is freed.
  manager->states.ReleaseElements();
  FreeTrackedMemory(manager);
  manager = nullptr;
}

void Live2D_ReleaseFrameworkSingletons() {
  Live2D_DeleteRenderStateManager();
  ReleaseInBlock(g_framework.other);
}

// Only this function's copy of the pointer is nulled; the caller must clear its own, as
// Live2D_FreeModelRecord does.
void Live2D_DeleteFrameworkObject(D_FrameworkObject* object) { ReleaseInBlock(object); }

}  // namespace ZiDiv
