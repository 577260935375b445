// The sound module's output start: the device output on an endpoint that opens (sounds mix
// into what the endpoint pulls), and the manual output in its place when the endpoint fails,
// with the log lines of each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media/core/log.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/device_output.h"
#include "platform/audio/manual_output.h"
#include "platform/audio/sound_device.h"
#include "tests/media/core/log_folder.h"
#include "tests/support/wave_writer.h"

namespace device_output_module_test {

class ScriptedEndpoint final : public platform::AudioEndpoint {
 public:
  bool Open(int, int, platform::AudioPullFunction pull, void* user) override {
    if (fail) return false;
    pull_ = pull;
    user_ = user;
    return true;
  }
  void Close() override {}
  std::string Name() override { return "scripted"; }
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    pull_(user_, out.data(), frames);
    return out;
  }
  bool fail = false;

 private:
  platform::AudioPullFunction pull_ = nullptr;
  void* user_ = nullptr;
};

class OutputStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ZiDiv::SetLogFileEnabled(1);
    ZiDiv::SetSoundOutputRate(22050);
    ZiDiv::SetSoundStreamProcessorCount(1);
    ZiDiv::SetSoundOutputEndpoint(&endpoint);
  }
  void TearDown() override {
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::SetSoundOutputEndpoint(nullptr);
    ZiDiv::SetSoundOutputRate(0);
    ZiDiv::SetSoundStreamProcessorCount(0);
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::ResetSoundOutputSettings();
  }
  log_folder::LogFolder log;
  ScriptedEndpoint endpoint;
};

TEST_F(OutputStart, AnOpeningEndpointPlaysTheMixedSoundsInFloatStereo) {
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 1);
  EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
  std::vector<int16_t> v(22050);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 3 - 30000);
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = 22050;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
  const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  // What the ring held before the play is silence; drain it, then the sound follows.
  const int ring = platform::GetDeviceAudioOutputInfo().ring_frames;
  endpoint.Pull(ring);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  // A pull that outruns the render thread on a busy machine gets silence in between (the ring
  // is starved, nothing is lost); the sound has no silent frame among its first 10,000, so the
  // silent frames are left out and the rest must be the sound in order.
  std::vector<float> heard;
  for (int tries = 0; tries < 2000 && heard.size() < 4000; ++tries) {
    const std::vector<float> out = endpoint.Pull(100);
    for (size_t i = 0; i < out.size(); i += 2) {
      if (out[i] != 0.0f || out[i + 1] != 0.0f) heard.push_back(out[i]), heard.push_back(out[i + 1]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(heard.size(), 4000u);
  // The first audible frame is the first of the sound (sample 0 is -30000).
  for (size_t f = 0; f < 2000; ++f) {
    const float want = static_cast<float>(v[f]) * (1.0f / 32768.0f);
    ASSERT_EQ(heard[f * 2], want) << f;
    ASSERT_EQ(heard[f * 2 + 1], want) << f;
  }
  EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("WASAPI の初期化を行います"), std::string::npos) << text;
  EXPECT_NE(text.find("デバイス名 : scripted"), std::string::npos) << text;
  EXPECT_NE(text.find("データ形式         : 浮動小数点型"), std::string::npos) << text;
  EXPECT_NE(text.find("WASAPI の初期化は正常に終了しました"), std::string::npos) << text;
}

TEST_F(OutputStart, AFailingEndpointHandsOverToTheClassicOutputOnTheManualOutput) {
  endpoint.fail = true;
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  EXPECT_EQ(platform::IsManualAudioOutputOpen(), 1);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 1);
  EXPECT_EQ(ZiDiv::OwnMixing(), 0);
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().wasapi_disabled, 1);
  EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("IMMDevice の取得に失敗しました"), std::string::npos) << text;
  EXPECT_EQ(text.find("WASAPI の初期化は正常に終了しました"), std::string::npos) << text;
  EXPECT_LT(text.find("IMMDevice の取得に失敗しました"), text.find("DirectSound の初期化を行います")) << text;
  EXPECT_NE(text.find("DirectSound の終了処理は正常に終了しました"), std::string::npos) << text;
}

// The period the endpoint runs: the default (a hundredth of a second) or the user's latency
// (not below the minimum of 64 frames); a period that is not a whole number of frames is refused
// as unaligned, and the period of the buffer it gives (its frames rounded up, 10,000,000 x
// frames / rate in whole 100-ns units) is logged and run instead.
// A default device that goes away while the output plays: the restart on the next pump pass
// stops the output and starts it again; with no device left the start fails where the device is
// looked for, the output is given up for good and no other output starts in its place.
TEST_F(OutputStart, ARestartWithNoDeviceLeftGivesTheDefaultOutputUpAndStartsNoOther) {
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  ASSERT_EQ(platform::IsDeviceAudioOutputOpen(), 1);
  endpoint.fail = true;
  ZiDiv::GetSoundState().device_changed.store(1);
  const std::string before = log.Read();
  EXPECT_EQ(ZiDiv::RestartSoundOutputIfDeviceChanged(), 0);
  EXPECT_EQ(ZiDiv::IsSoundRestartRequested(), 0);
  const std::string text = log.Read().substr(before.size());
  const size_t begin = text.find("WASAPI の初期化を行います");
  const size_t no_device = text.find("IMMDevice の取得に失敗しました");
  ASSERT_NE(begin, std::string::npos) << text;
  ASSERT_NE(no_device, std::string::npos) << text;
  EXPECT_LT(begin, no_device) << text;
  EXPECT_EQ(text.find("デフォルト遅延時間"), std::string::npos) << text;
  EXPECT_EQ(text.find("の初期化は正常に終了しました"), std::string::npos) << text;
  EXPECT_EQ(text.find("DirectSound の初期化を行います"), std::string::npos) << text;
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().wasapi_disabled, 1);
  EXPECT_EQ(ZiDiv::OwnMixing(), 0);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
  int64_t position = -5, frequency = -5;
  EXPECT_EQ(ZiDiv::ReadWasapiClock(&position, &frequency), -1);
  // A pass without a new change restarts nothing.
  const size_t length = log.Read().size();
  EXPECT_EQ(ZiDiv::RestartSoundOutputIfDeviceChanged(), 0);
  EXPECT_EQ(log.Read().size(), length);
}

TEST_F(OutputStart, APeriodOfNoWholeFramesIsAdjustedToItsBuffer) {
  struct Case {
    int rate;
    int user_settings, user_latency;
    int frames;
    const char* adjusted;  // null: no adjustment
  };
  const Case cases[] = {
      {44100, 0, 0, 441, nullptr},                            // 100000 x 44100 is 441 frames
      {22050, 0, 0, 221, "10022.6 μs ( 10.023 ms )"},         // 220.5 frames: 221, 100226
      {48000, 1, 30000, 144, nullptr},                        // 144 frames exactly
      {44100, 1, 30000, 133, "3015.8 μs ( 3.016 ms )"},       // 132.3 frames: 133, 30158
      {44100, 1, 100, 64, nullptr},                           // below the minimum: 14512, 64 frames
      {44100, 1, -5, 441, nullptr},                           // a negative latency is ignored
      {11025, 1, 70001, 78, "7074.8 μs ( 7.075 ms )"},        // 77.2 frames: 78, 70748
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.user_latency));
    const std::string before = log.Read();
    ZiDiv::SetSoundOutputRate(c.rate);
    ZiDiv::GetWasapiSettings() = ZiDiv::WasapiSettings{0, c.user_settings, c.user_latency, 0};
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 1);
    EXPECT_EQ(platform::GetDeviceAudioOutputInfo().period_frames, c.frames);
    // The model: the adjusted period is the buffer's own, which is aligned.
    uint32_t frames = 0;
    const int64_t own = int64_t{10000000} * c.frames / c.rate;
    EXPECT_EQ(platform::CheckSoundDevicePeriod(own, c.rate, &frames), 0);
    EXPECT_EQ(frames, static_cast<uint32_t>(c.frames));
    EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
    const std::string text = log.Read().substr(before.size());
    const size_t refused = text.find(
        "オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
    if (c.adjusted == nullptr) {
      EXPECT_EQ(refused, std::string::npos) << text;
      continue;
    }
    ASSERT_NE(refused, std::string::npos) << text;
    const size_t count =
        text.find("オーディオクライアントのバッファサンプル数 : " + std::to_string(c.frames) + " sample");
    const size_t adjusted = text.find(std::string("調整後の遅延時間   : ") + c.adjusted);
    EXPECT_LT(text.find("データ形式         : 浮動小数点型"), refused) << text;
    EXPECT_LT(refused, count) << text;
    EXPECT_LT(count, adjusted) << text;
    EXPECT_NE(adjusted, std::string::npos) << text;
    EXPECT_LT(adjusted, text.find("WASAPI の初期化は正常に終了しました")) << text;
  }
}

// An endpoint that fails, then opens, across restarts of the module: the first failure gives
// the default output up for good, and each later start goes to the classic output, which tries
// the endpoint again (the manual output plays in its place when it fails); each classic start's
// device list raises the log indent by one, and nothing lowers it again.
TEST_F(OutputStart, EachStartTriesTheEndpointAgainAndLogsItsOutcome) {
  ZiDiv::SetSoundOutputRate(44100);
  struct Step {
    bool fail;
    int device_open;
  };
  const Step steps[] = {{true, 0}, {false, 1}, {true, 0}, {false, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.fail);
    endpoint.fail = step.fail;
    const int indent = ZiDiv::GetLogIndent();
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + 1);
    EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), step.device_open);
    EXPECT_EQ(platform::IsManualAudioOutputOpen(), 1 - step.device_open);
    EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
    EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
    EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
    EXPECT_EQ(ZiDiv::GetLogIndent(), indent + 1);
  }
  const std::string text = log.Read();
  auto count = [&](const char* line) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count("WASAPI の初期化を行います"), 1u) << text;
  EXPECT_EQ(count("IMMDevice の取得に失敗しました"), 1u) << text;
  EXPECT_EQ(count("WASAPI の初期化は正常に終了しました"), 0u) << text;
  EXPECT_EQ(count("DirectSound の初期化を行います"), 4u) << text;
  EXPECT_EQ(count("DirectSound の終了処理は正常に終了しました"), 4u) << text;
  // The endpoint's device is listed by its own name.
  EXPECT_EQ(count("Description : "), 4u) << text;
}

}  // namespace device_output_module_test
