// Stream sounds of sox-made files: plain playback, sources with repeats, loop points from loop
// texts and setters, positions, and the 180-second rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/file_core.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"
#include "tests/support/wave_writer.h"

namespace stream_test {

using ZiDiv::HandleValue;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string Wide(const std::filesystem::path& path) { return ZiDiv::file_core::Utf8ToWide(path.string().c_str()); }

class Streams : public sound_test::SoundModuleTest {
 protected:
  static constexpr int kRate = 8000;
  void SetUp() override { StartModule(sound_test::Layout(2, kRate, 16, 16, 0)); }

  // A mono 16-bit noise file made by sox (the seed picks its level), and its samples as sox
  // decodes them.
  std::vector<int16_t> MakeNoise(const std::string& name, double seconds, int seed) {
    const std::filesystem::path wav = folder_.path() / name;
    const std::filesystem::path raw = folder_.path() / (name + ".raw");
    EXPECT_TRUE(testsupport::MakeWithTool("sox -R -n -r " + std::to_string(kRate) + " -c 1 -b 16 -e signed-integer {out0} synth " +
                                              std::to_string(seconds) + " whitenoise vol " + std::to_string(0.3 + 0.07 * seed),
                                          {}, {wav}));
    EXPECT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0}", {wav}, {raw}));
    const std::string bytes = ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // Plays the stream `h` in the background and deletes it: its ring is `ring` bytes, the play fills
  // it to `fill` with the safe position at 0; a tenth of a second in, the cursor is far from the
  // write position, so the update writes one `step` more and keeps the safe position
  // `safe_distance` behind the write position.
  void ExpectRingFillAndStep(HandleValue h, int ring, int fill, int step, int safe_distance) {
    ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
    EXPECT_EQ(r->ring_size, static_cast<uint32_t>(ring));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(r->write_position, fill);
    EXPECT_EQ(r->safe_position, 0);
    Render(kRate / 10);
    ZiDiv::UpdateStreamSounds();
    EXPECT_EQ(r->write_position, fill + step);
    EXPECT_EQ(r->safe_position, fill + step - safe_distance);
    ZiDiv::DeleteHandle(h);
  }

  // Plays on the manual output, feeding the streams between renders; the left channel.
  std::vector<int16_t> Drive(int frames) {
    std::vector<int16_t> left;
    while (static_cast<int>(left.size()) < frames) {
      ZiDiv::UpdateStreamSounds();
      const std::vector<int16_t> out = Render(200);
      for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    }
    left.resize(static_cast<size_t>(frames));
    return left;
  }

  // A mono 16-bit file image at the fixture's rate, with a sampler loop when first >= 0.
  static std::string MonoImage(const std::vector<int16_t>& samples, int64_t loop_first = -1, int64_t loop_last = -1) {
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.rate = kRate;
    layout.loop_first = loop_first;
    layout.loop_last = loop_last;
    return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
  }

  // A stream sound (kind 1) that decodes the file image from memory while it plays; -1 when the
  // load fails or gives an in-memory sound.
  static HandleValue StreamFromImage(const std::string& image) {
    ZiDiv::SetNewSoundDataType(2);
    const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
    ZiDiv::SetNewSoundDataType(0);
    if (h < 0 || ZiDiv::GetSoundRecord(h)->kind != 1) return -1;
    return h;
  }

  // A file image of another format than the noise files: mono 16-bit at 22,050 Hz.
  static std::string OtherFormatImage() {
    testsupport::WaveLayout other;
    other.channels = 1;
    other.rate = 22050;
    return testsupport::MakeWaveImage(other, std::vector<uint8_t>(400, 1));
  }

  testsupport::TempFolder folder_;
};

// Frames of a ramp: frame i holds i x step + offset.
std::vector<int16_t> RampFrames(size_t frames, int step, int offset) {
  std::vector<int16_t> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = static_cast<int16_t>(static_cast<int>(i) * step + offset);
  return v;
}

void ExpectSamples(const std::vector<int16_t>& got, size_t from, const std::vector<int16_t>& want, size_t want_from,
                   size_t count, const char* what) {
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(got[from + i], want[want_from + i]) << what << " at output frame " << from + i;
  }
}

TEST_F(Streams, WaveBackgroundMusicStreamsFromTheFileSampleExact) {
  const std::vector<int16_t> file = MakeNoise("bgm.wav", 30.0, 1);
  ASSERT_EQ(file.size(), 30u * kRate);
  const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "bgm.wav").c_str());
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  EXPECT_EQ(r->kind, 1);
  EXPECT_EQ(r->file_stream, 1);
  EXPECT_EQ(r->ring_size, 13u * kRate * 2);  // 13 seconds
  EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), 30 * kRate);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  const std::vector<int16_t> out = Drive(31 * kRate + 4000);
  ExpectSamples(out, 0, file, 0, file.size(), "file");
  for (size_t i = file.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
}

TEST_F(Streams, AsynchronousLoadsFinishBeforeTheHandleIsUsed) {
  const std::vector<int16_t> file = MakeNoise("late.wav", 1.0, 10);
  const std::string image = ReadFile(folder_.path() / "late.wav");
  // Library start-up sets the file layer up before the loader threads exist; so does this test,
  // by opening a file once on the main thread.
  ZiDiv::CallStreamClose(ZiDiv::CallStreamOpen(Wide(folder_.path() / "late.wav").c_str(), 0, 1, 0));
  ASSERT_EQ(ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()), 0);
  ASSERT_EQ(ZiDiv::CreateAsyncLoadThreads(3), 0);
  ZiDiv::SetAsyncLoadFlag(1);
  const HandleValue bgm = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "late.wav").c_str());
  const HandleValue se = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  const HandleValue missing = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "none.wav").c_str());
  ZiDiv::SetAsyncLoadFlag(0);
  ASSERT_GE(bgm, 0);
  ASSERT_GE(se, 0);
  ASSERT_GE(missing, 0);  // known to fail only once its load has run
  for (HandleValue h : {bgm, se}) {
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<int16_t> out = Drive(2000);
    ExpectSamples(out, 0, file, 0, 2000, "loaded in the background");
    ZiDiv::StopSoundHandle(h, 0);
  }
  EXPECT_EQ(ZiDiv::PlaySoundHandle(missing, ZiDiv::kPlayTypeBack, 1), -1);
  EXPECT_EQ(ZiDiv::GetSoundRecord(missing), nullptr);
  ZiDiv::StopAsyncLoadThreads();
  ZiDiv::TerminateAsyncLoadSystem();
}

TEST_F(Streams, MemoryStreamsGetAOneSecondRing) {
  MakeNoise("se.wav", 2.0, 2);
  ZiDiv::SetNewSoundDataType(2);
  const std::string image = ReadFile(folder_.path() / "se.wav");
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->kind, 1);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->ring_size, static_cast<uint32_t>(kRate * 2));
}

TEST_F(Streams, TwoSourcesWithRepeatsAndTheLoopBack) {
  const std::vector<int16_t> a = MakeNoise("a.wav", 0.5, 3);
  const std::vector<int16_t> b = MakeNoise("b.wav", 0.25, 4);
  const std::string image_a = ReadFile(folder_.path() / "a.wav"), image_b = ReadFile(folder_.path() / "b.wav");
  for (int play_type : {ZiDiv::kPlayTypeBack, ZiDiv::kPlayTypeLoop}) {
    ZiDiv::SoundLoadParams p;
    ZiDiv::InitSoundLoadParams(&p);
    const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
    ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_a.data(), static_cast<int64_t>(image_a.size()), 1, h, 2, -1, 0), 0);
    ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_b.data(), static_cast<int64_t>(image_b.size()), 0, h, 2, -1, 0), 0);
    EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), static_cast<int64_t>(a.size() + b.size()));
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, play_type, 1), 0);
    const size_t cycle = 2 * a.size() + b.size();
    const std::vector<int16_t> out = Drive(static_cast<int>(2 * cycle + 100));
    ExpectSamples(out, 0, a, 0, a.size(), "first pass of a");
    ExpectSamples(out, a.size(), a, 0, a.size(), "repeat of a");
    ExpectSamples(out, 2 * a.size(), b, 0, b.size(), "b");
    if (play_type == ZiDiv::kPlayTypeLoop) {
      ExpectSamples(out, cycle, a, 0, a.size(), "a after the loop-back");
      EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
    } else {
      for (size_t i = cycle; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
      EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    }
    ZiDiv::DeleteHandle(h);
  }
}

TEST_F(Streams, AFourthSourceAndAnotherFormatAreRefused) {
  MakeNoise("a.wav", 0.1, 5);
  const std::string image = ReadFile(folder_.path() / "a.wav");
  const std::string odd = OtherFormatImage();
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, h, 0, -1, 0), 0);
  }
  EXPECT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, h, 0, -1, 0), -1);
  const HandleValue g = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, g, 0, -1, 0), 0);
  EXPECT_EQ(ZiDiv::AddStreamSoundMemImage(&p, odd.data(), static_cast<int64_t>(odd.size()), 0, g, 0, -1, 0), -1);
  EXPECT_EQ(ZiDiv::GetSoundRecord(g)->source_count, 1);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(g, ZiDiv::kPlayTypeBack, 1), 0);
}

// The refusals of a source log their lines, in the order they happen: a fourth source, one of
// another format (a line without its own line end), one added while the stream plays, and one
// added to an in-memory sound, whose buffers leave no room for a ring.
TEST_F(Streams, RefusedSourcesLogTheirLines) {
  MakeNoise("a.wav", 0.1, 5);
  const std::string image = ReadFile(folder_.path() / "a.wav");
  const std::string odd = OtherFormatImage();
  ZiDiv::SetLogFileEnabled(1);
  log_folder::LogFolder log;
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
  auto add = [&](const std::string& file, HandleValue to) {
    return ZiDiv::AddStreamSoundMemImage(&p, file.data(), static_cast<int64_t>(file.size()), 0, to, 2, -1, 0);
  };
  ASSERT_EQ(add(image, h), 0);
  EXPECT_EQ(add(odd, h), -1);
  ASSERT_EQ(add(image, h), 0);
  ASSERT_EQ(add(image, h), 0);
  EXPECT_EQ(add(image, h), -1);
  const HandleValue playing = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(add(image, playing), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(playing, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(add(image, playing), -1);
  const HandleValue in_memory = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_EQ(ZiDiv::GetSoundRecord(in_memory)->kind, 0);
  EXPECT_EQ(add(image, in_memory), -1);
  // Data that does not decode, added to be decoded whole (data type 0).
  const std::string junk(3000, '\x01');
  const HandleValue undecodable = ZiDiv::CreateSoundHandle(0, 0, 0);
  EXPECT_EQ(ZiDiv::AddStreamSoundMemImage(&p, junk.data(), static_cast<int64_t>(junk.size()), 0, undecodable, 0, -1, 0), -1);
  EXPECT_EQ(ZiDiv::GetSoundRecord(undecodable)->source_count, 0);
  ZiDiv::SetLogFileEnabled(0);
  const std::string text = log.Read();
  // (The log writes each line end as CR LF.)
  const char* const lines[] = {
      "フォーマットの違う音声データは同時に使うことは出来ません",
      "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n",
      "ストリーム風サウンドの制御データ領域がいっぱいです\r\n",
      "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n",
      "既に再生中のストリームサウンドデータにデータを追加しようとしました\r\n",
      "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n",
      "ストリーム風サウンドバッファの作成に失敗しました\r\n",
      "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n",
      "音声データの変換に失敗しました",
      "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n",
  };
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + std::strlen(line);
  }
  // The format line has no line end of its own: the next line follows on it.
  EXPECT_NE(text.find("出来ません" "\xEF\xBC\xB7"), std::string::npos) << text;
}

// Loop points refused on a stream of two sources log their lines.
TEST_F(Streams, LoopRefusalsLogTheirLines) {
  MakeNoise("a.wav", 0.2, 17);
  const std::string image = ReadFile(folder_.path() / "a.wav");
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue two = ZiDiv::CreateSoundHandle(0, 0, 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, two, 2, -1, 0), 0);
  }
  ZiDiv::SetLogFileEnabled(1);
  log_folder::LogFolder log;
  EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(5, two), -1);
  EXPECT_EQ(ZiDiv::SetSoundLoopStartSamples(50, two), -1);
  ZiDiv::SetLogFileEnabled(0);
  const std::string text = log.Read();
  const size_t position = text.find("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\r\n");
  const size_t start = text.find("二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\r\n");
  ASSERT_NE(position, std::string::npos) << text;
  ASSERT_NE(start, std::string::npos) << text;
  EXPECT_LT(position, start);
  EXPECT_EQ(ZiDiv::GetSoundRecord(two)->sources[0].repeat_count, 0);
}

// Failed loads log their lines in order, with the full path: a missing file read whole, a file
// of no sound read whole, a missing file streamed, a file of no sound streamed, a missing file
// at another pitch, and an image of no sound at another pitch.
TEST_F(Streams, LoadFailuresLogTheirLines) {
  folder_.Write("noise.bin", std::string(3000, '\x01'));
  const std::string missing = (folder_.path() / "missing.ogg").string();
  const std::string noise = (folder_.path() / "noise.bin").string();
  ZiDiv::SetLogFileEnabled(1);
  log_folder::LogFolder log;
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const std::string junk(3000, '\x01');
  EXPECT_EQ(ZiDiv::LoadSoundFileWithParams(&p, Wide(missing).c_str(), 1, -1, 0), -1);
  EXPECT_EQ(ZiDiv::LoadSoundFileWithParams(&p, Wide(noise).c_str(), 1, -1, 0), -1);
  p.data_type = 2;
  EXPECT_EQ(ZiDiv::LoadSoundFileWithParams(&p, Wide(missing).c_str(), 1, -1, 0), -1);
  EXPECT_EQ(ZiDiv::LoadSoundFileWithParams(&p, Wide(noise).c_str(), 1, -1, 0), -1);
  p.data_type = 0;
  p.pitch_switch = 1;
  p.pitch_rate = 1.5f;
  EXPECT_EQ(ZiDiv::LoadSoundFileWithParams(&p, Wide(missing).c_str(), 1, -1, 0), -1);
  EXPECT_EQ(ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, junk.data(), static_cast<int64_t>(junk.size()), 1, -1, 0), -1);
  ZiDiv::SetLogFileEnabled(0);
  const std::string text = log.Read();
  const std::string lines[] = {
      "File Open Error : " + missing,
      "Sound File Load Error : " + missing,
      "音声ファイルのＰＣＭへの変換に失敗しました",
      "Sound File Setup Error : " + noise,
      "Sound File Open Error : " + missing,
      "音声データのオープンに失敗しました",
      "Sound File Setup Error : " + noise,
      "Sound File Load Error 2 : " + missing,
      "ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました",
      "LoadSoundMemByMemImageBase Error 1",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + line.size();
  }
  // The loop text files looked for beside the files (none exists) are missed without a line.
  EXPECT_EQ(text.find("_loop.txt"), std::string::npos) << text;
}

struct LoopTextCase {
  const char* name;
  std::string bytes;
};

TEST_F(Streams, LoopTextsInEveryEncodingLoopTheStreamAtTheirPoints) {
  const std::vector<int16_t> file = MakeNoise("song.wav", 1.0, 6);
  const std::string text = "LOOPSTART=1000\r\nLOOPLENGTH=3000\r\n";
  const LoopTextCase cases[] = {
      {"utf-8 with mark", "\xEF\xBB\xBF" + text},
      {"utf-16le", testsupport::Utf16WithMark(text, false)},
      {"utf-16be", testsupport::Utf16WithMark(text, true)},
      {"shift-jis", std::string("\x83\x4C ") + text},  // a character whose second byte is "L"
  };
  for (const LoopTextCase& c : cases) {
    folder_.Write("song_loop.txt", c.bytes);
    const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "song.wav").c_str());
    ASSERT_GE(h, 0) << c.name;
    ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
    EXPECT_EQ(r->sources[0].loop_position, 1000) << c.name;
    EXPECT_EQ(r->sources[0].loop_start, 4000) << c.name;
    ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
    const std::vector<int16_t> out = Drive(4000 + 3000 + 3000);
    ExpectSamples(out, 0, file, 0, 4000, c.name);
    ExpectSamples(out, 4000, file, 1000, 3000, c.name);
    ExpectSamples(out, 7000, file, 1000, 3000, c.name);
    // Each pass ends at the loop start: 10,000 frames in, the stream stands at the loop position.
    EXPECT_EQ(ZiDiv::GetStreamSoundPositionBytes(h), 1000 * 2) << c.name;
    Drive(600);
    EXPECT_EQ(ZiDiv::GetStreamSoundPositionBytes(h), 1600 * 2) << c.name;
    // The handle's own position readers answer with the stream's position.
    EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 1600 * 2) << c.name;
    EXPECT_EQ(ZiDiv::GetSoundPositionMs(h), 1600 * 1000 / kRate) << c.name;
    ZiDiv::DeleteHandle(h);
  }
}

TEST_F(Streams, IgnoringLoopPointsKeepsASoundInMemory) {
  MakeNoise("fx.wav", 0.5, 7);
  folder_.Write("fx_loop.txt", "LOOPSTART=10\nLOOPLENGTH=100\n");
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue with_loop = ZiDiv::LoadSoundFileWithParams(&p, Wide(folder_.path() / "fx.wav").c_str(), 1, -1, 0);
  ASSERT_GE(with_loop, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(with_loop)->kind, 1);
  ZiDiv::SetNewSoundKeepDataType(1);
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue without = ZiDiv::LoadSoundFileWithParams(&p, Wide(folder_.path() / "fx.wav").c_str(), 1, -1, 0);
  ZiDiv::SetNewSoundKeepDataType(0);
  ASSERT_GE(without, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(without)->kind, 0);
}

// A load's millisecond pair comes before its sample pair; a load that ignores loop points
// applies neither and keeps the sound in memory.
TEST_F(Streams, ALoadsMillisecondLoopPairComesFirstAndIgnoringDropsBoth) {
  const std::string image = MonoImage(std::vector<int16_t>(4000, 7));
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  p.data_type = 2;
  p.loop_position_ms = 100;
  p.loop_start_ms = 300;
  p.loop_position_samples = 10;
  p.loop_start_samples = 20;
  const HandleValue h = ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->sources[0].loop_position, 100 * kRate / 1000);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->sources[0].loop_start, 300 * kRate / 1000);
  p.data_type = 0;
  p.ignore_loop_points = 1;
  const HandleValue kept = ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(kept)->kind, 0);
}

TEST_F(Streams, SamplerLoopOfTheDataIsApplied) {
  const std::vector<int16_t> v = RampFrames(2000, 11, 0);
  const std::string image = MonoImage(v, 500, 1500);  // the last taken as stored: where the jump happens
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(r->kind, 1);
  EXPECT_EQ(r->sources[0].loop_position, 500);
  EXPECT_EQ(r->sources[0].loop_start, 1500);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  const std::vector<int16_t> out = Drive(2600);
  ExpectSamples(out, 0, v, 0, 1500, "before the jump");
  ExpectSamples(out, 1500, v, 500, 1000, "after the jump");
}

// A loop stored in the data whose end lies past the data still loops: played as looping music,
// the stream plays to its end and goes on from the loop's start, again and again.
TEST_F(Streams, ADataLoopEndingPastTheDataLoopsFromTheEndBackToItsStart) {
  const std::vector<int16_t> v = RampFrames(2001, 13, 1);
  const std::string image = MonoImage(v, 500, 2600);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(r->kind, 1);
  EXPECT_EQ(r->sources[0].loop_position, 500);
  EXPECT_EQ(r->sources[0].repeat_count, -1);
  EXPECT_EQ(r->sources[0].loop_start, -1);  // past the end: refused, the data's end is the jump
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
  const std::vector<int16_t> out = Drive(2001 + 1501 + 1501 + 10);
  ExpectSamples(out, 0, v, 0, 2001, "to the end");
  ExpectSamples(out, 2001, v, 500, 1501, "first loop");
  ExpectSamples(out, 3502, v, 500, 1501, "second loop");
}

// A loop's jump written where the cursor stands (the ring had run dry exactly up to the write
// position when the refill came) is still seen when the cursor moves on: the position counts from
// the loop position, and the next pass of the loop jumps again.
TEST_F(Streams, AJumpWrittenWhereTheCursorStandsIsSeenOnceTheCursorMovesOn) {
  const std::vector<int16_t> v = RampFrames(9001, 3, 1);
  const std::string image = MonoImage(v, 1000, 6000);  // the first fill (6,000 frames) ends at the jump
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(r->kind, 1);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
  ASSERT_EQ(r->write_position, 12000);
  std::vector<int16_t> out = Render(6000);  // no refill meanwhile: the cursor reaches the write position
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(out[2 * i], v[static_cast<size_t>(i)]) << i;
  ZiDiv::UpdateStreamSounds();  // writes the jump at the cursor
  ASSERT_EQ(r->looped_back, 1);
  ASSERT_EQ(r->loop_back_offset, 12000u);
  out = Render(7);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(out[2 * i], v[static_cast<size_t>(1000 + i)]) << i;
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), (1000 + 7) * 2);
  const std::vector<int16_t> more = Drive(4993 + 3001);
  ExpectSamples(more, 0, v, 1007, 4993, "to the loop's end");
  ExpectSamples(more, 4993, v, 1000, 3001, "the next pass of the loop");
  ZiDiv::DeleteHandle(h);
}

TEST_F(Streams, LoopSettersConvertAnInMemorySoundAndCheckTheirRange) {
  const std::vector<int16_t> v = RampFrames(4000, 5, -9000);
  const std::string image = MonoImage(v);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_EQ(ZiDiv::GetSoundRecord(h)->kind, 0);
  ZiDiv::SetSoundVolumeDirect(8000, h);
  ZiDiv::SetSoundPan(300, h);
  ZiDiv::SetSoundFrequency(kRate, h);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  Render(10);
  EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(4000, h), -1);  // at the length
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->kind, 0);
  ASSERT_EQ(ZiDiv::SetSoundLoopPositionSamples(100, h), 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  EXPECT_EQ(r->kind, 1);
  EXPECT_EQ(r->header.handle, h);
  EXPECT_EQ(ZiDiv::GetSoundChannelVolume(0, h), 8000);
  EXPECT_EQ(ZiDiv::GetSoundPan(h), 300);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  struct Case {
    int64_t start;
    int result;
  };
  const Case cases[] = {{4000, -1}, {3999, 0}, {-2, -1}, {INT64_MAX, -1}, {-1, 0}, {2000, 0}};
  for (const Case& c : cases) EXPECT_EQ(ZiDiv::SetSoundLoopStartSamples(c.start, h), c.result) << c.start;
  EXPECT_EQ(ZiDiv::SetSoundLoopAreaSamples(300, 300, h, 0), -1);
  EXPECT_EQ(ZiDiv::SetSoundLoopAreaSamples(300, 200, h, 0), -1);
  EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(-5, h), -1);
  ASSERT_EQ(ZiDiv::SetSoundLoopAreaSamples(300, 700, h, 0), 0);
  ZiDiv::SetSoundVolumeDirect(10000, h);
  ZiDiv::SetSoundPan(0, h);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  const std::vector<int16_t> out = Drive(1200);
  ExpectSamples(out, 0, v, 0, 700, "to the loop start");
  ExpectSamples(out, 700, v, 300, 400, "from the loop position");
  EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(-1, h), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->sources[0].repeat_count, 0);
}

// The loop position is handed to the stream's decoder as a byte offset of its output, so that a
// decoder that keeps a look-ahead stream can move it toward the point the stream will seek back
// to; a refused point leaves the offset as it was.
TEST_F(Streams, ALoopPositionIsHandedToTheDecoderInBytes) {
  const std::vector<int16_t> v = RampFrames(3001, 7, -8000);  // odd length
  const std::string image = MonoImage(v);
  ZiDiv::SetNewSoundDataType(2);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ASSERT_EQ(ZiDiv::GetSoundRecord(h)->kind, 1);
  const ZiDiv::SoundConverter& converter = ZiDiv::GetSoundRecord(h)->sources[0].converter;
  struct Case {
    int64_t samples;
    int result;
    int64_t hint;  // bytes: samples x 2 (mono, 16 bits)
  };
  const Case cases[] = {{1, 0, 2}, {1501, 0, 3002}, {3000, 0, 6000}, {3001, -1, 6000}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(c.samples, h), c.result) << c.samples;
    EXPECT_EQ(converter.loop_back_hint, c.hint) << c.samples;
  }
  ZiDiv::DeleteHandle(h);
}

TEST_F(Streams, PositionsMoveOnlySingleSourceStreams) {
  const std::vector<int16_t> a = MakeNoise("a.wav", 1.0, 8);
  const std::string image = ReadFile(folder_.path() / "a.wav");
  ZiDiv::SetNewSoundDataType(2);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  Drive(400);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0), -1);  // already sounding
  ASSERT_EQ(ZiDiv::SetSoundPositionMs(500, h), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  const std::vector<int16_t> out = Drive(1000);
  ExpectSamples(out, 0, a, 4000, 1000, "after the move");
  EXPECT_EQ(ZiDiv::SetStreamSoundPositionBytes(-2, h), -1);
  EXPECT_EQ(ZiDiv::SetStreamSoundPositionBytes(int64_t{kRate} * 2 * 2, h), -1);
  Drive(5000);
  EXPECT_LE(ZiDiv::GetStreamSoundPositionMs(h), ZiDiv::GetSoundLengthMs(h));

  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue two = ZiDiv::CreateSoundHandle(0, 0, 0);
  ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, two, 2, -1, 0);
  ZiDiv::AddStreamSoundMemImage(&p, image.data(), static_cast<int64_t>(image.size()), 0, two, 2, -1, 0);
  ZiDiv::PlaySoundHandle(two, ZiDiv::kPlayTypeBack, 1);
  Drive(100);
  EXPECT_EQ(ZiDiv::SetStreamSoundPositionBytes(0, two), -1);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(two), 1);
  EXPECT_EQ(ZiDiv::SetSoundLoopPositionSamples(5, two), -1);
}

TEST_F(Streams, StopWithFinishEndsALoopingStreamAtTheEndOfItsData) {
  const std::vector<int16_t> a = MakeNoise("a.wav", 0.5, 9);
  // Looping by its play type alone, and looping between loop points (from its end back to its
  // first sample), which only the finish request ends.
  for (const bool loop_points : {false, true}) {
    if (loop_points) folder_.Write("a_loop.txt", "LOOPSTART=0\nLOOPEND=" + std::to_string(a.size()) + "\n");
    const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "a.wav").c_str());
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::GetSoundRecord(h)->sources[0].repeat_count, loop_points ? -1 : 0);
    ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
    Drive(1000);
    ZiDiv::StopSoundHandle(h, 1);
    const std::vector<int16_t> out = Drive(12000);
    ExpectSamples(out, 0, a, 1000, a.size() - 1000, "the rest of the pass");
    // The pass that was written ahead before the stop still plays; nothing follows it.
    size_t end = a.size() - 1000;
    if (out[end] != 0) {
      ExpectSamples(out, end, a, 0, a.size(), "the pass written ahead");
      end += a.size();
    }
    for (size_t i = end; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i << (loop_points ? " between loop points" : "");
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ZiDiv::DeleteHandle(h);
  }
}

// A stop that let the data run out does not hold for the next play: played again, the stream
// loops between its loop points (1,000 to 3,000 here) as before, instead of turning back to its
// first sample.
TEST_F(Streams, APlayAfterAFinishingStopLoopsBetweenTheLoopPointsAgain) {
  const std::vector<int16_t> a = MakeNoise("again.wav", 0.5, 11);
  folder_.Write("again_loop.txt", "LOOPSTART=1000\nLOOPEND=3000\n");
  const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "again.wav").c_str());
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
  Drive(500);
  ZiDiv::StopSoundHandle(h, 1);
  Drive(12000);
  ASSERT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
  const std::vector<int16_t> out = Drive(3000 + 2000 + 2000);
  ExpectSamples(out, 0, a, 0, 3000, "the first pass");
  ExpectSamples(out, 3000, a, 1000, 2000, "the second pass");
  ExpectSamples(out, 5000, a, 1000, 2000, "the third pass");
  ZiDiv::DeleteHandle(h);
}

// A stream that played to the end of its data once, played again with the loop type and no
// restart, starts over from its first sample and loops.
TEST_F(Streams, ALoopPlayAfterTheStreamEndedStartsOverFromItsFirstSample) {
  const std::vector<int16_t> a = MakeNoise("ended.wav", 0.25, 4);
  const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "ended.wav").c_str());
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  Drive(static_cast<int>(a.size()) + 4000);
  ASSERT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 0), 0);
  const std::vector<int16_t> out = Drive(static_cast<int>(a.size()) * 2);
  ExpectSamples(out, 0, a, 0, a.size(), "first pass");
  ExpectSamples(out, a.size(), a, 0, a.size(), "second pass");
  ZiDiv::StopSoundHandle(h, 0);
}

// A stream's play takes the values pending for the next play (a channel's volume, the pan, the
// frequency) once and its stored values on the play after, and clears what it took; a play with
// a restart mode other than 0 and 1 stops the stream and plays on from where it stood instead
// of from its first sample.
TEST_F(Streams, AStreamPlayTakesTheNextPlayValuesOnceAndModeTwoPlaysOnWhereItStood) {
  const std::vector<int16_t> v = RampFrames(12000, 1, 1);
  const HandleValue h = StreamFromImage(MonoImage(v));
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(ZiDiv::SetNextPlaySoundPan(10000, h), 0);  // right only: the left is silent
  ASSERT_EQ(ZiDiv::SetNextPlaySoundFrequency(2 * kRate, h), 0);
  ASSERT_EQ(ZiDiv::SetNextPlaySoundChannelVolume(1, -3000, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(r->next_pan_set, 0);
  EXPECT_EQ(r->next_frequency_set, 0);
  EXPECT_EQ(r->next_volume_set[1], 0);
  EXPECT_EQ(r->buffers[0].pan, 10000);
  EXPECT_EQ(r->buffers[0].channel_volumes[1], -3000);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), 2 * kRate);
  EXPECT_EQ(Drive(100), std::vector<int16_t>(100, 0));
  // The next play: the stored centre pan, full volume and the data's own rate.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(r->buffers[0].pan, 0);
  EXPECT_EQ(r->buffers[0].channel_volumes[1], 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), kRate);
  ExpectSamples(Drive(400), 0, v, 0, 400, "the stored values");  // whole renders of 200 frames
  // Mode 2 on a playing stream: stopped, and played on from the frame it stood at.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 2), 0);
  ExpectSamples(Drive(200), 0, v, 400, 200, "mode 2 goes on");
  // Mode 1 starts from the first sample.
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ExpectSamples(Drive(200), 0, v, 0, 200, "mode 1 starts over");
  ZiDiv::DeleteHandle(h);
}

// Background music read whole into memory (any name not ending in "wav") holds no file open once
// loaded; one streamed from its file (a name ending in "wav", in any letter case) holds that file
// open until the handle is deleted.
TEST_F(Streams, OnlyAStreamReadFromItsFileKeepsTheFileOpen) {
  MakeNoise("song.wav", 0.5, 2);
  std::filesystem::copy_file(folder_.path() / "song.wav", folder_.path() / "song.bgm");
  std::filesystem::copy_file(folder_.path() / "song.wav", folder_.path() / "LOUD.WaV");
  const auto open_files = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  struct Case {
    const char* name;
    int file_stream;
    size_t held;  // files open while the handle lives
  };
  const Case cases[] = {{"song.bgm", 0, 0}, {"song.wav", 1, 1}, {"LOUD.WaV", 1, 1}};  // "wav" in any case
  // A first load opens what the file layer keeps for good (its watch of the folders).
  ZiDiv::DeleteHandle(ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "song.bgm").c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = open_files();
    const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / c.name).c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->kind, 1);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->file_stream, c.file_stream);
    EXPECT_EQ(open_files(), before + c.held);
    ZiDiv::DeleteHandle(h);
    EXPECT_EQ(open_files(), before);
  }
}

// A sound file asked for more than ten play buffers gets ten (a file image so asked is refused,
// as the sound handle tests show).
TEST_F(Streams, ASoundFileAskedForMoreThanTenBuffersGetsTen) {
  folder_.Write("blip.wav", MonoImage(RampFrames(300, 3, 1)));
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  ASSERT_EQ(p.data_type, 0);
  for (const int asked : {11, 64}) {
    const HandleValue h = ZiDiv::LoadSoundFileWithParams(&p, Wide(folder_.path() / "blip.wav").c_str(), asked, -1, 0);
    ASSERT_GE(h, 0) << asked;
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->kind, 0);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->buffer_count, 10) << asked;
    ZiDiv::DeleteHandle(h);
  }
}

// A looping stream whose loop points are taken away while it plays goes on to the end of its
// data and starts again from its first sample; the position it reports from then on counts from
// that start, however far the last jump to its loop position stood.
TEST_F(Streams, ALoopingStreamTurningBackToItsFirstSourceCountsItsPositionFromThere) {
  const std::vector<int16_t> v = RampFrames(4000, 1, 1);
  const HandleValue h = StreamFromImage(MonoImage(v));
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::SetSoundLoopAreaSamples(1000, 3000, h, 0), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
  std::vector<int16_t> heard = Drive(3200);
  ExpectSamples(heard, 3000, v, 1000, 200, "the first jump to the loop position");
  // The ring holds the second jump already (at output frame 5000); the data after it runs on.
  ASSERT_EQ(ZiDiv::SetSoundLoopPositionSamples(-1, h), 0);
  ASSERT_EQ(ZiDiv::SetSoundLoopStartSamples(-1, h), 0);
  heard = Drive(5400);
  ExpectSamples(heard, 5000 - 3200, v, 1000, 3000, "the second jump, then on to the end");
  ExpectSamples(heard, 8000 - 3200, v, 0, 600, "from the first sample again");
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 600 * 2);
  ZiDiv::DeleteHandle(h);
}

// Background music named in the narrow text format loads as the wide name does, from a short
// path and from one of more than 512 characters (which takes memory of its own for the wide
// name).
TEST_F(Streams, BackgroundMusicLoadsByItsNarrowNameShortOrLong) {
  const std::vector<int16_t> v = RampFrames(3000, 2, 5);
  std::filesystem::path deep = folder_.path();
  for (int i = 0; i < 7; ++i) deep /= std::string(90, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  const std::string image = MonoImage(v);
  for (const std::filesystem::path& folder : {folder_.path(), deep}) {
    const std::string path = (folder / "tune.wav").string();
    SCOPED_TRACE(path.size());
    std::ofstream(path, std::ios::binary) << image;
    const HandleValue h = ZiDiv::LoadBgmSound(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->file_stream, 1);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    ExpectSamples(Drive(2000), 0, v, 0, 2000, "the music");
    ZiDiv::DeleteHandle(h);
  }
  EXPECT_GT((deep / "tune.wav").string().size(), 600u);
  EXPECT_EQ(ZiDiv::LoadBgmSound((deep / "none.wav").string().c_str()), -1);
}

// A file image loaded into a handle that exists already (create 0) answers 0, not a handle, and
// the handle then plays the sound.
TEST_F(Streams, AFileImageLoadedIntoAGivenHandleAnswersZeroAndPlays) {
  const std::vector<int16_t> v = RampFrames(2001, 3, 7);
  const std::string image = MonoImage(v);
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::LoadSoundMemImageWithParams(&p, 0, h, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ExpectSamples(Drive(2000), 0, v, 0, 2000, "the loaded sound");
  ZiDiv::DeleteHandle(h);
}

namespace stalling {

// A memory stream whose reads give nothing from a set offset on, while its end is not reached.
int64_t g_stall_at = 0;
size_t Read(void* destination, size_t size, size_t count, void* stream) {
  auto* memory = static_cast<ZiDiv::MemoryStream*>(stream);
  if (memory->position >= g_stall_at) return 0;
  const size_t room = static_cast<size_t>(g_stall_at - memory->position) / size;
  return ZiDiv::GetMemoryStreamDataOps().read(destination, size, count < room ? count : room, stream);
}

}  // namespace stalling

TEST_F(Streams, ASourceThatStopsGivingDataEndsInsteadOfHanging) {
  const std::vector<int16_t> v = RampFrames(8000, 1, 1);
  const std::string image = MonoImage(v);
  stalling::g_stall_at = 44 + 2 * 3000;  // after 3,000 samples
  ZiDiv::StreamDataOps ops = ZiDiv::GetMemoryStreamDataOps();
  ops.read = stalling::Read;
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  const ZiDiv::StreamData data{ops, stream};
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
  int close = 0;
  ASSERT_EQ(ZiDiv::AddStreamSound(&p, &data, 0, h, 3, &close, -1, 0), 0);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
  const std::vector<int16_t> out = Drive(8000);
  ExpectSamples(out, 0, v, 0, 3000, "before the stall");
  for (size_t i = 3000; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ZiDiv::DeleteHandle(h);
  ZiDiv::CloseMemoryStream(stream);
}

// Streams of one format share a ring: each joiner plays through the owner's one-second ring
// (a file source too, whose own ring would be thirteen seconds), takes it over from the owner,
// and the owner, deleted while shared, lives on until its last joiner goes.
TEST_F(Streams, StreamsSharingARingPlayThroughItInTurn) {
  const std::vector<int16_t> a = MakeNoise("a.wav", 1.5, 12), b = MakeNoise("b.wav", 1.25, 13);
  const std::string image_a = ReadFile(folder_.path() / "a.wav"), image_b = ReadFile(folder_.path() / "b.wav");
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue owner = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_a.data(), static_cast<int64_t>(image_a.size()), 0, owner, 2, -1, 0), 0);
  const HandleValue memory_joiner = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_b.data(), static_cast<int64_t>(image_b.size()), 0, memory_joiner, 2,
                                          owner, 0),
            0);
  const HandleValue file_joiner = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(ZiDiv::AddStreamSoundFile(&p, Wide(folder_.path() / "b.wav").c_str(), 0, file_joiner, 3, owner, 0), 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(owner)->share_count, 2);
  for (HandleValue joiner : {memory_joiner, file_joiner}) {
    const ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(joiner);
    EXPECT_EQ(r->ring_owner, owner);
    EXPECT_EQ(r->ring_size, static_cast<uint32_t>(kRate * 2));
    EXPECT_EQ(r->buffers[0].valid, 0);  // no ring of its own
  }
  ASSERT_EQ(ZiDiv::PlaySoundHandle(owner, ZiDiv::kPlayTypeBack, 1), 0);
  ExpectSamples(Drive(2000), 0, a, 0, 2000, "the owner");
  for (HandleValue joiner : {memory_joiner, file_joiner}) {
    ASSERT_EQ(ZiDiv::PlaySoundHandle(joiner, ZiDiv::kPlayTypeBack, 1), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(owner), -1);  // the ring is the joiner's now
    const std::vector<int16_t> out = Drive(static_cast<int>(b.size()) + 3000);
    ExpectSamples(out, 0, b, 0, b.size(), joiner == file_joiner ? "the file joiner" : "the memory joiner");
    for (size_t i = b.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(joiner), 0);
  }
  ASSERT_EQ(ZiDiv::DeleteHandle(owner), 0);
  ASSERT_NE(ZiDiv::GetSoundRecord(owner), nullptr);
  EXPECT_EQ(ZiDiv::GetSoundRecord(owner)->delete_pending, 1);
  ZiDiv::DeleteHandle(memory_joiner);
  ASSERT_NE(ZiDiv::GetSoundRecord(owner), nullptr);
  ZiDiv::DeleteHandle(file_joiner);
  EXPECT_EQ(ZiDiv::GetSoundRecord(owner), nullptr);
}

namespace counting {

// The file stream operations, counting the closes of the streams they are given.
int g_closes = 0;
int Close(void* stream) {
  ++g_closes;
  return ZiDiv::GetFileStreamDataOps().close(stream);
}

}  // namespace counting

// A source of another format is refused; a stream the caller gave to be decoded from (data
// type 3) stays open for the caller, which closes it once.
TEST_F(Streams, ARefusedFileSourceLeavesTheCallersStreamOpen) {
  MakeNoise("a.wav", 0.2, 14);
  testsupport::WaveLayout other;
  other.channels = 2;
  other.rate = kRate;
  folder_.Write("other.wav", testsupport::MakeWaveImage(other, std::vector<uint8_t>(4000, 3)));
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  const HandleValue h = ZiDiv::CreateSoundHandle(0, 0, 0);
  ASSERT_EQ(ZiDiv::AddStreamSoundFile(&p, Wide(folder_.path() / "a.wav").c_str(), 0, h, 3, -1, 0), 0);
  ZiDiv::StreamDataOps ops = ZiDiv::GetFileStreamDataOps();
  ops.close = counting::Close;
  const ZiDiv::StreamData data{ops, ZiDiv::CallStreamOpen(Wide(folder_.path() / "other.wav").c_str(), 0, 1, 0)};
  ASSERT_NE(data.stream, nullptr);
  counting::g_closes = 0;
  int close = -1;
  EXPECT_EQ(ZiDiv::AddStreamSound(&p, &data, 0, h, 3, &close, -1, 0), -1);
  EXPECT_EQ(counting::g_closes, 0);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->source_count, 1);
  // The stream still reads.
  uint8_t head[4] = {};
  ASSERT_EQ(data.ops.seek(data.stream, 0, ZiDiv::kSeekFromStart), 0);
  EXPECT_EQ(data.ops.read(head, 1, 4, data.stream), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "RIFF");
  data.ops.close(data.stream);
  EXPECT_EQ(counting::g_closes, 1);
  // Through the file adder the refused file is closed once, by the adder.
  EXPECT_EQ(ZiDiv::AddStreamSoundFile(&p, Wide(folder_.path() / "other.wav").c_str(), 0, h, 3, -1, 0), -1);
  EXPECT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
}

// The ring's fill targets: the first fill after a start writes 0.75 s (12.75 s for a file
// stream), and once the cursor has come within the top-up target (0.375 s, 12 s) of the write
// position a refill tops it up to that target; farther away it writes 1/8 s, never more than the
// fill target ahead.
TEST_F(Streams, RefillsKeepTheRingFilledToItsTargets) {
  MakeNoise("long.wav", 30.0, 15);
  const std::string image = ReadFile(folder_.path() / "long.wav");
  struct Case {
    const char* name;
    bool file;
    int fill, topup;  // bytes at 16,000 bytes a second
  };
  const Case cases[] = {{"memory", false, 12000, 6000}, {"file", true, 204000, 192000}};
  for (const Case& c : cases) {
    HandleValue h = -1;
    if (c.file) {
      h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "long.wav").c_str());
    } else {
      ZiDiv::SetNewSoundDataType(2);
      h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
      ZiDiv::SetNewSoundDataType(0);
    }
    ASSERT_GE(h, 0) << c.name;
    ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0) << c.name;
    EXPECT_EQ(r->write_position, c.fill) << c.name;
    EXPECT_EQ(r->safe_position, 0) << c.name;
    // 1,000 frames in: far from the write position, an eighth of a second more.
    Render(1000);
    ZiDiv::UpdateStreamSounds();
    EXPECT_EQ(r->write_position, (c.fill + 2000) % static_cast<int>(r->ring_size)) << c.name;
    EXPECT_EQ(r->safe_position, 2000) << c.name;
    // Let the cursor come within the top-up target (1,501 frames inside it): the distance and
    // the target are compared in 1/512 s, and what is missing is written in whole blocks.
    const int write = c.fill + 2000;
    const int cursor_frames = write / 2 - (c.topup / 2 - 1501);
    Render(cursor_frames - 1000);
    ZiDiv::UpdateStreamSounds();
    const int distance512 = (write - cursor_frames * 2) * 512 / 16000;
    const int amount = (c.topup * 512 / 16000 - distance512) * 16000 / 512 / 2 * 2;
    EXPECT_EQ(r->write_position, (write + amount) % static_cast<int>(r->ring_size)) << c.name;
    ZiDiv::DeleteHandle(h);
  }
}

// Refilled every 10 ms, a memory stream keeps at least its top-up target (0.375 s, 6,000 bytes
// here) ahead of the play cursor after each refill, also while its write position has wrapped
// round the ring ahead of the cursor, and never writes over data not played yet. The least it
// may fall short by is the refill's own rounding: the distance is measured in whole 1/512 s
// (31.25 bytes here) and the amount cut to whole blocks, together less than 2 bytes.
TEST_F(Streams, RefillsKeepTheTopUpTargetAheadAcrossTheRingsWrap) {
  const HandleValue h = StreamFromImage(MonoImage(RampFrames(40000, 1, 1)));
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(r->ring_size, 16000u);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  int wraps = 0;
  int32_t last_write = r->write_position;
  for (int pass = 0; pass < 300; ++pass) {  // 3 seconds
    Render(80);
    ZiDiv::UpdateStreamSounds();
    uint32_t cursor = 0;
    ASSERT_EQ(ZiDiv::GetSoundBufferPosition(&r->buffers[0], &cursor, nullptr), 0);
    const uint32_t ahead = (static_cast<uint32_t>(r->write_position) + r->ring_size - cursor) % r->ring_size;
    ASSERT_GT(ahead, 6000u - 2u) << "pass " << pass;
    ASSERT_LE(ahead, r->ring_size - 2u) << "pass " << pass;
    if (r->write_position < last_write) ++wraps;
    last_write = r->write_position;
  }
  EXPECT_GE(wraps, 2);
  ZiDiv::DeleteHandle(h);
}

// A memory stream's ring holds one second of its data, its first fill 0.75 s and each refill
// step 1/8 s, the last two cut down to whole blocks of the data's format, also where a second of
// it does not divide evenly. The safe position keeps 0.75 s behind the write position rounded up
// to whole blocks instead, so where 0.75 s is no whole number of blocks it lies a block earlier
// than the write position less the first fill.
TEST_F(Streams, TheFirstFillAndTheRefillStepAreWholeBlocksOfTheDatasFormat) {
  struct Case {
    int channels, bits, rate;
    int ring, fill, step;  // bytes
    int safe_distance;     // bytes: 0.75 s rounded up to whole blocks
  };
  const Case cases[] = {
      {1, 16, 22050, 44100, 33074, 5512, 33076},  // 33,075 bytes cut to blocks of 2
      {2, 8, 11025, 22050, 16536, 2756, 16538},   // 16,537.5
      {1, 8, 11025, 11025, 8268, 1378, 8268},     // 8,268.75 and 1,378.125
      {2, 16, 7001, 28004, 21000, 3500, 21004},   // 21,003 and 3,500.5 cut to blocks of 4
      {1, 16, 8000, 16000, 12000, 2000, 12000},   // even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits at " + std::to_string(c.rate));
    testsupport::WaveLayout layout;
    layout.channels = c.channels;
    layout.bits = c.bits;
    layout.rate = c.rate;
    // A second and a half of data: more than the ring.
    const size_t bytes = static_cast<size_t>(c.rate) * 3 / 2 * static_cast<size_t>(c.channels * c.bits / 8);
    const HandleValue h = StreamFromImage(testsupport::MakeWaveImage(layout, std::vector<uint8_t>(bytes, 0x40)));
    ASSERT_GE(h, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectRingFillAndStep(h, c.ring, c.fill, c.step, c.safe_distance));
  }
}

// A background music stream read from its .wav file fills its 13-second ring 12.75 s ahead and
// keeps that distance behind its write position rounded up to whole blocks, while the fill itself
// is rounded down: at 22,050 Hz mono 16-bit, 12.75 s is 562,275 bytes, so the first fill is
// 562,274 bytes and the safe position lies 562,276 bytes behind the write position. A tenth of a
// second in, the cursor is far from the write position: one 1/8 s step (5,512.5 bytes cut to
// 5,512) more.
TEST_F(Streams, AFileStreamKeepsItsFillTargetRoundedUpBehindTheWritePosition) {
  struct Case {
    int rate;
    int ring, fill, step, safe_distance;  // bytes
  };
  const Case cases[] = {
      {22050, 573300, 562274, 5512, 562276},
      {8000, 208000, 204000, 2000, 204000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.rate = c.rate;
    folder_.Write("long.wav", testsupport::MakeWaveImage(layout, std::vector<uint8_t>(static_cast<size_t>(c.rate) * 2 * 14, 0x40)));
    const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "long.wav").c_str());
    ASSERT_GE(h, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectRingFillAndStep(h, c.ring, c.fill, c.step, c.safe_distance));
  }
}

// A stream plays its whole data, then silence, and ends, wherever its data stops against the
// ring (1 s, 8,000 frames here), the first fill (0.75 s) and the 1/8 s refill steps: with no
// data at all (the end lies where the cursor stands), a lone sample, one short of the first
// fill, exactly the first fill (the end is found by the next refill, which copies nothing), the
// first fill and one step, exactly the ring, and one past it.
TEST_F(Streams, AStreamEndsAfterItsLastSampleWhereverItsDataStops) {
  for (const size_t frames : {size_t{0}, size_t{1}, size_t{5999}, size_t{6000}, size_t{7000}, size_t{8000}, size_t{8001}}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::vector<int16_t> v = RampFrames(frames, 3, 1);  // never 0
    const std::string image = MonoImage(v);
    const HandleValue h = StreamFromImage(image);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
    const std::vector<int16_t> out = Drive(static_cast<int>(frames) + 9000);
    ExpectSamples(out, 0, v, 0, frames, "the data");
    for (size_t i = frames; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ZiDiv::DeleteHandle(h);
  }
}

// A looping stream with no data loops on nothing: every refill returns (its sources are tried a
// bounded number of times), the output is silent, the stream sounds until it is stopped, and a
// stop ends it.
TEST_F(Streams, ALoopingStreamWithNoDataPlaysSilenceUntilStopped) {
  const std::string image = MonoImage({});
  const HandleValue h = StreamFromImage(image);
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
  const std::vector<int16_t> out = Drive(3 * 8000 + 321);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ZiDiv::DeleteHandle(h);
}

// A stream of 8-bit data is followed, once its data has ended, by silence of the value 127.
TEST_F(Streams, AnEightBitStreamEndsInSilenceOf127) {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.bits = 8;
  layout.rate = kRate;
  std::vector<uint8_t> data(3001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(200 - i % 50);
  const std::string image = testsupport::MakeWaveImage(layout, data);
  ZiDiv::SetNewSoundDataType(2);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  ASSERT_EQ(r->end_written, 1);  // all of it fits the first fill
  ASSERT_EQ(r->end_offset, 3001u);
  const uint8_t* ring = r->buffers[0].wave->samples;
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(ring[3001 + i], 127) << i;  // an eighth of a second
}

// While the sounds are paused a stream answers as it was; played again and stopped meanwhile, it
// is silent and stays so when the sounds resume.
TEST_F(Streams, APausedStreamAnswersAsItWasAndAStopEndsThePause) {
  MakeNoise("a.wav", 2.0, 16);
  const std::string image = ReadFile(folder_.path() / "a.wav");
  ZiDiv::SetNewSoundDataType(2);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  Drive(100);
  ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
  EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&ZiDiv::GetSoundRecord(h)->buffers[0]), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(Drive(100), std::vector<int16_t>(100, 0));
}

// A stream paused with the window answers as sounding; stopped while paused it answers silent
// and stays silent when the sounds resume, whether it plays through its own ring or through the
// ring of another stream (whose record holds the ring's pause).
TEST_F(Streams, AStreamStoppedWhilePausedStaysSilentWhenTheSoundsResume) {
  MakeNoise("a.wav", 2.0, 12);
  MakeNoise("b.wav", 2.0, 13);
  const std::string image_a = ReadFile(folder_.path() / "a.wav"), image_b = ReadFile(folder_.path() / "b.wav");
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "a shared ring" : "its own ring");
    ZiDiv::SoundLoadParams p;
    ZiDiv::InitSoundLoadParams(&p);
    const HandleValue owner = ZiDiv::CreateSoundHandle(0, 0, 0);
    ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_a.data(), static_cast<int64_t>(image_a.size()), 0, owner, 2, -1, 0), 0);
    HandleValue h = owner;
    if (shared) {
      h = ZiDiv::CreateSoundHandle(0, 0, 0);
      ASSERT_EQ(ZiDiv::AddStreamSoundMemImage(&p, image_b.data(), static_cast<int64_t>(image_b.size()), 0, h, 2, owner, 0), 0);
    }
    ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1), 0);
    Drive(123);
    ASSERT_EQ(ZiDiv::PauseAllSounds(1), 0);
    EXPECT_EQ(Drive(77), std::vector<int16_t>(77, 0));
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
    ASSERT_EQ(ZiDiv::StopSoundHandle(h, 0), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(ZiDiv::PauseAllSounds(0), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(Drive(301), std::vector<int16_t>(301, 0));
    if (h != owner) ZiDiv::DeleteHandle(h);
    ZiDiv::DeleteHandle(owner);
  }
}

// Background music whose file stores a sampler loop (decoded from the file) gets that loop.
TEST_F(Streams, BackgroundMusicTakesTheLoopItsFileStores) {
  const std::vector<int16_t> v = RampFrames(3000, 9, 3);
  folder_.Write("looped.wav", MonoImage(v, 700, 2100));
  const HandleValue h = ZiDiv::LoadBgmSoundWide(Wide(folder_.path() / "looped.wav").c_str());
  ASSERT_GE(h, 0);
  ZiDiv::SoundHandleData* r = ZiDiv::GetSoundRecord(h);
  EXPECT_EQ(r->file_stream, 1);
  EXPECT_EQ(r->sources[0].loop_position, 700);
  EXPECT_EQ(r->sources[0].loop_start, 2100);
  ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
  const std::vector<int16_t> out = Drive(2100 + 1400 + 100);
  ExpectSamples(out, 0, v, 0, 2100, "to the loop start");
  ExpectSamples(out, 2100, v, 700, 1400, "from the loop position");
}

// Past the end of its data (the silence after it), a stream's position in milliseconds stands
// at its length.
TEST_F(Streams, ThePositionInMillisecondsNeverPassesTheLength) {
  const std::string image = MonoImage(std::vector<int16_t>(4001, 100));
  ZiDiv::SetNewSoundDataType(2);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ZiDiv::SetNewSoundDataType(0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  Render(4001 + 300);  // into the silence, with no refill to notice the end
  EXPECT_EQ(ZiDiv::GetStreamSoundPositionBytes(h), (4001 + 300) * 2);
  EXPECT_EQ(ZiDiv::GetSoundLengthMs(h), 4001 * 1000 / kRate);
  EXPECT_EQ(ZiDiv::GetStreamSoundPositionMs(h), ZiDiv::GetSoundLengthMs(h));
}

// Turned into a stream by a loop point, a sound keeps its frequency and its position.
TEST_F(Streams, ATurnedSoundKeepsItsFrequencyAndPosition) {
  const std::vector<int16_t> v = RampFrames(4000, 3, 1);
  const std::string image = MonoImage(v);
  const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_EQ(ZiDiv::SetSoundFrequency(kRate / 2, h), 0);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  Render(300);  // 150 frames of data at half the rate
  ASSERT_EQ(ZiDiv::GetSoundPositionBytes(h), 300);
  ASSERT_EQ(ZiDiv::SetSoundLoopPositionSamples(10, h), 0);
  ASSERT_EQ(ZiDiv::GetSoundRecord(h)->kind, 1);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(h), kRate / 2);
  EXPECT_EQ(ZiDiv::GetSoundPositionBytes(h), 300);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 0), 0);
  const std::vector<int16_t> out = Drive(4);
  EXPECT_EQ(out[0], v[150]);
  EXPECT_EQ(out[2], v[151]);
}

TEST_F(Streams, ASoundOf180SecondsStaysInMemoryAndOneOf181Streams) {
  for (int seconds : {180, 181}) {
    const std::string name = "long" + std::to_string(seconds) + ".wav";
    MakeNoise(name, seconds, 11);
    const std::string image = ReadFile(folder_.path() / name);
    const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundRecord(h)->kind, seconds == 180 ? 0 : 1) << seconds;
    EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), int64_t{seconds} * kRate);
    ZiDiv::DeleteHandle(h);
  }
}

// At a rate whose eighth of a second is no whole number of frames (11,025 Hz: 1,378.125), the
// silence written after the data's end steps round the ring by uneven amounts; it never reaches
// the frames still to be played, so the whole data is heard before the silence, wherever the
// data ends and whether the refills come often or seldom.
class OddRateStreams : public sound_test::SoundModuleTest {
 protected:
  static constexpr int kOddRate = 11025;
  void SetUp() override { StartModule(sound_test::Layout(2, kOddRate, 16, 16, 0)); }
};

TEST_F(OddRateStreams, TheDataBeforeTheEndIsHeardWholeWhenTheEighthsDoNotDivideTheRing) {
  for (const int pass_frames : {101, 200, 441}) {
    for (const size_t frames : {size_t{1}, size_t{4000}, size_t{8267}, size_t{8269}, size_t{9647}, size_t{11025},
                                size_t{12403}, size_t{20001}}) {
      SCOPED_TRACE(std::to_string(frames) + " frames, refills every " + std::to_string(pass_frames));
      std::vector<int16_t> v(frames);
      for (size_t i = 0; i < frames; ++i) v[i] = static_cast<int16_t>((i * 7) % 30000 + 1);  // never 0
      testsupport::WaveLayout layout;
      layout.channels = 1;
      layout.rate = kOddRate;
      const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
      ZiDiv::SetNewSoundDataType(2);
      const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
      ZiDiv::SetNewSoundDataType(0);
      ASSERT_GE(h, 0);
      ASSERT_EQ(ZiDiv::GetSoundRecord(h)->kind, 1);
      ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
      std::vector<int16_t> left;
      while (left.size() < frames + 2 * kOddRate) {
        ZiDiv::UpdateStreamSounds();
        const std::vector<int16_t> out = Render(pass_frames);
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
      }
      for (size_t i = 0; i < frames; ++i) ASSERT_EQ(left[i], v[i]) << "output frame " << i;
      for (size_t i = frames; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << "output frame " << i;
      EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
      ZiDiv::DeleteHandle(h);
    }
  }
}

}  // namespace stream_test
