#pragma once
// Runs one test of the current test program again inside a virtual X display (Xvfb,
// 1024 x 768 x 24), for tests that need a real window system.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

bool ProgramExists(const char* name);
// The standard output of a shell command.
std::string ReadCommand(const std::string& command);

// The environment variable that holds the folder in the child run.
inline constexpr const char* kVirtualDisplayChild = "OSTEL_XVFB_CHILD";
// The exit code a child gives when the display went away under it (another program may have
// taken the same display number); the run is then tried on a fresh display.
inline constexpr int kDisplayUnreachable = 77;

// Starts Xvfb and runs `test_name` of this program on it with kVirtualDisplayChild set to
// `folder`; the child's output goes to `output`. The child's exit status (as from system()),
// or -1 when Xvfb did not start.
int RunTestOnVirtualDisplay(const std::string& test_name, const std::string& folder,
                            std::string* output);

// Inside the virtual display: the pixels (0x00RRGGBB, row by row) that the display shows in the
// top-left width x height of the client area of the window with the title; empty, with `error`
// set, when the window or the screenshot cannot be had.
std::vector<uint32_t> ReadWindowOnDisplay(const std::string& title, int width, int height, const std::string& folder,
                                          std::string* error);

}  // namespace testsupport
