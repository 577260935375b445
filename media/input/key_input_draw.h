#pragma once
// Drawing of key-input handles: the text with its selection and the edit cursor, scrolled so
// that the cursor stays inside the draw area, and the input method's composition at the cursor
// of the active handle. Everything is drawn with the default font.
#include <cstdint>

namespace ZiDiv {

inline constexpr uint64_t kKeepColor = ~uint64_t{0};

// The colour slots, in order.
enum KeyInputColor {
  kKeyText, kKeyTextEdge, kKeyCursor, kKeySelectedText, kKeySelectedEdge, kKeySelectionBack,
  kKeyCompositionText, kKeyCompositionEdge, kKeyCompositionBack, kKeyCompositionCursor,
  kKeyClauseLine, kKeyConvertedText, kKeyConvertedEdge, kKeyConvertedBack, kKeyCandidateText,
  kKeyCandidateEdge, kKeySelectedCandidateText, kKeySelectedCandidateEdge,
  kKeySelectedCandidateHighlight, kKeyCandidateFrame, kKeyCandidateFill, kKeyModeText,
  kKeyModeEdge, kKeyColorCount
};

// Sets the 23 colours to their defaults for the current screen.
int ResetKeyInputColors();
uint32_t GetKeyInputColor(int slot);
// 17 colours; kKeepColor leaves a slot as it is (see the slots each argument sets).
int SetKeyInputColors(uint64_t text, uint64_t cursor, uint64_t composition_back,
                      uint64_t composition_cursor, uint64_t clause_line, uint64_t converted_back,
                      uint64_t mode_text, uint64_t text_edge, uint64_t selected_candidate_edge,
                      uint64_t mode_edge, uint64_t candidate_frame, uint64_t candidate_fill,
                      uint64_t selection_back, uint64_t selected_text, uint64_t selected_edge,
                      uint64_t composition_text, uint64_t composition_edge);

// 0; -1 for an invalid or finished handle or an empty draw area.
int DrawKeyInputHandle(int x, int y, int handle, int show_candidates);
// 0; -1 without an open input method or when the layout cannot be stored.
int DrawImeComposition(int x, int y, int candidate_rows, int show_candidates);
int DrawWrappedBox(int x1, int y1, int x2, int y2, int line_height, uint32_t color, int fill);

// The line height of key-input text: the default font's size plus three tenths of it.
int KeyInputLineHeight();

}  // namespace ZiDiv
