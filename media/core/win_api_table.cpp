#include "media/core/win_api_table.h"

#include <cstring>

#include "platform/absent/dynamic_module.h"
#include "platform/mf/mf_api.h"

namespace ZiDiv {
namespace {

// Entry counts per library in load order; "ole32.dll" is loaded twice, the second time under
// the name "Ole32.dll" with a handle of its own.
struct LibraryLoad {
  const char* name;
  int entries;
  bool lookups_need_module;
};
constexpr LibraryLoad kLibraryLoads[kWinApiLibraryCount] = {
    {"ws2_32.dll", 24, false},     {"Imm32.dll", 11, false},     {"winmm.dll", 15, false},
    {"kernel32.dll", 90, false},   {"ole32.dll", 7, false},      {"oleaut32.dll", 4, false},
    {"comctl32.dll", 1, true},     {"Ole32.dll", 2, true},       {"User32.dll", 138, false},
    {"gdi32.dll", 39, true},       {"advapi32.dll", 8, true},    {"shell32.dll", 4, true},
    {"ntdll.dll", 1, true},        {"Mfplat.dll", 7, true},      {"Mfreadwrite.dll", 2, true},
    {"Propsys.dll", 1, true},      {"usp10.dll", 2, true},       {"shcore.dll", 3, true},
    {"dwmapi.dll", 2, true},
};

// The order in which the libraries are released.
constexpr const char* kFreeOrder[kWinApiLibraryCount] = {
    "dwmapi.dll",  "winmm.dll",      "kernel32.dll", "ole32.dll",     "oleaut32.dll",
    "comctl32.dll", "Ole32.dll",     "User32.dll",   "gdi32.dll",     "advapi32.dll",
    "shell32.dll", "ntdll.dll",      "Mfplat.dll",   "Mfreadwrite.dll", "Propsys.dll",
    "usp10.dll",   "shcore.dll",     "ws2_32.dll",   "Imm32.dll"};

// The shcore entry that asks for DPI awareness is the first of its three.
constexpr int kShcoreIndex = 17;

constexpr int TotalEntries() {
  int total = 0;
  for (const LibraryLoad& load : kLibraryLoads) total += load.entries;
  return total;
}
static_assert(TotalEntries() == 361);

void* g_entry_storage[TotalEntries()];
int g_dpi_requests = 0;

constexpr WinApiTable MakeTable() {
  WinApiTable table{};
  void** next = g_entry_storage;
  for (int i = 0; i < kWinApiLibraryCount; ++i) {
    table.libraries[i] = {kLibraryLoads[i].name, kLibraryLoads[i].entries, nullptr, next,
                          kLibraryLoads[i].lookups_need_module};
    next += kLibraryLoads[i].entries;
  }
  return table;
}

// Constant-initialised, so that a lock set up during static initialisation finds it ready.
constinit WinApiTable g_table = MakeTable();

static_assert(platform::mf::kMfplatEntryCount == 7 && platform::mf::kMfreadwriteEntryCount == 2);

// The entry names of a library whose entries are looked up, in slot order; null for the rest.
const char* const* EntryNames(const char* file_name) {
  if (std::strcmp(file_name, "Mfplat.dll") == 0) return platform::mf::kMfplatEntryNames;
  if (std::strcmp(file_name, "Mfreadwrite.dll") == 0) return platform::mf::kMfreadwriteEntryNames;
  return nullptr;
}

// Whether the wide entry points work. Every wide (UTF-16) entry the media layer calls is one of
// its own functions over POSIX and the stand-ins, which take UTF-16 on every system, so there
// is nothing that could fail to answer.
constexpr int kWideEntryPointsWork = 1;

}  // namespace

WinApiTable& GetWinApiTable() { return g_table; }

int FindWinApiLibrary(const char* file_name) {
  for (int i = 0; i < kWinApiLibraryCount; ++i)
    if (std::strcmp(kLibraryLoads[i].name, file_name) == 0) return i;
  return -1;
}

int LoadWinApiTable() {
  if (g_table.loaded) return 0;
  for (WinApiLibrary& library : g_table.libraries) {
    if (library.module != nullptr) continue;
    library.module = platform::LoadDynamicModule(library.file_name);
    if (library.module == nullptr && library.lookups_need_module) continue;
    // Entry names are kept only for the libraries a stand-in serves (the media framework's);
    // every other library is missing here and its slots stay null.
    const char* const* names = EntryNames(library.file_name);
    for (int e = 0; e < library.entry_count; ++e) {
      library.entries[e] = names != nullptr && library.module != nullptr
                               ? platform::FindDynamicEntry(static_cast<platform::DynamicModule*>(library.module), names[e])
                               : nullptr;
    }
  }
  g_table.wide = kWideEntryPointsWork;
  g_table.loaded = 1;
  return 0;
}

int FreeWinApiTable() {
  if (!g_table.loaded) return 0;
  for (const char* name : kFreeOrder) {
    WinApiLibrary& library = g_table.libraries[FindWinApiLibrary(name)];
    if (library.module == nullptr) continue;
    platform::FreeDynamicModule(static_cast<platform::DynamicModule*>(library.module));
    library.module = nullptr;
    for (int e = 0; e < library.entry_count; ++e) library.entries[e] = nullptr;
  }
  g_table.loaded = 0;
  return 0;
}

void EnsureWinApiTable() {
  if (g_table.loaded) return;
  LoadWinApiTable();
  // System DPI awareness, asked for only where the entry exists.
  if (void* set_awareness = g_table.libraries[kShcoreIndex].entries[0]; set_awareness != nullptr) {
    reinterpret_cast<long (*)(int)>(set_awareness)(1);
    ++g_dpi_requests;
  }
}

int WinApiDpiAwarenessRequests() { return g_dpi_requests; }

}  // namespace ZiDiv
