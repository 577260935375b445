// A read of the input made while an activation change is being handled (by something the
// change calls) goes on at once: it does not wait in the message pump for the window to become
// active, where an activation still waiting in the window's queue would be handled in the middle
// of the change that is being handled.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/core/log.h"
#include "media/graphics/graphics_system.h"
#include "media/input/input.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"

namespace activation_read_test {

using namespace ZiDiv;

struct Seen {
  int reads = 0;
  int active_after_read = -1;  // the window's active flag when the read had returned
  int handling_during_read = -1;
};
Seen g_seen;
int (*g_reacquire)() = nullptr;

// The devices' reacquisition, with a read of the wheel before it (a read that pumps no messages
// of its own, unlike the keyboard's update).
int ReadThenReacquire() {
  g_seen.handling_during_read = IsHandlingWindowActivation();
  GetMouseWheelDelta(0);
  ++g_seen.reads;
  g_seen.active_after_read = GetWindowActiveFlag();
  return g_reacquire();
}

TEST(ActivationRead, AReadMadeWhileADeactivationIsHandledDoesNotWaitForTheNextActivation) {
  const WindowSystemState saved = GetWindowSystemState();
  testsupport::TempFolder folder;
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  SetLogFileEnabled(0);
  InstallGraphicsModule();
  InstallInputModule();
  ASSERT_EQ(ChangeWindowMode(1), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  SetAlwaysRunFlag(0);
  ASSERT_EQ(GetWindowActiveFlag(), 1);
  g_seen = {};
  InputModule& input = GetInputModule();
  g_reacquire = input.reacquire_devices;
  input.reacquire_devices = ReadThenReacquire;

  // An activation already waits in the window's queue when the deactivation is handled.
  platform::PostWindowMessage(GetMainWindowHandle(), platform::kWmActivate, 1, 0);
  EXPECT_EQ(HandleWindowActivation(0, 0, 0), 0);
  EXPECT_EQ(g_seen.reads, 1);
  EXPECT_EQ(g_seen.handling_during_read, 1);
  EXPECT_EQ(g_seen.active_after_read, 0);
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  EXPECT_EQ(IsHandlingWindowActivation(), 0);

  // Outside the change a read waits as before: the pump that waits handles the queued
  // activation, and the read returns with the window active again.
  GetMouseWheelDelta(0);
  EXPECT_EQ(GetWindowActiveFlag(), 1);
  EXPECT_EQ(g_seen.reads, 2);  // the activation reacquired the devices too
  EXPECT_EQ(g_seen.active_after_read, 1);

  TerminateMediaLibrary();
  GetGraphicsModule() = {};
  GetInputModule() = {};
  GetWindowSystemState() = saved;
  unsetenv("OSTEL_LOCK_DIR");
}

}  // namespace activation_read_test
