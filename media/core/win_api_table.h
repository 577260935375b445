#pragma once
// The table of optional system libraries that the media layer reaches at run time.
//
// The media layer never links the optional libraries it uses: it loads them once, on first
// use, into one table of entry points, and tests each optional entry before calling it. On
// Linux the table is loaded through platform/absent: every library is missing except the media
// framework's "Mfplat.dll" and "Mfreadwrite.dll", whose entries (in the slot order of
// platform/mf's kMfplatEntryNames and kMfreadwriteEntryNames) the source readers over FFmpeg
// serve; the wide flag is 1 because the wide (UTF-16) text paths always work here.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kWinApiLibraryCount = 19;

struct WinApiLibrary {
  const char* file_name;    // the name the library is loaded by
  int entry_count;          // how many entry points are looked up in it
  void* module;             // null when the library could not be loaded
  void** entries;           // entry_count slots, each null until found
  bool lookups_need_module; // true: entries are looked up only when the load succeeded
};

struct WinApiTable {
  int loaded = 0;  // 1 once LoadWinApiTable has run
  int wide = 0;    // 1 when the wide-character entry points work
  WinApiLibrary libraries[kWinApiLibraryCount];
};

// The process-wide table. Loaded on the main thread before any other media-layer thread exists.
WinApiTable& GetWinApiTable();

// Loads every library and entry once; a second call does nothing. Returns 0.
int LoadWinApiTable();

// Frees every loaded library and clears the table, so that a later use loads it afresh.
// Does nothing when the table is not loaded. Returns 0.
int FreeWinApiTable();

// The step every user of the table runs first: load the table when it is not loaded, then ask
// for system DPI awareness when that entry exists.
void EnsureWinApiTable();

// How often EnsureWinApiTable asked for DPI awareness (for tests of the optional-entry rule).
int WinApiDpiAwarenessRequests();

// The library's index in the load order, or -1.
int FindWinApiLibrary(const char* file_name);

}  // namespace ZiDiv
