#include "engine/game/engine.h"

#include <btBulletDynamicsCommon.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/data/code_page.h"
#include "engine/data/data_services.h"
#include "engine/events/error_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/prepare_pass.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_save_section.h"
#include "engine/events/variable_store.h"
#include "engine/game/debug_window.h"
#include "engine/game/hot_keys.h"
#include "engine/game/program_restart.h"
#include "engine/map/effect_command.h"
#include "engine/map/map_commands.h"
#include "engine/map/map_save_section.h"
#include "engine/messages/system_language.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/pictures/picture_save_section.h"
#include "engine/shell/downloader.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "engine/text_sound/event_text.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "engine/text_sound/text_box.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_expansion.h"
#include "media/core/system_services.h"
#include "media/font/font_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/sound/sound.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "platform/win32/window_system.h"

namespace engine {

// The physics library's one rigid body, built from an all-zero construction record. Nothing
// uses it; it only lives from start-up to exit.
class PhysicsBody {
 public:
  PhysicsBody() : body_(std::make_unique<btRigidBody>(Record())) {}
  bool exists() const { return body_ != nullptr; }

 private:
  static btRigidBody::btRigidBodyConstructionInfo Record() {
    return btRigidBody::btRigidBodyConstructionInfo(0, nullptr, nullptr, btVector3(0, 0, 0));
  }
  std::unique_ptr<btRigidBody> body_;
};

namespace {

// Where event execution last recorded it was: the map event, the common event and the line.
void RecordedRunLocation(int32_t& map_event, int32_t& common_event, int32_t& line) {
  const EventRunState& run = GetEventRunState();
  map_event = run.location_map_event;
  common_event = run.location_common_event;
  line = run.location_line;
}

}  // namespace

void OpenWithDesktopProgram(const std::string& file_name) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return;
  // A shell starts the opener in the background and ends at once, so nothing is left to reap.
  char shell[] = "/bin/sh";
  char option[] = "-c";
  char script[] = "xdg-open \"$1\" >/dev/null 2>&1 &";
  char name[] = "sh";
  std::string file = file_name;
  char* arguments[] = {shell, option, script, name, file.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
}

int ShowPlatformMessageBox(const std::string& text, const std::string& caption, int) {
  platform::ShowMessageBox(Utf8ToUtf16(text).c_str(), Utf8ToUtf16(caption).c_str());
  return 0;
}

Engine::Engine() {
  // The map world's command handlers join the dispatcher.
  RegisterEffectCommand();
  FillServices();
  services_before_ = InstallServices(&services_);
  records_.emplace(location_);
  physics_body_ = std::make_unique<PhysicsBody>();
}

void Engine::FillServices() {
  neighbours_ = ShellNeighbours();
  neighbours_.handle_hot_keys = HandleHotKeys;
  neighbours_.debug_window_update = DebugWindow::UpdateList;
  neighbours_.make_main_interpreter = [] { return EventInterpreter::Make(true); };
  neighbours_.recorded_location = RecordedRunLocation;
  neighbours_.end_frame_steps = [] { GetEventRunState().step_counter = kStepLimit; };
  neighbours_.test_play = [] { return GetShellGlobals().test_play != 0; };
  neighbours_.live_load.stop_music_and_sound = [this] { sound_manager_.StopBackgroundForLoad(); };
  neighbours_.live_load.clear_sound_requests = [this] { sound_manager_.ClearPendingRequests(); };
  neighbours_.make_save_section = [](SaveSectionId id, Database& variable_database) {
    std::unique_ptr<SaveSectionState> section;
    if (id == SaveSectionId::kVariables) section = MakeVariableSaveSection(variable_database);
    if (id == SaveSectionId::kMap) section = MakeMapSaveSection(CurrentMapState());
    if (id == SaveSectionId::kParty && CurrentPlayer() != nullptr) section = MakePlayerSaveSection(*CurrentPlayer());
    if (id == SaveSectionId::kPictures) section = MakePictureSaveSection();
    return section;
  };
  platform_ = IdleWindowPlatform();
  platform_.set_clipboard_text = [](const std::string& text) {
    platform::WriteClipboardUtf16(Utf8ToUtf16(text).c_str());
  };
  platform_.open_with_associated_program = OpenWithDesktopProgram;
  events_.world = &map_event_world_;
  events_.messages = &text_windows_;
  events_.clear_font_cache = [] { GetFontCache().Clear(); };
  neighbours_.live_load.clear_font_cache_and_reload_icons = LoadIconList;
  neighbours_.live_load.set_font_faces = [](const std::vector<std::string>& faces) {
    for (size_t slot = 0; slot < faces.size() && slot < 5; ++slot) {
      GetFontCache().SetFace(static_cast<int32_t>(slot), faces[slot]);
    }
  };
  neighbours_.graphics_reload.reload_window_skins = [this] { text_windows_.LoadSkins(); };
  neighbours_.graphics_reload.reload_icons = LoadIconList;
  RegisterMapCommands();
  events_.expand_text_codes = ExpandEventText;
  events_.unescape_control_codes = [](std::string_view text) { return UnescapeControlCodes(text); };
  events_.key_input = &MediaKeyInput();
  events_.game_font_face = ChosenGameFontFace;
  events_.restart.release_media = [] {
    if (ZiDiv::IsMediaLibraryInitialised() == 0) return;
    ZiDiv::ReleaseAllGraphHandles();
    ZiDiv::DeleteAllSoundHandles();
    ZiDiv::DeleteAllFontHandles();
    ZiDiv::TerminateMediaLibrary();
  };
  events_.restart.spawn = SpawnOwnProgram;
  PreparationHooks& preparation = GetPreparationHooks();
  preparation.pump_window_messages = [] { ZiDiv::PumpWindowMessages(); };
  preparation.set_window_title = [](const std::string& title) { ZiDiv::SetWindowTitle(title.c_str()); };
  events_.pictures = &live_pictures_;
  neighbours_.graphics_reload.reload_picture_images = [](int flag) { ReloadPictureImages(flag == 0 ? 0 : 1); };
  FillPictureNeighbours();
  sound_manager_.Forget();
  sound_manager_.SetMidiPlayer(MidiPlayerCalls());
  events_.sound = &sound_manager_;
  events_.picture_effects = &live_picture_effects_;
  events_.map = &map_queries_;

  services_.data.report_error = ReportError;
  services_.data.message_box = ShowPlatformMessageBox;
  services_.data.set_language = [](int language) { SetSystemLanguage(language); };
  services_.data.error_location = ErrorLocationText;
  services_.data.end_process = [](int code) { std::exit(code); };
  services_.parallel_interpreter_factory = [] { return EventInterpreter::Make(false); };
  services_.expand_escapes = [](std::string_view text) { return ExpandEscapeBytes(text); };
  services_.tick_count = MonotonicTickCount;
  services_.neighbours = &neighbours_;
  services_.platform = &platform_;
  // The downloader writes its text into the variable store and clears the wait of the
  // interpreter that started it, both on the main thread.
  Downloader& downloader = GetDownloader();
  downloader.hooks.write_string = [](int32_t id, const std::string& text) {
    GetVariableStore().SetString(id, nullptr, text);
  };
  downloader.hooks.set_wait = [](EventInterpreter& interpreter, int32_t value) { interpreter.downloadWait = value; };
  GetSystemValueSources().abort_download = [] { GetDownloader().Abort(); };
  OverlayServices& overlays = GetOverlayServices();
  overlays.pump = [] { return !GetShellPlatform().pump_messages || GetShellPlatform().pump_messages() == 0; };
  overlays.poll = [] { GetInputState().Poll(); };
  overlays.wait = [](int ms) {
    if (GetShellPlatform().wait_milliseconds) GetShellPlatform().wait_milliseconds(ms);
  };
  overlays.pictures = &live_picture_watch_;
  overlays.sounds = &sound_manager_;
  UseGraphicsFrontEnd(graphics_front_end_);
  services_.variable_world = &map_variable_world_;
  services_.events = &events_;
  // The variable store is a record of this engine: the reader follows it across restarts.
  services_.event_variable_reader = [](int32_t id) { return GetVariableStore().GetNumber(id); };
}

void Engine::FillPictureNeighbours() {
  PictureTextSource() = PictureTextOf;
  PictureNeighbours& pictures = GetPictureNeighbours();
  pictures = PictureNeighbours();
  pictures.scroll_x = [] { return CurrentMapState().scrollX; };
  pictures.scroll_y = [] { return CurrentMapState().scrollY; };
  pictures.map_width = [] { return CurrentMapState().Width(); };
  pictures.map_height = [] { return CurrentMapState().Height(); };
  pictures.loops_x = [] { return CurrentMapState().loopX != 0; };
  pictures.loops_y = [] { return CurrentMapState().loopY != 0; };
  pictures.current_map = [] { return CurrentMapState().mapId; };
  pictures.mouse_position = [](int32_t& x, int32_t& y) {
    const InputState& input = GetInputState();
    x = input.mouse_x;
    y = input.mouse_y;
  };
  pictures.confirm_pressed = [] { return GetInputState().device_buttons_pressed[0] != 0; };
  pictures.software_drawing = [] { return GetTextDrawSettings().softwareDrawing; };
  pictures.draw_filter_mode = [] { return GetTextDrawSettings().defaultFilterMode; };
  pictures.running_location = RecordedRunLocation;
}

void Engine::UseGraphicsFrontEnd(bool on) {
  graphics_front_end_ = on;
  services_.graph_functions = on ? FrontEndGraphFunctions() : IdleGraphFunctions();
  services_.graphics = on ? static_cast<ShellGraphics*>(&front_end_graphics_) : &idle_graphics_;
  neighbours_.input_devices = on ? &media_input_ : nullptr;
  // The window's messages and waits are the media layer's once it runs.
  GetHotKeyServices() = HotKeyServices();
  HotKeyServices& hot_keys = GetHotKeyServices();
  hot_keys.debug_window_open = DebugWindow::IsOpen;
  hot_keys.open_debug_window = DebugWindow::Open;
  hot_keys.close_debug_window = DebugWindow::Destroy;
  hot_keys.abort_download = [] { GetDownloader().Abort(); };
  hot_keys.draw_picture_watch = DrawPictureWatch;
  hot_keys.draw_watch_overlay = DrawWatchOverlay;
  hot_keys.reload_game_data = [] { CurrentMapState().ReloadGameData(); };
  if (on) {
    FillMediaHotKeyServices(GetHotKeyServices());
    if (platform::IsHeadlessRun() != 0) GetHotKeyServices().wait_any_key = nullptr;
    // Headless, nobody can dismiss the error band: the report goes on once it is drawn.
    SetErrorReportSkipsWait(platform::IsHeadlessRun() != 0);
    platform_.pump_messages = [] { return ZiDiv::PumpWindowMessages(); };
    platform_.wait_milliseconds = [](int milliseconds) { ZiDiv::WaitMilliseconds(milliseconds); };
    platform_.close_requested = [] { return ZiDiv::GetWindowCloseRequested() != 0; };
  } else {
    const ShellPlatform idle = IdleWindowPlatform();
    platform_.pump_messages = idle.pump_messages;
    platform_.wait_milliseconds = idle.wait_milliseconds;
    platform_.close_requested = idle.close_requested;
  }
}

Engine::~Engine() {
  physics_body_.reset();
  records_.reset();
  // The windows' images go back through this engine's graphics, before its services leave.
  text_windows_.Release();
  // The overlays must not reach this engine's picture watch and sound manager once it is gone.
  GetOverlayServices() = OverlayServices();
  InstallServices(services_before_);
}

void Engine::RebuildRecords() {
  records_.reset();
  records_.emplace(location_);
}

bool Engine::PhysicsBodyExists() const { return physics_body_ != nullptr && physics_body_->exists(); }

}  // namespace engine
