#pragma once
// The framework objects of the 2D-animation layer: a text type with an inline buffer, a cached
// hash and cached conversions; a vector; the JSON value classes; the five shared values; the id
// table; and the two further singletons.
//
// Every object lives in a tracked block and is constructed in it; it is released by running its
// virtual destructor without freeing and then freeing the block. Texts are UTF-8.
#include <cstdint>
#include <type_traits>

#include "media/core/memory.h"
#include "media/core/thread.h"

namespace ZiDiv {

class D_csmString {
 public:
  static constexpr int kInlineBytes = 64;   // texts of up to 62 bytes stay inline
  static constexpr int kWideInlineUnits = 128;

  D_csmString();
  explicit D_csmString(const char* text);
  // A copy owns its own heap text: no two strings ever share a block.
  D_csmString(const D_csmString& other);
  D_csmString& operator=(const D_csmString& other) { return AssignString(other); }
  virtual ~D_csmString();

  D_csmString& AssignText(const char* text);
  D_csmString& AssignString(const D_csmString& other);
  bool MatchesUtf8(const char* text) const;
  void MakeEmpty();
  // 0, or -1 when the heap block cannot be had (the string is then empty).
  int StoreText(const char* text, int length);
  void ResetToEmpty();
  // The text in the current narrow and wide formats, converted once per text; null when the
  // copy's block cannot be had (tried again at the next call).
  const char* NarrowCopy();
  const char16_t* WideCopy();

  const char* Chars() const { return heap_text_ != nullptr ? heap_text_ : inline_text_; }
  int Length() const { return length_; }
  int32_t Hash() const { return hash_; }
  bool IsInline() const { return heap_text_ == nullptr; }
  bool HasHeapText() const { return heap_text_ != nullptr; }

  // The hash of a text: the sum of byte i (as a signed byte) times 31 to the power i, modulo
  // 2^32; -1 is stored as -2.
  static int32_t HashOf(const char* text, int length);

 private:
  void DropCopies();

  char* heap_text_;
  int32_t length_;
  int32_t hash_;
  char inline_text_[kInlineBytes];
  uint8_t narrow_valid_;
  char* narrow_block_;
  int32_t narrow_length_;
  char narrow_inline_[kInlineBytes];
  uint8_t wide_valid_;
  char16_t* wide_block_;
  int32_t wide_length_;
  char16_t wide_inline_[kWideInlineUnits];
};

// A vector of elements held by value in one tracked block. Nothing adds elements.
template <typename Element>
class D_csmVector {
 public:
  D_csmVector() : elements_(nullptr), size_(0), capacity_(0) {}
  virtual ~D_csmVector() { ReleaseElements(); }
  void ReleaseElements();
  Element* Data() const { return elements_; }
  int Size() const { return size_; }
  int Capacity() const { return capacity_; }

 private:
  Element* elements_;
  int32_t size_;
  int32_t capacity_;
};

template <typename Element>
void D_csmVector<Element>::ReleaseElements() {
  if constexpr (!std::is_trivially_destructible_v<Element>) {
    for (int i = 0; i < size_; ++i) elements_[i].~Element();
  }
  if (elements_ != nullptr) FreeTrackedMemory(elements_);
  elements_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

class D_JsonValue {
 public:
  D_JsonValue() = default;
  virtual ~D_JsonValue() = default;
  virtual D_csmString& TextForm(int32_t a, int32_t b) = 0;
  virtual const char* TextFormChars(int32_t a, int32_t b);
  virtual const char* TextFormNarrow(int32_t a, int32_t b);
  virtual const char16_t* TextFormWide(int32_t a, int32_t b);
  virtual int32_t EchoWordA(int32_t value) { return value; }
  virtual float EchoFloat(float value) { return value; }
  virtual bool BooleanOrGiven(bool value) { return value; }
  virtual int32_t ZeroWord() { return 0; }
  virtual int32_t EchoWordB(int32_t value) { return value; }
  virtual int32_t EchoWordC(int32_t value) { return value; }
  virtual D_csmVector<D_csmString>* EmptyTextList();
  virtual D_JsonValue* ErrorValueA(int32_t ignored);
  virtual D_JsonValue* ErrorValueB(int32_t ignored);
  virtual D_JsonValue* MismatchErrorValue(int32_t ignored);
  virtual bool IsErrorKind() { return false; }
  virtual bool IsNullKind() { return false; }
  virtual bool IsBooleanKind() { return false; }
  virtual bool IsKindA() { return false; }
  virtual bool IsStringKind() { return false; }
  virtual bool IsKindB() { return false; }
  virtual bool IsKindC() { return false; }
  virtual bool MatchesBoolean(bool) { return false; }
  virtual bool MatchesWordA(int32_t) { return false; }
  virtual bool MatchesWordB(int32_t) { return false; }
  virtual bool MatchesChars(const char*) { return false; }
  virtual bool MatchesString(const D_csmString&) { return false; }
  virtual bool IsSharedValue() { return false; }
  virtual D_JsonValue* ErrorWithText(const char* text);

  D_csmString& Text() { return text_; }

 protected:
  D_csmString text_;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool value) : value_(value) {}
  D_csmString& TextForm(int32_t a, int32_t b) override;
  bool BooleanOrGiven(bool) override { return value_; }
  bool IsBooleanKind() override { return true; }
  bool MatchesBoolean(bool value) override { return value == value_; }
  bool IsSharedValue() override { return true; }

 private:
  bool value_;
};

class D_JsonString : public D_JsonValue {
 public:
  explicit D_JsonString(const D_csmString& text) { text_.AssignString(text); }
  D_csmString& TextForm(int32_t, int32_t) override { return text_; }
  bool IsStringKind() override { return true; }
  bool MatchesChars(const char* text) override { return text_.MatchesUtf8(text); }
  bool MatchesString(const D_csmString& other) override;
};

class D_JsonError : public D_JsonString {
 public:
  D_JsonError(const D_csmString& text, bool shared) : D_JsonString(text), shared_(shared) {}
  bool IsErrorKind() override { return true; }
  bool IsSharedValue() override { return shared_; }
  D_JsonValue* ErrorWithText(const char* text) override;

 private:
  bool shared_;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() { text_.AssignText("D_JsonNullValue"); }
  D_csmString& TextForm(int32_t, int32_t) override { return text_; }
  bool IsNullKind() override { return true; }
  bool IsSharedValue() override { return true; }
};

// The five shared values, null when absent.
struct Live2DJsonSingletons {
  D_JsonBoolean* true_value;
  D_JsonBoolean* false_value;
  D_JsonError* error_value;
  D_JsonNullValue* null_value;
  D_csmVector<D_csmString>* empty_text_list;
};
Live2DJsonSingletons& GetLive2DJsonSingletons();

inline constexpr int kLive2DIdSlots = 65536;

struct Live2DIdTable {
  D_csmString* slots[kLive2DIdSlots];
  int32_t count;
  TrackedCriticalSection lock;
};

// A plain record of the render-state manager's vector.
struct D_CubismRenderStateStored {
  int32_t values[16];
};

struct Live2DRenderStateManager {
  int32_t reserved[4];
  D_csmVector<D_CubismRenderStateStored> states;
};

// An object of the framework with a virtual destructor (the other singleton, a model object).
class D_FrameworkObject {
 public:
  virtual ~D_FrameworkObject() = default;
};

struct Live2DFrameworkSingletons {
  Live2DRenderStateManager* render_state_manager;
  D_FrameworkObject* other;
};
Live2DFrameworkSingletons& GetLive2DFrameworkSingletons();

void Live2D_CreateJsonSingletons();
void Live2D_ReleaseJsonSingletons();
Live2DIdTable* Live2D_CreateIdTable();
void Live2D_DeleteIdTable(Live2DIdTable* table);
void Live2D_ReleaseFrameworkSingletons();
void Live2D_DeleteRenderStateManager();
// Null does nothing.
void Live2D_DeleteFrameworkObject(D_FrameworkObject* object);

}  // namespace ZiDiv
