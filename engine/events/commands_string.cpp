// The string operation: a source text taken from the command, a variable or the string-input
// box, changed by one operation (append, lines, characters, search, replace, files, folder
// listings, Base64, queries) and stored into a text or number variable.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/key_input_operations.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "media/file/file_access.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound.h"

namespace engine {

namespace {

// Operations (flag bits 0x0F00 and 0x40000).
constexpr int32_t kCopy = 0x000;
constexpr int32_t kAppend = 0x100;
constexpr int32_t kFirstLine = 0x200;
constexpr int32_t kCutFirstLine = 0x300;
constexpr int32_t kCutFirstChar = 0x400;
constexpr int32_t kReadFile = 0x500;
constexpr int32_t kWriteFile = 0x600;
constexpr int32_t kListFolder = 0x700;
constexpr int32_t kRemove = 0x800;
constexpr int32_t kReplace = 0x900;
constexpr int32_t kBefore = 0xA00;
constexpr int32_t kAfter = 0xB00;
constexpr int32_t kBase64 = 0xE00;
constexpr int32_t kAppendToo = 0xF00;
constexpr int32_t kStripCodes = 0x40000;
constexpr int32_t kCutLastChar = 0x40100;

constexpr int32_t kSourceInputBox = 3;
constexpr int32_t kTargetIndirect = 0x10;
constexpr int32_t kBoxCancelAllowed = 0x1000;
constexpr int32_t kBoxStartsWithTarget = 0x2000;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kEscapedBackslash = "\x01\x02\x01";

std::string Text(const char* japanese) { return MessageCatalog::TextUtf8(japanese); }

bool ReadsTarget(int32_t operation) {
  switch (operation) {
    case kAppend: case kWriteFile: case kRemove: case kReplace: case kBefore: case kAfter: case kAppendToo:
      return true;
    default:
      return false;
  }
}

bool GameTextsAreUtf8() { return GetBasicData().utf8 == 1; }

void Report(const std::string& message, const std::string& detail, const std::string& location = std::string()) {
  GetDataServices().ReportError(message, detail, location);
}

std::string OutsideFolderText() { return Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"); }

// A name with a drive colon or a ".." step, reported in test play only.
bool NamesUpwardOrDrive(std::string_view name) {
  if (name.find(':') == std::string_view::npos && name.find("..") == std::string_view::npos) return false;
  if (TestPlayRunning()) {
    Report(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), OutsideFolderText(),
           GetDataServices().ErrorLocation());
  }
  return true;
}

// A file name to read from: refused, as the drive and ".." names are, when it leaves the game
// folder in any other way (an absolute path, a link pointing out).
bool RefusedForReading(std::string_view name) {
  if (NamesUpwardOrDrive(name)) return true;
  if (IsPathInsideGameFolder(name)) return false;
  if (TestPlayRunning()) {
    Report(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), OutsideFolderText(),
           GetDataServices().ErrorLocation());
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Slashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The byte length of the character at `at`: a whole control sequence (0x01, its length byte L,
// L + 1 bytes in all), or one UTF-8 character; 0 for bytes that are not UTF-8.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte == 0x01) {
    if (at + 1 >= text.size()) return text.size() - at;
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(text[at + 1])) + 1;
    return std::min(std::max<size_t>(length, 2), text.size() - at);
  }
  size_t length = 0;
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) length = 2;
  else if ((byte & 0xF0) == 0xE0) length = 3;
  else if ((byte & 0xF8) == 0xF0) length = 4;
  else return 0;
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The length of the character at `at`; bytes that are not UTF-8 are reported once and count
// as one byte.
size_t CharacterLengthReported(std::string_view text, size_t at, bool& reported) {
  const size_t length = CharacterLength(text, at);
  if (length != 0) return length;
  if (!reported) {
    Report(Text("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
           std::string(text));
    reported = true;
  }
  return 1;
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lx = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x);
    const auto ly = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    return lx < ly;
  });
}

// The names in a folder (files and folders), sorted by name without regard to case, one per
// line.
std::string FolderListing(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.push_back('\n');
    out += names[i];
  }
  return out;
}

// A sound file's length in milliseconds; -1 when it cannot be loaded. The sound is released
// again.
int64_t SoundFileLengthMs(const std::string& name) {
  const GameFileScope inside;
  const ZiDiv::HandleValue handle = ZiDiv::LoadBgmSound(name.c_str());
  if (handle < 0) return -1;
  const int64_t length = ZiDiv::GetSoundLengthMs(handle);
  ZiDiv::DeleteHandle(handle);
  return length < 0 ? -1 : length;
}

bool FileExists(const std::string& name) {
  const GameFileScope inside;
  ZiDiv::NarrowFileEntryInfo info{};
  const ZiDiv::FindHandle search = ZiDiv::FindFirstFileEntry(name.c_str(), &info);
  if (search == -1) return false;
  ZiDiv::FindCloseFileEntry(search);
  return true;
}

std::string NotFound() { return "<<NotFound>>"; }

// The answers to the queries of the file read; false when `text` is no query.
bool AnswerQuery(const EventInterpreter& interpreter, const std::string& text, std::string& answer, bool& refused) {
  struct Query {
    std::string_view name;
    int kind;
  };
  static constexpr Query kQueries[] = {
      {"<<GET_SOUNDTIME>>", 0},          {"<<GET_FILE_EXIST>>", 1},     {"<<GET_MAPEVENT_ID_FROM_NAME>>", 2},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>", 3}, {"<<GET_COMMONEVENT_ID_FROM_NAME>>", 4},
      {"<<GET_FILENAME_FROM_PICTURE>>", 5}, {"<<GET_TILE_FILENAME>>", 6}, {"<<GET_MAPEV_FILENAME>>", 7},
      {"<<GET_STRING_WIDTH_COUNT>>", 8},
  };
  for (const Query& query : kQueries) {
    if (!StartsWith(text, query.name)) continue;
    const std::string rest = text.substr(query.name.size());
    EventNeighbours& neighbours = GetEventNeighbours();
    switch (query.kind) {
      case 0:
        if (RefusedForReading(rest)) {
          refused = true;
          return true;
        }
        answer = std::to_string(SoundFileLengthMs(rest));
        return true;
      case 1:
        if (RefusedForReading(rest)) {
          refused = true;
          return true;
        }
        answer = FileExists(rest) ? "1" : "0";
        return true;
      case 2: {
        int32_t id = 0;
        answer = neighbours.map->MapEventIdByName(rest, &id) ? std::to_string(id) : NotFound();
        return true;
      }
      case 3:
        if (!neighbours.map->MapEventNameById(DecimalValue(rest), &answer)) answer = NotFound();
        return true;
      case 4: {
        const CommonEventList& commons = GetCommonEventList();
        const auto found = commons.name_index.find(rest);
        answer = found == commons.name_index.end() ? NotFound() : std::to_string(found->second);
        return true;
      }
      case 5:
        if (!neighbours.pictures->FileName(DecimalValue(rest), &answer)) answer = NotFound();
        return true;
      case 6:
        if (!neighbours.map->TileSetFileName(DecimalValue(rest), &answer)) answer = NotFound();
        return true;
      case 7:
        if (!neighbours.map->MapEventGraphicByIndex(DecimalValue(rest), &answer)) answer = NotFound();
        return true;
      default: {
        std::string measured = StripTextCodes(interpreter.Expand(rest));
        measured = ReplaceAll(measured, "\r\n", "");
        measured = ReplaceAll(measured, "\n", "");
        answer = std::to_string(MeasureUtf8Text(measured).width);
        return true;
      }
    }
  }
  return false;
}

// The text of a file read whole, in UTF-8; false when it cannot be read.
bool ReadTextFile(const std::string& name, bool as_code_page, std::string& text) {
  std::vector<uint8_t> bytes;
  // A byte more than a text variable holds, so that a longer file's cut is seen and reported.
  if (LoadGameFile(name, bytes, kTextVariableLimit + 1) != FileLoad::kLoaded) return false;
  text.assign(bytes.begin(), bytes.end());
  const bool marked = StartsWith(text, kUtf8Mark);
  if (!GameTextsAreUtf8() || (!marked && (as_code_page || !IsValidUtf8(text.c_str())))) {
    text = CodePageToUtf8(text, GameLocale());
  }
  if (StartsWith(text, kUtf8Mark)) text.erase(0, kUtf8Mark.size());
  return true;
}

// Writes `text` with every "\n" as "\r\n" to the file at a checked path; false when the file
// cannot be opened or written.
bool WriteWithCarriageReturns(std::string_view checked, std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return WriteWholeGameFile(checked, out);
}

bool IsProtectedDataFile(const std::string& slashed_name) {
  std::string upper = slashed_name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find("BASICDATA/") != std::string::npos &&
         (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos);
}

void WriteFile(const std::string& name_text, const std::string& contents) {
  if (name_text.empty()) {
    if (TestPlayRunning()) {
      Report(Text("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"), std::string());
    }
    return;
  }
  if (NamesUpwardOrDrive(name_text)) return;
  const std::string name = UnescapeWithTextFront(name_text);
  // The path checked is the path written: found on disk, links followed, inside the folder.
  const std::optional<std::string> checked = CheckedGamePath(name);
  if (!checked) {
    Report(OutsideFolderText(), name);
    return;
  }
  CreateGameFolders(*checked);
  if (IsProtectedDataFile(Slashed(name)) || IsProtectedDataFile(*checked)) {
    Report(Text("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"), name);
    return;
  }
  std::string text = UnescapeWithTextFront(contents);
  if (!GameTextsAreUtf8()) text = Utf8ToCodePage(text, GameLocale());
  if (!WriteWithCarriageReturns(*checked, text)) {
    Report(Text("【テキスト出力】 ファイルを出力できませんでした。"),
           name + Text("フォルダが存在しないか、アクセス制限されている可能性があります"));
  }
}

// The folder listing; false when nothing is to be stored. The 0x01 bytes leave the name before
// it is checked, so that the name checked is the name listed (".\x01./" is "../"). A name that
// begins with one "/" is checked as the folder below the game folder that it names, and then
// refused: a listing takes no leading "/" (told in test play).
bool ListFolder(std::string name, std::string& listing) {
  name.erase(std::remove(name.begin(), name.end(), '\x01'), name.end());
  const bool leading_slash = !name.empty() && name[0] == '/' && (name.size() == 1 || name[1] != '/');
  const std::string below = leading_slash ? name.substr(1) : name;
  const std::optional<std::string> checked = CheckedGamePath(below);
  if (!checked) {
    if (TestPlayRunning()) Report(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), name);
    return false;
  }
  const std::shared_ptr<const ZiDiv::ConfinedFolder> folder = GameFolder();
  const int found = folder->Open(*checked, O_PATH);
  if (found >= 0) ::close(found);
  if (!below.empty() && found < 0) {
    Report(Text("【文字列操作】指定されたフォルダが存在しません。"), name);
    return false;
  }
  if (leading_slash) {
    if (TestPlayRunning()) {
      Report(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"), Text("先頭に「/」を入れても機能しません。"));
    }
    return false;
  }
  std::vector<std::string> names;
  listing = ListGameFolder(*checked, names) ? FolderListing(std::move(names)) : "<<ERROR>>";
  return true;
}

// The variable that keeps the rest of a cut: for source 1 argument 3; for source 2 the
// variable its value names, or argument 3 itself. The cut of the first line tells the two apart
// by what argument 3 names (a number: its value names the variable); the cuts of a character by
// its text, which reads "<<ERROR>>" where argument 3 names a number (and so also where a text
// variable holds that text).
int32_t RestVariable(EventInterpreter& interpreter, int32_t source, int32_t argument3, bool first_line) {
  if (source != 2) return argument3;
  const bool names_number =
      first_line ? IsNumericVariableId(argument3) : interpreter.StringOf(argument3) == "<<ERROR>>";
  return names_number ? interpreter.ValueOf(argument3) : argument3;
}

}  // namespace

bool EventInterpreter::CmdString() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.Argument(2);
  const int32_t target = (flags & kTargetIndirect) != 0 ? ValueOf(command.Argument(1)) : command.Argument(1);
  int32_t operation = flags & 0x40F00;
  const int32_t source = flags & 0x0F;
  const int32_t argument3 = command.Argument(3);
  std::string current;
  // Remove and replace read the target's text where it is stored and put the result back whole,
  // so a long text is not copied on the way.
  std::string* place = operation == kRemove || operation == kReplace ? TextPlace(target) : nullptr;
  if (ReadsTarget(operation) && place == nullptr) current = StringOf(target);

  std::string text;
  switch (source) {
    case 0:
      text = Expand(command.strings.empty() ? std::string() : command.strings[0]);
      break;
    case 1:
      text = StringOf(argument3);
      break;
    case 2:
      // Indirect: a number names the variable whose text is taken.
      text = IsNumericVariableId(argument3) ? StringOf(ValueOf(argument3)) : StringOf(argument3);
      break;
    case kSourceInputBox: {
      EventRunState& run = GetEventRunState();
      if (run.string_input_shown) return false;
      run.string_input_shown = true;
      run.string_input_state = 1;
      KeyInputOperations& keys = *GetEventNeighbours().key_input;
      ShellGraphics& graphics = GetShellGraphics();
      const SystemState& system = GetSystemState();
      graphics.SetDefaultFontSize(WindowScaleAtLeastOne() * system.base_font_size);
      graphics.SetDefaultFontFace(GetEventNeighbours().text->GameFontFace(), -1);
      graphics.SetDefaultFontThickness(system.text_value_c);
      const std::vector<uint8_t>& options = GetBasicData().options;
      graphics.SetDefaultFontType(options.size() > 14 && options[14] != 0 ? 0 : 2);
      keys.SetImeEnabled(true);
      int64_t length = ValueOf(argument3);
      if (EditorVersion() < 230 || !GameTextsAreUtf8()) length = static_cast<int64_t>(static_cast<double>(length) * 1.5);
      length = std::clamp<int64_t>(length, 4, 5000);
      stringInputHandle = keys.Create(static_cast<int32_t>(length), (flags & kBoxCancelAllowed) != 0);
      stringInputNoCancel = (flags & kBoxCancelAllowed) != 0 ? 0 : 1;
      keys.Activate(stringInputHandle);
      if ((flags & kBoxStartsWithTarget) != 0) keys.SetText(stringInputHandle, ReplaceAll(StringOf(target), kEscapedBackslash, "\\"));
      // The target's text read for the operation goes in front of the typed text; the
      // operation then runs on an empty source and an empty target text.
      stringInputTarget = target;
      stringInputText = place != nullptr ? *place : current;
      place = nullptr;
      current.clear();
      text.clear();
      break;
    }
    default:
      break;
  }

  bool reported = false;
  switch (operation) {
    case kAppend:
    case kAppendToo:
      break;
    case kFirstLine:
    case kCutFirstLine: {
      text = WithoutCarriageReturns(std::move(text));
      const size_t end = text.find('\n');
      const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
      if (end != std::string::npos) text.resize(end);
      if (operation == kCutFirstLine && (source == 1 || source == 2)) {
        StoreString(RestVariable(*this, source, argument3, true), rest);
      }
      break;
    }
    case kCutFirstChar: {
      const size_t length = text.empty() ? 0 : CharacterLengthReported(text, 0, reported);
      const std::string rest = text.substr(std::min(length, text.size()));
      text.resize(std::min(length, text.size()));
      if (source == 1 || source == 2) StoreString(RestVariable(*this, source, argument3, false), rest);
      break;
    }
    case kCutLastChar: {
      size_t last = 0;
      for (size_t at = 0; at < text.size(); at += CharacterLengthReported(text, at, reported)) last = at;
      const std::string rest = text.substr(0, last);
      text.erase(0, last);
      if (source == 1 || source == 2) StoreString(RestVariable(*this, source, argument3, false), rest);
      break;
    }
    case kReadFile: {
      text = UnescapeWithTextFront(text);
      if (NamesUpwardOrDrive(text)) return true;
      std::string answer;
      bool refused = false;
      if (AnswerQuery(*this, text, answer, refused)) {
        if (refused) return true;
        text = answer;
        break;
      }
      if (RefusedForReading(text)) return true;
      const bool as_code_page = command.arguments.size() >= 5 && command.Argument(4) != 0;
      if (!ReadTextFile(text, as_code_page, text)) text = "<NoFile>";
      break;
    }
    case kWriteFile:
      WriteFile(text, current);
      return true;
    case kListFolder: {
      std::string listing;
      if (!ListFolder(UnescapeWithTextFront(text), listing)) return true;
      text = listing;
      break;
    }
    case kRemove:
      current = ReplaceAll(place != nullptr ? *place : current, text, "");
      text.clear();
      break;
    case kReplace: {
      const std::string replacement = Expand(command.strings.size() > 1 ? command.strings[1] : std::string());
      current = ReplaceAll(place != nullptr ? *place : current, text, replacement, kTextVariableLimit + 1);
      text.clear();
      break;
    }
    case kBefore:
    case kAfter: {
      text = WithoutCarriageReturns(std::move(text));
      // An empty search text occurs at the start.
      const int at = text.empty() ? 0 : FindSubstring(current, text, 0);
      if (at < 0) {
        current = NotFound();
      } else if (operation == kBefore) {
        current.resize(static_cast<size_t>(at));
      } else {
        current.erase(0, static_cast<size_t>(at) + text.size());
      }
      text.clear();
      break;
    }
    case kBase64: {
      text = UnescapeWithTextFront(text);
      if (RefusedForReading(text)) return true;
      std::vector<uint8_t> bytes;
      // Three bytes more than the encoding a text variable holds, so that a longer file's cut is
      // seen and reported.
      text = LoadGameFile(text, bytes, kTextVariableLimit / 4 * 3 + 3) == FileLoad::kLoaded
                 ? EncodeBase64(bytes.data(), bytes.size())
                 : "<NoFile>";
      break;
    }
    case kStripCodes:
      text = StripTextCodes(text);
      break;
    default:
      break;
  }

  if (!text.empty()) current += Expand(text);
  if (place != nullptr) {
    // The slot's own id, so that its old text is the one given back and a cut names it.
    GetVariableStore().ReplaceSlotText(TextPlaceId(target), *place,
                                       std::move(current));
    return true;
  }
  if (IsNumericVariableId(target)) {
    StoreValue(target, DecimalValue(current));
  } else {
    StoreString(target, current);
  }
  return true;
}

}  // namespace engine
