/*
 * Names in folder searches are matched by one scan over UTF-8 bytes with a single backtrack point.
 * MatchWildcard tries the whole pattern first and may try a shortened one second; Match does the
 * scan, comparing through Fold and stepping over whole characters with CharLength.
 */
#include "media/file/wildcard.h"

namespace ZiDiv::wildcard_detail {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 character at `text[at]` (1 for a stray byte).
std::size_t CharLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
  return length;
}

// Greedy match with one backtrack point per star: linear in practice, never exponential.
bool Match(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && Fold(pattern[p]) == Fold(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest of the pattern starts over: "aab"
      // against "*ab" fails at n = 1, resumes there and matches.
      p = star + 1;
      resume += CharLength(name, resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace ZiDiv::wildcard_detail

namespace ZiDiv {

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool MatchWildcard(std::string_view name, std::string_view pattern) {
  if (wildcard_detail::Match(name, pattern)) return true;
  // For "readme" and "*.*" the first try finds no dot, so the second runs with "*".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return wildcard_detail::Match(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

}  // namespace ZiDiv
