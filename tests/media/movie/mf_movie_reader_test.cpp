// The framework path of a movie against a scripted source reader put into the library table in
// place of the FFmpeg one: the reader hands out frames of a known pattern in a chosen plane
// layout, fails where a case asks, and records what the path asked of it (startup, the output
// type, positions, reads and buffer locks). The pictures are checked against the colour formulas
// computed here, pixel by pixel.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/image/base_image.h"
#include "media/movie/mf_movie.h"
#include "media/movie/movie.h"
#include "platform/mf/mf_api.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/media/sound/sound_fixture.h"

namespace ZiDiv::sound_mf_detail {
// The sound decoder's own record of the framework's start, once a process.
extern int g_media_foundation_started;
}  // namespace ZiDiv::sound_mf_detail

namespace mf_reader_test {

namespace mf = platform::mf;

uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

// What the graph side does on every update: the picture form of the frame due.
int32_t FetchPicture(ZiDiv::MovieHandleData* movie, int32_t) {
  if (movie->mf != nullptr) ZiDiv::FetchMfMovieFrame(movie, 1, 0, 0);
  return 0;
}

int g_live = 0;  // scripted objects alive

std::string Key(const mf::MfGuid& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

class Refs {
 public:
  Refs() { ++g_live; }
  Refs(const Refs&) { ++g_live; }
  Refs& operator=(const Refs&) { return *this; }
  virtual ~Refs() { --g_live; }
  uint32_t Add() { return ++refs_; }
  uint32_t Drop() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  uint32_t refs_ = 1;
};

// A media type: an attribute store that keeps the order of its settings.
class ScriptedType final : public mf::MediaType, public Refs {
 public:
  mf::HRESULT QueryInterface(const mf::MfGuid&, void**) override { return mf::kNoInterface; }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }
  mf::HRESULT GetUINT32(const mf::MfGuid& key, uint32_t* value) override {
    const auto it = values.find(Key(key));
    if (it == values.end()) return mf::kAttributeNotFound;
    *value = static_cast<uint32_t>(it->second);
    return mf::kOk;
  }
  mf::HRESULT GetUINT64(const mf::MfGuid& key, uint64_t* value) override {
    if (Key(key) == failing_key) return mf::kFail;
    const auto it = values.find(Key(key));
    if (it == values.end()) return mf::kAttributeNotFound;
    *value = it->second;
    return mf::kOk;
  }
  mf::HRESULT GetGUID(const mf::MfGuid& key, mf::MfGuid* value) override {
    const auto it = guids.find(Key(key));
    if (it == guids.end()) return mf::kAttributeNotFound;
    *value = it->second;
    return mf::kOk;
  }
  mf::HRESULT SetUINT32(const mf::MfGuid& key, uint32_t value) override { return Set(key, value); }
  mf::HRESULT SetUINT64(const mf::MfGuid& key, uint64_t value) override { return Set(key, value); }
  mf::HRESULT SetGUID(const mf::MfGuid& key, const mf::MfGuid& value) override {
    guids[Key(key)] = value;
    order.push_back(Key(key));
    return mf::kOk;
  }
  mf::HRESULT GetCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(values.size() + guids.size());
    return mf::kOk;
  }
  std::map<std::string, uint64_t> values;
  std::map<std::string, mf::MfGuid> guids;
  std::vector<std::string> order;
  std::string failing_key;

 private:
  mf::HRESULT Set(const mf::MfGuid& key, uint64_t value) {
    values[Key(key)] = value;
    order.push_back(Key(key));
    return mf::kOk;
  }
};

struct Counters {
  int reads = 0, locks = 0, unlocks = 0;
};

class ScriptedBuffer final : public mf::MediaBuffer, public Refs {
 public:
  ScriptedBuffer(std::vector<uint8_t> bytes, Counters* counters, bool lock_fails, bool unlock_fails = false)
      : bytes_(std::move(bytes)), counters_(counters), lock_fails_(lock_fails), unlock_fails_(unlock_fails) {}
  mf::HRESULT QueryInterface(const mf::MfGuid&, void**) override { return mf::kNoInterface; }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }
  mf::HRESULT Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override {
    if (lock_fails_) return mf::kFail;
    ++counters_->locks;
    *data = bytes_.data();
    *max_length = *current_length = static_cast<uint32_t>(bytes_.size());
    return mf::kOk;
  }
  mf::HRESULT Unlock() override {
    ++counters_->unlocks;
    return unlock_fails_ ? mf::kUnexpected : mf::kOk;
  }
  mf::HRESULT GetCurrentLength(uint32_t* length) override {
    *length = static_cast<uint32_t>(bytes_.size());
    return mf::kOk;
  }

 private:
  std::vector<uint8_t> bytes_;
  Counters* counters_;
  bool lock_fails_;
  bool unlock_fails_;
};

class ScriptedSample final : public mf::Sample, public Refs {
 public:
  ScriptedSample(int64_t time, ScriptedBuffer* buffer) : time_(time), buffer_(buffer) {}
  ~ScriptedSample() override { buffer_->Release(); }
  mf::HRESULT QueryInterface(const mf::MfGuid&, void**) override { return mf::kNoInterface; }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }
  mf::HRESULT GetSampleTime(int64_t* time) override {
    *time = time_;
    return mf::kOk;
  }
  mf::HRESULT GetSampleDuration(int64_t* duration) override {
    *duration = 0;
    return mf::kOk;
  }
  mf::HRESULT GetBufferCount(uint32_t* count) override {
    *count = 1;
    return mf::kOk;
  }
  mf::HRESULT GetBufferByIndex(uint32_t index, mf::MediaBuffer** buffer) override {
    if (index != 0) return mf::kInvalidArgument;
    buffer_->AddRef();
    *buffer = buffer_;
    return mf::kOk;
  }
  mf::HRESULT ConvertToContiguousBuffer(mf::MediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }

 private:
  int64_t time_;
  ScriptedBuffer* buffer_;
};

// Pattern values of frame k: every plane position its own byte, different from frame to frame.
uint8_t YAt(int x, int y, int k) { return static_cast<uint8_t>(x * 7 + y * 13 + k * 29 + 5); }
uint8_t UAt(int x, int y, int k) { return static_cast<uint8_t>(x * 11 + y * 5 + k * 3 + 40); }
uint8_t VAt(int x, int y, int k) { return static_cast<uint8_t>(x * 3 + y * 17 + k * 7 + 90); }

uint32_t Align(uint32_t v, uint32_t n) { return (v + n - 1) / n * n; }

// The decoder's buffer of frame k in layout `layout` (0 to 4, the most padded first); padding
// bytes are 0xEE.
std::vector<uint8_t> FrameBuffer(uint32_t w, uint32_t h, int layout, int k, int extra = 0) {
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  static const uint32_t kAlign[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  const uint32_t* a = kAlign[layout];
  const uint32_t yp = Align(w, a[0]), yr = Align(h, a[1]), cp = Align(cw, a[2]), cr = Align(ch, a[3]);
  std::vector<uint8_t> bytes(static_cast<size_t>(yp) * yr + 2u * cp * cr + static_cast<size_t>(extra), 0xEE);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) bytes[y * yp + x] = YAt(static_cast<int>(x), static_cast<int>(y), k);
  uint8_t* u = bytes.data() + static_cast<size_t>(yp) * yr;
  uint8_t* v = u + static_cast<size_t>(cp) * cr;
  for (uint32_t y = 0; y < ch; ++y) {
    for (uint32_t x = 0; x < cw; ++x) {
      u[y * cp + x] = UAt(static_cast<int>(x), static_cast<int>(y), k);
      v[y * cp + x] = VAt(static_cast<int>(x), static_cast<int>(y), k);
    }
  }
  return bytes;
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Blue, green, red of one pixel: the 14-bit integer form for frames of even size, the single
// precision form (truncated toward zero) for the others.
void Model(int Y, int U, int V, bool table, uint8_t out[3]) {
  if (table) {
    const int y = (Y - 16) * 19070;
    out[0] = Clamp((y + (U - 128) * 33062) >> 14);
    out[1] = Clamp((y - (U - 128) * 6406 - (V - 128) * 13320) >> 14);
    out[2] = Clamp((y + (V - 128) * 26148) >> 14);
    return;
  }
  const float y = (static_cast<float>(Y) - 16.0f) * 1.164f;
  const float u = static_cast<float>(U) - 128.0f, v = static_cast<float>(V) - 128.0f;
  out[0] = Clamp(static_cast<int>(y + 2.018f * u));
  out[1] = Clamp(static_cast<int>(y - 0.391f * u - 0.813f * v));
  out[2] = Clamp(static_cast<int>(y + 1.596f * v));
}

// What one ReadSample hands out next instead of the frame at the position.
enum class Event { kTypeChanged, kReadFails, kEndOfStream, kEndOfStreamWithSample, kNoSample, kLockFails, kShortBuffer, kUnlockFails };

struct Script {
  uint32_t width = 64, height = 48;
  uint32_t fps_num = 30, fps_den = 1;
  uint32_t aspect_num = 1, aspect_den = 1;
  uint64_t duration = 10000000;  // 100-ns units
  int layout = 1;
  int64_t early = 0;  // each sample's time stamp this much before its frame's (100-ns units)
  std::string failing_key;  // a native type attribute whose read fails
  bool current_type_fails = false, duration_fails = false, set_type_fails = false, position_fails = false;
  std::function<bool(const std::u16string&)> opens = [](const std::u16string&) { return true; };
};

class ScriptedReader final : public mf::SourceReader, public Refs {
 public:
  ScriptedReader(const Script& script, Counters* counters) : s_(script), counters_(counters) {}
  mf::HRESULT QueryInterface(const mf::MfGuid&, void**) override { return mf::kNoInterface; }
  uint32_t AddRef() override { return Add(); }
  uint32_t Release() override { return Drop(); }
  mf::HRESULT GetStreamSelection(uint32_t, int* selected) override {
    *selected = 1;
    return mf::kOk;
  }
  mf::HRESULT SetStreamSelection(uint32_t, int) override { return mf::kOk; }
  mf::HRESULT GetNativeMediaType(uint32_t stream, uint32_t, mf::MediaType** type) override {
    return GetCurrentMediaType(stream, type);
  }
  mf::HRESULT GetCurrentMediaType(uint32_t stream, mf::MediaType** type) override {
    if (stream != mf::kFirstVideoStream || s_.current_type_fails) return mf::kInvalidStreamNumber;
    auto* t = new ScriptedType;
    t->SetUINT64(mf::kMtFrameSize, uint64_t{s_.width} << 32 | s_.height);
    t->SetUINT64(mf::kMtFrameRate, uint64_t{s_.fps_num} << 32 | s_.fps_den);
    t->SetUINT64(mf::kMtPixelAspectRatio, uint64_t{s_.aspect_num} << 32 | s_.aspect_den);
    t->failing_key = s_.failing_key;
    *type = t;
    return mf::kOk;
  }
  mf::HRESULT SetCurrentMediaType(uint32_t stream, uint32_t*, mf::MediaType* type) override {
    if (stream != mf::kFirstVideoStream || s_.set_type_fails) return mf::kInvalidMediaType;
    set_type = *static_cast<ScriptedType*>(type);
    return mf::kOk;
  }
  mf::HRESULT SetCurrentPosition(const mf::MfGuid& format, const mf::PropVariant& position) override {
    if (s_.position_fails) return mf::kFail;
    positions.push_back(format == mf::kGuidNull && position.vt == mf::kVtI8 ? position.value : -999);
    // The next sample is the frame at the time.
    next_ = static_cast<int>(position.value * s_.fps_num / (int64_t{s_.fps_den} * 10000000));
    return mf::kOk;
  }
  mf::HRESULT ReadSample(uint32_t stream, uint32_t, uint32_t*, uint32_t* flags, int64_t* time_stamp,
                         mf::Sample** sample) override {
    *flags = 0;
    *sample = nullptr;
    if (stream != mf::kFirstVideoStream) return mf::kInvalidStreamNumber;
    ++counters_->reads;
    const int64_t frame_time = int64_t{s_.fps_den} * 10000000 / s_.fps_num;
    *time_stamp = next_ * frame_time - s_.early;
    if (!events.empty()) {
      const Event e = events.front();
      events.erase(events.begin());
      switch (e) {
        case Event::kReadFails: return mf::kFail;
        case Event::kEndOfStream: *flags = mf::kReaderFlagEndOfStream; return mf::kOk;
        case Event::kEndOfStreamWithSample:
          *flags = mf::kReaderFlagEndOfStream;
          *sample = new ScriptedSample(*time_stamp, new ScriptedBuffer(FrameBuffer(s_.width, s_.height, s_.layout, next_),
                                                                       counters_, false));
          return mf::kOk;
        case Event::kUnlockFails:
          *sample = new ScriptedSample(*time_stamp, new ScriptedBuffer(FrameBuffer(s_.width, s_.height, s_.layout, next_),
                                                                       counters_, false, true));
          ++next_;
          return mf::kOk;
        case Event::kNoSample: return mf::kOk;
        case Event::kTypeChanged: *flags = mf::kReaderFlagCurrentMediaTypeChanged; return mf::kOk;
        case Event::kLockFails:
          *sample = new ScriptedSample(*time_stamp, new ScriptedBuffer({}, counters_, true));
          ++next_;
          return mf::kOk;
        case Event::kShortBuffer: {
          std::vector<uint8_t> bytes = FrameBuffer(s_.width, s_.height, 4, next_);
          bytes.pop_back();
          *sample = new ScriptedSample(*time_stamp, new ScriptedBuffer(bytes, counters_, false));
          ++next_;
          return mf::kOk;
        }
      }
    }
    const int64_t total = static_cast<int64_t>(s_.duration) * s_.fps_num / (int64_t{s_.fps_den} * 10000000);
    if (next_ >= total) {
      *flags |= mf::kReaderFlagEndOfStream;
      return mf::kOk;
    }
    *sample = new ScriptedSample(*time_stamp, new ScriptedBuffer(FrameBuffer(s_.width, s_.height, s_.layout, next_),
                                                                 counters_, false));
    ++next_;
    return mf::kOk;
  }
  mf::HRESULT GetPresentationAttribute(uint32_t stream, const mf::MfGuid& key, mf::PropVariant* value) override {
    if (stream != mf::kMediaSource || !(key == mf::kPdDuration) || s_.duration_fails) return mf::kAttributeNotFound;
    value->vt = mf::kVtUi8;
    value->value = static_cast<int64_t>(s_.duration);
    return mf::kOk;
  }
  ScriptedType set_type;
  std::vector<int64_t> positions;
  std::vector<Event> events;

 private:
  Script s_;
  Counters* counters_;
  int next_ = 0;
};

struct Installed {
  Script script;
  Counters counters;
  // The first reader made since the last Open is the movie's (owned by it); the audio track's
  // loader may make one more.
  ScriptedReader* reader = nullptr;
  std::vector<std::u16string> urls;
  std::vector<std::pair<uint32_t, uint32_t>> startups;
  int shutdowns = 0;
  mf::HRESULT startup_result = mf::kOk;
  bool type_creation_fails = false;
};
Installed* g_installed = nullptr;

mf::HRESULT ScriptedStartup(uint32_t version, uint32_t flags) {
  g_installed->startups.emplace_back(version, flags);
  return g_installed->startup_result;
}
mf::HRESULT ScriptedShutdown() {
  ++g_installed->shutdowns;
  return mf::kOk;
}
mf::HRESULT ScriptedCreateType(mf::MediaType** type) {
  if (g_installed->type_creation_fails) return mf::kOutOfMemory;
  *type = new ScriptedType;
  return mf::kOk;
}
mf::HRESULT ScriptedCreateReader(const char16_t* url, mf::Attributes*, mf::SourceReader** reader) {
  g_installed->urls.emplace_back(url);
  if (!g_installed->script.opens(url)) return mf::kUnsupportedFormat;
  auto* made = new ScriptedReader(g_installed->script, &g_installed->counters);
  if (g_installed->reader == nullptr) g_installed->reader = made;
  *reader = made;
  return mf::kOk;
}

class MfScriptedReader : public sound_test::SoundModuleTest {
 protected:
  void SetUp() override {
    ZiDiv::InitializeBaseImageModule();
    sound_test::SoundModuleTest::SetUp();
    ZiDiv::EnsureWinApiTable();
    ZiDiv::WinApiTable& table = ZiDiv::GetWinApiTable();
    plat_ = &table.libraries[ZiDiv::FindWinApiLibrary("Mfplat.dll")];
    rw_ = &table.libraries[ZiDiv::FindWinApiLibrary("Mfreadwrite.dll")];
    std::memcpy(saved_plat_, plat_->entries, sizeof(void*) * mf::kMfplatEntryCount);
    saved_rw_ = rw_->entries[mf::kMfCreateSourceReaderFromURL];
    plat_->entries[mf::kMfStartup] = reinterpret_cast<void*>(&ScriptedStartup);
    plat_->entries[mf::kMfShutdown] = reinterpret_cast<void*>(&ScriptedShutdown);
    plat_->entries[mf::kMfCreateMediaType] = reinterpret_cast<void*>(&ScriptedCreateType);
    rw_->entries[mf::kMfCreateSourceReaderFromURL] = reinterpret_cast<void*>(&ScriptedCreateReader);
    g_installed = &installed_;
    // The movie's sound track is loaded through the sound decoder, which starts the framework
    // once a process by a flag of its own: held as started here, as any earlier sound of the
    // process leaves it, so that the starts counted are the movie path's, whatever ran before.
    saved_sound_started_ = ZiDiv::sound_mf_detail::g_media_foundation_started;
    ZiDiv::sound_mf_detail::g_media_foundation_started = 1;
    ASSERT_EQ(ZiDiv::InitializeMovieModule(), 0);
    g_now = 1000000;
    ZiDiv::SetMovieMicrosecondSource(FakeClock);
    // No Theora movie and nothing the sound decoders take: the scripted reader alone opens it.
    movie_file_ = folder_.Write("movie.mp4", std::string(100, 'x'));
    allocations_ = ZiDiv::GetTrackedAllocCount();
  }
  void TearDown() override {
    ZiDiv::TerminateMovieModule();
    ZiDiv::SetMovieMicrosecondSource(nullptr);
    std::memcpy(plat_->entries, saved_plat_, sizeof(void*) * mf::kMfplatEntryCount);
    rw_->entries[mf::kMfCreateSourceReaderFromURL] = saved_rw_;
    g_installed = nullptr;
    ZiDiv::sound_mf_detail::g_media_foundation_started = saved_sound_started_;
    sound_test::SoundModuleTest::TearDown();
    EXPECT_EQ(g_live, 0);
  }
  int32_t Open(int32_t* w = nullptr, int32_t* h = nullptr) {
    const std::u16string wide = movie_test::Wide(movie_file_);
    installed_.reader = nullptr;
    const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, w, h, 0);
    if (movie >= 0) ZiDiv::SetMovieUpdateCallback(movie, FetchPicture, 0);
    return movie;
  }
  // Pixels of the movie's picture that differ from the model of frame k (first few reported).
  static int WrongPixels(const ZiDiv::MovieHandleData* m, uint32_t w, uint32_t h, int k) {
    const bool table = w % 2 == 0 && h % 2 == 0;
    int wrong = 0;
    const auto* pixels = static_cast<const uint8_t*>(m->image->pixels);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t want[3];
        Model(YAt(static_cast<int>(x), static_cast<int>(y), k), UAt(static_cast<int>(x / 2), static_cast<int>(y / 2), k),
              VAt(static_cast<int>(x / 2), static_cast<int>(y / 2), k), table, want);
        const uint8_t* p = pixels + static_cast<size_t>(y) * m->image->pitch + x * 4;
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255) {
          if (++wrong <= 3)
            ADD_FAILURE() << "frame " << k << " pixel " << x << "," << y << ": " << int{p[0]} << " " << int{p[1]} << " "
                          << int{p[2]} << " want " << int{want[0]} << " " << int{want[1]} << " " << int{want[2]};
        }
      }
    }
    return wrong;
  }
  testsupport::TempFolder folder_;
  std::filesystem::path movie_file_;
  Installed installed_;
  int allocations_ = 0;

 private:
  ZiDiv::WinApiLibrary* plat_ = nullptr;
  ZiDiv::WinApiLibrary* rw_ = nullptr;
  void* saved_plat_[mf::kMfplatEntryCount] = {};
  void* saved_rw_ = nullptr;
  int saved_sound_started_ = 0;
};

// Every plane layout the decoder may use, even and odd sizes (the last chroma column and row of
// an odd size covers one pixel), frames whose width is no multiple of 16: the picture is the
// colour formula of the planes found at the layout's offsets, U before V.
TEST_F(MfScriptedReader, EachPlaneLayoutAndOddSizeGivesTheFormulasPicture) {
  struct Case {
    uint32_t w, h;
    int layout;
  };
  const Case cases[] = {{640, 360, 0}, {640, 360, 2}, {64, 48, 1}, {66, 42, 3}, {70, 50, 4},
                        {63, 47, 0}, {63, 47, 1}, {45, 29, 2}, {17, 9, 3}, {5, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " layout " << c.layout);
    installed_.script.width = c.w;
    installed_.script.height = c.h;
    installed_.script.layout = c.layout;
    int32_t w = 0, h = 0;
    const int32_t movie = Open(&w, &h);
    ASSERT_GE(movie, 0);
    EXPECT_EQ(w, static_cast<int32_t>(c.w));
    EXPECT_EQ(h, static_cast<int32_t>(c.h));
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    EXPECT_EQ(m->image->width, static_cast<int32_t>(c.w));
    EXPECT_EQ(m->image->height, static_cast<int32_t>(c.h));
    EXPECT_EQ(m->image->pitch, static_cast<int32_t>((c.w * 4 + 15) / 16 * 16));
    EXPECT_EQ(WrongPixels(m, c.w, c.h, 0), 0);
    // The next frame through the same layout.
    ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
    g_now += 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(WrongPixels(m, c.w, c.h, 1), 0);
    ZiDiv::DeleteHandle(movie);
  }
}

// The reader is started once, opened on the path with '\' separators and given the IYUV type
// built from the native one, in order.
TEST_F(MfScriptedReader, StartupOnceThePathWithBackslashesAndTheOutputTypeInOrder) {
  installed_.script.width = 322;
  installed_.script.height = 240;
  installed_.script.fps_num = 30000;
  installed_.script.fps_den = 1001;
  installed_.script.aspect_num = 4;
  installed_.script.aspect_den = 3;
  const int32_t movie = Open();
  ASSERT_GE(movie, 0);
  const ScriptedType t = installed_.reader->set_type;
  ZiDiv::DeleteHandle(movie);
  const int32_t second = Open();
  ASSERT_GE(second, 0);
  ZiDiv::DeleteHandle(second);
  ASSERT_EQ(installed_.startups.size(), 1u);
  EXPECT_EQ(installed_.startups[0].first, 0x20070u);
  EXPECT_EQ(installed_.startups[0].second, 0u);
  ASSERT_FALSE(installed_.urls.empty());
  std::u16string want = movie_test::Wide(movie_file_);
  for (char16_t& c : want)
    if (c == u'/') c = u'\\';
  EXPECT_TRUE(installed_.urls.back() == want);
  const std::vector<std::string> order = {Key(mf::kMtMajorType),  Key(mf::kMtSubtype),
                                          Key(mf::kMtDefaultStride), Key(mf::kMtFrameRate),
                                          Key(mf::kMtFrameSize),    Key(mf::kMtAllSamplesIndependent),
                                          Key(mf::kMtPixelAspectRatio)};
  EXPECT_TRUE(t.order == order);
  EXPECT_TRUE(t.guids.at(Key(mf::kMtMajorType)) == mf::kMediaTypeVideo);
  EXPECT_TRUE(t.guids.at(Key(mf::kMtSubtype)) == mf::kVideoFormatIyuv);
  EXPECT_EQ(t.values.at(Key(mf::kMtDefaultStride)), 322u);
  EXPECT_EQ(t.values.at(Key(mf::kMtFrameRate)), uint64_t{30000} << 32 | 1001);
  EXPECT_EQ(t.values.at(Key(mf::kMtFrameSize)), uint64_t{322} << 32 | 240);
  EXPECT_EQ(t.values.at(Key(mf::kMtAllSamplesIndependent)), 1u);
  EXPECT_EQ(t.values.at(Key(mf::kMtPixelAspectRatio)), uint64_t{4} << 32 | 3);
  ZiDiv::TerminateMovieModule();
  EXPECT_EQ(installed_.shutdowns, 1);
  ZiDiv::TerminateMovieModule();
  EXPECT_EQ(installed_.shutdowns, 1);
}

// A failed startup fails that open; the flag stays, so the next open goes on without it.
TEST_F(MfScriptedReader, AFailedStartupFailsOnlyTheFirstOpen) {
  installed_.startup_result = mf::kFail;
  EXPECT_EQ(Open(), -1);
  EXPECT_TRUE(installed_.urls.empty());
  const int32_t movie = Open();
  EXPECT_GE(movie, 0);
  EXPECT_EQ(installed_.startups.size(), 1u);
  ZiDiv::DeleteHandle(movie);
}

// Every refusal while opening: -1, and nothing left (no object, block or handle).
TEST_F(MfScriptedReader, EveryOpenFailureLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void(Script&, Installed&)> set;
  };
  const Case cases[] = {
      {"reader refuses the path and the copy", [](Script& s, Installed&) { s.opens = [](const std::u16string&) { return false; }; }},
      {"no current type", [](Script& s, Installed&) { s.current_type_fails = true; }},
      {"no frame size", [](Script& s, Installed&) { s.failing_key = Key(mf::kMtFrameSize); }},
      {"no frame rate", [](Script& s, Installed&) { s.failing_key = Key(mf::kMtFrameRate); }},
      {"no aspect ratio", [](Script& s, Installed&) { s.failing_key = Key(mf::kMtPixelAspectRatio); }},
      {"no duration", [](Script& s, Installed&) { s.duration_fails = true; }},
      {"no output type", [](Script&, Installed& i) { i.type_creation_fails = true; }},
      {"type refused", [](Script& s, Installed&) { s.set_type_fails = true; }},
      {"rate 0", [](Script& s, Installed&) { s.fps_num = 0; }},
      {"denominator 0", [](Script& s, Installed&) { s.fps_den = 0; }},
      {"no frame in the duration", [](Script& s, Installed&) { s.duration = 300000; }},
      {"width 0", [](Script& s, Installed&) { s.width = 0; }},
      {"huge height", [](Script& s, Installed&) { s.height = 0x7FFFFFFF; }},
      {"huge size both ways", [](Script& s, Installed&) { s.width = s.height = 0xFFFFFFFF; }},
      {"a frame count past 32 bits", [](Script& s, Installed&) { s.duration = ~uint64_t{0} >> 1; s.fps_num = 1000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installed_.script = Script{};
    installed_.type_creation_fails = false;
    c.set(installed_.script, installed_);
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Movie)->count, 0);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations_);
  }
}

// The samples are read up to the frame due and only that one is copied; a sample that reports a
// new type is passed over, one up to a quarter frame early still counts as its frame; a lag of
// two frames is stepped one at a time.
TEST_F(MfScriptedReader, SamplesAreReadUpToTheFrameDueAndOnlyThatOneIsCopied) {
  installed_.script.early = 83300;  // just under a quarter frame
  const int32_t movie = Open();
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  // The steps alone fetch: no graph asks again within an update.
  ZiDiv::SetMovieUpdateCallback(movie, nullptr, 0);
  Counters& n = installed_.counters;
  EXPECT_EQ(n.reads, 1);
  EXPECT_EQ(n.locks, 1);
  EXPECT_EQ(n.unlocks, 1);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // Three frames on: frames 1 and 2 are read and let go, frame 3 copied.
  g_now += 100001;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(n.reads, 4);
  EXPECT_EQ(n.locks, 2);
  EXPECT_EQ(WrongPixels(m, 64, 48, 3), 0);
  // A type change ahead of the next frame: read past.
  installed_.reader->events = {Event::kTypeChanged};
  g_now += 33334;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(WrongPixels(m, 64, 48, 4), 0);
  // Two frames behind: one step now, the second on the next update.
  g_now += 66667;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(WrongPixels(m, 64, 48, 5), 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(WrongPixels(m, 64, 48, 6), 0);
  EXPECT_EQ(n.locks, n.unlocks);
  // Telling the time brings the clock up first: a frame later it is frame 7's.
  g_now += 33334;
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 7 * 1000 / 30);
  EXPECT_EQ(WrongPixels(m, 64, 48, 7), 0);
  ZiDiv::DeleteHandle(movie);
}

// A failed read, the end of the stream, a missing sample, a buffer that cannot be locked or that
// fits no layout: the previous frame stays, and the next update tries again.
TEST_F(MfScriptedReader, AFailedFetchKeepsThePreviousFrameAndTheNextUpdateTriesAgain) {
  const Event events[] = {Event::kReadFails, Event::kEndOfStream, Event::kEndOfStreamWithSample, Event::kNoSample,
                          Event::kLockFails, Event::kShortBuffer};
  for (const Event e : events) {
    SCOPED_TRACE(static_cast<int>(e));
    const int32_t movie = Open();
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    // No graph asking for the frame again within the same update.
    ZiDiv::SetMovieUpdateCallback(movie, nullptr, 0);
    ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
    installed_.reader->events = {e};
    g_now += 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(WrongPixels(m, 64, 48, 0), 0);
    EXPECT_EQ(installed_.counters.locks, installed_.counters.unlocks);
    // The next update a frame later brings the frame due then.
    g_now += 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(WrongPixels(m, 64, 48, 2), 0);
    ZiDiv::DeleteHandle(movie);
  }
}

// Seeks put the reader at the time of the frame (100-ns units, a signed 64-bit value), seek the
// audio with it and refuse a frame past the last without touching the reader; a looping movie
// wraps by seeking to the frame due.
TEST_F(MfScriptedReader, SeeksSetTheReadersPositionAndRefuseFramesPastTheEnd) {
  installed_.script.fps_num = 30000;
  installed_.script.fps_den = 1001;
  installed_.script.duration = 20020000;  // 2.002 s: 60 frames
  const int32_t movie = Open();
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  std::vector<int64_t>& at = installed_.reader->positions;
  EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie), 60);
  ASSERT_EQ(ZiDiv::SeekMovie(movie, 500), 0);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0], 5000000);
  // 500 ms x 29.97 = frame 14 (14.985, cut).
  EXPECT_EQ(WrongPixels(m, 64, 48, 14), 0);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 14 * 1001 / 30);
  EXPECT_EQ(ZiDiv::SeekMovie(movie, 2003), -1);  // frame 60.03
  EXPECT_EQ(at.size(), 1u);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 14 * 1001 / 30);
  // From frame 58, four frames on a looping movie: frame 2 of the next round, by seeking the
  // reader to frame 2's time.
  ASSERT_EQ(ZiDiv::SeekMovie(movie, 1936), 0);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1 | ZiDiv::kMoviePlayLoopBit, 0), 0);
  g_now += 4 * 33367 + 10;
  ZiDiv::UpdateMovieFrame(movie, 0);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[2], 2 * 1001 * 10000000ll / 30000);
  EXPECT_EQ(WrongPixels(m, 64, 48, 2), 0);
  ZiDiv::DeleteHandle(movie);
}

// A movie without audio whose clock rests inside its last frame over two updates: played once,
// it ends there; with the loop bit (with or without the background bit) it keeps running and
// wraps by seeking the reader once the clock passes its end. 29 frames at 30 fps.
TEST_F(MfScriptedReader, OnlyAMovieWithoutTheLoopBitEndsOnItsLastFrame) {
  installed_.script.duration = 9666667;  // 29 frames
  struct Case {
    const char* name;
    int play_type;
    bool ends;
  };
  const Case cases[] = {{"once in the background", 1, true}, {"loop in the background", 3, false}, {"loop", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t movie = Open();
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    ASSERT_EQ(ZiDiv::GetMovieTotalFrames(movie), 29);
    ASSERT_EQ(ZiDiv::PlayMovie(movie, c.play_type, 0), 0);
    // Into frame 28 (from 933,333.3 us), then a millisecond later still inside it.
    g_now += 933344;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(WrongPixels(m, 64, 48, 28), 0);
    g_now += 1000;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), c.ends ? 0 : 1);
    EXPECT_EQ(m->stopped, c.ends ? 1 : 0);
    // Two frames on, 1,001,012 us: frame 30, which a running loop wraps to frame 1.
    g_now += 66668;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(WrongPixels(m, 64, 48, c.ends ? 28 : 1), 0);
    ZiDiv::DeleteHandle(movie);
  }
}

// A path the reader cannot open is copied, in pieces of a mebibyte with a last short one, to a
// temporary file of exactly its bytes, opened from there and deleted with the movie. A copy
// the reader refuses too is deleted at once.
TEST_F(MfScriptedReader, APathTheReaderRefusesIsCopiedWholeAndTheCopyGoesWithTheMovie) {
  std::string bytes(2 * 1048576 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 1048576);
  movie_file_ = folder_.Write("big.mp4", bytes);
  installed_.script.opens = [](const std::u16string& url) { return url.find(u"big.mp4") == std::u16string::npos; };
  const int32_t movie = Open();
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  EXPECT_EQ(m->uses_temporary_file, 1);
  ASSERT_EQ(installed_.urls.size(), 2u);
  std::string copy;
  for (const char16_t* c = m->path_buffer; *c != 0; ++c) copy += static_cast<char>(*c == u'\\' ? u'/' : *c);
  EXPECT_TRUE(movie_test::ReadAll(copy) == bytes);
  ZiDiv::DeleteHandle(movie);
  EXPECT_FALSE(std::filesystem::exists(copy));
  // Refused both ways: the copy made for the open does not stay.
  installed_.script.opens = [](const std::u16string&) { return false; };
  installed_.urls.clear();
  EXPECT_EQ(Open(), -1);
  ASSERT_GE(installed_.urls.size(), 2u);
  std::string second;
  for (char16_t c : installed_.urls[1]) second += static_cast<char>(c == u'\\' ? u'/' : c);
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations_);
}

// The copy for a path the reader refuses meets a file system that fails it: no temporary file
// can be made (the temporary folder lies under a plain file), the new file's name would not fit
// the movie's path buffer (a temporary folder of more than its 1,536 characters), or the disk
// takes only part of the copy (a file size limit). The open fails at once, the reader is not
// asked for a copy, and nothing stays: no file in the temporary folder, no block, no open file.
TEST_F(MfScriptedReader, ACopyTheFileSystemFailsFailsTheOpenAndLeavesNothing) {
  std::string bytes(2 * 1048576 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 1048576);
  movie_file_ = folder_.Write("big.mp4", bytes);
  installed_.script.opens = [](const std::u16string& url) { return url.find(u"big.mp4") == std::u16string::npos; };
  const std::filesystem::path plain = folder_.Write("plain", "not a folder");
  std::filesystem::path deep = folder_.path() / "deep";
  while (deep.string().size() <= static_cast<size_t>(ZiDiv::kMoviePathChars)) deep /= std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::filesystem::path roomy = folder_.path() / "roomy";
  std::filesystem::create_directories(roomy);
  struct Case {
    const char* name;
    std::filesystem::path temporary;  // TMPDIR
    rlim_t size_limit;                // RLIM_INFINITY: none
  };
  const Case cases[] = {
      {"no temporary file can be made", plain / "tmp", RLIM_INFINITY},
      {"the name would not fit the path buffer", deep, RLIM_INFINITY},
      {"the disk takes only part of the copy", roomy, 1048576 + 17},
  };
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  const auto open_files = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installed_.urls.clear();
    setenv("TMPDIR", c.temporary.c_str(), 1);
    const size_t files_before = open_files();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    void (*const saved_signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = c.size_limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int32_t movie = Open();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, saved_signal);
    EXPECT_EQ(movie, -1);
    if (movie >= 0) ZiDiv::DeleteHandle(movie);
    EXPECT_EQ(installed_.urls.size(), 1u);
    EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Movie)->count, 0);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations_);
    EXPECT_EQ(open_files(), files_before);
    for (const std::filesystem::path& folder : {deep, roomy}) {
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    }
  }
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// A buffer that cannot be unlocked fails the fetch: the picture keeps the frame before, and the
// next update of the stopped movie makes it from the planes copied before the unlock.
TEST_F(MfScriptedReader, ABufferThatCannotBeUnlockedFailsTheFetch) {
  const int32_t movie = Open();
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ZiDiv::SetMovieUpdateCallback(movie, nullptr, 0);
  installed_.reader->events = {Event::kUnlockFails};
  ASSERT_EQ(ZiDiv::SeekMovie(movie, 100), 0);  // frame 3
  EXPECT_EQ(WrongPixels(m, 64, 48, 0), 0);
  EXPECT_EQ(installed_.counters.locks, installed_.counters.unlocks);
  // The stopped movie's next update makes the picture it lacks.
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(WrongPixels(m, 64, 48, 3), 0);
  EXPECT_EQ(ZiDiv::FetchMfMovieFrame(m, 1, 0, 0), 0);
  ZiDiv::DeleteHandle(movie);
}

// Without the framework's entry points the path is not tried: nothing started, no reader asked.
TEST_F(MfScriptedReader, WithoutTheFrameworksEntriesNothingIsStartedOrOpened) {
  ZiDiv::WinApiLibrary& rw = ZiDiv::GetWinApiTable().libraries[ZiDiv::FindWinApiLibrary("Mfreadwrite.dll")];
  void* const saved = rw.entries[mf::kMfCreateSourceReaderFromURL];
  rw.entries[mf::kMfCreateSourceReaderFromURL] = nullptr;
  EXPECT_EQ(Open(), -1);
  rw.entries[mf::kMfCreateSourceReaderFromURL] = saved;
  EXPECT_TRUE(installed_.startups.empty());
  EXPECT_TRUE(installed_.urls.empty());
}

}  // namespace mf_reader_test
