// The sound output's single start, the media layer's own 3D rule with the listener's
// defaults, the reverb presets' conversion, the restart modes of a play, the next-play values
// and the frequency scale, and MIDI music mixed into the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/thread.h"
#include "media/file/stream_functions.h"
#include "media/sound/reverb_presets.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_state.h"
#include "platform/midi/midi_player.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/wave_writer.h"

namespace play_preparation_test {

// A mono 16-bit ramp: frame i holds i + 1, so a rendered sample names the frame it came from.
std::string Ramp(int frames, int rate = 44100) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) v.push_back(static_cast<int16_t>(i + 1));
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = rate;
  return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
}

class PlayPreparation : public sound_test::SoundModuleTest {
 protected:
  ZiDiv::HandleValue Load(const std::string& image, int buffers = 1) {
    return ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), buffers, -1);
  }
};

TEST_F(PlayPreparation, ASecondStartFailsAndChangesNothing) {
  const ZiDiv::HandleValue h = Load(Ramp(1000));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::StartSoundOutput(), -1);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 1);
  // One output mixes: 100 frames rendered move the sound by 100 frames, not twice as far.
  const std::vector<int16_t> out = Render(100);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[198], 100);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 200);
}

TEST_F(PlayPreparation, RestartModesOfAPlay) {
  struct Case {
    const char* what;
    int mode;
    bool playing_before;
    int16_t first_sample_after;  // frame + 1 that the next render starts with
  };
  // The sound has played 300 frames; a play with each mode, while it plays or after a stop.
  const std::vector<Case> cases = {
      {"mode 0 leaves a playing sound alone", 0, true, 301},
      {"mode 1 starts from the top", 1, true, 1},
      {"mode 2 stops and goes on from where it stood", 2, true, 301},
      {"mode 7 likewise", 7, true, 301},
      {"mode 0 on a stopped sound resumes where it stopped", 0, false, 301},
      {"mode 2 on a stopped sound resumes", 2, false, 301},
      {"mode 1 on a stopped sound starts over", 1, false, 1},
  };
  for (const Case& c : cases) {
    const ZiDiv::HandleValue h = Load(Ramp(2000));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    Render(300);
    if (!c.playing_before) ZiDiv::StopSoundHandle(h, 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, c.mode), 0) << c.what;
    EXPECT_EQ(Render(1)[0], c.first_sample_after) << c.what;
    ZiDiv::DeleteHandle(h);
  }
}

// With the scale on, a stored frequency of -1 (the data's own rate, kept as 0) is scaled from the
// data's rate, and a product that comes to nothing plays at 1 Hz rather than at the data's rate.
TEST_F(PlayPreparation, TheScaleAppliesToTheDataRateAndNeverYieldsZero) {
  const ZiDiv::HandleValue h = Load(Ramp(4001, 22050));
  ASSERT_EQ(ZiDiv::SetSoundFrequency(-1, h), 0);
  struct Case {
    float scale;
    int hz;
  };
  const Case cases[] = {{2.0f, 44100}, {0.5f, 11025}, {1.5f, 33075}, {0.0f, 1}, {-3.0f, 1}, {1e-6f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ASSERT_EQ(ZiDiv::SetSoundFrequencyScale(1, c.scale, h), 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(ZiDiv::GetSoundFrequency(h), c.hz);
  }
  ASSERT_EQ(ZiDiv::SetSoundFrequencyScale(0, 2.0f, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 22050);
}

TEST_F(PlayPreparation, NextPlayValuesServeOnePlayAndTheScaleEvery) {
  const ZiDiv::HandleValue h = Load(Ramp(4000, 22050));
  ASSERT_EQ(ZiDiv::SetNextPlaySoundFrequency(44100, h), 0);
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPan(10000, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  // Frequency 44100 for 22050-Hz data plays a frame a frame; pan right silences the left.
  std::vector<int16_t> out = Render(10);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[19], 10);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 44100);
  // The next play is back to the stored values: the data's rate and the centre.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  out = Render(4);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 22050);
  // The scale multiplies every play's frequency, the data's own rate included.
  ASSERT_EQ(ZiDiv::SetSoundFrequencyScale(1, 2.0f, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 44100);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 44100);
  ASSERT_EQ(ZiDiv::SetSoundFrequencyScale(0, 2.0f, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 22050);
  // A next-play volume of one channel (hundredths of a decibel): silent for one play.
  ASSERT_EQ(ZiDiv::SetNextPlaySoundChannelVolume(0, -10000, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  out = Render(2);
  EXPECT_EQ(out[0], 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(Render(1)[0], 1);
  // A next-play pan beyond the right end plays as the right end, once.
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPan(20000, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->buffers[ZiDiv::GetSoundRecord(h)->current_buffer].pan, 10000);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->next_pan_set, 0);
  out = Render(1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(Render(1)[0], 1);
  EXPECT_EQ(ZiDiv::SetNextPlaySoundChannelVolume(8, 0, h), -1);
  const float where[3] = {1, 2, 3};
  EXPECT_EQ(ZiDiv::SetNextPlaySoundPosition3D(where, h), -1);  // not a 3D sound
  EXPECT_EQ(ZiDiv::SetNextPlaySoundPan(0, -1), -1);
}

TEST(Sound3DRule, DistancesAndDirectionsOfTheOwnRule) {
  const float origin[3] = {0, 0, 0}, front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  const float cone[4] = {2.617994f, 5.759587f, 1.0f, 0.75f};  // the listener's defaults
  struct Case {
    const char* what;
    float x, y, z, radius;
    float volume, pan;
  };
  // Straight ahead the cone's inner volume; to the right the angle is 180 degrees, a sixth of
  // the way from the inner (150) to the outer (330) angle.
  const float side_cone = 1.0f + (3.14159265f - 2.617994f) / (5.759587f - 2.617994f) * (0.75f - 1.0f);
  const std::vector<Case> cases = {
      {"ahead at 7 of 14", 0, 0, 7, 14, 0.5f, 0.0f},
      {"ahead at 20 of 14", 0, 0, 20, 14, 0.0f, 0.0f},
      {"ahead at the radius", 0, 0, 14, 14, 0.0f, 0.0f},
      {"at the listener (no direction: as to the side)", 0, 0, 0, 14, side_cone, 0.0f},
      {"right at 7", 7, 0, 0, 14, 0.5f * side_cone, 0.8f},
      {"left at 7", -7, 0, 0, 14, 0.5f * side_cone, -0.8f},
      {"behind at 7", 0, 0, -7, 14, 0.5f * 0.75f, 0.0f},
      {"ahead and a little right", 1, 0, 7, 14, 1.0f - std::sqrt(50.0f) / 14.0f, 1.0f / std::sqrt(50.0f)},
      {"radius 0 hears nothing", 0, 0, 1, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float position[3] = {c.x, c.y, c.z};
    const ZiDiv::Sound3DResult r = ZiDiv::Compute3DSound(position, c.radius, origin, front, right, cone);
    EXPECT_NEAR(r.volume, c.volume, 1e-5f) << c.what;
    EXPECT_NEAR(r.pan, c.pan, 1e-6f) << c.what;
  }
  // A cone whose two angles are equal: inside gets the inner volume, outside the outer.
  const float flat[4] = {1.0f, 1.0f, 1.0f, 0.5f};
  const float behind[3] = {0, 0, -7};
  EXPECT_NEAR(ZiDiv::Compute3DSound(behind, 14, origin, front, right, flat).volume, 0.25f, 1e-6f);
}

// The cone's angle is twice the arc cosine of the listener's front and the direction, in single
// precision through the double function; the C library's float arc cosine lands one place away
// for many directions, which moves the cone's volume between the inner and the outer angle. A
// model of the rule's steps in single precision, to the bit, on directions all around.
TEST(Sound3DRule, TheConeAngleTakesTheArcCosineThroughDouble) {
  const float origin[3] = {0, 0, 0}, front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  const float cone[4] = {2.617994f, 5.759587f, 1.0f, 0.75f};
  const float radius = 14.0f;
  int in_band = 0;
  for (int k = 0; k < 181; ++k) {
    const double turn = k * 0.0349;
    const float position[3] = {static_cast<float>(7.3 * std::sin(turn)), 0.37f,
                               static_cast<float>(7.3 * std::cos(turn))};
    float d = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    const float audible = d > radius ? 0.0f : 1.0f - d / radius;
    const float u[3] = {position[0] / d, position[1] / d, position[2] / d};
    const float facing = std::clamp(front[0] * u[0] + front[1] * u[1] + front[2] * u[2], -1.0f, 1.0f);
    const float angle = 2.0f * static_cast<float>(std::acos(static_cast<double>(facing)));
    float volume = cone[2];
    if (angle > cone[1]) {
      volume = cone[3];
    } else if (angle >= cone[0]) {
      volume = cone[2] + (angle - cone[0]) / (cone[1] - cone[0]) * (cone[3] - cone[2]);
      ++in_band;
    }
    const ZiDiv::Sound3DResult r = ZiDiv::Compute3DSound(position, radius, origin, front, right, cone);
    EXPECT_EQ(r.volume, volume * audible) << "turn " << turn;
  }
  EXPECT_GT(in_band, 30);
}

TEST_F(PlayPreparation, AThreeDimensionalSoundIsMixedByTheRule) {
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(10000, 2000);
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  // Near the listener ahead: a gain of 1 - 1/14 (the volume law in whole hundredths of a
  // decibel), centred.
  const float near[3] = {0, 0, 1};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(near, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  const int centi = static_cast<int>(static_cast<float>(std::log10(13.0 / 14.0)) * 2000.0f);
  const int16_t expected = static_cast<int16_t>(10000 * std::pow(10.0f, static_cast<float>(centi) / 2000.0f));
  std::vector<int16_t> out = Render(1);
  EXPECT_NEAR(out[0], expected, 1);
  EXPECT_EQ(out[1], out[0]);
  // Behind at 7 of 14: half the distance gain times the listener's outer cone volume (0.75).
  const float behind[3] = {0, 0, -7};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(behind, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  const int behind_centi = static_cast<int>(static_cast<float>(std::log10(0.5 * 0.75)) * 2000.0f);
  const int16_t behind_expected = static_cast<int16_t>(10000 * std::pow(10.0f, static_cast<float>(behind_centi) / 2000.0f));
  out = Render(1);
  EXPECT_NEAR(out[0], behind_expected, 1);
  EXPECT_EQ(out[1], out[0]);
  // Out beyond the radius: silent.
  const float far[3] = {0, 0, 30};
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPosition3D(far, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  out = Render(2);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
}

TEST(ReverbPresets, ConvertToTheNativeParameters) {
  // PaddedCell: a decay ratio of 0.1 gives i = -4.
  ZiDiv::ReverbNative n = ZiDiv::ConvertReverbPresetToNative(ZiDiv::ReverbPreset(3));
  EXPECT_EQ(n.high_eq_gain, 4);
  EXPECT_EQ(n.low_eq_gain, 8);
  EXPECT_FLOAT_EQ(n.decay_time, 0.17f);
  EXPECT_EQ(n.reflections_delay, 1u);  // 0.001 s
  EXPECT_EQ(n.reverb_delay, 2);
  // Mountains: 0.3 s of reflections delay is held at 299 ms, 0.1 s of reverb delay at 84.
  n = ZiDiv::ConvertReverbPresetToNative(ZiDiv::ReverbPreset(18));
  EXPECT_EQ(n.reflections_delay, 299u);
  EXPECT_EQ(n.reverb_delay, 84);
  EXPECT_EQ(n.early_diffusion, 4);  // 27 x 15 / 100
  // Cave: a ratio of 1.3 stretches the decay and lowers the low band.
  n = ZiDiv::ConvertReverbPresetToNative(ZiDiv::ReverbPreset(10));
  EXPECT_EQ(n.high_eq_gain, 8);
  EXPECT_EQ(n.low_eq_gain, 8);  // trunc(-4 log10 1.3) = 0
  EXPECT_FLOAT_EQ(n.decay_time, 2.91f * 1.3f);
  EXPECT_EQ(n.rear_delay, 5);
  EXPECT_EQ(n.position_matrix_left, 27);
  EXPECT_FLOAT_EQ(n.room_filter_main, -10.0f);
  EXPECT_FLOAT_EQ(n.room_size, 100.0f);
  // Forest: the gains are hundredths of the millibel levels; 79 of diffusion is trunc(11.85).
  n = ZiDiv::ConvertReverbPresetToNative(ZiDiv::ReverbPreset(0));
  EXPECT_FLOAT_EQ(n.reverb_gain, -2.29f);
  EXPECT_FLOAT_EQ(n.reflections_gain, -25.6f);
  EXPECT_EQ(n.early_diffusion, 11);
  EXPECT_EQ(n.late_diffusion, 11);
  // Ratios above 1 that no preset has: trunc(-4 log10 r) below 0 lowers the low band by that
  // much, and below -8 leaves it at 0.
  struct Ratio {
    float ratio;
    int low_eq_gain;
  };
  for (const Ratio& r : {Ratio{1.5f, 8}, Ratio{2.0f, 7}, Ratio{10.0f, 4}, Ratio{150.0f, 0}, Ratio{200.0f, 0}, Ratio{1000.0f, 0}}) {
    ZiDiv::ReverbEnvironment e = ZiDiv::ReverbPreset(10);
    e.decay_hf_ratio = r.ratio;
    EXPECT_EQ(ZiDiv::ConvertReverbPresetToNative(e).low_eq_gain, r.low_eq_gain) << r.ratio;
  }
  // The copy gives the first 52 bytes; no output of this system takes them.
  unsigned char record[56];
  std::memset(record, 0xAB, sizeof(record));
  EXPECT_EQ(ZiDiv::CopyReverbPresetParams(record, 0), 0);
  EXPECT_EQ(record[52], 0xAB);
  EXPECT_EQ(ZiDiv::CopyReverbPresetParams(record, 30), -1);
  EXPECT_EQ(ZiDiv::CopyReverbPresetParams(nullptr, 0), 0);
  EXPECT_EQ(ZiDiv::GetReverbPresetParams(record, 0), -1);
}

// Entries of the preset table checked against the published environment presets: their late
// reverb levels and diffusions.
TEST(ReverbPresets, HoldThePublishedEnvironmentValues) {
  struct Case {
    int index;
    int32_t reverb;
    float diffusion;
  };
  const Case cases[] = {{0, -229, 79.0f},  {16, -4, 30.0f},   {17, -1691, 50.0f},
                        {18, -1434, 27.0f}, {20, -1926, 21.0f}, {22, 1023, 80.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDiv::ReverbPreset(c.index).reverb, c.reverb) << c.index;
    EXPECT_EQ(ZiDiv::ReverbPreset(c.index).diffusion, c.diffusion) << c.index;
  }
}

TEST_F(PlayPreparation, MidiMusicIsMixedIntoTheOutputAndEndsInSilence) {
  platform::EndMidiPlayer();
  ASSERT_EQ(platform::StartMidiPlayer(), 0);
  testsupport::MidiTrackWriter t;
  t.NoteOn(0, 0, 60, 110).NoteOff(96, 0, 60).End(0);
  const std::string song = testsupport::WriteMidiFile(0, 96, {t});
  ASSERT_EQ(platform::AddMidiSong(1, song.data(), static_cast<int64_t>(song.size())), 0);
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  auto peak = [](const std::vector<int16_t>& frames) {
    int p = 0;
    for (int16_t v : frames) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  };
  EXPECT_GT(peak(Render(44100 / 4)), 100);
  Render(44100 * 3);
  EXPECT_EQ(peak(Render(44100 / 2)), 0);
  EXPECT_EQ(platform::GetMidiPlayerStatus().tick, 96);
  platform::EndMidiPlayer();
}

// The module runs for the whole program (its environment starts it): a second start fails;
// once ended, a second end fails and the compressed decoders refuse their files until the next
// start loads the codecs again.
TEST(SoundConvertModule, StartsOnceAndEndsOnce) {
  testsupport::AdpcmWaveLayout layout;
  const std::string adpcm = testsupport::MakeAdpcmWaveImage(layout, std::vector<uint8_t>(2048, 0x17));
  auto decodes = [&] {
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(adpcm.data(), static_cast<uint32_t>(adpcm.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter{};
    // Without the graph decoding and the media framework's reader, which decode ADPCM on their own.
    const bool set_up =
        ZiDiv::SoundConverter_Setup(&converter, &data, ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation, 2, 0) == 0;
    if (set_up) {
      EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertAcm);
      ZiDiv::SoundConverter_Terminate(&converter);
    }
    ZiDiv::CloseMemoryStream(stream);
    return set_up;
  };
  EXPECT_EQ(ZiDiv::InitializeSoundConvertModule(), -1);
  EXPECT_TRUE(decodes());
  EXPECT_EQ(ZiDiv::TerminateSoundConvertModule(), 0);
  EXPECT_EQ(ZiDiv::TerminateSoundConvertModule(), -1);
  EXPECT_FALSE(decodes());
  EXPECT_EQ(ZiDiv::InitializeSoundConvertModule(), 0);
  EXPECT_TRUE(decodes());
}

TEST_F(PlayPreparation, AMusicHandleThatNeverPlayedStopsQuietly) {
  const ZiDiv::HandleValue h = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(h), 0);
  EXPECT_EQ(ZiDiv::StopMusicHandle(h), 0);
  EXPECT_EQ(ZiDiv::HandleMidiNotify(), 0);
  EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
  EXPECT_EQ(ZiDiv::StopMusicHandle(-1), -1);
  EXPECT_EQ(ZiDiv::DeleteHandle(h), 0);
}

// Only a live music handle is asked or stopped: any other value, a handle of another type or a
// deleted music handle gives -1 and touches no record; before the output starts even a live
// music handle gives -1, and so does the per-pass update.
TEST_F(PlayPreparation, MusicOperationsRefuseEverythingButALiveMusicHandleOfAStartedOutput) {
  const ZiDiv::HandleValue music = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(music, 0);
  const ZiDiv::HandleValue deleted = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(ZiDiv::DeleteHandle(deleted), 0);
  const ZiDiv::HandleValue sound = Load(Ramp(1001));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(sound, ZiDiv::kPlayTypeBack, 1), 0);
  struct Case {
    const char* row;
    ZiDiv::HandleValue handle;
  };
  const Case cases[] = {
      {"minus one", -1}, {"zero", 0}, {"the largest value", 0x7fffffff}, {"a sound handle", sound},
      {"a deleted music handle", deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(c.handle), -1);
    EXPECT_EQ(ZiDiv::StopMusicHandle(c.handle), -1);
  }
  // The sound handle was neither stopped nor written as a music record.
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(sound), 1);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), 0);
  ASSERT_EQ(ZiDiv::StopSoundOutput(), 0);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), -1);
  EXPECT_EQ(ZiDiv::StopMusicHandle(music), -1);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), -1);
  ASSERT_EQ(ZiDiv::StartSoundOutput(), 0);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), 0);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), 0);
  EXPECT_EQ(ZiDiv::DeleteHandle(music), 0);
  EXPECT_EQ(ZiDiv::DeleteHandle(sound), 0);
}

// A music handle with a load still pending is answered only once the load is done: the
// question waits for it, as every handle check does (here a thread of the test ends the load
// after setting the answer the platform then gives).
TEST_F(PlayPreparation, AMusicHandleWithALoadPendingIsAnsweredOnceTheLoadIsDone) {
  ASSERT_EQ(ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()), 0);
  const ZiDiv::HandleValue music = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(music, 0);
  ASSERT_EQ(ZiDiv::IncHandleAsyncCount(music, -1), 0);
  ASSERT_EQ(ZiDiv::IsHandleAsyncLoading(music), 1);
  std::atomic<bool> loaded{false};
  std::thread loader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loaded.store(true);
    ZiDiv::DecHandleAsyncCount(music);
  });
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), 0);
  EXPECT_TRUE(loaded.load()) << "answered before the pending load was done";
  loader.join();
  EXPECT_EQ(ZiDiv::DeleteHandle(music), 0);
  ZiDiv::TerminateAsyncLoadSystem();
}

// A music handle starts at volume 255. Outside music mode 1 a current music sound is neither
// asked nor stopped: the platform's music answers (silent here), and a stop clears both of the
// handle's playing flags.
TEST_F(PlayPreparation, OutsideMusicMode1AMusicHandleAnswersByThePlatform) {
  ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  const ZiDiv::HandleValue music = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(music, 0);
  auto* record = reinterpret_cast<ZiDiv::MusicHandleData*>(ZiDiv::GetHandleRecord(music));
  EXPECT_EQ(record->volume, 255);
  const ZiDiv::HandleValue sound = Load(Ramp(1001));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(sound, ZiDiv::kPlayTypeBack, 1), 0);
  s.current_music_sound = sound;
  s.music_mode = 0;
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), 0);
  record->playing = record->play_requested = 1;
  EXPECT_EQ(ZiDiv::StopMusicHandle(music), 0);
  EXPECT_EQ(record->playing, 0);
  EXPECT_EQ(record->play_requested, 0);
  EXPECT_NE(ZiDiv::GetSoundRecord(sound), nullptr);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(sound), 1);
  s.current_music_sound = 0;
  EXPECT_EQ(ZiDiv::DeleteHandle(music), 0);
  EXPECT_EQ(ZiDiv::DeleteHandle(sound), 0);
}

// Music played as a sound handle (music mode 1): a music handle answers by that sound and a
// stop stops and deletes it; the library end's stop deletes the current music, a sound in mode
// 1 and a music handle otherwise.
TEST_F(PlayPreparation, MusicPlayedAsASoundAnswersAndStopsThroughIt) {
  ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  const ZiDiv::HandleValue music = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(music, 0);
  ZiDiv::HandleValue sound = Load(Ramp(1000));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(sound, ZiDiv::kPlayTypeBack, 1), 0);
  s.current_music_sound = sound;
  s.music_mode = 1;
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), 1);
  EXPECT_EQ(ZiDiv::StopMusicHandle(music), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(sound), nullptr);
  EXPECT_EQ(s.current_music_sound, 0);
  EXPECT_EQ(ZiDiv::IsMusicHandlePlaying(music), 0);  // the platform's music, which is silent
  sound = Load(Ramp(1000));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(sound, ZiDiv::kPlayTypeBack, 1), 0);
  s.current_music_sound = sound;
  EXPECT_EQ(ZiDiv::StopCurrentMusic(), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(sound), nullptr);
  EXPECT_EQ(s.current_music_sound, 0);
  s.current_music_sound = music;
  s.music_mode = 0;
  EXPECT_EQ(ZiDiv::StopCurrentMusic(), 0);
  EXPECT_EQ(ZiDiv::GetHandleRecord(music), nullptr);
  EXPECT_EQ(s.current_music_sound, 0);
  EXPECT_EQ(ZiDiv::StopCurrentMusic(), 0);  // nothing plays: nothing to do
}

// The own rule measures from where the listener stands: a listener away from the origin hears
// a source 7 ahead of it at half volume, centred, and one 7 to its right at the side's cone
// volume, panned fully right.
TEST(Sound3DRule, DistancesAreMeasuredFromTheListenersPosition) {
  const float listener[3] = {10, -3, 4}, front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  const float cone[4] = {2.617994f, 5.759587f, 1.0f, 0.75f};
  const float side_cone = 1.0f + (3.14159265f - 2.617994f) / (5.759587f - 2.617994f) * (0.75f - 1.0f);
  struct Case {
    float x, y, z;
    float volume, pan;
  };
  const Case cases[] = {{10, -3, 11, 0.5f, 0.0f}, {17, -3, 4, 0.5f * side_cone, 0.8f}, {10, -3, 25, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    const float position[3] = {c.x, c.y, c.z};
    const ZiDiv::Sound3DResult r = ZiDiv::Compute3DSound(position, 14, listener, front, right, cone);
    EXPECT_NEAR(r.volume, c.volume, 1e-5f) << c.x << " " << c.z;
    EXPECT_NEAR(r.pan, c.pan, 1e-6f) << c.x << " " << c.z;
  }
}

}  // namespace play_preparation_test
