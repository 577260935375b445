#pragma once
// The expansion of the texts that event commands show or use: references (variables, strings,
// self variables, system values, database cells and names, picture texts) are replaced by their
// current values and typed control codes become coded sequences (text_codes.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One control code found in a typed text: the byte position of its first character and its
// kind (1 "\\", 2 a backslash before any other character, 10-52 references, 100-150 display
// codes; see text_expansion.cpp).
struct CodeToken {
  size_t position = 0;
  int32_t kind = 0;
  bool operator==(const CodeToken&) const = default;
};

// The codes of a text in text order. With `references_only` only the references are listed
// and carriage returns are left alone. Coded sequences are skipped; a sequence cut short ends
// the scan.
std::vector<CodeToken> ScanTextCodes(std::string_view text, bool references_only);

struct TextExpansionSettings {
  int32_t event_id = -1;
  int32_t common_event_id = -1;
  int32_t map_id = -1;
  bool references_only = false;
  bool with_affixes = false;
  std::string prefix;
  std::string suffix;
  bool allow_number_line = false;
};

// The most an expansion adds to the text it starts from (the text with its prefix and suffix):
// 1 MiB, many times what a full-screen message window shows (a 1920 x 1080 screen holds some
// 32,000 characters of 8 pixels) and far below what exhausts memory. Each pass stops there:
// where references would make the text longer (a string variable that names itself multiplies
// at every pass), it ends with the last whole character within the bound and what lay past it
// is gone (a code never finds its "]" there); test play reports the cut once, and the expansion
// goes on. A text that grows by no more keeps all of it, however long.
inline constexpr size_t kExpansionGrowthLimit = size_t{1} << 20;

// The expanded text. Errors are reported (with the running command's location) and the
// expansion goes on.
std::string ExpandTextCodes(std::string_view text, const TextExpansionSettings& settings);

// The length of the longest start of `text`, at most `limit` bytes long, made of whole
// characters: a coded sequence or a character that the limit or the end of the text cuts
// through is left out. A character's length is judged from its first byte as the media layer
// judges it (a byte that starts none is a character of its own).
size_t CharacterBoundaryWithin(std::string_view text, size_t limit);

}  // namespace engine
