// The filter-graph movie path against a graph whose answers the test scripts: each open step's
// refusal logs that step's own line once and leaves no interface held; the stop position, frame
// count and duration give the frame time; the operations reach the graph with the values a game
// asks for, and answer -1 where the interface is missing; the state query and the frame pickup
// end, rewind or leave a movie at its stop position; each video format shows with its own colour
// layout, and a paletted one with opaque palette entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/movie/dshow_movie.h"
#include "media/movie/movie.h"
#include "platform/dshow/filter_graph.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/media/movie/video_samples.h"
#include "tests/support/archive_writer.h"
#include "tests/support/temp_folder.h"

namespace scripted_graph_movie_test {

namespace com = platform::com;
namespace ds = platform::dshow;
using com::HRESULT;
using com::IID;

// What the scripted graph answers, and what it was asked.
struct Script {
  HRESULT add_filter = com::S_OK;
  const IID* refused = nullptr;  // the one interface QueryInterface refuses
  HRESULT render = com::S_OK;
  int64_t stop = 20000000;    // 100-ns units
  int64_t frames = 48;        // the stop position in frames
  int64_t duration = 20000000;
  int64_t position = 0;
  HRESULT position_result = com::S_OK;
  HRESULT state_result = com::S_OK;
  int32_t state = ds::State_Paused;
  // Run when RenderFile succeeds: what the decoders upstream would give the renderer.
  void (*on_render)(ZiDiv::D_CMovieRender* renderer) = nullptr;

  ZiDiv::D_CMovieRender* renderer = nullptr;
  std::string rendered_bytes;  // the content of the file the graph was given
  std::vector<std::string> calls;
  int references = 0;
  bool frame_format = false;
};
Script* g_script = nullptr;

bool Same(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

class ScriptedGraph final : public ds::IGraphBuilder, public ds::IMediaControl, public ds::IMediaSeeking, public ds::IBasicAudio {
 public:
  explicit ScriptedGraph(Script* script) : s_(script) {}

  HRESULT QueryInterface(const IID& iid, void** out) override {
    for (const auto& [asked, name] : {std::pair{&ds::IID_IBasicAudio, "IBasicAudio"}, std::pair{&ds::IID_IMediaControl, "IMediaControl"},
                                      std::pair{&ds::IID_IMediaSeeking, "IMediaSeeking"}}) {
      if (Same(iid, *asked)) s_->calls.push_back(std::string("QueryInterface ") + name);
    }
    if (s_->refused != nullptr && Same(iid, *s_->refused)) {
      *out = nullptr;
      return com::E_NOINTERFACE;
    }
    if (Same(iid, com::IID_IUnknown) || Same(iid, ds::IID_IGraphBuilder) || Same(iid, ds::IID_IFilterGraph)) {
      *out = static_cast<ds::IGraphBuilder*>(this);
    } else if (Same(iid, ds::IID_IMediaControl)) {
      *out = static_cast<ds::IMediaControl*>(this);
    } else if (Same(iid, ds::IID_IMediaSeeking)) {
      *out = static_cast<ds::IMediaSeeking*>(this);
    } else if (Same(iid, ds::IID_IBasicAudio)) {
      *out = static_cast<ds::IBasicAudio*>(this);
    } else {
      *out = nullptr;
      return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++s_->references); }
  uint32_t Release() override {
    const int left = --s_->references;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

  HRESULT AddFilter(ds::IBaseFilter* filter, const char16_t* name) override {
    s_->calls.push_back("AddFilter " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    if (com::Failed(s_->add_filter)) return s_->add_filter;
    s_->renderer = dynamic_cast<ZiDiv::D_CMovieRender*>(filter);
    return com::S_OK;
  }
  HRESULT RenderFile(const char16_t* path, const char16_t*) override {
    std::string name(path, path + std::char_traits<char16_t>::length(path));
    s_->calls.push_back("RenderFile " + name);
    for (char& ch : name) ch = ch == '\\' ? '/' : ch;
    s_->rendered_bytes = movie_test::ReadAll(name);
    if (com::Failed(s_->render)) return s_->render;
    if (s_->on_render != nullptr && s_->renderer != nullptr) s_->on_render(s_->renderer);
    return com::S_OK;
  }
  HRESULT RemoveFilter(ds::IBaseFilter*) override { return com::E_NOTIMPL; }
  HRESULT EnumFilters(ds::IEnumFilters**) override { return com::E_NOTIMPL; }
  HRESULT FindFilterByName(const char16_t*, ds::IBaseFilter**) override { return com::E_NOTIMPL; }
  HRESULT ConnectDirect(ds::IPin*, ds::IPin*, const ds::AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
  HRESULT Reconnect(ds::IPin*) override { return com::E_NOTIMPL; }
  HRESULT Disconnect(ds::IPin*) override { return com::E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return com::E_NOTIMPL; }
  HRESULT Connect(ds::IPin*, ds::IPin*) override { return com::E_NOTIMPL; }
  HRESULT Render(ds::IPin*) override { return com::E_NOTIMPL; }

  HRESULT Run() override { return Note("Run"); }
  HRESULT Pause() override { return Note("Pause"); }
  HRESULT Stop() override { return Note("Stop"); }
  HRESULT GetState(int32_t timeout, int32_t* state) override {
    s_->calls.push_back("GetState " + std::to_string(timeout));
    *state = s_->state;
    return s_->state_result;
  }

  HRESULT SetTimeFormat(const com::GUID* format) override {
    s_->frame_format = Same(*format, ds::TIME_FORMAT_FRAME);
    return com::S_OK;
  }
  HRESULT GetStopPosition(int64_t* stop) override {
    *stop = s_->frame_format ? s_->frames : s_->stop;
    return com::S_OK;
  }
  HRESULT GetDuration(int64_t* duration) override {
    *duration = s_->frame_format ? s_->frames : s_->duration;
    return com::S_OK;
  }
  HRESULT GetCurrentPosition(int64_t* current) override {
    *current = s_->position;
    return s_->position_result;
  }
  HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) override {
    return Note("SetPositions " + std::to_string(*current) + " " + std::to_string(current_flags) + " " +
                std::to_string(*stop) + " " + std::to_string(stop_flags) + (s_->frame_format ? " frames" : ""));
  }
  HRESULT SetRate(double rate) override { return Note("SetRate " + std::to_string(rate)); }
  HRESULT GetCapabilities(uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT CheckCapabilities(uint32_t*) override { return com::E_NOTIMPL; }
  HRESULT IsFormatSupported(const com::GUID*) override { return com::E_NOTIMPL; }
  HRESULT QueryPreferredFormat(com::GUID*) override { return com::E_NOTIMPL; }
  HRESULT GetTimeFormat(com::GUID*) override { return com::E_NOTIMPL; }
  HRESULT IsUsingTimeFormat(const com::GUID*) override { return com::E_NOTIMPL; }
  HRESULT ConvertTimeFormat(int64_t*, const com::GUID*, int64_t, const com::GUID*) override { return com::E_NOTIMPL; }
  HRESULT GetPositions(int64_t*, int64_t*) override { return com::E_NOTIMPL; }
  HRESULT GetAvailable(int64_t*, int64_t*) override { return com::E_NOTIMPL; }
  HRESULT GetRate(double*) override { return com::E_NOTIMPL; }
  HRESULT GetPreroll(int64_t*) override { return com::E_NOTIMPL; }

  HRESULT put_Volume(int32_t volume) override { return Note("put_Volume " + std::to_string(volume)); }
  HRESULT get_Volume(int32_t*) override { return com::E_NOTIMPL; }

 private:
  HRESULT Note(const std::string& call) {
    s_->calls.push_back(call);
    return com::S_OK;
  }
  Script* s_;
};

HRESULT MakeScriptedGraph(com::IUnknown*, const IID& iid, void** out) {
  auto* graph = new ScriptedGraph(g_script);
  graph->AddRef();
  const HRESULT result = graph->QueryInterface(iid, out);
  graph->Release();
  return result;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ScriptedGraphMovie : public testing::Test {
 protected:
  void SetUp() override {
    ZiDiv::InitializeBaseImageModule();
    g_script = &script_;
    ds::MakeFilterGraphsWith(MakeScriptedGraph);
    clip_ = folder_.Write("clip.avi", std::string(64, 'v'));
  }
  void TearDown() override {
    if (movie_.dshow != nullptr) ZiDiv::ReleaseDirectShowMovie(&movie_);
    ds::MakeFilterGraphsWith(nullptr);
    EXPECT_EQ(script_.references, 0) << "the graph was not let go";
    g_script = nullptr;
  }
  // Opens the clip through the graph; the log of the open in *log when asked.
  int Open(std::string* log = nullptr) {
    const std::u16string wide = movie_test::Wide(clip_);
    log_folder::LogFolder folder;
    ZiDiv::SetLogFileEnabled(1);
    const int result = ZiDiv::OpenDirectShowMovie(&movie_, wide.c_str(), &width_, &height_, 0);
    ZiDiv::SetLogFileEnabled(0);
    if (log != nullptr) *log = folder.Read();
    return result;
  }

  Script script_;
  ZiDiv::MovieHandleData movie_{};
  int32_t width_ = -7, height_ = -7;
  testsupport::TempFolder folder_;
  std::filesystem::path clip_;
};

// Each step's refusal: its own line, once, nothing of the later steps asked, and every interface
// obtained so far let go (the fixture's end checks the graph's references are back to 0).
TEST_F(ScriptedGraphMovie, EachOpenStepsRefusalLogsItsLineOnceAndLetsTheGraphGo) {
  struct Case {
    const char* name;
    HRESULT add_filter;
    const IID* refused;
    HRESULT render;
    bool no_graph;
    std::string line;
    const char* last_call;  // the last call the graph saw
  };
  const std::string open_error = "Movie File Open Error : " + clip_.string() + "\n";
  const Case cases[] = {
      {"no graph", com::S_OK, nullptr, com::S_OK, true, "CoCreateInstance Error : CLSID_FilterGraph\n", ""},
      {"renderer refused", com::E_FAIL, nullptr, com::S_OK, false, "Could not add renderer filter to graph!\n",
       "AddFilter MovieRenderer"},
      {"no audio", com::S_OK, &ds::IID_IBasicAudio, com::S_OK, false, "QueryInterface Error : IID_IBasicAudio\n",
       "QueryInterface IBasicAudio"},
      {"no control", com::S_OK, &ds::IID_IMediaControl, com::S_OK, false,
       "QueryInterface Error : IID_IMediaControl\n", "QueryInterface IMediaControl"},
      {"no seeking", com::S_OK, &ds::IID_IMediaSeeking, com::S_OK, false,
       "QueryInterface Error : IID_IMediaSeeking\n", "QueryInterface IMediaSeeking"},
      {"file refused", com::S_OK, nullptr, com::E_FAIL, false, open_error, nullptr},
  };
  const char* lines[] = {"CoCreateInstance Error", "Could not add renderer", "QueryInterface Error",
                         "Movie File Open Error"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    script_.add_filter = c.add_filter;
    script_.refused = c.refused;
    script_.render = c.render;
    ds::RefuseFilterGraphs(c.no_graph);
    movie_.frame_image.pixels = &script_;  // what an earlier frame left
    std::string log;
    EXPECT_EQ(Open(&log), -1);
    ds::RefuseFilterGraphs(false);
    // The log file ends each line with CR LF.
    const std::string line = c.line.substr(0, c.line.size() - 1) + "\r\n";
    EXPECT_EQ(Count(log, line), 1u) << log;
    size_t failure_lines = 0;
    for (const char* line : lines) failure_lines += Count(log, line);
    EXPECT_EQ(failure_lines, 1u) << log;
    if (c.last_call != nullptr) {
      ASSERT_EQ(script_.calls.empty(), c.last_call[0] == 0);
      if (!script_.calls.empty()) {
        EXPECT_EQ(script_.calls.back(), c.last_call);
      }
    }
    EXPECT_EQ(script_.references, 0);
    ASSERT_NE(movie_.dshow, nullptr);  // the renderer stays until the handle goes
    EXPECT_EQ(movie_.frame_image.pixels, nullptr);
    // The operations of a movie without its interfaces: -1; play and the state query ask nothing.
    EXPECT_EQ(ZiDiv::SetDirectShowMovieVolume(&movie_, 5000), -1);
    EXPECT_EQ(ZiDiv::SetDirectShowMovieRate(&movie_, 2.0), -1);
    EXPECT_EQ(ZiDiv::SeekDirectShowMovie(&movie_, 100), -1);
    EXPECT_EQ(ZiDiv::PauseDirectShowMovie(&movie_), -1);
    EXPECT_EQ(ZiDiv::GetDirectShowMoviePlayTime(&movie_), -1);
    const size_t seen = script_.calls.size();
    movie_.playing = 1;
    EXPECT_EQ(ZiDiv::IsDirectShowMoviePlaying(&movie_), 1);
    EXPECT_EQ(ZiDiv::PlayDirectShowMovie(&movie_), 0);
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    EXPECT_EQ(script_.calls.size(), seen);
    ZiDiv::ReleaseDirectShowMovie(&movie_);
  }
}

// The graph is given the path with every '/' turned into '\', and the movie's frame time is the
// stop position over the frame count in 100-ns units (1/60 s for a graph without a duration);
// the frame count is the low 32 bits of the stop position in frames. The time format is left at
// media time, so that a seek's position is in 100-ns units.
TEST_F(ScriptedGraphMovie, TheFrameTimeAndFrameCountComeFromTheGraphsStopPositions) {
  struct Case {
    int64_t stop, frames, duration;
    int64_t frame_time;
    int64_t frame_count;
  } cases[] = {
      {20000000, 48, 20000000, 416666, 48},
      {10010000, 30, 10010000, 333666, 30},
      {20000000, 48, 0, 166666, 48},
      {20000000, 0, 20000000, 166666, 0},
      {20000000, (int64_t{1} << 32) + 7, 20000000, 2857142, 7},
      {20000000, 0xFFFFFFFFll, 20000000, -20000000, -1},  // the low 32 bits read as signed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    script_ = Script{};
    script_.stop = c.stop;
    script_.frames = c.frames;
    script_.duration = c.duration;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(movie_.stop_position, c.stop);
    EXPECT_EQ(movie_.frame_time, c.frame_time);
    EXPECT_EQ(ZiDiv::GetDirectShowMovieFrameCount(&movie_), c.frame_count);
    EXPECT_FALSE(script_.frame_format);
    std::string wanted = "RenderFile " + clip_.string();
    for (char& ch : wanted) ch = ch == '/' ? '\\' : ch;
    const std::vector<std::string> calls = {"AddFilter MovieRenderer", "QueryInterface IBasicAudio",
                                            "QueryInterface IMediaControl", "QueryInterface IMediaSeeking", wanted};
    EXPECT_EQ(script_.calls, calls);
    ZiDiv::ReleaseDirectShowMovie(&movie_);
  }
}

// Play runs the graph, pause pauses it; a seek is an absolute position in 100-ns units with the
// stop left alone; the volume is clamped to 0 .. 10000 and given in hundredths of a decibel below
// full; the rate goes as it is; the play time is the position in milliseconds, -1 when the graph
// cannot tell it.
TEST_F(ScriptedGraphMovie, TheOperationsReachTheGraphWithTheGamesValues) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* name;
    int (*operation)(ZiDiv::MovieHandleData*);
    std::string call;
  } cases[] = {
      {"play", [](ZiDiv::MovieHandleData* m) { return ZiDiv::PlayDirectShowMovie(m); }, "Run"},
      {"pause", [](ZiDiv::MovieHandleData* m) { return ZiDiv::PauseDirectShowMovie(m); }, "Pause"},
      {"seek", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SeekDirectShowMovie(m, 1234); }, "SetPositions 12340000 1 0 0"},
      {"seek past 2^31 / 10000 ms", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SeekDirectShowMovie(m, 300000); },
       "SetPositions 3000000000 1 0 0"},
      {"full volume", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieVolume(m, 10000); }, "put_Volume 0"},
      {"above full", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieVolume(m, 25000); }, "put_Volume 0"},
      {"half", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieVolume(m, 5001); }, "put_Volume -4999"},
      {"silent", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieVolume(m, 0); }, "put_Volume -10000"},
      {"below silent", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieVolume(m, -3); }, "put_Volume -10000"},
      {"rate", [](ZiDiv::MovieHandleData* m) { return ZiDiv::SetDirectShowMovieRate(m, 1.5); }, "SetRate 1.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_.calls.clear();
    EXPECT_EQ(c.operation(&movie_), 0);
    ASSERT_EQ(script_.calls.size(), 1u);
    EXPECT_EQ(script_.calls[0], c.call);
  }
  struct Tell {
    int64_t position;
    HRESULT result;
    int ms;
  } tells[] = {{12345678, com::S_OK, 1234}, {9999, com::S_OK, 0}, {0, com::S_OK, 0}, {12345678, com::E_FAIL, -1}};
  for (const Tell& t : tells) {
    script_.position = t.position;
    script_.position_result = t.result;
    EXPECT_EQ(ZiDiv::GetDirectShowMoviePlayTime(&movie_), t.ms) << t.position;
  }
}

// The state query: a movie ends when the graph has stopped at or past its stop position; a graph
// still changing state, a looping movie and one short of its end keep playing.
TEST_F(ScriptedGraphMovie, TheStateQueryEndsAMovieOnlyWhenTheGraphStoppedAtItsEnd) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* name;
    HRESULT state_result;
    int32_t state;
    int64_t position;
    int32_t play_type;
    int playing;
  } cases[] = {
      {"stopped at the end", com::S_OK, ds::State_Stopped, 20000000, 1, 0},
      {"stopped past the end", com::S_OK, ds::State_Stopped, 20000001, 1, 0},
      {"stopped short of the end", com::S_OK, ds::State_Stopped, 19999999, 1, 1},
      {"running at the end", com::S_OK, ds::State_Running, 20000000, 1, 1},
      {"paused at the end", com::S_OK, ds::State_Paused, 20000000, 1, 1},
      {"changing state", ds::VFW_S_STATE_INTERMEDIATE, ds::State_Stopped, 20000000, 1, 1},
      {"looping", com::S_OK, ds::State_Stopped, 20000000, 1 | ZiDiv::kMoviePlayLoopBit, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    movie_.playing = 1;
    movie_.stopped = 0;
    movie_.play_type = c.play_type;
    script_.state_result = c.state_result;
    script_.state = c.state;
    script_.position = c.position;
    script_.calls.clear();
    EXPECT_EQ(ZiDiv::IsDirectShowMoviePlaying(&movie_), c.playing);
    EXPECT_EQ(movie_.stopped, c.playing == 0 ? 1 : 0);
    ASSERT_FALSE(script_.calls.empty());
    EXPECT_EQ(script_.calls[0], "GetState 1000");
  }
}

// The frame pickup at the stop position: a looping movie is put back to 0 and run again and
// still plays; any other is paused and has ended. Short of it, nothing is asked of the graph.
TEST_F(ScriptedGraphMovie, ThePickupRewindsALoopingMovieAtItsEndAndEndsAnyOther) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* name;
    int64_t position;
    int32_t play_type;
    std::vector<std::string> calls;
    int playing;
  } cases[] = {
      {"looping at the end", 20000000, 1 | ZiDiv::kMoviePlayLoopBit, {"SetPositions 0 1 0 0", "Run"}, 1},
      {"looping past the end", 25000000, 1 | ZiDiv::kMoviePlayLoopBit, {"SetPositions 0 1 0 0", "Run"}, 1},
      {"once at the end", 20000000, 1, {"Pause"}, 0},
      {"once short of the end", 19999999, 1, {}, 1},
      {"looping short of the end", 19999999, 1 | ZiDiv::kMoviePlayLoopBit, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    movie_.playing = 1;
    movie_.stopped = 0;
    movie_.play_type = c.play_type;
    script_.position = c.position;
    script_.calls.clear();
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    EXPECT_EQ(script_.calls, c.calls);
    EXPECT_EQ(movie_.playing, c.playing);
    EXPECT_EQ(movie_.stopped, c.playing == 0 ? 1 : 0);
  }
}

// One frame of a video format fed to the renderer while the graph is built.
struct Feed {
  const platform::com::GUID* subtype;
  int32_t width, height, bytes_per_pixel;
};
const Feed* g_feed = nullptr;
uint8_t g_frame_seed = 0;

void FeedOneFrame(ZiDiv::D_CMovieRender* renderer) {
  const Feed& f = *g_feed;
  // RGB rows top-down (a negative height); YUV is top-down whatever the sign.
  movie_test::VideoType type(*f.subtype, f.width, f.bytes_per_pixel == 0 ? f.height : -f.height,
                             f.bytes_per_pixel == 1 ? 256 * 4 : 0);
  // A paletted video's palette: entry i is (blue, green, red, reserved) = (i, 255 - i, i ^ 0x5A, 7).
  for (int i = 0; f.bytes_per_pixel == 1 && i < 256; ++i) {
    uint8_t* entry = type.block.data() + sizeof(ds::VIDEOINFOHEADER) + i * 4;
    entry[0] = static_cast<uint8_t>(i);
    entry[1] = static_cast<uint8_t>(255 - i);
    entry[2] = static_cast<uint8_t>(i ^ 0x5A);
    entry[3] = 7;
  }
  ASSERT_EQ(renderer->CheckRenderType(&type.type), com::S_OK);
  ASSERT_EQ(renderer->MediaTypeChosen(&type.type), com::S_OK);
  movie_test::SampleSource source;
  const int64_t bytes = ZiDiv::VideoFrameBytes(renderer->sample_format, f.width, f.height);
  std::vector<uint8_t> frame(static_cast<size_t>(bytes));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + g_frame_seed);
  ASSERT_EQ(source.Draw(renderer, frame), com::S_OK);
}

int g_updates = 0;
int32_t CountUpdate(ZiDiv::MovieHandleData*, int32_t user) {
  g_updates += user;
  return 0;
}

// Each format the renderer takes shows with the colour layout of its pixels (a YUV video as the
// 32-bit picture converted from it); with the video-alpha setting a 32-bit video keeps its alpha.
// A paletted video shows its palette with every entry opaque. The update callback runs once for
// each new frame, not again until the next one.
TEST_F(ScriptedGraphMovie, EachVideoFormatShowsWithItsColourLayoutAndPaletteEntriesOpaque) {
  struct Case {
    const char* name;
    Feed feed;
    int video_alpha;
    uint8_t picture_bytes;  // bytes per pixel of the picture shown
    uint32_t red_mask, green_mask, blue_mask, alpha_mask;
  } cases[] = {
      {"RGB24", {&ds::MEDIASUBTYPE_RGB24, 5, 3, 3}, 0, 3, 0xFF0000, 0xFF00, 0xFF, 0},
      {"RGB32", {&ds::MEDIASUBTYPE_RGB32, 5, 3, 4}, 0, 4, 0xFF0000, 0xFF00, 0xFF, 0},
      {"RGB32 with video alpha", {&ds::MEDIASUBTYPE_RGB32, 5, 3, 4}, 1, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
      {"RGB565", {&ds::MEDIASUBTYPE_RGB565, 5, 3, 2}, 0, 2, 0xF800, 0x07E0, 0x001F, 0},
      {"RGB555", {&ds::MEDIASUBTYPE_RGB555, 5, 3, 2}, 0, 2, 0x7C00, 0x03E0, 0x001F, 0},
      {"RGB8", {&ds::MEDIASUBTYPE_RGB8, 5, 3, 1}, 0, 1, 0, 0, 0, 0},
      {"YV12", {&ds::MEDIASUBTYPE_YV12, 6, 4, 0}, 0, 4, 0xFF0000, 0xFF00, 0xFF, 0},
  };
  const int allocations_before = ZiDiv::GetTrackedAllocCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    g_feed = &c.feed;
    g_frame_seed = 0;
    script_.on_render = FeedOneFrame;
    movie_ = ZiDiv::MovieHandleData{};
    movie_.settings.video_alpha = c.video_alpha;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(width_, c.feed.width);
    EXPECT_EQ(height_, c.feed.height);
    ASSERT_EQ(movie_.image, &movie_.frame_image);
    const ZiDiv::ColorFormat& format = movie_.frame_image.color_format;
    EXPECT_EQ(movie_.frame_image.width, c.feed.width);
    EXPECT_EQ(movie_.frame_image.height, c.feed.height);
    EXPECT_EQ(movie_.frame_image_borrowed, 1);
    EXPECT_EQ(format.bytes_per_pixel, c.picture_bytes);
    EXPECT_GE(movie_.frame_image.pitch, c.feed.width * c.picture_bytes);
    EXPECT_NE(movie_.frame_image.pixels, nullptr);
    if (c.picture_bytes == 1) {
      for (int i = 0; i < 256; ++i) {
        const ZiDiv::PaletteEntry& e = format.palette[i];
        ASSERT_EQ(e.blue, i) << i;
        ASSERT_EQ(e.green, 255 - i) << i;
        ASSERT_EQ(e.red, i ^ 0x5A) << i;
        ASSERT_EQ(e.alpha, 255) << i;
      }
    } else {
      EXPECT_EQ(format.red_mask, c.red_mask);
      EXPECT_EQ(format.green_mask, c.green_mask);
      EXPECT_EQ(format.blue_mask, c.blue_mask);
      EXPECT_EQ(format.alpha_mask, c.alpha_mask);
    }

    // The frame pickup: a new frame is taken also without a callback; with one, the callback
    // runs once for the next frame drawn, then not until another comes, and the image shown is
    // the renderer's newest picture.
    g_updates = 0;
    script_.position = 0;
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    movie_.update_callback = CountUpdate;
    movie_.update_user = 1;
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    EXPECT_EQ(g_updates, 0);
    g_frame_seed = 99;
    FeedOneFrame(script_.renderer);
    movie_.image = nullptr;
    movie_.frame_image.width = movie_.frame_image.height = -1;
    movie_.frame_image.color_format = ZiDiv::ColorFormat{};
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(movie_.image, &movie_.frame_image);
    EXPECT_EQ(movie_.frame_image.width, c.feed.width);
    EXPECT_EQ(movie_.frame_image.height, c.feed.height);
    EXPECT_EQ(movie_.frame_image.color_format.bytes_per_pixel, c.picture_bytes);
    if (c.feed.bytes_per_pixel > 1) {
      // The newest frame's first row, as drawn (top-down, the video's own pixels).
      const auto* row = static_cast<const uint8_t*>(movie_.frame_image.pixels);
      for (int i = 0; i < c.feed.width * c.feed.bytes_per_pixel; ++i) {
        ASSERT_EQ(row[i], static_cast<uint8_t>(i * 7 + 99)) << i;
      }
    }
    EXPECT_EQ(ZiDiv::PickUpDirectShowMovieFrame(&movie_), 0);
    EXPECT_EQ(g_updates, 1);
    ZiDiv::ReleaseDirectShowMovie(&movie_);
    EXPECT_EQ(movie_.image, nullptr);
  }
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations_before);  // the renderer and its buffers are gone
  g_feed = nullptr;
}

// A movie inside an archive reaches the graph as a temporary copy with the member's extension,
// copied whole in pieces (the last one partial) and gone with the movie, or at once when the
// graph refuses it; a record that already plays from a copy makes no second one and fails.
TEST_F(ScriptedGraphMovie, AnArchiveMemberReachesTheGraphAsAWholeCopyGoneWithTheMovie) {
  std::string bytes(2 * 1048576 + 1048576 / 2 + 3, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  ZiDiv::SetArchiveExtension("vexa");
  ZiDiv::SetArchiveKeyString(nullptr);
  ZiDiv::EnableArchiveAccess(1);
  ZiDiv::ReplaceStreamFunctionsW(nullptr);
  testsupport::WriteArchiveFile(folder_.path() / "Movies.vexa", {{"big.avi", testsupport::Bytes(bytes.begin(), bytes.end())}},
                                testsupport::ArchiveWriteOptions{});
  const auto temporary = folder_.path() / "tmp";
  const movie_test::CopiesFolder copies(temporary);
  clip_ = folder_.path() / "Movies" / "big.avi";

  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(movie_.uses_temporary_file, 1);
  ASSERT_EQ(script_.calls.back().substr(script_.calls.back().size() - 4), ".avi");
  EXPECT_TRUE(script_.rendered_bytes == bytes) << script_.rendered_bytes.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(movie_test::NamesIn(temporary).size(), 1u);
  ZiDiv::ReleaseDirectShowMovie(&movie_);
  EXPECT_TRUE(std::filesystem::is_empty(temporary));

  // The graph refuses the copy: it is deleted by the open itself, before the movie goes.
  movie_ = ZiDiv::MovieHandleData{};
  script_ = Script{};
  script_.render = com::E_FAIL;
  EXPECT_EQ(Open(), -1);
  EXPECT_EQ(script_.calls.back().substr(script_.calls.back().size() - 4), ".avi");
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  EXPECT_EQ(movie_.uses_temporary_file, 0);
  ZiDiv::ReleaseDirectShowMovie(&movie_);

  movie_ = ZiDiv::MovieHandleData{};
  movie_.uses_temporary_file = 1;
  script_ = Script{};
  std::string log;
  EXPECT_EQ(Open(&log), -1);
  EXPECT_EQ(Count(log, "Movie File Open Error : " + clip_.string() + "\r\n"), 1u) << log;
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  EXPECT_EQ(script_.references, 0);
  movie_.uses_temporary_file = 0;

  ZiDiv::TerminateArchiveTable();
  ZiDiv::SetArchiveExtension(nullptr);
}

}  // namespace scripted_graph_movie_test
