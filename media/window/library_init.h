#pragma once
// Library start-up and shutdown, the fatal exit, the clocks, local time, the platform half of
// the clipboard and forcing the window to the front.
#include <cstdint>

#include "media/file/file_entry.h"
#include "platform/com/com_api.h"

namespace ZiDiv {

inline constexpr int kErrorColorDepth24 = 0x1010001;
// The version code and name the system report gives this system.
inline constexpr int kOsVersionCodeLinux = 0x10C;

int InitializeMediaLibrary();
int TerminateMediaLibrary();
int InitializeMediaLibraryBody();
int TerminateMediaLibraryBody();
[[noreturn]] void ExitWithError(const char16_t* message);
[[noreturn]] void ExitWithErrorText(const char16_t* message);

int IsMediaLibraryInitialised();
int IsMediaLibraryStarting();

int GetMillisecondCount();
uint64_t GetMicrosecondCount();
uint64_t GetPerformanceCount();
uint64_t GetPerformanceFrequency();
int IsPerformanceCounterInUse();
void SetPerformanceCounterInUse(int in_use);
uint64_t ConvertMillisecondsToPerformanceCount(uint64_t milliseconds);
uint64_t ConvertPerformanceCountToMicroseconds(uint64_t ticks);
uint64_t ConvertPerformanceCountToNanoseconds(uint64_t ticks);
// Tests: the frequency the conversions use (0 restores the clock's own).
void SetPerformanceFrequencyForTest(uint64_t frequency);
// Tests: milliseconds added to the multimedia time the clocks read (0: the time as it is), so
// that a test can set it just below or past 2^31 or 2^32.
void SetMultimediaTimeOffsetForTest(uint32_t offset);
// For tests of services that run only once the library is up: marks it initialised or not.
void SetMediaLibraryInitialisedForTest(int initialised);

int GetLocalDateTime(DateTimeRecord* record);

int ReadClipboardTextPlatform(char16_t* buffer);
int WriteClipboardTextPlatform(const char16_t* text);
int ForceForegroundWindow(uintptr_t window, int topmost);

// COM objects that must live on the main thread, made by the COM stand-in from the classes the
// stand-ins registered (the filter graph among them); a class that none registered reports
// kComClassNotRegistered. With from_loader 0 the object is made at once on the calling thread;
// otherwise the calling loader thread hands the creation to the main thread, waits, and gets
// the object (or -1 when it is no loader thread). A null class or interface identifier stands
// for the null identifier.
inline constexpr int32_t kComClassNotRegistered = static_cast<int32_t>(0x80040154u);
using ComGuid = platform::com::GUID;
int32_t CoCreateInstanceOnMainThread(const ComGuid* class_id, void* outer, uint32_t context,
                                     const ComGuid* interface_id, void** result, int from_loader);
// The thread that made the last COM creation, for tests.
uint32_t GetLastComCreationThread();

// Registers the window's, clock's and clipboard's services with the core. Start-up does it.
void RegisterWindowNeighbourHooks();

}  // namespace ZiDiv
