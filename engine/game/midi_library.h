#pragma once
// The glue to the optional MIDI player library: its twelve entry points, each null until the
// library is loaded and the entry found. Every caller reads an entry and calls it only when it
// is not null, so the game runs without MIDI when the library is absent. (The platform layer
// serves the library with its own MIDI player once that player has found a sound font.)
#include <cstdint>

#include "engine/text_sound/sound_manager.h"

namespace engine {

struct MidiEntryPoints {
  int32_t (*open_device)(int32_t device, int32_t option) = nullptr;
  int32_t (*play)(int32_t option, int32_t list_id, int32_t a, int32_t b, int32_t c) = nullptr;
  int32_t (*stop)(int32_t fade) = nullptr;
  int32_t (*pause)() = nullptr;
  int32_t (*restart)() = nullptr;
  int32_t (*set_master_tempo)(float tempo) = nullptr;
  int32_t (*set_master_volume)(int32_t volume) = nullptr;
  int32_t (*get_player_status)(void* record, int32_t size) = nullptr;
  int32_t (*add_list_from_memory)(const void* data, int32_t size, int32_t option, int32_t list_id) = nullptr;
  int32_t (*delete_list_item)(int32_t list_id) = nullptr;
  int32_t (*clear_list)() = nullptr;
  int32_t (*get_smf_information)(void* record, int32_t size, int32_t list_id) = nullptr;
};

class MidiLibrary {
 public:
  // The glue object, made on first use.
  static MidiLibrary& Instance();

  // Loads the library from the executable's folder once and opens its device (-1 for device
  // byte 0, else -1100). A missing library shows its message box and returns false.
  bool Load(int32_t device_byte);
  bool loaded() const { return module_ != nullptr; }
  // Tests: forgets the library and its entries, so that the next Load tries again.
  void ForgetForTest();

  MidiEntryPoints entries;

 private:
  void* module_ = nullptr;
};

// The entries the sound manager plays MIDI music through (all null while the library is not
// loaded).
MidiPlayerCalls MidiPlayerCallsOfLibrary();

// Opens the device: the entry's result, 15 when the entry is missing.
int MidiOpenDevice(int32_t device);
// Clears the music list when the entry is present.
void MidiClearList();

}  // namespace engine
