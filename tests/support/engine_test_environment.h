#pragma once
// The engine as the engine's tests run it: one Engine (engine/game) built before the first test,
// with its services, records and data location, all built afresh before every test so that no
// test sees another's variables, databases, replay state, data root or installed fakes. Each engine test program registers it once:
//
//   #include "tests/support/engine_test_environment.h"
//   OSTEL_ENGINE_TEST_ENVIRONMENT();
//
// Header-only, so that tests_support itself does not depend on the engine.
#include <gtest/gtest.h>

#include <memory>

#include "engine/game/engine.h"
#include "engine/messages/system_language.h"
#include "engine/shell/shell_globals.h"

namespace testsupport {

class EngineEnvironment : public ::testing::Environment {
 public:
  // The engine of the running test program.
  static engine::Engine& Current() { return *engine_; }

  void SetUp() override { engine_ = std::make_unique<engine::Engine>(); }
  void TearDown() override { engine_.reset(); }
  void OnTestStart(const ::testing::TestInfo&) {
    if (engine_ == nullptr) return;
    engine_->FillServices();
    // The process-wide values of the command line and the window (test play among them).
    engine::GetShellGlobals() = engine::ShellGlobals();
    // Start-up's choice of data root outlasts a restart, but not a test.
    engine_->location() = engine::GameLocation{};
    engine_->RebuildRecords();
  }

 private:
  static inline std::unique_ptr<engine::Engine> engine_;
};

inline bool RegisterEngineEnvironment() {
  auto* environment = new EngineEnvironment;
  ::testing::AddGlobalTestEnvironment(environment);
  // The listener list owns and deletes the forwarder; the environment list the environment.
  struct Forward : ::testing::EmptyTestEventListener {
    explicit Forward(EngineEnvironment* e) : target(e) {}
    void OnTestStart(const ::testing::TestInfo& info) override { target->OnTestStart(info); }
    EngineEnvironment* target;
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new Forward(environment));
  return true;
}

}  // namespace testsupport

#define OSTEL_ENGINE_TEST_ENVIRONMENT() \
  static const bool ostel_engine_environment_registered = ::testsupport::RegisterEngineEnvironment()
