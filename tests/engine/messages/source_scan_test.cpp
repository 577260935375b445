// Every key literal passed to the catalogue anywhere in the program's source must be a key of the
// catalogue: a mistyped key would otherwise show "<ERROR STRING>" only when the message appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/messages/catalog_entries.h"
#include "tests/engine/messages/program_source.h"
#include "tests/support/source_dir.h"

namespace source_scan_test {

using program_source::ReadLiteral;

struct FoundKey {
  int line;
  std::string key;
};

struct ScanResult {
  std::vector<FoundKey> keys;
  std::vector<std::string> errors;  // literals the scanner could not read
};

int LineAt(std::string_view text, size_t position) {
  int line = 1;
  for (size_t i = 0; i < position; ++i) line += text[i] == '\n';
  return line;
}

// Finds MessageCatalog::TextUtf8("...") and MessageCatalog::Text("...") calls whose argument is
// one literal or several adjacent ones. Calls with any other argument are not checked.
ScanResult ScanSource(std::string_view text) {
  ScanResult result;
  for (std::string_view call : {"MessageCatalog::TextUtf8(", "MessageCatalog::Text("}) {
    for (size_t at = text.find(call); at != std::string_view::npos; at = text.find(call, at + 1)) {
      size_t i = at + call.size();
      auto skip_blanks = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      };
      skip_blanks();
      if (i >= text.size() || text[i] != '"') continue;
      std::string key;
      bool readable = true;
      while (i < text.size() && text[i] == '"') {
        i = ReadLiteral(text, i, key);
        if (i == std::string_view::npos) {
          readable = false;
          break;
        }
        skip_blanks();
      }
      if (!readable) {
        result.errors.push_back("unreadable literal at line " + std::to_string(LineAt(text, at)));
        continue;
      }
      result.keys.push_back({LineAt(text, at), key});
    }
  }
  return result;
}

TEST(SourceScan, ScannerReadsTheCallForms) {
  const std::string source =
      "  const char* a = MessageCatalog::TextUtf8(\"エラー\");\n"
      "  MessageBoxW(nullptr, MessageCatalog::Text(\n"
      "      \"以下の\" \"2つ\\r\\n\\\\x\\\"q\\\"\\?\\x41\\101\\u3042\"), L\"\");\n"
      "  const char* b = MessageCatalog::TextUtf8(key);\n"
      "  const char* c = MessageCatalog::TextUtf8( \"a\\tb\" );\n"
      "  const char* d = MessageCatalog::TextUtf8(\"broken\n";
  const ScanResult scan = ScanSource(source);
  ASSERT_EQ(scan.keys.size(), 3u);
  EXPECT_EQ(scan.keys[0].line, 1);
  EXPECT_EQ(scan.keys[0].key, "エラー");
  EXPECT_EQ(scan.keys[1].line, 5);
  EXPECT_EQ(scan.keys[1].key, "a\tb");
  EXPECT_EQ(scan.keys[2].line, 2);
  EXPECT_EQ(scan.keys[2].key, "以下の2つ\r\n\\x\"q\"?AAあ");
  ASSERT_EQ(scan.errors.size(), 1u);
  EXPECT_EQ(scan.errors[0], "unreadable literal at line 6");
}

TEST(SourceScan, EveryKeyLiteralInTheProgramIsInTheCatalogue) {
  std::set<std::string> keys;
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) keys.insert(entry.key);

  const std::filesystem::path root = testsupport::SourceDir();
  const std::set<std::string> extensions = {".h", ".hpp", ".cpp", ".cc", ".c", ".inl"};
  int files = 0;
  for (const char* folder : {"engine", "media", "app"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (!item.is_regular_file() || !extensions.count(item.path().extension().string())) continue;
      std::ifstream in(item.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string text = buffer.str();
      ++files;
      const ScanResult scan = ScanSource(text);
      const std::string name = std::filesystem::relative(item.path(), root).string();
      for (const std::string& error : scan.errors) ADD_FAILURE() << name << ": " << error;
      for (const FoundKey& found : scan.keys) {
        EXPECT_TRUE(keys.count(found.key)) << name << ":" << found.line << ": not a catalogue key: " << found.key;
      }
    }
  }
  EXPECT_GT(files, 0);
}

// Texts in Japanese that the engine writes and never looks up, each with the file that may hold it:
// font face names the font system matches, the debug window's own captions (shown as they are in
// both languages), the language table's names of the character sets, and the one download failure
// that is shown untranslated.
const std::multimap<std::string_view, std::string_view> kJapaneseTextsNotLookedUp = {
    {"微軟正黑體", "engine/text_sound/font_cache.cpp"},
    {"新細明體", "engine/text_sound/font_cache.cpp"},
    {"黑体", "engine/text_sound/font_cache.cpp"},
    {"楷体", "engine/text_sound/font_cache.cpp"},
    {"宋体", "engine/text_sound/font_cache.cpp"},
    {"中易宋体", "engine/text_sound/font_cache.cpp"},
    {" F3:デバッグウィンドウ切換", "engine/game/debug_window.cpp"},
    {"ログ保存", "engine/game/debug_window.cpp"},
    {"デバッグウィンドウ", "engine/game/debug_window.cpp"},
    {"日本語", "engine/shell/engine_globals.cpp"},
    {"韓国語/ハングル文字", "engine/shell/engine_globals.cpp"},
    {"中国語/繁体字", "engine/shell/engine_globals.cpp"},
    {"中国語/簡体字", "engine/shell/engine_globals.cpp"},
    {"英語", "engine/shell/engine_globals.cpp"},
    {"西欧文字", "engine/shell/engine_globals.cpp"},
    {"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
     "engine/shell/downloader.cpp"},
};

// Keys also reach the catalogue through the engine's own helpers (a table of keys, a function that
// looks its argument up), where the call scan above cannot see them. Any Japanese text the engine
// writes is therefore a key, or one of the few texts that are shown as they are: a mistyped key
// anywhere would show "<ERROR STRING>" in place of its message.
TEST(SourceScan, EveryJapaneseTextOfTheEngineIsACatalogueKey) {
  std::set<std::string> keys;
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) keys.insert(entry.key);
  std::vector<std::string> errors;
  std::set<std::pair<std::string, std::string>> listed_seen;
  int japanese = 0;
  for (const program_source::Literal& literal : program_source::ProgramLiterals(errors)) {
    if (literal.file.rfind("engine/", 0) != 0 && literal.file.rfind("app/", 0) != 0) continue;
    if (!program_source::HoldsJapaneseWriting(literal.text)) continue;
    ++japanese;
    if (keys.count(literal.text)) continue;
    bool listed = false;
    const auto [first, last] = kJapaneseTextsNotLookedUp.equal_range(literal.text);
    for (auto it = first; it != last; ++it) listed = listed || it->second == literal.file;
    if (listed) {
      listed_seen.insert({literal.text, literal.file});
      continue;
    }
    ADD_FAILURE() << literal.file << ":" << literal.line << ": not a catalogue key: " << literal.text;
  }
  for (const std::string& error : errors) ADD_FAILURE() << error;
  for (const auto& [text, file] : kJapaneseTextsNotLookedUp) {
    EXPECT_TRUE(listed_seen.count({std::string(text), std::string(file)})) << "no longer written: " << text;
  }
  EXPECT_GT(japanese, 300);
}

}  // namespace source_scan_test
