#include "engine/messages/message_catalog.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/messages/catalog_entries.h"
#include "engine/messages/system_language.h"
#include "media/core/char_code.h"

namespace message_catalog_detail {

// Keys sorted for binary search, each with the row of its entry. Built once, then read-only.
using KeyIndex = std::vector<std::pair<std::string_view, uint32_t>>;

const KeyIndex& GetKeyIndex() {
  static const KeyIndex index = [] {
    KeyIndex built;
    const std::span<const MessageCatalogEntry> entries = MessageCatalogEntries();
    built.reserve(entries.size());
    for (uint32_t row = 0; row < entries.size(); ++row) built.emplace_back(entries[row].key, row);
    std::sort(built.begin(), built.end());
    return built;
  }();
  return index;
}

// Row of the entry with exactly this key, or -1.
int64_t FindRow(std::string_view key) {
  const KeyIndex& index = GetKeyIndex();
  const auto it = std::lower_bound(index.begin(), index.end(), key,
                                   [](const auto& item, std::string_view k) { return item.first < k; });
  if (it == index.end() || it->first != key) return -1;
  return it->second;
}

// Reads the language once, so that one lookup answers wholly in one language even while another
// thread changes it. Returns the key's row, or -1 on a miss or a language without texts.
int64_t FindCurrentRow(std::string_view key, int32_t& language) {
  language = GetSystemLanguage();
  if (language != kSystemLanguageJapanese && language != kSystemLanguageEnglish) return -1;
  return FindRow(key);
}

const char* RowText(uint32_t row, int32_t language) {
  const MessageCatalogEntry& entry = MessageCatalogEntries()[row];
  return language == kSystemLanguageJapanese ? entry.key : entry.english;
}

// The wide form of a table text (x86-64 keeps char16_t in little-endian order).
std::u16string Utf8ToUtf16(const char* text) {
  const int bytes = ZiDiv::ConvertCodeFormatString(text, -1, ZiDiv::kCharCodeUtf8, nullptr, 0,
                                                   ZiDiv::kCharCodeUtf16Le);
  std::u16string out(static_cast<size_t>(std::max(bytes, 2)) / 2, u'\0');
  ZiDiv::ConvertCodeFormatString(text, -1, ZiDiv::kCharCodeUtf8, out.data(), static_cast<int>(out.size() * 2),
                                 ZiDiv::kCharCodeUtf16Le);
  out.pop_back();  // the terminator, which the string keeps on its own
  return out;
}

// The wide texts of one language, built on the first wide lookup in that language and kept
// until exit, so that no lookup on one thread frees a text another thread still reads.
struct WideTable {
  std::once_flag built;
  std::vector<std::u16string> texts;  // by entry row
};

WideTable g_wide_tables[2];

const WideTable& GetWideTable(int32_t language) {
  WideTable& table = g_wide_tables[language];
  std::call_once(table.built, [&table, language] {
    const std::span<const MessageCatalogEntry> entries = MessageCatalogEntries();
    table.texts.reserve(entries.size());
    for (uint32_t row = 0; row < entries.size(); ++row) table.texts.push_back(Utf8ToUtf16(RowText(row, language)));
  });
  return table;
}

// Each thread has its own ring, so a burst of lookups on one thread never overwrites a text
// that another thread is still using.
struct ResultRing {
  std::string slots[MessageCatalog::kRingSize];
  int32_t index = 0;
};

thread_local ResultRing t_ring;

}  // namespace message_catalog_detail

const char* MessageCatalog::TextUtf8(std::string_view key) {
  namespace detail = message_catalog_detail;
  int32_t language = 0;
  const int64_t row = detail::FindCurrentRow(key, language);
  if (row < 0) return kMissUtf8;
  detail::ResultRing& ring = detail::t_ring;
  ring.index = (ring.index + 1) % kRingSize;
  std::string& slot = ring.slots[ring.index];
  slot.assign(detail::RowText(static_cast<uint32_t>(row), language));
  return slot.c_str();
}

const char16_t* MessageCatalog::Text(std::string_view key) {
  namespace detail = message_catalog_detail;
  int32_t language = 0;
  const int64_t row = detail::FindCurrentRow(key, language);
  if (row < 0) return kMissUtf16;
  return detail::GetWideTable(language).texts[static_cast<size_t>(row)].c_str();
}
