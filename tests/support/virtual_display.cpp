/*
 * Runs tests against real X displays made for the purpose, and reads windows and pixels back
 * through command-line tools. A test is run by starting this same program again through the shell,
 * filtered to one test, with the display handed over as a "DISPLAY=:N" prefix. The display is
 * either an Xvfb server that lasts for one attempt, or a VirtualDesktop that keeps a server and a
 * window manager until it is destroyed. Tool output is parsed as text, so a failed tool shows up
 * as a missing label, an empty string or an empty pixel list.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace testsupport {

namespace virtual_display_detail {

// Starts a virtual X server of width x height x depth (with `black_root`, a black root window)
// on a display number it picks itself; the number, or -1. `server` is the server's process id, 0
// when none was started.
int StartVirtualDisplay(pid_t* server, int width, int height, bool black_root, int depth = 24) {
  *server = 0;
  // The server writes its display number and a newline into this pipe once it is ready, so reading
  // it also waits for the start.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The command line is made before the fork: the child only closes, runs and exits.
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // -noreset: by default the server resets whenever its last client leaves, and refuses
  // connections meanwhile; the library connects and disconnects several times while it starts.
  std::vector<const char*> arguments = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str()};
  if (black_root) arguments.push_back("-br");
  // execvp finds the end of the arguments by the null pointer, so it has to stay last.
  arguments.insert(arguments.end(), {"-nolisten", "tcp", "-noreset", nullptr});
  *server = fork();
  if (*server == 0) {
    close(fds[0]);
    execvp("Xvfb", const_cast<char* const*>(arguments.data()));
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit() would
    // run and flush a second time.
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early ends the read loop with end of
  // file; left open, the loop would wait forever.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // "99" gives 99; a server that ended without writing a number gives -1.
  return number.empty() ? -1 : std::atoi(number.c_str());
}

void StopVirtualDisplay(pid_t server) {
  kill(server, SIGTERM);
  int status = 0;
  // Waiting collects the ended process, so no zombie stays behind and the server is gone before
  // another attempt starts.
  waitpid(server, &status, 0);
}

}  // namespace virtual_display_detail

bool ProgramExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The command's exit status is dropped: a failure is visible to callers only through missing text,
// and a failed popen gives an empty string.
std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

namespace virtual_display_detail {

// Runs `test_name` of this program on the display of `environment` ("DISPLAY=:N") with
// kVirtualDisplayChild set to `folder`; its output goes to `output`. The status as from system().
int RunChildTest(const std::string& environment, const std::string& test_name, const std::string& folder,
                 std::string* output) {
  const std::string log = folder + "/child.txt";
  // The real X11 and GL client libraries keep allocations until the process ends; the
  // leak check of a sanitizer build would report them as the child's, so it is off there.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Later options win over earlier ones, so the leak setting is appended after whatever was
  // inherited.
  const std::string sanitizer = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
  // The child runs the one test whatever shard of its program ctest runs.
  const std::string command =
      "env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " +
      sanitizer + environment + " " + kVirtualDisplayChild + "='" + folder + "' /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=" + test_name + " >'" + log + "' 2>&1";
  // The /proc path holds this process's id, not "self", which would name whichever process opens
  // it.
  const int status = std::system(command.c_str());
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  *output = text.str();
  std::remove(log.c_str());
  return status;
}

}  // namespace virtual_display_detail

int RunTestOnVirtualDisplay(const std::string& test_name, const std::string& folder,
                            std::string* output) {
  using namespace virtual_display_detail;
  int status = -1;
  // Only a child that exits with kDisplayUnreachable gets another try, on a new server. Any other
  // status, death by signal included, ends the loop; after three tries the last status is returned
  // as it is.
  for (int attempt = 0; attempt < 3; ++attempt) {
    pid_t server = 0;
    const int display = StartVirtualDisplay(&server, 1024, 768, false);
    if (display < 0) return -1;
    status = RunChildTest("DISPLAY=:" + std::to_string(display), test_name, folder, output);
    StopVirtualDisplay(server);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDisplayUnreachable) break;
  }
  return status;
}

int RunTestOnDesktop(const VirtualDesktop& desktop, const std::string& test_name, const std::string& folder,
                     std::string* output) {
  return virtual_display_detail::RunChildTest(desktop.Environment(), test_name, folder, output);
}

// The commands here carry no display prefix, so they use the DISPLAY of the calling process, whose
// screen must be 1024 x 768.
std::vector<uint32_t> ReadWindowOnDisplay(const std::string& title, int width, int height, const std::string& folder,
                                          std::string* error) {
  const std::string info = ReadCommand("xwininfo -name '" + title + "'");
  const auto number_after = [&](const char* label) {
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
  };
  const int left = number_after("Absolute upper-left X:"), top = number_after("Absolute upper-left Y:");
  // A missing label reads as -1, so a window placed beyond the left or top edge is also reported
  // as not found.
  if (left < 0 || top < 0) {
    *error = "no window: " + info;
    return {};
  }
  const std::string shot = folder + "/screen.rgb";
  if (std::system(("import -window root -depth 8 'rgb:" + shot + "'").c_str()) != 0) {
    *error = "no screenshot";
    return {};
  }
  std::ifstream in(shot, std::ios::binary);
  std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The full shot is 1024 * 768 * 3 = 2359296 bytes. Together with the edge checks this keeps each
  // index below inside the buffer.
  if (rgb.size() != size_t{1024} * 768 * 3 || left + width > 1024 || top + height > 768) {
    *error = "the screenshot is not of the 1024 x 768 display";
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are 1024 pixels of three bytes: screen position x 5, y 2 starts at byte (2 * 1024 +
      // 5) * 3 = 6159.
      const unsigned char* p = &rgb[(static_cast<size_t>(top + y) * 1024 + left + x) * 3];
      pixels.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  return pixels;
}

// Failure is reported through ok_ and error_ rather than an exception, so the destructor still
// runs and stops whatever was started.
VirtualDesktop::VirtualDesktop(int width, int height, int depth) {
  pid_t server = 0;
  display_ = virtual_display_detail::StartVirtualDisplay(&server, width, height, true, depth);
  server_ = server;
  if (display_ < 0) {
    // The server id is still 0 only when pipe() failed, before any fork.
    error_ = server_ == 0 ? "no pipe" : "Xvfb did not start";
    return;
  }
  const std::string display = ":" + std::to_string(display_);
  const pid_t manager = fork();
  if (manager == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  manager_ = manager;
  // The window manager announces itself on the root window once it manages the display; it is
  // asked a bounded number of times.
  for (int attempt = 0; attempt < 200; ++attempt) {
    // With a 50 ms pause after each of the 200 tries, the wait lasts at least ten seconds before
    // giving up.
    const std::string check = ReadCommand(Environment() + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    if (check.find("window id") != std::string::npos) {
      ok_ = true;
      return;
    }
    int status = 0;
    if (waitpid(manager_, &status, WNOHANG) == manager_) {
      // The process has been collected and its id may be reused, so it is cleared to keep the
      // destructor from signalling it.
      manager_ = 0;
      error_ = "the window manager ended";
      return;
    }
    usleep(50 * 1000);
  }
  error_ = "the window manager did not start";
}

VirtualDesktop::~VirtualDesktop() {
  // The manager goes first, while its display still exists.
  for (const int pid : {manager_, server_}) {
    // Zero means never started or already collected. A failed fork leaves -1, and kill with -1
    // would signal every process this user may reach.
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

bool VirtualDesktop::ToolsExist() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"})
    if (!ProgramExists(tool)) return false;
  return true;
}

namespace virtual_display_detail {

DesktopWindow Describe(const std::string& environment, const std::string& id) {
  DesktopWindow w;
  // No window found: the default DesktopWindow is returned without running any tool.
  if (id.empty()) return w;
  w.id = std::strtoul(id.c_str(), nullptr, 10);
  const std::string info = ReadCommand(environment + " xwininfo -id " + id + " 2>/dev/null");
  const auto number_after = [&](const char* label) {
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
  };
  w.left = number_after("Absolute upper-left X:");
  w.top = number_after("Absolute upper-left Y:");
  w.width = number_after("Width:");
  w.height = number_after("Height:");
  std::string state = ReadCommand(environment + " xprop -id " + id + " _NET_WM_STATE 2>/dev/null");
  // xprop prints the states after "= "; for a window without the property it prints no such mark,
  // and the state stays empty.
  const size_t equals = state.find("= ");
  state = equals == std::string::npos ? std::string() : state.substr(equals + 2);
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  w.state = state;
  return w;
}

std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace virtual_display_detail

DesktopWindow FindDesktopWindow(const std::string& environment, int pid) {
  using namespace virtual_display_detail;
  // xdotool prints one id per line; when the process has several visible windows, the first listed
  // is described.
  return Describe(environment, FirstLine(ReadCommand(environment + " xdotool search --onlyvisible --pid " +
                                                     std::to_string(pid) + " 2>/dev/null")));
}

std::vector<uint32_t> ScreenshotDisplay(const std::string& environment, int width, int height,
                                        const std::string& folder) {
  const std::string shot = folder + "/display.rgb";
  if (std::system((environment + " import -window root -depth 8 'rgb:" + shot + "' 2>/dev/null").c_str()) != 0) return {};
  std::ifstream in(shot, std::ios::binary);
  std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the size check, so a shot of the wrong size leaves no file behind either.
  std::remove(shot.c_str());
  if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Pixel 2 takes bytes 6, 7 and 8; red 255, green 128, blue 0 become 0xFF8000, with the top byte
  // zero.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  return pixels;
}

}  // namespace testsupport
