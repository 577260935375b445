// Editing of a key-input field fed arbitrary units, clipboard texts and set texts. Input:
//   byte 0: field flags (1 single-byte, 2 numbers, 4 double-byte, 8 new lines, 16 cancel)
//   byte 1: maximum length (bytes), byte 2: 0 UTF-8, else Shift-JIS as the narrow format
//   then steps: 0 u16 (type a unit), 1 n u16[n] (paste a clipboard text),
//   2 n u16[n] (set the text, without control units), 3 size (read the text), 4 pos pos (selection), 5 pos (cursor).
// After every step the field must hold a terminated text within its limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/input/key_input.h"

namespace {

std::u16string g_clipboard;

void Check(int handle, int max_length) {
  ZiDiv::KeyInputView view{};
  if (ZiDiv::GetKeyInputView(handle, &view) < 0) return;
  if (view.length < 0 || view.length > max_length || view.cursor < 0 || view.cursor > view.length ||
      view.text[view.length] != 0)
    std::abort();
  for (int i = 0; i < view.length; ++i) {
    if (view.text[i] < 0x20 && view.text[i] != 10) std::abort();
  }
  char narrow[4096];
  int bytes = ZiDiv::ConvertCodeFormatString(view.text, view.length, ZiDiv::kCharCodeUtf16Le, narrow,
                                             sizeof narrow, ZiDiv::GetCharCodeFormat());
  if (bytes - 1 > max_length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ZiDiv::SetLogFileEnabled(0);
  ZiDiv::NeighbourHooks& hooks = ZiDiv::GetNeighbourHooks();
  hooks.read_clipboard_text = [](char16_t* buffer) {
    if (buffer == nullptr) return static_cast<int>(g_clipboard.size() * 2 + 2);
    g_clipboard.copy(buffer, g_clipboard.size());
    buffer[g_clipboard.size()] = 0;
    return 0;
  };
  hooks.write_clipboard_text = [](const char16_t* text) {
    g_clipboard = text;
    return 0;
  };
  ZiDiv::SetCharCodeFormat(data[2] == 0 ? ZiDiv::kCharCodeUtf8 : ZiDiv::kCharCodeShiftJis);
  const int flags = data[0];
  const int max_length = data[1] == 0 ? 1 : data[1];
  int h = ZiDiv::CreateKeyInputHandle(max_length, (flags >> 4) & 1, flags & 1, (flags >> 1) & 1,
                                      (flags >> 2) & 1, (flags >> 3) & 1);
  if (h < 0) return 0;
  ZiDiv::ActivateKeyInputHandle(h);
  size_t p = 3;
  auto unit = [&]() -> char16_t {
    char16_t u = p + 1 < size ? static_cast<char16_t>(data[p] | (data[p + 1] << 8)) : 0;
    p += 2;
    return u;
  };
  auto units = [&]() {
    std::u16string text;
    int n = p < size ? data[p++] : 0;
    for (int i = 0; i < n && p < size; ++i) {
      char16_t u = unit();
      if (u != 0) text.push_back(u);
    }
    return text;
  };
  while (p < size) {
    switch (data[p++] % 6) {
      case 0: ZiDiv::PushInputChar(unit()); break;
      case 1:
        g_clipboard = units();
        ZiDiv::PushInputChar(0x16);
        break;
      case 2: {
        // A set text is the caller's own; only typed and pasted units are checked for controls.
        std::u16string text = units();
        std::erase_if(text, [](char16_t u) { return u < 0x20 && u != 10; });
        ZiDiv::SetKeyInputHandleTextWide(text.c_str(), h);
        break;
      }
      case 3: {
        char out[600];
        int room = p < size ? data[p++] : 0;
        ZiDiv::GetKeyInputHandleText(out, h, room);
        if (room > 0 && std::strlen(out) >= static_cast<size_t>(room)) std::abort();
        break;
      }
      case 4: {
        int a = p < size ? data[p++] : 0;
        int b = p < size ? data[p++] : 0;
        ZiDiv::SetKeyInputSelection(h, a, b);
        break;
      }
      default: ZiDiv::SetKeyInputCursor(h, p < size ? data[p++] : 0); break;
    }
    ZiDiv::UpdateKeyInputHandles();
    if (ZiDiv::GetKeyInputHandleState(h) != 0) ZiDiv::ActivateKeyInputHandle(h);
    Check(h, max_length);
  }
  ZiDiv::DeleteKeyInputHandle(h);
  return 0;
}
