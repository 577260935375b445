#pragma once
// Starting the program anew for the restart command: the running executable (/proc/self/exe)
// with the command line it was given, in the folder it was started in.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/events/event_neighbours.h"

namespace engine {

// Starts the executable at `program` with argv (the program name first) and the environment of
// this process: 0, or the error number of the failed start.
int SpawnProgram(const std::string& program, const std::vector<std::string>& argv);

// SpawnProgram of this process's own executable.
int SpawnOwnProgram(const std::vector<std::string>& argv);

// The restart of play: the media layer released and ended, the game's fonts removed and the
// program's own executable started again. Start-up records what it needs: the command line, the
// start folder and the fonts it registered.
class ProcessRestart final : public ProgramRestart {
 public:
  void DestroyDebugWindow() override;
  void ReleaseMedia() override;
  // The frame skip of "Game.ini" as it stands (F5 changes it), within 0 to 2.
  int32_t FrameSkip() override;
  void RemovePrivateFonts() override;
  std::vector<std::string> CommandLine() override { return command_line; }
  std::string WorkingFolder() override { return working_folder; }
  int Spawn(const std::vector<std::string>& argv) override { return SpawnOwnProgram(argv); }

  std::vector<std::string> command_line;  // the program name first
  std::string working_folder;
  std::vector<std::string> private_fonts;
  bool media_released = false;  // ReleaseMedia ran: the restart is under way
};

}  // namespace engine
