#pragma once
// The optional MIDI library's operations, served by the MIDI player (midi_player.h). The
// dynamic-module layer hands them out by name when a program loads the library, so that the
// program's own load, its skip of missing entries and its calls stay as they are.
//
// What the operations take and give (every result is 0 on success, -1 on failure):
//   GGS4OpenDevice(device, option)                  any device id plays through the player
//   GGS4Play(option, list id, position ms, fade-in ms, key shift)   option bit 0: loop
//   GGS4Stop(fade ms)  GGS4Pause()  GGS4Restart()
//   GGS4SetMasterTempo(float factor)                1.0 the file's own tempo
//   GGS4SetMasterVolume(volume)                     0 unchanged, -127 silent
//   GGS4GetPlayerStatus(record, size)               MidiPlayerStatus, five int32 (20 bytes):
//                                                   state, tempo, tick (offset 8), time ms, loops
//   GGS4AddListFromMemory(image, size, option, list id)
//   GGS4DeleteListItem(list id)  GGS4ClearList()
//   GGS4GetSmfInformation(record, size, list id)    MidiSongInfo, nine int32 (36 bytes):
//                                                   division, length in ticks (offset 4), ...
// A record smaller than its structure gets only the fields that fit whole.
#include <cstdint>

namespace platform {

// The entry point of one operation by its name; null for any other name.
void* FindMidiLibraryEntry(const char* name);

// The device id that GGS4OpenDevice was last given in this process (0 before any open).
int32_t LastOpenedMidiDevice();

}  // namespace platform
