/*
 * Looks up a C-style entry point by name and adapts its calls to the MIDI player. A caller gets an
 * address from FindMidiLibraryEntry, casts it back to the matching signature and calls it; the
 * adapter reorders or narrows the arguments and turns the outcome into 0 or -1. Songs and playback
 * state live in the player, which must already be started for opening, adding or playing to
 * succeed. The one value kept here is the last device id.
 */
#include "platform/midi/midi_library.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/midi/midi_player.h"

namespace platform {
namespace midi_library_entries {

// Copies the whole int32 fields of a structure that fit into a record of size bytes.
template <typename Record>
void CopyFields(const Record& record, void* out, int32_t size) {
  // A negative size must be turned away before the cast below, which would make it a huge unsigned
  // count.
  if (out == nullptr || size <= 0) return;
  // Rounds down to whole fields: size 10 gives 10 / 4 * 4 = 8, so two fields are written. A size
  // beyond the structure is capped at its length, and the caller's extra bytes stay untouched.
  const size_t fit = static_cast<size_t>(size) / sizeof(int32_t) * sizeof(int32_t);
  std::memcpy(out, &record, fit < sizeof(Record) ? fit : sizeof(Record));
}

std::atomic<int32_t> last_opened_device{0};

int32_t OpenDevice(int32_t device, int32_t /*option*/) {
  // Stored before the check, so the id is remembered even when the open fails.
  last_opened_device.store(device);
  return IsMidiPlayerStarted() != 0 ? 0 : -1;
}

int32_t Play(int32_t option, int32_t list_id, int32_t position_ms, int32_t fade_in_ms, int32_t key_shift) {
  return PlayMidiSong(list_id, option & 1, position_ms, fade_in_ms, key_shift);
}

int32_t Stop(int32_t fade_ms) { return StopMidiSong(fade_ms); }
int32_t Pause() { return PauseMidiSong(); }
int32_t Restart() { return ResumeMidiSong(); }

int32_t SetMasterTempo(float factor) {
  SetMidiTempo(factor);
  return 0;
}

int32_t SetMasterVolume(int32_t volume) {
  SetMidiVolume(volume);
  return 0;
}

int32_t GetPlayerStatus(void* record, int32_t size) {
  CopyFields(GetMidiPlayerStatus(), record, size);
  return record != nullptr ? 0 : -1;
}

int32_t AddListFromMemory(const void* image, int32_t size, int32_t /*option*/, int32_t list_id) {
  return AddMidiSong(list_id, image, size);
}

int32_t DeleteListItem(int32_t list_id) { return DeleteMidiSong(list_id); }

int32_t ClearList() {
  ClearMidiSongs();
  return 0;
}

int32_t GetSmfInformation(void* record, int32_t size, int32_t list_id) {
  MidiSongInfo info{};
  // The slot is checked first, so an empty one leaves the caller's record unwritten.
  if (GetMidiSongInfo(list_id, &info) != 0) return -1;
  CopyFields(info, record, size);
  return 0;
}

struct Entry {
  const char* name;
  void* address;
};

}  // namespace midi_library_entries

void* FindMidiLibraryEntry(const char* name) {
  using namespace midi_library_entries;
  // The addresses lose their types here: changing an adapter's parameters breaks callers without a
  // compile error.
  static const Entry entries[] = {
      {"GGS4OpenDevice", reinterpret_cast<void*>(&OpenDevice)},
      {"GGS4Play", reinterpret_cast<void*>(&Play)},
      {"GGS4Stop", reinterpret_cast<void*>(&Stop)},
      {"GGS4Pause", reinterpret_cast<void*>(&Pause)},
      {"GGS4Restart", reinterpret_cast<void*>(&Restart)},
      {"GGS4SetMasterTempo", reinterpret_cast<void*>(&SetMasterTempo)},
      {"GGS4SetMasterVolume", reinterpret_cast<void*>(&SetMasterVolume)},
      {"GGS4GetPlayerStatus", reinterpret_cast<void*>(&GetPlayerStatus)},
      {"GGS4AddListFromMemory", reinterpret_cast<void*>(&AddListFromMemory)},
      {"GGS4DeleteListItem", reinterpret_cast<void*>(&DeleteListItem)},
      {"GGS4ClearList", reinterpret_cast<void*>(&ClearList)},
      {"GGS4GetSmfInformation", reinterpret_cast<void*>(&GetSmfInformation)},
  };
  if (name == nullptr) return nullptr;
  for (const Entry& entry : entries) {
    // The match is exact, including case.
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  }
  return nullptr;
}

int32_t LastOpenedMidiDevice() { return midi_library_entries::last_opened_device.load(); }

}  // namespace platform
