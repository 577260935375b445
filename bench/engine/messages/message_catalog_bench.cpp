// Catalogue lookups against a peer built the plain way: an ordered map from UTF-16 key to UTF-16
// text, the key widened and the text narrowed again with iconv at every lookup.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <map>
#include <string>
#include <vector>

#include "engine/messages/catalog_entries.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"

namespace message_catalog_bench {

// Returns the converted bytes. The buffer is large enough both ways: UTF-8 to UTF-16 at most
// doubles the bytes, and the way back adds at most half. For "abc" it has 14 bytes, 6 are written,
// 8 are left, and the result is cut to 6.
std::string Convert(iconv_t cd, const char* in, size_t in_bytes) {
  std::string out(in_bytes * 2 + 8, '\0');
  char* source = const_cast<char*>(in);
  char* target = out.data();
  size_t target_left = out.size();
  iconv(cd, &source, &in_bytes, &target, &target_left);
  out.resize(out.size() - target_left);
  return out;
}

std::u16string Widen(iconv_t cd, const std::string& text) {
  const std::string bytes = Convert(cd, text.data(), text.size());
  // Two bytes make one char16_t, which needs a little-endian machine, as the converter writes
  // UTF-16LE.
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

struct WideMapCatalog {
  iconv_t to_utf16 = iconv_open("UTF-16LE", "UTF-8");
  iconv_t to_utf8 = iconv_open("UTF-8", "UTF-16LE");
  std::map<std::u16string, std::u16string> table;
  // A returned pointer stays good until the 30th successful lookup after it reuses its slot. A
  // miss returns a literal and uses no slot.
  std::string ring[30];
  int index = 0;

  // Both converters are open by now, since the members' initialisers run before this body.
  WideMapCatalog() {
    for (const MessageCatalogEntry& entry : MessageCatalogEntries()) {
      table[Widen(to_utf16, entry.key)] = Widen(to_utf16, entry.english);
    }
  }
  ~WideMapCatalog() {
    iconv_close(to_utf16);
    iconv_close(to_utf8);
  }
  const char* TextUtf8(const char* key) {
    const auto it = table.find(Widen(to_utf16, key));
    if (it == table.end()) return "<ERROR STRING>";
    index = (index + 1) % 30;
    ring[index] = Convert(to_utf8, reinterpret_cast<const char*>(it->second.data()), it->second.size() * 2);
    return ring[index].c_str();
  }
};

std::vector<const char*> SampleKeys() {
  std::vector<const char*> keys;
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) keys.push_back(entry.key);
  return keys;
}

// Looks the keys up in a fixed scattered order, so that the searches do not repeat one path.
template <class Lookup>
void RunLookups(benchmark::State& state, Lookup lookup) {
  // The peer's table holds the English texts, so the catalogue is set to English as well.
  SetSystemLanguage(kSystemLanguageEnglish);
  const std::vector<const char*> keys = SampleKeys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(keys[i]));
    // The catalogue must not be empty. As 97 is prime, the walk reaches every key unless their
    // number is a multiple of 97; with 100 keys it goes 0, 97, 94, 91.
    i = (i + 97) % keys.size();
  }
}

void BM_CatalogTextUtf8(benchmark::State& state) {
  RunLookups(state, [](const char* key) { return MessageCatalog::TextUtf8(key); });
}
BENCHMARK(BM_CatalogTextUtf8);

void BM_CatalogText(benchmark::State& state) {
  RunLookups(state, [](const char* key) { return MessageCatalog::Text(key); });
}
BENCHMARK(BM_CatalogText);

void BM_PeerWideMapWithIconv(benchmark::State& state) {
  WideMapCatalog peer;
  // Captured by reference, because a copy would close the same converters a second time.
  RunLookups(state, [&peer](const char* key) { return peer.TextUtf8(key); });
}
BENCHMARK(BM_PeerWideMapWithIconv);

}  // namespace message_catalog_bench

BENCHMARK_MAIN();
