/*
 * Forwards time, message-pump, input, clipboard, exit, directory and on-screen-log calls through
 * one table of function pointers, with local behaviour wherever a pointer is null. The table is
 * shared by the whole process and handed out by reference, and its pointers are read at the moment
 * of a call, so a registration takes effect from the next call on. Nothing here locks the table,
 * so hooks should be in place before other threads make these calls.
 */
#include "media/core/neighbour_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <unistd.h>

#include "media/core/char_code.h"
#include "media/core/system_services.h"

namespace ZiDiv {

namespace neighbour_hooks_detail {

NeighbourHooks g_hooks;

uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Writes a UTF-16 text to standard error as UTF-8.
void WriteToStandardError(const char16_t* text) {
  char buffer[4096];
  if (ConvertCodeFormatString(text, -1, kCharCodeUtf16Le, buffer, sizeof buffer, kCharCodeUtf8) > 0) {
    std::fputs(buffer, stderr);
  }
}

}  // namespace neighbour_hooks_detail

NeighbourHooks& GetNeighbourHooks() { return neighbour_hooks_detail::g_hooks; }

int NeighbourMillisecondCount() {
  if (neighbour_hooks_detail::g_hooks.millisecond_count != nullptr)
    return neighbour_hooks_detail::g_hooks.millisecond_count();
  // The mask keeps 31 bits, so the count is not negative as an int; it returns to 0 after 2^31 ms,
  // about 24.8 days.
  return static_cast<int>((neighbour_hooks_detail::MonotonicNanoseconds() / 1000000u) &
                          0x7FFFFFFFu);
}

uint64_t NeighbourPerformanceCount() {
  if (neighbour_hooks_detail::g_hooks.performance_count != nullptr)
    return neighbour_hooks_detail::g_hooks.performance_count();
  return neighbour_hooks_detail::MonotonicNanoseconds();
}

uint64_t NeighbourMillisecondsToPerformanceCount(uint64_t milliseconds) {
  uint64_t frequency = 1000000000u;
  if (neighbour_hooks_detail::g_hooks.performance_frequency != nullptr)
    frequency = neighbour_hooks_detail::g_hooks.performance_frequency();
  // Multiplying first keeps fractions of a tick per millisecond, and 128 bits keep the product
  // from overflowing: at 1,000,000,000 ticks, 16 ms give 16,000,000. A performance_count hook
  // needs its performance_frequency hook, or its ticks are taken for nanoseconds.
  unsigned __int128 product = static_cast<unsigned __int128>(frequency) * milliseconds;
  return static_cast<uint64_t>(product / 1000u);
}

int NeighbourPumpMessagesBody() {
  if (neighbour_hooks_detail::g_hooks.pump_messages_body != nullptr)
    return neighbour_hooks_detail::g_hooks.pump_messages_body();
  return GetEndRequest();
}

int NeighbourPumpMessages() {
  if (neighbour_hooks_detail::g_hooks.pump_messages != nullptr)
    return neighbour_hooks_detail::g_hooks.pump_messages();
  // Turns any non-zero end request into -1, whereas NeighbourPumpMessagesBody passes the flag on
  // as it is.
  return GetEndRequest() != 0 ? -1 : 0;
}

int NeighbourCheckAnyInputHit(int flags) {
  if (neighbour_hooks_detail::g_hooks.check_any_input_hit != nullptr)
    return neighbour_hooks_detail::g_hooks.check_any_input_hit(flags);
  return -1;
}

int NeighbourReadClipboardText(char16_t* buffer) {
  if (neighbour_hooks_detail::g_hooks.read_clipboard_text != nullptr)
    return neighbour_hooks_detail::g_hooks.read_clipboard_text(buffer);
  return -1;
}

int NeighbourWriteClipboardText(const char16_t* text) {
  if (neighbour_hooks_detail::g_hooks.write_clipboard_text != nullptr)
    return neighbour_hooks_detail::g_hooks.write_clipboard_text(text);
  return -1;
}

void NeighbourExitWithErrorText(const char16_t* message) {
  if (neighbour_hooks_detail::g_hooks.exit_with_error_text != nullptr)
    neighbour_hooks_detail::g_hooks.exit_with_error_text(message);
  // Also reached if the hook returns, so the function still ends the process as [[noreturn]]
  // demands. _exit does not flush stdio buffers, hence the fflush before it.
  neighbour_hooks_detail::WriteToStandardError(message);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  _exit(-1);
}

int NeighbourCurrentDirectory(char* buffer, size_t size) {
  if (neighbour_hooks_detail::g_hooks.current_directory != nullptr)
    return neighbour_hooks_detail::g_hooks.current_directory(buffer, size);
  return getcwd(buffer, size) != nullptr ? 0 : -1;
}

int NeighbourCanDrawOnScreenLog() {
  if (neighbour_hooks_detail::g_hooks.can_draw_on_screen_log != nullptr)
    return neighbour_hooks_detail::g_hooks.can_draw_on_screen_log();
  return 0;
}

void NeighbourDeleteFontHandle(int handle) {
  if (neighbour_hooks_detail::g_hooks.delete_font_handle != nullptr)
    neighbour_hooks_detail::g_hooks.delete_font_handle(handle);
}

}  // namespace ZiDiv
