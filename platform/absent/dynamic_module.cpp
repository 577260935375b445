#include "platform/absent/dynamic_module.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/audio/direct_sound.h"
#include "platform/mf/mf_api.h"
#include "platform/midi/midi_library.h"
#include "platform/midi/midi_player.h"

namespace platform {

struct DynamicModule {
  void* (*find)(const char* name);
};

namespace dynamic_module_detail {

DynamicModule g_midi_library{FindMidiLibraryEntry};
// The media framework's two libraries, served by the source readers over FFmpeg.
DynamicModule g_mfplat{mf::FindMfplatEntry};
DynamicModule g_mfreadwrite{mf::FindMfreadwriteEntry};

// The classic sound library: its device list, served by the sound device's list.
void* FindDSoundEntry(const char* name) {
  return std::strcmp(name, "DirectSoundEnumerateW") == 0 ? reinterpret_cast<void*>(&EnumerateSoundDevices)
                                                          : nullptr;
}
DynamicModule g_dsound{FindDSoundEntry};

// For tests: a library whose load fails, and an entry no library has (empty: none).
std::string g_withheld_library;
std::string g_withheld_entry;

// The last component of a path with either separator.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') base = at + 1;
  }
  return base;
}

}  // namespace dynamic_module_detail

DynamicModule* LoadDynamicModule(const char* file_name) {
  if (file_name == nullptr) return nullptr;
  if (!dynamic_module_detail::g_withheld_library.empty() &&
      strcasecmp(file_name, dynamic_module_detail::g_withheld_library.c_str()) == 0) {
    return nullptr;
  }
  if (strcasecmp(dynamic_module_detail::BaseName(file_name), "GuruGuruSMF4.dll") == 0) {
    return StartMidiPlayer() == 0 ? &dynamic_module_detail::g_midi_library : nullptr;
  }
  if (strcasecmp(file_name, "Mfplat.dll") == 0) return &dynamic_module_detail::g_mfplat;
  if (strcasecmp(file_name, "Mfreadwrite.dll") == 0) return &dynamic_module_detail::g_mfreadwrite;
  if (strcasecmp(file_name, "DSound.DLL") == 0) return &dynamic_module_detail::g_dsound;
  return nullptr;
}

void* FindDynamicEntry(DynamicModule* module, const char* entry_name) {
  if (module == nullptr || entry_name == nullptr) return nullptr;
  if (dynamic_module_detail::g_withheld_entry == entry_name) return nullptr;
  return module->find(entry_name);
}

void FreeDynamicModule(DynamicModule* /*module*/) {}

void WithholdDynamicLibraryForTest(const char* file_name) {
  dynamic_module_detail::g_withheld_library = file_name != nullptr ? file_name : "";
}

void WithholdDynamicEntryForTest(const char* entry_name) {
  dynamic_module_detail::g_withheld_entry = entry_name != nullptr ? entry_name : "";
}

}  // namespace platform
