// The sound output: the choice of the interface every sound is heard through, its start and
// stop, and the outputs themselves: the default device output (own-mixed, with its restart
// when the default device changes), the block output (own-mixed), the classic buffer output
// and the voice output (their buffers mixed by the output), the low-latency driver output
// (absent here), and the performance interface for MIDI.
#include "media/sound/sound_output.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/thread.h"
#include "media/core/win_api_table.h"
#include "media/file/plain_stream.h"
#include "media/sound/reverb_presets.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"
#include "platform/absent/dynamic_module.h"
#include "platform/audio/device_output.h"
#include "platform/audio/device_watch.h"
#include "platform/audio/sound_device.h"
#include "platform/audio/wave_out.h"
#include "platform/midi/direct_music.h"
#include "platform/midi/midi_player.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {
namespace sound_output_detail {

// The flags double as the fallback state: a start that fails clears its own use flag, or sets
// wasapi_disabled, and StopSoundOutput picks what to end by the same flags. Changing them while an
// output runs makes the stop take the wrong branch.
SoundOutputSettings g_settings{};
WasapiSettings g_wasapi_settings{};
WaveOutSettings g_wave_out_settings{};

// A started own-mixed output's output object.
int g_own_mixed_marker = 0;
// Tested for null and nothing else, never called through: the own-mixed outputs have no interface
// pointer to put in output_object.
void* const kOwnMixedOutput = &g_own_mixed_marker;

// What the running output holds. Pointers of outputs that are not running stay null, which is what
// lets the end functions run after a start that got only halfway.
struct OutputState {
  // Non-null once a start has succeeded, and StartSoundOutput refuses to run while it is. The real
  // reference to release is in direct_sound or xaudio2, not here.
  void* output_object = nullptr;
  platform::DirectSound* direct_sound = nullptr;
  platform::DirectSoundBuffer* primary_buffer = nullptr;
  platform::DirectSoundBuffer* silent_buffer = nullptr;
  platform::XAudio2Engine* xaudio2 = nullptr;
  platform::XAudio2MasteringVoice* mastering = nullptr;
  uint32_t output_channel_mask = 0;
  int output_channels = 0;
  platform::SpatialInstance spatial{};
  int spatial_ready = 0;
  platform::SpatialListener listener{};
  platform::SpatialCone listener_cone{};
  platform::DirectMusicLoader* music_loader = nullptr;
  platform::DirectMusicPerformance* music_performance = nullptr;
  // The device output's parts that the restart and the clock read.
  int wasapi_running = 0;
  // The rate the device was started with, and so the frequency ReadWasapiClock reports.
  int wasapi_rate = 0;
  // The block output.
  platform::WaveOutDevice* wave_out = nullptr;
  // Two blocks, so that one can play while the finished one is mixed again. Both point into the
  // single allocation in wave_data.
  platform::WaveHeader wave_headers[2]{};
  uint8_t* wave_data = nullptr;
  int wave_block_frames = 0;
  // Atomic because the done callback reads it while EndWaveOut sets it.
  std::atomic<int> wave_closing{0};
};
OutputState g_output;

// Filled by StartXAudio2 and kept after a stop; GetReverbPresetParams therefore checks use_xaudio2
// as well as the ready flag.
ReverbNative g_reverb_presets[kReverbPresetCount];
int g_reverb_presets_ready = 0;

// A layout given from outside. While set is 0 the other two fields are ignored.
struct LayoutSetting {
  int set;
  platform::AudioOutputFormat format;
  int clock_driven;
};
LayoutSetting g_layout{};
// When not null this endpoint is used as it is, ahead of the SDL one. It is borrowed: nothing here
// releases it.
platform::AudioEndpoint* g_endpoint = nullptr;

// Null means that SoundCycleMilliseconds reads the ordinary millisecond count.
int (*g_cycle_clock)() = nullptr;

// Converts UTF-8 for the log functions, which take 16-bit text. Empty input and a failed
// conversion both give an empty string.
std::u16string Utf16Of(const std::string& text) {
  if (text.empty()) return std::u16string();
  // A UTF-8 byte never yields more than one 16-bit unit, so the byte count plus a terminator is
  // always room enough.
  std::u16string out(text.size() + 1, u'\0');
  const int bytes = ConvertCodeFormatString(text.c_str(), -1, kCharCodeUtf8, out.data(),
                                            static_cast<int>(out.size() * 2), kCharCodeUtf16Le);
  // The count is in bytes and includes the two-byte terminator: "ab" gives 6, and 6 / 2 - 1 leaves
  // 2 units. A count of 2 or less means no text.
  out.resize(bytes > 2 ? static_cast<size_t>(bytes / 2 - 1) : 0);
  return out;
}

// Adds the software MIDI player to an output's stereo mix, and leaves the mix untouched while the
// player is silent.
void MixMidiMusic(float* stereo, int frames, int rate) {
  if (platform::IsMidiPlayerSounding() != 0) platform::MixMidiPlayer(stereo, frames, rate);
}

// The callbacks handed to the outputs that mix the buffers themselves: one for the sound sources,
// one for the MIDI music. The voice, classic buffer and performance outputs all take this same
// pair.
platform::SoftwareMixer Mixer() { return platform::SoftwareMixer{MixPlatformSource, MixMidiMusic}; }

// A rate setting of zero or below counts as not set and gives 44100, so callers may divide by the
// result.
int OutputRate() {
  const int rate = GetSoundState().output_rate_setting;
  return rate > 0 ? rate : 44100;
}

// The mixer's output format from the device format of an own-mixed output.
void FillMixOutputFormat(const platform::AudioOutputFormat& format) {
  OwnMixerState& m = GetOwnMixerState();
  // Cleared first so that nothing from an earlier start remains in a field not written below.
  m.output_format = SoundFormat{};
  m.output_format.tag = static_cast<uint16_t>(format.is_float != 0 ? kSoundFormatTagFloat : kSoundFormatTagPcm);
  m.output_format.channels = static_cast<uint16_t>(format.channels);
  m.output_format.samples_per_second = static_cast<uint32_t>(format.rate);
  // Bytes in one frame over all channels: 2 channels of 32 bits give 8, and at 44100 Hz the next
  // line makes that 352800 bytes per second.
  m.output_format.block_align = static_cast<uint16_t>(format.channels * format.container_bits / 8);
  m.output_format.average_bytes_per_second = m.output_format.block_align * static_cast<uint32_t>(format.rate);
  m.output_format.bits_per_sample = static_cast<uint16_t>(format.container_bits);
  m.valid_bits = format.valid_bits;
  m.float_output = format.is_float;
  // Half the rate, so 22050 at 44100 Hz; it has to be set again whenever the rate changes.
  m.limiter_length = format.rate / 2;
}

void LogFormatLines(const platform::AudioOutputFormat& format) {
  LogFormatUtf16(u"チャンネル数  　   : %d ch", format.channels);
  LogFormatUtf16(u"量子化ビット深度   : %d bit", format.container_bits);
  LogFormatUtf16(u"有効ビット深度　   : %d bit", format.valid_bits);
  LogFormatUtf16(u"サンプリングレート : %d Hz", format.rate);
  LogFormatUtf16(format.is_float != 0 ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// ---- the default device output ----

D_CMMNotificationClient* g_notification_client = nullptr;
// Kept apart from the pointer because the client can exist while its registration was refused.
// Only a registered client is unregistered, and only then does the restart check the default
// device.
int g_notification_registered = 0;

// The device's periods in 100-ns units: a hundredth of a second by default, and the shortest
// piece the sound system hands over at a time (64 frames) at the least.
constexpr int64_t kDefaultPeriod = 100000;
// 64 frames at 44100 Hz come to 14512 units, about 1.45 ms. The rate must not be zero.
int64_t MinimumPeriod(int rate) { return int64_t{64} * 10000000 / rate; }

void ReleaseNotificationClient() {
  // Unregistering comes before the release: the notifier must not be left holding a client that
  // may already be deleted. With both variables cleared, a second call does nothing.
  if (g_notification_registered != 0) platform::UnregisterDeviceNotification(g_notification_client);
  g_notification_registered = 0;
  if (g_notification_client != nullptr) g_notification_client->Release();
  g_notification_client = nullptr;
}

// Gives the output up: what the start made is undone, and the next pass of the choice goes on
// to the buffer outputs.
int GiveUpWasapi(const char16_t* message, int32_t result = 0) {
  // Closing comes first so that the mixing callback is no longer fed by the device. This also runs
  // when the device was never opened.
  platform::CloseSoundDevice();
  ReleaseNotificationClient();
  DecreaseLogIndent();
  if (message != nullptr) LogAddUtf16Text(message);
  else LogFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<uint32_t>(result));
  // This is what moves the loop in StartSoundOutput past the device output; without it the same
  // start would be tried again forever.
  g_settings.wasapi_disabled = 1;
  // The outputs tried next have their buffers mixed by the output, so the own mixer must no longer
  // count as the one in charge.
  GetOwnMixerState().own_mixing.store(0);
  return -1;
}

// ---- the block output ----

void WaveOutDoneCallback(platform::WaveOutDevice*, uint32_t message, void*, platform::WaveHeader* header, void*) {
  // While closing, a block that comes back must not be queued again, or the reset would never run
  // out of blocks. Messages other than done carry no block to refill.
  if (g_output.wave_closing.load() != 0 || message != platform::kWaveOutDone) return;
  // The samples are interleaved 16-bit stereo: left starts at byte 0, right at byte 2, and the
  // next frame is 4 bytes on. The block just played is refilled and queued again under its own
  // header.
  MixOwnSoundBuffers(header->data, header->data + 2, 4, g_output.wave_block_frames);
  platform::WaveOutWrite(g_output.wave_out, header);
}

// Also cleans up after a start that failed partway. The order matters: stop the refilling, take
// the blocks back with the reset, unprepare them, close the device, and free the memory last
// because the device reads from it until then.
void EndWaveOut() {
  g_output.wave_closing.store(1);
  if (g_output.wave_out != nullptr) {
    platform::WaveOutReset(g_output.wave_out);
    platform::WaveOutUnprepareHeader(g_output.wave_out, &g_output.wave_headers[0]);
    platform::WaveOutUnprepareHeader(g_output.wave_out, &g_output.wave_headers[1]);
    platform::WaveOutClose(g_output.wave_out);
    g_output.wave_out = nullptr;
  }
  ZIDIV_FREE(g_output.wave_data);
  g_output.wave_data = nullptr;
}

// Expects the log indent to be raised by the caller. Returns -1 so that a failing step can return
// this call directly.
int FailWaveOut(const char16_t* message) {
  DecreaseLogIndent();
  LogAddUtf16Text(message);
  EndWaveOut();
  // Takes the block output out of the choice, so the next pass goes on to the device output.
  g_settings.use_wave_out = 0;
  GetOwnMixerState().own_mixing.store(0);
  return -1;
}

// Opens the device with 16-bit stereo, fills two blocks and queues them; from then on
// WaveOutDoneCallback keeps the sound going. Any failing step goes through FailWaveOut.
int StartWaveOut() {
  GetOwnMixerState().own_mixing.store(1);
  LogAddUtf16Text(u"MME waveOut の初期化を行います\n");
  IncreaseLogIndent();
  // An earlier stop leaves this set, and the callback would then drop every finished block.
  g_output.wave_closing.store(0);
  const bool user = g_wave_out_settings.user_settings != 0;
  const int rate = user ? g_wave_out_settings.user_rate : 44100;
  // Must come before the block length and the delay are worked out, since the delay is divided by
  // the rate.
  if (rate <= 0) return FailWaveOut(u"waveOutOpen が失敗しました\n");
  // PCM, 2 channels, the rate, the bytes per second, 4 bytes per frame, 16 bits. The factor 4 is 2
  // channels times 2 bytes.
  const platform::PcmFormat device{1, 2, static_cast<uint32_t>(rate), static_cast<uint32_t>(rate) * 4, 4, 16};
  // Without a positive user value a block is a thirtieth of a second: 44100 / 30 = 1470 frames,
  // logged below as 33.333 ms.
  g_output.wave_block_frames =
      user && g_wave_out_settings.user_block_frames > 0 ? g_wave_out_settings.user_block_frames : rate / 30;
  const platform::AudioOutputFormat format{2, rate, 16, 16, 0, g_output.wave_block_frames};
  FillMixOutputFormat(format);
  LogFormatLines(format);
  LogFormatUtf16(u"遅延時間           : %.3f ms",
                 static_cast<double>(g_output.wave_block_frames) / rate * 1000.0);
  // A header holds its length in 32 bits: a block beyond that has no buffer to be written from.
  if (uint64_t{4} * static_cast<uint64_t>(g_output.wave_block_frames) > UINT32_MAX) {
    return FailWaveOut(u"waveOutWrite 用のバッファの確保に失敗しました\n");
  }
  // The mixer's work buffer has to hold a whole block before anything is mixed, so this precedes
  // the open and the first fill. The 0 asks for integer output.
  if (SetupOwnMixBuffer(0, g_output.wave_block_frames) != 0) {
    return FailWaveOut(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  if (platform::WaveOutOpen(&g_output.wave_out, device, g_output.wave_block_frames, WaveOutDoneCallback, nullptr) !=
      0) {
    return FailWaveOut(u"waveOutOpen が失敗しました\n");
  }
  // 1470 frames make 5880 bytes, and the allocation holds two such blocks back to back.
  const uint32_t block_bytes = 4u * static_cast<uint32_t>(g_output.wave_block_frames);
  g_output.wave_data = static_cast<uint8_t*>(ZIDIV_ALLOC_ZEROED(static_cast<size_t>(block_bytes) * 2));
  if (g_output.wave_data == nullptr) return FailWaveOut(u"waveOutWrite 用のバッファの確保に失敗しました\n");
  for (int i = 0; i < 2; ++i) {
    g_output.wave_headers[i] = platform::WaveHeader{};
    g_output.wave_headers[i].data = g_output.wave_data + static_cast<size_t>(block_bytes) * i;
    g_output.wave_headers[i].bytes = block_bytes;
    g_output.wave_headers[i].loops = 1;
  }
  // Both headers must be prepared before either is written. If one fails, EndWaveOut unprepares
  // both and closes the device.
  if (platform::WaveOutPrepareHeader(g_output.wave_out, &g_output.wave_headers[0]) != 0 ||
      platform::WaveOutPrepareHeader(g_output.wave_out, &g_output.wave_headers[1]) != 0) {
    return FailWaveOut(u"waveOutPrepareHeader が失敗しました\n");
  }
  // Both blocks are mixed and queued up front: the callback acts only when a block finishes, so
  // nothing would play without this first round.
  for (platform::WaveHeader& header : g_output.wave_headers) {
    MixOwnSoundBuffers(header.data, header.data + 2, 4, g_output.wave_block_frames);
    if (platform::WaveOutWrite(g_output.wave_out, &header) != 0) return FailWaveOut(u"waveOutWrite が失敗しました\n");
  }
  DecreaseLogIndent();
  LogAddUtf16Text(u"MME waveOut の初期化は正常に終了しました\n");
  // Set last, so a start that failed earlier leaves no output object behind.
  g_output.output_object = kOwnMixedOutput;
  return 0;
}

// ---- the low-latency driver output ----

int StartAsio() {
  // Raised and lowered again within this function: the start always answers -1, and the choice
  // goes on without it.
  GetOwnMixerState().own_mixing.store(1);
  LogAddUtf16Text(u"ASIO の初期化を行います\n");
  // The drivers are found through the registry, which this system does not have.
  LogAddUtf16Text(u"ASIO の使用に必要な API が使用できませんでした\n");
  // Keeps the loop from coming back here, and keeps StopSoundOutput out of the driver branch.
  g_settings.use_asio = 0;
  GetOwnMixerState().own_mixing.store(0);
  return -1;
}

// ---- the voice output ----

void EndXAudio2() {
  // The voice belongs to the engine, so it is destroyed before the engine is released. Null checks
  // let this run after a start that made neither or only the engine.
  if (g_output.mastering != nullptr) g_output.mastering->DestroyVoice();
  g_output.mastering = nullptr;
  if (g_output.xaudio2 != nullptr) g_output.xaudio2->Release();
  g_output.xaudio2 = nullptr;
  // Makes CurrentSpatialInstance return null again, so nobody computes with the ended output's
  // speaker layout.
  g_output.spatial_ready = 0;
}

// A null message means the caller has already logged the reason. Clearing use_xaudio2 sends the
// next pass to the classic buffer output.
int FailXAudio2(const char16_t* message) {
  DecreaseLogIndent();
  if (message != nullptr) LogAddUtf16Text(message);
  EndXAudio2();
  g_settings.use_xaudio2 = 0;
  return -1;
}

int StartXAudio2() {
  LogAddUtf16Text(u"XAudio2 の初期化を行います\n");
  IncreaseLogIndent();
  // The newer engine is the one there is.
  LogAddUtf16Text(u"XAudio2_8.dll を使用します\n");
  LogAddUtf16Text(u"XAudio2 インターフェースの取得と初期化を行います....  ");
  g_output.xaudio2 = platform::CreateXAudio2(Mixer());
  if (g_output.xaudio2 == nullptr) {
    LogAddUtf16Text(u"初期化に失敗しました\n");
    LogFormatUtf16(u"エラーコード %x", 0x80004005u);
    return FailXAudio2(nullptr);
  }
  LogAddUtf16Text(u"成功 Ver2.8\n");
  // The 0 channels leave the count to the device; XAudio2Tail reads afterwards what it turned out
  // to be.
  if (g_output.xaudio2->CreateMasteringVoice(0, OutputRate(), &g_output.mastering) != 0) {
    return FailXAudio2(u"XAudio2MasteringVoiceの作成に失敗しました\n");
  }
  // Converted once here so that GetReverbPresetParams only has to copy.
  for (int i = 0; i < kReverbPresetCount; ++i) g_reverb_presets[i] = ConvertReverbPresetToNative(ReverbPreset(i));
  g_reverb_presets_ready = 1;
  // The indent stays raised through the tail; the end of the start lowers it.
  g_output.output_object = g_output.xaudio2;
  return 0;
}

// Runs after the choice has settled on this output and needs the mastering voice StartXAudio2
// made.
void XAudio2Tail() {
  g_output.output_channel_mask = g_output.mastering->GetChannelMask();
  // One bit per speaker, so counting the bits gives the channels: a mask of 0x3 is 2, 0x3F is 6.
  g_output.output_channels = std::popcount(g_output.output_channel_mask);
  // Initialization answers 0 on success, which is turned into a ready flag of 1. A failure does
  // not end the output; it only leaves no spatial instance to be had.
  g_output.spatial_ready =
      platform::InitializeSpatialAudio(g_output.output_channel_mask, 343.5f, &g_output.spatial) == 0 ? 1 : 0;
}

// ---- the classic buffer output ----

void ReleaseDirectSound() {
  // Clearing the pointer makes a repeated call harmless, which StopSoundOutput relies on: it calls
  // this after EndDirectSound has done so already.
  if (g_output.direct_sound != nullptr) g_output.direct_sound->Release();
  g_output.direct_sound = nullptr;
}

// The last output in the choice: there is nothing to fall back to, so its -1 becomes the answer of
// StartSoundOutput. A failing step releases the interface before returning.
int StartDirectSound() {
  LogAddUtf16Text(u"DirectSound の初期化を行います\n");
  LogAddUtf16Text(u"DirectSound インターフェースの取得を行います....  ");
  g_output.direct_sound = platform::CreateDirectSound(Mixer());
  if (g_output.direct_sound == nullptr) {
    LogAddUtf16Text(u"DirectSoundインターフェースの取得に失敗しました\n");
    return -1;
  }
  LogAddUtf16Text(u"成功\n");
  LogAddUtf16Text(u"引き続きインターフェースの初期化処理...  ");
  const int initialized = g_output.direct_sound->Initialize(OutputRate());
  if (initialized != 0) {
    LogAddUtf16Text(u"初期化に失敗しました\n");
    LogFormatUtf16(u"エラーコード %x", static_cast<unsigned>(initialized));
    ReleaseDirectSound();
    return -1;
  }
  LogAddUtf16Text(u"成功\n");
  if (g_output.direct_sound->SetCooperativeLevel() != 0) {
    LogAddUtf16Text(u"DirectSoundの協調レベルの設定に失敗しました\n");
    ReleaseDirectSound();
    return -1;
  }
  platform::SoundBufferDescription primary;
  primary.flags = platform::kSoundBufferPrimary |
                  (g_settings.software_sound_buffers != 0 ? platform::kSoundBufferSoftware : 0);
  if (g_output.direct_sound->CreateSoundBuffer(primary, &g_output.primary_buffer) != 0) {
    LogAddUtf16Text(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    ReleaseDirectSound();
    return -1;
  }
  platform::SoundDeviceCaps caps;
  g_output.direct_sound->GetCaps(&caps);
  platform::PcmFormat format;
  format.channels = (caps.flags & platform::kSoundCapsPrimaryStereo) != 0 ? 2 : 1;
  // The rate is capped at 44100 and goes lower if the device cannot reach it. Stereo at 16 bits
  // then gives 4 bytes per frame and 176400 bytes per second.
  format.rate = caps.max_secondary_rate < 44100 ? caps.max_secondary_rate : 44100;
  format.bits = (caps.flags & platform::kSoundCapsPrimary16Bit) != 0 ? 16 : 8;
  format.block_align = static_cast<uint16_t>(format.bits / 8 * format.channels);
  format.average_bytes = format.block_align * format.rate;
  // A refused format is logged and the start goes on; the primary buffer then keeps the format it
  // had.
  if (g_output.primary_buffer->SetFormat(format) != 0) {
    LogAddUtf16Text(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  g_output.output_object = g_output.direct_sound;
  return 0;
}

// Turns one caps bit into text for the device log.
const char16_t* Ok(uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? u"OK" : u"NO"; }

// Serves both an interface made by StartDirectSound and one made by the performance. Failures in
// here are logged and do not undo the start.
void DirectSoundTail() {
  platform::DirectSound* ds = g_output.direct_sound;
  // The looping buffer of silence keeps the device running.
  const platform::PcmFormat silent_format{1, 1, 22050, 44100, 2, 16};
  const uint32_t location =
      g_settings.software_sound_buffers != 0 ? platform::kSoundBufferSoftware : platform::kSoundBufferStatic;
  platform::SoundBufferDescription silent;
  // 18000 bytes at 44100 bytes per second are about 0.41 seconds of mono sound, repeated for as
  // long as the output runs.
  silent.bytes = 18000;
  silent.format = &silent_format;
  silent.flags = location | platform::kSoundBufferControlFrequency | platform::kSoundBufferControlPan |
                 platform::kSoundBufferControlVolume | platform::kSoundBufferGlobalFocus |
                 platform::kSoundBufferCursor2;
  if (ds->CreateSoundBuffer(silent, &g_output.silent_buffer) != 0) {
    // The second try asks for less, dropping frequency control, global focus and the newer cursor
    // flag, for a device that refuses the full set.
    silent.flags = location | platform::kSoundBufferControlPan | platform::kSoundBufferControlVolume;
    if (ds->CreateSoundBuffer(silent, &g_output.silent_buffer) != 0) g_output.silent_buffer = nullptr;
  }
  if (g_output.silent_buffer == nullptr) {
    LogFormatUtf16(u"無音バッファの作成に失敗しました");
  } else {
    void *first = nullptr, *second = nullptr;
    uint32_t first_bytes = 0, second_bytes = 0;
    // The lock can hand back the range in two parts when it wraps round the buffer's end; the
    // second pointer is null when it does not.
    if (g_output.silent_buffer->Lock(0, silent.bytes, &first, &first_bytes, &second, &second_bytes) != 0) {
      LogFormatUtf16(u"無音バッファのロックに失敗しました");
      g_output.silent_buffer->Release();
      g_output.silent_buffer = nullptr;
    } else {
      // Zero is silence for these 16-bit samples. With 8-bit samples, which are unsigned, the fill
      // value would have to be 128.
      std::memset(first, 0, first_bytes);
      if (second != nullptr) std::memset(second, 0, second_bytes);
      g_output.silent_buffer->Unlock(first, first_bytes, second, second_bytes);
      g_output.silent_buffer->Play(platform::kSoundBufferPlayLooping);
    }
  }
  // The device log: the devices the sound library lists, then the device's caps. The indent
  // raised for it stays raised.
  if (g_output.output_object == nullptr) return;
  platform::SoundDeviceCaps caps;
  ds->GetCaps(&caps);
  IncreaseLogIndent();
  LogAddUtf16Text(u"DirectSound デバイスを列挙します\n");
  // From here on the module must be freed on every way out.
  platform::DynamicModule* library = platform::LoadDynamicModule("DSound.DLL");
  if (library == nullptr) {
    LogAddUtf16Text(u"DSOUND.DLL のロードに失敗しました\n");
    return;
  }
  // The cast has to match the library function's signature exactly, as the compiler cannot check
  // it.
  const auto enumerate =
      reinterpret_cast<int (*)(platform::SoundDeviceEnumCallback, void*)>(
          platform::FindDynamicEntry(library, "DirectSoundEnumerateW"));
  if (enumerate == nullptr) {
    platform::FreeDynamicModule(library);
    LogAddUtf16Text(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    return;
  }
  // Calls LogSoundDeviceDescription once per device, before this returns; the module may be freed
  // afterwards.
  enumerate(LogSoundDeviceDescription, nullptr);
  LogFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", caps.max_secondary_rate / 1000.0,
                 caps.min_secondary_rate / 1000.0);
  LogFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.total_hardware_bytes / 1024.0,
                 caps.free_hardware_bytes / 1024.0);
  LogAddUtf16Text(u"利用可能サンプリング精度\n");
  LogFormatUtf16(u"  Primary    16bit = %s  8bit = %s ", Ok(caps.flags, platform::kSoundCapsPrimary16Bit),
                 Ok(caps.flags, platform::kSoundCapsPrimary8Bit));
  LogFormatUtf16(u"  Secondary  16bit = %s  8bit = %s \n", Ok(caps.flags, platform::kSoundCapsSecondary16Bit),
                 Ok(caps.flags, platform::kSoundCapsSecondary8Bit));
  LogAddUtf16Text(u"利用可能チャンネル\n");
  LogFormatUtf16(u"  Primary    MONO = %s   STEREO = %s ", Ok(caps.flags, platform::kSoundCapsPrimaryMono),
                 Ok(caps.flags, platform::kSoundCapsPrimaryStereo));
  LogFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s \n", Ok(caps.flags, platform::kSoundCapsSecondaryMono),
                 Ok(caps.flags, platform::kSoundCapsSecondaryStereo));
  platform::FreeDynamicModule(library);
}

void EndDirectSound() {
  // Null when the performance made the interface, because only StartDirectSound creates a primary
  // buffer. Both buffers go before the interface they were created from.
  if (g_output.primary_buffer != nullptr) {
    g_output.primary_buffer->Stop();
    g_output.primary_buffer->Release();
    g_output.primary_buffer = nullptr;
  }
  if (g_output.silent_buffer != nullptr) {
    g_output.silent_buffer->Stop();
    g_output.silent_buffer->Release();
    g_output.silent_buffer = nullptr;
  }
  ReleaseDirectSound();
  LogAddUtf16Text(u"DirectSound の終了処理は正常に終了しました\n");
}

// ---- the performance interface ----

enum MusicStart { kMusicStarted, kMusicNextPass, kMusicFatal };

// Makes the loader, the performance and through it the DirectSound interface. Failing to get
// either of the first two clears midi_mode and lets the choice go on; later failures are fatal and
// leave the cleanup to StartSoundOutput.
MusicStart StartDirectMusic() {
  LogAddUtf16Text(u"DirectSound8 の初期化を行います\n");
  // The performance plays through DirectSound, so the tail and the stop must not take the voice
  // branch. The flag stays cleared if this start falls through, so the voice output is then not
  // tried either.
  g_settings.use_xaudio2 = 0;
  g_output.music_loader = platform::CreateDirectMusicLoader();
  if (g_output.music_loader == nullptr) {
    LogAddUtf16Text(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    LogAddUtf16Text(u"前バージョンでの初期化処理に移ります\n");
    g_settings.midi_mode = 0;
    return kMusicNextPass;
  }
  g_output.music_performance = platform::CreateDirectMusicPerformance();
  if (g_output.music_performance == nullptr) {
    // Released here because the next pass never reaches EndDirectMusic: with midi_mode at 0
    // neither the start nor the stop calls it.
    g_output.music_loader->Release();
    g_output.music_loader = nullptr;
    LogAddUtf16Text(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
    g_settings.midi_mode = 0;
    return kMusicNextPass;
  }
  platform::DirectMusicObject* music = platform::CreateDirectMusicObject();
  if (music == nullptr) {
    LogAddUtf16Text(u"DirectMusic オブジェクトの取得に失敗しました\n");
    return kMusicFatal;
  }
  // The ports are listed through the newer interface of the same object.
  platform::DirectMusicObject* music8 = music->QueryDirectMusic8();
  if (music8 == nullptr) {
    music->Release();
    LogAddUtf16Text(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
    return kMusicFatal;
  }
  platform::MidiPortCaps caps;
  // Ports are numbered from 0 without a known count; the first nonzero answer ends the list.
  for (int port = 0; music8->EnumPort(port, &caps) == 0; ++port) {
    // At most 128 units of a port's name go into the log line.
    const std::u16string description = Utf16Of(caps.description).substr(0, 128);
    LogFormatWide(u"%s  Device%d:%s ", caps.is_output != 0 ? u"Output port" : u"Input port", port,
                  description.c_str());
  }
  // The two interfaces were needed for the listing alone. Each carries its own reference, so both
  // are released.
  music8->Release();
  music->Release();
  // Mode 2 takes the plain stereo path; the only other mode that gets here, 1, takes the one with
  // reverb.
  const int path = g_settings.midi_mode == 2 ? platform::kAudioPathDynamicStereo
                                              : platform::kAudioPathSharedStereoPlusReverb;
  platform::DirectSound* made = nullptr;
  if (g_output.music_performance->InitAudio(Mixer(), 44100, 64, path, &made) != 0) {
    LogAddUtf16Text(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    return kMusicFatal;
  }
  // Kept so that CurrentDirectSound finds it and StopSoundOutput releases it, just like an
  // interface StartDirectSound made.
  g_output.direct_sound = made;
  g_output.output_object = made;
  return kMusicStarted;
}

void EndDirectMusic() {
  if (g_output.music_performance != nullptr) {
    // Playback is stopped and the performance closed down before its release, as DirectMusic
    // requires. The loader goes after the performance.
    g_output.music_performance->Stop();
    g_output.music_performance->CloseDown();
    g_output.music_performance->Release();
    g_output.music_performance = nullptr;
  }
  if (g_output.music_loader != nullptr) g_output.music_loader->Release();
  g_output.music_loader = nullptr;
}

void SetListenerDefaults() {
  constexpr float kPi = 3.14159265358979f;
  // The first two values are angles in radians: 5π/6 is 150 degrees and 11π/6 is 330 degrees.
  g_output.listener_cone = platform::SpatialCone{5.0f * kPi / 6.0f, 11.0f * kPi / 6.0f, 1.0f, 0.75f,
                                                 0.0f,             0.25f,              0.708f, 1.0f};
  // Resets the cone pointer too, so the assignments below must follow it.
  g_output.listener = platform::SpatialListener{};
  // Facing along +z with the head along +y: two unit vectors at right angles, as spatial
  // calculation expects.
  g_output.listener.front[2] = 1.0f;
  g_output.listener.top[1] = 1.0f;
  // Points into g_output itself, so it stays valid for as long as the listener does.
  g_output.listener.cone = &g_output.listener_cone;
}

}  // namespace sound_output_detail

// These hand out the live settings, not copies. A start writes its fallbacks into them, so a later
// start skips the outputs that failed until the settings are reset.
SoundOutputSettings& GetSoundOutputSettings() { return sound_output_detail::g_settings; }
WasapiSettings& GetWasapiSettings() { return sound_output_detail::g_wasapi_settings; }
WaveOutSettings& GetWaveOutSettings() { return sound_output_detail::g_wave_out_settings; }

// Also forgets the fallbacks of earlier starts. To be called while no output runs, since the stop
// reads the same flags.
void ResetSoundOutputSettings() {
  sound_output_detail::g_settings = SoundOutputSettings{};
  sound_output_detail::g_wasapi_settings = WasapiSettings{};
  sound_output_detail::g_wave_out_settings = WaveOutSettings{};
}

// Takes effect at the next start, where it also keeps the SDL endpoint from being chosen by
// default.
void SetSoundOutputLayout(const platform::AudioOutputFormat& format, int clock_driven) {
  sound_output_detail::g_layout = {1, format, clock_driven};
}

void ResetSoundOutputLayout() { sound_output_detail::g_layout = {}; }

// Null goes back to the automatic choice made in StartSoundOutput.
void SetSoundOutputEndpoint(platform::AudioEndpoint* endpoint) { sound_output_detail::g_endpoint = endpoint; }

int OwnMixing() { return GetOwnMixerState().own_mixing.load(); }

platform::com::HRESULT D_CMMNotificationClient::QueryInterface(const platform::com::IID& id, void** object) {
  if (id == platform::com::IID_IUnknown || id == platform::IID_IMMNotificationClient) {
    // COM's rule: an interface handed out carries a reference, which the caller must release.
    AddRef();
    *object = this;
    return platform::com::S_OK;
  }
  *object = nullptr;
  return platform::com::E_NOINTERFACE;
}

int32_t D_CMMNotificationClient::AddRef() { return ++references_; }

int32_t D_CMMNotificationClient::Release() {
  // The count is kept in a local because the member is gone once the object has deleted itself.
  // The object must therefore come from new.
  const int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// These notifications do not concern the output, which follows the default device and nothing
// else.
int32_t D_CMMNotificationClient::OnDeviceStateChanged(const char16_t*, uint32_t) { return platform::com::S_OK; }
int32_t D_CMMNotificationClient::OnDeviceAdded(const char16_t*) { return platform::com::S_OK; }
int32_t D_CMMNotificationClient::OnDeviceRemoved(const char16_t*) { return platform::com::S_OK; }

int32_t D_CMMNotificationClient::OnDefaultDeviceChanged(platform::DataFlow flow, platform::DeviceRole role,
                                                        const char16_t*) {
  // Windows reports a change once per role, so testing for one role gives one request per change.
  // Only a flag is set: the restart unregisters and releases this very client, which must not
  // happen inside its own callback.
  if (flow == platform::kRenderFlow && role == platform::kConsoleRole) GetSoundState().device_changed.store(1);
  return platform::com::S_OK;
}

int32_t D_CMMNotificationClient::OnPropertyValueChanged(const char16_t*, uint64_t) { return platform::com::S_OK; }

// Used by the first start and by the restart after a device change. It settles format and period,
// sets up the mixer, opens the device and registers the watcher, in that order.
int StartWasapiOutput() {
  using namespace sound_output_detail;
  OwnMixerState& m = GetOwnMixerState();
  m.own_mixing.store(1);
  LogAddUtf16Text(u"WASAPI の初期化を行います\n");
  IncreaseLogIndent();
  // The device's mix format: float stereo at the output rate on an endpoint; the manual
  // output's layout on the manual output.
  const platform::SoundDevicePlan plan = platform::GetSoundDevicePlan();
  const int rate = OutputRate();
  platform::AudioOutputFormat format = g_layout.format;
  // On an endpoint the layout's format is replaced by 32-bit float stereo with a hundredth of a
  // second per fill: 441 frames at 44100 Hz.
  if (g_layout.set == 0 || plan.endpoint != nullptr) format = {2, rate, 32, 32, 1, rate / 100};
  // The period: the device's default, or the user's latency (not below the minimum).
  const int64_t minimum = MinimumPeriod(format.rate);
  int64_t period = kDefaultPeriod;
  if (g_wasapi_settings.user_settings != 0 && g_wasapi_settings.user_latency >= 0) {
    // The user's latency is in 100-ns units too: 50000 is 5 ms, and 0 is raised to the minimum. A
    // negative value keeps the default.
    period = std::max<int64_t>(g_wasapi_settings.user_latency, minimum);
  }
  // Kept for the log, because the alignment step below may change the period.
  const int64_t asked_period = period;
  // An endpoint plays whole frames a period: a period that is not its buffer's own is refused
  // as unaligned, and the buffer's own period is asked for in its place; that second answer is
  // final. The manual output mixes in its layout's pieces.
  int32_t alignment = 0;
  uint32_t aligned_frames = 0;
  int32_t final_result = 0;
  if (plan.endpoint != nullptr) {
    uint32_t frames = 0;
    final_result = platform::CheckSoundDevicePeriod(period, format.rate, &frames);
    if (final_result == platform::kSoundDeviceBufferNotAligned) {
      alignment = final_result;
      aligned_frames = frames;
      uint32_t product[4];
      uint64_t adjusted = 0;
      // The product can exceed 32 bits: 448 frames give 4480000000, and divided by 44100 that is a
      // period of 101587, about 10.16 ms.
      Multiply128(10000000u, frames, product);
      Divide128(product, static_cast<uint64_t>(format.rate), &adjusted);
      period = static_cast<int64_t>(adjusted);
      // Overwrites both the result and the frame count, so the second answer alone decides whether
      // the start goes on.
      final_result = platform::CheckSoundDevicePeriod(period, format.rate, &frames);
    }
    format.frames_per_fill = static_cast<int>(frames);
    // A layout's own piece size wins over the period's frames unless the user set the latency or
    // the period had to be aligned.
    if (g_layout.set != 0 && g_wasapi_settings.user_settings == 0 && alignment == 0) {
      format.frames_per_fill = g_layout.format.frames_per_fill;
    }
  }
  FillMixOutputFormat(format);
  if (final_result != 0) {
    return GiveUpWasapi(nullptr, final_result);
  }
  // Sized for one fill and made before the open, because the device may call MixOwnSoundBuffers as
  // soon as it runs.
  if (SetupOwnMixBuffer(format.is_float, format.frames_per_fill) != 0) {
    return GiveUpWasapi(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  const int opened = platform::OpenSoundDevice(format, MixOwnSoundBuffers, 0);
  if (opened == platform::kAudioThreadRefused) return GiveUpWasapi(u"オーディオ再生用スレッドの作成に失敗しました\n");
  if (opened != 0) return GiveUpWasapi(u"IMMDevice の取得に失敗しました\n");
  const std::u16string name = Utf16Of(platform::SoundDeviceName());
  if (!name.empty()) LogFormatUtf16(u"デバイス名 : %s", name.c_str());
  // Periods are in 100-ns units, so dividing by 10000 gives milliseconds: 100000 is 10 ms.
  LogFormatUtf16(u"デフォルト遅延時間 : %.3f ms", kDefaultPeriod / 10000.0);
  LogFormatUtf16(u"最小遅延時間       : %.3f ms", minimum / 10000.0);
  if (plan.endpoint != nullptr) {
    LogFormatUtf16(u"遅延時間           : %.3f ms", asked_period / 10000.0);
  } else {
    LogFormatUtf16(u"遅延時間           : %.3f ms", format.frames_per_fill * 1000.0 / format.rate);
  }
  if (g_wasapi_settings.exclusive != 0) {
    // The sound system shares the device with every other program: no format is had for
    // exclusive use, and the shared mode is tried in its place.
    LogFormatUtf16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます");
    LogAddUtf16Text(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
    platform::CloseSoundDevice();
    DecreaseLogIndent();
    LogAddUtf16Text(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
    // wasapi_disabled stays 0, so the loop in StartSoundOutput comes straight back here and, with
    // this cleared, goes through in shared mode.
    g_wasapi_settings.exclusive = 0;
    return -1;
  }
  LogFormatLines(format);
  if (alignment != 0) {
    LogFormatUtf16(
        u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
    LogFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(aligned_frames));
    LogFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", period / 10.0, period / 10000.0);
  }
  // The watcher starts once the device runs: the sound system reports the devices it finds
  // at its own start as new ones, which are no change.
  g_notification_client = new D_CMMNotificationClient;
  // A refused registration does not fail the start: the sound plays, but changes of the default
  // device are not followed.
  g_notification_registered = platform::RegisterDeviceNotification(g_notification_client) == 0 ? 1 : 0;
  g_output.wasapi_running = 1;
  g_output.wasapi_rate = format.rate;
  LogFormatUtf16(u"動作モード         : 共有モード");
  DecreaseLogIndent();
  LogAddUtf16Text(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

// Leaves own_mixing and output_object alone, so during a restart the output still counts as
// started. StopSoundOutput clears them itself.
int StopWasapiOutput() {
  using namespace sound_output_detail;
  // Nothing was started, or it is stopped already. Either trace is enough to go on.
  if (g_output.wasapi_running == 0 && g_notification_client == nullptr) return 0;
  platform::CloseSoundDevice();
  ReleaseNotificationClient();
  g_output.wasapi_running = 0;
  return 0;
}

// Position divided by frequency is the time played in seconds: 22050 frames at 44100 are 0.5.
// Without a running device it returns -1 and writes neither value.
int ReadWasapiClock(int64_t* position, int64_t* frequency) {
  using namespace sound_output_detail;
  if (g_output.wasapi_running == 0) return -1;
  *position = static_cast<int64_t>(platform::SoundDeviceFramesPlayed());
  *frequency = g_output.wasapi_rate;
  return 0;
}

// Only looks at the request; RestartSoundOutputIfDeviceChanged is what takes it.
int IsSoundRestartRequested() { return GetSoundState().device_changed.load(); }

// To be called regularly from outside the notification callback. It returns 0 whether or not
// anything was restarted, and whether or not the restart worked.
int RestartSoundOutputIfDeviceChanged() {
  if (sound_output_detail::g_notification_registered != 0) platform::CheckDefaultDevice();
  // Reads and clears in one step, before the restart, so a change reported while it is under way
  // stays requested for the next call.
  if (GetSoundState().device_changed.exchange(0) == 0) return 0;
  StopWasapiOutput();
  // A failed restart leaves the output given up; nothing else starts in its place.
  StartWasapiOutput();
  return 0;
}

// The callback for the device listing in DirectSoundTail.
int LogSoundDeviceDescription(const std::string& description, const std::string& module, void*) {
  const std::u16string d = sound_output_detail::Utf16Of(description);
  const std::u16string m = sound_output_detail::Utf16Of(module);
  LogFormatUtf16(u"Module Name : %15s   Description : %s ", m.c_str(), d.c_str());
  // A nonzero answer asks the enumeration to go on to the next device.
  return 1;
}

// Tries the outputs in a fixed order: MIDI performance, driver, block, device, voice, classic
// buffer. The first that starts ends the loop; its tail, the listener defaults and the started
// flag follow.
int StartSoundOutput() {
  using namespace sound_output_detail;
  EnsureWinApiTable();
  SoundModuleState& s = GetSoundState();
  // One output at a time: a second start changes nothing.
  if (s.output_started.load() != 0 || g_output.output_object != nullptr) return -1;
  platform::SoundDevicePlan plan;
  // Without a layout the plan is clock-driven.
  plan.clock_driven = g_layout.set != 0 ? g_layout.clock_driven : 1;
  plan.endpoint = g_endpoint;
  // A real device is chosen by default only if neither an endpoint nor a layout was set and the
  // run is not headless; otherwise a null endpoint means the manual output.
  if (plan.endpoint == nullptr && g_layout.set == 0 && platform::IsHeadlessRun() == 0) {
    plan.endpoint = &platform::SdlAudioEndpoint();
  }
  platform::SetSoundDevicePlan(plan);
  // Drops a request left from an earlier output, which would restart this one for nothing.
  s.device_changed.store(0);
  bool no_output = false;
  // Ends because each failure changes the setting that led to it: the next pass takes another
  // branch, or the same one in shared mode.
  for (;;) {
    if (g_settings.midi_mode != 0) {
      if (g_settings.midi_mode != 1 && g_settings.midi_mode != 2) {
        // A mode other than 0, 1 or 2 starts nothing. The function still returns 0, but
        // output_started stays 0.
        no_output = true;
        break;
      }
      const MusicStart started = StartDirectMusic();
      if (started == kMusicStarted) break;
      if (started == kMusicFatal) {
        // The sound module's start ends the module when this start fails.
        EndDirectMusic();
        ReleaseDirectSound();
        g_output.output_object = nullptr;
        return -1;
      }
      continue;
    }
    if (g_settings.use_asio != 0) {
      if (StartAsio() == 0) break;
      continue;
    }
    if (g_settings.use_wave_out != 0) {
      if (StartWaveOut() == 0) break;
      continue;
    }
    if (g_settings.wasapi_disabled == 0) {
      if (StartWasapiOutput() == 0) {
        g_output.output_object = kOwnMixedOutput;
        break;
      }
      continue;
    }
    if (g_settings.use_xaudio2 != 0) {
      if (StartXAudio2() == 0) break;
      continue;
    }
    if (StartDirectSound() != 0) return -1;
    break;
  }
  // A flag still set here means that output is the one running, as failures clear theirs. With the
  // performance started and wasapi_disabled at 0, the tail is skipped and no silent buffer is
  // made.
  if (!no_output && g_settings.use_wave_out == 0 && g_settings.use_asio == 0 && g_settings.wasapi_disabled != 0) {
    if (g_settings.use_xaudio2 != 0) XAudio2Tail();
    else DirectSoundTail();
  }
  SetListenerDefaults();
  // Tested rather than assumed, because the no-output case also gets here.
  if (g_output.output_object != nullptr) s.output_started.store(1);
  return 0;
}

// Ends what the settings name as running, then clears the shared state so that StartSoundOutput
// will accept a new start.
int StopSoundOutput() {
  using namespace sound_output_detail;
  EnsureWinApiTable();
  SoundModuleState& s = GetSoundState();
  // A temporary MIDI file still recorded goes with the output.
  const TempMidiFileState& temp = GetTempMidiFileState();
  if (!temp.temp_midi_file.empty()) DeleteTemporaryFile(temp.temp_midi_file.c_str());
  // The performance goes before the DirectSound interface it plays through, which the branches
  // below and the final release take care of.
  if (g_settings.midi_mode == 1 || g_settings.midi_mode == 2) EndDirectMusic();
  // The same order as in the start, so the first flag still set belongs to the output that won.
  if (g_settings.use_wave_out != 0) {
    EndWaveOut();
  } else if (g_settings.use_asio != 0) {
    // Never started: the driver output is not on this system.
  } else if (g_settings.wasapi_disabled == 0) {
    StopWasapiOutput();
  } else if (g_settings.use_xaudio2 != 0) {
    EndXAudio2();
  } else {
    EndDirectSound();
  }
  // A classic output the performance made is released with it.
  ReleaseDirectSound();
  // Both this and output_started have to be cleared, since either one makes the next start return
  // -1.
  g_output.output_object = nullptr;
  GetOwnMixerState().own_mixing.store(0);
  s.output_started.store(0);
  return 0;
}

int IsSoundOutputStarted() { return GetSoundState().output_started.load(); }

// These return null while the output in question is not running, and the caller gets no reference
// of its own.
platform::DirectSound* CurrentDirectSound() { return sound_output_detail::g_output.direct_sound; }
platform::XAudio2Engine* CurrentXAudio2() { return sound_output_detail::g_output.xaudio2; }
platform::XAudio2MasteringVoice* CurrentMasteringVoice() { return sound_output_detail::g_output.mastering; }

// Comes from the setting, not from the device: a block output with user settings may run at
// another rate.
int OutputSampleRate() { return sound_output_detail::OutputRate(); }

// Null unless the voice output runs and its spatial setup succeeded, so callers must check.
const platform::SpatialInstance* CurrentSpatialInstance() {
  return sound_output_detail::g_output.spatial_ready != 0 ? &sound_output_detail::g_output.spatial : nullptr;
}

const platform::SpatialListener& CurrentSpatialListener() { return sound_output_detail::g_output.listener; }
platform::DirectMusicPerformance* CurrentMusicPerformance() { return sound_output_detail::g_output.music_performance; }
platform::DirectMusicLoader* CurrentMusicLoader() { return sound_output_detail::g_output.music_loader; }
// Filled in by the voice output alone. A stop does not clear the mask or the count, so they keep
// the last values.
uint32_t CurrentOutputChannelMask() { return sound_output_detail::g_output.output_channel_mask; }
int CurrentOutputChannels() { return sound_output_detail::g_output.output_channels; }

float GainToDecibels(float gain) {
  // The logarithm of zero would be minus infinity; the lowest finite float stands in for it. A
  // gain of 1 gives 0 dB and 0.5 about -6.02 dB. The gain must not be negative.
  if (gain == 0.0f) return -std::numeric_limits<float>::max();
  return static_cast<float>(20.0 * Log10Double(gain));
}

// Null brings back the ordinary millisecond count.
void SetSoundCycleClock(int (*clock)()) { sound_output_detail::g_cycle_clock = clock; }

int SoundCycleMilliseconds() {
  return sound_output_detail::g_cycle_clock != nullptr ? sound_output_detail::g_cycle_clock() : GetMillisecondCount();
}

// Needs the voice output chosen and its presets converted.
int GetReverbPresetParams(void* record, int preset) {
  using namespace sound_output_detail;
  if (g_settings.use_xaudio2 == 0 || g_reverb_presets_ready == 0) return -1;
  // A null record merely asks whether presets can be had, so it succeeds without looking at the
  // preset number.
  if (record == nullptr) return 0;
  if (preset < 0 || preset >= kReverbPresetCount) return -1;
  // Copies the leading kReverbNativeOlderBytes bytes, and the caller's record must have room for
  // that many.
  std::memcpy(record, &g_reverb_presets[preset], kReverbNativeOlderBytes);
  return 0;
}

}  // namespace ZiDiv
