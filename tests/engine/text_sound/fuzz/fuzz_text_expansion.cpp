// Arbitrary bytes expanded as an event text, with the values of the variables it may name taken
// from the input too (tests/support/expansion_input.h), so that texts name each other and grow
// through them: string variables, a common event's text slots, system strings and database
// texts, each a few bytes or a megabyte. The expansion must end (libFuzzer's -timeout bounds
// each input), stay within the bound, and its scan must list tokens in text order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/text_sound/text_expansion.h"
#include "tests/support/expansion_input.h"
#include "tests/support/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  if (size < 1) return 0;
  const testsupport::ExpansionInput input = testsupport::ReadExpansionInput(data, size);
  testsupport::SetExpansionInputValues(input);
  size_t last = 0;
  for (const engine::CodeToken& token : engine::ScanTextCodes(input.text, input.settings.references_only)) {
    if (token.position < last || token.position >= input.text.size()) __builtin_trap();
    last = token.position + 1;
  }
  const std::string expanded = engine::ExpandTextCodes(input.text, input.settings);
  const size_t affixes = input.settings.with_affixes ? input.settings.prefix.size() + input.settings.suffix.size() : 0;
  if (expanded.size() > input.text.size() + affixes + engine::kExpansionGrowthLimit) __builtin_trap();
  return 0;
}
