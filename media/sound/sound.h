#pragma once
// Sound handles: loading, playing, streaming, loop points, and the sound module's start-up,
// shutdown and per-pass services.
#include <cstdint>
#include <string>

#include "media/core/handle.h"
#include "media/sound/sound_types.h"

namespace ZiDiv {

inline constexpr int kPlayTypeNormal = 0;
inline constexpr int kPlayTypeBack = 1;
inline constexpr int kPlayTypeLoop = 3;

// ---- module ----
int InitializeSoundModule();
int TerminateSoundModule();
int IsSoundModuleStarted();
// The output rate the next start uses (0: 44100).
int SetSoundOutputRate(int rate);
int UpdateStreamSounds();
int ProcessSoundBufferCycles();
int DeleteSoundsAfterPlay();
int RestartSoundOutputIfDeviceChanged();
int EndSoundCapture();
// The parameters of reverb preset 0..29 of the platform mixer's 3D output; -1, since no output
// of this system has platform reverb.
int GetReverbPresetParams(void* record, int preset);
// The first 52 bytes of a preset's native parameters (reverb_presets.h); 0 without copying for
// a null record, -1 for a preset outside 0..29.
int CopyReverbPresetParams(void* record, int preset);
// Fills the sound entries of the media layer's module table.
void InstallSoundModule();

// ---- music handles (none is ever created; the type and its services exist) ----
int IsMusicHandlePlaying(HandleValue handle);
int StopMusicHandle(HandleValue handle);
int UpdateMusicHandles();
int StopCurrentMusic();
// The MIDI output's end-of-play notification: a looping music starts again from the top, one
// that plays stops.
int HandleMidiNotify();
// A temporary MIDI file written for the MIDI output: its path (empty when none) and the mark
// that has the next music stop delete it. Nothing in this player writes one; a music stop
// deletes a marked file, and the sound output's stop deletes a recorded one.
struct TempMidiFileState {
  std::u16string temp_midi_file;
  int32_t temp_midi_file_marked = 0;
};
TempMidiFileState& GetTempMidiFileState();

// ---- sound handles ----
HandleValue CreateSoundHandle(int is_3d, int kept_by_delete_all, int async);
int CreateSoundHandleBuffers(const SoundFormat* format, uint32_t byte_size, int stream,
                             int buffer_count, HandleValue handle, HandleValue source, int async);
// from_top is the restart mode: 0 leaves a sound that plays alone, 1 starts it from the top,
// any other value stops it and goes on from where the previous play buffer stands.
int PlaySoundHandle(HandleValue handle, int play_type, int from_top);
int StopSoundHandle(HandleValue handle, int finish);
int IsSoundHandlePlaying(HandleValue handle);
int SetSoundVolume(int volume, HandleValue handle);
int SetSoundVolumeDirect(int volume, HandleValue handle);
int SetOldVolumeFormula(int flag);
int GetSoundChannelVolume(int channel, HandleValue handle);
int SetSoundPan(int pan, HandleValue handle);
int GetSoundPan(HandleValue handle);
int SetSoundFrequency(int hz, HandleValue handle);
int GetSoundFrequency(HandleValue handle);
// Values that the next play alone uses (the stored ones stay for the plays after it): a
// channel's volume in hundredths of a decibel, the pan, the frequency (-1 the data's own), and
// a 3D sound's position, radius and velocity. -1 for a bad handle (or a 3D value of a handle
// that is not 3D).
int SetNextPlaySoundChannelVolume(int channel, int volume, HandleValue handle);
int SetNextPlaySoundPan(int pan, HandleValue handle);
int SetNextPlaySoundFrequency(int hz, HandleValue handle);
int SetNextPlaySoundPosition3D(const float position[3], HandleValue handle);
int SetNextPlaySoundRadius3D(float radius, HandleValue handle);
int SetNextPlaySoundVelocity3D(const float velocity[3], HandleValue handle);
// While on, every play's frequency is multiplied by the scale.
int SetSoundFrequencyScale(int on, float scale, HandleValue handle);
int64_t GetSoundPositionBytes(HandleValue handle);
int64_t GetSoundPositionMs(HandleValue handle);
int64_t GetSoundLengthSamples(HandleValue handle);
int64_t GetSoundLengthMs(HandleValue handle);
int SetSoundPositionBytes(int64_t bytes, HandleValue handle);
int SetSoundPositionMs(int64_t ms, HandleValue handle);
HandleValue DuplicateSoundHandle(HandleValue handle, int buffer_count);
int PauseAllSounds(int pause);
int DeleteAllSoundHandles();
int64_t MsToSamples(int rate, int64_t ms);
int64_t SamplesToMs(int rate, int64_t samples);

// ---- stream sounds ----
int AddStreamSound(const SoundLoadParams* params, const StreamData* data, int repeat_count,
                   HandleValue handle, int data_type, int* close_flag, HandleValue shared_ring,
                   int async);
int AddStreamSoundFile(const SoundLoadParams* params, const char16_t* path, int repeat_count,
                       HandleValue handle, int data_type, HandleValue shared_ring, int async);
int AddStreamSoundMemImage(const SoundLoadParams* params, const void* image, int64_t size,
                           int repeat_count, HandleValue handle, int data_type,
                           HandleValue shared_ring, int async);
int StartStreamSound(HandleValue handle, int async);
int PlayStreamSound(HandleValue handle, int play_type, int from_top);
int StopStreamSound(HandleValue handle, int finish);
int IsStreamSoundPlaying(HandleValue handle);
int RefillStreamSound(HandleValue handle, int async);
int UpdateStreamPlayPosition(HandleValue handle, int64_t cursor, int async);
void* BuildWaveFileImage(const SoundFormat* format, const void* data, uint32_t data_size,
                         uint32_t* image_size);

// ---- stream positions and loop points ----
int64_t GetStreamSoundPositionBytes(HandleValue handle);
int64_t GetStreamSoundPositionMs(HandleValue handle);
int SetStreamSoundPositionBytes(int64_t bytes, HandleValue handle);
int SetStreamSoundPositionBytesEx(int64_t bytes, HandleValue handle, int async);
int SetStreamSoundPositionMs(int64_t ms, HandleValue handle);
int SetSoundLoopPositionMs(int64_t ms, HandleValue handle);
int SetSoundLoopPositionMsEx(int64_t ms, HandleValue handle, int async);
int SetSoundLoopPositionSamples(int64_t samples, HandleValue handle);
int SetSoundLoopPositionSamplesEx(int64_t samples, HandleValue handle, int async);
int SetSoundLoopStartSamples(int64_t samples, HandleValue handle);
int SetSoundLoopStartSamplesEx(int64_t samples, HandleValue handle, int async);
int SetSoundLoopStartMsEx(int64_t ms, HandleValue handle, int async);
int SetSoundLoopAreaSamples(int64_t position, int64_t start, HandleValue handle, int async);
int SetSoundLoopAreaMs(int64_t position, int64_t start, HandleValue handle, int async);
int ConvertSoundHandleToStream(HandleValue handle);

// ---- loading ----
int SetNewSoundDataType(int data_type);
int SetNewSoundKeepDataType(int flag);
void InitSoundLoadParams(SoundLoadParams* params);
// With the asynchronous switch on the load is queued for a loader thread and the handle comes
// back at once. A caller that itself runs inside an asynchronous load on a loader thread gives
// its context instead (async_context non-zero): the load then runs at once, the new handle
// counted pending until it has, so that no load waits for one queued behind it.
HandleValue LoadSoundFileWithParams(const SoundLoadParams* params, const char16_t* path,
                                    int buffer_count, HandleValue shared_ring, int async_switch,
                                    int async_context = 0);
int LoadSoundFileIntoHandle(const SoundLoadParams* params, HandleValue handle,
                            const char16_t* full_path, int buffer_count, HandleValue shared_ring,
                            int async);
HandleValue LoadSoundFromMemImage(const void* image, int64_t size, int buffer_count,
                                  HandleValue shared_ring);
// The same for a file image; with create 0 it loads into `handle`, which a given context counts
// pending while the load runs.
HandleValue LoadSoundMemImageWithParams(const SoundLoadParams* params, int create,
                                        HandleValue handle, const void* image, int64_t size,
                                        int buffer_count, HandleValue shared_ring,
                                        int async_switch, int async_context = 0);
int LoadSoundMemByMemImageBase(const SoundLoadParams* params, HandleValue handle,
                               const void* image, int64_t size, int buffer_count,
                               HandleValue shared_ring, int async);
HandleValue LoadBgmSound(const char* path);
HandleValue LoadBgmSoundWide(const char16_t* path);
int BuildRateChangedSound(HandleValue handle, const SoundLoadParams* params, HandleValue soft,
                          int buffer_count, int async);
int ReadWholeFile(const char16_t* path, void** data, int64_t* size, int log_open_failure);
// Writes the loop text path of a sound path into destination (bytes).
int MakeLoopTextPath(const char16_t* path, char16_t* destination, int destination_size);
// Parses a loop text held in memory; 0 with both outputs set, else -1.
int ParseLoopText(const void* text, int64_t size, int64_t* loop_position, int64_t* loop_start);
int ReadLoopTextFile(const char16_t* path, int64_t* loop_position, int64_t* loop_start);

}  // namespace ZiDiv
