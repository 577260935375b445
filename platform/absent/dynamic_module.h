#pragma once
// Run-time loading of optional outside libraries.
//
// The media layer and the engine resolve optional libraries and their entry points by name and
// skip each call whose entry is missing. One of them is served here by a player of our own:
// the MIDI player library ("GuruGuruSMF4.dll", whatever folder the path names), whose
// operations the MIDI player answers (platform/midi/midi_library.h); its load succeeds once the
// player has started (a sound font found and the synthesizer made). The media framework's
// "Mfplat.dll" and "Mfreadwrite.dll" are served by the source readers of platform/mf (by those
// names exactly, without a folder). "DSound.DLL" (in any letter case) has one entry,
// "DirectSoundEnumerateW", which is platform::EnumerateSoundDevices (platform/audio/direct_sound.h)
// and lists the sound devices. Every other library is
// missing on Linux: its load reports the module missing and every entry lookup null, so the
// callers' own fallback paths run, exactly as on a machine without the library.
namespace platform {

struct DynamicModule;

// Loads a library by its file name; null when it cannot be loaded.
DynamicModule* LoadDynamicModule(const char* file_name);

// Finds an entry point by name; null when the module is null or has no such entry.
void* FindDynamicEntry(DynamicModule* module, const char* entry_name);

// Releases a module; null is accepted and does nothing. A served library stays loaded.
void FreeDynamicModule(DynamicModule* module);

// For tests: the load of this library (any letter case) fails as for a missing library, and
// the lookup of this entry in any library finds nothing; null puts either back.
void WithholdDynamicLibraryForTest(const char* file_name);
void WithholdDynamicEntryForTest(const char* entry_name);

}  // namespace platform
