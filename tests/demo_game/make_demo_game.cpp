// Writes the demo game into the folder named on the command line: its data in "Data/" and a
// recorded input replay, "replay.dat", that headless runs play.
#include <cstdio>
#include <filesystem>

#include "tests/support/game_folder_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_game <folder>\n");
    return 2;
  }
  testsupport::WriteGameFolder(std::filesystem::path(argv[1]), testsupport::DemoGame());
  return 0;
}
