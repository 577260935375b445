// Every key literal passed to the catalogue anywhere in the program's source must be a key of the
// catalogue: a mistyped key would otherwise show "<ERROR STRING>" only when the message appears.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace source_scan_test
