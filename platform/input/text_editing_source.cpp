// The input method as the video layer reports it: text-editing events for the composition and
// text-input events for committed text. The desktop draws its own candidate window; clauses and
// candidates never reach the window.
#include <SDL.h>

#include <string>

#include "platform/input/input_method.h"

namespace platform_input {
namespace text_editing_source_detail {

std::u16string Utf16Of(const char* text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) c &= 0x3Fu >> extra;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = c << 6 | (*p & 0x3Fu);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The unit position of a character position.
int UnitOfCharacter(const std::u16string& text, int characters) {
  int units = 0;
  const int size = static_cast<int>(text.size());
  for (int i = 0; i < characters && units < size; ++i) {
    units += text[static_cast<size_t>(units)] >= 0xD800 && text[static_cast<size_t>(units)] <= 0xDBFF ? 2 : 1;
  }
  return units > size ? size : units;
}

class TextEditingEvents final : public ImeSource {
 public:
  void Associate(int) override {}
  void Focus(int) override {}
  bool TranslateEvent(const SDL_Event& event) override {
    switch (event.type) {
      case SDL_TEXTEDITING: {
        const std::u16string text = Utf16Of(event.edit.text);
        const int cursor = UnitOfCharacter(text, event.edit.start < 0 ? 0 : event.edit.start);
        ReportComposition(text.data(), static_cast<int>(text.size()), cursor, nullptr, 0, nullptr);
        return true;
      }
      case SDL_TEXTINPUT: {
        const std::u16string text = Utf16Of(event.text.text);
        int characters = 0;
        for (char16_t unit : text) characters += unit >= 0xDC00 && unit <= 0xDFFF ? 0 : 1;
        if (GetImeAssociated() != 0 || characters > 1) {
          ReportResult(text.data(), static_cast<int>(text.size()));
        } else {
          ReportTypedText(text.data(), static_cast<int>(text.size()));
        }
        return true;
      }
      default: return false;
    }
  }
  void Pump() override {}
  void CancelComposition() override {
    // Restarting text input resets the desktop's composition.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_IsTextInputActive() == SDL_FALSE) return;
    SDL_StopTextInput();
    SDL_StartTextInput();
  }
  int SetComposition(const char16_t*, int) override { return 0; }
  int CanSetComposition() override { return 0; }
  int Reconvert(int, ReconvertString*) override { return 0; }
  void SetCandidatePage(int, int) override {}
  // The desktop shows its own candidate window and hands the composition to the window: that
  // much it does, and nothing else can be asked of it.
  int ShowOwnWindows(int composition, int candidates) override { return composition == 0 && candidates != 0 ? 1 : 0; }
};

}  // namespace text_editing_source_detail

ImeSource& TextEditingSource() {
  static text_editing_source_detail::TextEditingEvents source;
  return source;
}

}  // namespace platform_input
