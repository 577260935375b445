/*
 * Builds the texts that tell where event execution stands. A location comes from the deepest
 * running interpreter, or from the recorded run state when no interpreter is current. The callers
 * are then found through the parent links, and the multi-line chain text is folded onto one line.
 * An id of -1 means that no such event applies, and its part is left out.
 */
#include "engine/events/error_location.h"

#include <cstdio>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/events/event_interpreter.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace error_location_detail {

// "EvN " and "CommonN" where they apply, then " line" and the line (one less while it runs a
// call, whose command is the one before).
std::string ChainEntry(const EventInterpreter& interpreter) {
  std::string entry;
  if (interpreter.mapEventId != -1) entry += "Ev" + std::to_string(interpreter.mapEventId) + " ";
  if (interpreter.commonEventId != -1) entry += "Common" + std::to_string(interpreter.commonEventId);
  const int32_t line = interpreter.child != nullptr ? interpreter.line - 1 : interpreter.line;
  entry += " line" + std::to_string(line);
  return entry;
}

std::string RemoveLineEnds(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 2);
  return text;
}

std::string LocationParts(int32_t map_event, int32_t common_event, int32_t line) {
  std::string text = MessageCatalog::TextUtf8("処理地点:【");
  if (map_event != -1) text += FillMessage(MessageCatalog::TextUtf8("マップEv %d "), {std::to_string(map_event)});
  if (common_event != -1) {
    text += FillMessage(MessageCatalog::TextUtf8("コモンEv %d "), {std::to_string(common_event)});
  }
  text += FillMessage(MessageCatalog::TextUtf8("行 %d 】"), {std::to_string(line)});
  return text;
}

}  // namespace error_location_detail

void DescribeCallChain(std::string& out, const EventInterpreter* interpreter, bool innermost_first) {
  out.clear();
  if (interpreter == nullptr) return;
  std::vector<const EventInterpreter*> chain;
  if (innermost_first) {
    // Starts at the given interpreter, so anything it has called is left out.
    for (const EventInterpreter* at = interpreter; at != nullptr; at = at->parent) chain.push_back(at);
  } else {
    // Climbs to the root first, so the given interpreter only selects the chain: the walk down
    // also lists the interpreters called below it.
    const EventInterpreter* outermost = interpreter;
    while (outermost->parent != nullptr) outermost = outermost->parent;
    for (const EventInterpreter* at = outermost; at != nullptr; at = at->child.get()) chain.push_back(at);
  }
  const char* joint = innermost_first ? " <- \r\n" : " -> \r\n";
  for (size_t k = 0; k < chain.size(); ++k) {
    if (k != 0) out += joint;
    out += error_location_detail::ChainEntry(*chain[k]);
  }
}

std::string ErrorLocationText() {
  using namespace error_location_detail;
  const EventInterpreter* running = CurrentInterpreter();
  if (running == nullptr) {
    // Without an interpreter there are no links to follow, so this text has no caller part.
    const EventRunState& run = GetEventRunState();
    return LocationParts(run.location_map_event, run.location_common_event, run.location_line);
  }
  // The command that runs is the innermost called one.
  while (running->child != nullptr && running->child->Running()) running = running->child.get();
  std::string text = LocationParts(running->mapEventId, running->commonEventId, running->line);
  if (running->parent != nullptr) {
    std::string callers;
    DescribeCallChain(callers, running->parent, true);
    text += "       <=[ " + RemoveLineEnds(callers) + " ]";
  }
  return text;
}

}  // namespace engine
