/*
 * Finds the optional MIDI library at run time and keeps its function addresses in one shared
 * object. Load fills the addresses, the free functions below test and call them, and the sound
 * manager receives a copy of them. A copy taken before Load succeeds stays empty, so it has to be
 * taken again afterwards.
 */
#include "engine/game/midi_library.h"

#include <string>

#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/messages/message_catalog.h"
#include "platform/absent/dynamic_module.h"

namespace engine {
namespace midi_library_detail {

constexpr const char* kLibraryName = "GuruGuruSMF4.dll";

// Entry is deduced from the field passed in, so the address is cast to that field's signature.
// Nothing checks it against the library, so the declarations in MidiEntryPoints must match the
// real functions.
template <typename Entry>
void Resolve(platform::DynamicModule* module, const char* name, Entry& entry) {
  entry = reinterpret_cast<Entry>(platform::FindDynamicEntry(module, name));
}

}  // namespace midi_library_detail

MidiLibrary& MidiLibrary::Instance() {
  static MidiLibrary library;
  return library;
}

bool MidiLibrary::Load(int32_t device_byte) {
  using midi_library_detail::Resolve;
  // A repeated call does not open the device again, so a different device_byte has no effect once
  // the library is loaded.
  if (module_ != nullptr) return true;
  const std::string path = GetExecutableFolderUtf8() + midi_library_detail::kLibraryName;
  platform::DynamicModule* module = platform::LoadDynamicModule(path.c_str());
  // module_ stays null here, so a later call tries again and shows the message again.
  if (module == nullptr) {
    GetDataServices().MessageBox(
        MessageCatalog::TextUtf8("実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
        MessageCatalog::TextUtf8("初期化失敗"), 0);
    return false;
  }
  // From here loaded() is true even if a name below is not found, which is why each entry needs
  // its own null test.
  module_ = module;
  // Resolved in the library's order; the names no code calls are not kept.
  Resolve(module, "GGS4OpenDevice", entries.open_device);
  Resolve(module, "GGS4Play", entries.play);
  Resolve(module, "GGS4Stop", entries.stop);
  Resolve(module, "GGS4Pause", entries.pause);
  Resolve(module, "GGS4Restart", entries.restart);
  Resolve(module, "GGS4SetMasterTempo", entries.set_master_tempo);
  Resolve(module, "GGS4SetMasterVolume", entries.set_master_volume);
  Resolve(module, "GGS4GetPlayerStatus", entries.get_player_status);
  Resolve(module, "GGS4AddListFromMemory", entries.add_list_from_memory);
  Resolve(module, "GGS4DeleteListItem", entries.delete_list_item);
  Resolve(module, "GGS4ClearList", entries.clear_list);
  Resolve(module, "GGS4GetSmfInformation", entries.get_smf_information);
  // Must follow the lookups, since MidiOpenDevice reads entries.open_device. Its result is not
  // used: Load reports that the library was found, not that the device opened.
  MidiOpenDevice(device_byte == 0 ? -1 : -1100);
  return true;
}

// Only drops the pointers; the module itself is not unloaded.
void MidiLibrary::ForgetForTest() {
  module_ = nullptr;
  entries = MidiEntryPoints();
}

int MidiOpenDevice(int32_t device) {
  MidiLibrary& library = MidiLibrary::Instance();
  if (library.entries.open_device == nullptr) return 15;
  return library.entries.open_device(device, 0);
}

void MidiClearList() {
  MidiLibrary& library = MidiLibrary::Instance();
  if (library.entries.clear_list != nullptr) library.entries.clear_list();
}

}  // namespace engine

namespace engine {

// Copies ten of the twelve entries; opening the device and clearing the list go through the two
// functions above.
MidiPlayerCalls MidiPlayerCallsOfLibrary() {
  const MidiLibrary& library = MidiLibrary::Instance();
  const MidiEntryPoints& e = library.entries;
  MidiPlayerCalls calls;
  calls.play = e.play;
  calls.stop = e.stop;
  calls.pause = e.pause;
  calls.restart = e.restart;
  calls.set_master_tempo = e.set_master_tempo;
  calls.set_master_volume = e.set_master_volume;
  calls.add_list_from_memory = e.add_list_from_memory;
  calls.delete_list_item = e.delete_list_item;
  calls.get_player_status = e.get_player_status;
  calls.get_smf_information = e.get_smf_information;
  calls.loaded = library.loaded();
  return calls;
}

}  // namespace engine
