// The wiring of play as main() builds it (PlayerProcess, over the process's command line and
// environment) on a writer-made game folder, headless: every seam it installs is the engine's
// live implementation, except those on the one list of unwired seams below, each with what it
// waits for; every step of play that is not built yet is on the same list; and the program plays
// frames with that wiring.
//
// The list only shrinks: a seam that becomes live, or a step that is built, fails this test
// until its entry is taken out.
#include "engine/game/play_wiring.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/data/engine_services.h"
#include "engine/game/engine.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "engine/shell/unwired_steps.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace play_wiring_test {

struct Unwired {
  const char* name;
  const char* waits_for;
};

// The seams play installs with a named idle implementation (none now).
const std::vector<Unwired> kUnwiredSeams = {};

// The steps of play that are not built yet (engine/shell/unwired_steps.h): none now.
const std::vector<Unwired> kUnwiredSteps = {};

// The live implementation of each seam.
const std::map<std::string, const std::type_info*>& LiveTypes() {
  // The objects behind the seams that play takes from a function, read once.
  auto& key_input = engine::MediaKeyInput();
  auto& frame_clock = engine::MediaFrameClock();
  auto& media_start = engine::MediaLibraryStart();
  static const std::map<std::string, const std::type_info*> types = {
      {"data services", &typeid(engine::PlayDataServices)},
      {"graph functions", &typeid(engine::FrontEndGraphFunctions)},
      {"records' neighbours", &typeid(engine::PlayRecordNeighbours)},
      {"clock", &typeid(engine::SystemClock)},
      {"shell neighbours", &typeid(engine::PlayShellNeighbours)},
      {"shell platform", &typeid(engine::MediaShellPlatform)},
      {"cursor window", &typeid(engine::MediaCursorWindow)},
      {"input devices", &typeid(engine::MediaInputDevices)},
      {"shell graphics", &typeid(engine::FrontEndShellGraphics)},
      {"variable world", &typeid(engine::MapVariableWorld)},
      {"hot keys", &typeid(engine::PlayHotKeyNeighbours)},
      {"overlays", &typeid(engine::PlayOverlayNeighbours)},
      {"event world", &typeid(engine::MapEventWorld)},
      {"message hand-off", &typeid(engine::TextWindows)},
      {"text front", &typeid(engine::LiveTextFront)},
      {"key input", &typeid(key_input)},
      {"pictures", &typeid(engine::LivePictureOperations)},
      {"sound", &typeid(engine::SoundManager)},
      {"picture effects", &typeid(engine::LivePictureEffects)},
      {"map queries", &typeid(engine::MapStateQueries)},
      {"program restart", &typeid(engine::ProcessRestart)},
      {"scene world", &typeid(engine::MapSceneWorld)},
      {"frame hooks", &typeid(engine::GameProgram)},
      {"frame clock", &typeid(frame_clock)},
      {"media start", &typeid(media_start)},
  };
  return types;
}

std::string Demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}

// An implementation that play must not install: an idle one, or any not of the engine's own.
bool IdleOrForeign(const std::type_info& type) {
  const std::string name = Demangled(type);
  return name.rfind("engine::", 0) != 0 || name.find("::Idle") != std::string::npos;
}

// The process main() runs, with a command line, in a game folder the fixture writers made, for
// a few frames.
class PlayWiring : public testing::Test {
 protected:
  PlayWiring() {
    testsupport::WriteGameFolder(folder_.path(), testsupport::GameFolderContent());
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_CLOSE_AFTER_FRAMES", "3", 1);
  }
  // The window module keeps the close request of the last run until it makes a window again;
  // later tests read input without one.
  ~PlayWiring() override {
    unsetenv("OSTEL_CLOSE_AFTER_FRAMES");
    ZiDiv::GetWindowSystemState().close_requested = 0;
  }

  testsupport::TempFolder folder_;
  testsupport::GameFolderScope game_folder_{folder_.path()};
};

TEST_F(PlayWiring, EverySeamThePlayerInstallsIsLiveOrListedAsUnwired) {
  char program_name[] = "ostel";
  char* argv[] = {program_name, nullptr};
  engine::PlayerProcess process(1, argv);
  engine::GameProgram& program = process.program();
  ASSERT_EQ(program.StartFirstHalf(), 0);
  program.StartSecondHalf();
  ASSERT_TRUE(program.RestartPass());

  std::map<std::string, std::string> unwired_seams;
  for (const Unwired& entry : kUnwiredSeams) unwired_seams[entry.name] = entry.waits_for;
  const std::vector<engine::InstalledSeam> seams = engine::InstalledSeams(program);
  std::set<std::string> listed;
  for (const engine::InstalledSeam& seam : seams) {
    SCOPED_TRACE(seam.name);
    listed.insert(seam.name);
    ASSERT_NE(seam.type, nullptr) << "nothing is installed";
    const std::string installed = Demangled(*seam.type);
    if (unwired_seams.count(seam.name) != 0) {
      EXPECT_TRUE(IdleOrForeign(*seam.type)) << installed << " is live now: take \"" << seam.name
                                             << "\" off the list of unwired seams";
      EXPECT_EQ(installed.rfind("engine::Idle", 0), 0u) << installed << " is no named idle implementation";
      continue;
    }
    EXPECT_FALSE(IdleOrForeign(*seam.type)) << installed << " is installed in play";
    const auto live = LiveTypes().find(seam.name);
    ASSERT_NE(live, LiveTypes().end()) << "a seam without a known live implementation";
    EXPECT_EQ(*seam.type, *live->second) << installed << " in place of " << Demangled(*live->second);
  }
  // Every known seam and every unwired one is among those the program lists.
  for (const auto& [name, type] : LiveTypes()) EXPECT_EQ(listed.count(name), 1u) << name;
  for (const auto& [name, waits_for] : unwired_seams) EXPECT_EQ(listed.count(name), 1u) << name;
  EXPECT_EQ(seams.size(), LiveTypes().size() + unwired_seams.size());

  // The unwired steps are exactly those the engine names.
  std::set<std::string> steps;
  for (const Unwired& entry : kUnwiredSteps) steps.insert(entry.name);
  std::set<std::string> named;
  for (size_t k = 0; k < engine::kUnwiredStepCount; ++k) {
    named.insert(std::string(engine::UnwiredStepName(static_cast<engine::UnwiredStep>(k))));
  }
  EXPECT_EQ(named, steps);

  // The wiring plays three frames.
  program.SceneLoop();
  EXPECT_EQ(program.frames_run(), 3);
  EXPECT_EQ(program.ShutDown(), 0);
}

// The media layer's module tables, entry by entry: a null entry makes its call do nothing and
// report success, so play fills every one. Each list names all the entries of its table (the
// size checks fail when an entry is added and not listed here).
#define OSTEL_MODULE_ENTRY(table, name) {#name, [](const ZiDiv::table& m) { return m.name != nullptr; }}
template <typename Table>
struct NamedEntry {
  const char* name;
  bool (*filled)(const Table& table);
};
const NamedEntry<ZiDiv::GraphicsModule> kGraphicsEntries[] = {
    OSTEL_MODULE_ENTRY(GraphicsModule, reset_graphics_restore_callback),
    OSTEL_MODULE_ENTRY(GraphicsModule, has_graphics_restore_callback),
    OSTEL_MODULE_ENTRY(GraphicsModule, start_soft_image_manager),
    OSTEL_MODULE_ENTRY(GraphicsModule, start_graphics_system),
    OSTEL_MODULE_ENTRY(GraphicsModule, set_draw_target_screen),
    OSTEL_MODULE_ENTRY(GraphicsModule, get_draw_target_screen),
    OSTEL_MODULE_ENTRY(GraphicsModule, release_all_soft_image_handles),
    OSTEL_MODULE_ENTRY(GraphicsModule, end_graphics_system),
    OSTEL_MODULE_ENTRY(GraphicsModule, end_soft_image_manager),
    OSTEL_MODULE_ENTRY(GraphicsModule, represent_screen),
    OSTEL_MODULE_ENTRY(GraphicsModule, switch_present_vsync_wait),
    OSTEL_MODULE_ENTRY(GraphicsModule, release_idle_work_textures),
    OSTEL_MODULE_ENTRY(GraphicsModule, change_graphics_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, get_screen_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, half_resolution_emulation),
    OSTEL_MODULE_ENTRY(GraphicsModule, full_screen_fit_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, get_background_color),
    OSTEL_MODULE_ENTRY(GraphicsModule, selected_display),
    OSTEL_MODULE_ENTRY(GraphicsModule, display_point_to_screen),
    OSTEL_MODULE_ENTRY(GraphicsModule, is_device_busy),
    OSTEL_MODULE_ENTRY(GraphicsModule, check_device_lost),
    OSTEL_MODULE_ENTRY(GraphicsModule, enable_mask_screen),
    OSTEL_MODULE_ENTRY(GraphicsModule, is_mask_screen_enabled),
    OSTEL_MODULE_ENTRY(GraphicsModule, graphics_device_in_use),
    OSTEL_MODULE_ENTRY(GraphicsModule, reapply_gdi_dialog_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, display_has_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, hardware_drawing_allowed),
    OSTEL_MODULE_ENTRY(GraphicsModule, set_screen_mode),
    OSTEL_MODULE_ENTRY(GraphicsModule, display_refresh_rate),
    OSTEL_MODULE_ENTRY(GraphicsModule, graphics_api_type),
    OSTEL_MODULE_ENTRY(GraphicsModule, set_fullscreen_state),
    OSTEL_MODULE_ENTRY(GraphicsModule, release_device_objects),
    OSTEL_MODULE_ENTRY(GraphicsModule, restore_graphics_device),
    OSTEL_MODULE_ENTRY(GraphicsModule, display_mode_changed),
    OSTEL_MODULE_ENTRY(GraphicsModule, directdraw_object_exists),
};
const NamedEntry<ZiDiv::InputModule> kInputEntries[] = {
    OSTEL_MODULE_ENTRY(InputModule, initialize_input_system),
    OSTEL_MODULE_ENTRY(InputModule, terminate_input_system),
    OSTEL_MODULE_ENTRY(InputModule, initialize_input_char_buffer),
    OSTEL_MODULE_ENTRY(InputModule, terminate_input_char_buffer),
    OSTEL_MODULE_ENTRY(InputModule, push_input_char),
    OSTEL_MODULE_ENTRY(InputModule, input_char_buffer_full),
    OSTEL_MODULE_ENTRY(InputModule, ime_open),
    OSTEL_MODULE_ENTRY(InputModule, ime_composing),
    OSTEL_MODULE_ENTRY(InputModule, append_mouse_click_log),
    OSTEL_MODULE_ENTRY(InputModule, append_mouse_button_log),
    OSTEL_MODULE_ENTRY(InputModule, store_touch_input),
    OSTEL_MODULE_ENTRY(InputModule, notify_activation),
    OSTEL_MODULE_ENTRY(InputModule, reacquire_devices),
    OSTEL_MODULE_ENTRY(InputModule, refresh_pad_vibration),
    OSTEL_MODULE_ENTRY(InputModule, reinitialize_joypads),
    OSTEL_MODULE_ENTRY(InputModule, set_f10_held),
    OSTEL_MODULE_ENTRY(InputModule, set_message_key),
    OSTEL_MODULE_ENTRY(InputModule, update_keyboard_state_guarded),
    OSTEL_MODULE_ENTRY(InputModule, update_pad_vibration),
    OSTEL_MODULE_ENTRY(InputModule, update_key_input_handles),
    OSTEL_MODULE_ENTRY(InputModule, delete_key_input_handles),
    OSTEL_MODULE_ENTRY(InputModule, process_ime_message),
    OSTEL_MODULE_ENTRY(InputModule, apply_ime_use),
};
const NamedEntry<ZiDiv::SoundModule> kSoundEntries[] = {
    OSTEL_MODULE_ENTRY(SoundModule, initialize_sound_convert_module),
    OSTEL_MODULE_ENTRY(SoundModule, initialize_sound_module),
    OSTEL_MODULE_ENTRY(SoundModule, initialize_movie_module),
    OSTEL_MODULE_ENTRY(SoundModule, terminate_movie_module),
    OSTEL_MODULE_ENTRY(SoundModule, terminate_sound_module),
    OSTEL_MODULE_ENTRY(SoundModule, terminate_sound_convert_module),
    OSTEL_MODULE_ENTRY(SoundModule, stop_current_music),
    OSTEL_MODULE_ENTRY(SoundModule, delete_sounds_after_play),
    OSTEL_MODULE_ENTRY(SoundModule, update_stream_sounds),
    OSTEL_MODULE_ENTRY(SoundModule, update_soft_sound_players),
    OSTEL_MODULE_ENTRY(SoundModule, process_sound_buffer_cycles),
    OSTEL_MODULE_ENTRY(SoundModule, sound_stream_thread_running),
    OSTEL_MODULE_ENTRY(SoundModule, update_music_handles),
    OSTEL_MODULE_ENTRY(SoundModule, restart_sound_output_if_device_changed),
    OSTEL_MODULE_ENTRY(SoundModule, pause_all_sounds),
    OSTEL_MODULE_ENTRY(SoundModule, pause_soft_sound_players),
    OSTEL_MODULE_ENTRY(SoundModule, pause_all_movies),
    OSTEL_MODULE_ENTRY(SoundModule, resume_all_movies),
    OSTEL_MODULE_ENTRY(SoundModule, handle_midi_notify),
};
const NamedEntry<ZiDiv::ModelModule> kModelEntries[] = {
    OSTEL_MODULE_ENTRY(ModelModule, mv1_startup),
    OSTEL_MODULE_ENTRY(ModelModule, live2d_startup),
    OSTEL_MODULE_ENTRY(ModelModule, mv1_shutdown),
    OSTEL_MODULE_ENTRY(ModelModule, live2d_shutdown),
};
#undef OSTEL_MODULE_ENTRY
static_assert(sizeof(ZiDiv::GraphicsModule) == std::size(kGraphicsEntries) * sizeof(void (*)()));
static_assert(sizeof(ZiDiv::InputModule) == std::size(kInputEntries) * sizeof(void (*)()));
static_assert(sizeof(ZiDiv::SoundModule) == std::size(kSoundEntries) * sizeof(void (*)()));
static_assert(sizeof(ZiDiv::ModelModule) == std::size(kModelEntries) * sizeof(void (*)()));

template <typename Table, size_t N>
void ExpectEveryEntryFilled(const char* module, const Table& table, const NamedEntry<Table> (&entries)[N]) {
  for (const NamedEntry<Table>& entry : entries) {
    EXPECT_TRUE(entry.filled(table)) << module << "." << entry.name << " is left empty in play";
  }
}

TEST_F(PlayWiring, PlayFillsEveryEntryOfTheMediaModules) {
  char program_name[] = "ostel";
  char* argv[] = {program_name, nullptr};
  engine::PlayerProcess process(1, argv);
  ASSERT_EQ(process.program().StartFirstHalf(), 0);
  ExpectEveryEntryFilled("graphics", ZiDiv::GetGraphicsModule(), kGraphicsEntries);
  ExpectEveryEntryFilled("input", ZiDiv::GetInputModule(), kInputEntries);
  ExpectEveryEntryFilled("sound", ZiDiv::GetSoundModule(), kSoundEntries);
  ExpectEveryEntryFilled("model", ZiDiv::GetModelModule(), kModelEntries);
  EXPECT_EQ(process.program().ShutDown(), 0);
}

// Before the media layer starts, the graphics, the graph functions and the input devices are
// the named idle ones that play itself calls for; start-up replaces them with the media layer's.
TEST_F(PlayWiring, TheMediaLayersSeamsAreIdleOnlyBeforeItStarts) {
  char program_name[] = "ostel";
  char* argv[] = {program_name, nullptr};
  engine::PlayerProcess process(1, argv);
  engine::EngineServices& services = engine::Services();
  EXPECT_EQ(typeid(*services.graphics), typeid(engine::IdleShellGraphics));
  EXPECT_EQ(typeid(*services.graph_functions), typeid(engine::IdleGraphFunctions));
  EXPECT_EQ(typeid(*services.input_devices), typeid(engine::IdleInputDevices));
  ASSERT_EQ(process.program().StartFirstHalf(), 0);
  EXPECT_EQ(typeid(*services.graphics), typeid(engine::FrontEndShellGraphics));
  EXPECT_EQ(typeid(*services.graph_functions), typeid(engine::FrontEndGraphFunctions));
  EXPECT_EQ(typeid(*services.input_devices), typeid(engine::MediaInputDevices));
  EXPECT_EQ(process.program().ShutDown(), 0);
}

}  // namespace play_wiring_test
