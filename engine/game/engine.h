#pragma once
// Engine: the one place that wires the engine for play. It owns the live implementation of every
// seam of the engine's services (the lower layers' interfaces that the layers above and the
// media layer implement), installs them before any record is built (FillServices), builds the
// records in their order, and keeps the physics library's one rigid body from start-up to exit.
// Destroying it takes everything down in the reverse order and puts back the services installed
// before.
//
// The idle implementations it installs are named in idle_neighbours.h: the graphics, graph
// functions and input devices before the media layer starts (UseGraphicsFrontEnd(true) replaces
// them), and the unwired cursor window.
#include <memory>
#include <optional>

#include "engine/data/engine_services.h"
#include "engine/events/event_neighbours.h"
#include "engine/game/engine_records.h"
#include "engine/game/graphics_front_end.h"
#include "engine/game/hot_keys.h"
#include "engine/game/idle_neighbours.h"
#include "engine/game/media_input_devices.h"
#include "engine/game/play_neighbours.h"
#include "engine/game/program_restart.h"
#include "engine/game/test_play_overlays.h"
#include "engine/map/map_state.h"
#include "engine/map/map_state_queries.h"
#include "engine/pictures/picture_commands.h"
#include "engine/text_sound/event_text.h"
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
  // The sound manager and the text windows the services hand to event execution and the map,
  // which the map world of play updates and draws.
  SoundManager& sound_manager() { return sound_manager_; }
  TextWindows& text_windows() { return text_windows_; }
  // What the restart command starts again: start-up records the command line and the rest.
  ProcessRestart& restart() { return restart_; }

  // The restart: the whole record destroyed in reverse order and built again in order, in
  // place. The data root and archive extension stay as start-up chose them.
  void RebuildRecords();

  // The play wiring: every member of the services and of the events' neighbours back to its
  // live implementation (and, while the media layer is not in use, to the named idle graphics,
  // graph functions and input devices). Tests run it before each test and then replace single
  // members with their fakes.
  void FillServices();

  // With true, the graph functions, the shell's graphics and the input devices are the media
  // layer's (start-up turns this on before it starts the media library); with false (the start
  // value) the idle ones. Kept by FillServices.
  void UseGraphicsFrontEnd(bool on);

  // True while the physics library's one rigid body exists.
  bool PhysicsBodyExists() const;

 private:
  // The implementations of play, in the order they are built.
  PlayDataServices data_;
  FrontEndGraphFunctions front_end_graph_functions_;
  IdleGraphFunctions idle_graph_functions_;
  PlayRecordNeighbours record_neighbours_;
  SystemClock clock_;
  SoundManager sound_manager_;
  TextWindows text_windows_;
  PlayShellNeighbours shell_neighbours_{sound_manager_, text_windows_};
  MediaShellPlatform platform_;
  MediaCursorWindow cursor_window_;
  MediaInputDevices media_input_;
  IdleInputDevices idle_input_;
  FrontEndShellGraphics front_end_graphics_;
  IdleShellGraphics idle_graphics_;
  MapVariableWorld map_variable_world_;
  MapEventWorld map_event_world_;
  LiveTextFront text_front_;
  LivePictureOperations live_pictures_;
  LivePictureEffects live_picture_effects_;
  MapStateQueries map_queries_;
  ProcessRestart restart_;
  PlayHotKeyNeighbours hot_keys_;
  PlayOverlayNeighbours overlays_{sound_manager_};
  bool graphics_front_end_ = false;
  EventNeighbours events_;
  EngineServices services_;
  EngineServices* services_before_ = nullptr;
  GameLocation location_;
  std::optional<EngineRecords> records_;
  std::unique_ptr<PhysicsBody> physics_body_;
};

}  // namespace engine
