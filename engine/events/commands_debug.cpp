// The debug-text commands: a line for the test-play debug window's log, the value and picture
// watch sets, a message box, and the emptying of the log.
#include <map>
#include <string>
#include <string_view>

#include "engine/data/data_services.h"
#include "engine/data/text_encoding.h"
#include "engine/data/text_helpers.h"
#include "engine/events/debug_text.h"
#include "engine/events/event_interpreter.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/test_play_record.h"

namespace engine {

namespace {

// Turns a debug text command into a watch change, a message box or a log line, chosen by its
// leading word. The watch sets live in the test-play record, where the watch writers look before
// they report anything. Log text passes through AppendDebugEntry, which converts it to the game's
// code page and raises the changed flag.
constexpr std::string_view kMessageBoxPrefix = "MessageBox:";
constexpr std::string_view kPictureWatchPrefix = "PictureWatch:";
constexpr std::string_view kValueWatchPrefix = "ValWatch:";

// The view moves forward on a match and otherwise stays as it was, so a caller can try several
// prefixes in turn. A text shorter than the prefix fails the comparison.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

void Watch(std::map<int32_t, int32_t>& watched, int32_t n, bool on) {
  if (on) {
    watched[n] = 1;
  } else {
    watched.erase(n);
  }
}

std::string Filled(const char* japanese, int32_t value) {
  return FillMessage(MessageCatalog::TextUtf8(japanese), {std::to_string(value)});
}

}  // namespace

// An event number of -1 leaves its part out. For map event 3 with no common event the suffix
// begins with " -->[MapEv3/" and the line number follows.
std::string DebugLocationSuffix() {
  const EventRunState& run = GetEventRunState();
  std::string suffix = " -->[";
  if (run.location_map_event != -1) suffix += "MapEv" + std::to_string(run.location_map_event) + "/";
  if (run.location_common_event != -1) suffix += Filled("ｺﾓﾝ%d/", run.location_common_event);
  return suffix + Filled("%d行]", run.location_line);
}

void AppendDebugEntry(const std::string& entry) {
  TestPlayRecord& record = GetTestPlayRecord();
  if (record.debug_window_open) {
    std::string& text = DebugText();
    text += Utf8ToCodePage(entry, GameLocale()) + "\r\n";
    KeepDebugTextWithinLimit();
  }
  record.debug_text_changed = 1;
}

void WriteValueWatch(int32_t id, const std::string& value) {
  const TestPlayRecord& record = GetTestPlayRecord();
  if (!record.debug_window_open || record.value_watch.count(id) == 0) return;
  AppendDebugEntry(FillMessage(MessageCatalog::TextUtf8("# ValWatch=>  %d = %s"), {std::to_string(id), value}) +
                   "\r\n    " + DebugLocationSuffix());
}

void WriteValueWatch(int32_t id, int32_t value) {
  if (GetTestPlayRecord().debug_window_open) WriteValueWatch(id, std::to_string(value));
}

void WritePictureWatch(int32_t first, int32_t last, const std::string& operation) {
  const TestPlayRecord& record = GetTestPlayRecord();
  if (!record.debug_window_open || record.picture_watch.empty()) return;
  const std::string name = operation.empty() ? std::string() : MessageCatalog::TextUtf8(operation);
  // The map is sorted, so the walk meets just the watched numbers from first to last, both
  // included. With 3, 8 and 20 watched, a range of 5 to 10 reports 8.
  for (auto it = record.picture_watch.lower_bound(first); it != record.picture_watch.end() && it->first <= last; ++it) {
    AppendDebugEntry(FillMessage(MessageCatalog::TextUtf8("# PictureWatch=> %d <%s>"), {std::to_string(it->first), name}) +
                     "\r\n    " + DebugLocationSuffix());
  }
}

void EventInterpreter::CmdDebugText() {
  const EventCommand& command = *currentCommand;
  const std::string whole = command.strings.empty() ? std::string() : command.strings[0];
  std::string_view text = whole;
  // The prefix is cut from a copy, so text keeps it and the command goes on to be logged as a
  // plain line if the window is open.
  if (std::string_view rest = text; TakePrefix(rest, kMessageBoxPrefix)) {
    GetDataServices().MessageBox(Expand(rest), "Message", kMessageBoxOk);
  }
  TestPlayRecord& record = GetTestPlayRecord();
  const bool picture = TakePrefix(text, kPictureWatchPrefix);
  if (picture || TakePrefix(text, kValueWatchPrefix)) {
    bool on = TakePrefix(text, "ON=");
    // Anything that does not start with ON= ends the watch; OFF= is merely skipped to reach the
    // number.
    if (!on) TakePrefix(text, "OFF=");
    const int32_t n = DecimalValue(Expand(text));
    if (picture) {
      Watch(record.picture_watch, n, on);
      AppendDebugEntry(Filled(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d", n));
      return;
    }
    int64_t id = n;
    // The set is searched by the id WriteValueWatch is given, so a number relative to the running
    // event is made absolute first. In common event 12, 1600005 becomes 15001205.
    if (n >= 1600000 && n <= 1699999) {
      id = 15000000 + int64_t{commonEventId} * 100 + n % 100;
    } else if (n >= 1100000 && n <= 1199999) {
      if (mapEventId == -1) {
        GetDataServices().ReportError(
            Filled("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", n),
            GetDataServices().ErrorLocation(), std::string());
        return;
      }
      // In map event 7, 1100003 becomes 1000073.
      id = 1000000 + int64_t{mapEventId} * 10 + n % 10;
    } else if (n >= 9190000 && n <= 9199999) {
      id = 9100000 + int64_t{mapEventId} * 10 + n % 10;
    }
    const auto watched = static_cast<int32_t>(id);
    Watch(record.value_watch, watched, on);
    AppendDebugEntry(Filled(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d", watched));
    return;
  }
  // Watches can be switched while the window is closed, but a plain line is dropped here.
  if (!record.debug_window_open) return;
  const std::string expanded = ReplaceAll(Expand(whole), "\n", "\r\n");
  AppendDebugEntry(StripTextCodes(expanded) + DebugLocationSuffix());
}

void EventInterpreter::ClearDebugText() {
  TestPlayRecord& record = GetTestPlayRecord();
  if (!record.debug_window_open) return;
  DebugText().clear();
  record.debug_text_changed = 1;
}

}  // namespace engine
