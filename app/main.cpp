#include <cstdio>
#include <cstring>

#include "engine/game/game_program.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ostel %s\n", OSTEL_VERSION);
      return 0;
    }
  }
  return engine::RunGameProgram(argc, argv);
}
