#pragma once
// The seams the running program has installed, as a list a test can hold against the program
// main() runs (PlayerProcess): every member of the engine's services and of the events'
// neighbours, the game scene's world and frame hooks, and the program's frame clock and media
// start, each with the dynamic type of the object that implements it.
#include <string>
#include <typeinfo>
#include <vector>

namespace engine {

class GameProgram;

struct InstalledSeam {
  std::string name;
  // Null when nothing is installed.
  const std::type_info* type = nullptr;
};

// The program's seams once its scene is built (after StartSecondHalf).
std::vector<InstalledSeam> InstalledSeams(GameProgram& program);

}  // namespace engine
