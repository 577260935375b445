/*
 * Reads, writes, measures and translates single characters in double-byte code pages, single-byte
 * pages and the UTF forms, and keeps the process's current narrow and wide formats. Decoding goes
 * through ReadLimited, which the public readers and the text walkers share. Translation between a
 * page and Unicode uses per-page tables that BuiltTables fills from the platform's conversion on
 * first use, once per page, after which they are only read. The two directory functions at the end
 * carry a path between the current wide format and the UTF-8 that chdir and getcwd work with,
 * refusing one that cannot be carried whole.
 */
#include "media/core/char_code.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <cstdint>
#include <mutex>

#include "media/core/char_code_units.h"
#include "media/core/win_api_table.h"
#include "platform/codepage/code_page.h"

namespace ZiDiv::char_code_detail {

// In these three, 0 means that nothing has been chosen yet; the getters and the default setup test
// for it.
int g_narrow_format = 0;
int g_wide_format = 0;
int g_char_set_index = 0;

// One page's translation tables: forward goes from a page code to a UTF-16 unit, reverse from a
// unit to a page code, and 0 in either means no entry. The flag once makes the build run a single
// time; built lets later callers skip call_once.
struct CodePageSlot {
  CharCodeFormat format;
  std::once_flag once;
  std::atomic<bool> built{false};
  CodePageTables tables;
  bool lead[256];  // pages 936, 949 and 950: the first bytes of their two-byte characters
};

// Everything but the format starts as zero, so codes that a build does not fill in read as having
// no character.
CodePageSlot g_pages[6] = {{932, {}, {}, {}, {}},  {936, {}, {}, {}, {}},  {949, {}, {}, {}, {}},
                           {950, {}, {}, {}, {}},  {1252, {}, {}, {}, {}}, {32764, {}, {}, {}, {}}};

// Null for a format that has no tables, such as the UTF forms.
CodePageSlot* FindPage(CharCodeFormat format) {
  for (CodePageSlot& page : g_pages)
    if (page.format == format) return &page;
  return nullptr;
}

// Asks the platform for one candidate code. A candidate counts as a character of the page
// only when all its bytes convert into exactly one UTF-16 unit: a double-byte candidate whose
// first byte is itself a character (0x80 is the euro sign in page 936) is two characters, and
// one whose second byte is 0 is a character followed by the terminator. Taking either as a
// double-byte character would make the reverse entry write bytes that read back otherwise.
void AddCandidate(CodePageTables& tables, int platform_page, uint32_t code) {
  char bytes[2];
  int length = 1;
  if (code < 256) {
    bytes[0] = char(code);
  } else {
    // The first byte sits in the high half of the code: 0x82A0 is tried as the bytes 0x82, 0xA0.
    bytes[0] = char(code >> 8);
    bytes[1] = char(code & 0xFF);
    length = 2;
  }
  char16_t units[8];
  if (platform::MultiByteToUtf16(platform_page, bytes, length, units, 8) != 1) return;
  tables.forward[code] = units[0];
  // Candidates arrive in ascending order, so when several codes give the same unit, the reverse
  // entry keeps the highest one while each code keeps its forward entry.
  tables.reverse[units[0]] = uint16_t(code);
}

// Runs under the page's once flag, called from BuiltTables. The single bytes come first, then the
// double-byte range if the page has one, then the corrections.
void BuildPage(CodePageSlot& page) {
  EnsureWinApiTable();
  CodePageTables& tables = page.tables;
  // ISO-8859-15 is built from page 1252 and corrected below; the other formats are themselves the
  // platform's page numbers.
  const int platform_page = page.format == kCharCodeIso8859_15 ? 1252 : page.format;
  for (uint32_t code = 0; code < 256; ++code) AddCandidate(tables, platform_page, code);
  if (page.format == kCharCodeShiftJis) {
    for (uint32_t code = 0x8100; code <= 0xFCFF; ++code)
      if (IsShiftJisLead(uint8_t(code >> 8))) AddCandidate(tables, platform_page, code);
  } else if (page.format == kCharCodeGb2312 || page.format == kCharCodeUhc ||
             page.format == kCharCodeBig5) {
    for (uint32_t code = 0x8000; code <= 0xFFFF; ++code) AddCandidate(tables, platform_page, code);
    // A byte counts as a lead when at least one second byte after it gave a character, so this has
    // to follow the pass that fills the double-byte entries. If 0xB0A1 has an entry, lead[0xB0]
    // becomes true and the inner loop stops.
    for (uint32_t first = 0x80; first <= 0xFF; ++first) {
      for (uint32_t second = 1; second <= 0xFF && !page.lead[first]; ++second)
        page.lead[first] = tables.forward[first << 8 | second] != 0;
    }
  } else if (page.format == kCharCodeIso8859_15) {
    // The eight positions at which ISO-8859-15 differs from ISO-8859-1. The reverse entries
    // the code page 1252 pass wrote stay, so U+00A4 and U+20AC both map to 0xA4.
    static constexpr uint16_t kOverrides[8][2] = {
        {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
        {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
    // Page 1252 has the euro sign at 0x80. That forward entry stays, but the reverse entry for
    // U+20AC moves from 0x80 to 0xA4, so 0x80 read in this format is written back as 0xA4.
    for (const auto& entry : kOverrides) {
      tables.forward[entry[0]] = entry[1];
      tables.reverse[entry[1]] = entry[0];
    }
  }
  // Pairs with the acquire load in BuiltTables: a thread that sees built as true also sees the
  // finished tables. It must stay the last step.
  page.built.store(true, std::memory_order_release);
}

CodePageTables* BuiltTables(CharCodeFormat format) {
  CodePageSlot* page = FindPage(format);
  if (page == nullptr) return nullptr;
  // Threads that arrive during the build wait in call_once until it is done, so none gets
  // half-filled tables.
  if (!page->built.load(std::memory_order_acquire))
    std::call_once(page->once, [page] { BuildPage(*page); });
  return &page->tables;
}

// The format must be one that has a page slot, because the lookup result is used without a null
// test. Bytes below 0x80 are answered without building the tables.
bool IsDoubleBytePageLead(CharCodeFormat format, uint8_t b) {
  if (b < 0x80) return false;
  BuiltTables(format);
  return FindPage(format)->lead[b];
}

// Tables of a page whose build has run; the conversions build them before reading.
const CodePageTables& Tables(CharCodeFormat format) { return FindPage(format)->tables; }

// Decodes one character from at most the available bytes. A result of 0 has two meanings, told
// apart by the length: one unit long for the terminator, 0 for an unknown format, too few bytes or
// a sequence that does not decode. In UTF-16LE, 41 00 gives 0x41 with length 2, 00 00 gives 0 with
// length 2, and a lone 41 gives 0 with length 0.
uint32_t ReadLimited(const uint8_t* p, CharCodeFormat format, ptrdiff_t available, int* length) {
  const int unit = GetCodeFormatUnitSize(format);
  *length = 0;
  if (unit < 0 || available < unit) return 0;
  bool at_terminator = false;
  // The whole unit has to be zero: a single zero byte is an ordinary part of a UTF-16 or UTF-32
  // character.
  switch (unit) {
    case 1: at_terminator = p[0] == 0; break;
    case 2: at_terminator = p[0] == 0 && p[1] == 0; break;
    default: at_terminator = (p[0] | p[1] | p[2] | p[3]) == 0; break;
  }
  if (at_terminator) {
    *length = unit;
    return 0;
  }
  uint32_t code = 0;
  int n = 0;
  switch (format) {
    case kCharCodeShiftJis:
      n = DecodeDoubleByte(p, available, IsShiftJisLead(p[0]), &code);
      break;
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
      n = DecodeDoubleByte(p, available, IsDoubleBytePageLead(format, p[0]), &code);
      break;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
      code = p[0];
      n = 1;
      break;
    case kCharCodeUtf16Le: n = DecodeUtf16<false>(p, available, &code); break;
    case kCharCodeUtf16Be: n = DecodeUtf16<true>(p, available, &code); break;
    case kCharCodeUtf32Le: code = Load32<false>(p); n = 4; break;
    case kCharCodeUtf32Be: code = Load32<true>(p); n = 4; break;
    case kCharCodeUtf8: n = DecodeUtf8(p, available, &code); break;
    default: break;
  }
  if (n <= 0) return 0;
  *length = n;
  return code;
}

}  // namespace ZiDiv::char_code_detail

namespace ZiDiv {

using namespace char_code_detail;

// ---- Current formats ----------------------------------------------------------------------

int SetCharCodeFormat(CharCodeFormat format) {
  ApplyCharCodeFormat(format);
  return 0;
}

// Sets the narrow format and the character set index that goes with it, and gives the wide format
// a value if it has none.
void ApplyCharCodeFormat(CharCodeFormat format) {
  g_narrow_format = format;
  switch (format) {
    case kCharCodeShiftJis: g_char_set_index = 1; break;
    case kCharCodeUhc: g_char_set_index = 2; break;
    case kCharCodeBig5: g_char_set_index = 3; break;
    case kCharCodeGb2312: g_char_set_index = 4; break;
    case kCharCodeWindows1252: g_char_set_index = 5; break;
    case kCharCodeIso8859_15: g_char_set_index = 6; break;
    case kCharCodeUtf8: g_char_set_index = 7; break;
    // Formats without an index of their own keep the current one: ASCII chosen after page 949
    // leaves it at 2. Only an unset index becomes 1.
    default:
      if (g_char_set_index == 0) g_char_set_index = 1;
      break;
  }
  if (g_wide_format == 0) g_wide_format = kCharCodeUtf16Le;
}

void SetWideCharCodeFormat(CharCodeFormat format) { g_wide_format = format; }
void SetCharSetIndex(int index) { g_char_set_index = index; }
int GetCharSetIndex() { return g_char_set_index; }

// The index marks whether a choice has been made: once it is not 0, this returns without touching
// the formats.
void InitDefaultCharCodeFormats() {
  if (g_char_set_index != 0) return;
  EnsureWinApiTable();
  g_wide_format = kCharCodeUtf16Le;
  int index = 1;
  CharCodeFormat format = kCharCodeShiftJis;
  // An OEM page not listed here falls back to Shift_JIS with index 1.
  switch (platform::OemCodePage()) {
    case 936: index = 4; format = kCharCodeGb2312; break;
    case 949: index = 2; format = kCharCodeUhc; break;
    case 950: index = 3; format = kCharCodeBig5; break;
    case 1252: index = 5; format = kCharCodeWindows1252; break;
    case 32764: index = 6; format = kCharCodeIso8859_15; break;
    default: break;
  }
  g_char_set_index = index;
  ApplyCharCodeFormat(format);
}

CharCodeFormat GetCharCodeFormat() {
  if (g_narrow_format == 0) InitDefaultCharCodeFormats();
  return g_narrow_format;
}

CharCodeFormat GetWideCharCodeFormat() {
  if (g_wide_format == 0) InitDefaultCharCodeFormats();
  return g_wide_format;
}

// ---- Single characters --------------------------------------------------------------------

int GetCodeFormatUnitSize(CharCodeFormat format) {
  switch (format) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii:
    case kCharCodeUtf8:
      return 1;
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be:
      return 2;
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be:
      return 4;
    // ReadLimited and TranslateCharCodeBody use this -1 to reject unknown formats, so a new format
    // has to be listed here before they accept it.
    default:
      return -1;
  }
}

// Judges by the first unit alone and does not look at what follows: a Shift_JIS lead byte right
// before the terminator still counts as 2.
int CountCharBytes(const void* text, CharCodeFormat format) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  switch (format) {
    case kCharCodeShiftJis: return IsShiftJisLead(p[0]) ? 2 : 1;
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5: return IsDoubleBytePageLead(format, p[0]) ? 2 : 1;
    case kCharCodeUtf16Le: return IsHighSurrogate(Load16<false>(p)) ? 4 : 2;
    case kCharCodeUtf16Be: return IsHighSurrogate(Load16<true>(p)) ? 4 : 2;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii: return 1;
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be: return 4;
    case kCharCodeUtf8: return Utf8Length(p[0]);
    default: return -1;
  }
}

int GetCharBytesOfFormat(CharCodeFormat format, const void* text) {
  return CountCharBytes(text, format);
}

// Reads with no limit on the length, so the text must be terminated.
uint32_t ReadCharCode(const void* text, CharCodeFormat format, int* byte_length) {
  int length = 0;
  const uint32_t code =
      ReadLimited(static_cast<const uint8_t*>(text), format, PTRDIFF_MAX, &length);
  if (byte_length != nullptr) *byte_length = length;
  return code;
}

uint32_t ReadCharCode(const void* text, CharCodeFormat format, int* byte_length,
                      int* unit_count) {
  int length = 0;
  const uint32_t code =
      ReadLimited(static_cast<const uint8_t*>(text), format, PTRDIFF_MAX, &length);
  if (byte_length != nullptr) *byte_length = length;
  // Adds to the caller's running count instead of setting it; a surrogate pair adds 4 / 2 = 2. The
  // terminator and undecodable bytes add nothing.
  if (unit_count != nullptr && code != 0) *unit_count += length / GetCodeFormatUnitSize(format);
  return code;
}

// Returns 0 and writes nothing when the code has no encoding in the format or does not fit. With a
// null destination it only measures, though the size limit still applies. No terminator is added.
int WriteCharCode(uint32_t code, CharCodeFormat format, void* destination, int size) {
  const int length = EncodedLength(code, format);
  if (length == 0 || size < length) return 0;
  if (destination != nullptr) Encode(code, format, static_cast<uint8_t*>(destination));
  return length;
}

// The caller must provide room for the whole encoded character; a null destination asks for its
// length.
int WriteCharCodeUnbounded(uint32_t code, CharCodeFormat format, void* destination) {
  const int length = EncodedLength(code, format);
  if (length != 0 && destination != nullptr)
    Encode(code, format, static_cast<uint8_t*>(destination));
  return length;
}

// The index counts characters, not bytes. For "ab", index 2 gives the address of the terminator
// and index 3 gives null; undecodable bytes before the index give null too.
const void* GetCharPointerAt(const void* text, CharCodeFormat format, int index) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  for (int i = 0; i < index; ++i) {
    int length = 0;
    if (ReadCharCode(p, format, &length) == 0) return nullptr;
    p += length;
  }
  return p;
}

// Stops at the terminator or at the first undecodable character. To tell which, the directory
// functions pass the count to GetCharPointerAt and compare the result with the real end of the
// text.
int CountCodeFormatChars(const void* text, CharCodeFormat format) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    int length = 0;
    if (ReadCharCode(p, format, &length) == 0) return count;
    p += length;
    ++count;
  }
}

// Returns the size in bytes of the code array, including its closing 0: three characters need 4 *
// (3 + 1) = 16. A null array asks for that size first.
int ConvertToCharCodes(const void* text, CharCodeFormat format, uint32_t* codes) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    int length = 0;
    const uint32_t code = ReadCharCode(p, format, &length);
    if (code == 0) break;
    if (codes != nullptr) codes[count] = code;
    p += length;
    ++count;
  }
  if (codes != nullptr) codes[count] = 0;
  return 4 * (count + 1);
}

// ---- Translation --------------------------------------------------------------------------

uint32_t TranslateCharCode(uint32_t code, CharCodeFormat from, CharCodeFormat to) {
  // The body reads the tables without building them, so both pages have to be ready before it
  // runs. For formats without tables these calls do nothing.
  BuiltTables(from);
  BuiltTables(to);
  return TranslateCharCodeBody(code, from, to);
}

// The tables of any page involved must already be built. A result of 0 means that the code has no
// counterpart or that a format is unknown.
uint32_t TranslateCharCodeBody(uint32_t code, CharCodeFormat from, CharCodeFormat to) {
  if (GetCodeFormatUnitSize(from) < 0 || GetCodeFormatUnitSize(to) < 0) return 0;
  if (from == to || from == kCharCodeAscii) return code;
  const bool from_page = IsCodePage(from);
  const bool to_page = IsCodePage(to);
  // Judged on the code's value alone, without the source page's table: 0xE9 passes unchanged, a
  // double-byte code gives 0.
  if (to == kCharCodeAscii) return code < 256 ? code : 0;
  // Codes beyond the tables name no character of any page.
  if (code > 0xFFFF && (from_page || to_page)) return 0;
  // Page to page goes by way of UTF-16: Shift_JIS 0x82A0 becomes U+3042, then 0xA4A2 in page 936.
  if (from_page && to_page) return Tables(to).reverse[Tables(from).forward[code]];
  if (from_page) return Tables(from).forward[code];
  if (to_page) return Tables(to).reverse[code];
  return code;  // Unicode to Unicode
}

const CodePageTables* GetCodePageTables(CharCodeFormat format) { return BuiltTables(format); }

// ---- Current directory --------------------------------------------------------------------

namespace {

int Utf16Units(const char16_t* text) {
  int units = 0;
  while (text[units] != 0) ++units;
  return units;
}

}  // namespace

// Takes the path in the current wide format and passes through UTF-16LE, where it is checked, to
// UTF-8. Returns -1 for null, for a refused path or when chdir fails; chdir changes the directory
// for the whole process.
int SetCurrentDirectoryText(const char16_t* path) {
  if (path == nullptr) return -1;
  const CharCodeFormat wide = GetWideCharCodeFormat();
  // A path that does not fit the 2,048-byte buffer is refused whole: entering a cut path
  // would change to some other directory.
  constexpr int kPathBytes = 2048;
  // With a null destination the conversion only reports the bytes it needs.
  const int needed = ConvertCodeFormatString(path, -1, wide, nullptr, 0, kCharCodeUtf16Le);
  if (needed <= 0 || needed > kPathBytes) return -1;
  char16_t utf16[kPathBytes / 2];
  ConvertCodeFormatString(path, -1, wide, utf16, kPathBytes, kCharCodeUtf16Le);
  // A high surrogate cut by the terminator ends the text before it: the path without it names
  // another folder, so it is refused as well.
  const int units = Utf16Units(utf16);
  if (GetCharPointerAt(utf16, kCharCodeUtf16Le, CountCodeFormatChars(utf16, kCharCodeUtf16Le)) !=
      utf16 + units)
    return -1;
  // 1,024 UTF-16 units take at most 3 bytes each in UTF-8 (a surrogate pair takes 4 for two
  // units), so 3,072 bytes at most, and the 4,096 here always hold the path.
  char utf8[kPathBytes * 2];
  ConvertCodeFormatString(utf16, -1, kCharCodeUtf16Le, utf8, sizeof utf8, kCharCodeUtf8);
  return chdir(utf8) == 0 ? 0 : -1;
}

char16_t* GetCurrentDirectoryText(char16_t* buffer, int size) {
  const CharCodeFormat wide = GetWideCharCodeFormat();
  constexpr int kUnits = 1024;
  char16_t utf16[kUnits];
  // Stays the result when getcwd fails, the name is not valid UTF-8 or the path is too long for
  // this buffer; the caller then gets an empty text, not an error.
  utf16[0] = 0;
  char utf8[PATH_MAX];
  // A folder name that is not UTF-8 throughout would convert only up to its first refused
  // byte, naming some other folder: such a directory reads as an empty text too.
  if (getcwd(utf8, sizeof utf8) != nullptr &&
      GetCharPointerAt(utf8, kCharCodeUtf8, CountCodeFormatChars(utf8, kCharCodeUtf8)) ==
          utf8 + std::strlen(utf8)) {
    const int needed = ConvertCodeFormatString(utf8, -1, kCharCodeUtf8, nullptr, 0,
                                               kCharCodeUtf16Le);
    if (needed > 0 && needed <= int(sizeof utf16))
      ConvertCodeFormatString(utf8, -1, kCharCodeUtf8, utf16, sizeof utf16, kCharCodeUtf16Le);
  }
  // Runs in the failure cases as well, so that the buffer receives the empty text in the current
  // wide format.
  ConvertCodeFormatString(utf16, -1, kCharCodeUtf16Le, buffer, size, wide);
  return buffer;
}

}  // namespace ZiDiv
