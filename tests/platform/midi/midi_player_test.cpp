// The MIDI player rendering writer-made songs through the sound font Debian installs: sound
// while a note plays and none once it has died away, a play from silence and its loop against
// the synthesizer driven directly, the reverb's ring-out after a song's end, the silence a stop
// gives at once and a new play starts from, positions in ticks as the file's tempo
// map gives them, the speed factor, the master volume, loops, pauses, and the library's entry
// table served through the dynamic-module layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/absent/dynamic_module.h"
#include "platform/midi/midi_player.h"
#include "platform/midi/midi_synth.h"
#include "platform/midi/sound_font.h"
#include "tests/support/midi_file_writer.h"

namespace midi_player_test {

using testsupport::MidiTrackWriter;
using testsupport::WriteMidiFile;

constexpr int kRate = 44100;
constexpr double kSixteenBitStep = 1.0 / 32768.0;

// Root-mean-square level of interleaved stereo.
double Level(const std::vector<float>& frames) {
  double sum = 0.0;
  for (float v : frames) sum += static_cast<double>(v) * v;
  return frames.empty() ? 0.0 : std::sqrt(sum / frames.size());
}

std::vector<float> Render(int frames, int rate = kRate) {
  std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
  // In pieces of a sound output's period, as the mixer asks.
  for (int done = 0; done < frames;) {
    const int n = std::min(441, frames - done);
    platform::MixMidiPlayer(out.data() + static_cast<size_t>(done) * 2, n, rate);
    done += n;
  }
  return out;
}

// One piano note of a quarter (96 ticks, 0.5 s at the default tempo) in a song of two quarters.
std::string OneNote(int format = 0) {
  MidiTrackWriter t;
  t.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(96, 0, 60).End(96);
  return WriteMidiFile(format, 96, {t});
}

class MidiPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EndMidiPlayer();
    ASSERT_EQ(platform::StartMidiPlayer(), 0) << "no sound font: install timgm6mb-soundfont";
  }
  void TearDown() override { platform::EndMidiPlayer(); }

  void Add(int slot, const std::string& file) {
    ASSERT_EQ(platform::AddMidiSong(slot, file.data(), static_cast<int64_t>(file.size())), 0);
  }
};

TEST_F(MidiPlayer, SoundsWhileTheNotePlaysAndFallsSilentAfterTheEnd) {
  Add(1, OneNote());
  platform::MidiSongInfo info{};
  ASSERT_EQ(platform::GetMidiSongInfo(1, &info), 0);
  EXPECT_EQ(info.division, 96);
  EXPECT_EQ(info.length_ticks, 192);
  EXPECT_EQ(info.length_ms, 1000);
  EXPECT_EQ(info.loop_tick, -1);
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  EXPECT_GT(Level(Render(kRate / 4)), 0.01);
  // 0.25 s at 229.6875 frames a tick.
  EXPECT_EQ(platform::GetMidiPlayerStatus().tick, 48);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiPlaying);
  Render(kRate * 3 / 4);
  const platform::MidiPlayerStatus ended = platform::GetMidiPlayerStatus();
  EXPECT_EQ(ended.state, platform::kMidiStopped);
  EXPECT_EQ(ended.tick, 192);
  Render(kRate * 3);  // the note's release dies away
  const std::vector<float> after = Render(kRate / 2);
  EXPECT_EQ(Level(after), 0.0);
  EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
}

TEST_F(MidiPlayer, PositionsFollowTheTempoMapAndTheSpeedFactor) {
  // 0.5 s quarters to tick 96, then 0.25 s quarters.
  MidiTrackWriter conductor, melody;
  conductor.Tempo(96, 250000).End(0);
  melody.NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(0);
  Add(2, WriteMidiFile(1, 96, {conductor, melody}));
  struct Case {
    const char* what;
    int64_t start_ms;
    float speed;
    int render_frames;
    int tick;
  };
  const std::vector<Case> cases = {
      {"from the start", 0, 1.0f, kRate / 4, 48},
      {"half speed halves the advance", 0, 0.5f, kRate / 4, 24},
      {"double speed", 0, 2.0f, kRate / 4, 96},
      {"across the tempo change", 0, 1.0f, kRate * 3 / 4, 96 + 96},
      {"from a song time past the change", 750, 1.0f, 0, 192},
      {"from there a quarter second on", 750, 1.0f, kRate / 4, 192 + 96},
      {"speed 0 holds the position", 500, 0.0f, kRate / 4, 96},
  };
  for (const Case& c : cases) {
    platform::SetMidiTempo(c.speed);
    ASSERT_EQ(platform::PlayMidiSong(2, 0, c.start_ms, 0, 0), 0);
    Render(c.render_frames);
    EXPECT_EQ(platform::GetMidiPlayerStatus().tick, c.tick) << c.what;
    platform::StopMidiSong(0);
  }
  platform::SetMidiTempo(1.0f);
  EXPECT_EQ(platform::GetMidiPlayerStatus().tick, 0);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiStopped);
}

TEST_F(MidiPlayer, MasterVolumeScalesTheLevelLinearly) {
  Add(1, OneNote());
  std::vector<double> levels;
  for (int volume : {0, -64, -127}) {
    platform::SetMidiVolume(volume);
    ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
    levels.push_back(Level(Render(kRate / 10)));
    platform::StopMidiSong(0);
    Render(kRate);  // whatever still sounds dies away before the next
  }
  ASSERT_GT(levels[0], 0.01);
  EXPECT_NEAR(levels[1] / levels[0], 63.0 / 127.0, 0.02);
  EXPECT_EQ(levels[2], 0.0);
}

TEST_F(MidiPlayer, LoopsGoBackToTheMarkerAndPausesHold) {
  MidiTrackWriter t;
  t.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).Controller(0, 0, 111, 0).NoteOn(0, 0, 64, 100).NoteOff(96, 0, 64).End(0);
  Add(3, WriteMidiFile(0, 96, {t}));
  ASSERT_EQ(platform::PlayMidiSong(3, 1, 0, 0, 0), 0);
  Render(kRate * 5 / 4);  // 240 ticks: the end (192) and 48 past the marker (96)
  platform::MidiPlayerStatus status = platform::GetMidiPlayerStatus();
  EXPECT_EQ(status.loops, 1);
  EXPECT_EQ(status.tick, 144);
  EXPECT_EQ(status.state, platform::kMidiPlaying);
  ASSERT_EQ(platform::PauseMidiSong(), 0);
  EXPECT_EQ(Level(Render(kRate / 2)), 0.0);
  EXPECT_EQ(platform::GetMidiPlayerStatus().tick, 144);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiPaused);
  ASSERT_EQ(platform::ResumeMidiSong(), 0);
  EXPECT_GT(Level(Render(kRate / 10)), 0.0);
  EXPECT_GT(platform::GetMidiPlayerStatus().tick, 144);
  // Without the loop flag the same song ends.
  ASSERT_EQ(platform::PlayMidiSong(3, 0, 0, 0, 0), 0);
  Render(kRate * 5 / 4);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiStopped);
}

TEST_F(MidiPlayer, TypeZeroAndTypeOneSoundAlike) {
  MidiTrackWriter melody, bass, single;
  melody.NoteOn(0, 0, 72, 100).NoteOff(96, 0, 72).End(0);
  bass.Program(0, 1, 33).NoteOn(0, 1, 40, 100).NoteOff(96, 1, 40).End(0);
  single.Program(0, 1, 33).NoteOn(0, 0, 72, 100).NoteOn(0, 1, 40, 100).NoteOff(96, 0, 72).NoteOff(0, 1, 40).End(0);
  Add(4, WriteMidiFile(0, 96, {single}));
  Add(5, WriteMidiFile(1, 96, {melody, bass}));
  std::vector<double> levels;
  for (int slot : {4, 5}) {
    ASSERT_EQ(platform::PlayMidiSong(slot, 0, 0, 0, 0), 0);
    levels.push_back(Level(Render(kRate / 5)));
    platform::StopMidiSong(0);
    Render(kRate);
  }
  ASSERT_GT(levels[0], 0.01);
  EXPECT_NEAR(levels[1] / levels[0], 1.0, 0.02);
}

// A song that ends lets its reverb ring out: with the synthesizer's reverb on, its tail sounds
// after the note's release is over and then stops for good; without it, the release ends the
// sound. The end falls on the same frame whatever pieces the output renders in, also once the
// synthesizer has been made again for another rate.
TEST_F(MidiPlayer, AnEndedSongsReverbRingsOutAndStopsOnTheSameFrameInAnyPieces) {
  struct Case {
    int reverb;
    int rate;
  };
  const std::vector<Case> cases = {{1, kRate}, {0, kRate}, {1, 22050}, {0, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reverb " << c.reverb << " at " << c.rate);
    platform::EndMidiPlayer();
    ASSERT_EQ(platform::StartMidiPlayer(), 0);
    ASSERT_EQ(platform::SetMidiReverb(c.reverb), 0);
    Add(1, testsupport::WriteEffectsProbeSong());
    const int frames = c.rate * 3;
    const size_t off = static_cast<size_t>(c.rate / 2) * 2;           // the note-off, the song's end
    const size_t released = off + static_cast<size_t>(c.rate * 2 / 5) * 2;  // its release is over
    const size_t window = static_cast<size_t>(c.rate / 5) * 2;
    ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
    const std::vector<float> even = Render(frames, c.rate);
    EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
    size_t last = 0;
    for (size_t i = 0; i < even.size(); ++i) {
      if (even[i] != 0.0f) last = i;
    }
    const std::vector<float> tail(even.begin() + static_cast<std::ptrdiff_t>(released),
                                  even.begin() + static_cast<std::ptrdiff_t>(released + window));
    // The organ's release is over 0.24 s after the end; the reverb still sounds at about four
    // 16-bit steps and is over within a second.
    if (c.reverb != 0) {
      EXPECT_GT(Level(tail), kSixteenBitStep);
      EXPECT_LT(last, off + static_cast<size_t>(c.rate * 3 / 2) * 2);
    } else {
      EXPECT_LT(last, released);
    }
    // The same again from a player just started, in pieces of every size.
    platform::EndMidiPlayer();
    ASSERT_EQ(platform::StartMidiPlayer(), 0);
    ASSERT_EQ(platform::SetMidiReverb(c.reverb), 0);
    Add(1, testsupport::WriteEffectsProbeSong());
    ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
    std::vector<float> pieces(even.size(), 0.0f);
    const int sizes[] = {1, 7, 64, 333, 1000, 441, 4410, 63};
    for (int done = 0, i = 0; done < frames; ++i) {
      const int n = std::min(sizes[i % 8], frames - done);
      platform::MixMidiPlayer(pieces.data() + static_cast<size_t>(done) * 2, n, c.rate);
      done += n;
    }
    size_t differing = 0;
    for (size_t i = 0; i < even.size(); ++i) {
      if (pieces[i] != even[i] && differing++ < 5) ADD_FAILURE() << i << ": " << pieces[i] << " vs " << even[i];
    }
    EXPECT_EQ(differing, 0u);
  }
}

// A play stops what played before at once: the notes of a song stopped while they sound do not
// go on into the next song (here one with no notes), wherever the stop falls.
TEST_F(MidiPlayer, APlayStopsTheNotesOfTheSongBeforeAtOnce) {
  Add(1, testsupport::WriteEffectsProbeSong());
  MidiTrackWriter rest;
  rest.End(96);
  Add(2, WriteMidiFile(0, 96, {rest}));
  ASSERT_EQ(platform::SetMidiReverb(0), 0);
  for (const int stop_at : {kRate / 4, kRate / 4 + 37, kRate / 2 - 1, 101}) {
    SCOPED_TRACE(stop_at);
    ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
    ASSERT_GT(Level(Render(stop_at)), 0.0);
    ASSERT_EQ(platform::PlayMidiSong(2, 0, 0, 0, 0), 0);
    EXPECT_EQ(Level(Render(kRate / 2)), 0.0);
  }
}

// A song that ends with a note still held rings out for ten seconds at most: then the note is
// silenced and the player has nothing more to render.
TEST_F(MidiPlayer, ANoteHeldPastTheSongsEndIsSilencedAfterTenSeconds) {
  constexpr int kLowRate = 11025;  // fewer frames to render
  MidiTrackWriter held;
  held.Program(0, 0, 16).NoteOn(0, 0, 60, 110).End(96);  // ends 0.5 s in, the note never released
  Add(1, WriteMidiFile(0, 96, {held}));
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  Render(kLowRate / 2 + 1, kLowRate);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiStopped);
  EXPECT_GT(Level(Render(kLowRate * 9, kLowRate)), 0.001);  // still sounding 9.5 s in
  Render(kLowRate * 11 / 10, kLowRate);                       // past the ten seconds (and the release)
  EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
  EXPECT_EQ(Level(Render(kLowRate / 10, kLowRate)), 0.0);
}

// A play from silence sounds sample for sample as the synthesizer itself renders the song's
// events at their frames (the reference: the library driven directly, made as the player makes
// it, reverb on); a looping song sends its first events again on the frame its end falls on,
// with no ring-out between. One piano note of 0.5 s (22050 frames) in a song of 1 s; without
// the loop the player falls silent where the synthesizer's own tail is below half a 16-bit step.
TEST_F(MidiPlayer, APlayFromSilenceAndItsLoopSoundAsTheSynthesizerRendersTheEvents) {
  for (const int loop : {0, 1}) {
    SCOPED_TRACE(loop);
    platform::EndMidiPlayer();
    ASSERT_EQ(platform::StartMidiPlayer(), 0);
    Add(1, OneNote());
    ASSERT_EQ(platform::PlayMidiSong(1, loop, 0, 0, 0), 0);
    const std::vector<float> played = Render(kRate * 5 / 2 + 7);
    platform::MidiSynth synth;
    ASSERT_TRUE(platform::OpenMidiSynth(&synth, kRate, platform::FindMidiSoundFont(), true));
    std::vector<float> reference(played.size(), 0.0f);
    size_t at = 0;
    auto render = [&](size_t frames) {
      frames = std::min(frames, reference.size() / 2 - at);
      fluid_synth_write_float(synth.synth, static_cast<int>(frames), reference.data() + at * 2, 0, 2,
                              reference.data() + at * 2, 1, 2);
      at += frames;
    };
    for (int pass = 0; pass < (loop != 0 ? 3 : 1); ++pass) {
      fluid_synth_program_change(synth.synth, 0, 0);
      fluid_synth_noteon(synth.synth, 0, 60, 110);
      render(kRate / 2);
      fluid_synth_noteoff(synth.synth, 0, 60);
      render(kRate / 2);
    }
    render(reference.size() / 2);
    platform::CloseMidiSynth(&synth);
    ASSERT_GT(Level(played), 0.001);
    // Without the loop the song ends at 1 s and rings out until its reverb is below half a
    // 16-bit step; from there the player is silent.
    size_t heard = played.size();
    if (loop == 0) {
      while (heard > 0 && played[heard - 1] == 0.0f) --heard;
      EXPECT_GT(heard, static_cast<size_t>(kRate) * 2);
      EXPECT_LT(heard, played.size());
      for (size_t i = heard; i < played.size(); ++i) ASSERT_LT(std::fabs(reference[i]), 1.0f / 65536.0f) << "frame " << i / 2;
    }
    size_t differing = 0;
    for (size_t i = 0; i < heard; ++i) {
      if (played[i] != reference[i] && differing++ < 5) {
        ADD_FAILURE() << "frame " << i / 2 << ": " << played[i] << " vs " << reference[i];
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

// A stop during an ended song's ring-out silences its notes and reverb at once: nothing is
// heard after the output's piece under way, wherever the stop falls (while the release still
// sounds, or only the reverb), in pieces that do not divide the synthesizer's blocks.
TEST_F(MidiPlayer, AStopDuringTheRingOutSilencesItAtOnce) {
  ASSERT_EQ(platform::SetMidiReverb(1), 0);
  Add(1, testsupport::WriteEffectsProbeSong());
  for (const int after_end : {kRate / 20 + 37, kRate / 2 + 1}) {
    SCOPED_TRACE(after_end);
    ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
    Render(kRate / 2 + after_end);
    ASSERT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiStopped);
    ASSERT_EQ(platform::IsMidiPlayerSounding(), 1);  // still ringing out
    ASSERT_EQ(platform::StopMidiSong(0), 0);
    Render(441);  // the piece under way
    EXPECT_EQ(Level(Render(kRate)), 0.0);
    EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
  }
}

// A stop while notes sound is silent from its frame on, its notes and their reverb alike,
// whatever pieces the output rendered in before and renders in after (the synthesizer applies
// the silence only when it next renders a block, which depends on the pieces).
TEST_F(MidiPlayer, AStopIsSilentAtOnceInAnyPieces) {
  ASSERT_EQ(platform::SetMidiReverb(1), 0);
  Add(1, testsupport::WriteEffectsProbeSong());
  for (const int piece : {441, 1, 7, 333, 1024}) {
    for (const int stop_at : {kRate / 4 + 37, kRate / 4 + 64}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", stop at " << stop_at);
      ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
      std::vector<float> out(static_cast<size_t>(stop_at + kRate / 2) * 2, 0.0f);
      for (int done = 0; done < stop_at + kRate / 2; done += piece) {
        if (done < stop_at && done + piece > stop_at) {
          platform::MixMidiPlayer(out.data() + static_cast<size_t>(done) * 2, stop_at - done, kRate);
          done = stop_at - piece;
          ASSERT_EQ(platform::StopMidiSong(0), 0);
          continue;
        }
        if (done == stop_at) ASSERT_EQ(platform::StopMidiSong(0), 0);
        platform::MixMidiPlayer(out.data() + static_cast<size_t>(done) * 2,
                                std::min(piece, stop_at + kRate / 2 - done), kRate);
      }
      const auto at = out.begin() + static_cast<std::ptrdiff_t>(stop_at) * 2;
      EXPECT_GT(Level(std::vector<float>(at - 2, at)), 0.0);  // heard up to the stop
      EXPECT_EQ(Level(std::vector<float>(at, out.end())), 0.0);
      EXPECT_EQ(platform::IsMidiPlayerSounding(), 0);
    }
  }
}

// A note struck on a song's last tick is not cut by the ring-out: it sounds on after the end
// (the first block after the end, before the synthesizer has started the note, is quiet).
TEST_F(MidiPlayer, ANoteStruckOnTheSongsLastTickRingsOut) {
  MidiTrackWriter last;
  last.Program(0, 0, 0).NoteOn(96, 0, 60, 110).End(0);
  Add(1, WriteMidiFile(0, 96, {last}));
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  Render(kRate / 2);
  EXPECT_GT(Level(Render(kRate / 4)), 0.01);
  EXPECT_EQ(platform::GetMidiPlayerStatus().state, platform::kMidiStopped);
}

TEST_F(MidiPlayer, FollowsTheOutputRate) {
  Add(1, OneNote());
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  EXPECT_GT(Level(Render(48000 / 4, 48000)), 0.01);
  EXPECT_EQ(platform::GetMidiPlayerStatus().tick, 48);
}

TEST_F(MidiPlayer, RefusesWhatItCannotPlay) {
  EXPECT_EQ(platform::PlayMidiSong(9, 0, 0, 0, 0), -1);
  EXPECT_EQ(platform::AddMidiSong(9, "RIFF....", 8), -1);
  EXPECT_EQ(platform::AddMidiSong(9, nullptr, 8), -1);
  platform::MidiSongInfo info{};
  EXPECT_EQ(platform::GetMidiSongInfo(9, &info), -1);
  EXPECT_EQ(platform::DeleteMidiSong(9), -1);
  EXPECT_EQ(platform::PauseMidiSong(), -1);
  // A slot emptied while its song plays: the song plays on to its end.
  Add(1, OneNote());
  ASSERT_EQ(platform::PlayMidiSong(1, 0, 0, 0, 0), 0);
  EXPECT_EQ(platform::DeleteMidiSong(1), 0);
  EXPECT_GT(Level(Render(kRate / 10)), 0.0);
  platform::EndMidiPlayer();
  EXPECT_EQ(platform::AddMidiSong(1, OneNote().data(), static_cast<int64_t>(OneNote().size())), -1);
}

// The library's operations as a program resolves them from the served module.
using PlayEntry = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
using AddEntry = int32_t (*)(const void*, int32_t, int32_t, int32_t);
using StatusEntry = int32_t (*)(void*, int32_t);
using InformationEntry = int32_t (*)(void*, int32_t, int32_t);
using TempoEntry = int32_t (*)(float);

TEST_F(MidiPlayer, TheLibraryIsServedThroughTheModuleLayer) {
  platform::DynamicModule* module = platform::LoadDynamicModule("/games/demo/GuruGuruSMF4.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(platform::LoadDynamicModule("C:\\Games\\guruguruSMF4.DLL"), module);
  EXPECT_EQ(platform::LoadDynamicModule("d3d9.dll"), nullptr);
  for (const char* name : {"GGS4OpenDevice", "GGS4Play", "GGS4Stop", "GGS4Pause", "GGS4Restart", "GGS4SetMasterTempo",
                           "GGS4SetMasterVolume", "GGS4GetPlayerStatus", "GGS4AddListFromMemory", "GGS4DeleteListItem",
                           "GGS4ClearList", "GGS4GetSmfInformation"}) {
    EXPECT_NE(platform::FindDynamicEntry(module, name), nullptr) << name;
  }
  for (const char* name : {"GGS4CloseDevice", "GGS4AddDlsW", "GGS4EnumList", "ggs4play"}) {
    EXPECT_EQ(platform::FindDynamicEntry(module, name), nullptr) << name;
  }
  EXPECT_EQ(platform::FindDynamicEntry(nullptr, "GGS4Play"), nullptr);

  const std::string file = OneNote(1);
  auto add = reinterpret_cast<AddEntry>(platform::FindDynamicEntry(module, "GGS4AddListFromMemory"));
  auto play = reinterpret_cast<PlayEntry>(platform::FindDynamicEntry(module, "GGS4Play"));
  auto status = reinterpret_cast<StatusEntry>(platform::FindDynamicEntry(module, "GGS4GetPlayerStatus"));
  auto information = reinterpret_cast<InformationEntry>(platform::FindDynamicEntry(module, "GGS4GetSmfInformation"));
  auto tempo = reinterpret_cast<TempoEntry>(platform::FindDynamicEntry(module, "GGS4SetMasterTempo"));
  ASSERT_EQ(add(file.data(), static_cast<int32_t>(file.size()), 1, 7), 0);
  int32_t info[9] = {};
  ASSERT_EQ(information(info, 36, 7), 0);
  EXPECT_EQ(info[1], 192);  // the length at byte 4
  EXPECT_EQ(information(info, 36, 8), -1);
  tempo(0.5f);
  ASSERT_EQ(play(1, 7, 0, 0, 0), 0);
  Render(kRate / 2);
  int32_t record[5] = {0, 0, -1, 0, 0};
  ASSERT_EQ(status(record, 20), 0);
  EXPECT_EQ(record[2], 48);  // the position at byte 8: half a second at half speed
  int32_t small[3] = {-1, -1, -1};
  status(small, 10);  // only the whole fields that fit
  EXPECT_EQ(small[1], 500000);
  EXPECT_EQ(small[2], -1);
  platform::SetMidiTempo(1.0f);
}

TEST(MidiSoundFont, TheVariableNamesTheOnlyCandidateElseTheLargerFontFirst) {
  EXPECT_EQ(platform::SoundFontCandidates("/my/font.sf2"), std::vector<std::string>{"/my/font.sf2"});
  const std::vector<std::string> defaults = platform::SoundFontCandidates(nullptr);
  EXPECT_EQ(platform::SoundFontCandidates(""), defaults);
  ASSERT_EQ(defaults.size(), 3u);
  EXPECT_EQ(defaults[0], "/usr/share/sounds/sf2/FluidR3_GM.sf2");
  EXPECT_EQ(defaults[1], "/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(platform::FindSoundFont({"/nonexistent/a.sf2", "/", "/usr/share/sounds/sf2/TimGM6mb.sf2"}),
            "/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(platform::FindSoundFont({"/nonexistent/a.sf2"}), "");
}

TEST(MidiSoundFont, WithoutAFontTheLibraryIsMissing) {
  platform::EndMidiPlayer();
  const char* before = std::getenv(platform::kSoundFontVariable);
  const std::string saved = before != nullptr ? before : "";
  setenv(platform::kSoundFontVariable, "/nonexistent/none.sf2", 1);
  EXPECT_EQ(platform::LoadDynamicModule("GuruGuruSMF4.dll"), nullptr);
  EXPECT_EQ(platform::IsMidiPlayerStarted(), 0);
  if (before != nullptr) {
    setenv(platform::kSoundFontVariable, saved.c_str(), 1);
  } else {
    unsetenv(platform::kSoundFontVariable);
  }
  EXPECT_NE(platform::LoadDynamicModule("GuruGuruSMF4.dll"), nullptr);
  platform::EndMidiPlayer();
}

}  // namespace midi_player_test
