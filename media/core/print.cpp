/*
 * Formats printf-style text into a caller's buffer in a chosen character code. CodeFormatVSnPrintf
 * does the work and the other printing functions end up in it: it decodes the format into 32-bit
 * codes, copies plain text, gathers a directive's flags and sizes in a Directive and hands the
 * argument to a field printer. The field printers write through one shared Output, which holds
 * back room for the terminator, so a text too long for the buffer is cut but still terminated.
 * Long formats, converted strings and very precise floats may borrow work memory, which is freed
 * before the call returns.
 */
#include "media/core/print.h"

#include <cmath>
#include <cstring>

#include "media/core/char_code.h"
#include "media/core/print_float.h"
#include "media/core/string_functions.h"
#include "media/core/work_memory.h"

namespace ZiDiv {

namespace print_detail {

// The upper-case digits start 16 places after the lower-case ones, so moving the table pointer by
// 16 selects the case.
constexpr char kDigitTable[] = "0123456789abcdef0123456789ABCDEF";
// Holds 1,024 codes of four bytes, the closing zero included.
constexpr int kCodeAreaBytes = 4096;
constexpr int kTextAreaBytes = 512;
// From this precision on a float's text moves from the stack to work memory; ParseDecimalCount
// also reads at most this many digits.
constexpr int kLargePrecision = 1024;
// The most fraction or significant digits of a double's text that can be other than zero,
// with room to spare (see PrintFloatField).
constexpr int kExactPrecision = 1100;

// The output buffer and the room rule: a character goes in only when it and a terminator after
// it fit.
struct Output {
  uint8_t* buffer;
  size_t capacity;  // bytes
  size_t used;      // bytes
  int format;
  size_t terminator;  // the unit size
  bool ascii_bytes;   // one-byte format: codes below 0x80 are written as themselves

  // Needs used <= capacity, or the unsigned difference would wrap. The writers keep to that by
  // holding back a terminator, once the capacity is known to hold at least one.
  size_t Room() const { return capacity - used; }

  bool Put(uint32_t code) {
    if (ascii_bytes && code < 0x80) {
      if (Room() < 2) return false;
      buffer[used++] = static_cast<uint8_t>(code);
      return true;
    }
    if (Room() <= terminator) return false;
    // WriteCharCode takes its room as an int, so the bytes left before the terminator are capped
    // at the largest int. A result of 0 or less counts as a character that could not be written.
    size_t room = Room() - terminator;
    if (room > 0x7FFFFFFF) room = 0x7FFFFFFF;
    const int written = WriteCharCode(code, format, buffer + used, static_cast<int>(room));
    if (written <= 0) return false;
    used += static_cast<size_t>(written);
    return true;
  }

  // A count of 0 or less succeeds and writes nothing, so callers may pass a width minus a length
  // unchecked. A run too long for the room is written as far as it fits and then gives false;
  // stopping at the first refused character also keeps a huge width from costing more than the
  // buffer's room.
  bool PutRepeated(uint32_t code, long long count) {
    if (count <= 0) return true;
    // Strictly greater leaves the terminator's byte: a room of 5 takes 4 characters at once, a
    // room of 4 does not.
    if (ascii_bytes && code < 0x80 && Room() > static_cast<unsigned long long>(count)) {
      std::memset(buffer + used, static_cast<int>(code), static_cast<size_t>(count));
      used += static_cast<size_t>(count);
      return true;
    }
    for (long long i = 0; i < count; ++i) {
      if (!Put(code)) return false;
    }
    return true;
  }

  // ASCII text; in a one-byte format a text that fits whole is copied at once.
  bool PutAscii(const char* text, int length) {
    if (ascii_bytes && Room() > static_cast<size_t>(length)) {
      std::memcpy(buffer + used, text, static_cast<size_t>(length));
      used += static_cast<size_t>(length);
      return true;
    }
    for (int i = 0; i < length; ++i) {
      if (!Put(static_cast<uint8_t>(text[i]))) return false;
    }
    return true;
  }
};

// One directive as parsed. The value -1 keeps "not given" apart from an explicit 0, which gives a
// different result for a precision.
struct Directive {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  int length = 0;      // 0 default, 16, 32 or 64 bits
};

// The length of a text in units; the common one-byte case goes straight to strlen.
size_t TextUnits(int format, const void* text) {
  if (GetCodeFormatUnitSize(format) == 1) return std::strlen(static_cast<const char*>(text));
  return static_cast<size_t>(CodeFormatStrLen(format, text));
}

// Writes a field of `length` characters with its fill; `body` writes the characters.
template <typename Body>
void PutPadded(Output& out, const Directive& directive, bool zero_fill, long long fill, Body body) {
  // Fill on the right is made of spaces even when zero_fill is set, and it follows only a body
  // that was written whole, so nothing lands after a cut text.
  if (directive.minus) {
    if (body()) out.PutRepeated(' ', fill);
    return;
  }
  if (out.PutRepeated(zero_fill ? '0' : ' ', fill)) body();
}

// `precision` is the least number of digits, while directive.precision still tells whether the
// format gave one. Callers pass 1 when it gave none, so a plain 0 prints a digit and the zero flag
// stays in force. Example: %+08d with 42 has a sign and two digits, so the fill is 8 - 3 = 5 and
// the text is +0000042.
void PrintIntegerField(Output& out, uint64_t magnitude, bool negative, int radix, bool is_signed,
                       const Directive& directive, bool upper, int precision) {
  const bool zero = directive.zero && !directive.minus && directive.precision < 0;
  char sign = 0;
  if (is_signed && radix == 10) {
    if (negative) {
      sign = '-';
    } else if (directive.plus) {
      sign = '+';
    } else if (directive.space) {
      sign = ' ';
    }
  }
  const char* prefix = "";
  // Signed decimals take no prefix, and for %u neither radix test matches. A value of 0 keeps its
  // prefix: %#x gives 0x0.
  if (directive.alternate && !(is_signed && radix == 10)) {
    if (radix == 8) prefix = "0";
    if (radix == 16) prefix = upper ? "0X" : "0x";
  }
  const int prefix_length = static_cast<int>(std::strlen(prefix));
  const char* table = upper ? kDigitTable + 16 : kDigitTable;
  // The digits are produced from the last, into the end of the area.
  char area[64];
  // 64 characters are ample, as the longest case, a 64-bit value in octal, has 22 digits.
  char* first = area + sizeof area;
  // Constant divisors let the compiler avoid a division instruction per digit.
  if (radix == 10) {
    while (magnitude != 0) {
      *--first = table[magnitude % 10];
      magnitude /= 10;
    }
  } else {
    // Both remaining radixes are powers of two, so a digit is 4 bits with mask 15 or 3 bits with
    // mask 7.
    const int shift = radix == 16 ? 4 : 3;
    const uint64_t mask = static_cast<uint64_t>(radix) - 1;
    while (magnitude != 0) {
      *--first = table[magnitude & mask];
      magnitude >>= shift;
    }
  }
  // The loops give no digit for 0. A precision of 1 or more supplies the zero through
  // precision_zeros below; at precision 0 it has to be placed here.
  if (first == area + sizeof area && precision == 0) *--first = '0';
  const int digits = static_cast<int>(area + sizeof area - first);
  const long long precision_zeros = precision > digits ? precision - digits : 0;
  // Negative when the number is wider than the field or no width was given, and then no fill is
  // written. Example: %8.5d with 42 has 3 precision zeros and 2 digits, so 3 spaces go before
  // 00042.
  const long long fill = static_cast<long long>(directive.width) -
                         (precision_zeros + (sign != 0 ? 1 : 0) + prefix_length + digits);

  // Sign and prefix are kept apart from the digits because zero fill goes between the two, while
  // space fill goes before both.
  auto head = [&] { return (sign == 0 || out.Put(sign)) && out.PutAscii(prefix, prefix_length); };
  auto number = [&] { return out.PutRepeated('0', precision_zeros) && out.PutAscii(first, digits); };
  if (directive.minus) {
    if (head() && number()) out.PutRepeated(' ', fill);
  } else if (zero) {
    if (head() && out.PutRepeated('0', fill)) number();
  } else {
    if (out.PutRepeated(' ', fill) && head()) number();
  }
}

void PrintCharField(Output& out, uint32_t code, int argument_format, const Directive& directive) {
  const int unit = GetCodeFormatUnitSize(argument_format);
  // The argument arrives widened to an int, so only the bits of one unit are kept: a char of -23
  // becomes 0xE9 rather than 0xFFFFFFE9.
  if (unit == 1) code &= 0xFF;
  if (unit == 2) code &= 0xFFFF;
  if (argument_format != out.format) code = TranslateCharCode(code, argument_format, out.format);
  // The character counts as one column however many units it takes in the output, and a precision
  // has no effect. A width of 5 gives 4 fill characters.
  const long long fill = directive.width >= 2 ? directive.width - 1 : 0;
  PutPadded(out, directive, directive.zero, fill, [&] { return out.Put(code); });
}

void PrintStringField(Output& out, const void* text, int argument_format, const Directive& directive) {
  // A null text leaves out the whole field, its fill included.
  if (text == nullptr) return;
  uint8_t stack_area[kTextAreaBytes];
  void* allocated = nullptr;
  const uint8_t* source = static_cast<const uint8_t*>(text);
  if (argument_format != out.format) {
    const size_t units = TextUnits(argument_format, text);
    // Allows eight output units for each input unit, terminator included. For one-byte output, 63
    // units need 512 bytes and still fit the stack area; 64 need 520 and go to work memory.
    const size_t size = (units + 1) * out.terminator * 8;
    uint8_t* area = stack_area;
    if (size > sizeof stack_area) {
      allocated = AllocateWorkMemory(size, __FILE__, __LINE__);
      if (allocated == nullptr) return;
      area = static_cast<uint8_t*>(allocated);
    }
    const int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    if (ConvertCodeFormatString(text, -1, argument_format, area, limit, out.format) <= 0) {
      // A failed conversion becomes an empty text, so the field still prints its fill.
      std::memset(area, 0, out.terminator);
    }
    source = area;
  }
  // Length, width and precision count units of the output format, not characters: a three-byte
  // UTF-8 character counts as 3. The text is measured whole before the precision cuts it, so it
  // must be terminated even when a precision is given.
  size_t length = TextUnits(out.format, source);
  if (directive.precision >= 0 && length > static_cast<size_t>(directive.precision)) {
    length = static_cast<size_t>(directive.precision);
  }
  const long long fill = directive.width - static_cast<long long>(length);
  PutPadded(out, directive, directive.zero, fill, [&] {
    size_t bytes = length * out.terminator;
    bool whole = true;
    // Keeps as many whole units as fit before the terminator: with two-byte units and 8 bytes of
    // room, 6 bytes are copied. Returning false then holds back any fill on the right.
    if (out.Room() < bytes + out.terminator) {
      bytes = out.Room() > out.terminator
                  ? (out.Room() - out.terminator) / out.terminator * out.terminator
                  : 0;
      whole = false;
    }
    std::memcpy(out.buffer + out.used, source, bytes);
    out.used += bytes;
    return whole;
  });
  // `source` may point into this area, so it can be released only after the field is written.
  if (allocated != nullptr) FreeWorkMemory(allocated);
}

void PrintFloatField(Output& out, double value, char conversion, const Directive& directive) {
  const bool special = std::isnan(value) || std::isinf(value);
  // The sign is taken off here and written separately, so that zero fill can go behind it. A NaN
  // or a negative zero does not count as negative; minus infinity does.
  const bool negative = !std::isnan(value) && value < 0;
  const double magnitude = negative ? -value : value;
  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (directive.plus) {
    sign = '+';
  } else if (directive.space) {
    sign = ' ';
  }
  int precision = directive.precision;
  // Digits past kExactPrecision are zeros in every form: a double's decimal expansion ends
  // 1,074 places after the point and holds at most 767 significant digits, its hexadecimal one
  // 13 digits after the point, and the rounding digit beyond them is a zero too. So the text is
  // built with at most kExactPrecision digits and the rest are written as a run of zeros, which
  // the room rule cuts: the time and memory of a field never follow a huge precision.
  const int built_precision = precision > kExactPrecision ? kExactPrecision : precision;
  char stack_area[FloatTextCapacity(kLargePrecision)];
  char* text = stack_area;
  void* allocated = nullptr;
  // The stack area is sized for a precision of 1,024. If the work memory cannot be had, the
  // precision drops to that size and the field is printed with fewer digits instead of being lost.
  if (precision >= kLargePrecision) {
    allocated = AllocateWorkMemory(FloatTextCapacity(built_precision), __FILE__, __LINE__);
    if (allocated != nullptr) {
      text = static_cast<char*>(allocated);
    } else {
      precision = kLargePrecision;
    }
  }
  // Worked out again because the precision may just have been lowered; built_precision could then
  // be more than the stack area holds.
  const int text_precision = precision > kExactPrecision ? kExactPrecision : precision;
  const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
  int length;
  if (special) {
    length = FormatSpecialFloat(std::isnan(value), conversion, text_precision, directive.alternate, text);
  } else {
    // Six digits is the default for all the conversions, a and A included; the g form below also
    // raises a precision of 0 to 1.
    const int p = text_precision < 0 ? 6 : text_precision;
    switch (conversion) {
      case 'f':
        length = FormatFixedFloat(magnitude, p, directive.alternate, text);
        break;
      case 'e':
      case 'E':
        length = FormatExponentFloat(magnitude, p, directive.alternate, upper, text);
        break;
      case 'g':
      case 'G':
        length = FormatShortestFloat(magnitude, text_precision == 0 ? 1 : p, directive.alternate, upper,
                                     text);
        break;
      default:
        length = FormatHexFloat(magnitude, p, directive.alternate, upper, text);
        break;
    }
  }
  // The zeros the built text leaves out go after its last digit: before the exponent of the
  // e and a forms, at the end otherwise; the g form drops trailing zeros unless "#" keeps them.
  long long zeros = precision > kExactPrecision ? static_cast<long long>(precision) - kExactPrecision : 0;
  // Marks where the extra zeros go in. %.1500e builds 1,100 digits, and the other 400 zeros are
  // written at this point, ahead of the exponent.
  int split = length;
  if (zeros > 0) {
    const char lower_mark = conversion == 'a' || conversion == 'A' ? 'p' : 'e';
    const char upper_mark = conversion == 'a' || conversion == 'A' ? 'P' : 'E';
    if (conversion != 'f') {
      // The exponent is at the end, so the search runs backwards. A g text without an exponent has
      // no mark to find, and its split stays at the end.
      for (int i = length - 1; i >= 0; --i) {
        if (text[i] == lower_mark || text[i] == upper_mark) {
          split = i;
          break;
        }
      }
    }
    if ((conversion == 'g' || conversion == 'G') && !directive.alternate) zeros = 0;
    if ((conversion == 'g' || conversion == 'G') && special) zeros = 0;
  }
  // Unlike an integer field, a float keeps its zero flag when a precision is given: %08.2f with
  // -3.14159 has a sign and four characters, so 3 zeros go between them, giving -0003.14.
  const bool zero = directive.zero && !directive.minus;
  const long long fill = static_cast<long long>(directive.width) - (sign != 0 ? 1 : 0) - length - zeros;
  auto body = [&] {
    return out.PutAscii(text, split) && out.PutRepeated('0', zeros) &&
           out.PutAscii(text + split, length - split);
  };
  if (directive.minus) {
    if ((sign == 0 || out.Put(sign)) && body()) out.PutRepeated(' ', fill);
  } else if (zero) {
    if ((sign == 0 || out.Put(sign)) && out.PutRepeated('0', fill)) body();
  } else {
    if (out.PutRepeated(' ', fill) && (sign == 0 || out.Put(sign))) body();
  }
  if (allocated != nullptr) FreeWorkMemory(allocated);
}

// ConvertToCharCodes for the one-byte formats, where every byte below 0x80 is a character of
// its own: those are taken as they are and only the others are read as characters.
void DecodeOneByteText(const uint8_t* text, int format, uint32_t* codes) {
  // The caller has made sure the area is large enough; nothing here checks it.
  size_t count = 0;
  for (;;) {
    const uint8_t byte = *text;
    if (byte != 0 && byte < 0x80) {
      codes[count++] = byte;
      ++text;
      continue;
    }
    int length = 0;
    const uint32_t code = byte == 0 ? 0 : ReadCharCode(text, format, &length);
    // Stops at the terminator, and also at a character that ReadCharCode gives as 0, so the rest
    // of such a format is not printed.
    if (code == 0) break;
    codes[count++] = code;
    text += length;
  }
  codes[count] = 0;
}

// Decodes the format string into codes: into the stack area when it fits, else into work
// memory. Null when the work memory cannot be had.
uint32_t* DecodeFormat(const void* format, int format_code, uint32_t* stack_area,
                       void** allocated) {
  *allocated = nullptr;
  const int unit = GetCodeFormatUnitSize(format_code);
  // A character takes at least one unit, so a short text fits without measuring it.
  if ((TextUnits(format_code, format) + 1) * 4 <= kCodeAreaBytes) {
    if (unit == 1) {
      DecodeOneByteText(static_cast<const uint8_t*>(format), format_code, stack_area);
    } else {
      ConvertToCharCodes(format, format_code, stack_area);
    }
    return stack_area;
  }
  // The null target only measures, in bytes of codes. A format with many units can still fit the
  // stack area: 1,500 bytes of three-byte characters are just 500 codes, or 2,000 bytes.
  const int size = ConvertToCharCodes(format, format_code, nullptr);
  if (size <= kCodeAreaBytes) {
    ConvertToCharCodes(format, format_code, stack_area);
    return stack_area;
  }
  *allocated = AllocateWorkMemory(static_cast<size_t>(size) + 64, __FILE__, __LINE__);
  // On success the caller must free *allocated once it has finished with the codes; it stays null
  // whenever the stack area is used.
  if (*allocated == nullptr) return nullptr;
  uint32_t* codes = static_cast<uint32_t*>(*allocated);
  ConvertToCharCodes(format, format_code, codes);
  return codes;
}

// '0' is not listed because the parser handles it in a branch of its own.
bool IsFlag(uint32_t c) { return c == ' ' || c == '#' || c == '+' || c == '-'; }

}  // namespace print_detail

// Reads digits up to the first other code, which the closing zero also is. Without a digit it
// gives 0 with *used at 0, so "%.f" means precision 0. Values wrap modulo 2^32: 4294967297 gives
// 1.
uint32_t ParseDecimalCount(const uint32_t* codes, int* used) {
  uint32_t value = 0;
  int count = 0;
  while (count < print_detail::kLargePrecision && codes[count] >= '0' && codes[count] <= '9') {
    value = value * 10u + (codes[count] - '0');
    ++count;
  }
  *used = count;
  return value;
}

// The capacity and the result count units of the output format, and the result leaves out the
// terminator. Gives 0 without a usable buffer and -1, with the buffer untouched, when there is no
// memory for the decoded format. Text that is cut is not reported: the result is then the number
// of units that were stored.
int CodeFormatVSnPrintf(int output_format, int wide, int narrow_argument_format,
                        int wide_argument_format, void* buffer, int capacity, const void* format,
                        va_list arguments) {
  using namespace print_detail;
  const int unit = GetCodeFormatUnitSize(output_format);
  // Without a buffer there is no room for the terminator.
  if (unit <= 0 || buffer == nullptr) return 0;
  uint32_t stack_codes[kCodeAreaBytes / 4];
  void* allocated = nullptr;
  const uint32_t* codes = DecodeFormat(format, output_format, stack_codes, &allocated);
  if (codes == nullptr) return -1;

  Output out{static_cast<uint8_t*>(buffer),
             capacity > 0 ? static_cast<size_t>(capacity) * static_cast<size_t>(unit) : 0,
             0,
             output_format,
             static_cast<size_t>(unit),
             unit == 1};
  // Has to come before any writing: the terminator is stored at the end without another check, and
  // Room() relies on it too.
  if (out.capacity < out.terminator) {
    if (allocated != nullptr) FreeWorkMemory(allocated);
    return 0;
  }
  // %s and %c use the format of the call's own kind, %S and %C the opposite one, so `wide` swaps
  // the two.
  const int own_format = wide != 0 ? wide_argument_format : narrow_argument_format;
  const int other_format = wide != 0 ? narrow_argument_format : wide_argument_format;

  va_list args;
  // Arguments are read from a copy, so the caller's list is not advanced.
  va_copy(args, arguments);
  size_t i = 0;
  while (codes[i] != 0) {
    const uint32_t c = codes[i];
    if (out.ascii_bytes && c < 0x80 && c != '%') {
      // A run of ASCII text goes in as bytes while it fits.
      size_t end = i;
      while (codes[end] != 0 && codes[end] < 0x80 && codes[end] != '%') ++end;
      // A run that does not fit falls through to Put, which adds its characters one by one until
      // the room is gone.
      if (out.Room() > end - i) {
        for (; i < end; ++i) out.buffer[out.used++] = static_cast<uint8_t>(codes[i]);
        continue;
      }
    }
    // "%%" prints one percent sign and moves on by two codes. Looking one code ahead is within
    // bounds, as codes[i] is not the closing zero.
    if (c != '%' || codes[i + 1] == '%') {
      if (!out.Put(c)) break;
      i += c == '%' ? 2 : 1;
      continue;
    }
    // A directive: flags, width, precision, length, conversion.
    Directive directive;
    size_t j = i + 1;
    enum { kFlags, kAfterWidth, kAfterPrecision, kAfterLength } phase = kFlags;
    bool converted = false;
    bool abandoned = false;
    // The phases only move forward, so a part that comes out of order, such as a flag after the
    // width, reaches the switch as a conversion character and abandons the directive.
    while (!converted && !abandoned && codes[j] != 0) {
      const uint32_t k = codes[j];
      if (phase == kFlags && IsFlag(k)) {
        directive.minus |= k == '-';
        directive.plus |= k == '+';
        directive.space |= k == ' ';
        directive.alternate |= k == '#';
        ++j;
      } else if (phase == kFlags && k == '0') {
        directive.zero = true;
        ++j;
      } else if (phase == kFlags && k >= '1' && k <= '9') {
        int used = 0;
        directive.width = static_cast<int>(ParseDecimalCount(codes + j, &used));
        j += static_cast<size_t>(used);
        phase = kAfterWidth;
      } else if (phase == kFlags && k == '*') {
        const int width = va_arg(args, int);
        // A negative width from the arguments counts as no width; it does not turn on left
        // justification.
        directive.width = width < 0 ? -1 : width;
        ++j;
        phase = kAfterWidth;
      } else if ((phase == kFlags || phase == kAfterWidth) && k == '.') {
        ++j;
        if (codes[j] == '*') {
          const int precision = va_arg(args, int);
          // A negative precision from the arguments is the same as none, so the conversion's
          // default applies.
          directive.precision = precision < 0 ? -1 : precision;
          ++j;
        } else {
          int used = 0;
          directive.precision = static_cast<int>(ParseDecimalCount(codes + j, &used));
          j += static_cast<size_t>(used);
        }
        phase = kAfterPrecision;
      } else if (phase != kAfterLength && (k == 'h' || k == 'l' || k == 'w' || k == 'I')) {
        if (k == 'h') {
          directive.length = 16;
          ++j;
        } else if (k == 'l' && codes[j + 1] == 'l') {
          directive.length = 64;
          j += 2;
        } else if (k == 'I' && codes[j + 1] == '3' && codes[j + 2] == '2') {
          directive.length = 32;
          j += 3;
        } else if (k == 'I' && codes[j + 1] == '6' && codes[j + 2] == '4') {
          directive.length = 64;
          j += 3;
        } else {
          directive.length = 32;
          ++j;
        }
        phase = kAfterLength;
      } else {
        converted = true;
        switch (k) {
          case 'd':
          case 'i': {
            int64_t value;
            if (directive.length == 64) {
              value = va_arg(args, long long);
            } else if (directive.length == 16) {
              // A short arrives promoted to int, so it is read as an int and then cut: 40000
              // prints as -25536.
              value = static_cast<int16_t>(va_arg(args, int));
            } else {
              value = va_arg(args, int);
            }
            const bool negative = value < 0;
            // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
            // magnitude 2^63 does not fit int64_t.
            const uint64_t magnitude =
                negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            PrintIntegerField(out, magnitude, negative, 10, true, directive, false,
                              directive.precision < 0 ? 1 : directive.precision);
            break;
          }
          case 'u':
          case 'o':
          case 'x':
          case 'X': {
            uint64_t value;
            if (directive.length == 64) {
              value = va_arg(args, unsigned long long);
            } else if (directive.length == 16) {
              value = static_cast<uint16_t>(va_arg(args, unsigned));
            } else {
              value = va_arg(args, unsigned);
            }
            const int radix = k == 'u' ? 10 : (k == 'o' ? 8 : 16);
            PrintIntegerField(out, value, false, radix, false, directive, k == 'X',
                              directive.precision < 0 ? 1 : directive.precision);
            break;
          }
          case 'p': {
            const uint64_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // The copy overrides any precision given, so a pointer is printed with all its digits
            // in upper case, 16 of them where pointers have 8 bytes. Having a precision also
            // switches the zero flag off.
            Directive pointer = directive;
            pointer.precision = static_cast<int>(sizeof(void*) * 2);
            PrintIntegerField(out, value, false, 16, false, pointer, true, pointer.precision);
            break;
          }
          case 'e':
          case 'E':
          case 'f':
          case 'g':
          case 'G':
          case 'a':
          case 'A':
            PrintFloatField(out, va_arg(args, double), static_cast<char>(k), directive);
            break;
          case 'c':
            PrintCharField(out, va_arg(args, unsigned), own_format, directive);
            break;
          case 'C':
            PrintCharField(out, va_arg(args, unsigned), other_format, directive);
            break;
          case 's':
            PrintStringField(out, va_arg(args, const void*), own_format, directive);
            break;
          case 'S':
            PrintStringField(out, va_arg(args, const void*), other_format, directive);
            break;
          // Accepted but printed as nothing. No argument is taken, so one passed for it would be
          // read by the next directive.
          case 'n':
          case 'Z':
            break;
          default:
            converted = false;
            abandoned = true;
            break;
        }
      }
    }
    // The text from '%' up to the unknown character is dropped: "%5q" prints q. As j is past i,
    // the loop still moves forward. An argument already taken by '*' stays taken.
    if (abandoned) {
      i = j;  // the offending character is read again as text
      continue;
    }
    if (!converted) break;  // the format ended inside the directive
    i = j + 1;
    // Once no further character can fit, the remaining directives are skipped and their arguments
    // are not read.
    if (out.Room() <= out.terminator) break;
  }
  va_end(args);
  // The room rule has kept this many bytes free, so the terminator fits even after a cut.
  std::memset(out.buffer + out.used, 0, out.terminator);
  if (allocated != nullptr) FreeWorkMemory(allocated);
  return static_cast<int>(out.used / out.terminator);
}

int CodeFormatSnPrintf(int output_format, int wide, int narrow_argument_format,
                       int wide_argument_format, void* buffer, int capacity, const void* format,
                       ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = CodeFormatVSnPrintf(output_format, wide, narrow_argument_format,
                                         wide_argument_format, buffer, capacity, format,
                                         arguments);
  va_end(arguments);
  return result;
}

int CodeFormatSPrintf(int output_format, int wide, int narrow_argument_format,
                      int wide_argument_format, void* buffer, const void* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // No size is known here, so the limit is the largest int and the buffer must be big enough for
  // the whole text and its terminator.
  const int result = CodeFormatVSnPrintf(output_format, wide, narrow_argument_format,
                                         wide_argument_format, buffer, 0x7FFFFFFF, format,
                                         arguments);
  va_end(arguments);
  return result;
}

int CodeFormatVSPrintf(int output_format, int wide, int narrow_argument_format,
                       int wide_argument_format, void* buffer, const void* format,
                       va_list arguments) {
  return CodeFormatVSnPrintf(output_format, wide, narrow_argument_format, wide_argument_format,
                             buffer, 0x7FFFFFFF, format, arguments);
}

int CharSnPrintf(char* buffer, int capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The character code is looked up on each call and used for the output, the format string and %s
  // alike, so the three have to agree.
  const int narrow = GetCharCodeFormat();
  const int result = CodeFormatVSnPrintf(narrow, 0, narrow, GetWideCharCodeFormat(), buffer,
                                         capacity, format, arguments);
  va_end(arguments);
  return result;
}

int WideVSnPrintf(char16_t* buffer, int capacity, const char16_t* format, va_list arguments) {
  const int wide = GetWideCharCodeFormat();
  return CodeFormatVSnPrintf(wide, 1, GetCharCodeFormat(), wide, buffer, capacity, format,
                             arguments);
}

int WideSnPrintf(char16_t* buffer, int capacity, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = WideVSnPrintf(buffer, capacity, format, arguments);
  va_end(arguments);
  return result;
}

int WideSPrintf(char16_t* buffer, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The buffer's size is not checked in practice; the caller must provide room for the full text.
  const int result = WideVSnPrintf(buffer, 0x7FFFFFFF, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace ZiDiv
