#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "engine/data/text_helpers.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace database_csv_detail {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

enum CsvState { kFieldStart = 0, kQuoted = 1, kUnquoted = 2, kAfterQuote = 3 };

// The leading decimal number of a field as the C library reads it (blanks, a sign, digits);
// values beyond the int32 range stop at its ends.
int32_t LeadingNumber(const std::string& text) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) negative = text[k++] == '-';
  int64_t value = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    value = value * 10 + (text[k] - '0');
    if (value > INT64_C(2147483648)) value = INT64_C(2147483648);
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// Bytes the parser acts on; every other byte is only taken into a field.
inline bool IsSpecialCsvByte(char c) { return c == '"' || c == ',' || c == '\r' || c == '\n' || c == '\x01'; }

// The path inside the game folder of a file that an event command names (relative to the
// game folder, or absolute inside it), found on disk with its links followed; nothing when it
// leads out of the folder.
std::optional<std::string> GamePath(const std::string& path) {
  std::string local = path;
  for (char& c : local) c = c == '\\' ? '/' : c;
  return GameFolder()->Resolve(local);
}

}  // namespace database_csv_detail

void Database::BuildCsv(std::string& out, int32_t t, int32_t d, int32_t n) {
  const std::vector<int32_t> kinds = HasType(t) ? type_data[static_cast<size_t>(t)].item_kinds.list()
                                                : std::vector<int32_t>();
  out += database_csv_detail::kByteOrderMark;
  for (size_t i = 0; i < kinds.size(); ++i) {
    out += '"';
    out += ItemName(t, static_cast<int32_t>(i));
    out += "\",";
  }
  out += "\r\n";
  for (int64_t r = d; r < static_cast<int64_t>(d) + n; ++r) {
    const int32_t row = static_cast<int32_t>(r);
    for (size_t i = 0; i < kinds.size(); ++i) {
      const int32_t item = static_cast<int32_t>(i);
      if (IsNumericKind(kinds[i])) {
        out += IntToText(GetNumber(t, row, item));
        out += ',';
      } else if (IsTextKind(kinds[i])) {
        out += '"';
        out += GetText(t, row, item);
        out += "\",";
      }
    }
    out += "\r\n";
  }
}

bool Database::ExportCsv(const std::string& path, int32_t t, int32_t d, int32_t n) {
  std::string text;
  BuildCsv(text, t, d, n);
  const std::optional<std::string> checked = database_csv_detail::GamePath(path);
  return checked.has_value() && WriteWholeGameFile(*checked, text);
}

int32_t Database::ImportCsv(const std::string& path, int32_t t, int32_t d, int32_t n, int32_t mode,
                            const CsvTextBound& bound) {
  std::vector<uint8_t> bytes;
  if (LoadGameFile(path, bytes) != FileLoad::kLoaded) {
    DataServices& services = GetDataServices();
    services.ReportError(FillMessage(MessageCatalog::TextUtf8("データファイル %s がありません"), {path}),
                          services.ErrorLocation(), std::string());
    return 0;
  }
  const std::string text(bytes.begin(), bytes.end());
  return ApplyCsv(text, t, d, n, mode, bound);
}

int32_t Database::ApplyCsv(std::string_view text, int32_t t, int32_t d, int32_t n, int32_t mode,
                           const CsvTextBound& bound) {
  using namespace database_csv_detail;
  text = text.substr(0, text.find('\0'));
  std::vector<int32_t> classes;
  if (HasType(t)) {
    for (int32_t kind : type_data[static_cast<size_t>(t)].item_kinds) classes.push_back(kind / 1000);
  }

  bool utf8 = false;
  if (text.substr(0, 3) == kByteOrderMark) {
    utf8 = true;
    text.remove_prefix(3);
  } else {
    utf8 = IsValidUtf8(std::string(text).c_str());
  }
  DataCursor().utf8 = utf8 ? 1 : 0;

  const size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return 1;
  text.remove_prefix(header_end + 1);

  std::string field;
  int32_t f = 0;
  int64_t r = d;
  int32_t rows = 0;
  int state = kFieldStart;
  const bool store = mode == 1;
  // A count (mode 0) keeps the state at field start through a field's own bytes, but it still
  // knows that an unquoted field has begun: a double quote inside that field is then taken as
  // the reading takes it (ignored), never as the start of a quoted field that would carry the
  // following line feeds. Otherwise a stray quote made the count come out below the rows the
  // reading then stores, and those rows were never made.
  bool unquoted_begun = false;
  auto store_field = [&] {
    if (store && f >= 0 && static_cast<size_t>(f) < classes.size() && r >= INT32_MIN && r <= INT32_MAX) {
      const int32_t row = static_cast<int32_t>(r);
      if (classes[static_cast<size_t>(f)] == 1) {
        if (int32_t* cell = NumberCellAddress(t, row, f)) *cell = LeadingNumber(field);
      } else if (classes[static_cast<size_t>(f)] == 2) {
        std::string value = utf8 ? field : CodePageTextToUtf8(field, GameLocale());
        const size_t keep = bound ? bound(TextBytes(t, row, f), value.size()) : kTextVariableLimit;
        if (value.size() > keep) value.resize(WholeCharactersWithin(value, keep));
        SetText(t, row, f, value);
      }
    }
    field.clear();
  };

  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // A control sequence: 0x01 and a length byte k, k + 1 bytes in all. A length that would be
    // negative as a signed byte is no sequence; the 0x01 is then an ordinary byte.
    if (c == '\x01' && k + 1 < text.size() && static_cast<uint8_t>(text[k + 1]) < 0x80) {
      const size_t length = std::min(static_cast<size_t>(static_cast<uint8_t>(text[k + 1])) + 1, text.size() - k);
      if (state != kAfterQuote) {
        if (state == kFieldStart) {
          if (store) {
            state = kUnquoted;
          } else {
            unquoted_begun = true;
          }
        }
        field.append(text.substr(k, length));
      }
      k += length - 1;
      continue;
    }
    switch (c) {
      case '"':
        if (state == kFieldStart && !unquoted_begun) {
          field.clear();
          state = kQuoted;
        } else if (state == kQuoted) {
          if (k + 1 < text.size() && text[k + 1] == '"') {
            field += '"';
            ++k;
          } else {
            store_field();
            state = kAfterQuote;
          }
        }
        break;
      case ',':
        if (state == kQuoted) {
          field += c;
          break;
        }
        if (state == kFieldStart || state == kUnquoted) store_field();
        ++f;
        state = kFieldStart;
        unquoted_begun = false;
        break;
      case '\r':
        break;
      case '\n':
        if (state == kQuoted) {
          field += "\r\n";
          break;
        }
        if (state == kUnquoted) store_field();
        field.clear();
        ++rows;
        ++r;
        if (rows == n) return rows;
        f = 0;
        state = kFieldStart;
        unquoted_begun = false;
        break;
      default:
        if (state == kFieldStart) {
          if (!store) {
            unquoted_begun = true;
            break;
          }
          field.clear();
          state = kUnquoted;
        }
        if (state == kQuoted || state == kUnquoted) {
          // The whole run of ordinary bytes goes in at once.
          size_t end = k + 1;
          while (end < text.size() && !IsSpecialCsvByte(text[end])) ++end;
          field.append(text.substr(k, end - k));
          k = end - 1;
        }
        break;
    }
  }
  if (state == kFieldStart && f == 0) --r;
  return static_cast<int32_t>(r - d + 1);
}

}  // namespace engine
