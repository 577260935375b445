#pragma once
// Engine: the one place that wires the engine. It builds the engine's services (the real
// providers, and the named idle stand-ins of idle_neighbours.h before the media layer starts and
// where no map is loaded) and installs them, then builds the records in their order, and
// keeps the physics library's one rigid body from start-up to exit. Destroying it takes
// everything down in the reverse order and puts back the services installed before.
#include <memory>
#include <optional>

#include "engine/data/engine_services.h"
#include "engine/events/event_neighbours.h"
#include "engine/game/engine_records.h"
#include "engine/game/graphics_front_end.h"
#include "engine/game/idle_neighbours.h"
#include "engine/game/media_input_devices.h"
#include "engine/game/test_play_overlays.h"
#include "engine/map/map_state.h"
#include "engine/map/map_state_queries.h"
#include "engine/pictures/picture_commands.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "engine/text_sound/sound_manager.h"
#include "engine/text_sound/text_windows.h"

namespace engine {

class PhysicsBody;

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  EngineServices& services() { return services_; }
  EngineRecords& records() { return *records_; }
  GameLocation& location() { return location_; }
  // The sound manager the services hand to event execution and the map.
  SoundManager& sound_manager() { return sound_manager_; }

  // The restart: the whole record destroyed in reverse order and built again in order, in
  // place. The data root and archive extension stay as start-up chose them.
  void RebuildRecords();

  // Puts every service back to its start-up provider or idle stand-in.
  void FillServices();

  // With true, the graph functions and the shell's graphics are the media layer's graphics
  // front end (start-up turns this on before it starts the media library); with false (the
  // start value) the idle stand-ins; the input poll reads the media layer's input with it, the
  // idle devices without. Kept by FillServices.
  void UseGraphicsFrontEnd(bool on);
  // What the pictures read of the map and of event execution.
  static void FillPictureNeighbours();

  // True while the physics library's one rigid body exists.
  bool PhysicsBodyExists() const;

 private:
  IdleMapWorld idle_map_world_;
  IdleShellGraphics idle_graphics_;
  FrontEndShellGraphics front_end_graphics_;
  MediaInputDevices media_input_;
  bool graphics_front_end_ = false;
  ShellNeighbours neighbours_;
  ShellPlatform platform_;
  MapVariableWorld map_variable_world_{idle_map_world_};
  MapEventWorld map_event_world_;
  TextWindows text_windows_;
  LivePictureOperations live_pictures_;
  LivePictureEffects live_picture_effects_;
  SoundManager sound_manager_;
  LivePictureWatch live_picture_watch_;
  NoMapQueries idle_map_queries_;
  MapStateQueries map_queries_{idle_map_queries_};
  EventNeighbours events_;
  EngineServices services_;
  EngineServices* services_before_ = nullptr;
  GameLocation location_;
  std::optional<EngineRecords> records_;
  std::unique_ptr<PhysicsBody> physics_body_;
};

// Opens a file with the desktop's program for it (xdg-open in the background); nothing
// without a display.
void OpenWithDesktopProgram(const std::string& file_name);

// A message box through the platform stand-in (one button); answers 0.
int ShowPlatformMessageBox(const std::string& text, const std::string& caption, int buttons);

}  // namespace engine
