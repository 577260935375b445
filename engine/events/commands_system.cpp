// The extended system command: restarting the whole program, creating a folder, saving a
// screenshot, copying a file and the map setting that prepares the tile set again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "media/file/plain_stream.h"

namespace engine {

namespace {

constexpr int32_t kRestart = 14;
constexpr int32_t kMakeFolder = 16;
constexpr int32_t kScreenshot = 17;
constexpr int32_t kCopyFile = 18;
constexpr int32_t kMapSetting = 20;

// The checked path of a name inside the game folder (found on disk, links followed); reported
// and false when it leaves the folder.
bool GameFolderPath(const std::string& name, std::string& checked) {
  const std::optional<std::string> path = CheckedGamePath(name);
  if (!path) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
        GetDataServices().ErrorLocation());
    return false;
  }
  checked = *path;
  return true;
}

// Copies between two checked paths of the game folder: the destination file is removed first
// (also when the copy then fails, so a copy from a missing source deletes it), and the copy is
// made in a temporary file beside it, renamed into place once complete, so that no half-copied
// destination is ever seen. Both are opened exactly as checked: no link on the way is followed.
// A destination that is the source file itself (the same name, or another link to it) is left
// as it is: removing it first would lose the file the copy reads.
void CopyThroughTemporary(const std::string& source, const std::string& destination) {
  const std::shared_ptr<const ZiDiv::ConfinedFolder> folder = GameFolder();
  const int in = folder->Open(source, O_RDONLY);
  struct stat info {};
  const bool source_known = in >= 0 && ::fstat(in, &info) == 0;
  {
    std::string leaf;
    const int parent = folder->OpenParent(destination, &leaf);
    if (parent >= 0) {
      struct stat target {};
      const bool same = source_known && ::fstatat(parent, leaf.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                        target.st_dev == info.st_dev && target.st_ino == info.st_ino;
      if (!same) ::unlinkat(parent, leaf.c_str(), 0);
      ::close(parent);
      if (same) {
        ::close(in);
        return;
      }
    }
  }
  if (in < 0) return;
  std::string leaf;
  const int parent = source_known && S_ISREG(info.st_mode) ? folder->OpenParent(destination, &leaf) : -1;
  if (parent < 0) {
    ::close(in);
    return;
  }
  const std::string temporary = leaf + ".copying";
  ::unlinkat(parent, temporary.c_str(), 0);
  const int out = ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // An end at once during the copy removes the part copied.
  ZiDiv::RememberPassingFile(out);
  bool copied = out >= 0 && CopyFileContents(in, out);
  if (out >= 0) copied = ::close(out) == 0 && copied;
  ::close(in);
  const auto rename = [&] { return ::renameat(parent, temporary.c_str(), parent, leaf.c_str()) == 0; };
  if (!copied || !ZiDiv::LeavePassingFile(parent, temporary.c_str(), rename)) {
    ZiDiv::LeavePassingFile(parent, temporary.c_str(), [&] { return ::unlinkat(parent, temporary.c_str(), 0) == 0; });
  }
  ::close(parent);
}

void RestartProgram() {
  ProgramRestart& restart = *GetEventNeighbours().restart;
  restart.DestroyDebugWindow();
  restart.ReleaseMedia();
  WriteGameIni(0, restart.FrameSkip());
  const std::string folder = restart.WorkingFolder();
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "ostel: cannot return to %s: %s\n", folder.c_str(), std::strerror(errno));
  }
  restart.RemovePrivateFonts();
  const int failure = restart.Spawn(restart.CommandLine());
  if (failure != 0) {
    std::fprintf(stderr, "ostel: the restart could not start the program again: %s\n", std::strerror(failure));
    GetDataServices().EndProcess(1);
    return;
  }
  GetDataServices().EndProcess(0);
}

}  // namespace

void EventInterpreter::CmdSystemExtended() {
  const EventCommand& command = *currentCommand;
  const std::string text = command.strings.empty() ? std::string() : command.strings[0];
  switch (command.Argument(1)) {
    case kRestart:
      RestartProgram();
      return;
    case kMakeFolder: {
      std::string checked;
      if (!GameFolderPath(text, checked)) return;
      std::string leaf;
      const int parent = GameFolder()->OpenParent(checked, &leaf);
      if (parent >= 0) {
        ::mkdirat(parent, leaf.c_str(), 0777);
        ::close(parent);
      }
      return;
    }
    case kScreenshot: {
      const std::string name = ExpandFileName(text);
      std::string checked;
      if (!GameFolderPath(name, checked)) return;
      // The image writer opens the checked path inside the game folder, through no link.
      const GameFileScope inside;
      GetShellGraphics().SaveScreenRectToJpeg(0, 0, ScreenWidth(), ScreenHeight(), GetExecutableFolderUtf8() + checked,
                                              95, 1);
      return;
    }
    case kCopyFile: {
      const std::string order = ExpandFileName(text);
      const size_t arrow = order.find(">>");
      if (arrow == std::string::npos) {
        GetDataServices().ReportError("[Copy Error] Not found \">>\"", GetDataServices().ErrorLocation(), std::string());
        return;
      }
      std::string source, destination;
      if (!GameFolderPath(order.substr(0, arrow), source) || !GameFolderPath(order.substr(arrow + 2), destination)) return;
      CopyThroughTemporary(source, destination);
      return;
    }
    case kMapSetting: {
      const std::string setting = ExpandFileName(text);
      if (setting == "RESET") return;
      const size_t arrow = setting.find("=>");
      if (arrow == std::string::npos) {
        GetDataServices().ReportError("[MapSetting Error] Not found \"=>\"", GetDataServices().ErrorLocation(),
                                       std::string());
        return;
      }
      const std::string value = setting.substr(arrow + 2, setting.find(',', arrow + 2) - (arrow + 2));
      if (DecimalValue(value) >= 1) GetSceneState().tile_set_change_request = 1;
      return;
    }
    default:
      return;
  }
}

}  // namespace engine
