#pragma once
// Sound handles: loading, playing, streaming, loop points, and the sound module's start-up,
// shutdown and per-pass services.
#include <cstdint>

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
// Fills the sound entries of the media layer's module table.
void InstallSoundModule();

// ---- music handles (none is ever created; the type and its services exist) ----
int IsMusicHandlePlaying(HandleValue handle);
int StopMusicHandle(HandleValue handle);
int UpdateMusicHandles();
int StopCurrentMusic();

// ---- sound handles ----
HandleValue CreateSoundHandle(int is_3d, int kept_by_delete_all, int async);
int CreateSoundHandleBuffers(const SoundFormat* format, uint32_t byte_size, int stream,
                             int buffer_count, HandleValue handle, HandleValue source, int async);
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
HandleValue LoadSoundFileWithParams(const SoundLoadParams* params, const char16_t* path,
                                    int buffer_count, HandleValue shared_ring, int async_switch);
int LoadSoundFileIntoHandle(const SoundLoadParams* params, HandleValue handle,
                            const char16_t* full_path, int buffer_count, HandleValue shared_ring,
                            int async);
HandleValue LoadSoundFromMemImage(const void* image, int64_t size, int buffer_count,
                                  HandleValue shared_ring);
HandleValue LoadSoundMemImageWithParams(const SoundLoadParams* params, int create,
                                        HandleValue handle, const void* image, int64_t size,
                                        int buffer_count, HandleValue shared_ring,
                                        int async_switch);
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
