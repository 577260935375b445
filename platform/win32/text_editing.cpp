#include "platform/win32/text_editing.h"

#include <SDL.h>

#include <deque>
#include <string>

#include "platform/win32/window_internal.h"

namespace platform {
namespace text_editing_detail {

struct EditingState {
  int associated = 0;
  bool composing = false;
  std::u16string composition;
  int cursor = 0;
  std::deque<std::u16string> results;
};

EditingState& Editing() {
  static EditingState state;
  return state;
}

// The unit position of a character position.
int UnitOfCharacter(const std::u16string& text, int characters) {
  int units = 0;
  for (int i = 0; i < characters && units < static_cast<int>(text.size()); ++i) {
    units += text[static_cast<size_t>(units)] >= 0xD800 && text[static_cast<size_t>(units)] <= 0xDBFF ? 2 : 1;
  }
  return units > static_cast<int>(text.size()) ? static_cast<int>(text.size()) : units;
}

int CopyOut(const std::u16string& text, char16_t* buffer, std::size_t units) {
  if (buffer == nullptr || units == 0) return static_cast<int>(text.size());
  std::size_t n = text.size() < units - 1 ? text.size() : units - 1;
  text.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace text_editing_detail

using text_editing_detail::CopyOut;
using text_editing_detail::Editing;
using text_editing_detail::EditingState;
using text_editing_detail::UnitOfCharacter;

void SetImeAssociated(int associated) { Editing().associated = associated != 0 ? 1 : 0; }
int GetImeAssociated() { return Editing().associated; }

int ReadImeComposition(char16_t* buffer, std::size_t units) { return CopyOut(Editing().composition, buffer, units); }

int GetImeCompositionCursor() { return Editing().cursor; }

int ReadImeResultText(char16_t* buffer, std::size_t units) {
  EditingState& state = Editing();
  if (state.results.empty()) return -1;
  std::u16string text = std::move(state.results.front());
  state.results.pop_front();
  return CopyOut(text, buffer, units);
}

void CancelImeComposition() {
  EditingState& state = Editing();
  state.composition.clear();
  state.cursor = 0;
}

void SetImeCompositionForTest(const char16_t* text, int cursor) {
  EditingState& state = Editing();
  state.composition = text;
  state.cursor = cursor;
}

namespace window_system_detail {

bool TranslateTextEvent(WindowHandle window, const SDL_Event& event) {
  EditingState& state = Editing();
  switch (event.type) {
    case SDL_TEXTEDITING: {
      std::u16string text = window_system_detail::ToUtf16(event.edit.text);
      if (!text.empty() && !state.composing) {
        state.composing = true;
        PostWindowMessage(window, kWmImeStartComposition, 0, 0);
      }
      if (!state.composing) return true;
      state.composition = text;
      state.cursor = UnitOfCharacter(text, event.edit.start < 0 ? 0 : event.edit.start);
      PostWindowMessage(window, kWmImeComposition, 0, kImeCompositionText | kImeCursorPosition);
      if (text.empty()) {
        state.composing = false;
        PostWindowMessage(window, kWmImeEndComposition, 0, 0);
      }
      return true;
    }
    case SDL_TEXTINPUT: {
      std::u16string text = window_system_detail::ToUtf16(event.text.text);
      int characters = 0;
      for (char16_t unit : text) characters += unit >= 0xDC00 && unit <= 0xDFFF ? 0 : 1;
      if (state.associated != 0 || characters > 1) {
        state.results.push_back(text);
        PostWindowMessage(window, kWmImeComposition, 0, kImeResultText);
      } else {
        for (char16_t unit : text) PostWindowMessage(window, kWmChar, unit, 1);
      }
      return true;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      PostWindowMessage(window, kWmDeviceChange, kDeviceNodesChanged, 0);
      return true;
    default: return false;
  }
}

}  // namespace window_system_detail
}  // namespace platform
