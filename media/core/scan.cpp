/*
 * Reads values out of a text under a scanf-style format, with both strings first decoded into
 * arrays of 32-bit character codes. One loop then walks the format and the text with an index
 * each, handling a blank, a literal run or a conversion per pass. Conversions store through
 * pointers drawn from a private copy of the argument list. The result counts stored fields plus
 * unknown conversions, and a field that cannot be read ends the scan with the count reached so
 * far.
 */
#include "media/core/scan.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "media/core/char_code.h"
#include "media/core/print.h"
#include "media/core/work_memory.h"

namespace ZiDiv {

namespace scan_detail {

constexpr int kCodeAreaBytes = 4096;
// Also the size of the digit arrays in the floating-point conversion. A further digit ends the
// number and stays in the text.
constexpr int kMaxDigits = 255;
constexpr int kMaxLiteral = 255;
constexpr int kMaxSetMembers = 1024;
// Beyond this many powers of ten a double is infinite or zero whatever the digits say.
constexpr int kExponentLimit = 100000;

// Tab, line feed, carriage return and space; vertical tab and form feed are ordinary characters
// here.
inline bool IsBlank(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Needs no length, because the terminating 0 is not a blank and ends the count.
int CountLeadingBlanks(const uint32_t* codes) {
  int count = 0;
  while (IsBlank(codes[count])) ++count;
  return count;
}

// A text decoded into character codes, in the stack area or in work memory.
struct CodeArray {
  // `codes` may point into this very object, and the destructor frees `allocated`, so a CodeArray
  // must not be copied.
  uint32_t stack[kCodeAreaBytes / 4];
  uint32_t* codes = nullptr;
  void* allocated = nullptr;

  bool Decode(const void* text, int format) {
    // The first conversion, with no destination, only measures the bytes. The result decides
    // between the stack area, used up to 4,032 bytes, and work memory; the second conversion
    // writes the codes.
    const int size = ConvertToCharCodes(text, format, nullptr);
    if (static_cast<size_t>(size) + 64 <= kCodeAreaBytes) {
      codes = stack;
    } else {
      allocated = AllocateWorkMemory(static_cast<size_t>(size) + 64, __FILE__, __LINE__);
      if (allocated == nullptr) return false;
      codes = static_cast<uint32_t*>(allocated);
    }
    ConvertToCharCodes(text, format, codes);
    return true;
  }
  ~CodeArray() {
    if (allocated != nullptr) FreeWorkMemory(allocated);
  }
};

// Gives -1 for anything that is not a digit of the radix, which ends the number: '8' has the value
// 8, so it is refused in radix 8 but accepted in radix 10.
int DigitValue(uint32_t c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') value = static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') value = static_cast<int>(c - 'A' + 10);
  return value < radix ? value : -1;
}

// Both ends belong to the range; a single character has `low` equal to `high`.
struct SetRange {
  uint32_t low;
  uint32_t high;
};

// Writes one character of the text into a destination of another format; returns the units used.
// With room_units of 0 or more, a character that needs more units is not written: -1.
int StoreChar(uint32_t code, int text_format, int destination_format, uint8_t* destination,
              size_t* bytes, long long room_units = -1) {
  if (text_format != destination_format) code = TranslateCharCode(code, text_format, destination_format);
  const int unit = GetCodeFormatUnitSize(destination_format);
  // Measured without writing first, so that a refused character leaves both the destination and
  // `*bytes` untouched.
  const int length = WriteCharCodeUnbounded(code, destination_format, nullptr);
  const int units = unit > 0 ? length / unit : 0;
  if (room_units >= 0 && units > room_units) return -1;
  // A suppressed field has no destination, yet its lengths are still counted so that its width
  // limits it in the same way.
  if (destination != nullptr) WriteCharCodeUnbounded(code, destination_format, destination + *bytes);
  *bytes += static_cast<size_t>(length);
  return units;
}

// Writes one zero unit of the format, which the caller's buffer needs beyond the field width: %5s
// takes up to six units.
void StoreTerminator(int format, uint8_t* destination, size_t bytes) {
  const int unit = GetCodeFormatUnitSize(format);
  if (destination != nullptr && unit > 0) std::memset(destination + bytes, 0, static_cast<size_t>(unit));
}

}  // namespace scan_detail

int CodeFormatVSScanf(int text_format, int wide, int narrow_argument_format,
                      int wide_argument_format, const void* text, const void* format,
                      va_list arguments) {
  using namespace scan_detail;
  CodeArray text_codes;
  CodeArray format_codes;
  // Failing here, before va_copy, leaves no argument list to end.
  if (!text_codes.Decode(text, text_format) || !format_codes.Decode(format, text_format)) return 0;
  const uint32_t* t = text_codes.codes;
  const uint32_t* f = format_codes.codes;
  const int own_format = wide != 0 ? wide_argument_format : narrow_argument_format;
  const int other_format = wide != 0 ? narrow_argument_format : wide_argument_format;

  va_list args;
  // Pointers are drawn from the copy, so the caller's list is not advanced by this function.
  va_copy(args, arguments);
  int count = 0;
  size_t ti = 0;
  size_t fi = 0;
  bool literal = false;  // the walk stands on a character to be matched as a literal run
  while (f[fi] != 0) {
    // A blank run in the format matches any number of text blanks, including none. If the text
    // ends there, the scan ends too.
    if (!literal && IsBlank(f[fi])) {
      fi += static_cast<size_t>(CountLeadingBlanks(f + fi));
      ti += static_cast<size_t>(CountLeadingBlanks(t + ti));
      if (t[ti] == 0) break;
      continue;
    }
    if (!literal && f[fi] == '%' && f[fi + 1] == '%') {
      // A percent sign matched as text.
      if (t[ti] != 0) ++ti;
      fi += 2;
      continue;
    }
    if (f[fi] != '%' || literal) {
      literal = false;
      // A literal run, up to the next blank or percent sign: compared one by one, each compared
      // text character consumed, the comparison ending at the first mismatch.
      int run = 0;
      // A mismatch does not stop the scan: the rest of the run is only skipped in the format. With
      // format "abc" and text "axc", 'a' matches, 'x' is consumed as the mismatch, and 'c' is left
      // for what follows.
      bool matching = true;
      do {
        if (matching && t[ti] != 0) {
          matching = t[ti] == f[fi];
          ++ti;
        } else {
          matching = false;
        }
        ++fi;
        ++run;
      } while (run < kMaxLiteral && f[fi] != 0 && f[fi] != '%' && !IsBlank(f[fi]));
      continue;
    }

    // A conversion.
    ++fi;
    // A suppressed field is parsed and consumed as usual but takes no argument and is not counted.
    const bool suppress = f[fi] == '*';
    if (suppress) ++fi;
    bool has_width = false;
    long long width = 0;
    if (f[fi] >= '0' && f[fi] <= '9') {
      int used = 0;
      width = ParseDecimalCount(f + fi, &used);
      fi += static_cast<size_t>(used);
      // An explicit width of 0 ends the scan, so from here on a `left` of 0 can only mean a width
      // that has been used up.
      if (width == 0) break;
      has_width = true;
    }
    int size = 0;  // 16, 64, or 1 for "double"
    if (f[fi] == 'h' || f[fi] == 'H') {
      size = 16;
      ++fi;
    } else if (f[fi] == 'I' && f[fi + 1] == '6' && f[fi + 2] == '4') {
      size = 64;
      fi += 3;
    } else if (f[fi] == 'l' || f[fi] == 'L') {
      // This mark matters to the floating-point conversions, where it selects a double; integers
      // with it are still stored in 32 bits.
      size = 1;
      ++fi;
    }
    const uint32_t conversion = f[fi];
    if (conversion == 0) break;
    long long left = has_width ? width : -1;  // units of width left; -1: no limit
    // Leaves -1 alone, so a field without a width is never exhausted.
    auto use = [&left] {
      if (left > 0) --left;
    };
    auto exhausted = [&left] { return left == 0; };

    // A `break` inside the switch leaves only the switch; this flag carries the decision out to
    // the loop.
    bool stop = false;
    switch (conversion) {
      case 'd': case 'D': case 'u': case 'U': case 'x': case 'X':
      case 'o': case 'O': case 'i': case 'I': {
        ti += static_cast<size_t>(CountLeadingBlanks(t + ti));
        if (t[ti] == 0) { stop = true; break; }
        bool negative = false;
        if (t[ti] == '-') {
          negative = true;
          ++ti;
          use();
          // The sign counts towards the width, so %1d on "-5" has no room left for a digit and
          // ends the scan.
          if (exhausted()) { stop = true; break; }
        }
        int radix = 10;
        if (conversion == 'x' || conversion == 'X') radix = 16;
        if (conversion == 'o' || conversion == 'O') radix = 8;
        // Only %i looks for a prefix, and the prefix uses up width as well: "0x1F" gives 31 and
        // "017" gives 15.
        if (conversion == 'i' || conversion == 'I') {
          if (t[ti] == '0') {
            ++ti;
            use();
            if (exhausted() || t[ti] == 0) { stop = true; break; }
            if (t[ti] == 'x') {
              ++ti;
              use();
              radix = 16;
            } else {
              radix = 8;
            }
          }
        }
        uint64_t value = 0;
        int digits = 0;
        while (!exhausted() && digits < kMaxDigits) {
          const int digit = DigitValue(t[ti], radix);
          if (digit < 0) break;
          // Accumulates modulo 2^64, and the store below keeps the low bits: "4294967297" in a
          // 32-bit destination becomes 1.
          value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
          ++digits;
          ++ti;
          use();
        }
        if (digits == 0) { stop = true; break; }
        // Two's complement negation lets signed and unsigned conversions share one path: "-1"
        // stores all one bits in any of the three sizes.
        if (negative) value = 0 - value;
        if (!suppress) {
          // The pointer must have room for 8, 2 or 4 bytes according to the size; memcpy makes no
          // demand on its alignment.
          void* destination = va_arg(args, void*);
          if (size == 64) {
            const uint64_t stored = value;
            std::memcpy(destination, &stored, sizeof stored);
          } else if (size == 16) {
            const uint16_t stored = static_cast<uint16_t>(value);
            std::memcpy(destination, &stored, sizeof stored);
          } else {
            const uint32_t stored = static_cast<uint32_t>(value);
            std::memcpy(destination, &stored, sizeof stored);
          }
          ++count;
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        ti += static_cast<size_t>(CountLeadingBlanks(t + ti));
        if (t[ti] == 0) { stop = true; break; }
        bool negative = false;
        if (t[ti] == '-') {
          negative = true;
          ++ti;
          use();
          if (exhausted()) { stop = true; break; }
        }
        // The digits are gathered into three lists first and given their place values afterwards.
        uint8_t integer_digits[kMaxDigits], fraction_digits[kMaxDigits], exponent_digits[kMaxDigits];
        int integer_count = 0, fraction_count = 0, exponent_count = 0;
        bool point = false, exponent_mark = false, exponent_negative = false;
        while (!exhausted()) {
          const uint32_t c = t[ti];
          if (c >= '0' && c <= '9') {
            const uint8_t digit = static_cast<uint8_t>(c - '0');
            if (exponent_mark) {
              if (exponent_count == kMaxDigits) break;
              exponent_digits[exponent_count++] = digit;
            } else if (point) {
              if (fraction_count == kMaxDigits) break;
              fraction_digits[fraction_count++] = digit;
            } else {
              if (integer_count == kMaxDigits) break;
              integer_digits[integer_count++] = digit;
            }
          } else if (c == '.' && !point) {
            point = true;
          } else if ((c == 'e' || c == 'E') && !exponent_mark) {
            exponent_mark = true;
          } else if ((c == '+' || c == '-') && exponent_mark && exponent_count == 0) {
            // Signs are taken for as long as no exponent digit has come; any minus among them
            // makes the exponent negative.
            if (c == '-') exponent_negative = true;
          } else {
            break;
          }
          ++ti;
          use();
        }
        // One digit on either side of the point is enough: "5." and ".5" are numbers, while "."
        // and "e5" end the scan.
        if (integer_count == 0 && fraction_count == 0) { stop = true; break; }
        // Built from the last digit up: "123" is 3 × 1 + 2 × 10 + 1 × 100. With at most 255
        // digits, `place` stays within the range of a double.
        double integer = 0, place = 1;
        for (int k = integer_count - 1; k >= 0; --k) {
          integer += integer_digits[k] * place;
          place *= 10;
        }
        double fraction = 0;
        place = 1;
        // "25" after the point becomes 2 × 0.1 + 5 × 0.01. Each step rounds, so a different order
        // of summing can change the last bits of the result.
        for (int k = 0; k < fraction_count; ++k) {
          place /= 10;
          fraction += fraction_digits[k] * place;
        }
        if (negative) {
          integer = -integer;
          fraction = -fraction;
        }
        int exponent = 0;
        // The bound is tested before each digit, so the value grows to 999,999 at most and cannot
        // overflow before it is clamped: "e250000" ends as 100,000.
        for (int k = 0; k < exponent_count && exponent < kExponentLimit; ++k) {
          exponent = exponent * 10 + exponent_digits[k];
        }
        if (exponent > kExponentLimit) exponent = kExponentLimit;
        double scale = 1.0;
        // Leaves early once the scale is zero or infinite, since further steps would not change
        // it. For "1.5e-2" the scale is about 0.01 and the value about 0.015.
        for (int k = 0; k < exponent; ++k) {
          if (exponent_negative) {
            scale /= 10;
            if (scale == 0) break;
          } else {
            scale *= 10;
            if (scale > 1.7976931348623157e308) break;
          }
        }
        const double value = (fraction + integer) * scale;
        if (!suppress) {
          void* destination = va_arg(args, void*);
          // Without the l modifier the destination receives a 4-byte float, so a pointer to a
          // double needs %lf.
          if (size == 1) {
            std::memcpy(destination, &value, sizeof value);
          } else {
            const float single = static_cast<float>(value);
            std::memcpy(destination, &single, sizeof single);
          }
          ++count;
        }
        break;
      }
      case 's': case 'S': case 'c': case 'C': {
        const bool characters = conversion == 'c' || conversion == 'C';
        const int destination_format =
            conversion == 's' || conversion == 'c' ? own_format : other_format;
        // Only the string forms skip leading blanks, stop at a blank and get a terminator. The
        // character forms copy blanks too, take one unit unless a width is given, and leave the
        // destination unterminated.
        if (!characters) {
          ti += static_cast<size_t>(CountLeadingBlanks(t + ti));
          if (t[ti] == 0) { stop = true; break; }
        }
        const long long limit = characters ? (has_width ? width : 1) : (has_width ? width : -1);
        uint8_t* destination = suppress ? nullptr : static_cast<uint8_t*>(va_arg(args, void*));
        size_t bytes = 0;
        long long units = 0;
        // The width counts destination units: a character that needs more than are left ends
        // the field and stays in the text.
        while (t[ti] != 0 && (characters || !IsBlank(t[ti])) && (limit < 0 || units < limit)) {
          const int used = StoreChar(t[ti], text_format, destination_format, destination, &bytes,
                                     limit < 0 ? -1 : limit - units);
          if (used < 0) break;
          units += used;
          ++ti;
        }
        if (!characters) StoreTerminator(destination_format, destination, bytes);
        if (!suppress) ++count;
        break;
      }
      case '[': {
        // A set takes no length modifier; with one, the scan ends.
        if (size != 0) { stop = true; break; }
        size_t j = fi + 1;
        bool negate = false;
        if (f[j] == '^') {
          negate = true;
          ++j;
        }
        SetRange members[kMaxSetMembers];
        int member_count = 0;
        bool closed = false;
        // A bracket right after the opening, or after '^', closes the set at once. "[]" therefore
        // matches nothing and "[^]" matches every character.
        if (f[j] == ']') {
          closed = true;
        } else {
          bool after_range = false;
          while (f[j] != 0) {
            const uint32_t c = f[j];
            if (c == ']') {
              closed = true;
              break;
            }
            // The hyphen makes a range only between two characters: in "a-c-e" the second one
            // follows a finished range and is a plain member, as is one just before the closing
            // bracket. Reversed ends are swapped, so "z-a" equals "a-z". Range ends keep only
            // their low 8 bits, while single members keep the full code.
            if (c == '-' && member_count > 0 && !after_range && f[j + 1] != ']' && f[j + 1] != 0) {
              uint32_t low = members[member_count - 1].low & 0xFF;
              uint32_t high = f[j + 1] & 0xFF;
              if (low > high) std::swap(low, high);
              members[member_count - 1] = {low, high};
              after_range = true;
              j += 2;
              continue;
            }
            if (member_count < kMaxSetMembers) members[member_count++] = {c, c};
            after_range = false;
            ++j;
          }
        }
        if (!closed) { stop = true; break; }
        fi = j;  // the closing bracket, passed below like any conversion character
        // Leading blanks are dropped even if the set contains them; a blank can match only after
        // the first other character.
        ti += static_cast<size_t>(CountLeadingBlanks(t + ti));
        if (t[ti] == 0) { stop = true; break; }
        uint8_t* destination = suppress ? nullptr : static_cast<uint8_t*>(va_arg(args, void*));
        size_t bytes = 0;
        long long taken = 0;
        // The width counts characters here, not destination units as for %s.
        while (t[ti] != 0 && (!has_width || taken < width)) {
          bool member = false;
          for (int k = 0; k < member_count && !member; ++k) {
            member = t[ti] >= members[k].low && t[ti] <= members[k].high;
          }
          // Ends the field at a non-member, or at a member when the set is negated: "[^,]" on
          // "ab,c" stores "ab" and leaves the comma.
          if (member == negate) break;
          StoreChar(t[ti], text_format, text_format, destination, &bytes);
          ++ti;
          ++taken;
        }
        StoreTerminator(text_format, destination, bytes);
        if (!suppress) ++count;
        break;
      }
      default:
        // An unknown conversion counts, takes no argument, and is matched as text.
        if (!suppress) ++count;
        // The `continue` skips the step past the conversion character, so the next pass compares
        // that character with the text. The flag is needed for characters such as the blank in "%
        // " or the last sign in "%5%", which would otherwise be taken as format syntax.
        literal = true;
        continue;
    }
    if (stop) break;
    // Steps over the conversion character, or over the closing bracket of a set.
    ++fi;
  }
  va_end(args);
  return count;
}

// Wraps the variable arguments for CodeFormatVSScanf and keeps its result so that the list can be
// ended before returning.
int CodeFormatSScanf(int text_format, int wide, int narrow_argument_format,
                     int wide_argument_format, const void* text, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CodeFormatVSScanf(text_format, wide, narrow_argument_format,
                                       wide_argument_format, text, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace ZiDiv
