#include "tests/support/virtual_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

namespace virtual_display_detail {

// Starts a virtual X server on a display number it picks itself; the number, or -1.
int StartVirtualDisplay(pid_t* server) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  *server = fork();
  if (*server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets whenever its last client leaves, and refuses
    // connections meanwhile; the library connects and disconnects several times while it starts.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? -1 : std::atoi(number.c_str());
}

void StopVirtualDisplay(pid_t server) {
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
}

}  // namespace virtual_display_detail

bool ProgramExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

int RunTestOnVirtualDisplay(const std::string& test_name, const std::string& folder,
                            std::string* output) {
  using namespace virtual_display_detail;
  int status = -1;
  const std::string log = folder + "/child.txt";
  for (int attempt = 0; attempt < 3; ++attempt) {
    pid_t server = 0;
    const int display = StartVirtualDisplay(&server);
    if (display < 0) return -1;
    // The real X11 and GL client libraries keep allocations until the process ends; the
    // leak check of a sanitizer build would report them as the child's, so it is off there.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer =
        "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
    // The child runs the one test whatever shard of its program ctest runs.
    const std::string command =
        "env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " +
        sanitizer + "DISPLAY=:" +
        std::to_string(display) + " " + kVirtualDisplayChild + "='" + folder + "' /proc/" +
        std::to_string(getpid()) + "/exe --gtest_filter=" + test_name + " >'" + log + "' 2>&1";
    status = std::system(command.c_str());
    StopVirtualDisplay(server);
    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDisplayUnreachable) break;
  }
  return status;
}

std::vector<uint32_t> ReadWindowOnDisplay(const std::string& title, int width, int height, const std::string& folder,
                                          std::string* error) {
  const std::string info = ReadCommand("xwininfo -name '" + title + "'");
  const auto number_after = [&](const char* label) {
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
  };
  const int left = number_after("Absolute upper-left X:"), top = number_after("Absolute upper-left Y:");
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
  if (rgb.size() != size_t{1024} * 768 * 3 || left + width > 1024 || top + height > 768) {
    *error = "the screenshot is not of the 1024 x 768 display";
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(top + y) * 1024 + left + x) * 3];
      pixels.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  return pixels;
}

}  // namespace testsupport
