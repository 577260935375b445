#include <cstdio>
#include <cstring>

#include "engine/game/game_program.h"

namespace {

// The end signals are taken before any shared library's constructors, and so before main: the
// dynamic loader runs the executable's pre-initialisation functions first. A SIGTERM from then
// on closes the player at its first pump; only the loading of the libraries comes before.
void TakeEndSignalsFirst(int, char**, char**) { engine::TakeEndSignals(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kTakeEndSignalsFirst)(int, char**, char**) =
    TakeEndSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ostel %s\n", OSTEL_VERSION);
      return 0;
    }
  }
  return engine::RunGameProgram(argc, argv);
}
