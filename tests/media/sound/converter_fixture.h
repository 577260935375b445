#pragma once
// A sound converter over a file image it keeps alive, and the file and shell helpers of the
// decoder tests that compare with files made by the Debian tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"
#include "tests/support/tool_cache.h"

namespace sound_test {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stereo 16-bit source of a 440 Hz sine over pink noise, of the given seconds, made by sox.
inline bool MakeToneSource(const std::filesystem::path& wav, double seconds, int rate = 44100) {
  return testsupport::MakeWithTool("sox -R -n -r " + std::to_string(rate) + " -c 2 -b 16 -e signed-integer {out0}"
                                   " synth " + std::to_string(seconds) + " sine 440 pinknoise vol 0.5",
                                   {}, {wav});
}

// The 16-bit samples of a raw file a reference tool wrote.
inline std::vector<int16_t> RawSamples(const std::filesystem::path& raw) {
  const std::string bytes = ReadAll(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// A file ffmpeg encoded, and ffmpeg's own 16-bit decode of it.
struct FfmpegFile {
  std::string image;
  std::vector<int16_t> reference;
};

// Encodes `seconds` of a 440 Hz tone over pink noise of the seed (mono, or with a second channel
// at half the first) at the rate into `folder`/`name` with ffmpeg and the codec's options, and
// decodes the result back with ffmpeg to 16-bit PCM at its own rate.
inline FfmpegFile MakeFfmpegTone(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& codec_options, int channels, int rate, int seconds, int seed) {
  const auto source = folder / ("source-" + name + ".wav");
  const auto file = folder / name;
  const auto raw = folder / (name + ".raw");
  const std::string length = std::to_string(seconds);
  EXPECT_TRUE(testsupport::MakeWithTool(
      "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:duration=" + length + ":sample_rate=" +
          std::to_string(rate) + "' -f lavfi -i 'anoisesrc=d=" + length + ":c=pink:a=0.2:r=" + std::to_string(rate) +
          ":seed=" + std::to_string(seed) + "' -filter_complex '[0][1]amix=inputs=2,pan=" + std::to_string(channels) +
          "c|c0=c0" + (channels > 1 ? "|c1=0.5*c0" : "") + "' -c:a pcm_s16le {out0}",
      {}, {source}));
  EXPECT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -i {in0} " + codec_options + " {out0}",
                                        {source}, {file}));
  EXPECT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -i {in0} -f s16le -c:a pcm_s16le {out0}",
                                        {file}, {raw}));
  return FfmpegFile{ReadAll(file), RawSamples(raw)};
}

class Decoder {
 public:
  // flags skip decoders as the set-up's flags do (the tests of one decoder keep the system
  // decoders after it, which take much that it refuses, out of the way).
  explicit Decoder(std::string image, int ogg_bytes = 2, int flags = 0) : image_(std::move(image)) {
    stream_ = ZiDiv::OpenMemoryStream(image_.data(), static_cast<uint32_t>(image_.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream_};
    result_ = ZiDiv::SoundConverter_Setup(&converter_, &data, flags, ogg_bytes, 0);
  }
  ~Decoder() {
    ZiDiv::SoundConverter_Terminate(&converter_);
    ZiDiv::CloseMemoryStream(stream_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int result() const { return result_; }
  ZiDiv::SoundConverter* get() { return &converter_; }
  // Runs in steps of the given size until the end (or the limit of samples).
  std::vector<int16_t> Decode(int step, size_t limit = SIZE_MAX) {
    std::vector<int16_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(step));
    while (out.size() < limit) {
      const int got = ZiDiv::SoundConverter_Run(&converter_, buffer.data(), step);
      out.insert(out.end(), reinterpret_cast<int16_t*>(buffer.data()), reinterpret_cast<int16_t*>(buffer.data() + got));
      if (got < step) break;
    }
    if (out.size() > limit) out.resize(limit);
    return out;
  }

 private:
  std::string image_;
  ZiDiv::MemoryStream* stream_;
  ZiDiv::SoundConverter converter_{};
  int result_;
};

// Seeks to `seeks` frames drawn at random (the same ones every run) and checks the `length`
// samples decoded from each against the reference.
inline void ExpectSeeksMatch(Decoder& d, const std::vector<int16_t>& want, int channels, int seeks, size_t length) {
  std::mt19937 random(41);
  const int64_t frames = static_cast<int64_t>(want.size()) / channels;
  for (int i = 0; i < seeks; ++i) {
    const int64_t at = std::uniform_int_distribution<int64_t>(0, frames - 1)(random);
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), at), 0);
    const std::vector<int16_t> got = d.Decode(1000, length);
    const size_t from = static_cast<size_t>(at * channels);
    const std::vector<int16_t> expected(want.begin() + static_cast<std::ptrdiff_t>(from),
                                        want.begin() + static_cast<std::ptrdiff_t>(std::min(from + length, want.size())));
    ASSERT_EQ(got, expected) << "after a seek to " << at;
  }
}

// The whole decode in one call gives the reference's bytes.
inline void ExpectWholeDecodeMatches(Decoder& d, const std::vector<int16_t>& want) {
  ZiDiv::SoundFormat format;
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(d.get(), &format, &data, &size), 0);
  ASSERT_EQ(size, static_cast<int64_t>(want.size() * 2));
  EXPECT_EQ(std::memcmp(data, want.data(), static_cast<size_t>(size)), 0);
  ZiDiv::FreeTrackedMemory(data);
}

}  // namespace sound_test
