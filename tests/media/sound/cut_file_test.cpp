// Sound files cut short, as a broken copy or download leaves them: an Ogg Vorbis file (made by
// sox and oggenc) and a WAVE file cut at odd byte counts decode and play the samples that are
// whole in what is left, the same as the uncut file's first samples, and then end; a cut that
// leaves no whole sample plays nothing and ends too. Loaded whole and as a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "platform/audio/manual_output.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace cut_file_test {

using ZiDiv::HandleValue;

// An Ogg page as its header gives it: where it starts, its whole length, its granule position.
struct OggPage {
  size_t start = 0, length = 0;
  int64_t granule = -1;
};

// The pages of an Ogg file, read from the framing alone (independently of the decoder): each
// starts with "OggS"; byte 26 counts the lacing values that follow the 27-byte header, and the
// body is their sum. A page whose header or body runs past the end is left out.
std::vector<OggPage> Pages(const std::string& file) {
  std::vector<OggPage> pages;
  size_t at = 0;
  while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
    const size_t lacing = static_cast<uint8_t>(file[at + 26]);
    if (at + 27 + lacing > file.size()) break;
    size_t length = 27 + lacing;
    for (size_t i = 0; i < lacing; ++i) length += static_cast<uint8_t>(file[at + 27 + i]);
    if (at + length > file.size()) break;
    int64_t granule = 0;
    std::memcpy(&granule, file.data() + at + 6, 8);
    pages.push_back(OggPage{at, length, granule});
    at += length;
  }
  return pages;
}

// The frames a Vorbis file cut to `bytes` can give: the granule position of its last whole page
// that ends a packet (every packet up to there is whole; those on a page cut short are not).
int64_t DecodableOggFrames(const std::string& file, size_t bytes) {
  int64_t frames = 0;
  for (const OggPage& page : Pages(file.substr(0, bytes))) {
    if (page.granule >= 0) frames = page.granule;
  }
  return frames;
}

// An odd byte count at or below n.
size_t Odd(size_t n) { return n % 2 == 1 ? n : n - 1; }

class CutFiles : public sound_test::SoundModuleTest {
 protected:
  void SetUp() override {
    StartModule(sound_test::kStereo16At44100);
    const std::filesystem::path wav = folder_.path() / "source.wav";
    const std::filesystem::path ogg = folder_.path() / "music.ogg";
    const std::filesystem::path raw = folder_.path() / "reference.raw";
    ASSERT_TRUE(sound_test::MakeToneSource(wav, 3));
    ASSERT_TRUE(testsupport::MakeWithTool("oggenc -Q -o {out0} {in0}", {wav}, {ogg}));
    ASSERT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0}", {ogg}, {raw}));
    ogg_ = sound_test::ReadAll(ogg);
    wav_ = sound_test::ReadAll(wav);
    // sox's decode of the uncut file: the samples every cut must begin with.
    ogg_reference_ = sound_test::RawSamples(raw);
    wav_reference_.resize((wav_.size() - 44) / 2);
    std::memcpy(wav_reference_.data(), wav_.data() + 44, wav_reference_.size() * 2);
    ASSERT_EQ(wav_.compare(36, 4, "data"), 0);
  }

  // Plays the image as one sound of the data type (0 decoded whole, 2 a stream from the image)
  // and renders it in 441-frame pieces, serving the streams after each as the pump does, until
  // `frames` + 1 s have passed. The output, and whether the sound still plays at the end.
  std::vector<int16_t> Play(const std::string& image, int data_type, int64_t frames, int* still_playing) {
    ZiDiv::SetNewSoundDataType(data_type);
    const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
    ZiDiv::SetNewSoundDataType(0);
    EXPECT_GE(h, 0);
    *still_playing = -1;
    if (h < 0) return {};
    EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), frames);
    EXPECT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    std::vector<int16_t> out;
    for (int64_t done = 0; done < frames + 44100; done += 441) {
      const std::vector<int16_t> piece = Render(441);
      out.insert(out.end(), piece.begin(), piece.end());
      ZiDiv::UpdateStreamSounds();
    }
    *still_playing = ZiDiv::IsSoundHandlePlaying(h);
    ZiDiv::DeleteHandle(h);
    return out;
  }

  // The played output is the reference's first `frames` frames, then silence.
  void ExpectFirstFramesThenSilence(const std::vector<int16_t>& out, const std::vector<int16_t>& reference,
                                    int64_t frames) {
    const size_t values = static_cast<size_t>(frames) * 2;
    ASSERT_LE(values, reference.size());
    ASSERT_GE(out.size(), values);
    size_t differing = 0;
    for (size_t i = 0; i < values; ++i) {
      if (out[i] != reference[i] && differing++ < 5) ADD_FAILURE() << "sample " << i << ": " << out[i] << " vs " << reference[i];
    }
    EXPECT_EQ(differing, 0u);
    const size_t noise = static_cast<size_t>(std::count_if(out.begin() + static_cast<std::ptrdiff_t>(values), out.end(),
                                                           [](int16_t v) { return v != 0; }));
    EXPECT_EQ(noise, 0u) << "sound after the last whole sample";
  }

  testsupport::TempFolder folder_;
  std::string ogg_, wav_;
  std::vector<int16_t> ogg_reference_, wav_reference_;
};

TEST_F(CutFiles, ACutOggPlaysItsWholePagesSamplesAndEnds) {
  const std::vector<OggPage> pages = Pages(ogg_);
  // Two header pages, then several of sound.
  ASSERT_GE(pages.size(), 5u);
  ASSERT_EQ(pages[0].granule, 0);
  ASSERT_EQ(DecodableOggFrames(ogg_, ogg_.size()) * 2, static_cast<int64_t>(ogg_reference_.size()));
  const OggPage& first_sound = pages[2];
  const size_t first_sound_end = first_sound.start + first_sound.length;
  const size_t cuts[] = {
      Odd(first_sound.start + first_sound.length / 2),  // inside the first page of sound: nothing whole
      Odd(first_sound_end - 1),                         // one byte short of that page's end
      first_sound_end + 1,                              // one byte into the next page
      Odd(ogg_.size() / 2),                             // half the file
      Odd(ogg_.size() - 1),                             // the last page cut short
      ogg_.size(),                                      // whole
  };
  for (const size_t cut : cuts) {
    const std::string image = ogg_.substr(0, cut);
    const int64_t frames = DecodableOggFrames(ogg_, cut);
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(ogg_.size()) + ", " +
                 std::to_string(frames) + " frames");
    {
      sound_test::Decoder d(image);
      ASSERT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertOggVorbis);
      EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), frames * 4);
      const std::vector<int16_t> decoded = d.Decode(4096);
      ASSERT_EQ(decoded.size(), static_cast<size_t>(frames * 2));
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), ogg_reference_.begin()));
    }
    for (const int data_type : {0, 2}) {
      SCOPED_TRACE("data type " + std::to_string(data_type));
      int still_playing = -1;
      const std::vector<int16_t> out = Play(image, data_type, frames, &still_playing);
      EXPECT_EQ(still_playing, 0);
      ExpectFirstFramesThenSilence(out, ogg_reference_, frames);
    }
  }
}

// A WAVE file cut short plays its whole frames and ends the same way; with only its header left
// it plays nothing and ends.
TEST_F(CutFiles, ACutWaveFilePlaysItsWholeFramesAndEnds) {
  const size_t cuts[] = {44, 45, Odd(44 + 4 * 1000 + 3), Odd(wav_.size() / 2), wav_.size()};
  for (const size_t cut : cuts) {
    const int64_t frames = static_cast<int64_t>((cut - 44) / 4);
    SCOPED_TRACE("cut at " + std::to_string(cut) + ", " + std::to_string(frames) + " frames");
    for (const int data_type : {0, 2}) {
      SCOPED_TRACE("data type " + std::to_string(data_type));
      int still_playing = -1;
      const std::vector<int16_t> out = Play(wav_.substr(0, cut), data_type, frames, &still_playing);
      EXPECT_EQ(still_playing, 0);
      ExpectFirstFramesThenSilence(out, wav_reference_, frames);
    }
  }
}

// A play that waits for the end (type 0) of a stream with nothing to play returns once the
// output has moved on, as it does for any sound: the output's clock consumes frames in real
// time and the wait serves the streams. A watcher stops the sound should the wait still run after
// a second of output frames, so that a wait that would never end fails instead of hanging.
TEST_F(CutFiles, AWaitingPlayOfAStreamWithNothingToPlayReturns) {
  TearDown();
  ZiDiv::SetSoundOutputLayout(sound_test::kStereo16At44100, 1);
  ZiDiv::SetSoundStreamProcessorCount(1);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  const std::vector<OggPage> pages = Pages(ogg_);
  ASSERT_GE(pages.size(), 3u);
  const std::string images[] = {ogg_.substr(0, Odd(pages[2].start + pages[2].length / 2)), wav_.substr(0, 45)};
  for (const std::string& image : images) {
    SCOPED_TRACE(image.size());
    ZiDiv::SetNewSoundDataType(2);
    const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
    ZiDiv::SetNewSoundDataType(0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::GetSoundLengthSamples(h), 0);
    std::atomic<bool> returned{false}, stopped{false};
    const uint64_t start = platform::GetManualAudioFramesRendered();
    std::thread watcher([&] {
      while (!returned.load()) {
        if (platform::GetManualAudioFramesRendered() - start > 44100) {
          stopped.store(true);
          ZiDiv::StopSoundHandle(h, 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeNormal, 1), 0);
    returned.store(true);
    watcher.join();
    EXPECT_FALSE(stopped.load()) << "the wait ran on after a second of output";
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ZiDiv::DeleteHandle(h);
  }
}

}  // namespace cut_file_test
