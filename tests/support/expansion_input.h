#pragma once
// The input of the text expansion's fuzz target, read the same way by the benchmark that
// measures the texts the fuzzer finds. The first byte chooses references only (bit 0) and the
// message form with number line and affixes (bit 1). The rest is split at each byte 0xFF
// (which no UTF-8 text holds) into the text and then the values of, in turn, the variables of
// kValueIds. A value whose first byte is below 21 is the rest repeated 2^byte times, up to
// 1 MiB (more than the bound); values not given are empty.
//
// Header-only, so that tests_support itself does not depend on the engine; its user also links
// tests_support.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/data/database_fixture.h"

namespace testsupport {

inline constexpr int32_t kExpansionValueIds[] = {
    3000000,    3000001,    3000002,    3000003,     // string variables 0 to 3
    15000005,   15000006,                            // common event 0's text slots 5 and 6
    9900020,    9900026,                             // system strings 20 and 26
    1000000000, 1000000001, 1000000100, 1000000101,  // user database: type 0, data 0 and 1, items 0 and 1
};

struct ExpansionInput {
  engine::TextExpansionSettings settings;  // run by common event 0
  std::string text;
  std::vector<std::string> values;  // of kExpansionValueIds in turn
};

inline std::string ExpansionInputValue(std::string_view part) {
  if (part.empty() || static_cast<uint8_t>(part[0]) > 20) return std::string(part);
  const std::string_view unit = part.substr(1);
  std::string value;
  if (unit.empty()) return value;
  const size_t bytes = std::min((size_t{1} << static_cast<uint8_t>(part[0])) * unit.size(), size_t{1} << 20);
  value.reserve(bytes);
  while (value.size() + unit.size() <= bytes) value.append(unit);
  return value;
}

inline ExpansionInput ReadExpansionInput(const uint8_t* data, size_t size) {
  ExpansionInput input;
  if (size < 1) return input;
  std::vector<std::string_view> parts;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t from = 0;;) {
    const size_t end = rest.find('\xff', from);
    parts.push_back(rest.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  input.text = std::string(parts[0]);
  for (size_t k = 0; k < std::size(kExpansionValueIds); ++k) {
    input.values.push_back(k + 1 < parts.size() ? ExpansionInputValue(parts[k + 1]) : std::string());
  }
  input.settings.common_event_id = 0;
  input.settings.references_only = (data[0] & 1) != 0;
  input.settings.with_affixes = input.settings.allow_number_line = (data[0] & 2) != 0;
  input.settings.prefix = "\\c[1]";
  input.settings.suffix = "\\v[0]";
  return input;
}

// Sets the variables to the input's values.
// Type 0 of the user database, which the values' cells name (two text items and a number item,
// two data entries), is added to a user database without types.
inline void SetExpansionInputValues(const ExpansionInput& input) {
  if (engine::UserDatabase().TypeCount() == 0) {
    data_test_support::AddType(engine::UserDatabase(), "texts", {2000, 2001, 1000}, 2, {"first", "second", "number"});
  }
  engine::VariableStore& store = engine::GetVariableStore();
  for (size_t k = 0; k < input.values.size(); ++k) store.SetString(kExpansionValueIds[k], nullptr, input.values[k]);
}

}  // namespace testsupport
