// The download command: prepares the URL, the target and the form data, checks the target
// and hands the request to the downloader.
#include <string>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/downloader.h"

namespace engine {

namespace {

// Option word A (argument 1).
constexpr int32_t kWaitForDownload = 1 << 1;
// Option word B (argument 3).
constexpr int32_t kKeepUrlUtf8 = 1 << 1;
constexpr int32_t kEncodeUrlQuery = 1 << 2;
constexpr int32_t kSendForm = 1 << 4;
constexpr int32_t kKeepFormUtf8 = 1 << 5;
constexpr int32_t kEncodeForm = 1 << 6;
constexpr int32_t kKeepTargetUtf8 = 1 << 8;
constexpr int32_t kNoDownload = -4;

// A text in the game's code page unless the game keeps its texts in UTF-8 and the command
// asks to keep it so.
std::string InGameEncoding(const std::string& text, bool keep_utf8) {
  if (keep_utf8 && GetBasicData().utf8 == 1) return text;
  return Utf8ToCodePage(text, GameLocale());
}

}  // namespace

void EventInterpreter::CmdDownload() {
  const EventCommand& command = *currentCommand;
  const auto text = [&command](size_t k) { return k < command.strings.size() ? command.strings[k] : std::string(); };
  const auto expand = [this](const std::string& source) { return ExpandFileName(source); };
  const int32_t option_a = command.Argument(1);
  int32_t result_id = command.Argument(2);
  const int32_t option_b = command.arguments.size() >= 4 ? command.Argument(3) : 0;

  std::string url = expand(text(0));
  const std::string target = UnescapeWithTextFront(expand(text(1)));
  InterpreterRef waiter = (option_a & kWaitForDownload) != 0 ? Ref() : InterpreterRef();
  if (result_id >= 1600000 && result_id <= 1699999) result_id = 15000000 + commonEventId * 100 + result_id % 100;

  url = InGameEncoding(url, (option_b & kKeepUrlUtf8) != 0);
  if ((option_b & kEncodeUrlQuery) != 0) {
    const size_t question = url.find('?');
    if (question != std::string::npos) url = url.substr(0, question + 1) + UrlEncodeForm(url.substr(question + 1));
  }
  const bool form = (option_b & kSendForm) != 0 && command.strings.size() >= 3;
  std::string form_data;
  if (form) {
    form_data = InGameEncoding(UnescapeWithTextFront(expand(text(2))), (option_b & kKeepFormUtf8) != 0);
    if ((option_b & kEncodeForm) != 0) form_data = UrlEncodeForm(form_data);
  }
  // The downloader converts the text it writes to the result variable from the game's code page
  // unless the command keeps it in UTF-8, which only a game of UTF-8 texts can ask.
  const bool convert = (option_b & kKeepTargetUtf8) == 0 || GetBasicData().utf8 != 1;
  if (result_id == kNoDownload) return;
  if (!IsPathInsideGameFolder(target)) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), target,
        GetDataServices().ErrorLocation());
    return;
  }
  if (!GetDownloader().Start(url, target, false, result_id, std::move(waiter), form, form_data, convert)) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8("前のインターネット接続が未終了です、以下のURLに接続できませんでした"), text(0),
        GetDataServices().ErrorLocation());
  }
}

}  // namespace engine
