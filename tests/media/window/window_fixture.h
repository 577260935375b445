#pragma once
// A headless library run for the window tests: lock files and the log in a temporary folder,
// recording fakes of the graphics, input, sound and model modules, and the library ended
// after each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
};

}  // namespace window_fixture
