// The media framework's decoder at the end of the converter's order: FLAC, AAC in M4A, WMA and
// WAVE with mu-law and A-law data, made by ffmpeg, decode through the converter's whole order
// exactly as ffmpeg decodes them to 16-bit PCM, whole, in steps, and after seeks (with the graph
// decoding before it skipped, which takes these files first, and the codec decoding of WAVE
// data, which takes the mu-law and A-law files); the byte stream's own rules; and data no
// decoder takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_converter_mf.h"
#include "platform/mf/mf_api.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/temp_folder.h"

namespace media_framework_decoder_test {

using sound_test::Decoder;
using sound_test::ReadAll;

using Made = sound_test::FfmpegFile;

// The decoders ahead of the media framework's that take some of these files.
constexpr int kBeforeTheMediaFramework = ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipAcmWave;

class MediaFrameworkDecoder : public testing::Test {
 protected:
  // Encodes 3 s of a tone over noise (stereo, or the given channels) with the codec, and
  // decodes the result with ffmpeg to 16-bit PCM at its own rate.
  Made Make(const std::string& name, const std::string& codec_options, int channels = 2, int rate = 44100) {
    return sound_test::MakeFfmpegTone(folder_.path(), name, codec_options, channels, rate, 3, 7);
  }
  testsupport::TempFolder folder_;
};

TEST_F(MediaFrameworkDecoder, EachFormatDecodesAsFfmpegDoesWholeInStepsAndAfterSeeks) {
  struct Case {
    const char* name;
    const char* options;
    int channels;
    int rate;
  };
  const Case cases[] = {
      {"tone.flac", "-c:a flac", 2, 44100},
      {"tone-24.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", 1, 48000},
      // Without noise substitution, whose decoded noise depends on everything decoded before,
      // so that the data after a seek is the same as in a decode from the start.
      {"tone.m4a", "-c:a aac -b:a 128k -aac_pns 0", 2, 44100},
      {"mulaw.wav", "-c:a pcm_mulaw", 1, 8000},
      {"alaw.wav", "-c:a pcm_alaw", 2, 22050},
      // Frames that do not divide 4,096 bytes: 6 x 2 = 12 (a block of 4,104), 3 x 2 = 6 (4,098).
      {"six.flac", "-c:a flac", 6, 44100},
      {"three.flac", "-c:a flac", 3, 22050},
      // Cut at 2.99998 s: the duration, in 100 ns units, gives no whole number of frames.
      {"six-cut.flac", "-c:a flac -t 2.99998", 6, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = Make(c.name, c.options, c.channels, c.rate);
    ASSERT_GT(made.reference.size(), 1000u);
    {
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
      const ZiDiv::SoundFormat* format = ZiDiv::SoundConverter_GetFormat(d.get());
      EXPECT_EQ(format->tag, 1);
      EXPECT_EQ(format->channels, c.channels);
      EXPECT_EQ(format->samples_per_second, static_cast<uint32_t>(c.rate));
      EXPECT_EQ(format->bits_per_sample, 16);
      EXPECT_EQ(format->block_align, c.channels * 2);
      EXPECT_EQ(format->average_bytes_per_second, static_cast<uint32_t>(c.rate * c.channels * 2));
      // The block is the smallest whole number of frames of at least 4,096 bytes.
      EXPECT_EQ(d.get()->block_size % format->block_align, 0);
      EXPECT_GE(d.get()->block_size, 4096);
      EXPECT_LT(d.get()->block_size, 4096 + format->block_align);
      // The total comes from the duration: within a frame's worth of codec padding of the data.
      const int64_t total = ZiDiv::SoundConverter_GetDestSize(d.get());
      EXPECT_EQ(d.get()->block_size, (4096 + format->block_align - 1) / format->block_align * format->block_align);
      EXPECT_EQ(total % format->block_align, 0);  // whole frames: a whole decode never ends inside one
      EXPECT_NEAR(static_cast<double>(total), made.reference.size() * 2.0, c.rate * c.channels * 2 * 0.05);
      // In odd steps, to the end.
      EXPECT_EQ(d.Decode(1234 * c.channels * 2), made.reference);
      EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
    }
    {
      // After seeks both ways, sample for sample from the sample asked for.
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      sound_test::ExpectSeeksMatch(d, made.reference, c.channels, 8, 4000);
    }
  }
}

// WMA keeps its packets' times in milliseconds, so the data after a seek starts within a
// millisecond of the target: whole decodes are exact, and after a seek the data is the
// reference's own from a start that near the target.
TEST_F(MediaFrameworkDecoder, WmaDecodesWholeAsFfmpegDoesAndSeeksNearTheTarget) {
  const Made made = Make("tone.wma", "-c:a wmav2 -b:a 128k", 2);
  Decoder d(made.image, 2, ZiDiv::kSoundConvertSkipDirectShow);
  ASSERT_EQ(d.result(), 0);
  EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
  EXPECT_EQ(d.Decode(1000 * 4), made.reference);
  const int64_t frames = static_cast<int64_t>(made.reference.size() / 2);
  for (int64_t at : {frames / 2, int64_t{100}, frames - 20000, int64_t{44100}, int64_t{0}, frames / 3}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), at), 0);
    const std::vector<int16_t> got = d.Decode(4000, 4000);
    ASSERT_EQ(got.size(), 4000u);
    int64_t found = -1;
    for (int64_t from = std::max<int64_t>(0, at - 8192); from <= std::min(frames - 2000, at + 8192) && found < 0; ++from) {
      if (std::equal(got.begin(), got.end(), made.reference.begin() + from * 2)) found = from;
    }
    ASSERT_GE(found, 0);
    // Two frames of 2,048 and a millisecond of rounding.
    EXPECT_LE(std::abs(found - at), 2 * 2048 + 45);
  }
}

TEST_F(MediaFrameworkDecoder, WholeDecodeGivesTheBytesDecodedAndSeeksStraddlingASampleKeepItsTail) {
  const Made made = Make("tone.flac", "-c:a flac -frame_size 4608", 2);
  Decoder d(made.image, 2, ZiDiv::kSoundConvertSkipDirectShow);
  ASSERT_EQ(d.result(), 0);
  ZiDiv::SoundFormat format;
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(d.get(), &format, &data, &size), 0);
  ASSERT_EQ(size, static_cast<int64_t>(made.reference.size() * 2));
  EXPECT_EQ(std::memcmp(data, made.reference.data(), static_cast<size_t>(size)), 0);
  ZiDiv::FreeTrackedMemory(data);
  // Each target lies inside one decoded sample of 4,608 frames, at its first frame, one past
  // it, its middle, its last frame; the delivered data starts at the target exactly.
  for (int64_t at : {4608 * 3, 4608 * 3 + 1, 4608 * 5 + 2304, 4608 * 2 - 1, 1, 0, 4608 * 20 + 17}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), at), 0);
    EXPECT_EQ(d.get()->position, at * 4);
    const std::vector<int16_t> got = d.Decode(4000, 3000);
    const std::vector<int16_t> want(made.reference.begin() + at * 2, made.reference.begin() + at * 2 + 3000);
    ASSERT_EQ(got, want);
  }
}

TEST(MediaFrameworkByteStream, ReadsSeeksAndRefusesAsItsInterfaceSays) {
  std::string bytes(10000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ZiDiv::MemoryStream* memory = ZiDiv::OpenMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), memory};
  ZiDiv::D_SoundConvertMFByteStream* stream = ZiDiv::CreateSoundConvertMFByteStream(&data, 10000);
  ASSERT_NE(stream, nullptr);
  namespace mf = platform::mf;
  void* out = reinterpret_cast<void*>(1);
  // Interfaces: itself and the attribute store; nothing else, not even the base.
  EXPECT_EQ(stream->QueryInterface(mf::kIidUnknown, &out), mf::kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(stream->QueryInterface(mf::kIidByteStream, nullptr), mf::kInvalidArgument);
  ASSERT_EQ(stream->QueryInterface(mf::kIidAttributes, &out), mf::kOk);
  static_cast<mf::Attributes*>(out)->Release();
  ASSERT_EQ(stream->QueryInterface(mf::kIidByteStream, &out), mf::kOk);
  EXPECT_EQ(out, static_cast<D_IMFByteStream*>(stream));
  EXPECT_EQ(stream->Release(), 1u);
  uint32_t capabilities = 0;
  uint64_t value = 0;
  EXPECT_EQ(stream->GetCapabilities(&capabilities), mf::kOk);
  EXPECT_EQ(capabilities, 5u);
  EXPECT_EQ(stream->GetLength(&value), mf::kOk);
  EXPECT_EQ(value, 10000u);
  EXPECT_EQ(stream->SetLength(5), mf::kNotImplemented);
  EXPECT_EQ(stream->Write(nullptr, 0, nullptr), mf::kNotImplemented);
  EXPECT_EQ(stream->Flush(), mf::kNotImplemented);
  // Seeks: from the start and from where it stands; the end as origin is refused.
  EXPECT_EQ(stream->Seek(2, 0, 0, &value), mf::kInvalidArgument);
  EXPECT_EQ(stream->Seek(0, 100, 0, &value), mf::kOk);
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(stream->Seek(1, 50, 0, &value), mf::kOk);
  EXPECT_EQ(value, 150u);
  uint8_t buffer[64];
  uint32_t got = 0;
  EXPECT_EQ(stream->Read(buffer, 64, &got), mf::kOk);
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 150, 64), 0);
  int end = -1;
  EXPECT_EQ(stream->IsEndOfStream(&end), mf::kOk);
  EXPECT_EQ(end, 0);
  ASSERT_EQ(stream->SetCurrentPosition(9990), mf::kOk);
  EXPECT_EQ(stream->GetCurrentPosition(&value), mf::kOk);
  EXPECT_EQ(value, 9990u);
  EXPECT_EQ(stream->Read(buffer, 64, &got), mf::kOk);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(stream->IsEndOfStream(&end), mf::kOk);
  EXPECT_EQ(end, 1);
  // An asynchronous read with no thread to serve it stays pending: a second one, a plain read
  // and an end with another result are refused, and a seek moves nothing.
  ZiDiv::EnsureWinApiTable();
  ASSERT_EQ(stream->SetCurrentPosition(0), mf::kOk);
  EXPECT_EQ(stream->BeginRead(buffer, 8, nullptr, nullptr), mf::kOk);
  EXPECT_EQ(stream->BeginRead(buffer, 8, nullptr, nullptr), mf::kFail);
  EXPECT_EQ(stream->Read(buffer, 8, &got), mf::kFail);
  EXPECT_EQ(stream->EndRead(nullptr, &got), mf::kFail);
  EXPECT_EQ(stream->Seek(0, 500, 0, &value), mf::kOk);
  EXPECT_EQ(stream->GetCurrentPosition(&value), mf::kOk);
  EXPECT_EQ(value, 0u);
  // Close with no thread, twice: both at once.
  EXPECT_EQ(stream->Close(), mf::kOk);
  EXPECT_EQ(stream->Close(), mf::kOk);
  EXPECT_EQ(stream->Release(), 0u);
  ZiDiv::CloseMemoryStream(memory);
  EXPECT_EQ(mf::LiveObjectCount(), 0);
}

TEST(MediaFrameworkDecoderRefusals, DataNoReaderTakesFailsRewoundLeavingNothing) {
  const std::string cases[] = {std::string(3000, 'x'), std::string(), std::string("fLaC\0\0\0\x22", 8),
                               std::string("RIFF\x24\0\0\0WAVEfmt ", 16)};
  for (const std::string& image : cases) {
    SCOPED_TRACE(image.size());
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter{};
    EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0x3F, 2, 0), -1);
    EXPECT_EQ(data.ops.tell(stream), 0);
    EXPECT_EQ(converter.is_set_up, 0);
    ZiDiv::CloseMemoryStream(stream);
    EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
  }
}

TEST_F(MediaFrameworkDecoder, DataNamingOtherFilesOpensNone) {
  // A sound file on disk, and lists that name it: the reader reads only the bytes it is given.
  const Made made = Make("named.wav", "-c:a pcm_mulaw", 1, 8000);
  const std::string named = (folder_.path() / "named.wav").string();
  const std::string cases[] = {
      "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\n" + named + "\n#EXT-X-ENDLIST\n",
      "ffconcat version 1.0\nfile '" + named + "'\n",
      "#EXTM3U\n#EXTINF:3.0,\nfile:" + named + "\n",
  };
  for (const std::string& image : cases) {
    SCOPED_TRACE(image);
    Decoder d(image);
    EXPECT_EQ(d.result(), -1);
  }
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

// The reader fills the buffer of the frame before again only once nothing holds its sample:
// samples kept across later reads (all of them, every other one, none) keep their PCM, and
// together give ffmpeg's decode.
TEST_F(MediaFrameworkDecoder, SamplesHeldAcrossLaterReadsKeepTheirPcm) {
  namespace mf = platform::mf;
  const Made made = Make("held.flac", "-c:a flac", 2, 44100);
  ASSERT_GT(made.reference.size(), 1000u);
  const std::string path = (folder_.path() / "held.flac").string();
  const std::u16string url(path.begin(), path.end());
  const auto create_reader = reinterpret_cast<mf::CreateReaderFromUrlEntry>(
      mf::FindMfreadwriteEntry(mf::kMfreadwriteEntryNames[mf::kMfCreateSourceReaderFromURL]));
  const auto create_type =
      reinterpret_cast<mf::CreateMediaTypeEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateMediaType]));
  ASSERT_NE(create_reader, nullptr);
  ASSERT_NE(create_type, nullptr);
  struct Case {
    const char* name;
    int hold_every;  // every n-th sample is kept to the end; 0: none
  };
  const Case cases[] = {{"all held", 1}, {"every other held", 2}, {"none held", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mf::SourceReader* reader = nullptr;
    ASSERT_EQ(create_reader(url.c_str(), nullptr, &reader), mf::kOk);
    mf::MediaType* wanted = nullptr;
    ASSERT_EQ(create_type(&wanted), mf::kOk);
    wanted->SetGUID(mf::kMtMajorType, mf::kMediaTypeAudio);
    wanted->SetGUID(mf::kMtSubtype, mf::kAudioFormatPcm);
    EXPECT_EQ(reader->SetCurrentMediaType(mf::kFirstAudioStream, nullptr, wanted), mf::kOk);
    wanted->Release();
    EXPECT_EQ(reader->SetStreamSelection(mf::kFirstAudioStream, 1), mf::kOk);
    // Each sample's bytes as read, and the samples kept with them.
    std::vector<std::vector<uint8_t>> as_read;
    std::vector<std::pair<mf::Sample*, size_t>> kept;
    auto bytes_of = [](mf::Sample* sample) {
      mf::MediaBuffer* buffer = nullptr;
      uint8_t* data = nullptr;
      uint32_t length = 0;
      std::vector<uint8_t> bytes;
      if (sample->ConvertToContiguousBuffer(&buffer) == mf::kOk && buffer->Lock(&data, nullptr, &length) == mf::kOk) {
        bytes.assign(data, data + length);
        buffer->Unlock();
      }
      if (buffer != nullptr) buffer->Release();
      return bytes;
    };
    for (;;) {
      uint32_t flags = 0;
      int64_t time = 0;
      mf::Sample* sample = nullptr;
      ASSERT_EQ(reader->ReadSample(mf::kFirstAudioStream, 0, nullptr, &flags, &time, &sample), mf::kOk);
      if (sample != nullptr) {
        as_read.push_back(bytes_of(sample));
        if (c.hold_every != 0 && as_read.size() % c.hold_every == 0) {
          kept.emplace_back(sample, as_read.size() - 1);
        } else {
          sample->Release();
        }
      }
      if ((flags & mf::kReaderFlagEndOfStream) != 0) break;
    }
    ASSERT_GT(as_read.size(), 4u);
    for (auto& [sample, index] : kept) {
      EXPECT_EQ(bytes_of(sample), as_read[index]) << "sample " << index;
      sample->Release();
    }
    std::vector<int16_t> decoded;
    for (const std::vector<uint8_t>& bytes : as_read) {
      const size_t at = decoded.size();
      decoded.resize(at + bytes.size() / 2);
      std::memcpy(decoded.data() + at, bytes.data(), bytes.size() / 2 * 2);
    }
    EXPECT_TRUE(decoded == made.reference) << decoded.size() << " samples against " << made.reference.size();
    reader->Release();
  }
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

// What the faulty readers below do, counted over every reader the decoder makes.
struct ReaderFaults {
  int fail_read = -1;          // the read that fails; the reader that failed keeps failing
  int fail_readers_from = -1;  // readers made from this count on cannot be made (-1: all can)
  bool fail_rebuilt = false;   // a reader made after a failed read fails its first read too
  int type_change_read = -1;   // the read that gives first a foreign sample marked as a type change
  platform::mf::MediaType* changed_type = nullptr;  // the current type after that read, when given
  int reads = 0;
  int readers_made = 0;
  uint64_t bytes_given = 0;       // bytes of the samples given since the last position set
  std::vector<int64_t> positions; // each time a reader was positioned at, in 100-ns units
  int64_t duration = -1;          // the duration the readers report, in 100-ns units (-1: their own)
  int64_t own_duration = -1;      // the duration the system's reader reported last
};
ReaderFaults* g_faults = nullptr;
platform::mf::CreateReaderFromByteStreamEntry g_system_reader = nullptr;

// A sample of one buffer of bytes the reader never decoded.
class ForeignSample final : public platform::mf::Sample, public platform::mf::MediaBuffer {
 public:
  ForeignSample(std::vector<uint8_t> bytes, int64_t time) : bytes_(std::move(bytes)), time_(time) {}
  platform::mf::HRESULT QueryInterface(const platform::mf::MfGuid&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return platform::mf::kNoInterface;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  platform::mf::HRESULT GetSampleTime(int64_t* time) override {
    *time = time_;
    return platform::mf::kOk;
  }
  platform::mf::HRESULT GetSampleDuration(int64_t* duration) override {
    *duration = 0;
    return platform::mf::kOk;
  }
  platform::mf::HRESULT GetBufferCount(uint32_t* count) override {
    *count = 1;
    return platform::mf::kOk;
  }
  platform::mf::HRESULT GetBufferByIndex(uint32_t, platform::mf::MediaBuffer** buffer) override {
    return ConvertToContiguousBuffer(buffer);
  }
  platform::mf::HRESULT ConvertToContiguousBuffer(platform::mf::MediaBuffer** buffer) override {
    AddRef();
    *buffer = this;
    return platform::mf::kOk;
  }
  platform::mf::HRESULT Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override {
    *data = bytes_.data();
    if (max_length != nullptr) *max_length = static_cast<uint32_t>(bytes_.size());
    if (current_length != nullptr) *current_length = static_cast<uint32_t>(bytes_.size());
    return platform::mf::kOk;
  }
  platform::mf::HRESULT Unlock() override { return platform::mf::kOk; }
  platform::mf::HRESULT GetCurrentLength(uint32_t* length) override {
    *length = static_cast<uint32_t>(bytes_.size());
    return platform::mf::kOk;
  }

 private:
  ~ForeignSample() = default;
  std::vector<uint8_t> bytes_;
  int64_t time_;
  uint32_t references_ = 1;
};

// Stands between the decoder and the system's reader, passing every call on, and doing at the
// reads `g_faults` names what a failing device or a stream that changes its format does.
class FaultyReader final : public platform::mf::SourceReader {
 public:
  FaultyReader(platform::mf::SourceReader* inner, bool fail_first) : inner_(inner), failed_(fail_first) {}
  platform::mf::HRESULT QueryInterface(const platform::mf::MfGuid& iid, void** out) override {
    return inner_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) {
      if (held_ != nullptr) held_->Release();
      inner_->Release();
      delete this;
    }
    return left;
  }
  platform::mf::HRESULT GetStreamSelection(uint32_t stream, int* selected) override {
    return inner_->GetStreamSelection(stream, selected);
  }
  platform::mf::HRESULT SetStreamSelection(uint32_t stream, int selected) override {
    return inner_->SetStreamSelection(stream, selected);
  }
  platform::mf::HRESULT GetNativeMediaType(uint32_t stream, uint32_t index, platform::mf::MediaType** type) override {
    return inner_->GetNativeMediaType(stream, index, type);
  }
  platform::mf::HRESULT GetCurrentMediaType(uint32_t stream, platform::mf::MediaType** type) override {
    if (changed_ && g_faults->changed_type != nullptr) {
      g_faults->changed_type->AddRef();
      *type = g_faults->changed_type;
      return platform::mf::kOk;
    }
    return inner_->GetCurrentMediaType(stream, type);
  }
  platform::mf::HRESULT SetCurrentMediaType(uint32_t stream, uint32_t* reserved, platform::mf::MediaType* type) override {
    return inner_->SetCurrentMediaType(stream, reserved, type);
  }
  platform::mf::HRESULT SetCurrentPosition(const platform::mf::MfGuid& format,
                                           const platform::mf::PropVariant& position) override {
    g_faults->positions.push_back(position.value);
    g_faults->bytes_given = 0;
    if (held_ != nullptr) held_->Release();
    held_ = nullptr;
    return inner_->SetCurrentPosition(format, position);
  }
  platform::mf::HRESULT ReadSample(uint32_t stream, uint32_t control, uint32_t* actual, uint32_t* flags,
                                   int64_t* time, platform::mf::Sample** sample) override {
    const int read = g_faults->reads++;
    *flags = 0;
    *sample = nullptr;
    if (read == g_faults->fail_read) failed_ = true;
    if (failed_) return platform::mf::kFail;
    if (held_ != nullptr) {
      *sample = held_;
      *time = held_time_;
      held_ = nullptr;
    } else {
      const platform::mf::HRESULT result = inner_->ReadSample(stream, control, actual, flags, time, sample);
      if (result != platform::mf::kOk || *sample == nullptr) return result;
      if (read == g_faults->type_change_read) {
        // The real sample comes next; first a foreign one over the same time, its bytes 0x55.
        held_ = *sample;
        held_time_ = *time;
        *sample = new ForeignSample(std::vector<uint8_t>(Length(held_), 0x55), *time);
        *flags |= platform::mf::kReaderFlagCurrentMediaTypeChanged;
        changed_ = true;
        return platform::mf::kOk;
      }
    }
    g_faults->bytes_given += Length(*sample);
    return platform::mf::kOk;
  }
  platform::mf::HRESULT GetPresentationAttribute(uint32_t stream, const platform::mf::MfGuid& key,
                                                 platform::mf::PropVariant* value) override {
    const platform::mf::HRESULT result = inner_->GetPresentationAttribute(stream, key, value);
    if (result == platform::mf::kOk && key == platform::mf::kPdDuration) {
      g_faults->own_duration = value->value;
      if (g_faults->duration >= 0) value->value = g_faults->duration;
    }
    return result;
  }

 private:
  ~FaultyReader() = default;
  static uint32_t Length(platform::mf::Sample* sample) {
    platform::mf::MediaBuffer* buffer = nullptr;
    uint32_t length = 0;
    if (sample->ConvertToContiguousBuffer(&buffer) == platform::mf::kOk) {
      buffer->GetCurrentLength(&length);
      buffer->Release();
    }
    return length;
  }
  platform::mf::SourceReader* inner_;
  bool failed_;
  uint32_t references_ = 1;
  platform::mf::Sample* held_ = nullptr;
  int64_t held_time_ = 0;
  bool changed_ = false;
};

platform::mf::HRESULT CreateFaultyReader(D_IMFByteStream* stream, platform::mf::Attributes* attributes,
                                         platform::mf::SourceReader** reader) {
  const int made = g_faults->readers_made++;
  if (g_faults->fail_readers_from >= 0 && made >= g_faults->fail_readers_from) return platform::mf::kFail;
  platform::mf::SourceReader* inner = nullptr;
  const platform::mf::HRESULT result = g_system_reader(stream, attributes, &inner);
  if (result != platform::mf::kOk) return result;
  *reader = new FaultyReader(inner, made > 0 && g_faults->fail_rebuilt);
  return platform::mf::kOk;
}

// Puts the faulty readers in the table slot the decoder makes its readers through, for the
// lifetime of this object.
class FaultyReaders {
 public:
  explicit FaultyReaders(ReaderFaults* faults) {
    ZiDiv::EnsureWinApiTable();
    const int library = ZiDiv::FindWinApiLibrary("Mfreadwrite.dll");
    slot_ = &ZiDiv::GetWinApiTable().libraries[library].entries[platform::mf::kMfCreateSourceReaderFromByteStream];
    g_system_reader = reinterpret_cast<platform::mf::CreateReaderFromByteStreamEntry>(*slot_);
    g_faults = faults;
    *slot_ = reinterpret_cast<void*>(&CreateFaultyReader);
  }
  ~FaultyReaders() {
    *slot_ = reinterpret_cast<void*>(g_system_reader);
    g_faults = nullptr;
  }
  FaultyReaders(const FaultyReaders&) = delete;
  FaultyReaders& operator=(const FaultyReaders&) = delete;

 private:
  void** slot_;
};

// A read that fails makes the decoder build a new reader and byte stream once, positioned at
// the time of the bytes delivered so far (whole frames, 100-ns units, rounded down), and go on
// from there without a gap or a repeat; when the new reader cannot be made or fails too, the
// data ends where the failure came and nothing is left behind.
TEST_F(MediaFrameworkDecoder, AFailedReadRebuildsTheReaderAtThePositionOrEndsTheData) {
  // Samples of 4,608 stereo frames (18,432 bytes). The setup reads one (read 0) and goes back
  // to the start; reads 1 to 4 give four samples, read 5 fails: 73,728 bytes, 18,432 frames,
  // 18,432 x 10,000,000 / 44,100 = 4,179,591.8 units.
  const Made made = Make("fails.flac", "-c:a flac -frame_size 4608", 2, 44100);
  ASSERT_GT(made.reference.size(), 4608u * 2 * 8);
  constexpr uint64_t kBytesBefore = 4 * 4608 * 4;
  constexpr int64_t kTimeAsked = 4179591;
  struct Case {
    const char* name;
    int fail_readers_from;
    bool fail_rebuilt;
    bool goes_on;  // the data goes on to its end after the failure
  };
  const Case cases[] = {
      {"rebuilt reader reads", -1, false, true},
      {"no reader can be made again", 1, false, false},
      {"the rebuilt reader fails too", -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFaults faults;
    faults.fail_read = 5;
    faults.fail_readers_from = c.fail_readers_from;
    faults.fail_rebuilt = c.fail_rebuilt;
    {
      FaultyReaders installed(&faults);
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      ASSERT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
      // Odd steps, none a whole number of samples.
      const std::vector<int16_t> got = d.Decode(1234 * 4);
      EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
      EXPECT_EQ(faults.readers_made, 2);
      if (c.goes_on) {
        EXPECT_TRUE(got == made.reference) << got.size() << " samples against " << made.reference.size();
        // Set-up's return to the start, then the new reader's position.
        ASSERT_EQ(faults.positions.size(), 2u);
        EXPECT_EQ(faults.positions[0], 0);
        EXPECT_EQ(faults.positions[1], kTimeAsked);
      } else {
        ASSERT_EQ(got.size(), kBytesBefore / 2);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), made.reference.begin()));
        EXPECT_EQ(ZiDiv::SoundConverter_Run(d.get(), nullptr, 0), 0);
        std::vector<uint8_t> more(4096);
        EXPECT_EQ(ZiDiv::SoundConverter_Run(d.get(), more.data(), 4096), 0);
        if (c.fail_rebuilt) {
          ASSERT_EQ(faults.positions.size(), 2u);
          EXPECT_EQ(faults.positions[1], kTimeAsked);
        }
      }
    }
    EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
  }
}

// A 16-bit PCM type of one channel at 22,050 Hz.
platform::mf::MediaType* MonoType() {
  namespace mf = platform::mf;
  const auto create_type =
      reinterpret_cast<mf::CreateMediaTypeEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateMediaType]));
  mf::MediaType* type = nullptr;
  if (create_type == nullptr || create_type(&type) != mf::kOk) return nullptr;
  type->SetGUID(mf::kMtMajorType, mf::kMediaTypeAudio);
  type->SetGUID(mf::kMtSubtype, mf::kAudioFormatPcm);
  type->SetUINT32(mf::kMtAudioChannels, 1);
  type->SetUINT32(mf::kMtAudioSamplesPerSecond, 22050);
  type->SetUINT32(mf::kMtAudioBitsPerSample, 16);
  type->SetUINT32(mf::kMtAudioBlockAlignment, 2);
  type->SetUINT32(mf::kMtAudioAvgBytesPerSecond, 44100);
  return type;
}

// A type change that comes with the set-up's first read is taken: the output format is the
// reader's new current type, and the sizes follow it.
TEST_F(MediaFrameworkDecoder, ATypeChangeAtTheFirstReadGivesTheNewFormat) {
  const Made made = Make("first.flac", "-c:a flac", 2, 44100);
  ReaderFaults faults;
  faults.type_change_read = 0;
  faults.changed_type = MonoType();
  ASSERT_NE(faults.changed_type, nullptr);
  {
    FaultyReaders installed(&faults);
    Decoder d(made.image, 2, kBeforeTheMediaFramework);
    ASSERT_EQ(d.result(), 0);
    const ZiDiv::SoundFormat* format = ZiDiv::SoundConverter_GetFormat(d.get());
    EXPECT_EQ(format->channels, 1);
    EXPECT_EQ(format->samples_per_second, 22050u);
    EXPECT_EQ(format->block_align, 2);
    EXPECT_EQ(format->average_bytes_per_second, 44100u);
    EXPECT_EQ(d.get()->block_size, 4096);
    // 3 s at 44,100 bytes a second, within the codec's padding.
    EXPECT_NEAR(static_cast<double>(ZiDiv::SoundConverter_GetDestSize(d.get())), 3 * 44100.0, 44100 * 0.05);
  }
  faults.changed_type->Release();
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

// A change of the media type in the middle of the data: the sample that comes with it is not
// delivered, the next is, and the output format stays the one set up.
TEST_F(MediaFrameworkDecoder, ASampleMarkedAsATypeChangeIsDroppedAndTheFormatKept) {
  const Made made = Make("changes.flac", "-c:a flac -frame_size 4608", 2, 44100);
  for (int change_at : {1, 3, 6}) {
    SCOPED_TRACE(change_at);
    ReaderFaults faults;
    faults.type_change_read = change_at;
    // The reader says mono from then on; the data stays as it began.
    faults.changed_type = MonoType();
    ASSERT_NE(faults.changed_type, nullptr);
    {
      FaultyReaders installed(&faults);
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      const ZiDiv::SoundFormat before = *ZiDiv::SoundConverter_GetFormat(d.get());
      const std::vector<int16_t> got = d.Decode(1000 * 4);
      EXPECT_TRUE(got == made.reference) << got.size() << " samples against " << made.reference.size();
      EXPECT_EQ(std::count(got.begin(), got.end(), int16_t{0x5555}), std::count(made.reference.begin(), made.reference.end(), int16_t{0x5555}));
      const ZiDiv::SoundFormat* after = ZiDiv::SoundConverter_GetFormat(d.get());
      EXPECT_EQ(std::memcmp(after, &before, sizeof(before)), 0);
      EXPECT_EQ(after->channels, 2);
      EXPECT_EQ(after->samples_per_second, 44100u);
      EXPECT_EQ(faults.readers_made, 1);
    }
    faults.changed_type->Release();
    EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
  }
}

// The total is the duration's bytes: bytes a second x duration / 10,000,000, rounded down, then
// down to whole frames. Durations the reader reports, with the totals worked out apart (exact
// integers): none of them whole frames before the last rounding but the mono one, and one whose
// product passes 64 bits.
TEST_F(MediaFrameworkDecoder, TotalIsTheDurationsBytesRoundedDownToWholeFrames) {
  struct Case {
    const char* name;
    int channels;
    int rate;
    int64_t duration;
    int64_t total;
  };
  const Case cases[] = {
      {"stereo 44,100 Hz, 1.2345678 s", 2, 44100, 12345678, 217776},     // 217,777.76 bytes
      {"mono 22,050 Hz, 1.2345678 s", 1, 22050, 12345678, 54444},        // 54,444.44 bytes
      {"six channels 44,100 Hz, 1.2345678 s", 6, 44100, 12345678, 653328},  // 653,333.28 bytes
      {"three channels 22,050 Hz, 2.99998 s", 3, 22050, 29999800, 396894},  // 396,897.35 bytes
      {"stereo 44,100 Hz, 2^62 units", 2, 44100, int64_t{1} << 62, 81350141365059120},
      {"stereo 44,100 Hz, 7 units", 2, 44100, 7, 0},                      // 0.12 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = sound_test::MakeFfmpegTone(folder_.path(), "total.flac", "-c:a flac", c.channels, c.rate, 1, 7);
    ReaderFaults faults;
    faults.duration = c.duration;
    {
      FaultyReaders installed(&faults);
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      ASSERT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
      EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), c.total);
    }
    EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
  }
}

// A seek to a sample asks the reader for that sample's time in 100-ns units, rounded down
// (times worked out apart), and puts the position at the sample's first byte.
TEST_F(MediaFrameworkDecoder, ASeekAsksTheReaderForTheSamplesTimeRoundedDown) {
  struct Case {
    const char* name;
    int channels;
    int rate;
    int64_t sample;
    int64_t time;
  };
  const Case cases[] = {
      {"sample 1 of stereo 44,100 Hz", 2, 44100, 1, 226},              // 226.76
      {"sample 13,825 of stereo 44,100 Hz", 2, 44100, 13825, 3134920},  // 3,134,920.63
      {"sample 22,050 of stereo 44,100 Hz", 2, 44100, 22050, 5000000},  // exact
      {"sample 7 of mono 11,025 Hz", 1, 11025, 7, 6349},                // 6,349.21
      {"sample 21,001 of three channels 22,050 Hz", 3, 22050, 21001, 9524263},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = sound_test::MakeFfmpegTone(folder_.path(), "seek.flac", "-c:a flac", c.channels, c.rate, 1, 7);
    ReaderFaults faults;
    {
      FaultyReaders installed(&faults);
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      ASSERT_EQ(d.result(), 0);
      ASSERT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
      // The decoder's own seek: the converter's front passes over moves of a few bytes.
      const size_t asked = faults.positions.size();
      ASSERT_EQ(ZiDiv::sound_mf::Seek(d.get(), c.sample), 0);
      ASSERT_EQ(faults.positions.size(), asked + 1);
      EXPECT_EQ(faults.positions.back(), c.time);
      EXPECT_EQ(d.get()->position, c.sample * c.channels * 2);
    }
    EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
  }
}

// An MP3 file with the codec and graph decodings skipped is the source reader's: it decodes as
// ffmpeg decodes it, and its total is the bytes of the duration the reader reports.
TEST_F(MediaFrameworkDecoder, Mp3TheOtherDecodersSkipDecodesHereWithTheDurationsTotal) {
  const Made made = sound_test::MakeFfmpegTone(folder_.path(), "skipped.mp3", "-c:a libmp3lame -b:a 128k", 2, 44100, 1, 7);
  ASSERT_GT(made.reference.size(), 1000u);
  constexpr int kSkipped = ZiDiv::kSoundConvertSkipAcmWave | ZiDiv::kSoundConvertSkipAcmMp3 | ZiDiv::kSoundConvertSkipDirectShow;
  ReaderFaults faults;
  {
    FaultyReaders installed(&faults);
    Decoder d(made.image, 2, kSkipped);
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
    ASSERT_GT(faults.own_duration, 0);
    const __int128 bytes = static_cast<__int128>(faults.own_duration) * 176400 / 10000000;
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(bytes - bytes % 4));
    EXPECT_EQ(d.Decode(1234 * 4), made.reference);
  }
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

}  // namespace media_framework_decoder_test

namespace ZiDiv::sound_mf_detail {
// The decoder's record of the framework's start, once a process.
extern int g_media_foundation_started;
}  // namespace ZiDiv::sound_mf_detail

namespace media_framework_decoder_test {

std::vector<std::pair<uint32_t, uint32_t>> g_startups;
platform::mf::HRESULT g_startup_answer = platform::mf::kOk;

platform::mf::HRESULT ScriptedStartup(uint32_t version, uint32_t flags) {
  g_startups.emplace_back(version, flags);
  return g_startup_answer;
}

// The framework is started at the first set-up of the process, with version 0x20070 and a full
// start, and never again: a start that is refused refuses that set-up's data (the source
// rewound, nothing left), and the next set-up, which does not start it again, takes the data.
TEST_F(MediaFrameworkDecoder, TheFrameworkIsStartedAtTheFirstSetUpOnlyAndARefusedStartRefusesThatData) {
  namespace mf = platform::mf;
  const Made made = sound_test::MakeFfmpegTone(folder_.path(), "start.flac", "-c:a flac", 1, 11025, 1, 7);
  struct Case {
    const char* name;
    mf::HRESULT answer;
    int first_result;
  };
  const Case cases[] = {{"start refused", mf::kFail, -1}, {"start taken", mf::kOk, 0}};
  ZiDiv::EnsureWinApiTable();
  const int library = ZiDiv::FindWinApiLibrary("Mfplat.dll");
  ASSERT_GE(library, 0);
  void** slot = &ZiDiv::GetWinApiTable().libraries[library].entries[mf::kMfStartup];
  void* const kept_entry = *slot;
  const int kept_flag = ZiDiv::sound_mf_detail::g_media_foundation_started;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_startups.clear();
    g_startup_answer = c.answer;
    *slot = reinterpret_cast<void*>(&ScriptedStartup);
    ZiDiv::sound_mf_detail::g_media_foundation_started = 0;
    {
      ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(made.image.data(), static_cast<uint32_t>(made.image.size()));
      ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
      ZiDiv::SoundConverter converter{};
      EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, kBeforeTheMediaFramework, 2, 0), c.first_result);
      if (c.first_result != 0) {
        EXPECT_EQ(data.ops.tell(stream), 0);
      }
      if (converter.is_set_up != 0) ZiDiv::SoundConverter_Terminate(&converter);
      ZiDiv::CloseMemoryStream(stream);
    }
    EXPECT_EQ(mf::LiveObjectCount(), 0);
    for (int again = 0; again < 2; ++again) {
      Decoder d(made.image, 2, kBeforeTheMediaFramework);
      EXPECT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
    }
    *slot = kept_entry;
    ZiDiv::sound_mf_detail::g_media_foundation_started = kept_flag;
    ASSERT_EQ(g_startups.size(), 1u);
    EXPECT_EQ(g_startups[0].first, 0x20070u);
    EXPECT_EQ(g_startups[0].second, 0u);
  }
}

// Set-up needs every entry it names: with any one of them missing from the table the data is
// refused, the source rewound and nothing left behind; with them all back it is taken.
TEST_F(MediaFrameworkDecoder, AnyNeededEntryMissingRefusesTheData) {
  namespace mf = platform::mf;
  const Made made = Make("entries.flac", "-c:a flac", 2, 44100);
  struct Row {
    const char* name;
    const char* library;
    int index;
  };
  const Row rows[] = {
      {"MFStartup", "Mfplat.dll", mf::kMfStartup},
      {"MFCreateSourceReaderFromURL", "Mfreadwrite.dll", mf::kMfCreateSourceReaderFromURL},
      {"MFCreateMediaType", "Mfplat.dll", mf::kMfCreateMediaType},
      {"MFCreateAttributes", "Mfplat.dll", mf::kMfCreateAttributes},
      {"MFCreateAsyncResult", "Mfplat.dll", mf::kMfCreateAsyncResult},
      {"MFInvokeCallback", "Mfplat.dll", mf::kMfInvokeCallback},
      {"MFCreateWaveFormatExFromMFMediaType", "Mfplat.dll", mf::kMfCreateWaveFormatExFromMFMediaType},
  };
  ZiDiv::EnsureWinApiTable();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int library = ZiDiv::FindWinApiLibrary(row.library);
    ASSERT_GE(library, 0);
    void** slot = &ZiDiv::GetWinApiTable().libraries[library].entries[row.index];
    EXPECT_STREQ(std::string(row.library) == "Mfplat.dll" ? mf::kMfplatEntryNames[row.index]
                                                          : mf::kMfreadwriteEntryNames[row.index],
                 row.name);
    void* kept = *slot;
    ASSERT_NE(kept, nullptr);
    *slot = nullptr;
    {
      ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(made.image.data(), static_cast<uint32_t>(made.image.size()));
      ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
      ZiDiv::SoundConverter converter{};
      EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0x3F, 2, 0), -1);
      EXPECT_EQ(data.ops.tell(stream), 0);
      if (converter.is_set_up != 0) ZiDiv::SoundConverter_Terminate(&converter);
      ZiDiv::CloseMemoryStream(stream);
    }
    *slot = kept;
    EXPECT_EQ(mf::LiveObjectCount(), 0);
    Decoder d(made.image, 2, 0x3F);
    EXPECT_EQ(d.result(), 0);
  }
}

// A file whose header claims days of sound holds seconds: a whole decode gives what it holds,
// and keeps memory for that, not for the days claimed.
TEST_F(MediaFrameworkDecoder, AWholeDecodeOfAFileClaimingDaysKeepsMemoryForWhatItHolds) {
  // 10 s of 16-bit stereo at 44,100 Hz: 1,764,000 bytes, more than the first buffer of 1 MB.
  Made made = sound_test::MakeFfmpegTone(folder_.path(), "days.flac", "-c:a flac", 2, 44100, 10, 7);
  ASSERT_EQ(made.reference.size() * 2, 1764000u);
  ASSERT_GT(made.image.size(), 26u);
  ASSERT_EQ(made.image.compare(0, 4, "fLaC"), 0);
  // The stream information's 36-bit sample count (after the rate, channels and sample size):
  // 2^36 - 1 frames, 18 days at 44,100 Hz.
  made.image[21] = static_cast<char>(made.image[21] | 0x0F);
  for (int i = 22; i < 26; ++i) made.image[i] = static_cast<char>(0xFF);
  Decoder d(made.image, 2, kBeforeTheMediaFramework);
  ASSERT_EQ(d.result(), 0);
  ASSERT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
  EXPECT_GT(ZiDiv::SoundConverter_GetDestSize(d.get()), int64_t{1} << 36);
  // A first piece decoded, so that the decoder's copy of a sample has grown to its size.
  ASSERT_EQ(d.Decode(4096, 2048).size(), 2048u);
  const uint64_t before = ZiDiv::GetTrackedAllocTotal();
  ZiDiv::SoundFormat format;
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(d.get(), &format, &data, &size), 0);
  // The data and its one spare byte, rounded up by the allocator by less than 32 bytes.
  EXPECT_LE(ZiDiv::GetTrackedAllocTotal() - before, made.reference.size() * 2 + 1 + 32);
  ASSERT_EQ(size, static_cast<int64_t>(made.reference.size() * 2));
  EXPECT_EQ(std::memcmp(data, made.reference.data(), static_cast<size_t>(size)), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
  ZiDiv::FreeTrackedMemory(data);
}

}  // namespace media_framework_decoder_test
