#include "engine/game/engine.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <cstdlib>

#include "engine/data/code_page.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_random.h"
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

void ReportToErrorLog(const std::string& message, const std::string& detail, const std::string& location) {
  std::string entry = message;
  if (!detail.empty()) entry += "\n" + detail;
  if (!location.empty()) entry += "\n" + location;
  std::fprintf(stderr, "%s\n", entry.c_str());
  if (!AppendErrorLog(entry + "\n----------------------------------------")) {
    const std::string failure = FillMessage(
        MessageCatalog::TextUtf8("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
        {"Game_ErrorLog.txt"});
    std::fprintf(stderr, "[%s] %s\n", MessageCatalog::TextUtf8("書き込みエラー"), failure.c_str());
  }
}

int ShowPlatformMessageBox(const std::string& text, const std::string& caption, int) {
  platform::ShowMessageBox(Utf8ToUtf16(text).c_str(), Utf8ToUtf16(caption).c_str());
  return 0;
}

Engine::Engine() {
  FillServices();
  services_before_ = InstallServices(&services_);
  records_.emplace(location_);
  physics_body_ = std::make_unique<PhysicsBody>();
}

void Engine::FillServices() {
  neighbours_.make_main_interpreter = [] { return EventInterpreter::Make(true); };
  platform_ = IdleWindowPlatform();
  platform_.set_clipboard_text = [](const std::string& text) {
    platform::WriteClipboardUtf16(Utf8ToUtf16(text).c_str());
  };
  events_.world = &idle_event_world_;
  events_.messages = &idle_windows_;
  events_.expand_text_codes = NoTextCodesYet;
  events_.wait_key_input = NoKeyInputYet;
  events_.pictures = &idle_pictures_;
  events_.sound = &idle_sound_;

  services_.data.report_error = ReportToErrorLog;
  services_.data.message_box = ShowPlatformMessageBox;
  services_.data.set_language = [](int language) { SetSystemLanguage(language); };
  services_.data.error_location = NoErrorLocationYet;
  services_.data.end_process = [](int code) { std::exit(code); };
  services_.parallel_interpreter_factory = [] { return EventInterpreter::Make(false); };
  services_.expand_escapes = IdleEscapeExpansion;
  services_.tick_count = MonotonicTickCount;
  services_.neighbours = &neighbours_;
  services_.platform = &platform_;
  UseGraphicsFrontEnd(graphics_front_end_);
  services_.variable_world = &idle_map_world_;
  services_.events = &events_;
  // The variable store is a record of this engine: the reader follows it across restarts.
  services_.event_variable_reader = [](int32_t id) { return GetVariableStore().GetNumber(id); };
}

void Engine::UseGraphicsFrontEnd(bool on) {
  graphics_front_end_ = on;
  services_.graph_functions = on ? FrontEndGraphFunctions() : IdleGraphFunctions();
  services_.graphics = on ? static_cast<ShellGraphics*>(&front_end_graphics_) : &idle_graphics_;
}

Engine::~Engine() {
  physics_body_.reset();
  records_.reset();
  InstallServices(services_before_);
}

void Engine::RebuildRecords() {
  records_.reset();
  records_.emplace(location_);
}

bool Engine::PhysicsBodyExists() const { return physics_body_ != nullptr && physics_body_->exists(); }

}  // namespace engine
