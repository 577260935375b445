// The demo's sound end to end: the built `ostel` plays the demo game's first map headless, its
// music (the map's, Ogg Vorbis with loop comments, fading in) and, from an event of its own,
// the demo's sound effect (WAVE) twice, and captures what the sound output mixed after every
// frame (OSTEL_CAPTURE_SOUND). The capture must equal, sample for sample, a plain model of the
// mix built from sox's decode of the same two files: each read at the output's rate by linear
// interpolation, the music turning back at its loop end, each scaled by the gain of the volume
// its sound-list entry gives. Where each sound starts is found from the capture itself (only
// whole game frames are tried), so the test holds whatever the demo's replay does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"
#include "tests/support/wave_writer.h"

namespace demo_sound_test {

namespace fs = std::filesystem;

constexpr int kOutputRate = 44100;
constexpr int kShare = kOutputRate / 60;  // output frames mixed after each game frame
constexpr int64_t kNone = -1;

struct Decoded {
  int channels = 0;
  std::vector<int16_t> samples;
  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

// sox's own decode of a file as 16-bit samples.
Decoded SoxDecode(const fs::path& file, int channels) {
  bool ok = false;
  const std::string raw = testsupport::ToolOutput("sox {in0} -t raw -e signed-integer -b 16 -", {file}, &ok);
  Decoded decoded;
  if (!ok) return decoded;
  decoded.channels = channels;
  decoded.samples.resize(raw.size() / 2);
  std::memcpy(decoded.samples.data(), raw.data(), decoded.samples.size() * 2);
  return decoded;
}

// The value after "KEY=" in the Ogg file's comments, read by vorbiscomment; -1 when absent.
int64_t OggComment(const fs::path& file, const std::string& key) {
  const std::string comments = testsupport::ToolOutput("vorbiscomment -l {in0}", {file});
  const size_t at = comments.find(key + "=");
  return at == std::string::npos ? -1 : std::stoll(comments.substr(at + key.size() + 1));
}

// The volume law: a sound-list percent becomes the media layer's volume (times 2.5 for games of
// editor version above 210, as the writer's are; 1 .. 255), whose level in hundredths of a
// decibel is 5000 log10(volume / 255), giving the gain 10^(level / 2000).
int MediaVolume(int percent) { return static_cast<int>(percent * 2.5); }
float GainOf(int volume) {
  if (volume <= 0) return 0.0f;
  const int level = static_cast<int>(100.0 * 50.0 * std::log10(static_cast<double>(volume) / 255.0));
  return level <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(level) / 100.0f / 20.0f);
}

// Map music fades in from silence over length frames: at r frames left, the target scaled by
// the share done, cut to whole percent, then the volume law's factor, cut again.
std::vector<int> FadeIn(int target_percent, int length) {
  std::vector<int> volumes;
  for (int r = length; r >= 0; --r) {
    const double done = static_cast<double>(length - r) / length;
    volumes.push_back(static_cast<int>(static_cast<int>(done * target_percent) * 2.5));
  }
  return volumes;
}

// One sound as the output plays it.
struct Voice {
  const Decoded* source = nullptr;
  int64_t loop_start = 0, loop_end = 0;  // loop_end 0: plays once
  int64_t start_share = 0;               // the share whose first frame is the sound's first
  std::vector<int> volumes;              // media volume by share from the start; the last holds

  // Frame n of the sound in play order (the loop unrolled); silence past the end of one that
  // plays once.
  int Sample(int64_t n, int channel) const {
    if (loop_end > 0) {
      if (n >= loop_end) n = loop_start + (n - loop_start) % (loop_end - loop_start);
    } else if (n >= source->frames()) {
      return 0;
    }
    return source->samples[static_cast<size_t>(n * source->channels + (source->channels == 1 ? 0 : channel))];
  }
  bool Ended(int64_t k) const { return loop_end == 0 && k / 2 >= source->frames(); }
  // What the sound adds to output frame i (its own frame k = i - start): the source read at
  // k / 2 (22050 into 44100) between its two neighbours, times the gain and 1 / 32768.
  float Add(int64_t i, int channel) const {
    const int64_t k = i - start_share * kShare;
    if (k < 0 || Ended(k)) return 0.0f;
    const int64_t p = k / 2;
    const double f = (k % 2) * 0.5;
    const int l0 = Sample(p, channel), l1 = Sample(p + 1, channel);
    const double value = static_cast<double>(l1 - l0) * f + l0;
    const size_t share = static_cast<size_t>(k / kShare);
    const float gain = GainOf(volumes[std::min(share, volumes.size() - 1)]) * (1.0f / 32768.0f);
    return static_cast<float>(value) * gain;
  }
};

// The first sample of the capture that the voices' mix does not give; kNone when all match.
int64_t FirstMismatch(const std::vector<float>& capture, const std::vector<Voice>& voices) {
  for (size_t at = 0; at < capture.size(); ++at) {
    float sum = 0.0f;
    for (const Voice& voice : voices) sum += voice.Add(static_cast<int64_t>(at / 2), static_cast<int>(at % 2));
    if (sum != capture[at]) return static_cast<int64_t>(at);
  }
  return kNone;
}

// The demo game with its first map's events replaced by one parallel event that plays the
// sound effect after 100 frames and again 40 frames later, then ends.
testsupport::GameFolderContent SoundScene() {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  testsupport::MapEventContent player;
  player.x = 18;
  player.y = 13;
  player.pages[0].trigger = 2;
  player.pages[0].commands = testsupport::CommandListBuilder()
                                 .Wait(100)
                                 .Command(140, {0x20, 0, 0, 0})
                                 .Wait(40)
                                 .Command(140, {0x20, 0, 0, 0})
                                 .Command(173, {-1, 0})
                                 .Build();
  content.maps.at(0).events = {player};
  return content;
}

constexpr int64_t kSceneFrames = 330;  // past the music's loop end (4 s)

// Writes the game, runs the built player on it for the scene's frames and returns what the
// sound output mixed (empty when the run fails).
std::vector<float> RunScene(const testsupport::TempFolder& folder, const testsupport::GameFolderContent& content) {
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kSceneFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  if (run.exit_code != 0) return {};
  const std::string bytes = folder.Read("sound.f32");
  EXPECT_EQ(bytes.size() % sizeof(float), 0u);
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), capture.size() * sizeof(float));
  return capture;
}

// The music: the map's, fading in over 5 + 1 frames from the volume its play sets (0). Which
// share its first frame falls in, and whether the first fade step comes in that share's frame
// or the next, are found by trying them: the voice that matches the capture longest, and in
// `matched` the first sample it does not give.
Voice FindMusic(const std::vector<float>& capture, const Decoded& music, int64_t loop_start, int64_t loop_end,
                int volume_percent, int64_t* matched) {
  std::vector<int> fade = FadeIn(volume_percent, 6);
  fade.insert(fade.begin(), 0);
  Voice best;
  *matched = 0;
  for (int64_t share = 0; share < 60; ++share) {
    for (size_t step = 0; step < 2; ++step) {
      Voice voice{&music, loop_start, loop_end, share,
                  std::vector<int>(fade.begin() + static_cast<std::ptrdiff_t>(step), fade.end())};
      int64_t mismatch = FirstMismatch(capture, {voice});
      if (mismatch == kNone) mismatch = static_cast<int64_t>(capture.size());
      if (mismatch > *matched) {
        *matched = mismatch;
        best = voice;
      }
    }
  }
  return best;
}

// The capture is the music (fading in, looping between its loop start and end) and the effect
// twice, 40 frames apart, each effect played once through, sample for sample.
void ExpectMusicAndTwoEffects(const std::vector<float>& capture, const Decoded& music, int64_t loop_start,
                              int64_t loop_end, int music_volume, const Decoded& effect, int effect_volume) {
  int64_t matched = 0;
  std::vector<Voice> voices = {FindMusic(capture, music, loop_start, loop_end, music_volume, &matched)};
  ASSERT_GT(matched, 10 * kShare * 2) << "no start of the music gives the first frames of the capture";
  EXPECT_EQ(voices[0].volumes.back(), MediaVolume(music_volume));

  // Each effect, at its entry's volume, starts in the share where the sounds found so far stop
  // matching (its very first frames may be silent, so the share before is tried too).
  int64_t mismatch = matched < static_cast<int64_t>(capture.size()) ? matched : kNone;
  while (mismatch != kNone && voices.size() < 4) {
    const int64_t first_share = mismatch / 2 / kShare;
    voices.push_back(Voice{&effect, 0, 0, first_share, {MediaVolume(effect_volume)}});
    for (int64_t share = first_share; share >= std::max<int64_t>(0, first_share - 1); --share) {
      voices.back().start_share = share;
      const int64_t next = FirstMismatch(capture, voices);
      if (next == kNone || next / 2 / kShare > first_share) {
        mismatch = next;
        break;
      }
    }
    ASSERT_TRUE(mismatch == kNone || mismatch / 2 / kShare > first_share)
        << "frame " << mismatch / 2 << " channel " << mismatch % 2 << ": " << capture[static_cast<size_t>(mismatch)];
  }
  EXPECT_EQ(mismatch, kNone);
  // The music from its first frames and past its loop's end, the effect twice, 40 frames apart.
  ASSERT_EQ(voices.size(), 3u);
  EXPECT_LT(voices[0].start_share, 10);
  EXPECT_GT((kSceneFrames - voices[0].start_share) * kShare / 2, loop_end);
  EXPECT_GT(voices[1].start_share, voices[0].start_share + 90);
  EXPECT_EQ(voices[2].start_share - voices[1].start_share, 40);
}

TEST(DemoSound, TheMixedRunEqualsSoxsDecodeAtTheSameGains) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  const testsupport::GameFolderContent content = SoundScene();
  const std::vector<float> capture = RunScene(folder, content);
  ASSERT_EQ(capture.size(), static_cast<size_t>(kSceneFrames) * kShare * 2);

  // The files the game plays, decoded by sox.
  const testsupport::GameFolderContent::SoundEntry& music_entry = content.sound_lists[0].at(0);
  const testsupport::GameFolderContent::SoundEntry& effect_entry = content.sound_lists[2].at(0);
  const fs::path music_file = folder.path() / "Data" / music_entry.file;
  const Decoded music = SoxDecode(music_file, 2);
  const Decoded effect = SoxDecode(folder.path() / "Data" / effect_entry.file, 1);
  ASSERT_GT(music.frames(), 0);
  ASSERT_GT(effect.frames(), 0);
  const int64_t loop_start = OggComment(music_file, "LOOPSTART");
  const int64_t loop_length = OggComment(music_file, "LOOPLENGTH");
  ASSERT_GT(loop_length, 0);
  ASSERT_LE(loop_start + loop_length, music.frames());

  ExpectMusicAndTwoEffects(capture, music, loop_start, loop_start + loop_length, music_entry.volume, effect,
                           effect_entry.volume);
}


// Music and effect as WAVE files whose "smpl" chunk stores a loop: the music turns back at the
// loop's last sample (where the jump happens), to its first sample, since the sound list's loop
// position (item 3 = 0 and no Ogg comment) is 0 ms and replaces the chunk's first sample; the
// effect, whose loop points the sound list ignores, plays once through. Both are written here at
// 22,050 Hz, as the model reads them.
TEST(DemoSound, SamplerLoopsLoopTheMusicAndNotTheEffect) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = SoundScene();
  Decoded music{2, {}}, effect{1, {}};
  for (int i = 0; i < 44101; ++i) {
    music.samples.push_back(static_cast<int16_t>((i * 7919) % 20011 - 10005));
    music.samples.push_back(static_cast<int16_t>((i * 104729) % 16001 - 8000));
  }
  for (int i = 0; i < 3001; ++i) effect.samples.push_back(static_cast<int16_t>((i * 613) % 12007 - 6003));
  const int64_t loop_first = 10001, loop_last = 30001;
  const auto wave = [](const Decoded& d, int64_t first, int64_t last) {
    testsupport::WaveLayout layout;
    layout.channels = d.channels;
    layout.rate = 22050;
    layout.loop_first = first;
    layout.loop_last = last;
    return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(d.samples));
  };
  const std::string music_file = content.sound_lists[0].at(0).file;
  const std::string effect_file = content.sound_lists[2].at(0).file;
  content.sound_lists[0].at(0).file = "BGM/sampler.wav";
  content.sound_lists[2].at(0).file = "SE/sampler.wav";
  int replaced = 0;
  for (auto& [name, bytes] : content.extra_files) {
    if (name == music_file) {
      name = "BGM/sampler.wav";
      bytes = wave(music, loop_first, loop_last);
      ++replaced;
    } else if (name == effect_file) {
      name = "SE/sampler.wav";
      bytes = wave(effect, 700, 2000);
      ++replaced;
    }
  }
  ASSERT_EQ(replaced, 2);
  const std::vector<float> capture = RunScene(folder, content);
  ASSERT_EQ(capture.size(), static_cast<size_t>(kSceneFrames) * kShare * 2);
  ExpectMusicAndTwoEffects(capture, music, 0, loop_last, content.sound_lists[0].at(0).volume, effect,
                           content.sound_lists[2].at(0).volume);
}

// The demo's music cut short at an odd byte count, inside its last page (as a broken copy
// leaves it): the game plays on, and the music plays what sox decodes of the cut file (its whole
// pages) and turns back to its loop start where that data ends, the loop end of its comments
// lying past it. The effect plays as before.
TEST(DemoSound, ACutMusicFilePlaysItsWholePagesAndLoopsWhereTheyEnd) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = SoundScene();
  const testsupport::GameFolderContent::SoundEntry& music_entry = content.sound_lists[0].at(0);
  size_t whole_length = 0;
  for (auto& [name, bytes] : content.extra_files) {
    if (name == music_entry.file) {
      whole_length = bytes.size();
      bytes.resize((bytes.size() * 7 / 10) | 1);
    }
  }
  ASSERT_GT(whole_length, 0u);
  const std::vector<float> capture = RunScene(folder, content);
  ASSERT_EQ(capture.size(), static_cast<size_t>(kSceneFrames) * kShare * 2);

  const fs::path music_file = folder.path() / "Data" / music_entry.file;
  ASSERT_EQ(fs::file_size(music_file), (whole_length * 7 / 10) | 1);
  const Decoded music = SoxDecode(music_file, 2);
  const int64_t loop_start = OggComment(music_file, "LOOPSTART");
  const int64_t loop_length = OggComment(music_file, "LOOPLENGTH");
  // Some of the loop is there, its end is not; the run plays past the data's end.
  ASSERT_GT(music.frames(), loop_start);
  ASSERT_LT(music.frames(), loop_start + loop_length);
  ASSERT_GT((kSceneFrames - 10) * kShare / 2, music.frames());

  int64_t matched = 0;
  const Voice best = FindMusic(capture, music, loop_start, music.frames(), music_entry.volume, &matched);
  // Up to the first effect (100 frames in), the capture is the cut music alone; past the data's
  // end the model (the loop turned back at it) is checked where no effect sounds: from frame
  // 200 to the end.
  ASSERT_GT(matched, 90 * kShare * 2) << "no start of the music gives the first frames of the capture";
  const std::vector<float> late(capture.begin() + 200 * kShare * 2, capture.end());
  Voice shifted = best;
  shifted.start_share -= 200;
  EXPECT_EQ(FirstMismatch(late, {shifted}), kNone);
  EXPECT_GT((kSceneFrames - best.start_share) * kShare / 2, music.frames());
}

}  // namespace demo_sound_test
