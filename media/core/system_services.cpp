#include "media/core/system_services.h"

#include <cstdarg>
#include <thread>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/print.h"
#include "media/core/string_functions.h"
#include "media/core/thread.h"

namespace ZiDiv {

namespace system_services_detail {

int g_end_request = 0;
int g_async_load = 0;
int g_last_error_code = 0;
char16_t g_last_error_text[kLastErrorTextBytes / sizeof(char16_t)] = {};
MersenneTwisterState g_twister = {};

}  // namespace system_services_detail

int SetEndRequest() {
  system_services_detail::g_end_request = 1;
  return 0;
}

int ClearEndRequest() {
  system_services_detail::g_end_request = 0;
  return 0;
}

int GetEndRequest() { return system_services_detail::g_end_request; }

int SetAsyncLoadFlag(int value) {
  system_services_detail::g_async_load = value;
  return 0;
}

int GetAsyncLoadFlag() { return system_services_detail::g_async_load != 0 ? 1 : 0; }

int SetLastErrorInfo(int code, const char16_t* text) {
  using namespace system_services_detail;
  g_last_error_code = code;
  if (text == nullptr) {
    g_last_error_text[0] = 0;
    return 0;
  }
  WideStrCpyS(g_last_error_text, kLastErrorTextBytes, text);
  return 0;
}

int GetLastErrorCode() { return system_services_detail::g_last_error_code; }

const char16_t* GetLastErrorText() { return system_services_detail::g_last_error_text; }

void ExitWithErrorFormat(const char16_t* format, ...) {
  // Empty until formatted: a format whose work area cannot be had leaves the buffer unwritten.
  char16_t message[1024] = {};
  va_list arguments;
  va_start(arguments, format);
  CodeFormatVSnPrintf(kCharCodeUtf16Le, 1, GetCharCodeFormat(), GetWideCharCodeFormat(), message,
                      1024, format, arguments);
  va_end(arguments);
  NeighbourExitWithErrorText(message);
}

int ReadClipboardText(char16_t* buffer) { return NeighbourReadClipboardText(buffer); }

int WriteClipboardText(const char16_t* text) { return NeighbourWriteClipboardText(text); }

int WaitAnyKey() {
  constexpr int kAnyInput = 1 | 2 | 4;
  // Wait until whatever is held now has been let go.
  if (NeighbourPumpMessages() == 0) {
    while (NeighbourCheckAnyInputHit(kAnyInput) != 0) {
      SleepMilliseconds(1);
      if (NeighbourPumpMessages() != 0) break;
    }
  }
  if (NeighbourPumpMessages() != 0) return 0;
  for (;;) {
    const int hit = NeighbourCheckAnyInputHit(kAnyInput);
    if (hit != 0) return hit;
    SleepMilliseconds(1);
    if (NeighbourPumpMessages() != 0) return 0;
  }
}

int WaitMilliseconds(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  const uint64_t start = NeighbourPerformanceCount();
  if (milliseconds > 4) {
    const uint64_t coarse =
        start + NeighbourMillisecondsToPerformanceCount(static_cast<uint64_t>(milliseconds - 4));
    while (NeighbourPerformanceCount() < coarse) {
      if (NeighbourPumpMessagesBody() != 0) return 0;
      SleepMilliseconds(1);
    }
  }
  const uint64_t fine =
      start + NeighbourMillisecondsToPerformanceCount(static_cast<uint64_t>(milliseconds));
  // The spin hands the processor to any other ready thread at each turn, so that a wait on a
  // shared processor gives its time to the other programs instead of burning it; on an idle
  // processor the yield returns at once and the wait ends at the counter's resolution, as a bare
  // spin's does (on a shared one, either ends about a scheduler slice late).
  while (NeighbourPerformanceCount() < fine) std::this_thread::yield();
  return 0;
}

int GetWideStringLength(const char16_t* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

void SeedMersenneTwister(uint32_t seed) {
  constexpr int kN = kMersenneTwisterWords;
  constexpr int kM = 397;
  constexpr uint32_t kMatrix = 0x9908B0DFu;
  constexpr uint32_t kUpper = 0x80000000u;
  constexpr uint32_t kLower = 0x7FFFFFFFu;
  MersenneTwisterState& t = system_services_detail::g_twister;
  uint32_t x = seed;
  for (int i = 0; i < kN; ++i) {
    uint32_t word = x & 0xFFFF0000u;
    x = x * 69069u + 1u;
    word |= x >> 16;
    x = x * 69069u + 1u;
    t.words[i] = word;
  }
  t.seeded = 1;
  for (int i = 0; i < kN - kM; ++i) {
    const uint32_t y = (t.words[i] & kUpper) | (t.words[i + 1] & kLower);
    t.words[i] = t.words[i + kM] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
  }
  t.words[kN] = t.words[0];
  for (int i = kN - kM; i < kN; ++i) {
    const uint32_t y = (t.words[i] & kUpper) | (t.words[i + 1] & kLower);
    t.words[i] = t.words[i - (kN - kM)] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
  }
  for (int i = 0; i < kN; ++i) {
    uint32_t y = t.words[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    t.output[i] = y;
  }
  t.position = 0;
}

const MersenneTwisterState& GetMersenneTwisterState() { return system_services_detail::g_twister; }

}  // namespace ZiDiv
