// The MIDI player's rendering against FluidSynth driven by hand in the same run: the same
// 30-second song (four channels of eighth notes at 120 beats a minute, a program and a
// controller change on each) rendered at 44,100 Hz. Ours plays it through the player the way
// the sound mixer asks for it, 441 frames at a time added into a stereo buffer; the peer is a
// bare loop of fluid_synth_write_float up to each event's frame and the event sent by hand, on
// a synthesizer made with the same settings and sound font. Compare the frames-per-second
// figures of the pair.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/midi/midi_player.h"
#include "platform/midi/midi_synth.h"
#include "platform/midi/sound_font.h"
#include "tests/support/midi_file_writer.h"

namespace midi_player_bench {

constexpr int kRate = 44100;
constexpr int kDivision = 480;
constexpr int kEighths = 30 * 4;  // 30 s of eighths at 0.25 s each
constexpr int kChannels = 4;

struct TimedEvent {
  int64_t frame;
  int channel, type, a, b;  // type 0 note on, 1 note off, 2 program, 3 controller
};

// The song as a file and as the events at their output frames.
struct Song {
  std::string file;
  std::vector<TimedEvent> events;
  int64_t frames = 0;
};

const Song& TheSong() {
  static const Song song = [] {
    Song s;
    testsupport::MidiTrackWriter t;
    for (int c = 0; c < kChannels; ++c) {
      t.Program(0, c, c * 8).Controller(0, c, 7, 100);
      s.events.push_back({0, c, 2, c * 8, 0});
      s.events.push_back({0, c, 3, 7, 100});
    }
    const int64_t eighth_frames = kRate / 4;
    for (int n = 0; n < kEighths; ++n) {
      for (int c = 0; c < kChannels; ++c) {
        t.NoteOn(0, c, 48 + c * 7 + n % 12, 100);
        s.events.push_back({n * eighth_frames, c, 0, 48 + c * 7 + n % 12, 100});
      }
      for (int c = 0; c < kChannels; ++c) {
        t.NoteOff(c == 0 ? kDivision / 2 : 0, c, 48 + c * 7 + n % 12);
        s.events.push_back({(n + 1) * eighth_frames, c, 1, 48 + c * 7 + n % 12, 0});
      }
    }
    t.End(0);
    s.file = testsupport::WriteMidiFile(0, kDivision, {t});
    s.frames = kEighths * eighth_frames;
    return s;
  }();
  return song;
}

void BM_MidiPlayer(benchmark::State& state) {
  if (platform::StartMidiPlayer() != 0) {
    state.SkipWithError("no sound font");
    return;
  }
  const Song& song = TheSong();
  platform::AddMidiSong(1, song.file.data(), static_cast<int64_t>(song.file.size()));
  std::vector<float> out(441 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    platform::PlayMidiSong(1, 0, 0, 0, 0);
    for (int64_t done = 0; done < song.frames; done += 441) {
      std::fill(out.begin(), out.end(), 0.0f);
      platform::MixMidiPlayer(out.data(), 441, kRate);
      benchmark::DoNotOptimize(out.data());
    }
    frames += song.frames;
    platform::StopMidiSong(0);
  }
  state.SetItemsProcessed(frames);
}

void BM_FluidSynthBareLoop(benchmark::State& state) {
  platform::MidiSynth synth;
  if (!platform::OpenMidiSynth(&synth, kRate, platform::FindMidiSoundFont(), true)) {
    state.SkipWithError("no sound font");
    return;
  }
  const Song& song = TheSong();
  std::vector<float> out(441 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    fluid_synth_system_reset(synth.synth);
    int64_t at = 0;
    size_t next = 0;
    while (at < song.frames) {
      while (next < song.events.size() && song.events[next].frame <= at) {
        const TimedEvent& e = song.events[next++];
        switch (e.type) {
          case 0: fluid_synth_noteon(synth.synth, e.channel, e.a, e.b); break;
          case 1: fluid_synth_noteoff(synth.synth, e.channel, e.a); break;
          case 2: fluid_synth_program_change(synth.synth, e.channel, e.a); break;
          default: fluid_synth_cc(synth.synth, e.channel, e.a, e.b); break;
        }
      }
      const int64_t until = next < song.events.size() ? song.events[next].frame : song.frames;
      const int n = static_cast<int>(std::min<int64_t>(until - at, 441));
      fluid_synth_write_float(synth.synth, n, out.data(), 0, 2, out.data(), 1, 2);
      benchmark::DoNotOptimize(out.data());
      at += n;
    }
    frames += song.frames;
    fluid_synth_all_sounds_off(synth.synth, -1);
  }
  platform::CloseMidiSynth(&synth);
  state.SetItemsProcessed(frames);
}

BENCHMARK(BM_MidiPlayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluidSynthBareLoop)->Unit(benchmark::kMillisecond);

}  // namespace midi_player_bench

BENCHMARK_MAIN();
