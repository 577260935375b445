#pragma once
// Process-wide services shared by the window, the message pump, the log and the loaders: the
// end request, the asynchronous-load switch, the last error, the fatal exit with a formatted
// message, the clipboard forwarders, the two waits and the library random generator.
// None of them takes a lock; all run on the main thread in practice.
#include <cstdint>

namespace ZiDiv {

int SetEndRequest();
int ClearEndRequest();
int GetEndRequest();

int SetAsyncLoadFlag(int value);
// 1 when the stored switch is non-zero, else 0.
int GetAsyncLoadFlag();

inline constexpr int kLastErrorTextBytes = 8192;

// Stores the code and copies the text (wide format, cut to the buffer and still terminated);
// a null text empties the record's text.
int SetLastErrorInfo(int code, const char16_t* text);
int GetLastErrorCode();
const char16_t* GetLastErrorText();

// Formats a UTF-16LE message with the library's print engine and ends the program through the
// fatal exit. Does not return.
[[noreturn]] void ExitWithErrorFormat(const char16_t* format, ...);

// Forward to the window's clipboard functions.
int ReadClipboardText(char16_t* buffer);
int WriteClipboardText(const char16_t* text);

// Waits until whatever is held at the start is let go and a key, pad button or mouse button is
// pressed; returns its code (-1 for a pad or mouse button), or 0 when the program must end.
int WaitAnyKey();
// Waits that long on the performance counter, pumping messages and sleeping until 4 ms before
// the end and spinning for the rest. Ends early when the pump reports the end. Returns 0.
int WaitMilliseconds(int milliseconds);

// The number of 16-bit units before the terminating zero.
int GetWideStringLength(const char16_t* text);

inline constexpr int kMersenneTwisterWords = 624;

// Seeds the library random generator and fills its block of tempered output words.
void SeedMersenneTwister(uint32_t seed);
// The random generator's state, for tests.
struct MersenneTwisterState {
  uint32_t words[kMersenneTwisterWords + 1];  // the last one holds a copy of word 0 while twisting
  uint32_t output[kMersenneTwisterWords];
  int position;
  int seeded;
};
const MersenneTwisterState& GetMersenneTwisterState();

}  // namespace ZiDiv
