/*
 * Measures, copies, compares, searches and converts zero-terminated texts whose character format
 * is chosen at run time. The unit-wise functions ask for the format's unit size, leave when it is
 * negative, and then move or compare raw units. Character search and case changes walk the text
 * with NextCharacter, while the case-insensitive comparison decodes both texts itself. Decimal
 * parsing first expands the whole text into 32-bit codes held by CodeArray, and FindDigits marks
 * the digits in them. The wrappers at the end supply the current narrow or wide format; nothing
 * here keeps state of its own between calls.
 */
#include "media/core/string_functions.h"

#include <cstring>

#include "media/core/memory.h"

namespace ZiDiv::string_functions_detail {

// Goes through memcpy because a text pointer need not be aligned for its unit. Any size other than
// 1 or 2 is read as four bytes, so callers must turn away a negative unit size first.
inline uint32_t LoadUnit(const uint8_t* p, int unit) {
  switch (unit) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

inline bool IsZeroUnit(const uint8_t* p, int unit) { return LoadUnit(p, unit) == 0; }

// Compares instead of subtracting, since the difference of two 32-bit unsigned values may not fit
// an int.
inline int Sign(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The count leaves out the terminator. The offset is computed as ptrdiff_t so that count times
// unit cannot overflow an int on a long text.
int Units(const uint8_t* text, int unit) {
  int count = 0;
  while (!IsZeroUnit(text + ptrdiff_t(count) * unit, unit)) ++count;
  return count;
}

// Steps over the character at `p` for the character-wise members. Returns its length in
// bytes with its code, or 0 at the end of the text: the terminator, or a character cut short
// by it. A unit that starts no character is stepped over alone and reported unreadable. A
// character that has a length but no code (a UTF-8 form the decoder refuses: over-long, a
// surrogate, past U+10FFFF, five or six bytes) is stepped over whole and reported unreadable,
// so that the walk goes on after it and never matches or rewrites it.
int NextCharacter(const uint8_t* p, CharCodeFormat format, int unit, uint32_t* code,
                  bool* readable) {
  if (IsZeroUnit(p, unit)) return 0;
  int length = 0;
  *code = ReadCharCode(p, format, &length);
  *readable = length > 0;
  if (length > 0) return length;
  // The decoder gave no length, so the lead unit is asked how long the character should be. A
  // negative answer means it starts no character, and one unit is skipped to keep the walk moving.
  const int bytes = CountCharBytes(p, format);
  if (bytes < 0) return unit;
  // The first unit is already known to be non-zero, so the check starts at the second. Without it
  // the returned length could carry the caller past the terminator.
  for (int at = unit; at < bytes; at += unit)
    if (IsZeroUnit(p + at, unit)) return 0;  // cut short by the terminator
  return bytes;
}

// Rewrites the letters of one case in place; no character changes its length.
void* ConvertCase(CharCodeFormat format, void* text, uint32_t first, uint32_t last, int shift) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return text;
  uint8_t* p = static_cast<uint8_t*>(text);
  uint32_t code = 0;
  bool readable = false;
  // The step uses the length measured before the rewrite, which holds only because the new letter
  // takes as many bytes as the old one.
  for (int length; (length = NextCharacter(p, format, unit, &code, &readable)) != 0; p += length)
    if (readable && code >= first && code <= last)
      WriteCharCodeUnbounded(uint32_t(int(code) + shift), format, p);
  return text;
}

// The decoded characters of a text: in the caller's stack area when they fit with 64 bytes to
// spare, else in tracked memory.
class CodeArray {
 public:
  static constexpr int kStackBytes = 4096;
  // The caller's area must hold kStackBytes bytes and outlive this object, which may only point
  // into it.
  CodeArray(CharCodeFormat format, const void* text, uint32_t* stack_area) {
    // With a null destination the conversion only reports the bytes needed; the second call below
    // fills the area.
    const int bytes = ConvertToCharCodes(text, format, nullptr);
    codes_ = stack_area;
    // A result of 4032 bytes, or 1008 codes, still fits the stack area (4032 + 64 = 4096); 4036
    // bytes go to the heap.
    if (bytes + 64 > kStackBytes) {
      codes_ = static_cast<uint32_t*>(ZIDIV_ALLOC(size_t(bytes)));
      // Set only for memory obtained here, so the destructor never frees the caller's stack area.
      // After a failed allocation codes() is null, and callers must test for that.
      owned_ = codes_ != nullptr;
    }
    if (codes_ != nullptr) ConvertToCharCodes(text, format, codes_);
  }
  ~CodeArray() {
    if (owned_) ZIDIV_FREE(codes_);
  }
  // A copy would free the same block twice.
  CodeArray(const CodeArray&) = delete;
  CodeArray& operator=(const CodeArray&) = delete;
  const uint32_t* codes() const { return codes_; }

 private:
  uint32_t* codes_ = nullptr;
  bool owned_ = false;
};

// Points into the code array it was found in, so it may be used only while that CodeArray lives.
struct DigitRun {
  bool negative = false;
  const uint32_t* first = nullptr;  // the first digit
  int count = 0;
};

// Blanks (9-13 and 32), an optional sign, then the run of decimal digits.
DigitRun FindDigits(const uint32_t* codes) {
  DigitRun run;
  while (*codes == 32 || (*codes >= 9 && *codes <= 13)) ++codes;
  if (*codes == '+' || *codes == '-') run.negative = *codes++ == '-';
  run.first = codes;
  while (codes[run.count] >= '0' && codes[run.count] <= '9') ++run.count;
  return run;
}

}  // namespace ZiDiv::string_functions_detail

namespace ZiDiv {

using namespace string_functions_detail;

// ---- Unit-wise members ---------------------------------------------------------------------

int CodeFormatStrLen(CharCodeFormat format, const void* text) {
  const int unit = GetCodeFormatUnitSize(format);
  return unit < 0 ? 0 : Units(static_cast<const uint8_t*>(text), unit);
}

void CodeFormatStrCpy(CharCodeFormat format, void* destination, const void* source) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return;
  // The terminator is counted in. The length is settled before anything is written and memmove
  // allows overlap, so the two texts may share memory.
  const int units = Units(static_cast<const uint8_t*>(source), unit) + 1;
  std::memmove(destination, source, size_t(units) * unit);
}

void CodeFormatStrCpyS(CharCodeFormat format, void* destination, int size, const void* source) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0 || size < unit) return;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  // One unit is kept back for the terminator. With a size of 7 and 2-byte units, room is 2: at
  // most 6 bytes are written and the odd one stays untouched.
  const int room = size / unit - 1;
  int units = 0;
  while (units < room && !IsZeroUnit(in + ptrdiff_t(units) * unit, unit)) ++units;
  uint8_t* out = static_cast<uint8_t*>(destination);
  std::memmove(out, in, size_t(units) * unit);
  std::memset(out + ptrdiff_t(units) * unit, 0, unit);
}

void CodeFormatStrNCpy(CharCodeFormat format, void* destination, const void* source, int count) {
  const int unit = GetCodeFormatUnitSize(format);
  // A count of zero or less must stop here, because it would turn into a huge size_t in the
  // padding below.
  if (unit < 0 || count <= 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  int units = 0;
  while (units < count && !IsZeroUnit(in + ptrdiff_t(units) * unit, unit)) ++units;
  uint8_t* out = static_cast<uint8_t*>(destination);
  std::memmove(out, in, size_t(units) * unit);
  // Pads nothing when the source filled the whole count.
  std::memset(out + ptrdiff_t(units) * unit, 0, size_t(count - units) * unit);
}

void CodeFormatStrNCpyS(CharCodeFormat format, void* destination, int size, const void* source,
                        int count) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0 || size < unit) return;
  // The size is in bytes and the count in units: 9 bytes of 2-byte units lower a count of 10 to 4.
  // A negative count passes through and is refused by CodeFormatStrNCpy.
  CodeFormatStrNCpy(format, destination, source, count < size / unit ? count : size / unit);
}

void CodeFormatStrCat(CharCodeFormat format, void* destination, const void* source) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return;
  // Appending a text to itself works: the copy measures the source before it overwrites the old
  // terminator, so "ab" becomes "abab".
  uint8_t* end = static_cast<uint8_t*>(destination) +
                 ptrdiff_t(Units(static_cast<const uint8_t*>(destination), unit)) * unit;
  CodeFormatStrCpy(format, end, source);
}

void CodeFormatStrCatS(CharCodeFormat format, void* destination, int size, const void* source) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return;
  // Counting stops at the size, so an unterminated destination is not read past it.
  const uint8_t* text = static_cast<const uint8_t*>(destination);
  int used = 0;
  while (used <= size - unit && !IsZeroUnit(text + used, unit)) used += unit;
  // Here used is in bytes. Stopping at size - unit means the terminator sits in the last unit, and
  // going beyond it means none was found; either way nothing can be added.
  if (used >= size - unit) return;
  CodeFormatStrCpyS(format, static_cast<uint8_t*>(destination) + used, size - used, source);
}

int CodeFormatStrCmp(CharCodeFormat format, const void* a, const void* b) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return 0;
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (;; x += unit, y += unit) {
    const uint32_t u = LoadUnit(x, unit), v = LoadUnit(y, unit);
    if (u != v) return Sign(u, v);
    // Both units are equal here, so one zero test covers both texts. A text that is a prefix of
    // the other has already lost above, its zero being the smaller unit.
    if (u == 0) return 0;
  }
}

int CodeFormatStrCmpNarrow(CharCodeFormat format, const void* a, const char* b) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return 0;
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  for (;; x += unit, ++y) {
    const uint32_t u = LoadUnit(x, unit), v = *y;
    if (u != v) return Sign(u, v);
    if (u == 0) return 0;
  }
}

int CodeFormatStrNCmp(CharCodeFormat format, const void* a, const void* b, int count) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return 0;
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (int i = 0; i < count; ++i, x += unit, y += unit) {
    const uint32_t u = LoadUnit(x, unit), v = LoadUnit(y, unit);
    if (u != v) return Sign(u, v);
    if (u == 0) return 0;
  }
  // The first count units are equal; a count of zero or less also ends here.
  return 0;
}

const void* CodeFormatStrStr(CharCodeFormat format, const void* text, const void* pattern) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0) return nullptr;
  const uint8_t* t = static_cast<const uint8_t*>(text);
  const uint8_t* p = static_cast<const uint8_t*>(pattern);
  if (IsZeroUnit(t, unit)) return nullptr;
  for (;; t += unit) {
    for (ptrdiff_t i = 0;; i += unit) {
      const uint32_t want = LoadUnit(p + i, unit);
      // The pattern is tested before the text, so a match at the very end of the text is found,
      // and an empty pattern matches at the first unit.
      if (want == 0) return t;
      const uint32_t have = LoadUnit(t + i, unit);
      // The text ended inside a partial match, and later starting points leave even fewer units,
      // so the search can stop altogether.
      if (have == 0) return nullptr;
      if (have != want) break;
    }
    if (IsZeroUnit(t + unit, unit)) return nullptr;
  }
}

// ---- Character-wise members ---------------------------------------------------------------

int CodeFormatStrICmp(CharCodeFormat format, const void* a, const void* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  // Folding upwards settles the order against the characters between the two cases: '_' (95) sorts
  // after 'a', which is compared as 65.
  auto fold = [](uint32_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; };
  for (;;) {
    int length_a = 0, length_b = 0;
    const uint32_t code_a = fold(ReadCharCode(x, format, &length_a));
    const uint32_t code_b = fold(ReadCharCode(y, format, &length_b));
    // Lengths are compared before codes, so the byte length of a character outweighs its code.
    if (length_a != length_b) return length_a < length_b ? -1 : 1;
    if (code_a != code_b || code_a == 0 || code_b == 0) return Sign(code_a, code_b);
    x += length_a;
    y += length_b;
  }
}

const void* CodeFormatStrChr(CharCodeFormat format, const void* text, uint32_t code) {
  const int unit = GetCodeFormatUnitSize(format);
  if (unit < 0 || code == 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(text);
  uint32_t here = 0;
  bool readable = false;
  // Moves by whole characters, so the second byte of a double-byte character is not mistaken for
  // the code sought.
  for (int length; (length = NextCharacter(p, format, unit, &here, &readable)) != 0; p += length)
    if (readable && here == code) return p;
  return nullptr;
}

void* CodeFormatStrLwr(CharCodeFormat format, void* text) {
  return ConvertCase(format, text, 'A', 'Z', 32);
}

void* CodeFormatStrUpr(CharCodeFormat format, void* text) {
  return ConvertCase(format, text, 'a', 'z', -32);
}

// ---- Number conversions -------------------------------------------------------------------

int32_t CodeFormatAtoi(CharCodeFormat format, const void* text) {
  if (text == nullptr) return 0;
  uint32_t stack_area[CodeArray::kStackBytes / 4];
  const CodeArray array(format, text, stack_area);
  if (array.codes() == nullptr) return -1;
  const DigitRun run = FindDigits(array.codes());
  constexpr int64_t kHigh = 2147483647, kLow = -2147483648LL;
  int64_t sum = 0;
  int64_t power = 1;
  // Works from the last digit to the first, so power is the place value of digit i. Negative
  // numbers are summed downwards, which lets -2147483648 be reached without passing through a
  // positive value that has no 32-bit form.
  for (int i = run.count - 1; i >= 0; --i) {
    // Ten digits have been added once power is 10000000000, so step stays well within 64 bits.
    // "00000000042" then gives 42, while "10000000000" finds its leading 1 and saturates.
    if (power > kHigh) {
      // The remaining digits can only saturate, unless they are all leading zeros.
      for (int j = 0; j <= i; ++j)
        if (run.first[j] != '0') return int32_t(run.negative ? kLow : kHigh);
      return int32_t(sum);
    }
    const int64_t step = int64_t(run.first[i] - '0') * power;
    sum += run.negative ? -step : step;
    if (!run.negative && sum >= kHigh) return int32_t(kHigh);
    if (run.negative && sum <= kLow) return int32_t(kLow);
    power *= 10;
  }
  return int32_t(sum);
}

int64_t CodeFormatAtoi64(CharCodeFormat format, const void* text) {
  if (text == nullptr) return 0;
  uint32_t stack_area[CodeArray::kStackBytes / 4];
  const CodeArray array(format, text, stack_area);
  if (array.codes() == nullptr) return -1;
  const DigitRun run = FindDigits(array.codes());
  if (run.count >= 256) return -1;
  // Unsigned arithmetic makes the wrap-around well defined. Since 10^64 is a multiple of 2^64,
  // power is 0 from the 65th digit on and further digits add nothing.
  uint64_t sum = 0;
  uint64_t power = 1;
  for (int i = run.count - 1; i >= 0; --i) {
    sum += uint64_t(run.first[i] - '0') * power;
    power *= 10;
  }
  return int64_t(run.negative ? 0 - sum : sum);
}

// No size is passed, so the buffer must have room for the longest result: 34 characters for the
// lowest value in radix 2, counting the sign and the terminator.
void* CodeFormatItoa(CharCodeFormat format, int32_t value, void* buffer, int radix) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (radix >= 2 && radix <= 36) {
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
      out += WriteCharCodeUnbounded('-', format, out);
      // Negated as unsigned, since -2147483648 has no positive int32_t counterpart; it becomes
      // 2147483648 here.
      magnitude = 0 - magnitude;
    }
    // Radix 2 needs the most digits, 32 for a full 32-bit magnitude.
    char digits[32];
    int count = 0;
    // Runs at least once, so 0 is written as "0". Digits come out lowest first and are written
    // back in reverse: 26 in radix 16 stores 'a', '1' and yields "1a".
    do {
      const uint32_t digit = magnitude % uint32_t(radix);
      digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
      magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    while (count > 0) out += WriteCharCodeUnbounded(uint8_t(digits[--count]), format, out);
  }
  WriteCharCodeUnbounded(0, format, out);
  return buffer;
}

// ---- Wrappers -----------------------------------------------------------------------------

int CharStrLen(const char* text) { return CodeFormatStrLen(GetCharCodeFormat(), text); }
void CharStrCpy(char* destination, const char* source) {
  CodeFormatStrCpy(GetCharCodeFormat(), destination, source);
}
void CharStrCpyS(char* destination, int size, const char* source) {
  CodeFormatStrCpyS(GetCharCodeFormat(), destination, size, source);
}
void CharStrCatS(char* destination, int size, const char* source) {
  CodeFormatStrCatS(GetCharCodeFormat(), destination, size, source);
}
int CharStrCmp(const char* a, const char* b) { return CodeFormatStrCmp(GetCharCodeFormat(), a, b); }

void WideStrCat(char16_t* destination, const char16_t* source) {
  CodeFormatStrCat(GetWideCharCodeFormat(), destination, source);
}
void WideStrCatS(char16_t* destination, int size, const char16_t* source) {
  CodeFormatStrCatS(GetWideCharCodeFormat(), destination, size, source);
}
int WideStrCmp(const char16_t* a, const char16_t* b) {
  return CodeFormatStrCmp(GetWideCharCodeFormat(), a, b);
}
void WideStrCpy(char16_t* destination, const char16_t* source) {
  CodeFormatStrCpy(GetWideCharCodeFormat(), destination, source);
}
// The size is passed on in bytes, not in characters: a char16_t[16] buffer takes 32. The same
// holds for WideStrCatS and WideStrNCpyS, though the latter's count is in units.
void WideStrCpyS(char16_t* destination, int size, const char16_t* source) {
  CodeFormatStrCpyS(GetWideCharCodeFormat(), destination, size, source);
}
int WideStrICmp(const char16_t* a, const char16_t* b) {
  return CodeFormatStrICmp(GetWideCharCodeFormat(), a, b);
}
void WideStrNCpyS(char16_t* destination, int size, const char16_t* source, int count) {
  CodeFormatStrNCpyS(GetWideCharCodeFormat(), destination, size, source, count);
}
const char16_t* WideStrStr(const char16_t* text, const char16_t* pattern) {
  return static_cast<const char16_t*>(CodeFormatStrStr(GetWideCharCodeFormat(), text, pattern));
}
char16_t* WideStrUpr(char16_t* text) {
  return static_cast<char16_t*>(CodeFormatStrUpr(GetWideCharCodeFormat(), text));
}
const char16_t* WideStrChr(const char16_t* text, char16_t character) {
  return static_cast<const char16_t*>(
      CodeFormatStrChr(GetWideCharCodeFormat(), text, uint16_t(character)));
}
char16_t* WideItoa(int32_t value, char16_t* buffer, int radix) {
  return static_cast<char16_t*>(CodeFormatItoa(GetWideCharCodeFormat(), value, buffer, radix));
}

}  // namespace ZiDiv
