/*
 * Collects event commands in order and stamps each with the current indent. Calls that open a
 * branch or loop raise the indent after adding their command, and calls that close one lower it
 * before. Nothing checks that they pair up, so unbalanced calls give an unbalanced list.
 */
#include "tests/support/command_list_builder.h"

#include <utility>

namespace testsupport {

CommandListBuilder& CommandListBuilder::Command(int32_t code, std::vector<int32_t> arguments,
                                                std::vector<std::string> strings) {
  CommandContent command;
  // The code itself is argument 0, so a command's own arguments start at 1.
  command.arguments = {code};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.indent = indent_;
  command.strings = std::move(strings);
  commands_.push_back(std::move(command));
  return *this;
}

CommandListBuilder& CommandListBuilder::Variable(int32_t target, int32_t a, int32_t b, int32_t flags,
                                                 std::vector<int32_t> more) {
  std::vector<int32_t> arguments = {target, a, b, flags};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return Command(121, arguments);
}

CommandListBuilder& CommandListBuilder::If(int32_t left, int op, int32_t right) {
  Command(111, {1, left, right, op | 16});
  Command(401, {1});  // the case marker sits at the branch's indent, its body one deeper
  ++indent_;
  return *this;
}

// Steps out to write the marker level with the branch, then back in for its body: after an If at
// indent 0, the marker of Else lands at 0 and its commands at 1.
CommandListBuilder& CommandListBuilder::Case(int32_t number) {
  --indent_;
  Command(401, {number});
  ++indent_;
  return *this;
}

CommandListBuilder& CommandListBuilder::Else() { return Case(0); }

CommandListBuilder& CommandListBuilder::EndIf() {
  --indent_;
  return Command(499);
}

CommandListBuilder& CommandListBuilder::Loop(int32_t count_id) {
  Command(179, {count_id});
  ++indent_;
  return *this;
}

CommandListBuilder& CommandListBuilder::EndlessLoop() {
  Command(170);
  ++indent_;
  return *this;
}

CommandListBuilder& CommandListBuilder::EndLoop() {
  --indent_;
  return Command(498);
}

std::vector<CommandContent> CommandListBuilder::Build(bool with_end) const {
  std::vector<CommandContent> list = commands_;
  if (with_end) {
    // The end command sits at indent 0 even when branches are still open.
    CommandContent end;
    end.arguments = {0};  // the reader marks the last command as the end of the list
    end.indent = 0;
    list.push_back(end);
  }
  return list;
}

}  // namespace testsupport
