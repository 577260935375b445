#pragma once
// Soft sounds: wave data held in memory for processing (conversion, resampling, time
// stretch), and soft-sound players that feed a ring buffer from a byte queue.
#include <cstdint>

#include "media/core/handle.h"
#include "media/sound/sound_types.h"

namespace ZiDiv {

int AddSoftSoundData(HandleValue handle, int is_player, int channels, int bits, int rate, int is_float,
                     int64_t sample_count);
int SetupSoftSoundHandle(HandleValue handle, int is_player, int channels, int bits, int rate,
                         int64_t sample_count, int is_float, HandleValue format_source);
HandleValue MakeSoftSoundWithParams(int is_player, int channels, int bits, int rate, int64_t sample_count,
                                    int is_float, HandleValue format_source, int async_switch);
HandleValue MakeSoftSound(int channels, int bits, int rate, int64_t sample_count, int is_float);
HandleValue LoadSoftSoundWithParams(const SoundLoadParams* params, const char16_t* path, const void* image,
                                    int64_t size, int async_switch);
int LoadSoftSoundFromSource(const SoundLoadParams* params, HandleValue handle, const char16_t* path,
                            const void* image, int64_t size);
int GetSoftSoundFormat(HandleValue handle, int* channels, int* bits, int* rate, int* is_float);
int64_t GetSoftSoundSampleCount(HandleValue handle);
// The wave data of a soft sound (null for a player or a bad handle).
void* GetSoftSoundDataPointer(HandleValue handle);
int DeleteSoftSound(HandleValue handle);
int ConvertSoftSoundPcmToFloat(HandleValue source, HandleValue destination);
int ConvertSoftSoundFloatToPcm(HandleValue source, HandleValue destination);
int CopySoftSoundData(HandleValue source, HandleValue destination);
int ResampleSoftSound(HandleValue source, HandleValue destination);
int UpdateSoftSoundPlayers();
int PauseSoftSoundPlayers(int pause);

// Changes the length of a sound without changing its pitch (synchronised overlap-add).
int TimeStretchSoftSound(HandleValue source, HandleValue destination);

}  // namespace ZiDiv
