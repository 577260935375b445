#pragma once
// FontCache: the engine's table of font handles by face slot, outline width, quality and size,
// the four face names of the game's texts and the message icons. Fonts are created on first use
// through the shell's graphics and then found by direct index; once more than 50 were created,
// the next request empties the table first. A saved game can replace a slot's face.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class FontCache {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kEdgeWidths = 10;
  static constexpr int kQualities = 2;
  static constexpr int kListLength = 500;
  static constexpr int kMaxSize = 1024;
  static constexpr int kCreationLimit = 50;
  static constexpr int kIconCount = 10000;

  FontCache();

  // Chooses the faces from "Game.dat" and the language's installed fallback, and the font types
  // and text scale from its font option; empties the table.
  void SelectFontFaces();
  // The font handle for a face slot (0-4), a size, a thickness, an outline width (0-9) and a
  // quality (0 plain, 1 anti-aliased, anything else the game's default). Sizes are clamped to
  // 1..1,024 first.
  int32_t Get(int32_t slot, int32_t size, int32_t thickness, int32_t edge, int32_t quality);
  // Deletes every font handle and leaves each list with 500 empty entries. Icons stay.
  void Clear();
  // A face chosen by the game (kept in the system state so that a save restores it); an empty
  // or missing face gives the slot its "Game.dat" face back. Slot 4 is the default face.
  bool SetFace(int32_t slot, const std::string& name);

  // The list of (slot, outline width, quality).
  std::vector<int32_t>& List(int32_t slot, int32_t edge, int32_t quality) {
    return fontLists[static_cast<size_t>((slot * kEdgeWidths + edge) * kQualities + quality)];
  }

  std::array<std::vector<int32_t>, kSlots * kEdgeWidths * kQualities> fontLists;
  int32_t plainFontType = 0;
  int32_t edgeFontType = 0;
  int32_t createdCount = 0;
  std::array<int32_t, 4> slotCharSet{};
  int32_t defaultQuality = 0;
  std::string defaultFace;
  std::array<std::string, 4> faces;
  int32_t textScale = 100;
  int32_t textCharFormat = 65001;
  // A number of its own for every table: a new one is drawn whenever handles the table held
  // may be gone (it was emptied or a list was cut short), so that a handle kept with the old
  // number is known to be stale.
  uint64_t generation = NextGeneration();
  // Draws the table a new generation number.
  void Renew() { generation = NextGeneration(); }

  // Message icons: graph handles by icon number (0 none) and their sizes.
  std::vector<int32_t> iconHandles;
  std::vector<int32_t> iconWidths = std::vector<int32_t>(kIconCount, 0);
  std::vector<int32_t> iconHeights = std::vector<int32_t>(kIconCount, 0);

 private:
  static uint64_t NextGeneration();
};

// The one font cache of the program.
FontCache& GetFontCache();

}  // namespace engine
