#pragma once
// The few services of the library's time source, start-up, window, message pump, input and
// clipboard that the core services call. The owners of those services register their functions
// here when they start; until then (and in tests) each call takes the stand-in described beside
// it. Tests register their own to drive a pump, keys, a clock or a clipboard.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

struct NeighbourHooks {
  // Milliseconds since an arbitrary start, 0 to 2^31 - 1 and wrapping; -1 when no clock exists.
  // Stand-in: the monotonic clock.
  int (*millisecond_count)() = nullptr;
  // Raw high-resolution counter and its ticks per second. Stand-in: the monotonic clock in
  // nanoseconds.
  uint64_t (*performance_count)() = nullptr;
  uint64_t (*performance_frequency)() = nullptr;
  // One pass of the unlocked message-pump body; non-zero when the program must end.
  // Stand-in: the end-request flag.
  int (*pump_messages_body)() = nullptr;
  // The locked message pump; -1 once the program must end, else 0. Stand-in: the end-request
  // flag.
  int (*pump_messages)() = nullptr;
  // Any-input check, flags 1 keyboard, 2 pads, 4 mouse: a held key's code, -1 for a pad or
  // mouse button, 0 when nothing is held. Stand-in: -1, as without a window.
  int (*check_any_input_hit)(int flags) = nullptr;
  // Clipboard text in the wide format: read into the buffer (or measure with null), write.
  // Stand-in: -1 (no clipboard).
  int (*read_clipboard_text)(char16_t* buffer) = nullptr;
  int (*write_clipboard_text)(const char16_t* text) = nullptr;
  // The fatal exit: logs the UTF-16LE message, ends the library and the process with code -1.
  // Must not return. Stand-in: the message on standard error, then the process ends.
  void (*exit_with_error_text)(const char16_t* message) = nullptr;
  // The current directory as UTF-8 into buffer (size bytes); 0 or -1. Stand-in: getcwd.
  int (*current_directory)(char* buffer, size_t size) = nullptr;
  // 1 when the window and the graphics back end can draw the on-screen log. Stand-in: 0.
  int (*can_draw_on_screen_log)() = nullptr;
  // Deletes a font handle made for the on-screen log. Stand-in: nothing.
  void (*delete_font_handle)(int handle) = nullptr;
};

// The registered hooks; fields left null use their stand-ins.
NeighbourHooks& GetNeighbourHooks();

// The calls the core makes; each goes to the registered hook or its stand-in.
int NeighbourMillisecondCount();
uint64_t NeighbourPerformanceCount();
uint64_t NeighbourMillisecondsToPerformanceCount(uint64_t milliseconds);
int NeighbourPumpMessagesBody();
int NeighbourPumpMessages();
int NeighbourCheckAnyInputHit(int flags);
int NeighbourReadClipboardText(char16_t* buffer);
int NeighbourWriteClipboardText(const char16_t* text);
[[noreturn]] void NeighbourExitWithErrorText(const char16_t* message);
int NeighbourCurrentDirectory(char* buffer, size_t size);
int NeighbourCanDrawOnScreenLog();
void NeighbourDeleteFontHandle(int handle);

}  // namespace ZiDiv
