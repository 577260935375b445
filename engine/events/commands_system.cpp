// The extended system command: restarting the whole program, creating a folder, saving a
// screenshot, copying a file and the map setting that prepares the tile set again.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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
#include "engine/shell/test_play_record.h"
#include "media/file/path_case.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kRestart = 14;
constexpr int32_t kMakeFolder = 16;
constexpr int32_t kScreenshot = 17;
constexpr int32_t kCopyFile = 18;
constexpr int32_t kMapSetting = 20;

// A name inside the game folder, in the case the file system has it; reported and false when
// it leaves the folder.
bool GameFolderPath(const std::string& name, std::string& path) {
  if (!IsPathInsideGameFolder(name)) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
        GetDataServices().ErrorLocation());
    return false;
  }
  std::string slashed = name;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  path = GetExecutableFolderUtf8() + ZiDiv::ResolvePathCase(slashed);
  return true;
}

// Copies through a temporary file beside the destination, renamed over it once complete, so a
// copy that fails leaves the destination as it was.
void CopyThroughTemporary(const std::string& source, const std::string& destination) {
  std::ifstream in(source, std::ios::binary);
  if (!in || fs::is_directory(source)) return;
  const std::string temporary = destination + ".copying";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << in.rdbuf();
    out.flush();
    if (!out || in.bad()) {
      out.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  std::error_code error;
  fs::rename(temporary, destination, error);
  if (error) fs::remove(temporary, error);
}

void RestartProgram() {
  ProgramRestart& restart = *GetEventNeighbours().restart;
  TestPlayRecord& record = GetTestPlayRecord();
  if (record.debug_window_open) record.debug_window_open = false;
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
      std::string path;
      if (!GameFolderPath(text, path)) return;
      std::error_code error;
      fs::create_directory(path, error);
      return;
    }
    case kScreenshot: {
      const std::string name = Expand(text);
      std::string path;
      if (!GameFolderPath(name, path)) return;
      GetShellGraphics().SaveScreenRectToJpeg(0, 0, ScreenWidth(), ScreenHeight(), path, 95, 1);
      return;
    }
    case kCopyFile: {
      const std::string order = Expand(text);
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
      const std::string setting = Expand(text);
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
