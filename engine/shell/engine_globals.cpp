#include "engine/shell/engine_globals.h"

#include <btBulletDynamicsCommon.h>

#include <memory>

#include "engine/data/basic_data.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

const CharacterSetRow CharacterSetTable[kCharacterSetCount] = {
    {GameLocaleTable[0], u"日本語", u"Japanese", u"SJIS"},
    {GameLocaleTable[1], u"日本語", u"Japanese", u"SJIS"},
    {GameLocaleTable[2], u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC"},
    {GameLocaleTable[3], u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5"},
    {GameLocaleTable[4], u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312"},
    {GameLocaleTable[5], u"英語", u"English", u"CP1252"},
    {GameLocaleTable[6], u"西欧文字", u"European", u"ISO8859"},
    {GameLocaleTable[7], u"", u"", u""},
    {GameLocaleTable[8], u"", u"", u""},
    {GameLocaleTable[9], u"", u"", u""},
};

namespace engine_globals_detail {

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

// Members are built in declaration order and destroyed in the reverse order.
struct Globals {
  InputReplay input_replay;
  ShellGlobals& shell_globals = GetShellGlobals();
  BasicData& basic_data = GetBasicData();
  SystemState system_state;
  SceneState scene_state;
  PhysicsBody physics_body;
};

Globals& Get() {
  // Built on first use, which start-up makes before anything else runs; destroyed at exit.
  static Globals globals;
  return globals;
}

// Builds the records during static initialisation, before the program's entry runs.
const bool built = (Get(), true);

}  // namespace engine_globals_detail

InputReplay& GetInputReplay() { return engine_globals_detail::Get().input_replay; }
SystemState& GetSystemState() { return engine_globals_detail::Get().system_state; }
SceneState& GetSceneState() { return engine_globals_detail::Get().scene_state; }

void RebuildShellRecords() {
  engine_globals_detail::Globals& globals = engine_globals_detail::Get();
  globals.system_state = SystemState();
  globals.scene_state = SceneState();
}

bool PhysicsBodyExists() { return engine_globals_detail::Get().physics_body.exists(); }

}  // namespace engine
