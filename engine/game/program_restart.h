#pragma once
// Starting the program anew for the restart command: the running executable (/proc/self/exe)
// with the command line it was given, in the current folder.
#include <string>
#include <vector>

namespace engine {

// Starts the executable at `program` with argv (the program name first) and the environment of
// this process: 0, or the error number of the failed start.
int SpawnProgram(const std::string& program, const std::vector<std::string>& argv);

// SpawnProgram of this process's own executable.
int SpawnOwnProgram(const std::vector<std::string>& argv);

}  // namespace engine
