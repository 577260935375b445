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
#include "tests/support/source_dir.h"

namespace source_scan_test {

struct FoundKey {
  int line;
  std::string key;
};

struct ScanResult {
  std::vector<FoundKey> keys;
  std::vector<std::string> errors;  // literals the scanner could not read
};

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads one ordinary string literal starting at text[i] == '"', appending its value to `out`.
// Returns the index after the closing quote, or npos when the literal is unreadable.
size_t ReadLiteral(std::string_view text, size_t i, std::string& out) {
  ++i;
  while (i < text.size() && text[i] != '"') {
    if (text[i] == '\n') return std::string_view::npos;
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    if (++i >= text.size()) return std::string_view::npos;
    const char c = text[i++];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': case '"': case '\'': case '?': out.push_back(c); break;
      case 'x': {
        uint32_t value = 0;
        size_t digits = 0;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
          value = value * 16 + static_cast<uint32_t>(std::stoi(std::string(1, text[i++]), nullptr, 16));
          ++digits;
        }
        if (digits == 0 || value > 0xFF) return std::string_view::npos;
        out.push_back(static_cast<char>(value));
        break;
      }
      case 'u': case 'U': {
        const size_t digits = c == 'u' ? 4 : 8;
        if (i + digits > text.size()) return std::string_view::npos;
        AppendUtf8(out, static_cast<uint32_t>(std::stoul(std::string(text.substr(i, digits)), nullptr, 16)));
        i += digits;
        break;
      }
      default:
        if (c < '0' || c > '7') return std::string_view::npos;
        {
          uint32_t value = static_cast<uint32_t>(c - '0');
          for (int k = 0; k < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k) {
            value = value * 8 + static_cast<uint32_t>(text[i++] - '0');
          }
          out.push_back(static_cast<char>(value));
        }
        break;
    }
  }
  return i < text.size() ? i + 1 : std::string_view::npos;
}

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
