// The containment check against the kernel's own resolution: each input lays symbolic links
// (names in several cases, targets inside, outside, "/", "..", each other) into a game folder
// on a scratch folder that has a sentinel folder beside it, then checks a name. A name the check
// accepts must lie inside the game folder both as the checked path opens and as the system
// resolves the name itself (its names matched whatever their case, as the platform does); any
// that lands outside stops the run.
//
// Input: byte 0 the number of links (0 to 7), two bytes per link (its name and its target, each
// an index into the tables below), then the name to check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "media/file/confined_folder.h"
#include "media/file/path_case.h"

namespace {

namespace fs = std::filesystem;

const char* const kLinkNames[] = {"LinkA",   "linka",        "LINKB",         "Inside/LinkC",
                                  "Deep/X/LinkD", "inside/linke", "Deep/linkF", "Other"};

struct Scratch {
  fs::path root, game;
  std::string game_resolved, outside;
};

const Scratch& GetScratch() {
  static const Scratch scratch = [] {
    Scratch s;
    std::string pattern = (fs::temp_directory_path() / "ostel-fuzz-confined-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    s.root = pattern;
    // The scratch folder, with the links the last input laid, goes when the run ends.
    static fs::path made;
    made = s.root;
    std::atexit([] {
      std::error_code error;
      fs::remove_all(made, error);
    });
    s.game = s.root / "game";
    fs::create_directories(s.game / "Inside");
    fs::create_directories(s.game / "Deep/X");
    fs::create_directories(s.root / "outside/game/Inside");
    for (const char* file : {"game/Inside/file.txt", "game/Deep/X/y.txt", "outside/secret.txt"}) {
      const int fd = ::open((s.root / file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
    }
    s.game_resolved = fs::canonical(s.game).string();
    s.outside = fs::canonical(s.root / "outside").string();
    return s;
  }();
  return scratch;
}

std::string Target(uint8_t index, const Scratch& s) {
  switch (index % 14) {
    case 0: return "..";
    case 1: return "/";
    case 2: return "../outside";
    case 3: return "Inside";
    case 4: return "../game/Inside";
    case 5: return s.game_resolved + "/Inside";
    case 6: return s.outside;
    case 7: return "LinkA";
    case 8: return "Deep";
    case 9: return ".";
    case 10: return "../../";
    case 11: return "Deep/X/..";
    case 12: return "../outside/secret.txt";
    default: return s.outside + "/game";
  }
}

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The path the kernel names for an open descriptor.
std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link, path.data(), path.size());
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 400) return 0;
  const Scratch& scratch = GetScratch();
  const size_t links = std::min<size_t>(data[0] % 8, (size - 1) / 2);
  // The links of the last input go; this input's are laid.
  for (const char* name : kLinkNames) {
    struct stat info {};
    const fs::path path = scratch.game / name;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(path.c_str());
  }
  for (size_t i = 0; i < links; ++i) {
    const uint8_t name = data[1 + 2 * i], target = data[2 + 2 * i];
    std::error_code error;
    fs::create_symlink(Target(target, scratch), scratch.game / kLinkNames[name % 8], error);
  }
  ZiDiv::ClearPathCaseCache();
  const std::string name(reinterpret_cast<const char*>(data) + 1 + 2 * links, size - 1 - 2 * links);

  const ZiDiv::ConfinedFolder folder(scratch.game.string());
  if (!folder.valid() || folder.resolved() != scratch.game_resolved) std::abort();
  const std::optional<std::string> checked = folder.Resolve(name);
  if (!checked) return 0;
  // The checked path opens inside, when it opens at all.
  const int opened = folder.Open(*checked, O_PATH);
  if (opened >= 0) {
    const std::string path = PathOf(opened);
    ::close(opened);
    if (!Inside(path, scratch.game_resolved)) std::abort();
  }
  // The system's own resolution of the name, its names matched whatever their case.
  const std::string whole = !name.empty() && name[0] == '/' ? name : scratch.game_resolved + "/" + name;
  if (whole.find('\0') != std::string::npos) std::abort();  // the check refuses zero bytes
  const int direct = ::open(ZiDiv::ResolvePathCase(whole).c_str(), O_PATH | O_CLOEXEC);
  if (direct >= 0) {
    const std::string path = PathOf(direct);
    ::close(direct);
    if (!Inside(path, scratch.game_resolved)) std::abort();
  }
  return 0;
}
