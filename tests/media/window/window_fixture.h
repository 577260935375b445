#pragma once
// A headless library run for the window tests: lock files and the log in a temporary folder,
// recording fakes of the graphics, input, sound and model modules, and the library ended
// after each test with the window state and the core's hooks as they were before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/neighbour_hooks.h"
#include "media/window/window_state.h"
#include "tests/support/temp_folder.h"

namespace window_fixture {

// Every call of a fake module, in order.
std::vector<std::string>& Calls();
// The characters the fake text-input buffer received.
std::u16string& TypedCharacters();

class HeadlessLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs the recording modules; each start and end call is named in Calls().
  static void InstallRecordingModules();

  testsupport::TempFolder folder_;

 private:
  // What a run changes beyond the library itself (the quit flag, the core's clock and pump
  // hooks), put back afterwards so that the next test finds the process as this one did.
  ZiDiv::WindowSystemState saved_state_;
  ZiDiv::NeighbourHooks saved_hooks_;
};

}  // namespace window_fixture
