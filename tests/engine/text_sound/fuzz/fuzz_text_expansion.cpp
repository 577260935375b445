// Arbitrary bytes expanded as an event text, with the values of the variables it may name taken
// from the input too, so that texts name each other and grow through them. The first byte
// chooses references only (bit 0) and the message form with number line and affixes (bit 1).
// The rest is split at each byte 0xFF (which no UTF-8 text holds) into the text and then the
// values of, in turn: string variables 0 to 3, the text slots 5 and 6 of common event 0 (the
// running one), system strings 20 and 26, and the two text items of the user database's data 0
// and 1 of type 0. A value whose first byte is below 21 is the rest repeated 2^byte times (up
// to 1 MiB, more than the bound), so that values reach and pass it. Values not given are empty.
// The expansion must end (libFuzzer's -timeout bounds each input), stay within the bound, and
// its scan must list tokens in text order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/fuzz_engine.h"

namespace {

constexpr int32_t kValueIds[] = {
    3000000,    3000001,    3000002,    3000003,     // string variables 0 to 3
    15000005,   15000006,                            // common event 0's text slots 5 and 6
    9900020,    9900026,                             // system strings 20 and 26
    1000000000, 1000000001, 1000000100, 1000000101,  // user database: type 0, data 0 and 1, items 0 and 1
};

// Type 0 of the user database: two text items and a number item, two data entries.
void AddTextType() {
  if (engine::UserDatabase().TypeCount() == 0) {
    data_test_support::AddType(engine::UserDatabase(), "texts", {2000, 2001, 1000}, 2, {"first", "second", "number"});
  }
}

std::string Value(std::string_view part) {
  if (part.empty() || static_cast<uint8_t>(part[0]) > 20) return std::string(part);
  const std::string_view unit = part.substr(1);
  std::string value;
  if (unit.empty()) return value;
  const size_t times = size_t{1} << static_cast<uint8_t>(part[0]);
  const size_t bytes = std::min(times * unit.size(), size_t{1} << 20);
  value.reserve(bytes);
  while (value.size() + unit.size() <= bytes) value.append(unit);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  AddTextType();
  if (size < 1) return 0;
  std::vector<std::string_view> parts;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t from = 0;;) {
    const size_t end = rest.find('\xff', from);
    parts.push_back(rest.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  engine::VariableStore& store = engine::GetVariableStore();
  for (size_t k = 0; k < std::size(kValueIds); ++k) {
    store.SetString(kValueIds[k], nullptr, k + 1 < parts.size() ? Value(parts[k + 1]) : std::string());
  }
  const std::string_view text = parts[0];
  engine::TextExpansionSettings settings;
  settings.common_event_id = 0;
  settings.references_only = (data[0] & 1) != 0;
  settings.with_affixes = settings.allow_number_line = (data[0] & 2) != 0;
  settings.prefix = "\\c[1]";
  settings.suffix = "\\v[0]";
  size_t last = 0;
  for (const engine::CodeToken& token : engine::ScanTextCodes(text, settings.references_only)) {
    if (token.position < last || token.position >= text.size()) __builtin_trap();
    last = token.position + 1;
  }
  const std::string expanded = engine::ExpandTextCodes(text, settings);
  const size_t framed = text.size() + (settings.with_affixes ? settings.prefix.size() + settings.suffix.size() : 0);
  if (expanded.size() > framed + engine::kExpansionGrowthLimit) __builtin_trap();
  return 0;
}
