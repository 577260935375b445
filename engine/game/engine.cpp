#include "engine/game/engine.h"

#include <btBulletDynamicsCommon.h>

#include "engine/events/key_input_operations.h"
#include "engine/map/effect_command.h"
#include "engine/map/map_commands.h"
#include "engine/shell/error_report.h"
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

Engine::Engine() {
  // The map world's command handlers join the dispatcher.
  RegisterEffectCommand();
  FillServices();
  services_before_ = InstallServices(&services_);
  records_.emplace(location_);
  physics_body_ = std::make_unique<PhysicsBody>();
}

void Engine::FillServices() {
  RegisterMapCommands();
  restart_ = ProcessRestart();
  sound_manager_.Forget();
  sound_manager_.SetMidiPlayer(MidiPlayerCalls());

  events_ = EventNeighbours();
  events_.world = &map_event_world_;
  events_.messages = &text_windows_;
  events_.text = &text_front_;
  events_.key_input = &MediaKeyInput();
  events_.pictures = &live_pictures_;
  events_.sound = &sound_manager_;
  events_.picture_effects = &live_picture_effects_;
  events_.map = &map_queries_;
  events_.restart = &restart_;

  services_ = EngineServices();
  services_.data = &data_;
  services_.records = &record_neighbours_;
  services_.clock = &clock_;
  services_.neighbours = &shell_neighbours_;
  services_.platform = &platform_;
  services_.cursor_window = &cursor_window_;
  services_.variable_world = &map_variable_world_;
  services_.events = &events_;
  services_.hot_keys = &hot_keys_;
  services_.overlays = &overlays_;
  UseGraphicsFrontEnd(graphics_front_end_);
}

void Engine::UseGraphicsFrontEnd(bool on) {
  graphics_front_end_ = on;
  services_.graph_functions = on ? static_cast<GraphFunctions*>(&front_end_graph_functions_) : &idle_graph_functions_;
  services_.graphics = on ? static_cast<ShellGraphics*>(&front_end_graphics_) : &idle_graphics_;
  services_.input_devices = on ? static_cast<InputDevices*>(&media_input_) : &idle_input_;
  // Headless, nobody can dismiss the error band: the report goes on once it is drawn.
  if (on) SetErrorReportSkipsWait(platform::IsHeadlessRun() != 0);
}

Engine::~Engine() {
  physics_body_.reset();
  records_.reset();
  // The windows' images go back through this engine's graphics, before its services leave.
  text_windows_.Release();
  InstallServices(services_before_);
}

void Engine::RebuildRecords() {
  records_.reset();
  records_.emplace(location_);
}

bool Engine::PhysicsBodyExists() const { return physics_body_ != nullptr && physics_body_->exists(); }

}  // namespace engine
