#pragma once
// Builds event command lists in the writers' form (CommandContent), one command per call, with
// the indent that the open branches and loops give: what an editor would write for the same
// flow, and the damaged forms tests ask for.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/map_writer.h"

namespace testsupport {

class CommandListBuilder {
 public:
  // Any command at the current indent.
  CommandListBuilder& Command(int32_t code, std::vector<int32_t> arguments = {},
                              std::vector<std::string> strings = {});
  // Variable operation: target, operand 1, operand 2, flag word (and further arguments).
  CommandListBuilder& Variable(int32_t target, int32_t a, int32_t b, int32_t flags,
                               std::vector<int32_t> more = {});
  // target = value (a plain number).
  CommandListBuilder& Set(int32_t target, int32_t value) { return Variable(target, value, 0, 0x4 | 0x8); }
  // Number branch with one condition: left op right (right a plain number), then case 1.
  CommandListBuilder& If(int32_t left, int op, int32_t right);
  CommandListBuilder& Else();  // case 0 of the branch at this level
  CommandListBuilder& EndIf();
  CommandListBuilder& Loop(int32_t count_id);  // counted loop start (179)
  CommandListBuilder& EndlessLoop();           // 170
  CommandListBuilder& EndLoop();               // 498
  CommandListBuilder& Break() { return Command(171); }
  CommandListBuilder& Label(const std::string& name) { return Command(212, {}, {name}); }
  CommandListBuilder& Jump(const std::string& name) { return Command(213, {}, {name}); }
  CommandListBuilder& Message(const std::string& text) { return Command(101, {}, {text}); }
  CommandListBuilder& Choices(int32_t word, std::vector<std::string> texts) { return Command(102, {word}, texts); }
  // Choices that open a branch: Case(2) is the first answer's body (the window hands back its
  // cursor plus 2), Case(3) the second's, ...; EndIf closes it.
  CommandListBuilder& ChoiceBranch(int32_t word, std::vector<std::string> texts) {
    Choices(word, std::move(texts));
    ++indent_;
    return *this;
  }
  CommandListBuilder& Case(int32_t number);  // case marker (401) of the open branch
  CommandListBuilder& Wait(int32_t frames) { return Command(180, {frames}); }

  // The commands, closed by the end command (-1) unless `with_end` is false.
  std::vector<CommandContent> Build(bool with_end = true) const;

 private:
  std::vector<CommandContent> commands_;
  int8_t indent_ = 0;
};

}  // namespace testsupport
