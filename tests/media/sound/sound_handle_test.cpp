// Sound handles: loading from images, the volume law, overlapping plays, stopping, duplicates,
// pausing and the module's own start-up and shutdown rules.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound_converter.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/wave_writer.h"

namespace sound_handle_test {

std::string Stereo16(int frames, int rate, int (*value)(int)) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) v.push_back(static_cast<int16_t>(value(i))), v.push_back(static_cast<int16_t>(-value(i)));
  testsupport::WaveLayout layout;
  layout.rate = rate;
  return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
}

int Ramp(int i) { return (i * 7) % 20000 + 1; }

class SoundHandles : public sound_test::SoundModuleTest {
 protected:
  ZiDiv::HandleValue Load(const std::string& image, int buffers = 1) {
    return ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), buffers, -1);
  }
};

TEST_F(SoundHandles, VolumeLawOfBothFormulas) {
  const ZiDiv::HandleValue h = Load(Stereo16(100, 44100, Ramp));
  ASSERT_GE(h, 0);
  struct Case {
    int old_formula, volume, level;
  };
  const Case cases[] = {
      {0, 0, -10000}, {0, -5, -10000}, {0, 255, 0},  {0, 128, -1496}, {0, 1, -10000},
      {1, 128, -299}, {1, 1, -2406},   {1, 0, -10000}, {0, 300, 352},  // above 255: not clamped
  };
  for (const Case& c : cases) {
    ZiDiv::SetOldVolumeFormula(c.old_formula);
    ASSERT_EQ(ZiDiv::SetSoundVolume(c.volume, h), 0);
    EXPECT_EQ(ZiDiv::GetSoundChannelVolume(0, h), c.level + 10000) << c.old_formula << " " << c.volume;
    EXPECT_EQ(ZiDiv::GetSoundChannelVolume(7, h), c.level + 10000);
  }
  ZiDiv::SetOldVolumeFormula(0);
  // The direct form: level = volume - 10000, never below silence, with no ceiling.
  const int direct[][2] = {{10000, 10000}, {0, 0}, {-5, 0}, {12000, 12000}, {INT_MIN, 0}};
  for (const auto& d : direct) {
    ASSERT_EQ(ZiDiv::SetSoundVolumeDirect(d[0], h), 0);
    EXPECT_EQ(ZiDiv::GetSoundChannelVolume(0, h), d[1]) << d[0];
    EXPECT_EQ(ZiDiv::GetSoundChannelVolume(7, h), d[1]) << d[0];
  }
  EXPECT_EQ(ZiDiv::GetSoundChannelVolume(8, h), -1);
  EXPECT_EQ(ZiDiv::GetSoundChannelVolume(-1, h), -1);
}

TEST_F(SoundHandles, InMemorySoundPlaysBackSampleExact) {
  const ZiDiv::HandleValue h = Load(Stereo16(300, 44100, Ramp));
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  const std::vector<int16_t> out = Render(310);
  for (int i = 0; i < 310; ++i) EXPECT_EQ(out[2 * i], i < 300 ? Ramp(i) : 0) << i;
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 1200);
}

TEST_F(SoundHandles, OverlappingPlaysUseTheBuffersInTurnAndTheEleventhIsIgnored) {
  const ZiDiv::HandleValue h = Load(Stereo16(1000, 44100, [](int) { return 100; }), 10);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0), 0);
  EXPECT_EQ(Render(1)[0], 1000);  // ten at once, the eleventh found its buffer sounding
  // Staggered: the eleventh play finds the oldest buffer sounding and leaves it where it stands.
  const ZiDiv::HandleValue ramp = Load(Stereo16(1000, 44100, Ramp), 10);
  ZiDiv::StopSoundHandle(h, 0);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(ZiDiv::PlaySoundHandle(ramp, ZiDiv::kPlayTypeBack, 1), 0);
    Render(5);
  }
  // (Asked to loop: the buffer it found sounding is not touched, so it does not loop either.)
  ASSERT_EQ(ZiDiv::PlaySoundHandle(ramp, ZiDiv::kPlayTypeLoop, 0), 0);
  int sum = 0;
  for (int k = 1; k <= 10; ++k) sum += Ramp(5 * k);
  EXPECT_EQ(Render(1)[0], sum);
  Render(1000);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(ramp), 0);
}

// A file image asked for more than ten play buffers is refused without leaving a handle behind;
// ten are had.
TEST_F(SoundHandles, AFileImageAskedForMoreThanTenBuffersIsRefused) {
  const std::string image = Stereo16(100, 44100, Ramp);
  const int before = ZiDiv::GetHandleManager(ZiDiv::HandleType::Sound)->count;
  EXPECT_EQ(Load(image, 11), -1);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Sound)->count, before);
  const ZiDiv::HandleValue ten = Load(image, 10);
  ASSERT_GE(ten, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(ten)->buffer_count, 10);
  EXPECT_EQ(ZiDiv::DeleteHandle(ten), 0);
}

// A 3D sound has one buffer, also when duplicated, and joins the cycle list when it plays.
TEST_F(SoundHandles, ThreeDimensionalSoundsKeepOneBufferAndJoinTheCycleList) {
  const ZiDiv::HandleValue h = sound_test::LoadLevel3D(1000, 500);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->buffer_count, 1);
  const ZiDiv::HandleValue copy = ZiDiv::DuplicateSoundHandle(h, 5);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(copy)->buffer_count, 1);
  EXPECT_EQ(ZiDiv::GetSoundRecord(copy)->is_3d, 1);
  // Both are on the module's list of 3D sounds from their creation, the newest first, and a
  // deleted one leaves it.
  const auto listed_3d = [] {
    std::vector<ZiDiv::HandleValue> handles;
    const ZiDiv::SoundModuleState& state = ZiDiv::GetSoundState();
    for (const ZiDiv::HandleListNode* node = state.list_3d_head.next; node != nullptr && node != &state.list_3d_tail;
         node = node->next) {
      EXPECT_EQ(node->data, ZiDiv::GetSoundRecord(node->handle));
      handles.push_back(node->handle);
    }
    return handles;
  };
  EXPECT_EQ(listed_3d(), (std::vector<ZiDiv::HandleValue>{copy, h}));
  const ZiDiv::HandleValue plain = Load(Stereo16(100, 44100, Ramp));
  ASSERT_GE(plain, 0);
  EXPECT_EQ(listed_3d(), (std::vector<ZiDiv::HandleValue>{copy, h}));
  ZiDiv::DeleteHandle(plain);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->on_cycle_list, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->on_cycle_list, 1);
  // Its buffers mixed by the output itself need no cycle steps: the next pass lets it go.
  EXPECT_EQ(ZiDiv::ProcessSoundBufferCycles(), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->on_cycle_list, 0);
  const ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  for (const ZiDiv::HandleListNode* node = s.cycle_head.next; node != nullptr && node != &s.cycle_tail;
       node = node->next) {
    EXPECT_NE(node->data, ZiDiv::GetSoundRecord(h)) << "the handle is still linked on the cycle list";
  }
  ZiDiv::DeleteHandle(copy);
  EXPECT_EQ(listed_3d(), (std::vector<ZiDiv::HandleValue>{h}));
}

// A duplicate that cannot be made logs its line and leaves no handle behind; the source plays
// on. The source's record is bent for each case so that the step named fails: buffers that
// cannot be made at all (no block to duplicate, no block size to make one), and PCM data larger
// than the buffers it is to be written into.
TEST_F(SoundHandles, AFailedDuplicateLogsItsLineAndLeavesNoHandle) {
  const ZiDiv::HandleValue h = Load(Stereo16(500, 44100, Ramp));
  ASSERT_GE(h, 0);
  ZiDiv::HandleManager* manager = ZiDiv::GetHandleManager(ZiDiv::HandleType::Sound);
  struct Case {
    const char* name;
    const char* line;
    bool no_buffers;
  };
  for (const Case c : {Case{"buffers not made", "複製サウンドの DirectSoundBuffer の作成に失敗しました\r\n", true},
                       Case{"data not written", "サウンドデータの転送に失敗しました_1", false}}) {
    SCOPED_TRACE(c.name);
    ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
    const int valid = r->buffers[0].valid;
    const ZiDiv::SoundFormat format = r->format;
    const uint32_t pcm_size = r->pcm_size;
    if (c.no_buffers) {
      r->buffers[0].valid = 0;
      r->format.block_align = 0;
    } else {
      r->pcm_size += 4 * 44100;
    }
    const int live = manager->count;
    ZiDiv::SetLogFileEnabled(1);
    log_folder::LogFolder log;
    EXPECT_EQ(ZiDiv::DuplicateSoundHandle(h, 3), -1);
    ZiDiv::SetLogFileEnabled(0);
    r->buffers[0].valid = valid;
    r->format = format;
    r->pcm_size = pcm_size;
    EXPECT_EQ(manager->count, live);
    EXPECT_EQ(*r->pcm_references, 1);
    EXPECT_NE(log.Read().find(c.line), std::string::npos) << log.Read();
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
    ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
  }
  EXPECT_EQ(ZiDiv::DeleteHandle(h), 0);
}

// Deleting all sounds passes over a sound kept by delete-all.
TEST_F(SoundHandles, DeleteAllKeepsTheSoundsMarkedToBeKept) {
  const ZiDiv::HandleValue kept = ZiDiv::CreateSoundHandle(0, 1, 0);
  const ZiDiv::HandleValue plain = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_GE(kept, 0);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(ZiDiv::DeleteAllSoundHandles(), 0);
  EXPECT_NE(ZiDiv::GetSoundRecord(kept), nullptr);
  EXPECT_EQ(ZiDiv::GetSoundRecord(plain), nullptr);
  EXPECT_EQ(ZiDiv::DeleteHandle(kept), 0);
}

TEST_F(SoundHandles, FromTopRestartsAndPlainPlayIsIgnoredWhileSounding) {
  const ZiDiv::HandleValue h = Load(Stereo16(1000, 44100, Ramp));
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  Render(50);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0);
  EXPECT_EQ(Render(1)[0], Ramp(50));
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  EXPECT_EQ(Render(1)[0], Ramp(0));
}

// Which buffer each play takes: the next in turn, stopped first and started from the top with
// restart mode 1, or started where the previous one stands with mode 0.
TEST_F(SoundHandles, PlaysTakeTheNextBufferInTurnFromTheTopOrFromThePreviousPosition) {
  const ZiDiv::HandleValue h = Load(Stereo16(1000, 44100, Ramp), 3);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->current_buffer, 0);
  const int expected[] = {1, 2, 0, 1};
  for (const int buffer : expected) {
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(r->current_buffer, buffer);
    Render(10);
  }
  // Buffer 1 was stopped and restarted by the fourth play: it is 10 frames in, buffer 0 is 20
  // and buffer 2 is 30 frames in.
  EXPECT_EQ(Render(1)[0], Ramp(10) + Ramp(20) + Ramp(30));

  // Mode 0 with one buffer playing and the other idle: the idle one starts at the playing
  // one's position, and both sound.
  const ZiDiv::HandleValue two = Load(Stereo16(1000, 44100, Ramp), 2);
  ZiDiv::SoundHandleData* t = ZiDiv::GetSoundRecord(two);
  ZiDiv::StopSoundHandle(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(two, ZiDiv::kPlayTypeBack, 1), 0);
  ASSERT_EQ(t->current_buffer, 1);
  Render(50);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(two, ZiDiv::kPlayTypeBack, 0), 0);
  EXPECT_EQ(t->current_buffer, 0);
  EXPECT_EQ(Render(1)[0], 2 * Ramp(50));
}

TEST_F(SoundHandles, PlayingOnFromTheEndEndsAtOnce) {
  const ZiDiv::HandleValue h = Load(Stereo16(100, 44100, Ramp));
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  Render(120);
  // The previous play stands at the end: there is no frame to go on from.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0), 0);
  EXPECT_EQ(Render(4), std::vector<int16_t>(8, 0));
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 0);  // a loop starts over from its first frame
  EXPECT_EQ(Render(1)[0], Ramp(0));
}

TEST_F(SoundHandles, StopWithFinishLetsALoopEndItsPass) {
  const ZiDiv::HandleValue h = Load(Stereo16(100, 44100, Ramp));
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
  Render(150);
  ASSERT_EQ(ZiDiv::StopSoundHandle(h, 1), 0);
  const std::vector<int16_t> out = Render(60);
  EXPECT_EQ(out[2 * 49], Ramp(99));
  EXPECT_EQ(out[2 * 50], 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
}

TEST_F(SoundHandles, DuplicateSharesTheDataAndOutlivesItsSource) {
  const ZiDiv::HandleValue h = Load(Stereo16(100, 44100, Ramp));
  const ZiDiv::HandleValue copy = ZiDiv::DuplicateSoundHandle(h, 3);
  ASSERT_GE(copy, 0);
  ZiDiv::SoundHandleData* a = ZiDiv::GetSoundRecord(h);
  ZiDiv::SoundHandleData* b = ZiDiv::GetSoundRecord(copy);
  EXPECT_EQ(a->pcm_data, b->pcm_data);
  EXPECT_EQ(*a->pcm_references, 2);
  EXPECT_EQ(b->buffer_count, 3);
  ZiDiv::DeleteHandle(h);
  ZiDiv::PlaySoundHandle(copy, ZiDiv::kPlayTypeBack, 1);
  EXPECT_EQ(Render(1)[0], Ramp(0));
  EXPECT_EQ(ZiDiv::GetSoundFrequency(copy), 44100);
}

TEST_F(SoundHandles, PauseHoldsAndResumeContinues) {
  const ZiDiv::HandleValue h = Load(Stereo16(1000, 44100, Ramp));
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  Render(10);
  ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);  // a paused sound answers by its state before
  EXPECT_EQ(Render(5)[0], 0);
  ZiDiv::PauseAllSounds(0);
  EXPECT_EQ(Render(1)[0], Ramp(10));
}

// A resume brings back only what sounded at the pause: a sound stopped while paused, and one
// that ended after an earlier pause and resume, answer silent while paused and stay silent.
TEST_F(SoundHandles, ResumeBringsBackOnlyWhatSoundedAtThePause) {
  struct Case {
    const char* name;
    bool end_between_pauses, stop_while_paused;
  };
  const Case cases[] = {{"stopped while paused", false, true}, {"ended after an earlier resume", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZiDiv::HandleValue h = Load(Stereo16(101, 44100, Ramp));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    Render(7);
    if (c.end_between_pauses) {
      ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
      ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
      EXPECT_EQ(Render(95)[2 * 93], Ramp(100));  // the last 94 frames, then the end
      ASSERT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    }
    ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
    if (c.stop_while_paused) {
      ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
    }
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(Render(3), std::vector<int16_t>(6, 0));
    ZiDiv::DeleteHandle(h);
  }
}

// The tone buffers pause and resume with the sounds: one that sounds is held and goes on; one
// that is silent stays silent.
TEST_F(SoundHandles, ToneBuffersPauseAndResumeWithTheSounds) {
  ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  ZiDiv::ToneBuffer& sounding = s.tones[0];
  ZiDiv::ToneBuffer& silent = s.tones[1];
  ASSERT_EQ(sounding.buffer.valid, 1);
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&sounding.buffer, 1), 0);
  Render(10);
  ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
  EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&sounding.buffer), 0);
  EXPECT_EQ(sounding.paused, 1);
  EXPECT_EQ(sounding.was_playing, 1);
  EXPECT_EQ(silent.paused, 1);
  EXPECT_EQ(silent.was_playing, 0);
  Render(10);
  EXPECT_EQ(sounding.buffer.play_position.load(), 10);  // held where it stood
  ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
  EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&sounding.buffer), 1);
  EXPECT_EQ(sounding.buffer.loop.load(), 1);
  EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&silent.buffer), 0);
  EXPECT_EQ(sounding.paused, 0);
  EXPECT_EQ(silent.paused, 0);
  Render(10);
  EXPECT_EQ(sounding.buffer.play_position.load(), 20);
  ZiDiv::StopSoundBuffer(&sounding.buffer, 0);
}

TEST_F(SoundHandles, PlayTypeNormalReturnsOnlyOnceTheSoundHasEnded) {
  TearDown();
  // The clock consumes the frames in real time, as a device would.
  ZiDiv::SetSoundOutputLayout(sound_test::Layout(2, 44100, 16, 16, 0, 441), 1);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  const ZiDiv::HandleValue h = Load(Stereo16(4410, 44100, Ramp));  // 100 ms
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeNormal, 1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  EXPECT_GE(platform::GetManualAudioFramesRendered(), 4410u);
}

// When the program is to end, a waiting play returns at once and leaves the sound playing (the
// output's clock would take half a second to play it out).
TEST_F(SoundHandles, PlayTypeNormalReturnsAtOnceWhenTheProgramIsToEnd) {
  TearDown();
  ZiDiv::SetSoundOutputLayout(sound_test::Layout(2, 44100, 16, 16, 0, 441), 1);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  const ZiDiv::HandleValue h = Load(Stereo16(22050, 44100, Ramp));  // 500 ms
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  const int quit = window.quit;
  window.quit = 1;
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeNormal, 1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  window.quit = quit;
  EXPECT_LT(platform::GetManualAudioFramesRendered(), 22050u);
  EXPECT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
}

TEST_F(SoundHandles, PositionsAndLengths) {
  const ZiDiv::HandleValue h = Load(Stereo16(44100, 44100, Ramp));
  EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), 44100);
  EXPECT_EQ(ZiDiv::GetSoundLengthMs(h), 1000);
  EXPECT_EQ(ZiDiv::SetSoundPositionMs(500, h), 0);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 22050 * 4);
  EXPECT_EQ(ZiDiv::GetSoundPositionMs(h), 500);
  // Both conversions truncate: 333 ms is 14,685.3 samples, and 14,685 samples are 332.99 ms.
  EXPECT_EQ(ZiDiv::SetSoundPositionMs(333, h), 0);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 14685 * 4);
  EXPECT_EQ(ZiDiv::GetSoundPositionMs(h), 332);
  EXPECT_EQ(ZiDiv::SetSoundPositionBytes(44100 * 4, h), -1);
  EXPECT_EQ(ZiDiv::SetSoundPositionMs(-1, h), -1);
}

TEST(SoundConversions, MillisecondsAndSamplesNear64BitLimits) {
  // Products beyond 64 bits, with the quotients worked out in exact arithmetic.
  struct Case {
    bool to_samples;
    int rate;
    int64_t value, expected;
  };
  const Case cases[] = {
      {true, 44100, 1000, 44100},
      {false, 44100, 1000, 22},
      {true, 48000, int64_t{1} << 53, 432345564227567616},
      {false, 48000, int64_t{1} << 60, 24019198012642645},
      {true, 44100, 9223372036854775, 406750706825295577},
      {true, 0, 5, 0},
      {false, 0, 5, 0},
  };
  for (const Case& c : cases) {
    const int64_t got = c.to_samples ? ZiDiv::MsToSamples(c.rate, c.value) : ZiDiv::SamplesToMs(c.rate, c.value);
    EXPECT_EQ(got, c.expected) << c.rate << " " << c.value;
  }
}

TEST_F(SoundHandles, StartingTwiceFailsAndShutdownDeletesEverything) {
  EXPECT_EQ(ZiDiv::InitializeSoundModule(), -1);
  const ZiDiv::HandleValue h = Load(Stereo16(10, 44100, Ramp));
  ASSERT_GE(h, 0);
  const ZiDiv::HandleValue kept = ZiDiv::CreateSoundHandle(0, 1, 0);
  const ZiDiv::HandleValue soft = ZiDiv::MakeSoftSound(1, 16, 44100, 10, 0);
  const ZiDiv::HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 1, 16, 44100, 0, 0, -1, 0);
  const ZiDiv::HandleValue music = ZiDiv::CreateHandle(ZiDiv::HandleType::Music, 0, -1);
  ASSERT_GE(kept, 0);
  ASSERT_GE(soft, 0);
  ASSERT_GE(player, 0);
  ASSERT_GE(music, 0);
  ZiDiv::SetLogFileEnabled(1);
  log_folder::LogFolder log;
  EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
  ZiDiv::SetLogFileEnabled(0);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 0);
  for (ZiDiv::HandleValue gone : {h, kept, soft, player, music}) EXPECT_EQ(ZiDiv::GetHandleRecord(gone), nullptr) << gone;
  for (const ZiDiv::ToneBuffer& tone : ZiDiv::GetSoundState().tones) EXPECT_EQ(tone.buffer.valid, 0);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
  // The shutdown's first and last lines, with the output's own lines between them.
  const std::string text = log.Read();
  const size_t first = text.find("サウンド関連の終了処理... ");
  const size_t last = text.find("完了\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(last, std::string::npos) << text;
  EXPECT_LT(first, last);
  EXPECT_EQ(text.find("完了", last + 1), std::string::npos);
}

TEST_F(SoundHandles, ShutdownGivesBackEveryAllocation) {
  TearDown();
  const int before = ZiDiv::GetTrackedAllocCount();
  StartModule(sound_test::kStereo16At44100);
  const std::string image = Stereo16(5000, 44100, Ramp);
  const ZiDiv::HandleValue memory = Load(image, 3);
  ZiDiv::DuplicateSoundHandle(memory, 2);
  ZiDiv::SetNewSoundDataType(2);
  const ZiDiv::HandleValue stream = Load(image);
  ZiDiv::SetNewSoundDataType(0);
  ZiDiv::PlaySoundHandle(stream, ZiDiv::kPlayTypeLoop, 1);
  ZiDiv::UpdateStreamSounds();
  Render(300);
  const ZiDiv::HandleValue converted = Load(image);
  ZiDiv::SetSoundLoopPositionSamples(10, converted);
  ZiDiv::DeleteHandle(memory);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), before);
}

// The default output cannot open its layout and hands over to the classic output, which
// cannot open the device either (something else holds it): start-up fails, and the default
// output stays given up for later starts.
TEST_F(SoundHandles, AnOutputThatCannotOpenFailsStartUp) {
  TearDown();
  ZiDiv::SetSoundOutputLayout(sound_test::Layout(3, 44100, 16, 16, 0), 0);  // no such layout
  ASSERT_EQ(platform::OpenManualAudioOutput(sound_test::kStereo16At44100, [](void*, void*, int, int) { return 0; }, 0),
            0);
  EXPECT_EQ(ZiDiv::InitializeSoundModule(), -1);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 0);
  EXPECT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(ZiDiv::GetSoundOutputSettings().wasapi_disabled, 1);
  EXPECT_EQ(platform::CloseManualAudioOutput(), 0);
  ZiDiv::ResetSoundOutputLayout();
  ZiDiv::ResetSoundOutputSettings();
}

TEST_F(SoundHandles, TheModuleTableCarriesTheServices) {
  ZiDiv::InstallSoundModule();
  ZiDiv::SoundModule& m = ZiDiv::GetSoundModule();
  EXPECT_EQ(m.initialize_sound_module, &ZiDiv::InitializeSoundModule);
  EXPECT_EQ(m.update_stream_sounds, &ZiDiv::UpdateStreamSounds);
  EXPECT_EQ(m.initialize_sound_convert_module, &ZiDiv::InitializeSoundConvertModule);
  EXPECT_EQ(m.terminate_sound_convert_module, &ZiDiv::TerminateSoundConvertModule);
  EXPECT_EQ(ZiDiv::CallModule(m.handle_midi_notify, uint64_t{0}, int64_t{0}), 0);
  EXPECT_EQ(m.initialize_movie_module, nullptr);
  EXPECT_EQ(ZiDiv::CallModule(m.update_music_handles), 0);
  EXPECT_EQ(ZiDiv::CallModule(m.restart_sound_output_if_device_changed), 0);
  ZiDiv::GetSoundModule() = ZiDiv::SoundModule{};
}

TEST_F(SoundHandles, LoadSettings) {
  EXPECT_EQ(ZiDiv::SetNewSoundDataType(4), -1);
  EXPECT_EQ(ZiDiv::GetSoundState().next_load.data_type, 0);
  EXPECT_EQ(ZiDiv::SetNewSoundDataType(1), 0);
  EXPECT_EQ(ZiDiv::GetSoundState().next_load.data_type, 0);
  EXPECT_EQ(ZiDiv::SetNewSoundDataType(3), 0);
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  EXPECT_EQ(p.data_type, 3);
  EXPECT_FLOAT_EQ(p.pitch_rate, 1.0f);
  EXPECT_EQ(p.converter_options[1], 2);
  ZiDiv::SetNewSoundDataType(0);
  // Next-load settings with a loop area make data type 0 a stream (2), unless loop points are
  // ignored.
  ZiDiv::SoundLoadParams& next = ZiDiv::GetSoundState().next_load;
  next.loop_position_samples = 10;
  next.loop_start_samples = 20;
  ZiDiv::InitSoundLoadParams(&p);
  EXPECT_EQ(p.data_type, 2);
  next.ignore_loop_points = 1;
  ZiDiv::InitSoundLoadParams(&p);
  EXPECT_EQ(p.data_type, 0);
  next.ignore_loop_points = 0;
  next.loop_position_samples = next.loop_start_samples = 0;
  // Loading music leaves the next-load data type as it was.
  ZiDiv::SetNewSoundDataType(2);
  EXPECT_EQ(ZiDiv::LoadBgmSoundWide(u"/no/such/file.wav"), -1);
  EXPECT_EQ(next.data_type, 2);
  ZiDiv::SetNewSoundDataType(0);
}

}  // namespace sound_handle_test
