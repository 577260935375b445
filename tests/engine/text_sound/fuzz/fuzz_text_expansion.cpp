// Arbitrary bytes expanded as an event text: the first byte chooses references only (bit 0) and
// the message form with number line and affixes (bit 1); the rest is the text. The expansion
// must stay inside the text and end, and its scan must list tokens in text order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/text_sound/text_expansion.h"
#include "tests/support/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  engine::TextExpansionSettings settings;
  settings.references_only = (data[0] & 1) != 0;
  settings.with_affixes = settings.allow_number_line = (data[0] & 2) != 0;
  settings.prefix = "\\c[1]";
  settings.suffix = "\\v[0]";
  size_t last = 0;
  for (const engine::CodeToken& token : engine::ScanTextCodes(text, settings.references_only)) {
    if (token.position < last || token.position >= text.size()) __builtin_trap();
    last = token.position + 1;
  }
  (void)engine::ExpandTextCodes(text, settings);
  return 0;
}
