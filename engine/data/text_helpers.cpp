/*
 * Searches, cuts, strips and converts byte texts in which a 0x01 may begin a control sequence.
 * ReplaceAll walks its text through FindSubstring, so both treat sequences alike, and the
 * short-pattern search and StripTextCodes share one rule for where a sequence ends.
 * WholeCharactersWithin measures sequences with its own arithmetic while it weighs each step
 * against a limit. The number, Base64, form-encoding and file-name functions give control
 * sequences no special treatment. Only IntToText keeps state between calls.
 */
#include "engine/data/text_helpers.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace engine {
namespace text_helpers_detail {

// Where the scan goes on after the control sequence that starts at i (a 0x01).
size_t AfterControlSequence(std::string_view text, size_t i) {
  // A 0x01 as the last byte has no length byte, so the sequence runs to the end.
  if (i + 1 >= text.size()) return text.size();
  const size_t length = static_cast<uint8_t>(text[i + 1]);
  // With i = 4 and L = 2 the scan resumes at 7, past bytes 4, 5 and 6. Even L = 0 moves on by one
  // byte, so a loop built on this cannot stall.
  return std::min(text.size(), i + length + 1);
}

// The position after the next c at or after i, or the end.
size_t PastNext(std::string_view text, size_t i, char c) {
  const size_t found = text.find(c, std::min(i, text.size()));
  return found == std::string_view::npos ? text.size() : found + 1;
}

bool CaseEquals(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters of b as a has. Only
  // ASCII letters are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

}  // namespace text_helpers_detail

int FindSubstring(std::string_view text, std::string_view pattern, int start) {
  if (pattern.empty() || start < 0 || static_cast<size_t>(start) > text.size()) return -1;
  if (pattern.size() > 3) {
    // The C library's search takes time in proportion to the texts' lengths (the string's
    // own find may take their product, minutes for a long periodic text).
    const char* from = text.data() + start;
    const void* found = memmem(from, text.size() - static_cast<size_t>(start), pattern.data(), pattern.size());
    return found == nullptr ? -1 : static_cast<int>(static_cast<const char*>(found) - text.data());
  }
  // A short pattern could match a length or code byte by chance. One that begins with 0x01 looks
  // for the sequences themselves, so none may be skipped for it.
  const bool skip_sequences = pattern[0] != '\x01';
  size_t i = static_cast<size_t>(start);
  while (i < text.size()) {
    if (skip_sequences && text[i] == '\x01') {
      i = text_helpers_detail::AfterControlSequence(text, i);
      continue;
    }
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement, size_t limit) {
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), limit));
  int from = 0;
  for (int found; (found = FindSubstring(text, search, from)) >= 0;) {
    out.append(text.substr(from, found - from));
    out.append(replacement);
    from = found + static_cast<int>(search.size());
    // Once the limit is reached, the text after this match is dropped, not copied.
    if (out.size() >= limit) return out;
  }
  out.append(text.substr(from));
  return out;
}

size_t WholeCharactersWithin(std::string_view text, size_t limit) {
  // Past this test the text is longer than limit, so text[at] with at < limit is in range.
  if (text.size() <= limit) return text.size();
  size_t at = 0;
  while (at < limit) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    size_t step = 1;
    if (lead == 0x01) {
      // The 0x01 and its length byte count as two bytes even when L is 0, so a cut never parts
      // them.
      step = at + 1 < text.size() ? std::max<size_t>(2, static_cast<uint8_t>(text[at + 1]) + size_t{1}) : 2;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      step = 4;
    } else if (lead >= 0xE0) {
      step = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
      step = 2;
    }
    // With three-byte characters and a limit of 7, at goes to 3 and 6; then 3 > 1 ends the loop
    // and 6 is returned.
    if (step > limit - at) break;
    at += step;
  }
  return at;
}

int32_t DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping in the loop keeps long digit runs from overflowing. The cap is one above the largest
    // int32_t so that a minus sign can still reach -2147483648; the positive case is lowered
    // afterwards.
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<int32_t>(value);
}

std::string StripTextCodes(std::string_view text) {
  using namespace text_helpers_detail;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x01') {
      out.push_back(text[i++]);
      continue;
    }
    const uint8_t code = i + 2 < text.size() ? static_cast<uint8_t>(text[i + 2]) : 0;
    const size_t after_head = AfterControlSequence(text, i);
    if (code == kControlCodeRuby) {
      // In 01 02 09 "AB,c]" the head ends at 3 and the comma is at 5, so "AB" is kept and the scan
      // resumes at 8, behind the "]". Without a comma the whole rest counts as base text.
      const size_t comma = std::min(text.find(',', after_head), text.size());
      out.append(text.substr(after_head, comma - after_head));
      i = PastNext(text, comma, ']');
    } else if (code == kControlCodeImage || code == kControlCodeImageScaled) {
      i = PastNext(text, after_head, ']');
    } else {
      i = after_head;
    }
  }
  return out;
}

const char* IntToText(int32_t value) {
  static std::array<std::array<char, 256>, 10> ring;
  static int index = 0;
  // All callers share the ring: the tenth call after this one overwrites the returned text, so
  // keep a copy for longer use.
  index = (index + 1) % 10;
  std::snprintf(ring[index].data(), ring[index].size(), "%d", value);
  return ring[index].data();
}

std::string EncodeBase64(const void* bytes, size_t count) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t left = count - i;
    // Missing bytes count as 0 and their digits become "=". The single byte 0x4D gives the group
    // 0x4D0000, digits 19 and 16, and so "TQ==".
    const uint32_t group = in[i] << 16 | (left > 1 ? in[i + 1] << 8 : 0) | (left > 2 ? in[i + 2] : 0);
    out.push_back(kDigits[group >> 18]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(left > 1 ? kDigits[(group >> 6) & 63] : '=');
    out.push_back(left > 2 ? kDigits[group & 63] : '=');
  }
  return out;
}

std::string UrlEncodeForm(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    // The unsigned value keeps byte >> 4 within 0 to 15 for bytes from 0x80 up, where a signed
    // char would give a negative index.
    const uint8_t byte = static_cast<uint8_t>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || std::string_view("&*-.=_").find(c) != std::string_view::npos;
    if (kept) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

bool IsMovieFileName(std::string_view name) {
  // The size test must come first, or size() - 4 would wrap around for shorter names.
  if (name.size() <= 3 || name[name.size() - 4] != '.') return false;
  const std::string_view extension = name.substr(name.size() - 3);
  for (std::string_view movie : {"AVI", "MP4", "MPG", "OGV"}) {
    if (text_helpers_detail::CaseEquals(extension, movie)) return true;
  }
  return false;
}

}  // namespace engine
