// Writes the demo game into the folder named on the command line: its data in "Data/" and a
// recorded input replay, "replay.dat", that headless runs play. Its sounds are made by sox and
// oggenc; without them it fails, naming the missing program.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/support/game_folder_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_game <folder>\n");
    return 2;
  }
  try {
    testsupport::WriteGameFolder(std::filesystem::path(argv[1]), testsupport::DemoGame());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_demo_game: %s\n", error.what());
    return 1;
  }
  return 0;
}
