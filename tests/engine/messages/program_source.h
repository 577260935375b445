#pragma once
// Reading the program's own source: its string literals, as the compiler reads them, with the
// file and line where each begins. The catalogue tests use it to see which keys the program
// writes and where.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/source_dir.h"

namespace program_source {

inline void AppendUtf8(std::string& out, uint32_t code) {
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
inline size_t ReadLiteral(std::string_view text, size_t i, std::string& out) {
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

// True when the UTF-8 text holds kana, kanji, Japanese punctuation, full-width forms or the
// brackets and star that an English rendering writes as "[ ]" and "*".
inline bool HoldsJapaneseWriting(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF01 && code <= 0xFF9F) || code == 0x2605) {
      return true;
    }
  }
  return false;
}

struct Literal {
  std::string file;  // relative to the source folder
  int line;
  std::string text;  // adjacent literals joined
};

// Every ordinary string literal of `text` (adjacent ones joined, as the compiler joins them),
// outside comments, character literals and raw strings. A literal the reader cannot read ends
// the file's scan and is told in `errors`.
inline std::vector<Literal> LiteralsOf(std::string_view text, const std::string& file, std::vector<std::string>& errors) {
  std::vector<Literal> found;
  int line = 1;
  size_t i = 0;
  auto advance_to = [&](size_t to) {
    for (; i < to && i < text.size(); ++i) line += text[i] == '\n';
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const size_t end = text.find('\n', i);
      advance_to(end == std::string_view::npos ? text.size() : end);
      continue;
    }
    if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      advance_to(end == std::string_view::npos ? text.size() : end + 2);
      continue;
    }
    if (text[i] == '\'') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '\'' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      advance_to(j + 1);
      continue;
    }
    if (text[i] == 'R' && text.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      const size_t open = text.find('(', i);
      const std::string close = ")" + std::string(text.substr(i + 2, open - i - 2)) + "\"";
      const size_t end = open == std::string_view::npos ? open : text.find(close, open);
      advance_to(end == std::string_view::npos ? text.size() : end + close.size());
      continue;
    }
    if (text[i] != '"') {
      advance_to(i + 1);
      continue;
    }
    Literal literal{file, line, std::string()};
    while (i < text.size() && text[i] == '"') {
      const size_t end = ReadLiteral(text, i, literal.text);
      if (end == std::string_view::npos) {
        errors.push_back(file + ":" + std::to_string(line) + ": unreadable literal");
        return found;
      }
      advance_to(end);
      size_t k = i;
      while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k < text.size() && text[k] == '"') advance_to(k);
    }
    found.push_back(std::move(literal));
  }
  return found;
}

// The literals of every source file of the program (engine/, media/, app/), leaving out the
// catalogue's own table.
inline std::vector<Literal> ProgramLiterals(std::vector<std::string>& errors) {
  std::vector<Literal> all;
  const std::filesystem::path root = testsupport::SourceDir();
  const std::set<std::string> extensions = {".h", ".hpp", ".cpp", ".cc", ".c", ".inl"};
  for (const char* folder : {"engine", "media", "app"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (!item.is_regular_file() || !extensions.count(item.path().extension().string())) continue;
      const std::string name = std::filesystem::relative(item.path(), root).string();
      if (name.rfind("engine/messages/", 0) == 0) continue;
      std::ifstream in(item.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      std::vector<Literal> found = LiteralsOf(buffer.str(), name, errors);
      all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  return all;
}

}  // namespace program_source
