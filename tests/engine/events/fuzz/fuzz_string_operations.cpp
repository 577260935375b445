// Arbitrary bytes as the texts of the string operation's text operations (characters, lines,
// strip, remove, replace, before and after a search text), and as a file's contents read into
// the source first. Byte 0 picks the operation; byte 1 the modes (bit 0 read the source from a
// file, bit 1 as the game's code page, bit 2 a number target, bit 3 old data); the rest is the
// target's text, the source text and the replacement, separated by zero bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/shell/scene_state.h"
#include "tests/support/fuzz_engine.h"

namespace {

constexpr int32_t kOperations[] = {0x000, 0x100, 0x200, 0x300, 0x400, 0x800, 0x900, 0xA00, 0xB00, 0x40000, 0x40100};
constexpr int32_t kS0 = 3000000;
constexpr int32_t kV0 = 2000000;

engine::EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
  engine::EventCommand command;
  command.arguments = std::move(arguments);
  command.strings = std::move(strings);
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  // A game folder of its own, entered for each input only: the fuzzer reads its corpus by
  // paths relative to the folder it was started in.
  static const std::string game_folder = [] {
    static char folder[] = "/tmp/ostel_fuzz_strings_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    engine::SetExecutableFolder(folder);
    // The folder, with what the inputs wrote into it, goes when the run ends.
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    });
    return std::string(folder);
  }();
  static const std::string start_folder = [] {
    char* here = getcwd(nullptr, 0);
    std::string folder = here != nullptr ? here : "/";
    std::free(here);
    return folder;
  }();
  if (size < 2) return 0;
  if (chdir(game_folder.c_str()) != 0) std::abort();
  const int32_t operation = kOperations[data[0] % (sizeof kOperations / sizeof kOperations[0])];
  const uint8_t mode = data[1];
  std::vector<std::string> parts(3);
  size_t part = 0;
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0 && part < 2) {
      ++part;
      continue;
    }
    parts[part].push_back(static_cast<char>(data[i]));
  }
  engine::GetBasicData().utf8 = (mode & 8) != 0 ? 0 : 1;
  engine::VariableStore& store = engine::GetVariableStore();
  if (store.stringVariables.size() < 4) store.stringVariables.resize(4);
  store.stringVariables[1] = parts[0];
  store.stringVariables[2] = parts[1];
  std::vector<engine::EventCommand> list;
  if ((mode & 1) != 0) {
    if (std::FILE* file = std::fopen("source.txt", "wb")) {
      std::fwrite(parts[1].data(), 1, parts[1].size(), file);
      std::fclose(file);
    }
    list.push_back(Command({122, kS0 + 2, 0x500, 0, (mode & 2) != 0 ? 1 : 0}, {"source.txt"}));
  }
  const int32_t target = (mode & 4) != 0 ? kV0 + 1 : kS0 + 1;
  list.push_back(Command({122, target, operation | 1, kS0 + 2}, {std::string(), parts[2]}));
  list.push_back(Command({engine::kEndOfList}));
  engine::GetSceneState().scene_index = 1;
  engine::GetEventRunState() = engine::EventRunState();
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, -1, -1);
  interpreter->RunFrame();
  if (chdir(start_folder.c_str()) != 0) std::abort();
  return 0;
}
