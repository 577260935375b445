// The Theora decoder against ffmpeg's decode of the same movies: planes byte for byte and the
// XRGB picture against a plain model of the conversion, after plays, seeks both ways and wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"

#include <ogg/ogg.h>
#include "tests/media/movie/movie_fixture.h"

namespace {

using movie_test::TheoraMovieShape;
using movie_test::Yuv420Frames;

uint8_t ClampModel(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The table form written straight from its formulas, no tables.
void ModelPixel(int y, int u, int v, uint8_t out[4]) {
  const int64_t ys = static_cast<int64_t>(y - 16) * 19070;
  out[0] = ClampModel((ys + static_cast<int64_t>(u - 128) * 33062) >> 14);
  out[1] = ClampModel((ys - static_cast<int64_t>(u - 128) * 6406 - static_cast<int64_t>(v - 128) * 13320) >> 14);
  out[2] = ClampModel((ys + static_cast<int64_t>(v - 128) * 26148) >> 14);
  out[3] = 255;
}

class TheoraDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ZiDiv::InitializeBaseImageModule(); }
  void TearDown() override {
    if (decoder_ != nullptr) ZiDiv::DeleteTheoraDecoder(decoder_);
    if (stream_ != nullptr) ZiDiv::CallStreamClose(stream_);
  }

  // Pauses the decode thread, then, under the lock, drops every stock frame and sets the
  // end-of-data flag and the thread state as given.
  void PauseWithEmptyStock(int end_of_data, int thread_state) {
    ZiDiv::TheoraDecoder* d = decoder_;
    ZiDiv::EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
    d->pause_request = 1;
    ZiDiv::LeaveTrackedCriticalSection(&d->lock);
    for (;;) {
      ZiDiv::EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
      const int state = d->thread_state;
      if (state == ZiDiv::kTheoraPaused) {
        for (int k = 0; k < d->stock_count; ++k) d->stock[k].valid = 0;
        d->end_of_data = end_of_data;
        d->thread_state = thread_state;
      }
      ZiDiv::LeaveTrackedCriticalSection(&d->lock);
      if (state == ZiDiv::kTheoraPaused) break;
      ZiDiv::SleepMilliseconds(1);
    }
  }
  // The picture asked for is not made, and the take-over gave up without a wait pass.
  void ExpectNoFrameWithoutAWaitPass() {
    decoder_->image_valid = 0;
    const int64_t passes = decoder_->frame_wait_passes;
    EXPECT_EQ(ZiDiv::UpdateTheoraFrameImage(decoder_, 1, 0, 0, 0), 0);
    EXPECT_EQ(decoder_->image_valid, 0);
    EXPECT_EQ(decoder_->frame_wait_passes, passes);
  }
  bool Make(const TheoraMovieShape& shape, int stock = 20) {
    movie_ = folder_.path() / "movie.ogv";
    if (!movie_test::MakeTheoraMovie(movie_, shape)) return false;
    reference_ = movie_test::DecodeYuv420(movie_, folder_.path() / "movie.yuv", shape.width, shape.height);
    return Open(movie_, stock);
  }
  bool Open(const std::filesystem::path& path, int stock) {
    const std::u16string wide = movie_test::Wide(path);
    stream_ = ZiDiv::CallStreamOpen(wide.c_str(), 0, 1, 0);
    if (stream_ == nullptr) return false;
    decoder_ = ZiDiv::CreateTheoraDecoder(&ZiDiv::GetFileStreamDataOps(), stream_, stock, 0, 0);
    return decoder_ != nullptr;
  }

  // The frame due, taken over, equals ffmpeg's frame of the same packet.
  void ExpectCurrentFrameMatches(const char* where) {
    SCOPED_TRACE(where);
    ZiDiv::TheoraDecoder* d = decoder_;
    if (d->image_valid == 0) {
      ASSERT_EQ(ZiDiv::UpdateTheoraFrameImage(d, 1, 0, 0, 0), 1);
    }
    ASSERT_EQ(d->image_valid, 1);
    const int packet = d->current_packet;
    ASSERT_EQ(packet, d->frame_to_packet[d->current_frame]);
    ASSERT_LT(packet, reference_.Count());
    const ZiDiv::TheoraStockFrame* frame = nullptr;
    ZiDiv::EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
    for (int k = 0; k < d->stock_count; ++k) {
      if (d->stock[k].valid != 0 && d->stock[k].packet == packet) frame = &d->stock[k];
    }
    ZiDiv::LeaveTrackedCriticalSection(&d->lock);
    ASSERT_NE(frame, nullptr);
    const int w = reference_.width, h = reference_.height;
    int y_mismatch = 0, uv_mismatch = 0, rgb_mismatch = 0;
    for (int y = 0; y < h; ++y) {
      y_mismatch += std::memcmp(frame->y_data + static_cast<size_t>(y) * frame->y_pitch,
                                reference_.Y(packet) + static_cast<size_t>(y) * w, static_cast<size_t>(w)) != 0;
    }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const uint8_t* pair = frame->uv_data + static_cast<size_t>(y) * frame->uv_pitch + 2 * x;
        uv_mismatch += pair[0] != reference_.U(packet)[y * cw + x] || pair[1] != reference_.V(packet)[y * cw + x];
      }
    }
    const auto* pixels = static_cast<const uint8_t*>(d->image.pixels);
    const bool table_form = frame->y_width == 2 * frame->uv_width && frame->y_height == 2 * frame->uv_height;
    for (int y = 0; y < h && table_form; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t model[4];
        ModelPixel(reference_.Y(packet)[y * w + x], reference_.U(packet)[(y / 2) * cw + x / 2],
                   reference_.V(packet)[(y / 2) * cw + x / 2], model);
        rgb_mismatch += std::memcmp(pixels + static_cast<size_t>(y) * d->image.pitch + 4 * x, model, 4) != 0;
      }
    }
    EXPECT_EQ(y_mismatch, 0) << "Y rows differ at frame " << d->current_frame;
    EXPECT_EQ(uv_mismatch, 0) << "chroma differs at frame " << d->current_frame;
    EXPECT_EQ(rgb_mismatch, 0) << "XRGB pixels differ at frame " << d->current_frame;
  }

  testsupport::TempFolder folder_;
  std::filesystem::path movie_;
  Yuv420Frames reference_;
  ZiDiv::StreamHandle stream_ = nullptr;
  ZiDiv::TheoraDecoder* decoder_ = nullptr;
};

TEST_F(TheoraDecoderTest, FramesMatchTheReferenceThroughPlaySeeksAndWraps) {
  struct Case {
    TheoraMovieShape shape;
    int stock;
  };
  // A whole stock, and a stock smaller than the movie so that the window wraps to packet 0.
  for (const Case& c : {Case{TheoraMovieShape{}, 20}, Case{TheoraMovieShape{}, 4},
                        Case{TheoraMovieShape{320, 240, 30, 12, 0, 1}, 20}}) {
    SCOPED_TRACE(c.stock);
    TearDown();
    decoder_ = nullptr;
    stream_ = nullptr;
    ASSERT_TRUE(Make(c.shape, c.stock));
    ZiDiv::TheoraMovieInfo info;
    ZiDiv::GetTheoraMovieInfo(decoder_, &info);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_DOUBLE_EQ(info.frame_rate, 30.0);
    EXPECT_GE(info.total_frames, 12);
    EXPECT_EQ(decoder_->packet_count, 12);
    EXPECT_EQ(ZiDiv::GetTheoraCurrentFrame(decoder_), 0);
    ExpectCurrentFrameMatches("first frame");
    for (int i = 0; i < info.total_frames + 2; ++i) {
      ZiDiv::AdvanceTheoraFrames(decoder_, 1);
      ExpectCurrentFrameMatches("step");
    }
    ZiDiv::SeekTheoraToFrame(decoder_, 9);
    EXPECT_EQ(ZiDiv::GetTheoraCurrentFrame(decoder_), 9);
    ExpectCurrentFrameMatches("seek forward");
    ZiDiv::SeekTheoraToFrame(decoder_, 2);
    ExpectCurrentFrameMatches("seek back");
    ZiDiv::AdvanceTheoraFrames(decoder_, info.total_frames - 1);  // wraps once
    EXPECT_EQ(ZiDiv::GetTheoraCurrentFrame(decoder_), 1);
    ExpectCurrentFrameMatches("advance across the end");
    ZiDiv::SeekTheoraToTime(decoder_, 8 * 1000000LL / 30 + 10);
    ExpectCurrentFrameMatches("seek by time");
    ZiDiv::AdvanceTheoraFrames(decoder_, 3);
    ExpectCurrentFrameMatches("jump ahead");
  }
}

// A device with surfaces of its own, kept in memory: what each surface holds, and the counts.
struct SurfaceDeviceRecord {
  struct Surface {
    int width, height;
    std::vector<uint8_t> pixels;  // width x 4 bytes a row
    int writes = 0;
  };
  std::vector<Surface*> live;
  int created = 0, released = 0;
};
SurfaceDeviceRecord* g_surfaces = nullptr;
const ZiDiv::MovieSurfaceDevice kMemorySurfaces{
    [](int width, int height) -> void* {
      auto* s = new SurfaceDeviceRecord::Surface{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
      g_surfaces->live.push_back(s);
      ++g_surfaces->created;
      return s;
    },
    [](void* surface, const uint8_t* pixels, int pitch, int width, int height) {
      auto* s = static_cast<SurfaceDeviceRecord::Surface*>(surface);
      if (width != s->width || height != s->height) return -1;
      for (int y = 0; y < height; ++y) {
        std::memcpy(s->pixels.data() + static_cast<size_t>(y) * width * 4, pixels + static_cast<size_t>(y) * pitch,
                    static_cast<size_t>(width) * 4);
      }
      ++s->writes;
      return 0;
    },
    [](void* surface) {
      auto* s = static_cast<SurfaceDeviceRecord::Surface*>(surface);
      g_surfaces->live.erase(std::find(g_surfaces->live.begin(), g_surfaces->live.end(), s));
      ++g_surfaces->released;
      delete s;
    }};

// On a device that takes frames into surfaces, the decoder writes each frame due into its own
// surface of the coded size; a surface lost with the device goes at once and is made again and
// written when next asked for; a device that goes away takes every surface with it, and without
// one there is no surface.
TEST_F(TheoraDecoderTest, ADeviceWithSurfacesGetsEachFrameDueInASurfaceMadeAgainAfterALoss) {
  SurfaceDeviceRecord record;
  g_surfaces = &record;
  ZiDiv::SetMovieSurfaceDevice(&kMemorySurfaces);
  ASSERT_TRUE(Make(TheoraMovieShape{322, 242, 25, 12, 0, 5}));
  ZiDiv::TheoraDecoder* d = decoder_;
  ASSERT_EQ(record.created, 1);
  auto* surface = static_cast<SurfaceDeviceRecord::Surface*>(ZiDiv::GetTheoraDecodeSurface(d));
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, static_cast<int>(d->info.width));
  EXPECT_EQ(surface->height, static_cast<int>(d->info.height));
  auto expect_surface_holds_the_frame = [&](const char* where) {
    SCOPED_TRACE(where);
    ExpectCurrentFrameMatches(where);
    auto* now = static_cast<SurfaceDeviceRecord::Surface*>(ZiDiv::GetTheoraDecodeSurface(d));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(d->surface_done, 1);
    int differing = 0;
    for (int y = 0; y < now->height; ++y) {
      differing += std::memcmp(now->pixels.data() + static_cast<size_t>(y) * now->width * 4,
                               static_cast<const uint8_t*>(d->image.pixels) + static_cast<size_t>(y) * d->image.pitch,
                               static_cast<size_t>(now->width) * 4) != 0;
    }
    EXPECT_EQ(differing, 0);
  };
  expect_surface_holds_the_frame("first frame, written at the creation");
  EXPECT_EQ(surface->writes, 1);
  // A frame asked for only as a surface is converted and written.
  ZiDiv::AdvanceTheoraFrames(d, 3);
  EXPECT_EQ(d->surface_done, 0);
  ASSERT_EQ(ZiDiv::UpdateTheoraFrameImage(d, 0, 0, 1, 0), 1);
  EXPECT_EQ(surface->writes, 2);
  expect_surface_holds_the_frame("advanced");
  EXPECT_EQ(ZiDiv::UpdateTheoraFrameImage(d, 0, 0, 1, 0), 0);  // nothing new to do
  // The loss lets the surface go now; the next ask makes a new one and writes the frame.
  ZiDiv::MarkTheoraSurfaceLost(d);
  EXPECT_EQ(record.released, 1);
  EXPECT_TRUE(record.live.empty());
  EXPECT_EQ(d->surface_lost, 1);
  ASSERT_EQ(ZiDiv::UpdateTheoraFrameImage(d, 0, 0, 1, 0), 1);
  EXPECT_EQ(record.created, 2);
  EXPECT_EQ(d->surface_lost, 0);
  expect_surface_holds_the_frame("after the loss");
  // The device goes: the surface goes with it, and without a device there is none.
  ZiDiv::SetMovieSurfaceDevice(nullptr);
  EXPECT_EQ(record.released, 2);
  EXPECT_EQ(ZiDiv::GetTheoraDecodeSurface(d), nullptr);
  EXPECT_EQ(ZiDiv::UpdateTheoraFrameImage(d, 0, 0, 1, 0), 0);
  // A device that comes back serves the decoder again; deleting the decoder lets its surface go.
  ZiDiv::SetMovieSurfaceDevice(&kMemorySurfaces);
  ASSERT_NE(ZiDiv::GetTheoraDecodeSurface(d), nullptr);
  EXPECT_EQ(record.created, 3);
  ZiDiv::DeleteTheoraDecoder(decoder_);
  decoder_ = nullptr;
  EXPECT_EQ(record.released, 3);
  EXPECT_TRUE(record.live.empty());
  ZiDiv::SetMovieSurfaceDevice(nullptr);
  g_surfaces = nullptr;
}

TEST_F(TheoraDecoderTest, SeekingToTheCurrentPacketChangesNothing) {
  ASSERT_TRUE(Make(TheoraMovieShape{}));
  ZiDiv::SeekTheoraToFrame(decoder_, 5);
  ExpectCurrentFrameMatches("seek");
  const int packet = decoder_->current_packet;
  // Another time frame of the same packet (when there is one) leaves the frame number as well.
  int other = -1;
  for (int f = 0; f < decoder_->frame_count; ++f) {
    if (f != 5 && decoder_->frame_to_packet[f] == packet) other = f;
  }
  ZiDiv::SeekTheoraToFrame(decoder_, other >= 0 ? other : 5);
  EXPECT_EQ(ZiDiv::GetTheoraCurrentFrame(decoder_), 5);
  EXPECT_EQ(decoder_->image_valid, 1);
}

TEST_F(TheoraDecoderTest, OddSizedFramesKeepTheDecodersPlaneWidths) {
  ASSERT_TRUE(Make(TheoraMovieShape{322, 242, 25, 12, 0, 5}));
  ZiDiv::TheoraMovieInfo info;
  ZiDiv::GetTheoraMovieInfo(decoder_, &info);
  EXPECT_EQ(info.width, 322);
  EXPECT_EQ(info.height, 242);
  ExpectCurrentFrameMatches("first");
  ZiDiv::SeekTheoraToFrame(decoder_, 7);
  ExpectCurrentFrameMatches("seek");
}

TEST_F(TheoraDecoderTest, ATruncatedFileScansToItsLastWholePage) {
  ASSERT_TRUE(Make(TheoraMovieShape{320, 240, 30, 30, 0, 5}));
  const int64_t whole = decoder_->packet_count;
  ZiDiv::DeleteTheoraDecoder(decoder_);
  decoder_ = nullptr;
  ZiDiv::CallStreamClose(stream_);
  stream_ = nullptr;
  const std::string bytes = movie_test::ReadAll(movie_);
  const auto cut = folder_.Write("cut.ogv", std::string_view(bytes).substr(0, bytes.size() * 6 / 10));
  ASSERT_TRUE(Open(cut, 20));
  EXPECT_GT(decoder_->packet_count, 0);
  EXPECT_LT(decoder_->packet_count, whole);
  for (int i = 0; i < decoder_->frame_count + 1; ++i) {
    ExpectCurrentFrameMatches("truncated");
    ZiDiv::AdvanceTheoraFrames(decoder_, 1);
  }
}

TEST_F(TheoraDecoderTest, OtherDataIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string ogg_header = std::string("OggS") + std::string(60, '\0');
  for (const Case& c : {Case{"not ogg", std::string("RIFF....WAVEfmt ") + std::string(100, 'x')},
                        Case{"empty", std::string()}, Case{"ogg without theora", ogg_header}}) {
    SCOPED_TRACE(c.name);
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ZiDiv::CreateTheoraDecoder(&ZiDiv::GetMemoryStreamDataOps(), stream, 20, 0, 0), nullptr);
    ZiDiv::CloseMemoryStream(stream);
  }
}

}  // namespace

namespace {

// The movie with the granule position of its `which`-th Theora data page replaced (the page's
// checksum made again), so that the page names a time frame far beyond the movie.
std::string WithDamagedGranule(const std::string& bytes, int which, int64_t granule) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  std::string out;
  ogg_page page;
  int theora_pages = 0;
  int serial = -1;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (serial == -1) serial = ogg_page_serialno(&page);  // the first stream is the video
    std::string header(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    std::string body(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    if (ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) > 0 && theora_pages++ == which) {
      for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
      ogg_page copy = page;
      copy.header = reinterpret_cast<unsigned char*>(header.data());
      copy.body = reinterpret_cast<unsigned char*>(body.data());
      ogg_page_checksum_set(&copy);
    }
    out += header + body;
  }
  ogg_sync_clear(&sync);
  return out;
}

// The movie with its identification header asking for a coded frame of the given macroblocks
// (16 pixels each) across and down, the picture filling it.
std::string WithFrameOfMacroblocks(const std::string& bytes, uint32_t across, uint32_t down) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  std::string out;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    std::string header(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    std::string body(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    if (body.size() >= 22 && body.compare(0, 7, "\x80theora") == 0) {
      // Frame size in macroblocks (16 bits each), picture size (24 bits each), picture offset.
      const uint32_t fields[][3] = {{10, 2, across}, {12, 2, down}, {14, 3, across * 16}, {17, 3, down * 16},
                                    {20, 1, 0}, {21, 1, 0}};
      for (const auto& f : fields)
        for (uint32_t i = 0; i < f[1]; ++i) body[f[0] + i] = static_cast<char>((f[2] >> (8 * (f[1] - 1 - i))) & 0xFF);
      ogg_page copy = page;
      copy.header = reinterpret_cast<unsigned char*>(header.data());
      copy.body = reinterpret_cast<unsigned char*>(body.data());
      ogg_page_checksum_set(&copy);
    }
    out += header + body;
  }
  ogg_sync_clear(&sync);
  return out;
}

// A header may ask for a frame of up to 16,384 pixels a side and 2^26 pixels in all; beyond
// either the movie is refused before anything of its size is made.
TEST_F(TheoraDecoderTest, AFrameLargerThanTheLargestPictureIsRefused) {
  ASSERT_TRUE(Make(TheoraMovieShape{64, 48, 10, 5, 0, 5}));
  TearDown();
  decoder_ = nullptr;
  stream_ = nullptr;
  const std::string bytes = movie_test::ReadAll(movie_);
  const struct {
    const char* name;
    uint32_t across, down;
    bool opens;
  } cases[] = {
      {"as made, 64 x 48", 4, 3, true},
      {"16,384 x 48", 1024, 3, true},
      {"48 x 16,384", 3, 1024, true},
      {"16,400 x 48", 1025, 3, false},
      {"48 x 16,400", 3, 1025, false},
      {"16,384 x 4,112: past 2^26 pixels", 1024, 257, false},
      {"4,112 x 16,384: past 2^26 pixels", 257, 1024, false},
      {"the largest a header can ask for", 65535, 65535, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto patched = folder_.Write("frame.ogv", WithFrameOfMacroblocks(bytes, c.across, c.down));
    EXPECT_EQ(Open(patched, 20), c.opens);
    if (decoder_ != nullptr) {
      EXPECT_EQ(decoder_->info.width, c.across * 16);
      EXPECT_EQ(decoder_->info.height, c.down * 16);
    }
    TearDown();
    decoder_ = nullptr;
    stream_ = nullptr;
  }
}

TEST_F(TheoraDecoderTest, ADamagedGranuleEndsTheScanInsteadOfGrowingTheFrameTable) {
  ASSERT_TRUE(Make(TheoraMovieShape{320, 240, 30, 30, 0, 5}));
  const int64_t whole = decoder_->packet_count;
  TearDown();
  decoder_ = nullptr;
  stream_ = nullptr;
  const std::string bytes = movie_test::ReadAll(movie_);
  struct Case {
    const char* name;
    int64_t granule;
  };
  for (const Case& c : {Case{"far keyframe", int64_t{1} << 62}, Case{"far offset", (int64_t{1} << 40) | 3},
                        Case{"largest", INT64_MAX}}) {
    SCOPED_TRACE(c.name);
    const auto damaged = folder_.Write(std::string(c.name) + ".ogv", WithDamagedGranule(bytes, 1, c.granule));
    ASSERT_TRUE(Open(damaged, 20));
    EXPECT_LT(decoder_->packet_count, whole);
    EXPECT_LE(decoder_->frame_count, 2 * decoder_->packet_count + 1001);
    for (int i = 0; i < decoder_->frame_count; ++i) {
      ExpectCurrentFrameMatches("damaged");
      ZiDiv::AdvanceTheoraFrames(decoder_, 1);
    }
    TearDown();
    decoder_ = nullptr;
    stream_ = nullptr;
  }
}

}  // namespace

namespace {

TEST_F(TheoraDecoderTest, SeeksAndAdvancesRacingTheDecodeThreadStillTakeTheFrameDue) {
  ASSERT_TRUE(Make(TheoraMovieShape{160, 120, 30, 24, 0, 4}, 5));
  uint32_t seed = 11;
  for (int i = 0; i < 120; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int what = static_cast<int>((seed >> 16) % 3);
    if (what == 0) {
      ZiDiv::SeekTheoraToFrame(decoder_, static_cast<int32_t>((seed >> 8) % decoder_->frame_count));
    } else {
      ZiDiv::AdvanceTheoraFrames(decoder_, 1 + static_cast<int32_t>((seed >> 4) % 4));
    }
    // Only now and then is the frame taken: the thread is mostly caught mid-work.
    if (i % 10 == 9) ExpectCurrentFrameMatches("racing");
  }
}

TEST_F(TheoraDecoderTest, ADecoderOutOfDataGivesNoFrameInsteadOfWaiting) {
  ASSERT_TRUE(Make(TheoraMovieShape{}));
  ZiDiv::TheoraDecoder* d = decoder_;
  PauseWithEmptyStock(1, ZiDiv::kTheoraPaused);
  // The end of the data is seen on the first look: the call does not wait for the frame at all.
  ExpectNoFrameWithoutAWaitPass();
  // A seek clears the state and the frame comes again.
  ZiDiv::SeekTheoraToFrame(d, 4);
  ExpectCurrentFrameMatches("after the seek");
}

// A decode thread that has ended gives no frame at once, without the data being marked as
// finished: the take-over does not wait for it.
TEST_F(TheoraDecoderTest, AnEndedDecodeThreadGivesNoFrameWithoutWaiting) {
  ASSERT_TRUE(Make(TheoraMovieShape{}));
  ZiDiv::TheoraDecoder* d = decoder_;
  PauseWithEmptyStock(0, ZiDiv::kTheoraEnded);
  ExpectNoFrameWithoutAWaitPass();
  // Back to the paused thread, which the decoder's deletion stops.
  ZiDiv::EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
  d->thread_state = ZiDiv::kTheoraPaused;
  ZiDiv::LeaveTrackedCriticalSection(&d->lock);
}

}  // namespace

namespace {

// A steady movie's granule positions name the time each picture ends: packet k ends at time
// frame k + 1, so time frames 0 and 1 show packet 0 and time frame k + 1 shows packet k, one more
// time frame than packets. Every packet gets its time frame, also at rates whose frame time is no
// exact binary fraction, past the frames where the time divided by the frame time comes out a
// hair below the whole number (at 30 frames a second the 31st, at 24 the 7th).
TEST_F(TheoraDecoderTest, EachPacketOfASteadyMovieShowsFromTheTimeFrameItsPictureEndsOn) {
  struct Case {
    int rate;
    int frames;
  };
  for (const Case& c : {Case{24, 13}, Case{12, 9}, Case{25, 31}, Case{30, 33}}) {
    SCOPED_TRACE(c.rate);
    TearDown();
    decoder_ = nullptr;
    stream_ = nullptr;
    ASSERT_TRUE(Make(TheoraMovieShape{160, 120, c.rate, c.frames, 0, 5}));
    ZiDiv::TheoraMovieInfo info;
    ZiDiv::GetTheoraMovieInfo(decoder_, &info);
    ASSERT_EQ(decoder_->packet_count, c.frames);
    EXPECT_EQ(info.total_frames, c.frames + 1);
    for (int k = 0; k < decoder_->frame_count; ++k) {
      EXPECT_EQ(decoder_->frame_to_packet[k], k == 0 ? 0 : k - 1) << "time frame " << k;
    }
  }
}

}  // namespace

namespace {

// The packets the stock holds, in order, once the decode thread idles holding `want` (polled at
// most 20,000 times, a millisecond apart); what it held last when that never comes.
std::vector<int> StockOnceIdleWith(ZiDiv::TheoraDecoder* d, const std::vector<int>& want) {
  std::vector<int> held;
  for (int poll = 0; poll < 20000; ++poll) {
    ZiDiv::EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
    const int state = d->thread_state;
    held.clear();
    for (int k = 0; k < d->stock_count; ++k) {
      if (d->stock[k].valid != 0) held.push_back(d->stock[k].packet);
    }
    ZiDiv::LeaveTrackedCriticalSection(&d->lock);
    std::sort(held.begin(), held.end());
    if (state == ZiDiv::kTheoraIdle && held == want) break;
    ZiDiv::SleepMilliseconds(1);
  }
  return held;
}

// Near the end of a movie the look-ahead window runs on into its start: with 12 packets and a
// stock of 4, the current packet 10 wants 10, 11 and then 0 and 1. The thread decodes those,
// keeps the two from the start although they lie below the current packet, and idles with its
// stock full; the first frame after the wrap is then taken over without a wait, and the frames
// of the end, now past the window, give way to the next ones.
TEST_F(TheoraDecoderTest, TheWindowRunningPastTheEndKeepsTheMoviesFirstFramesAndMovesOnAfterTheWrap) {
  ASSERT_TRUE(Make(TheoraMovieShape{160, 120, 30, 12, 0, 5}, 4));
  ZiDiv::TheoraDecoder* d = decoder_;
  ASSERT_EQ(d->packet_count, 12);
  int frame = 0;
  while (frame < d->frame_count && d->frame_to_packet[frame] != 10) ++frame;
  ASSERT_LT(frame, d->frame_count);
  ZiDiv::SeekTheoraToFrame(d, frame);
  ExpectCurrentFrameMatches("packet 10");
  const std::vector<int> end_and_start{0, 1, 10, 11};
  EXPECT_EQ(StockOnceIdleWith(d, end_and_start), end_and_start);
  // On to the movie's first packet: the frame is in the stock already.
  const int64_t passes = d->frame_wait_passes;
  ZiDiv::AdvanceTheoraFrames(d, d->frame_count - frame);
  ASSERT_EQ(d->current_packet, 0);
  ExpectCurrentFrameMatches("across the end");
  EXPECT_EQ(d->frame_wait_passes, passes);
  // The frames of the movie's end are out of the window now: they give way to 2 and 3.
  const std::vector<int> start{0, 1, 2, 3};
  EXPECT_EQ(StockOnceIdleWith(d, start), start);
}

}  // namespace

namespace {

// A seek by time goes to time frame microseconds x rate / 1,000,000, cut toward zero, worked in
// whole numbers here: a time on the first instant of a frame (1 s at 30 frames a second, 500 ms,
// 900 ms) goes to that frame, not to the one before.
TEST_F(TheoraDecoderTest, ASeekByTimeGoesToTheTimeFrameTheTimeLiesIn) {
  struct Movie {
    int rate, frames;
    std::vector<int> ms;  // sought in turn
  };
  for (const Movie& m : {Movie{30, 33, {1000, 500, 900, 1010, 33, 700, 0}}, Movie{15, 17, {1000, 200, 533, 600}}}) {
    SCOPED_TRACE(m.rate);
    TearDown();
    decoder_ = nullptr;
    stream_ = nullptr;
    ASSERT_TRUE(Make(TheoraMovieShape{160, 120, m.rate, m.frames, 0, 5}));
    for (const int ms : m.ms) {
      const int64_t want = static_cast<int64_t>(ms) * m.rate / 1000;
      ASSERT_LT(want, decoder_->frame_count);
      ZiDiv::SeekTheoraToTime(decoder_, static_cast<int64_t>(ms) * 1000);
      EXPECT_EQ(ZiDiv::GetTheoraCurrentFrame(decoder_), want) << ms << " ms";
      ExpectCurrentFrameMatches("sought by time");
    }
  }
}

}  // namespace
