// Arbitrary bytes run as an event command list: the bytes after the first are read as a
// command list in its file form and run for a few frames by a main or a parallel interpreter
// (bit 0 of the first byte), with jump data and places from the first byte's other bits. The
// interpreter must never read outside the list, its stacks or the variables, and must stop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/event_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/shell/scene_state.h"
#include "tests/support/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  engine::DataCursor().Attach(std::vector<uint8_t>(data + 1, data + size));
  std::vector<engine::EventCommand> list;
  const bool read = engine::ReadCommandList(engine::DataCursor(), list);
  engine::DataCursor().Release();
  if (!read) return 0;
  // A variable operation over a range does as many targets as its argument 5 asks (up to 2^31,
  // as the game's data may); keep each range short so that a run stays within the time limit.
  for (engine::EventCommand& command : list) {
    if (command.code() == 121 && command.arguments.size() > 5 && (command.Argument(4) & 0x10000) != 0)
      command.arguments[5] &= 63;
    // The save commands write and read files beside the program, and the extended system
    // command restarts it, writes and copies files: here they become labels.
    if ((command.code() >= 220 && command.code() <= 222) || command.code() == 10001) command.arguments[0] = 212;
    // The string operation keeps its text operations; its file forms (read, write, listing,
    // Base64) become copies (fuzz_string_operations reads files in a folder of its own).
    if (command.code() == 122 && command.arguments.size() > 2) {
      const int32_t operation = command.arguments[2] & 0x0F00;
      if (operation == 0x500 || operation == 0x600 || operation == 0x700 || operation == 0xE00) {
        command.arguments[2] &= ~0x0F00;
      }
    }
  }
  if ((mode & 2) != 0) {
    // Prepared forms: jump data and places from the command's own arguments.
    for (engine::EventCommand& command : list) {
      command.jump_data.assign(command.arguments.begin(), command.arguments.end());
      using Kind = engine::VariablePlace::Kind;
      if ((mode & 32) != 0) {  // a database first, for the prepared database forms
        command.places.push_back(engine::VariablePlace{Kind::kDatabaseCell, 0, command.Argument(3) & 3});
      }
      command.places.push_back(engine::VariablePlace{Kind::kSetEntry, 0, 0, command.Argument(1)});
      command.places.push_back(engine::VariablePlace{Kind::kLiteral, command.Argument(2)});
      command.places.push_back(engine::VariablePlace{Kind::kItemDefault, command.Argument(4)});
    }
  }
  if ((mode & 4) != 0) list.pop_back();  // a list without its end command
  engine::GetSceneState().scene_index = 1;
  engine::GetEventRunState() = engine::EventRunState();
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make((mode & 1) != 0);
  interpreter->StartOwnCopy(list, (mode & 8) != 0 ? 0 : -1, (mode & 16) != 0 ? 0 : -1);
  for (int frame = 0; frame < 4; ++frame) {
    // A short budget per frame keeps endless loops quick.
    engine::GetEventRunState().step_counter = engine::kStepLimit - 20000;
    interpreter->RunFrame();
  }
  engine::GetSceneState().reserved_start_event = -1;
  return 0;
}
