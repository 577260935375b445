// Arbitrary bytes through the conversions of coded texts: the older two-byte form, the typed
// forms back and the backslashes back. None may read outside the text; the two-byte expansion
// never shortens a text and the backslash turn-back never lengthens one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/text_sound/text_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string expanded = engine::ExpandEscapeBytes(text);
  if (expanded.size() < text.size()) __builtin_trap();
  (void)engine::UnescapeControlCodes(text);
  (void)engine::UnescapeControlCodes(expanded);
  if (engine::UnescapeBackslashes(text).size() > text.size()) __builtin_trap();
  return 0;
}
