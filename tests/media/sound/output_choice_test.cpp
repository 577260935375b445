// The sound output's choice by its settings and the outputs behind it: the same mixed sound
// from every output, the order and fall-backs of the choice with their log lines, the default
// device output's restart on a device change and its clock, the platform halves of buffers
// (restart modes, the voices' feeding and reverb tail, the classic volume law), the voice
// output's 3D sound, and the performance interface's music modes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/win_api_table.h"
#include "media/file/plain_stream.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/reverb_presets.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/absent/dynamic_module.h"
#include "platform/audio/device_output.h"
#include "platform/audio/manual_output.h"
#include "platform/audio/mix_source.h"
#include "platform/audio/sound_device.h"
#include "platform/audio/thread_exit.h"
#include "platform/audio/xaudio2.h"
#include "platform/midi/direct_music.h"
#include "platform/midi/midi_player.h"
#include "platform/midi/sound_font.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/reverb_decay.h"
#include "tests/support/wave_writer.h"

namespace output_choice_test {

using ZiDiv::SoundOutputSettings;

constexpr int kRate = 44100;

// A 16-bit sound whose every sample is non-zero (so that its start shows in the output).
std::string Tone(int channels, int rate, int frames, int amplitude, int period) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int value = static_cast<int>(amplitude * std::sin(2.0 * M_PI * (i + 0.5 + c * 7) / period));
      v.push_back(static_cast<int16_t>(value == 0 ? 1 : value));
    }
  }
  testsupport::WaveLayout layout;
  layout.channels = channels;
  layout.rate = rate;
  return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
}

// A mono 16-bit ramp: frame i holds i + 1.
std::string Ramp(int frames) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) v.push_back(static_cast<int16_t>(i + 1));
  testsupport::WaveLayout layout;
  layout.channels = 1;
  return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
}

class OutputChoice : public ::testing::Test {
 public:
  // A new music handle (*m, its record *music) whose segment is queued, as a play call leaves it:
  // playing, not yet heard. The segment is any non-null stand-in the performance only passes on.
  static void QueueStandInSegment(ZiDiv::HandleValue* m, ZiDiv::MusicHandleData** music) {
    *m = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
    ASSERT_GE(*m, 0);
    *music = reinterpret_cast<ZiDiv::MusicHandleData*>(ZiDiv::GetHandleRecord(*m));
    ASSERT_NE(*music, nullptr);
    alignas(16) static char segment_stand_in[16];
    (*music)->segment = reinterpret_cast<platform::DirectMusicSegment*>(segment_stand_in);
    (*music)->playing = 1;
    (*music)->play_started = 0;
  }
  // Deletes the handle QueueStandInSegment made (its stand-in segment taken back first, as nothing
  // may release it), then ends the sound module and the MIDI player.
  static void EndWithStandInSegment(ZiDiv::HandleValue m, ZiDiv::MusicHandleData* music) {
    music->segment = nullptr;
    EXPECT_EQ(ZiDiv::DeleteHandle(m), 0);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
    platform::EndMidiPlayer();
  }
  void SetUp() override {
    ZiDiv::SetLogFileEnabled(1);
    ZiDiv::SetSoundStreamProcessorCount(1);
  }
  void TearDown() override {
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::SetSoundOutputEndpoint(nullptr);
    ZiDiv::ResetSoundOutputSettings();
    ZiDiv::SetSoundStreamProcessorCount(0);
    ZiDiv::SetSoundCycleClock(nullptr);
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
  }
  // Starts the module on the manual output (not clock-driven) with the settings; the default
  // output mixes in layout.
  void Start(const SoundOutputSettings& settings, const platform::AudioOutputFormat& layout) {
    ZiDiv::GetSoundOutputSettings() = settings;
    ZiDiv::SetSoundOutputLayout(layout, 0);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    ASSERT_EQ(ZiDiv::IsSoundOutputStarted(), 1);
  }
  ZiDiv::HandleValue Load(const std::string& image, int buffers = 1) {
    return ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), buffers, -1);
  }
  // The output as floats (full scale 1), whatever layout the manual output has.
  std::vector<float> Render(int frames) {
    const platform::AudioOutputFormat f = platform::GetManualAudioFormat();
    std::vector<uint8_t> raw(static_cast<size_t>(frames) * platform::ManualAudioFrameBytes(f));
    EXPECT_EQ(platform::RenderManualAudio(raw.data(), frames), 0);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < out.size(); ++i) {
      if (f.is_float != 0) {
        std::memcpy(&out[i], raw.data() + i * 4, 4);
      } else {
        int16_t v;
        std::memcpy(&v, raw.data() + i * 2, 2);
        out[i] = v / 32768.0f;
      }
    }
    return out;
  }
  size_t Count(const std::string& text, const char* line) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  log_folder::LogFolder log;
};

const platform::AudioOutputFormat kFloatLayout{2, kRate, 32, 32, 1, 441};
const platform::AudioOutputFormat kInt16Layout{2, kRate, 16, 16, 0, 441};

// Three sounds mixed: one at the output's rate with a volume and a pan, one at half the rate
// (resampled) on one channel, and one that loops; what every output makes of them.
std::vector<float> PlayTheMix(OutputChoice& test, int frames, int pan) {
  const ZiDiv::HandleValue a = test.Load(Tone(2, kRate, 3000, 9000, 97));
  const ZiDiv::HandleValue b = test.Load(Tone(1, kRate / 2, 1000, 7000, 31));
  const ZiDiv::HandleValue c = test.Load(Tone(2, kRate, 500, 3000, 13));
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_GE(c, 0);
  EXPECT_EQ(ZiDiv::SetSoundVolumeDirect(8000, a), 0);
  EXPECT_EQ(ZiDiv::SetSoundPan(pan, a), 0);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(a, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(b, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(c, ZiDiv::kPlayTypeLoop, 1), 0);
  std::vector<float> out;
  // In pieces of varying sizes, as devices ask.
  const int pieces[] = {441, 100, 1000, 7, 735, 1500, 2000};
  for (int i = 0; static_cast<int>(out.size()) < frames * 2; ++i) {
    const std::vector<float> piece = test.Render(pieces[i % 7]);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(static_cast<size_t>(frames) * 2);
  return out;
}

// Drops the silence a device puts ahead of the first mixed block.
std::vector<float> FromFirstSound(const std::vector<float>& out) {
  size_t first = 0;
  while (first < out.size() && out[first] == 0.0f) ++first;
  first -= first % 2;
  return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

TEST_F(OutputChoice, EveryOutputMixesTheSameSamplesAsTheDefaultOne) {
  struct Case {
    const char* what;
    SoundOutputSettings settings;
    platform::AudioOutputFormat layout;  // of the default output it is compared with
    const char* started;                 // the log line of its start
    int own_mixing;
    int pan;  // of the first sound
  };
  const std::vector<Case> cases = {
      {"classic buffers", {0, 0, 0, 1, 0, 0}, kFloatLayout, "DirectSound の初期化を行います", 0, 5000},
      {"classic software buffers", {0, 0, 0, 1, 0, 1}, kFloatLayout, "DirectSound の初期化を行います", 0, -5000},
      {"voices", {0, 0, 0, 1, 1, 0}, kFloatLayout, "成功 Ver2.8", 0, 0},
      {"blocks", {0, 0, 1, 0, 0, 0}, kInt16Layout, "MME waveOut の初期化は正常に終了しました", 1, 3000},
      {"the missing driver output, then the default", {0, 1, 0, 0, 0, 0}, kFloatLayout,
       "ASIO の使用に必要な API が使用できませんでした", 1, 5000},
  };
  const int frames = 9000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(SoundOutputSettings{}, c.layout);
    const std::vector<float> reference = PlayTheMix(*this, frames, c.pan);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    Start(c.settings, c.layout);
    EXPECT_EQ(ZiDiv::OwnMixing(), c.own_mixing);
    // The block output plays two blocks mixed before the sounds started.
    const std::vector<float> heard = FromFirstSound(PlayTheMix(*this, frames + 3000, c.pan));
    const std::vector<float> expected = FromFirstSound(reference);
    ASSERT_GE(heard.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (heard[i] != expected[i] && differing++ < 5) ADD_FAILURE() << i << ": " << heard[i] << " vs " << expected[i];
    }
    EXPECT_EQ(differing, 0u);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
    EXPECT_NE(log.Read().find(c.started), std::string::npos);
  }
}

TEST_F(OutputChoice, TheChoiceFollowsItsOrderAndFallsBack) {
  struct Case {
    const char* what;
    SoundOutputSettings settings;
    int started;      // an output runs
    int own_mixing;
    std::vector<const char*> lines;  // in this order
    SoundOutputSettings after;       // the settings once started
    int indent_raised = 0;           // the classic output's device list raises the log indent for good
  };
  const std::vector<Case> cases = {
      {"all 0: the default output", {}, 1, 1,
       {"WASAPI の初期化を行います", "データ形式         : 浮動小数点型\r\n", "動作モード         : 共有モード\r\n",
        "WASAPI の初期化は正常に終了しました\r\n"}, {}},
      {"the voice output waits while the default one runs", {0, 0, 0, 0, 1, 0}, 1, 1,
       {"WASAPI の初期化は正常に終了しました"}, {0, 0, 0, 0, 1, 0}},
      {"the driver output is missing: the default output follows", {0, 1, 0, 0, 0, 0}, 1, 1,
       {"ASIO の初期化を行います", "ASIO の使用に必要な API が使用できませんでした", "WASAPI の初期化を行います"}, {}},
      {"the driver output is missing: the classic output follows without own mixing", {0, 1, 0, 1, 0, 0}, 1, 0,
       {"ASIO の初期化を行います", "ASIO の使用に必要な API が使用できませんでした", "DirectSound の初期化を行います"},
       {0, 0, 0, 1, 0, 0}, 1},
      {"an unknown music mode starts nothing", {3, 0, 0, 0, 0, 0}, 0, 0, {}, {3, 0, 0, 0, 0, 0}},
      {"the classic output with its silent buffer and device list", {0, 0, 0, 1, 0, 0}, 1, 0,
       {"DirectSound の初期化を行います", "DirectSound インターフェースの取得を行います....  成功",
        "引き続きインターフェースの初期化処理...  成功", "DirectSound デバイスを列挙します", "Module Name : ",
        "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz ",
        "総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \r\n", "  Primary    16bit = OK  8bit = OK ",
        "  Secondary  MONO = OK   STEREO = OK ", "DirectSound の初期化は正常に終了しました"},
       {0, 0, 0, 1, 0, 0}, 1},
      {"the voice output", {0, 0, 0, 1, 1, 0}, 1, 0,
       {"XAudio2 の初期化を行います", "XAudio2_8.dll を使用します", "XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8",
        "XAudio2 の初期化は正常に終了しました"},
       {0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = log.Read();
    const int indent = ZiDiv::GetLogIndent();
    ZiDiv::GetSoundOutputSettings() = c.settings;
    ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), c.started);
    EXPECT_EQ(ZiDiv::OwnMixing(), c.own_mixing);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + c.indent_raised);
    const SoundOutputSettings now = ZiDiv::GetSoundOutputSettings();
    EXPECT_EQ(now.use_asio, c.after.use_asio);
    EXPECT_EQ(now.wasapi_disabled, c.after.wasapi_disabled);
    EXPECT_EQ(now.use_xaudio2, c.after.use_xaudio2);
    EXPECT_EQ(now.midi_mode, c.after.midi_mode);
    // Sound plays (or, without an output, every sound routine fails).
    const ZiDiv::HandleValue h = Load(Ramp(500));
    if (c.started != 0) {
      ASSERT_GE(h, 0);
      ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
      EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
      EXPECT_FLOAT_EQ(Render(1)[0], 1.0f / 32768.0f);
    } else {
      EXPECT_EQ(h, -1);
    }
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
    const std::string text = log.Read().substr(before.size());
    if (c.own_mixing != 0 || c.started == 0) {
      EXPECT_EQ(text.find("DirectSound の初期化は正常に終了しました"), std::string::npos) << text;
      EXPECT_EQ(text.find("XAudio2 の初期化は正常に終了しました"), std::string::npos) << text;
    }
    size_t at = 0;
    for (const char* line : c.lines) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    // Each listed device names its module in a field at least fifteen characters wide.
    for (size_t name = text.find("Module Name : "); name != std::string::npos;
         name = text.find("Module Name : ", name + 1)) {
      const size_t field = name + std::string("Module Name : ").size();
      const size_t description = text.find("   Description : ", field);
      ASSERT_NE(description, std::string::npos) << text;
      EXPECT_GE(description - field, 15u) << text;
    }
    ZiDiv::ResetSoundOutputSettings();
  }
}

// The classic output lists the devices through the sound library's list ("DSound.DLL" and its
// entry "DirectSoundEnumerateW"): without the library, or without the entry, the device log ends
// with its failure line, before any device and any line of the caps, and the start goes on. The
// indent raised for the device log stays raised, and the output's stop does not lower it.
TEST_F(OutputChoice, TheClassicDeviceLogEndsWhenTheSoundLibraryOrItsListIsMissing) {
  struct Case {
    const char* what;
    const char* library;  // withheld
    const char* entry;    // withheld
    const char* line;     // after "DirectSound デバイスを列挙します"
  };
  const Case cases[] = {
      {"no library", "dsound.dll", nullptr, "DSOUND.DLL のロードに失敗しました\r\n"},
      {"no list", nullptr, "DirectSoundEnumerateW", "DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\r\n"},
      {"both there", nullptr, nullptr, "Module Name : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = log.Read();
    const int indent = ZiDiv::GetLogIndent();
    platform::WithholdDynamicLibraryForTest(c.library);
    platform::WithholdDynamicEntryForTest(c.entry);
    Start(SoundOutputSettings{0, 0, 0, 1, 0, 0}, kFloatLayout);
    platform::WithholdDynamicLibraryForTest(nullptr);
    platform::WithholdDynamicEntryForTest(nullptr);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + 1);
    EXPECT_NE(ZiDiv::CurrentDirectSound(), nullptr);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + 1);
    const std::string text = log.Read().substr(before.size());
    const size_t list = text.find("DirectSound デバイスを列挙します\r\n");
    ASSERT_NE(list, std::string::npos) << text;
    const size_t line = text.find(c.line, list);
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_LT(line, text.find("DirectSound の初期化は正常に終了しました\r\n")) << text;
    const bool listed = c.library == nullptr && c.entry == nullptr;
    EXPECT_EQ(text.find("Module Name : ") != std::string::npos, listed) << text;
    EXPECT_EQ(text.find("最大サンプリングレート:") != std::string::npos, listed) << text;
    EXPECT_EQ(text.find("  Secondary  MONO = ") != std::string::npos, listed) << text;
    ZiDiv::ResetSoundOutputSettings();
  }
}

// The output's start and its stop load the system library table first when it is not loaded
// (here without the sound module, whose locks would load it before): the stop with nothing
// started, and the start with an unknown music mode, which starts no output and answers 0.
TEST_F(OutputChoice, TheOutputsStartAndStopLoadTheSystemLibraryTableFirst) {
  struct Case {
    const char* what;
    int (*call)();
    int result;
  };
  const Case cases[] = {
      {"StopSoundOutput", ZiDiv::StopSoundOutput, 0},
      {"StartSoundOutput", ZiDiv::StartSoundOutput, 0},
  };
  ZiDiv::GetSoundOutputSettings().midi_mode = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZiDiv::FreeWinApiTable(), 0);
    ASSERT_EQ(ZiDiv::GetWinApiTable().loaded, 0);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(ZiDiv::GetWinApiTable().loaded, 1);
    EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  }
}

TEST_F(OutputChoice, ExclusiveUseIsNotHadAndTheSharedModeRunsInstead) {
  ZiDiv::GetWasapiSettings().exclusive = 1;
  ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  EXPECT_EQ(ZiDiv::GetWasapiSettings().exclusive, 0);
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().wasapi_disabled, 0);
  EXPECT_EQ(ZiDiv::OwnMixing(), 1);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  const std::string text = log.Read();
  EXPECT_EQ(Count(text, "WASAPI の初期化を行います"), 2u) << text;
  const size_t refused = text.find("WASAPI の排他モードがサポートするフォーマットが見つかりませんでした");
  const size_t retry = text.find("排他モードの初期化に失敗したので共有モードの初期化を試行します");
  ASSERT_NE(refused, std::string::npos) << text;
  ASSERT_NE(retry, std::string::npos) << text;
  EXPECT_LT(refused, retry);
  EXPECT_LT(retry, text.find("動作モード         : 共有モード"));
}

TEST_F(OutputChoice, TheBlockOutputRotatesTwoBlocksOfAThirtiethOfASecond) {
  struct Case {
    ZiDiv::WaveOutSettings user;
    int block_frames;
    const char* latency;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0}, 1470, "遅延時間           : 33.333 ms"},
      {{1, 22050, 0}, 735, "遅延時間           : 33.333 ms"},
      {{1, 48000, 480}, 480, "遅延時間           : 10.000 ms"},
      {{1, 11025, 0}, 367, "遅延時間           : 33.288 ms"},  // a thirtieth that does not divide evenly
      {{1, 44100, -5}, 1470, "遅延時間           : 33.333 ms"},  // a block size below 1 is not used
      {{0, 22050, 480}, 1470, "遅延時間           : 33.333 ms"},  // user values without the user switch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block_frames);
    const std::string before = log.Read();
    const int indent = ZiDiv::GetLogIndent();
    ZiDiv::GetWaveOutSettings() = c.user;
    Start(SoundOutputSettings{0, 0, 1, 0, 0, 0}, kInt16Layout);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent);
    // Both blocks were mixed before they were queued.
    EXPECT_EQ(ZiDiv::GetOwnMixerState().total_mixed_frames.load(), 2u * static_cast<uint64_t>(c.block_frames));
    const platform::AudioOutputFormat f = platform::GetManualAudioFormat();
    EXPECT_EQ(f.frames_per_fill, c.block_frames);
    EXPECT_EQ(f.container_bits, 16);
    EXPECT_EQ(f.rate, c.user.user_settings != 0 ? c.user.user_rate : 44100);
    // A sound played now is heard after the two blocks mixed ahead of it.
    const ZiDiv::HandleValue h = Load(Ramp(5000));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<float> out = Render(2 * c.block_frames + 1);
    EXPECT_EQ(out[2 * c.block_frames * 2 - 2], 0.0f);
    EXPECT_NE(out[2 * c.block_frames * 2], 0.0f);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    const std::string text = log.Read().substr(before.size());
    // The format lines, in this order, one level in under the start's line.
    const int rate = c.user.user_settings != 0 ? c.user.user_rate : 44100;
    size_t at = text.find("MME waveOut の初期化を行います");
    for (const std::string& line :
         {std::string("\tチャンネル数  　   : 2 ch"), std::string("\t量子化ビット深度   : 16 bit"),
          std::string("\t有効ビット深度　   : 16 bit"), "\tサンプリングレート : " + std::to_string(rate) + " Hz",
          std::string("\tデータ形式         : 整数型"), std::string("\t") + c.latency,
          std::string("MME waveOut の初期化は正常に終了しました")}) {
      ASSERT_NE(at, std::string::npos) << text;
      at = text.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << text;
    }
    ZiDiv::ResetSoundOutputSettings();
  }
}

// A block output that cannot open (a user rate of 0 or below, or a device another output
// holds) logs the open's failure, clears its switch and own mixing, and the choice goes on to
// the next output.
TEST_F(OutputChoice, ABlockOutputThatCannotOpenGivesWayToTheNextOutput) {
  struct Case {
    const char* what;
    ZiDiv::WaveOutSettings user;
    SoundOutputSettings settings;
    bool device_taken;
    int started;       // the sound module's start: 0, or -1 when no output could start
    int own_mixing;
    const char* next;  // the line of the output tried next
    int indent_raised = 0;  // the classic output's device list raises the log indent for good
  };
  const std::vector<Case> cases = {
      {"user rate 0", {1, 0, 0}, {0, 0, 1, 0, 0, 0}, false, 0, 1, "WASAPI の初期化は正常に終了しました"},
      {"user rate 0 with a block size of its own", {1, 0, 480}, {0, 0, 1, 0, 0, 0}, false, 0, 1,
       "WASAPI の初期化は正常に終了しました"},
      {"a negative user rate", {1, -44100, 0}, {0, 0, 1, 0, 0, 0}, false, 0, 1, "WASAPI の初期化は正常に終了しました"},
      {"rate -1 and an odd block size, the classic output next", {1, -1, 7}, {0, 0, 1, 1, 0, 0}, false, 0, 0,
       "DirectSound の初期化は正常に終了しました", 1},
      {"the device taken", {0, 0, 0}, {0, 0, 1, 1, 0, 0}, true, -1, 0, "DirectSound の初期化を行います"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = log.Read();
    const int indent = ZiDiv::GetLogIndent();
    if (c.device_taken) {
      ASSERT_EQ(platform::OpenManualAudioOutput(kInt16Layout, [](void*, void*, int, int) { return 0; }, 0), 0);
    }
    ZiDiv::GetWaveOutSettings() = c.user;
    ZiDiv::GetSoundOutputSettings() = c.settings;
    ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
    EXPECT_EQ(ZiDiv::InitializeSoundModule(), c.started);
    EXPECT_EQ(ZiDiv::GetSoundOutputSettings().use_wave_out, 0);
    EXPECT_EQ(ZiDiv::OwnMixing(), c.own_mixing);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + c.indent_raised);
    if (c.started == 0) {
      EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 1);
      ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    }
    if (c.device_taken) {
      ASSERT_EQ(platform::CloseManualAudioOutput(), 0);
    }
    const std::string text = log.Read().substr(before.size());
    const size_t start = text.find("MME waveOut の初期化を行います");
    const size_t failed = text.find("waveOutOpen が失敗しました");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(start, failed);
    EXPECT_LT(failed, text.find(c.next, failed)) << text;
    EXPECT_EQ(text.find("MME waveOut の初期化は正常に終了しました"), std::string::npos) << text;
    // A rate below 1 is refused before a block is sized from it: no format lines, no latency
    // of 0 / 0; a device that cannot open is tried with its format logged.
    const size_t latency = text.find("遅延時間           : ", start);
    if (c.device_taken) {
      EXPECT_LT(text.find("遅延時間           : 33.333 ms", start), failed) << text;
    } else {
      EXPECT_TRUE(latency == std::string::npos || latency > failed) << text;
    }
    ZiDiv::ResetSoundOutputSettings();
  }
}

// A user block size whose block is longer than a header can hold (4 bytes a frame, in 32 bits)
// is refused before anything is allocated for it, with the block buffer's failure, and the
// choice goes on to the next output.
TEST_F(OutputChoice, ABlockTooLongForItsHeaderIsRefusedAndTheNextOutputStarts) {
  const std::vector<int> frames = {1073741824, 1073741825, 2147483647};  // 4 GiB and beyond
  for (const int block : frames) {
    SCOPED_TRACE(block);
    const std::string before = log.Read();
    const int indent = ZiDiv::GetLogIndent();
    ZiDiv::GetWaveOutSettings() = ZiDiv::WaveOutSettings{1, 44100, block};
    ZiDiv::GetSoundOutputSettings() = SoundOutputSettings{0, 0, 1, 0, 0, 0};
    ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(ZiDiv::GetSoundOutputSettings().use_wave_out, 0);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent);
    EXPECT_EQ(ZiDiv::GetOwnMixerState().capacity, 44100 / 100);  // the next output's mixer, not the block's
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    const std::string text = log.Read().substr(before.size());
    const size_t failed = text.find("waveOutWrite 用のバッファの確保に失敗しました");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_EQ(text.find("自前ミキシング"), std::string::npos) << text;
    EXPECT_LT(failed, text.find("WASAPI の初期化は正常に終了しました", failed)) << text;
    ZiDiv::ResetSoundOutputSettings();
  }
}

// SDL's dummy driver plays the default output; the device in use going away (an injected
// event) makes the next pass restart it on the default device; a device that appears while the
// default stays the same, or a capture device, does not.
TEST_F(OutputChoice, ADeviceChangeRestartsTheDefaultOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ZiDiv::SetSoundOutputEndpoint(&platform::SdlAudioEndpoint());
  ZiDiv::SetSoundOutputRate(kRate);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  ASSERT_EQ(platform::IsDeviceAudioOutputOpen(), 1);
  EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), 0);
  struct Case {
    uint32_t type;
    int capture;
    int restarts;
  };
  const std::vector<Case> cases = {
      {SDL_AUDIODEVICEADDED, 1, 0},
      {SDL_AUDIODEVICEADDED, 0, 0},
      {SDL_AUDIODEVICEREMOVED, 1, 0},
      {SDL_AUDIODEVICEREMOVED, 0, 1},
      {SDL_AUDIODEVICEREMOVED, 0, 1},
  };
  size_t expected_starts = 1;
  for (const Case& c : cases) {
    SDL_Event event{};
    event.type = c.type;
    event.adevice.type = c.type;
    event.adevice.iscapture = static_cast<Uint8>(c.capture);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), c.restarts);
    EXPECT_EQ(ZiDiv::RestartSoundOutputIfDeviceChanged(), 0);
    EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), 0);
    EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 1);
    expected_starts += static_cast<size_t>(c.restarts);
    EXPECT_EQ(Count(log.Read(), "WASAPI の初期化は正常に終了しました"), expected_starts);
  }
  // Sound goes on through the restarted output.
  const ZiDiv::HandleValue h = Load(Ramp(200));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("デバイス名 : System audio output device"), std::string::npos) << text;
  ZiDiv::SetSoundOutputRate(0);
}

// A render thread the system refuses gives the default output up with its own line; the start
// goes on to the classic output, and nothing of the default output is left open.
TEST_F(OutputChoice, ARefusedRenderThreadGivesTheDefaultOutputUp) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ZiDiv::SetSoundOutputEndpoint(&platform::SdlAudioEndpoint());
  ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);  // the classic output's fall-back needs no thread
  platform::SetSoundThreadsRefused(1);
  const int started = ZiDiv::InitializeSoundModule();
  platform::SetSoundThreadsRefused(0);
  ASSERT_EQ(started, 0);
  const std::string text = log.Read();
  const size_t begin = text.find("WASAPI の初期化を行います");
  const size_t refused = text.find("オーディオ再生用スレッドの作成に失敗しました");
  const size_t classic = text.find("DirectSound の初期化を行います");
  ASSERT_NE(begin, std::string::npos) << text;
  ASSERT_NE(refused, std::string::npos) << text;
  ASSERT_NE(classic, std::string::npos) << text;
  EXPECT_LT(begin, refused);
  EXPECT_LT(refused, classic);
  EXPECT_EQ(text.find("IMMDevice の取得に失敗しました"), std::string::npos) << text;
  EXPECT_EQ(text.find("WASAPI の初期化は正常に終了しました"), std::string::npos) << text;
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().wasapi_disabled, 1);
  EXPECT_EQ(ZiDiv::OwnMixing(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  int64_t position = -5, frequency = -5;
  EXPECT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), -1);
  EXPECT_EQ(position, -5);
}

// The default-device watcher's operations, row by row: the interfaces it answers to, its count,
// and which notification alone asks for a restart.
TEST(DeviceWatcher, EachOperationAnswersAsItsRowSays) {
  using platform::com::HRESULT;
  constexpr HRESULT kOk = 0;
  constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
  ZiDiv::GetSoundState().device_changed.store(0);
  auto* client = new ZiDiv::D_CMMNotificationClient;
  platform::DeviceNotificationClient* as_platform = client;
  void* got = reinterpret_cast<void*>(1);
  // QueryInterface: the unknown and the notification interface add a reference; another is refused.
  EXPECT_EQ(as_platform->QueryInterface(platform::com::IID_IUnknown, &got), kOk);
  EXPECT_EQ(got, static_cast<void*>(client));
  EXPECT_EQ(as_platform->QueryInterface(platform::IID_IMMNotificationClient, &got), kOk);
  EXPECT_EQ(got, static_cast<void*>(client));
  EXPECT_EQ(as_platform->QueryInterface(platform::com::GUID_NULL, &got), kNoInterface);
  EXPECT_EQ(got, nullptr);
  // AddRef and Release: the new count (1 made, 2 handed out above).
  EXPECT_EQ(as_platform->AddRef(), 4);
  EXPECT_EQ(as_platform->Release(), 3);
  // The notifications other than a default change answer S_OK and ask nothing.
  EXPECT_EQ(as_platform->OnDeviceStateChanged(u"dev", 1), kOk);
  EXPECT_EQ(as_platform->OnDeviceAdded(u"dev"), kOk);
  EXPECT_EQ(as_platform->OnDeviceRemoved(u"dev"), kOk);
  EXPECT_EQ(as_platform->OnPropertyValueChanged(u"dev", 7), kOk);
  EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), 0);
  // OnDefaultDeviceChanged: only the render flow for the console role asks for a restart.
  struct Case {
    const char* name;
    platform::DataFlow flow;
    platform::DeviceRole role;
    int restart;
  };
  const Case cases[] = {
      {"render, console", platform::kRenderFlow, platform::kConsoleRole, 1},
      {"render, multimedia", platform::kRenderFlow, platform::kMultimediaRole, 0},
      {"render, communications", platform::kRenderFlow, platform::kCommunicationsRole, 0},
      {"capture, console", platform::kCaptureFlow, platform::kConsoleRole, 0},
      {"capture, multimedia", platform::kCaptureFlow, platform::kMultimediaRole, 0},
  };
  for (const Case& c : cases) {
    ZiDiv::GetSoundState().device_changed.store(0);
    EXPECT_EQ(as_platform->OnDefaultDeviceChanged(c.flow, c.role, u"dev"), kOk) << c.name;
    EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), c.restart) << c.name;
  }
  ZiDiv::GetSoundState().device_changed.store(0);
  // Release at 0 deletes (the sanitizers' runs see a leak or a double free otherwise).
  EXPECT_EQ(as_platform->Release(), 2);
  EXPECT_EQ(as_platform->Release(), 1);
  EXPECT_EQ(as_platform->Release(), 0);
}

TEST_F(OutputChoice, TheDefaultOutputsClockCountsThePlayedFrames) {
  int64_t position = -5, frequency = -5;
  EXPECT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), -1);
  EXPECT_EQ(position, -5);
  EXPECT_EQ(frequency, -5);
  Start(SoundOutputSettings{}, kFloatLayout);
  Render(1234);
  ASSERT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), 0);
  EXPECT_EQ(position, 1234);
  EXPECT_EQ(frequency, kRate);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  EXPECT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), -1);
  // The buffer outputs have no such clock.
  Start(SoundOutputSettings{0, 0, 0, 1, 0, 0}, kFloatLayout);
  EXPECT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), -1);
}

// A finishing stop lets a looping sound play to the end of its current pass and no further, on
// every output: the own mixer clears the loop, the classic buffer is played on without its loop
// from where it stands, and the voice is left to run out.
TEST_F(OutputChoice, AFinishingStopEndsALoopAtTheEndOfItsPassOnEveryOutput) {
  struct Case {
    const char* name;
    SoundOutputSettings settings;
  };
  const Case cases[] = {{"default device", SoundOutputSettings{}},
                        {"classic buffers", SoundOutputSettings{0, 0, 0, 1, 0, 0}},
                        {"voices", SoundOutputSettings{0, 0, 0, 1, 1, 0}}};
  constexpr int kFrames = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.settings, kFloatLayout);
    const ZiDiv::HandleValue h = Load(Ramp(kFrames));
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
    const std::vector<float> first = Render(150);
    ASSERT_EQ(first[2 * 149], static_cast<float>(149 - kFrames + 1) / 32768.0f);  // in the second pass
    ASSERT_EQ(ZiDiv::StopSoundHandle(h, 1), 0);
    const std::vector<float> out = Render(3 * kFrames);
    const int left_in_pass = 2 * kFrames - 150;
    for (int i = 0; i < left_in_pass; ++i) {
      ASSERT_EQ(out[2 * i], static_cast<float>(150 - kFrames + i + 1) / 32768.0f) << "frame " << i;
    }
    for (int i = left_in_pass; i < 3 * kFrames; ++i) ASSERT_EQ(out[2 * i], 0.0f) << "frame " << i;
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  }
}

// Sounds paused with the window are silent and answer as sounding, and go on where they stood
// when resumed, on every output.
TEST_F(OutputChoice, PausedSoundsHoldAndResumeWhereTheyStoodOnEveryOutput) {
  struct Case {
    const char* name;
    SoundOutputSettings settings;
  };
  const Case cases[] = {{"default device", SoundOutputSettings{}},
                        {"classic buffers", SoundOutputSettings{0, 0, 0, 1, 0, 0}},
                        {"voices", SoundOutputSettings{0, 0, 0, 1, 1, 0}}};
  constexpr int kFrames = 101, kBefore = 37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.settings, kFloatLayout);
    const ZiDiv::HandleValue h = Load(Ramp(kFrames));
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    ASSERT_EQ(Render(kBefore)[2 * (kBefore - 1)], static_cast<float>(kBefore) / 32768.0f);
    ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
    const std::vector<float> held = Render(53);
    for (int i = 0; i < 53; ++i) ASSERT_EQ(held[2 * i], 0.0f) << "held frame " << i;
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
    ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
    const std::vector<float> out = Render(2 * kFrames);
    for (int i = 0; i < kFrames - kBefore; ++i) {
      ASSERT_EQ(out[2 * i], static_cast<float>(kBefore + i + 1) / 32768.0f) << "frame " << i;
    }
    for (int i = kFrames - kBefore; i < 2 * kFrames; ++i) ASSERT_EQ(out[2 * i], 0.0f) << "frame " << i;
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  }
}

// A sound handle takes reverb preset 0 at its creation where the started output has reverb
// presets (the voice output); elsewhere its reverb parameters stay empty.
TEST_F(OutputChoice, NewSoundHandlesTakeReverbPresetZeroOfTheVoiceOutput) {
  uint8_t preset[56] = {};
  ASSERT_EQ(ZiDiv::CopyReverbPresetParams(preset, 0), 0);
  ASSERT_NE(std::vector<uint8_t>(preset, preset + 52), std::vector<uint8_t>(52, 0));
  struct Case {
    const char* name;
    SoundOutputSettings settings;
    bool presets;
  };
  const Case cases[] = {{"voices", SoundOutputSettings{0, 0, 0, 1, 1, 0}, true},
                        {"default device", SoundOutputSettings{}, false},
                        {"classic buffers", SoundOutputSettings{0, 0, 0, 1, 0, 0}, false}};
  for (const Case& c : cases) {
    Start(c.settings, kFloatLayout);
    const ZiDiv::HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
    ASSERT_GE(h, 0) << c.name;
    const ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
    EXPECT_EQ(r->reverb_enabled, 0) << c.name;
    const std::vector<uint8_t> got(r->reverb_parameters, r->reverb_parameters + 52);
    EXPECT_EQ(got, c.presets ? std::vector<uint8_t>(preset, preset + 52) : std::vector<uint8_t>(52, 0)) << c.name;
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  }
}

TEST_F(OutputChoice, RestartModesOnEveryOutput) {
  struct Output {
    const char* what;
    SoundOutputSettings settings;
  };
  const std::vector<Output> outputs = {
      {"default", {}}, {"classic", {0, 0, 0, 1, 0, 0}}, {"voices", {0, 0, 0, 1, 1, 0}}};
  struct Case {
    const char* what;
    int mode;
    bool playing_before;
    bool resumes;  // from where the sound stood (else from the top)
  };
  const std::vector<Case> cases = {
      {"mode 0 leaves a playing sound alone", 0, true, true},
      {"mode 1 starts from the top", 1, true, false},
      {"mode 2 stops and goes on from where it stood", 2, true, true},
      {"mode 0 on a stopped sound resumes", 0, false, true},
      {"mode 1 on a stopped sound starts over", 1, false, false},
  };
  for (const Output& o : outputs) {
    Start(o.settings, kFloatLayout);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(o.what) + ": " + c.what);
      const ZiDiv::HandleValue h = Load(Ramp(3000));
      ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
      Render(100);
      Render(200);
      if (!c.playing_before) ZiDiv::StopSoundHandle(h, 0);
      const int64_t stood = ZiDiv::GetSoundPositionBytes(h) / 2;
      // The voices report where they stand only at the end of each queued piece.
      if (o.settings.use_xaudio2 == 0) {
        EXPECT_EQ(stood, 300);
      }
      ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, c.mode), 0);
      const float first = Render(1)[0] * 32768.0f;
      if (c.mode == 0 && c.playing_before) {
        EXPECT_EQ(first, 301.0f);  // untouched
      } else {
        EXPECT_EQ(first, c.resumes ? static_cast<float>(stood + 1) : 1.0f);
      }
      ZiDiv::DeleteHandle(h);
    }
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
  }
}

// Every output answers the frequency a sound plays at: the data's rate after loading and after
// -1 (the data's own rate), else the frequency set; the classic output asks its buffer for it.
TEST_F(OutputChoice, EveryOutputAnswersTheFrequencyASoundPlaysAt) {
  struct Output {
    const char* what;
    SoundOutputSettings settings;
  };
  const std::vector<Output> outputs = {
      {"default", {}}, {"classic", {0, 0, 0, 1, 0, 0}}, {"voices", {0, 0, 0, 1, 1, 0}}};
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.what);
    Start(o.settings, kFloatLayout);
    const ZiDiv::HandleValue h = Load(Tone(1, 22050, 1001, 5000, 31));
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 22050);
    ASSERT_EQ(ZiDiv::SetSoundFrequency(30001, h), 0);
    EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 30001);
    ASSERT_EQ(ZiDiv::SetSoundFrequency(-1, h), 0);
    EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 22050);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
  }
}

TEST(GainToDecibels, OfGains) {
  struct Case {
    float gain, decibels;
  };
  for (const Case& c : {Case{1.0f, 0.0f}, Case{0.1f, -20.0f}, Case{10.0f, 20.0f}, Case{0.5f, -6.0206f}}) {
    EXPECT_NEAR(ZiDiv::GainToDecibels(c.gain), c.decibels, 1e-4f) << c.gain;
  }
  EXPECT_EQ(ZiDiv::GainToDecibels(0.0f), -FLT_MAX);
}

// The logarithm is the double one: for the gains of these levels the C library's float
// logarithm lands one place away, which moves the classic buffer's volume in hundredths of a
// decibel by one.
TEST(GainToDecibels, TakesTheDoubleLogarithm) {
  struct Case {
    int level;       // the gain is ten to level / 2,000
    int hundredths;  // 100 x the decibels, truncated, as the classic buffer's volume takes it
  };
  for (const Case& c : {Case{-9983, -9982}, Case{-9914, -9913}, Case{-9907, -9907}, Case{-9900, -9899}}) {
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(c.level) / 2000.0f)));
    const float decibels = ZiDiv::GainToDecibels(gain);
    EXPECT_EQ(decibels, static_cast<float>(20.0 * std::log10(static_cast<double>(gain)))) << c.level;
    EXPECT_EQ(static_cast<int>(100.0f * decibels), c.hundredths) << c.level;
  }
}

int g_now = 0;
int Now() { return g_now; }

// The voice output plays one-channel data through a two-channel copy of it that each unlock
// refreshes: each sample sounds on both sides, an 8-bit one b as (257 b - 32768) / 32768, at
// channel 0's volume (channel 1's, here silent, is not read).
// A two-channel sound's pan p turns the far side down by 10^(-|p| / 2000) and leaves the near
// side whole: a level of 0.5 on both channels at pan 5000 gives 0.5 x 10^(-2.5) on the left
// and 0.5 on the right (products of floats, within one float step of the model's).
TEST_F(OutputChoice, TheVoicesPlayOneChannelDataOnBothSidesAndPanByTurningDownTheFarSide) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  struct Case {
    const char* what;
    int bits;
  };
  const Case cases[] = {{"8-bit", 8}, {"16-bit", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data;
    std::vector<float> want;
    for (int i = 0; i < 301; ++i) {
      const int b = 20 + (i * 7) % 201;  // never 128: no frame of it is silent
      // The mixer reads an 8-bit sample b as the 16-bit value 257 b - 32768.
      want.push_back(static_cast<float>(c.bits == 8 ? 257 * b - 32768 : (b - 128) * 256) / 32768.0f);
      if (c.bits == 8) {
        data.push_back(static_cast<uint8_t>(b));
      } else {
        const int16_t v = static_cast<int16_t>((b - 128) * 256);
        data.push_back(static_cast<uint8_t>(v & 0xFF));
        data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
    }
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.bits = c.bits;
    layout.rate = kRate;
    const std::string image = testsupport::MakeWaveImage(layout, data);
    const ZiDiv::HandleValue h = Load(image);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->buffers[0].voice_channels, 2);
    // One-channel data takes channel 0's volume on both sides: channel 1's is not read.
    ASSERT_EQ(ZiDiv::SetNextPlaySoundChannelVolume(1, -10000, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    ASSERT_EQ(ZiDiv::GetSoundRecord(h)->buffers[0].channel_volumes[1], -10000);
    const std::vector<float> heard = FromFirstSound(Render(2000));
    ASSERT_GE(heard.size(), want.size() * 2);
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(heard[2 * i], want[i]) << "left, frame " << i;
      ASSERT_EQ(heard[2 * i + 1], want[i]) << "right, frame " << i;
    }
    ZiDiv::DeleteHandle(h);
  }
  struct PanCase {
    int pan;
    double left, right;
  };
  const PanCase pans[] = {{5000, 0.5 * std::pow(10.0, -2.5), 0.5},
                          {-5000, 0.5, 0.5 * std::pow(10.0, -2.5)},
                          {-777, 0.5, 0.5 * std::pow(10.0, -0.3885)},
                          {0, 0.5, 0.5}};
  for (const PanCase& c : pans) {
    SCOPED_TRACE(c.pan);
    testsupport::WaveLayout layout;
    layout.rate = kRate;
    const std::string image =
        testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(std::vector<int16_t>(2 * 501, 16384)));
    const ZiDiv::HandleValue h = Load(image);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::SetSoundPan(c.pan, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<float> heard = FromFirstSound(Render(2000));
    ASSERT_GE(heard.size(), 1000u);
    for (size_t i = 0; i < 500; ++i) {
      ASSERT_NEAR(heard[2 * i], c.left, c.left * 1.2e-7) << "left, frame " << i;
      ASSERT_NEAR(heard[2 * i + 1], c.right, c.right * 1.2e-7) << "right, frame " << i;
    }
    ZiDiv::DeleteHandle(h);
  }
}

// A voice whose frequency is set back to the data's own (by -1 or by 0) plays at its own rate
// again: every frame of data at the output's rate is heard as written, on both sides, once.
TEST_F(OutputChoice, AVoiceSetBackToItsOwnFrequencyPlaysEveryFrameAsWritten) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  std::vector<int16_t> samples;
  for (int i = 0; i < 301; ++i) {  // never 0: no frame of it is silent
    samples.push_back(static_cast<int16_t>((1 + (i * 37) % 251) * 64));
    samples.push_back(static_cast<int16_t>(-(1 + (i * 53) % 241) * 64));
  }
  testsupport::WaveLayout layout;
  layout.rate = kRate;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
  struct Case {
    const char* what;
    int changed_to;  // 0: left alone
    int set_back_with;
  };
  const Case cases[] = {{"never changed", 0, 0}, {"set back with -1", 30001, -1}, {"set back with 0", 17003, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZiDiv::HandleValue h = Load(image);
    ASSERT_GE(h, 0);
    if (c.changed_to != 0) {
      ASSERT_EQ(ZiDiv::SetSoundFrequency(c.changed_to, h), 0);
      ASSERT_EQ(ZiDiv::SetSoundFrequency(c.set_back_with, h), 0);
    }
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<float> heard = FromFirstSound(Render(2000));
    ASSERT_GE(heard.size(), samples.size() + 2);
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(heard[i], samples[i] / 32768.0f) << "value " << i;
    // And then nothing: the data was not stretched.
    EXPECT_EQ(heard[samples.size()], 0.0f);
    EXPECT_EQ(heard[samples.size() + 1], 0.0f);
    ZiDiv::DeleteHandle(h);
  }
}

// Data slower than 60 frames a second (a piece of a sixtieth of a second would hold no frame) is
// fed a frame a piece: the voice plays it out and a sound that does not loop ends, as a game
// waiting for its end expects; it does not end before its frames have been played.
TEST_F(OutputChoice, AVoiceOfDataSlowerThanSixtyFramesASecondPlaysOutAndEnds) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  struct Case {
    const char* what;
    int rate;
  };
  const Case cases[] = {{"1 Hz", 1}, {"30 Hz", 30}, {"59 Hz", 59}, {"61 Hz", 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.rate = c.rate;
    const ZiDiv::HandleValue h =
        Load(testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(std::vector<int16_t>{9000, -7000, 5000})));
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    Render(441);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1) << "ended before its three frames were played";
    // Three frames last 3 s at 1 Hz: at most 4 s of output, in pieces of a tenth of a second.
    int rendered = 441;
    while (ZiDiv::IsSoundHandlePlaying(h) == 1 && rendered < 4 * kRate) {
      Render(kRate / 10);
      rendered += kRate / 10;
    }
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0) << "still playing after " << rendered << " frames";
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->buffers[0].submit_position.load(), 3);
    ZiDiv::DeleteHandle(h);
  }
}

TEST_F(OutputChoice, TheVoicesAreFedInPiecesAndTheReverbTailLastsThreeSeconds) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = Load(Tone(1, kRate, 1000, 5000, 50));
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_NE(r, nullptr);
  ZiDiv::SoundBuffer* b = &r->buffers[0];
  // One channel plays as two: the voice has two, and the data's copy holds each sample twice.
  EXPECT_EQ(b->voice_channels, 2);
  ASSERT_NE(b->wave->converted, nullptr);
  for (int i = 0; i < 100; ++i) {
    int16_t sample, left, right;
    std::memcpy(&sample, b->wave->samples + 2 * i, 2);
    std::memcpy(&left, b->wave->converted + 4 * i, 2);
    std::memcpy(&right, b->wave->converted + 4 * i + 2, 2);
    ASSERT_EQ(left, sample);
    ASSERT_EQ(right, sample);
  }
  // A pass that needs 1764 bytes gets one piece of 441 frames (a sixtieth of a second cut to
  // the need); one that runs past the end stops a sound that does not loop.
  auto* callback = static_cast<platform::XAudio2VoiceCallback*>(b->callback);
  // A piece is a sixtieth of a second, 735 frames at this rate: a pass needing 2940 bytes takes
  // exactly one, and one needing 2944 takes one whole and then the 265 frames that are left.
  for (const auto& [needed, reached] : {std::pair{2940u, 735}, std::pair{2944u, 1000}}) {
    b->submit_position.store(0);
    callback->OnVoiceProcessingPassStart(needed);
    EXPECT_EQ(b->submit_position.load(), reached) << needed;
    static_cast<platform::XAudio2SourceVoice*>(b->platform_buffer)->FlushSourceBuffers();
  }
  b->submit_position.store(0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  callback->OnVoiceProcessingPassStart(1764);
  EXPECT_EQ(b->submit_position.load(), 441);
  callback->OnVoiceProcessingPassStart(4 * 559);
  EXPECT_EQ(b->submit_position.load(), 1000);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  callback->OnVoiceProcessingPassStart(4);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  callback->OnBufferEnd(b);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 2000);

  // The reverb tail: a buffer with an effect voice keeps its effect for 3 s after a stop, timed
  // on the 31-bit millisecond counter.
  platform::XAudio2SubmixVoice* effect = nullptr;
  void* reverb = nullptr;
  ASSERT_EQ(platform::CreateAudioReverb(&reverb), 0);
  const platform::XAudio2EffectDescriptor chain{reverb, 1, 2};
  ASSERT_EQ(ZiDiv::CurrentXAudio2()->CreateSubmixVoice(2, kRate, &chain, 1, &effect), 0);
  b->effect_voice = effect;
  ZiDiv::SetSoundCycleClock(Now);
  struct Case {
    int stop_at;
    std::vector<std::pair<int, int>> steps;  // time, result
  };
  const std::vector<Case> cases = {
      {1000, {{1000, 0}, {2500, 0}, {3999, 0}, {4000, -1}}},
      {0x7FFFFFF0, {{0x7FFFFFF0, 0}, {10, 0}, {2990, -1}}},  // the counter wraps
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(effect->IsEffectEnabled(0), 1);
    g_now = 5;
    EXPECT_EQ(ZiDiv::CycleSoundBufferPlatform(b), 0);  // while it plays
    ASSERT_EQ(ZiDiv::StopSoundBuffer(b, 0), 0);
    EXPECT_EQ(effect->IsEffectEnabled(0), 1);
    g_now = c.stop_at;
    for (const auto& [time, result] : c.steps) {
      g_now = time;
      EXPECT_EQ(ZiDiv::CycleSoundBufferPlatform(b), result) << time;
    }
    EXPECT_EQ(effect->IsEffectEnabled(0), 0);
    EXPECT_EQ(ZiDiv::CycleSoundBufferPlatform(b), -1);
  }
  // The voice output's preset table: preset 0's first 52 bytes, as converted.
  unsigned char record[56], converted[56];
  std::memset(record, 0xAB, sizeof(record));
  EXPECT_EQ(ZiDiv::GetReverbPresetParams(record, 0), 0);
  EXPECT_EQ(ZiDiv::CopyReverbPresetParams(converted, 0), 0);
  EXPECT_EQ(std::memcmp(record, converted, 52), 0);
  EXPECT_EQ(record[52], 0xAB);
  EXPECT_EQ(ZiDiv::GetReverbPresetParams(nullptr, 0), 0);
  // A stop with the effect off ends it at once.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
  EXPECT_EQ(effect->IsEffectEnabled(0), 0);
}

// The classic output's copies of a sound (its further play buffers, and a duplicated sound's)
// get the data through a lock of the source and of the copy, both unlocked again: the source
// can be written and copied afterwards, and all three buffers of the sound play the data.
TEST_F(OutputChoice, ClassicCopiesOfASoundLeaveTheirSourceUnlockedAndEachPlaysTheData) {
  Start(SoundOutputSettings{0, 0, 0, 1, 0, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = Load(Ramp(500), 3);
  ASSERT_GE(h, 0);
  const ZiDiv::HandleValue copy = ZiDiv::DuplicateSoundHandle(h, 2);
  ASSERT_GE(copy, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ZiDiv::PlaySoundHandle(copy, ZiDiv::kPlayTypeBack, 0), 0);
  // Five buffers at the ramp's first two frames (1 and 2).
  const std::vector<float> out = Render(2);
  EXPECT_FLOAT_EQ(out[0] * 32768.0f, 5.0f);
  EXPECT_FLOAT_EQ(out[2] * 32768.0f, 10.0f);
  for (ZiDiv::HandleValue handle : {h, copy}) {
    ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(handle);
    for (int i = 0; i < r->buffer_count; ++i) {
      void *first = nullptr, *second = nullptr;
      uint32_t first_bytes = 0, second_bytes = 0;
      ASSERT_EQ(ZiDiv::LockSoundBuffer(&r->buffers[i], 0, 2, &first, &first_bytes, &second, &second_bytes), 0) << i;
      EXPECT_EQ(ZiDiv::UnlockSoundBuffer(&r->buffers[i], first, first_bytes, second, second_bytes), 0);
    }
  }
}

// The classic buffer's one volume and pan, from the first channel's volume and the buffer's pan:
// the volume clamped to -10000 .. 0 and raised by 10000, split by the pan into a left and a
// right level, and the louder side's level and the ratio of the two as volume and pan (single
// precision quotients); data of more than two channels takes channel 0's volume and the pan as
// they are. The model is the rule written out here.
TEST_F(OutputChoice, TheClassicBufferTakesItsVolumeAndPanFromTheFirstChannelAndThePan) {
  Start(SoundOutputSettings{0, 0, 0, 1, 0, 0}, kFloatLayout);
  struct Case {
    int channels;
    int volume0, pan;
  };
  const Case cases[] = {
      {2, -1000, 5000}, {2, 0, 0},       {2, -500, -2500}, {2, -20000, 3000}, {2, 500, 10000},
      {2, -1234, 777},  {1, -3, -10000}, {1, -9999, 1},    {6, -1700, -4321}, {6, -12000, 9000},
      // Where the single-precision quotient 10000 / louder, times the softer level, truncates
      // to another number than the exact ratio does (both sides louder in turn).
      {2, -8076, 2497}, {2, -8076, -2497}, {1, -8483, 1145}, {2, -5375, 2159},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.volume0) + " " + std::to_string(c.pan));
    std::vector<int16_t> samples(static_cast<size_t>(c.channels) * 10, 100);
    testsupport::WaveLayout layout;
    layout.channels = c.channels;
    const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
    const ZiDiv::HandleValue h = Load(image);
    ASSERT_GE(h, 0);
    ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
    b->channel_volumes[0] = c.volume0;
    b->channel_volumes[1] = -777;  // never read by this rule
    b->pan = c.pan;
    ASSERT_EQ(ZiDiv::RefreshSoundBufferVolumePlatform(b), 0);
    int want_volume = 0, want_pan = 0;
    if (c.channels > 2) {
      want_volume = std::clamp(c.volume0, -10000, 0);
      want_pan = c.pan;
    } else {
      const int a = std::clamp(c.volume0, -10000, 0) + 10000;
      const int left = a * (c.pan < 0 ? 10000 : 10000 - c.pan) / 10000;
      const int right = a * (c.pan < 0 ? 10000 + c.pan : 10000) / 10000;
      if (left > right) {
        want_pan = -10000 + static_cast<int>(10000.0f / static_cast<float>(left) * static_cast<float>(right));
        want_volume = left - 10000;
      } else if (left < right) {
        want_pan = 10000 - static_cast<int>(10000.0f / static_cast<float>(right) * static_cast<float>(left));
        want_volume = right - 10000;
      } else {
        want_volume = left - 10000;
      }
    }
    int32_t volume = 1, pan = 1;
    auto* classic = static_cast<platform::DirectSoundBuffer*>(b->platform_buffer);
    ASSERT_EQ(classic->GetVolume(&volume), 0);
    ASSERT_EQ(classic->GetPan(&pan), 0);
    EXPECT_EQ(volume, want_volume);
    EXPECT_EQ(pan, want_pan);
    ZiDiv::DeleteHandle(h);
  }
  // The rule's own example: -1000 at pan 5000 gives levels 4500 and 9000, so pan 5000 and volume
  // -1000.
  const ZiDiv::HandleValue h = Load(Ramp(10));
  ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
  b->channel_volumes[0] = -1000;
  b->pan = 5000;
  ASSERT_EQ(ZiDiv::RefreshSoundBufferVolumePlatform(b), 0);
  int32_t volume = 0, pan = 0;
  static_cast<platform::DirectSoundBuffer*>(b->platform_buffer)->GetVolume(&volume);
  static_cast<platform::DirectSoundBuffer*>(b->platform_buffer)->GetPan(&pan);
  EXPECT_EQ(volume, -1000);
  EXPECT_EQ(pan, 5000);
  // Worked by hand: -8076 at pan 2497 gives levels 1443 and 1924; 10000 / 1924 in single
  // precision, times 1443, is 7499.99..., so the pan is 10000 - 7499 = 2501 (the exact ratio
  // would give 2500), and the volume 1924 - 10000.
  b->channel_volumes[0] = -8076;
  b->pan = 2497;
  ASSERT_EQ(ZiDiv::RefreshSoundBufferVolumePlatform(b), 0);
  static_cast<platform::DirectSoundBuffer*>(b->platform_buffer)->GetVolume(&volume);
  static_cast<platform::DirectSoundBuffer*>(b->platform_buffer)->GetPan(&pan);
  EXPECT_EQ(volume, -8076);
  EXPECT_EQ(pan, 2501);
}

// A 3D voice whose set-up fails after its submix voice and reverb were made (its wave data
// cannot be had) leaves no voice behind, and a later 3D sound sets up as before.
TEST_F(OutputChoice, AVoiceSetUpThatFailsLateLeavesNoVoiceBehind) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  platform::XAudio2PerformanceData before, after;
  ZiDiv::CurrentXAudio2()->GetPerformanceData(&before);
  ZiDiv::SetVoiceWaveBlocksRefused(1);
  EXPECT_LT(sound_test::LoadLevel3D(1000, 300), 0);
  ZiDiv::SetVoiceWaveBlocksRefused(0);
  ZiDiv::CurrentXAudio2()->GetPerformanceData(&after);
  EXPECT_EQ(after.submix_voices, before.submix_voices);
  EXPECT_EQ(after.total_source_voices, before.total_source_voices);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(1000, 300);
  ASSERT_GE(h, 0);
  ZiDiv::CurrentXAudio2()->GetPerformanceData(&after);
  EXPECT_EQ(after.submix_voices, before.submix_voices + 1);
  EXPECT_EQ(after.total_source_voices, before.total_source_voices + 1);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ZiDiv::CurrentXAudio2()->GetPerformanceData(&after);
  EXPECT_EQ(after.active_source_voices, before.active_source_voices + 1);
}

// The per-pass cycle service keeps a 3D sound of the voice output on its list for as long as
// its buffer's reverb tail runs (3 s after the stop on the 31-bit millisecond counter, also
// across the counter's wrap), and lets it go in the pass that ends the tail, whose effect is
// then off; a later play joins the list again.
TEST_F(OutputChoice, TheCycleServiceKeepsAThreeDimensionalVoiceUntilItsReverbTailEnds) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(1000, 301);
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ZiDiv::SoundBuffer* b = &r->buffers[0];
  auto* effect = static_cast<platform::XAudio2SubmixVoice*>(b->effect_voice);
  ASSERT_NE(effect, nullptr);
  ZiDiv::SetSoundCycleClock(Now);
  struct Case {
    const char* name;
    int stop_at;
    std::vector<int> kept_at;  // passes that find the tail still running
    int ended_at;
  };
  const Case cases[] = {
      {"tail of 3 s", 1000, {1000, 2501, 3999}, 4000},
      {"the counter wraps", 0x7FFFFFF0, {0x7FFFFFF0, 10}, 2990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_now = 5;
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(r->on_cycle_list, 1);
    EXPECT_EQ(ZiDiv::ProcessSoundBufferCycles(), 0);
    EXPECT_EQ(r->on_cycle_list, 1) << "while it plays";
    ASSERT_EQ(ZiDiv::StopSoundBuffer(b, 0), 0);
    for (const int time : c.kept_at) {
      g_now = time;
      EXPECT_EQ(ZiDiv::ProcessSoundBufferCycles(), 0);
      EXPECT_EQ(r->on_cycle_list, 1) << time;
      EXPECT_EQ(effect->IsEffectEnabled(0), 1) << time;
    }
    g_now = c.ended_at;
    EXPECT_EQ(ZiDiv::ProcessSoundBufferCycles(), 0);
    EXPECT_EQ(r->on_cycle_list, 0);
    EXPECT_EQ(effect->IsEffectEnabled(0), 0);
  }
}

TEST_F(OutputChoice, TheCycleStepLetsEveryOtherBufferGo) {
  for (const SoundOutputSettings& settings : {SoundOutputSettings{}, SoundOutputSettings{0, 0, 0, 1, 0, 0},
                                              SoundOutputSettings{0, 0, 0, 1, 1, 0}}) {
    Start(settings, kFloatLayout);
    const ZiDiv::HandleValue h = Load(Ramp(100));
    ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(ZiDiv::CycleSoundBufferPlatform(b), -1);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
  }
}

// 3D sound on the voice output: its own calculation pans a source to the right onto the right
// channel and fades it with the distance; a source beyond the radius is silent.
TEST_F(OutputChoice, TheVoiceOutputPlacesThreeDimensionalSounds) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(10000, 20000);
  ASSERT_GE(h, 0);
  struct Case {
    float position[3];
    float left, right;  // of 10000 / 32768
  };
  const float full = 10000.0f / 32768.0f;
  // Half the radius away halves the volume; to a side the listener's cone (180 degrees, a sixth
  // of the way from its inner 150 to its outer 330, 1 to 0.75) takes a further 1/24.
  const float side = 0.5f * full * (1.0f - 0.25f / 6.0f);
  const std::vector<Case> cases = {
      {{7, 0, 0}, 0.0f, side},                                          // right
      {{-7, 0, 0}, side, 0.0f},                                         // left
      {{0, 0, 7}, 0.5f * full * 0.70710678f, 0.5f * full * 0.70710678f},  // ahead
      {{0, 0, 30}, 0.0f, 0.0f},                                         // beyond the radius
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(c.position, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    // Past the low-pass filter's settling, the level is steady.
    const std::vector<float> out = Render(2000);
    EXPECT_NEAR(out[2 * 1999], c.left, 2e-3f) << c.position[0] << " " << c.position[2];
    EXPECT_NEAR(out[2 * 1999 + 1], c.right, 2e-3f) << c.position[0] << " " << c.position[2];
  }
}

// The radius set for one play reaches the voice output: straight ahead at 7, the volume falls
// to 1 - 7 / radius; the play after it, without a radius of its own, has the handle's 14 again.
TEST_F(OutputChoice, TheVoiceOutputHearsTheRadiusSetForAPlay) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(10000, 20000);
  ASSERT_GE(h, 0);
  const float full = 10000.0f / 32768.0f;
  const float ahead[3] = {0, 0, 7};
  struct Case {
    float radius;  // 0: none set for the play
    float share;   // of the volume at the listener
  };
  const Case cases[] = {{21.0f, 1.0f - 7.0f / 21.0f}, {10.5f, 1.0f - 7.0f / 10.5f}, {0.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    if (c.radius != 0.0f) {
      ASSERT_EQ(ZiDiv::SetNextPlaySoundRadius3D(c.radius, h), 0);
    }
    ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(ahead, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    // Past the low-pass filter's settling, the level is steady; straight ahead each side has
    // the level times the square root of a half.
    const std::vector<float> out = Render(2000);
    EXPECT_NEAR(out[2 * 1999], c.share * full * 0.70710678f, 2e-3f);
    EXPECT_NEAR(out[2 * 1999 + 1], c.share * full * 0.70710678f, 2e-3f);
  }
}

// The voice output's two sends of a 3D sound, with the reverb effect switched off (a submix
// passes its sum through unchanged then): to the mastering voice the computed matrix through a
// low-pass of 2 sin(pi / 6 x the direct coefficient), to the reverb every channel at the reverb
// level through a low-pass of 2 sin(pi / 6 x the reverb coefficient). Straight ahead at 7 of
// a radius of 14 (half the radius): volume 1/2 split by the square root of a half to each side,
// direct coefficient 1 - 0.25 x 1/2 = 0.875, reverb coefficient 0.75, reverb level the curve's
// 0.5 + (0.5 / 0.75) x 0.5 times the listener cone's inner reverb 0.708. A level that starts at
// frame 0 is the step each filter answers, sample by sample, as the filter's recurrence gives it.
TEST_F(OutputChoice, TheVoiceOutputSendsAThreeDimensionalSoundToItsReverbAtTheReverbLevelThroughItsFilter) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(10000, 4000);
  ASSERT_GE(h, 0);
  ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
  auto* effect = static_cast<platform::XAudio2SubmixVoice*>(b->effect_voice);
  ASSERT_NE(effect, nullptr);
  const float ahead[3] = {0, 0, 7};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(ahead, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ASSERT_EQ(effect->DisableEffect(0), 0);
  const double level = 10000.0 / 32768.0;
  const double direct = level * 0.5 * std::sqrt(0.5);
  const double reverb = level * (0.5 + 0.5 / 0.75 * 0.5) * 0.708;
  // The state-variable low-pass (1/Q of 1) answering a step of the height from frame 0.
  struct StepAnswer {
    double f, low = 0, band = 0;
    double Next(double x) {
      const double high = x - low - band;
      band += f * high;
      low += f * band;
      return low;
    }
  };
  StepAnswer direct_filter{2.0 * std::sin(M_PI / 6.0 * 0.875)};
  StepAnswer reverb_filter{2.0 * std::sin(M_PI / 6.0 * 0.75)};
  const std::vector<float> out = Render(400);
  for (int i = 0; i < 400; ++i) {
    const double want = direct_filter.Next(direct) + reverb_filter.Next(reverb);
    ASSERT_NEAR(out[2 * i], want, 2e-6) << "left, frame " << i;
    ASSERT_NEAR(out[2 * i + 1], want, 2e-6) << "right, frame " << i;
  }
  // Settled, the sum is the two heights.
  EXPECT_NEAR(out[2 * 399], direct + reverb, 2e-6);
}

// The voice output sends a 3D sound through the reverb of preset 0 as well: a burst of noise
// near the listener leaves a tail (after the burst and the reverb's delays) whose level falls
// by 60 dB over the preset's decay time, within 10 %.
TEST_F(OutputChoice, TheVoiceOutputsReverbTailFallsOverThePresetsDecayTime) {
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  ZiDiv::ReverbNative preset{};
  ASSERT_EQ(ZiDiv::CopyReverbPresetParams(&preset, 0), 0);
  ASSERT_GT(preset.decay_time, 1.0f);
  const std::vector<float> burst = reverb_decay::Burst(kRate, preset.decay_time);
  std::vector<int16_t> samples(static_cast<size_t>(reverb_decay::kBurstSeconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(burst[2 * i] * 32767.0f);
  const ZiDiv::HandleValue h = sound_test::Load3D(samples);
  ASSERT_GE(h, 0);
  ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
  ASSERT_NE(b->effect_voice, nullptr);
  const float near[3] = {0, 0, 2};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(near, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  const std::vector<float> out = Render(static_cast<int>(burst.size() / 2));
  EXPECT_NEAR(reverb_decay::DecaySeconds(out, kRate), preset.decay_time, preset.decay_time * 0.1);
}

// 3D sound on the classic output: the own rule through the buffer's one volume (in whole
// hundredths of a decibel); beyond the radius the gain of 0 is silence, not an overflow.
TEST_F(OutputChoice, TheClassicOutputPlacesThreeDimensionalSoundsByTheOwnRule) {
  Start(SoundOutputSettings{0, 0, 0, 1, 0, 0}, kFloatLayout);
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(10000, 20000);
  ASSERT_GE(h, 0);
  const int centi = static_cast<int>(100.0f * ZiDiv::GainToDecibels(13.0f / 14.0f));
  struct Case {
    float position[3];
    float level;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1}, 10000.0f * std::pow(10.0f, static_cast<float>(centi) / 2000.0f) / 32768.0f},
      {{0, 0, 30}, 0.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(c.position, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<float> out = Render(4);
    EXPECT_NEAR(out[6], c.level, 1e-6f) << c.position[2];
    EXPECT_NEAR(out[7], c.level, 1e-6f) << c.position[2];
  }
  // Off to one side: the classic buffer's one volume is the left gain, which a 3D pan to the
  // left turns down by (1 + pan) and one to the right leaves alone; its own pan stays 0, so
  // both sides sound at that volume. The rule's 3D gain and pan are read from the buffer.
  for (const float x : {-1.5f, 1.5f}) {
    SCOPED_TRACE(x);
    const float where[3] = {x, 0.0f, 1.0f};
    ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(where, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const ZiDiv::SoundBuffer& b = ZiDiv::GetSoundRecord(h)->buffers[0];
    ASSERT_EQ(b.pan_3d < 0.0f, x < 0.0f);
    ASSERT_NE(b.pan_3d, 0.0f);
    const float left = x < 0.0f ? 1.0f + b.pan_3d : 1.0f;
    const int volume = static_cast<int>(100.0f * ZiDiv::GainToDecibels(left * b.gain_3d));
    const float level = 10000.0f * std::pow(10.0f, static_cast<float>(volume) / 2000.0f) / 32768.0f;
    const std::vector<float> out = Render(4);
    EXPECT_NEAR(out[6], level, 1e-6f);
    EXPECT_NEAR(out[7], level, 1e-6f);
  }
}

TEST_F(OutputChoice, ThePerformanceInterfacePlaysThroughTheClassicOutput) {
  platform::EndMidiPlayer();
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const std::string before = log.Read();
    Start(SoundOutputSettings{mode, 0, 0, 0, 0, 0}, kFloatLayout);
    EXPECT_EQ(ZiDiv::OwnMixing(), 0);
    ASSERT_NE(ZiDiv::CurrentDirectSound(), nullptr);
    ASSERT_NE(ZiDiv::CurrentMusicPerformance(), nullptr);
    // Sounds play through the classic buffers the performance's output makes.
    const ZiDiv::HandleValue h = Load(Ramp(500));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_FLOAT_EQ(Render(1)[0], 1.0f / 32768.0f);
    // A music handle: not playing, and its stop asks the performance.
    const ZiDiv::HandleValue m = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
    ASSERT_GE(m, 0);
    EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(m), 0);
    EXPECT_EQ(ZiDiv::UpdateMusicHandles(), 0);
    EXPECT_EQ(ZiDiv::StopMusicHandle(m), 0);
    EXPECT_EQ(ZiDiv::DeleteHandle(m), 0);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    EXPECT_EQ(ZiDiv::CurrentDirectSound(), nullptr);
    const std::string text = log.Read().substr(before.size());
    EXPECT_NE(text.find("DirectSound8 の初期化を行います"), std::string::npos) << text;
    EXPECT_NE(text.find("Output port  Device0:FluidSynth "), std::string::npos) << text;
    EXPECT_EQ(text.find("WASAPI の初期化を行います"), std::string::npos) << text;
    // The classic output's own start and its silent buffer are not the performance's.
    EXPECT_EQ(text.find("DirectSound デバイスを列挙します"), std::string::npos) << text;
    ZiDiv::ResetSoundOutputSettings();
  }
  platform::EndMidiPlayer();
}

// Under the performance a segment that is queued but not yet heard keeps the play call's state:
// only once it has been seen playing does a silent answer end it.
TEST_F(OutputChoice, AQueuedSegmentStaysPlayingUntilThePerformanceHasBeenHeardPlayingIt) {
  platform::EndMidiPlayer();
  Start(SoundOutputSettings{1, 0, 0, 0, 0, 0}, kFloatLayout);
  ASSERT_NE(ZiDiv::CurrentMusicPerformance(), nullptr);
  // The player has no song, so the performance answers "not playing".
  ZiDiv::HandleValue m = -1;
  ZiDiv::MusicHandleData* music = nullptr;
  ASSERT_NO_FATAL_FAILURE(QueueStandInSegment(&m, &music));
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(ZiDiv::UpdateMusicHandles(), 0);
    EXPECT_EQ(music->playing, 1) << frame;
    EXPECT_EQ(music->play_started, 0) << frame;
    EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(m), 1) << frame;
  }
  // Once heard, the same silent answer means the segment ended.
  music->play_started = 1;
  ASSERT_EQ(ZiDiv::UpdateMusicHandles(), 0);
  EXPECT_EQ(music->playing, 0);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(m), 0);
  EndWithStandInSegment(m, music);
}

// Under the performance a segment heard playing is marked started by the per-frame update (and
// keeps playing); the music's stop stops the performance's song, which is then no longer heard.
TEST_F(OutputChoice, ThePerformanceMarksAHeardSegmentStartedAndTheMusicStopStopsIt) {
  platform::EndMidiPlayer();
  Start(SoundOutputSettings{1, 0, 0, 0, 0, 0}, kFloatLayout);
  ASSERT_NE(ZiDiv::CurrentMusicPerformance(), nullptr);
  ASSERT_EQ(platform::StartMidiPlayer(), 0);
  const std::string song = testsupport::WriteEffectsProbeSong();
  ASSERT_EQ(platform::AddMidiSong(5, song.data(), static_cast<int64_t>(song.size())), 0);
  ASSERT_EQ(platform::PlayMidiSong(5, 0, 0, 0, 0), 0);
  ASSERT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiPlaying);
  ZiDiv::HandleValue m = -1;
  ZiDiv::MusicHandleData* music = nullptr;
  ASSERT_NO_FATAL_FAILURE(QueueStandInSegment(&m, &music));
  ASSERT_EQ(ZiDiv::UpdateMusicHandles(), 0);
  EXPECT_EQ(music->play_started, 1);
  EXPECT_EQ(music->playing, 1);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(m), 1);
  ASSERT_EQ(ZiDiv::StopMusicHandle(m), 0);
  EXPECT_NE(platform::GetMidiPlayerStatus().state, platform::kMidiPlaying);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(m), 0);
  EndWithStandInSegment(m, music);
}

// The song the music modes play: one organ note sent to the reverb, the song ending with its
// release. The output renders it in pieces of a device period; the note ends 0.5 s in and its
// release is over 0.4 s later, after which only the reverb can sound.
TEST_F(OutputChoice, TheSharedPathRingsWithTheReverbAndTheDynamicPathEndsWithTheRelease) {
  struct Case {
    const char* what;
    int midi_mode;
    bool reverb_tail;
  };
  const std::vector<Case> cases = {
      {"the sequencer plays with the synthesizer's reverb", 0, true},
      {"the shared stereo path with reverb", 1, true},
      {"the dynamic stereo path without", 2, false},
  };
  const std::string song = testsupport::WriteEffectsProbeSong();
  const size_t off = static_cast<size_t>(kRate / 2) * 2, released = off + static_cast<size_t>(kRate * 2 / 5) * 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::EndMidiPlayer();
    Start(SoundOutputSettings{c.midi_mode, 0, 0, 0, 0, 0}, kFloatLayout);
    ASSERT_EQ(platform::StartMidiPlayer(), 0);
    ASSERT_EQ(platform::AddMidiSong(5, song.data(), static_cast<int64_t>(song.size())), 0);
    ASSERT_EQ(platform::PlayMidiSong(5, 0, 0, 0, 0), 0);
    std::vector<float> out;
    for (int piece = 0; piece < 3 * kRate / 441; ++piece) {
      const std::vector<float> period = Render(441);
      out.insert(out.end(), period.begin(), period.end());
    }
    EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
    double sum = 0.0;
    for (size_t i = released; i < released + static_cast<size_t>(kRate / 5) * 2; ++i) sum += static_cast<double>(out[i]) * out[i];
    const double tail = std::sqrt(sum / (kRate / 5 * 2));
    size_t last = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != 0.0f) last = i;
    }
    // The note is heard in every mode.
    EXPECT_GT(std::fabs(*std::max_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(off))), 0.01f);
    if (c.reverb_tail) {
      // About four 16-bit steps 0.4 s after the end; over within a second and a half.
      EXPECT_GT(tail, 1.0 / 32768.0);
      EXPECT_LT(last, off + static_cast<size_t>(kRate * 3 / 2) * 2);
    } else {
      EXPECT_EQ(tail, 0.0);
      EXPECT_LT(last, released);
    }
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    ZiDiv::ResetSoundOutputSettings();
  }
  platform::EndMidiPlayer();
}

TEST_F(OutputChoice, ThePerformanceRefusesAnAudioPathItDoesNotKnow) {
  platform::EndMidiPlayer();
  platform::SoundDevicePlan plan;
  plan.clock_driven = 0;  // the manual output, advanced only when rendered
  platform::SetSoundDevicePlan(plan);
  const platform::SoftwareMixer mixer{[](platform::MixSource*, float*, int) { return 0; }, nullptr};
  for (const int path : {0, 2, 5, 7, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(path);
    platform::DirectMusicPerformance* performance = platform::CreateDirectMusicPerformance();
    ASSERT_NE(performance, nullptr);
    alignas(16) static char stale[16];
    auto* made = reinterpret_cast<platform::DirectSound*>(stale);  // cleared by the refusal
    const int refused = performance->InitAudio(mixer, kRate, 64, path, &made);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
    if (refused == 0) {
      made->Release();
      performance->CloseDown();
    }
    EXPECT_EQ(made, nullptr);
    // Nothing was started: a known path still starts it.
    ASSERT_EQ(performance->InitAudio(mixer, kRate, 64, platform::kAudioPathDynamicStereo, &made), 0);
    ASSERT_NE(made, nullptr);
    made->Release();
    performance->CloseDown();
    performance->Release();
  }
  platform::EndMidiPlayer();
}

// The performance's audio path holds only while it runs: once the dynamic stereo path has closed
// down (by itself or with the sound output in mode 2), the sequencer's songs have the
// synthesizer's reverb again (the reverb still sounds 0.4 s after the release is over); while
// it runs they have none.
TEST_F(OutputChoice, TheSequencerHasTheReverbAgainOnceTheDynamicPathClosesDown) {
  enum End { kClosedDown, kOutputEnded, kRunning };
  struct Case {
    const char* what;
    End end;
    bool reverb_tail;
  };
  const std::vector<Case> cases = {{"the performance closed down", kClosedDown, true},
                                   {"the sound output of mode 2 ended", kOutputEnded, true},
                                   {"the performance still running", kRunning, false}};
  const platform::SoftwareMixer mixer{[](platform::MixSource*, float*, int) { return 0; }, nullptr};
  const std::string song = testsupport::WriteEffectsProbeSong();
  const size_t released = static_cast<size_t>(kRate / 2 + kRate * 2 / 5) * 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::EndMidiPlayer();
    platform::DirectMusicPerformance* performance = nullptr;
    if (c.end == kOutputEnded) {
      Start(SoundOutputSettings{2, 0, 0, 0, 0, 0}, kFloatLayout);
      ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
      ZiDiv::ResetSoundOutputSettings();
    } else {
      platform::SoundDevicePlan plan;
      plan.clock_driven = 0;  // the manual output, advanced only when rendered
      platform::SetSoundDevicePlan(plan);
      performance = platform::CreateDirectMusicPerformance();
      ASSERT_NE(performance, nullptr);
      platform::DirectSound* made = nullptr;
      ASSERT_EQ(performance->InitAudio(mixer, kRate, 64, platform::kAudioPathDynamicStereo, &made), 0);
      ASSERT_NE(made, nullptr);
      made->Release();
      if (c.end == kClosedDown) performance->CloseDown();
    }
    ASSERT_EQ(platform::AddMidiSong(5, song.data(), static_cast<int64_t>(song.size())), 0);
    ASSERT_EQ(platform::PlayMidiSong(5, 0, 0, 0, 0), 0);
    std::vector<float> out(static_cast<size_t>(kRate) * 3 / 2 * 2, 0.0f);
    for (int done = 0; done < kRate * 3 / 2; done += 441) {
      platform::MixMidiPlayer(out.data() + static_cast<size_t>(done) * 2, std::min(441, kRate * 3 / 2 - done), kRate);
    }
    double sum = 0.0;
    const size_t window = static_cast<size_t>(kRate / 5) * 2;
    for (size_t i = released; i < released + window; ++i) sum += static_cast<double>(out[i]) * out[i];
    const double tail = std::sqrt(sum / static_cast<double>(window));
    if (c.reverb_tail) {
      EXPECT_GT(tail, 1.0 / 32768.0);
    } else {
      EXPECT_EQ(tail, 0.0);
    }
    if (performance != nullptr) {
      if (c.end == kRunning) performance->CloseDown();
      performance->Release();
    }
  }
  platform::EndMidiPlayer();
}

// A performance whose sound output cannot start ends the start and the sound module with it.
TEST_F(OutputChoice, APerformanceThatCannotStartItsOutputEndsTheStart) {
  platform::EndMidiPlayer();
  // The device is taken: the performance's output finds none.
  ASSERT_EQ(platform::OpenManualAudioOutput(kFloatLayout, [](void*, void*, int, int) { return 0; }, 0), 0);
  ZiDiv::GetSoundOutputSettings() = SoundOutputSettings{1, 0, 0, 0, 0, 0};
  ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
  EXPECT_EQ(ZiDiv::InitializeSoundModule(), -1);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 0);
  EXPECT_EQ(ZiDiv::CurrentMusicPerformance(), nullptr);
  ASSERT_EQ(platform::CloseManualAudioOutput(), 0);
  const std::string text = log.Read();
  const size_t failed = text.find("DirectMusicPerformanceオブジェクトの初期化に失敗しました");
  ASSERT_NE(failed, std::string::npos) << text;
  EXPECT_LT(text.find("Output port  Device0:FluidSynth "), failed);
  // The sound module's end follows the failure, with its own lines.
  EXPECT_NE(text.find("サウンド関連の終了処理... 完了\r\n", failed), std::string::npos) << text;
  EXPECT_EQ(text.find("WASAPI の初期化を行います"), std::string::npos) << text;
  platform::EndMidiPlayer();
}

// The synthesizer object is asked for its newer interface before its ports are listed: without
// it the start logs its failure, lists no port and ends the sound module.
TEST_F(OutputChoice, ASynthesizerObjectWithoutItsNewerInterfaceEndsTheStart) {
  platform::EndMidiPlayer();
  platform::RefuseDirectMusic8ForTest(1);
  ZiDiv::GetSoundOutputSettings() = SoundOutputSettings{1, 0, 0, 0, 0, 0};
  ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
  EXPECT_EQ(ZiDiv::InitializeSoundModule(), -1);
  platform::RefuseDirectMusic8ForTest(0);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 0);
  EXPECT_EQ(ZiDiv::CurrentMusicPerformance(), nullptr);
  EXPECT_EQ(ZiDiv::CurrentMusicLoader(), nullptr);
  const std::string text = log.Read();
  const size_t failed = text.find("DirectMusic8 オブジェクトの取得に失敗しました\r\n");
  ASSERT_NE(failed, std::string::npos) << text;
  EXPECT_LT(text.find("DirectSound8 の初期化を行います\r\n"), failed);
  EXPECT_NE(text.find("サウンド関連の終了処理... 完了\r\n", failed), std::string::npos) << text;
  EXPECT_EQ(text.find("DirectMusic オブジェクトの取得に失敗しました"), std::string::npos) << text;
  EXPECT_EQ(text.find("Output port"), std::string::npos) << text;
  EXPECT_EQ(text.find("WASAPI の初期化を行います"), std::string::npos) << text;
  platform::EndMidiPlayer();
}

// A temporary MIDI file: a music stop deletes it when it is marked (and clears the mark), not
// otherwise; the output's stop deletes one still recorded, marked or not.
TEST_F(OutputChoice, AMarkedTemporaryMidiFileGoesWithTheMusicStopAndARecordedOneWithTheOutput) {
  const auto make = [] {
    char16_t name[512];
    ZiDiv::WriteFileHandle file = ZiDiv::MakeTemporaryFile(name, sizeof name, u"mid");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(ZiDiv::WriteToWriteOnlyFile(file, "MThd", 4, nullptr), 0);
    ZiDiv::CloseWriteOnlyFile(file);
    return std::u16string(name);
  };
  const auto exists = [](const std::u16string& name) {
    return std::filesystem::exists(std::filesystem::path(std::u16string_view(name)));
  };
  ZiDiv::TempMidiFileState& temp = ZiDiv::GetTempMidiFileState();
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    platform::EndMidiPlayer();
    Start(SoundOutputSettings{mode, 0, 0, 0, 0, 0}, kFloatLayout);
    const ZiDiv::HandleValue m = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
    ASSERT_GE(m, 0);
    // Recorded but not marked: the music stop keeps it.
    temp.temp_midi_file = make();
    temp.temp_midi_file_marked = 0;
    EXPECT_EQ(ZiDiv::StopMusicHandle(m), 0);
    EXPECT_TRUE(exists(temp.temp_midi_file));
    // Marked: the music stop deletes it and clears the mark.
    temp.temp_midi_file_marked = 1;
    EXPECT_EQ(ZiDiv::StopMusicHandle(m), 0);
    EXPECT_FALSE(exists(temp.temp_midi_file));
    EXPECT_EQ(temp.temp_midi_file_marked, 0);
    // A file still recorded goes with the output's stop.
    temp.temp_midi_file = make();
    EXPECT_EQ(ZiDiv::DeleteHandle(m), 0);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    EXPECT_FALSE(exists(temp.temp_midi_file));
    temp = ZiDiv::TempMidiFileState{};
    ZiDiv::ResetSoundOutputSettings();
  }
  platform::EndMidiPlayer();
}

TEST_F(OutputChoice, WithoutASoundFontThePerformanceGivesWayToTheSequencer) {
  platform::EndMidiPlayer();
  const char* saved = std::getenv(platform::kSoundFontVariable);
  const std::string kept = saved != nullptr ? saved : "";
  setenv(platform::kSoundFontVariable, "/nonexistent/font.sf2", 1);
  Start(SoundOutputSettings{1, 0, 0, 0, 0, 0}, kFloatLayout);
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().midi_mode, 0);
  EXPECT_EQ(ZiDiv::OwnMixing(), 1);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  if (saved != nullptr) setenv(platform::kSoundFontVariable, kept.c_str(), 1);
  else unsetenv(platform::kSoundFontVariable);
  const std::string text = log.Read();
  const size_t failed = text.find("DirectMusicLoader8 オブジェクトの作成に失敗しました");
  ASSERT_NE(failed, std::string::npos) << text;
  EXPECT_LT(failed, text.find("前バージョンでの初期化処理に移ります"));
  EXPECT_LT(text.find("前バージョンでの初期化処理に移ります"), text.find("WASAPI の初期化は正常に終了しました"));
}

// What the outputs start their listeners with, and what a new 3D buffer and a copy of one hold:
// the voice output's listener and its cone (angles, volumes, low-pass and reverb levels), the
// emitter of a new 3D buffer with its cone, radii and scalers, the own rule's listener, and a
// copy that takes its source's emitter, cone and inner radius. A sound that is not 3D is left
// without an emitter.
TEST_F(OutputChoice, ListenersAndNewThreeDimensionalBuffersStartWithTheirDefaults) {
  constexpr float kPi = 3.14159265358979f;
  Start(SoundOutputSettings{0, 0, 0, 1, 1, 0}, kFloatLayout);
  const auto expect3 = [](const float* got, float x, float y, float z, const char* what) {
    EXPECT_EQ(got[0], x) << what;
    EXPECT_EQ(got[1], y) << what;
    EXPECT_EQ(got[2], z) << what;
  };
  struct ConeRow {
    const char* field;
    float platform::SpatialCone::*member;
    float listener, emitter;
  };
  const ConeRow cone_rows[] = {
      {"inner angle", &platform::SpatialCone::inner_angle, 5.0f * kPi / 6.0f, 0.0f},
      {"outer angle", &platform::SpatialCone::outer_angle, 11.0f * kPi / 6.0f, 0.0f},
      {"inner volume", &platform::SpatialCone::inner_volume, 1.0f, 0.0f},
      {"outer volume", &platform::SpatialCone::outer_volume, 0.75f, 1.0f},
      {"inner low-pass", &platform::SpatialCone::inner_lpf, 0.0f, 0.0f},
      {"outer low-pass", &platform::SpatialCone::outer_lpf, 0.25f, 1.0f},
      {"inner reverb", &platform::SpatialCone::inner_reverb, 0.708f, 0.0f},
      {"outer reverb", &platform::SpatialCone::outer_reverb, 1.0f, 1.0f},
  };
  const platform::SpatialListener& listener = ZiDiv::CurrentSpatialListener();
  expect3(listener.front, 0, 0, 1, "listener front");
  expect3(listener.top, 0, 1, 0, "listener top");
  expect3(listener.position, 0, 0, 0, "listener position");
  expect3(listener.velocity, 0, 0, 0, "listener velocity");
  ASSERT_NE(listener.cone, nullptr);
  for (const ConeRow& row : cone_rows) EXPECT_NEAR(listener.cone->*row.member, row.listener, 1e-6f) << row.field;

  // The own rule's listener: at the origin, looking along +z, +x to its right, the same cone.
  const ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  expect3(s.listener_position, 0, 0, 0, "own position");
  expect3(s.listener_front, 0, 0, 1, "own front");
  expect3(s.listener_right, 1, 0, 0, "own right");
  const float own_cone[4] = {5.0f * kPi / 6.0f, 11.0f * kPi / 6.0f, 1.0f, 0.75f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.listener_cone[i], own_cone[i], 1e-6f) << "own cone " << i;

  // A new 3D buffer of two channels.
  testsupport::WaveLayout layout;
  layout.channels = 2;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(std::vector<int16_t>(3001, 500)));
  ZiDiv::SoundLoadParams params;
  ZiDiv::InitSoundLoadParams(&params);
  params.is_3d = 1;
  const ZiDiv::HandleValue h =
      ZiDiv::LoadSoundMemImageWithParams(&params, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0);
  ASSERT_GE(h, 0);
  ZiDiv::SoundBuffer* b = &ZiDiv::GetSoundRecord(h)->buffers[0];
  for (const ConeRow& row : cone_rows) EXPECT_EQ(b->emitter_cone.*row.member, row.emitter) << "emitter " << row.field;
  const float cone_3d[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->emitter_3d[i], cone_3d[i]) << "cone " << i;
  expect3(b->emitter.front, 0, 0, 1, "emitter front");
  expect3(b->emitter.top, 0, 1, 0, "emitter top");
  expect3(b->emitter.position, 0, 0, 0, "emitter position");
  expect3(b->emitter.velocity, 0, 0, 0, "emitter velocity");
  EXPECT_EQ(b->emitter.inner_radius, 2.0f);
  EXPECT_NEAR(b->emitter.inner_radius_angle, kPi / 4.0f, 1e-7f);
  EXPECT_EQ(b->emitter.channel_count, 2);
  EXPECT_EQ(b->emitter.channel_radius, 0.1f);
  for (float azimuth : b->emitter_azimuths) EXPECT_EQ(azimuth, 0.0f);
  EXPECT_EQ(b->emitter.curve_distance_scaler, 14.0f);
  EXPECT_EQ(b->emitter.doppler_scaler, 1.0f);
  EXPECT_EQ(b->radius_3d, 14.0f);
  EXPECT_EQ(b->inner_radius_3d, 2.0f);

  // A copy of a moved buffer whose cone and inner radius differ from the defaults.
  const float where[3] = {3, 4, 5};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(where, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
  b->emitter_cone.outer_volume = 0.375f;
  b->emitter_cone.inner_reverb = 0.125f;
  b->inner_radius_3d = 3.5f;
  b->radius_3d = 9.5f;
  const ZiDiv::HandleValue copy = ZiDiv::DuplicateSoundHandle(h, 1);
  ASSERT_GE(copy, 0);
  ZiDiv::SoundBuffer* c = &ZiDiv::GetSoundRecord(copy)->buffers[0];
  expect3(c->emitter.position, 3, 4, 5, "copy's emitter position");
  expect3(c->position_3d, 3, 4, 5, "copy's position");
  EXPECT_EQ(c->radius_3d, 9.5f);
  EXPECT_EQ(c->emitter.curve_distance_scaler, 14.0f);
  EXPECT_EQ(c->emitter.channel_count, 2);
  EXPECT_EQ(c->emitter_cone.outer_volume, 0.375f);
  EXPECT_EQ(c->emitter_cone.inner_reverb, 0.125f);
  EXPECT_EQ(c->inner_radius_3d, 3.5f);

  // A sound that is not 3D has no emitter.
  const ZiDiv::HandleValue flat = Load(Ramp(300));
  ASSERT_GE(flat, 0);
  const ZiDiv::SoundBuffer* f = &ZiDiv::GetSoundRecord(flat)->buffers[0];
  EXPECT_EQ(f->emitter.curve_distance_scaler, 0.0f);
  EXPECT_EQ(f->emitter.channel_count, 0);
  EXPECT_EQ(f->inner_radius_3d, 0.0f);
}

// The voice engine's start, from within a raised log indent: its lines byte for byte (each
// line's end written as a carriage return and a line feed) and in order, then the end of the start; or, with the engine already taken by someone else, the
// failure and the error code after the attempt's own line, the switch cleared and the classic
// output in its place. The voice engine's indent is back where it was; the classic output's
// device list raises it by one for good.
TEST_F(OutputChoice, TheVoiceEnginesStartLogsItsLinesOrItsFailureAndKeepsTheIndent) {
  struct Case {
    const char* what;
    bool taken;
    std::vector<const char*> lines;  // in this order
    const char* absent;
    int use_after;
    int indent_raised;
  };
  const std::vector<Case> cases = {
      {"started", false,
       {"XAudio2 の初期化を行います\r\n", "XAudio2_8.dll を使用します\r\n",
        "XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8\r\n", "XAudio2 の初期化は正常に終了しました"},
       "初期化に失敗しました", 1, 0},
      {"the engine taken", true,
       {"XAudio2 の初期化を行います\r\n", "XAudio2_8.dll を使用します\r\n",
        "XAudio2 インターフェースの取得と初期化を行います....  初期化に失敗しました\r\n", "エラーコード 80004005",
        "DirectSound の初期化を行います", "DirectSound の初期化は正常に終了しました"},
       "成功 Ver2.8", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SoftwareMixer mixer;
    mixer.source = [](platform::MixSource*, float*, int) { return 0; };
    platform::XAudio2Engine* taken = c.taken ? platform::CreateXAudio2(mixer) : nullptr;
    if (c.taken) {
      ASSERT_NE(taken, nullptr);
    }
    // The log opens with its indent at 0: it is opened first, then the indent raised.
    ASSERT_EQ(ZiDiv::OpenLogFile(), 0);
    const std::string before = log.Read();
    ZiDiv::IncreaseLogIndent();
    const int indent = ZiDiv::GetLogIndent();
    ZiDiv::GetSoundOutputSettings() = SoundOutputSettings{0, 0, 0, 1, 1, 0};
    ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 1);
    EXPECT_EQ(ZiDiv::OwnMixing(), 0);
    EXPECT_EQ(ZiDiv::GetSoundOutputSettings().use_xaudio2, c.use_after);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + c.indent_raised);
    ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
    for (int k = 0; k <= c.indent_raised; ++k) ZiDiv::DecreaseLogIndent();
    if (taken != nullptr) taken->Release();
    const std::string text = log.Read().substr(before.size());
    size_t at = 0;
    for (const char* line : c.lines) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\r\n" << text;
    }
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    ZiDiv::ResetSoundOutputSettings();
  }
}

// A mastering voice the device refuses (another output holds it): the voice engine's line for
// it after its success line, the engine given up (a new one can be made) and the switch cleared,
// and the classic output tried next.
TEST_F(OutputChoice, AMasteringVoiceTheDeviceRefusesGivesTheVoiceEngineUpWithItsLine) {
  const platform::AudioOutputFormat held{2, 44100, 32, 32, 1, 441};
  ASSERT_EQ(platform::OpenSoundDevice(held, [](void*, void*, int, int) { return 0; }, 1), 0);
  ASSERT_EQ(ZiDiv::OpenLogFile(), 0);
  const std::string before = log.Read();
  ZiDiv::GetSoundOutputSettings() = SoundOutputSettings{0, 0, 0, 1, 1, 0};
  ZiDiv::SetSoundOutputLayout(kFloatLayout, 0);
  ZiDiv::InitializeSoundModule();
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().use_xaudio2, 0);
  EXPECT_EQ(ZiDiv::CurrentXAudio2(), nullptr);
  ZiDiv::TerminateSoundModule();
  platform::CloseSoundDevice();
  const std::string text = log.Read().substr(before.size());
  size_t at = 0;
  for (const char* line : {"XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8\r\n",
                           "XAudio2MasteringVoiceの作成に失敗しました\r\n", "DirectSound の初期化を行います"}) {
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\r\n" << text;
  }
  platform::SoftwareMixer mixer;
  mixer.source = [](platform::MixSource*, float*, int) { return 0; };
  platform::XAudio2Engine* engine = platform::CreateXAudio2(mixer);
  EXPECT_NE(engine, nullptr);
  if (engine != nullptr) engine->Release();
  ZiDiv::ResetSoundOutputSettings();
}

}  // namespace output_choice_test
