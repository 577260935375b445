/*
 * Puts test doubles between engine code and its services. Each class holds an Installed member,
 * which swaps the object into a slot of engine::Services() and remembers the old pointer. The
 * scripted classes choose at each scriptable call between a std::function and the remembered
 * implementation. The silent reports, the fixed clock and the recording window never forward; they
 * answer from constants or their own fields. Since the remembered implementation may itself be a
 * fake, fakes of one interface can be stacked, and must then be destroyed in reverse order of
 * construction.
 */
#pragma once
// Fakes of the engine's seams for tests: each installs itself in the engine's services for its
// lifetime and puts back what was installed before. A test sets the members it scripts; every
// call it leaves unset goes on to the implementation installed before (play's, as the engine
// test environment fills it before each test). Header-only: tests_support does not link the
// engine.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/service_types.h"
#include "engine/shell/cursor_window.h"
#include "engine/shell/save_section.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"

namespace testsupport {

// Installs `self` in the services' member for the fake's lifetime.
template <typename Interface>
class Installed {
 public:
  // saved_ has to read the slot before the body overwrites it. slot_ refers to the services' own
  // pointer, so the services must outlive this object.
  Installed(Interface*& slot, Interface* self) : slot_(slot), saved_(slot) { slot_ = self; }
  // Restores the old pointer whatever the slot holds by now. With fakes A then B on one slot, B
  // must go first: if A went first, B would later put back a pointer to the destroyed A. Locals in
  // one scope follow this order by themselves.
  ~Installed() { slot_ = saved_; }
  // A copy would restore the slot a second time. The deletion also makes a class with an Installed
  // member uncopyable, so the installed address stays that of the one object.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
  // Dereferences without a check, so a call may be forwarded only if the slot was filled before
  // this fake was installed.
  Interface& before() const { return *saved_; }

 private:
  Interface*& slot_;
  Interface* saved_;
};

class ScriptedDataServices final : public engine::DataServices {
 public:
  ScriptedDataServices() : installed_(engine::Services().data, this) {}
  void ReportError(const std::string& message, const std::string& detail, const std::string& location) override {
    if (report_error) return report_error(message, detail, location);
    installed_.before().ReportError(message, detail, location);
  }
  int MessageBox(const std::string& text, const std::string& caption, int buttons) override {
    return message_box ? message_box(text, caption, buttons) : installed_.before().MessageBox(text, caption, buttons);
  }
  std::string ErrorLocation() override {
    return error_location ? error_location() : installed_.before().ErrorLocation();
  }
  void EndProcess(int code) override {
    // With a script set, control comes back to the code that asked for the end once the script
    // returns, and the process runs on.
    if (end_process) return end_process(code);
    installed_.before().EndProcess(code);
  }

  std::function<void(const std::string& message, const std::string& detail, const std::string& location)>
      report_error;
  std::function<int(const std::string& text, const std::string& caption, int buttons)> message_box;
  std::function<std::string()> error_location;
  std::function<void(int code)> end_process;

 private:
  // As the last member it is built after the functions and destroyed before them, so the slot
  // points at this object only while they exist. Keep it last in the other fakes too.
  Installed<engine::DataServices> installed_;
};

// Reports are dropped: for benchmarks and fuzz targets that run on erroneous input.
class SilentReports final : public engine::DataServices {
 public:
  SilentReports() : installed_(engine::Services().data, this) {}
  void ReportError(const std::string&, const std::string&, const std::string&) override {}
  // The answer is 0 whatever buttons are offered, so code that branches on it takes its path for
  // 0.
  int MessageBox(const std::string&, const std::string&, int) override { return 0; }
  std::string ErrorLocation() override { return std::string(); }
  // Returns like the other calls, so the caller goes on after asking for the process to end.
  void EndProcess(int) override {}

 private:
  Installed<engine::DataServices> installed_;
};

class ScriptedGraphFunctions final : public engine::GraphFunctions {
 public:
  ScriptedGraphFunctions() : installed_(engine::Services().graph_functions, this) {}
  int32_t MakeGraphFromMemory(const void* bytes, int32_t size, const std::string& name) override {
    // The script does not receive name; only the forwarded call carries it.
    return make_graph_from_memory ? make_graph_from_memory(bytes, size)
                                  : installed_.before().MakeGraphFromMemory(bytes, size, name);
  }
  void ReloadGraphFromMemory(const void* bytes, int32_t size, int32_t graph) override {
    if (reload_graph_from_memory) return reload_graph_from_memory(bytes, size, graph);
    installed_.before().ReloadGraphFromMemory(bytes, size, graph);
  }
  int32_t MakeDerivedGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) override {
    return make_derived_graph ? make_derived_graph(x, y, width, height, source)
                              : installed_.before().MakeDerivedGraph(x, y, width, height, source);
  }
  int32_t GetGraphSize(int32_t graph, int32_t& width, int32_t& height) override {
    // width and height are the caller's variables, so a script has to assign both itself; nothing
    // fills them in after it.
    return get_graph_size ? get_graph_size(graph, width, height) : installed_.before().GetGraphSize(graph, width, height);
  }
  void ReleaseGraph(int32_t graph) override {
    if (release_graph) return release_graph(graph);
    installed_.before().ReleaseGraph(graph);
  }
  int32_t LoadMovieGraph(const std::string& path) override {
    return load_movie_graph ? load_movie_graph(path) : installed_.before().LoadMovieGraph(path);
  }
  // The movie controls go to `movie_call` when it is set, named "play", "pause", "seek",
  // "volume", "rate", "tell", "state", "frame_time" and "frame_count" with the graph and the call's value (0 for none).
  int32_t PlayGraphMovie(int32_t graph, int32_t play_type) override {
    // Setting movie_call takes over all nine movie controls at once. A script interested in "seek"
    // alone still has to return something for "play", "tell" and the rest, as none of them is
    // forwarded any more.
    return movie_call ? movie_call("play", graph, play_type) : installed_.before().PlayGraphMovie(graph, play_type);
  }
  int32_t PauseGraphMovie(int32_t graph) override {
    return movie_call ? movie_call("pause", graph, 0) : installed_.before().PauseGraphMovie(graph);
  }
  int32_t SeekGraphMovie(int32_t graph, int32_t ms) override {
    return movie_call ? movie_call("seek", graph, ms) : installed_.before().SeekGraphMovie(graph, ms);
  }
  int32_t SetGraphMovieVolume(int32_t volume, int32_t graph) override {
    // The engine's call has the volume first, the script has the graph first:
    // SetGraphMovieVolume(80, 3) arrives as "volume", 3, 80.
    return movie_call ? movie_call("volume", graph, volume) : installed_.before().SetGraphMovieVolume(volume, graph);
  }
  int32_t SetGraphMovieRate(int32_t graph, double rate) override {
    // This is the call that needs the double: a rate of 1.5 arrives whole, while the int32 values
    // of the other calls convert to double exactly.
    return movie_call ? movie_call("rate", graph, rate) : installed_.before().SetGraphMovieRate(graph, rate);
  }
  int32_t TellGraphMovie(int32_t graph) override {
    return movie_call ? movie_call("tell", graph, 0) : installed_.before().TellGraphMovie(graph);
  }
  int32_t GetGraphMovieState(int32_t graph) override {
    return movie_call ? movie_call("state", graph, 0) : installed_.before().GetGraphMovieState(graph);
  }
  int64_t GetGraphMovieFrameTime(int32_t graph) override {
    // A scripted frame time comes through an int32_t and is then widened, so it cannot exceed
    // 2147483647; the forwarded result keeps its 64 bits.
    return movie_call ? movie_call("frame_time", graph, 0) : installed_.before().GetGraphMovieFrameTime(graph);
  }
  int32_t GetGraphMovieFrameCount(int32_t graph) override {
    return movie_call ? movie_call("frame_count", graph, 0) : installed_.before().GetGraphMovieFrameCount(graph);
  }

  std::function<int32_t(const void* bytes, int32_t size)> make_graph_from_memory;
  std::function<void(const void* bytes, int32_t size, int32_t graph)> reload_graph_from_memory;
  std::function<int32_t(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source)> make_derived_graph;
  std::function<int32_t(int32_t graph, int32_t& width, int32_t& height)> get_graph_size;
  std::function<void(int32_t graph)> release_graph;
  std::function<int32_t(const std::string& path)> load_movie_graph;
  std::function<int32_t(const std::string& call, int32_t graph, double value)> movie_call;

 private:
  Installed<engine::GraphFunctions> installed_;
};

class ScriptedRecordNeighbours final : public engine::RecordNeighbours {
 public:
  ScriptedRecordNeighbours() : installed_(engine::Services().records, this) {}
  int32_t ReadVariableNumber(int32_t id) override {
    return read_variable ? read_variable(id) : installed_.before().ReadVariableNumber(id);
  }
  engine::InterpreterHandle MakeParallelInterpreter() override {
    return make_parallel ? make_parallel() : installed_.before().MakeParallelInterpreter();
  }
  std::string ExpandEscapes(std::string_view text) override {
    // text is a view of bytes held elsewhere, so a script that keeps it beyond the call must copy
    // it.
    return expand_escapes ? expand_escapes(text) : installed_.before().ExpandEscapes(text);
  }

  std::function<int32_t(int32_t id)> read_variable;
  std::function<engine::InterpreterHandle()> make_parallel;
  std::function<std::string(std::string_view text)> expand_escapes;

 private:
  Installed<engine::RecordNeighbours> installed_;
};

// A clock whose tick and wall time a test sets.
class FixedClock final : public engine::EngineClock {
 public:
  FixedClock() : installed_(engine::Services().clock, this) {}
  uint32_t TickCount() override { return tick; }
  uint64_t Microseconds() override { return microseconds; }
  std::time_t WallTime() override { return wall_time; }

  // The three values are independent: moving tick from 0 to 16 leaves microseconds at 0, so a test
  // of code that reads both must move both. None advances by itself, and a loop that waits for
  // time to pass needs something, such as a scripted WaitMilliseconds, to change them.
  uint32_t tick = 0;
  uint64_t microseconds = 0;
  std::time_t wall_time = 0;

 private:
  Installed<engine::EngineClock> installed_;
};

class ScriptedShellNeighbours final : public engine::ShellNeighbours {
 public:
  ScriptedShellNeighbours() : installed_(engine::Services().neighbours, this) {}
  // Has no script: this call and MakeSaveSection go to the earlier implementation even when
  // everything else is scripted, so one must be installed wherever a test leads to either call.
  engine::InterpreterHandle MakeMainInterpreter() override { return before().MakeMainInterpreter(); }
  void RecordedLocation(int32_t& map_event, int32_t& common_event, int32_t& line) override {
    // The caller's three variables go in by reference, so what the script assigns is what the
    // caller sees; any it leaves alone keep their old values.
    if (recorded_location) return recorded_location(map_event, common_event, line);
    before().RecordedLocation(map_event, common_event, line);
  }
  // Names the step twice: the function to try and the member to call on the earlier
  // implementation. The two must match, and the compiler cannot tell a wrong pair, since the steps
  // passed to Run share one type.
  void EndFrameSteps() override { Run(end_frame_steps, &ShellNeighbours::EndFrameSteps); }
  void HandleHotKeys() override { Run(handle_hot_keys, &ShellNeighbours::HandleHotKeys); }
  void UpdateDebugWindow() override { Run(update_debug_window, &ShellNeighbours::UpdateDebugWindow); }
  std::unique_ptr<engine::SaveSectionState> MakeSaveSection(engine::SaveSectionId id,
                                                            engine::Database& variable_database) override {
    return before().MakeSaveSection(id, variable_database);
  }
  void StopMusicAndSound() override { Run(stop_music_and_sound, &ShellNeighbours::StopMusicAndSound); }
  void ReleaseAllGraphs() override { Run(release_all_graphs, &ShellNeighbours::ReleaseAllGraphs); }
  void ClearFontCacheAndReloadIcons() override {
    Run(clear_font_cache_and_reload_icons, &ShellNeighbours::ClearFontCacheAndReloadIcons);
  }
  void ReloadCommonEvents() override { Run(reload_common_events, &ShellNeighbours::ReloadCommonEvents); }
  void ClearSoundRequests() override { Run(clear_sound_requests, &ShellNeighbours::ClearSoundRequests); }
  void SetFontFaces(const std::vector<std::string>& faces) override {
    if (set_font_faces) return set_font_faces(faces);
    before().SetFontFaces(faces);
  }
  void RefreshLoadedWorld() override { Run(refresh_loaded_world, &ShellNeighbours::RefreshLoadedWorld); }
  void ReloadWindowSkins() override { Run(reload_window_skins, &ShellNeighbours::ReloadWindowSkins); }
  void ReloadIcons() override { Run(reload_icons, &ShellNeighbours::ReloadIcons); }
  void ReloadPictureImages(int flag) override {
    if (reload_picture_images) return reload_picture_images(flag);
    before().ReloadPictureImages(flag);
  }
  void RequestTileViewRefresh() override { Run(request_tile_view_refresh, &ShellNeighbours::RequestTileViewRefresh); }
  std::string UnescapeBackslashes(const std::string& text) override {
    return unescape_backslashes ? unescape_backslashes(text) : before().UnescapeBackslashes(text);
  }
  void WriteDownloadedText(int32_t id, const std::string& text) override {
    if (write_downloaded_text) return write_downloaded_text(id, text);
    before().WriteDownloadedText(id, text);
  }
  void SetDownloadWait(engine::EventInterpreter& interpreter, int32_t value) override {
    if (set_download_wait) return set_download_wait(interpreter, value);
    before().SetDownloadWait(interpreter, value);
  }

  std::function<void(int32_t& map_event, int32_t& common_event, int32_t& line)> recorded_location;
  std::function<void()> end_frame_steps, handle_hot_keys, update_debug_window;
  std::function<void()> stop_music_and_sound, release_all_graphs, clear_font_cache_and_reload_icons,
      reload_common_events, clear_sound_requests, refresh_loaded_world;
  std::function<void(const std::vector<std::string>& faces)> set_font_faces;
  std::function<void()> reload_window_skins, reload_icons, request_tile_view_refresh;
  std::function<void(int flag)> reload_picture_images;
  std::function<std::string(const std::string& text)> unescape_backslashes;
  std::function<void(int32_t id, const std::string& text)> write_downloaded_text;
  std::function<void(engine::EventInterpreter& interpreter, int32_t value)> set_download_wait;

 private:
  engine::ShellNeighbours& before() const { return installed_.before(); }
  // The pointer to member still dispatches virtually, so an earlier ScriptedShellNeighbours gets
  // to try its own script. It must be applied to before(): on this object it would lead back into
  // the override and recurse without end.
  void Run(const std::function<void()>& scripted, void (engine::ShellNeighbours::*step)()) {
    if (scripted) return scripted();
    (before().*step)();
  }
  Installed<engine::ShellNeighbours> installed_;
};

class ScriptedShellPlatform final : public engine::ShellPlatform {
 public:
  ScriptedShellPlatform() : installed_(engine::Services().platform, this) {}
  int PumpMessages() override { return pump_messages ? pump_messages() : installed_.before().PumpMessages(); }
  void WaitMilliseconds(int milliseconds) override {
    // The script takes the place of the wait: unless it sleeps itself, the call returns without
    // any delay.
    if (wait_milliseconds) return wait_milliseconds(milliseconds);
    installed_.before().WaitMilliseconds(milliseconds);
  }
  // The script is asked anew on each call, so it can count calls and, say, return true on the
  // third to end a loop that polls this.
  bool CloseRequested() override { return close_requested ? close_requested() : installed_.before().CloseRequested(); }
  void SetWindowTitle(const std::string& title) override {
    if (set_window_title) return set_window_title(title);
    installed_.before().SetWindowTitle(title);
  }
  void SetClipboardText(const std::string& text) override {
    if (set_clipboard_text) return set_clipboard_text(text);
    installed_.before().SetClipboardText(text);
  }
  void OpenWithAssociatedProgram(const std::string& file_name) override {
    if (open_with_associated_program) return open_with_associated_program(file_name);
    installed_.before().OpenWithAssociatedProgram(file_name);
  }
  void SendWindowSizeCommand(bool maximise) override {
    if (send_window_size_command) return send_window_size_command(maximise);
    installed_.before().SendWindowSizeCommand(maximise);
  }
  void FullScreenClientSize(int* width, int* height) override {
    // The pointers go to the script unchecked, and the script has to write the size through them.
    if (full_screen_client_size) return full_screen_client_size(width, height);
    installed_.before().FullScreenClientSize(width, height);
  }

  std::function<int()> pump_messages;
  std::function<void(int milliseconds)> wait_milliseconds;
  std::function<bool()> close_requested;
  std::function<void(const std::string& title)> set_window_title;
  std::function<void(const std::string& text)> set_clipboard_text;
  std::function<void(const std::string& file_name)> open_with_associated_program;
  std::function<void(bool maximise)> send_window_size_command;
  std::function<void(int* width, int* height)> full_screen_client_size;

 private:
  Installed<engine::ShellPlatform> installed_;
};

// A window whose mode, scale rate and client origin a test sets, and which records the
// confinements and cursor displays asked of it.
class RecordingCursorWindow final : public engine::CursorWindow {
 public:
  // Nothing here reaches the window installed before, so confinements and cursor displays are
  // recorded and have no other effect.
  RecordingCursorWindow() : installed_(engine::Services().cursor_window, this) {}
  void ClipCursor(const engine::ScreenRect* rect) override {
    // Repeated calls add repeated entries, so the length of clips is the number of calls, removals
    // included.
    clips.push_back(rect == nullptr ? "free"
                                    : std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                                          std::to_string(rect->right) + "," + std::to_string(rect->bottom));
  }
  void ClientOrigin(int& x, int& y) override {
    x = origin_x;
    y = origin_y;
  }
  double WindowScaleRate() override { return scale_rate; }
  int WindowMode() override { return window_mode; }
  void ShowMouseCursor(int shown) override { cursor_calls.push_back(shown); }

  // Read at each call, so a test can change the mode, scale or origin between two engine calls and
  // the next one sees it.
  int window_mode = 1;
  double scale_rate = 1.0;
  int origin_x = 0, origin_y = 0;
  std::vector<std::string> clips;  // "left,top,right,bottom", or "free" when removed
  std::vector<int> cursor_calls;

 private:
  Installed<engine::CursorWindow> installed_;
};

}  // namespace testsupport
