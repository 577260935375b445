#include <cstring>

#include "media/core/log.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"
#include "media/input/key_input_internal.h"
#include "platform/win32/text_editing.h"

namespace ZiDiv {

namespace ime_detail {

constexpr int kCompositionUnits = 1025;
constexpr int kReadUnits = 512;  // read at a time

struct ImeState {
  int user_switch;  // kept across start-up
  int in_use;       // kept across start-up
  int open;
  int composing;
  char16_t composition[kCompositionUnits];
  int cursor;  // characters
  int32_t clauses[1024];
  int clause_count;
  uint8_t attributes[1024];
  int attribute_count;
  int cursor_shown;
};

ImeState g_ime{};

constexpr uint32_t kWmImeSetContext = 0x281, kWmImeNotify = 0x282, kWmImeRequest = 0x288;
constexpr uint64_t kImnSetOpenStatus = 8;

int CompositionLength() {
  int n = 0;
  while (n < kCompositionUnits && g_ime.composition[n] != 0) ++n;
  return n;
}

void ReadComposition() {
  std::memset(g_ime.composition, 0, sizeof g_ime.composition);
  platform::ReadImeComposition(g_ime.composition, kReadUnits + 1);
}

}  // namespace ime_detail

using namespace ime_detail;

void ClearImeCompositionCopy(int end) {
  std::memset(g_ime.composition, 0, sizeof g_ime.composition);
  g_ime.cursor = 0;
  g_ime.clause_count = g_ime.attribute_count = 0;
  platform::CancelImeComposition();
  if (end != 0) g_ime.composing = 0;
}

int InitializeInputCharBuffer() {
  LogAddUtf16Text(u"文字コードバッファの初期化を行います... ");
  ImeState kept = g_ime;
  std::memset(&g_ime, 0, sizeof g_ime);
  g_ime.user_switch = kept.user_switch;
  g_ime.in_use = kept.in_use;
  if (g_ime.in_use == 0) platform::SetImeAssociated(0);
  ResetKeyInputColors();
  g_ime.cursor_shown = 1;
  LogAddUtf16Text(u"完了しました\n");
  return 0;
}

int TerminateInputCharBuffer() { return 0; }

int SetImeEnabled(int flag) {
  g_ime.user_switch = flag;
  RefreshImeState(0);
  return 0;
}

int RefreshImeState(int force) {
  int wanted = g_ime.user_switch != 0 || KeyInputWantsIme() != 0 ? 1 : 0;
  if (wanted == g_ime.in_use && force == 0) return 0;
  g_ime.in_use = wanted;
  platform::SetImeAssociated(wanted);
  // An associated input method counts as open: the desktop's input method switches itself.
  g_ime.open = wanted;
  if (wanted == 0) ClearImeCompositionCopy(1);
  return 0;
}

int GetImeOpen() { return g_ime.in_use != 0 && g_ime.open != 0 ? 1 : 0; }
int GetImeComposing() { return g_ime.composing; }

int ShowKeyInputCursor() {
  g_ime.cursor_shown = 1;
  return 0;
}

int64_t ProcessImeMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  ShowKeyInputCursor();
  switch (message) {
    case platform::kWmImeStartComposition:
      g_ime.cursor = 0;
      g_ime.composing = 1;
      return 0;
    case platform::kWmImeEndComposition:
      std::memset(g_ime.composition, 0, sizeof g_ime.composition);
      g_ime.composing = 0;
      return 0;
    case platform::kWmImeComposition: {
      if ((lparam & platform::kImeCompositionText) != 0) ReadComposition();
      if ((lparam & platform::kImeResultText) != 0) {
        char16_t result[kCompositionUnits] = {};
        int n = platform::ReadImeResultText(result, kReadUnits + 1);
        for (int i = 0; i < n; ++i) PushInputChar(result[i]);
        ReadComposition();
      }
      if ((lparam & platform::kImeCursorPosition) != 0) {
        // The cursor stays inside the composition, whatever position the input method names.
        int position = platform::GetImeCompositionCursor();
        int length = CompositionLength();
        position = position < 0 ? 0 : (position > length ? length : position);
        g_ime.cursor = CountUtf16Chars(g_ime.composition, position);
      }
      // Clauses and their attributes are not reported: there are none.
      g_ime.clause_count = g_ime.attribute_count = 0;
      return 0;
    }
    case kWmImeSetContext: return 0;
    case kWmImeNotify:
      if (wparam == kImnSetOpenStatus) g_ime.open = g_ime.in_use;
      return 0;
    case kWmImeRequest: return 0;  // reconversion is not offered
    default: return 0;
  }
}

int GetImeComposition(ImeComposition* out) {
  *out = {g_ime.composition, CompositionLength(), g_ime.cursor, g_ime.clauses, g_ime.clause_count,
          g_ime.attributes, g_ime.attribute_count, 0};
  return 0;
}

}  // namespace ZiDiv
