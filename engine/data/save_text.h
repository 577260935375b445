#pragma once
// What the save frame tells the section readers about the image being read: its version and
// whether its texts are UTF-8. The two-byte escapes of images older than version 125 are
// rewritten by the text front's expansion (RecordNeighbours::ExpandEscapes).
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class BinaryCursor;

inline constexpr int32_t kSaveVersionCurrent = 138;
inline constexpr int32_t kSaveVersionThreeByteEscapes = 125;
inline constexpr int32_t kSaveVersionInt32TextLength = 111;

struct SaveTextForm {
  int32_t version = kSaveVersionCurrent;
  bool utf8 = true;
};
SaveTextForm& SaveImageTextForm();

// Whether a text read from an image older than version 125 has its escapes expanded.
enum class SaveEscapes { kExpand, kKeep };

// Reads one text of a save image: an int32 length (an int16 one before version 111) and as
// many bytes, the text ending at the first zero; converted from the game's code page unless
// the image is UTF-8 (control sequences kept), then escapes expanded before version 125.
// Every save section reads its texts through these, with the form above.
bool ReadSaveText(BinaryCursor& cursor, std::string& out, SaveEscapes escapes = SaveEscapes::kExpand);
// The same with an int32 length whatever the version.
bool ReadSaveTextInt32(BinaryCursor& cursor, std::string& out, SaveEscapes escapes = SaveEscapes::kExpand);
// The same with an int16 length whatever the version.
bool ReadSaveTextInt16(BinaryCursor& cursor, std::string& out, SaveEscapes escapes = SaveEscapes::kExpand);
// Writes a text as int32 L (bytes + 1), the bytes and a zero.
void WriteSaveText(BinaryCursor& cursor, std::string_view text);
// Writes a text as int16 L (bytes + 1), the bytes and a zero; a text longer than 32,766 bytes
// is cut to that length, which the length field can hold.
void WriteSaveTextInt16(BinaryCursor& cursor, std::string_view text);

}  // namespace engine
