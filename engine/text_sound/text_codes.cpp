#include "engine/text_sound/text_codes.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// Length byte of the current form for each code of the two-byte form; 0 for no such code.
constexpr std::array<uint8_t, 64> TwoByteLengths() {
  std::array<uint8_t, 64> lengths{};
  for (uint8_t code : {0x01, 0x05, 0x06, 0x09, 0x20, 0x0b, 0x0e, 0x0f, 0x10, 0x13, 0x14, 0x15, 0x17, 0x1a, 0x1b}) {
    lengths[code] = 2;
  }
  lengths[0x07] = 3;
  for (uint8_t code : {0x11, 0x12}) lengths[code] = 4;
  for (uint8_t code : {0x03, 0x04, 0x16, 0x1e, 0x18, 0x19, 0x1d, 0x1f}) lengths[code] = 5;
  for (uint8_t code : {0x02, 0x0c}) lengths[code] = 6;
  return lengths;
}
constexpr std::array<uint8_t, 64> kTwoByteLengths = TwoByteLengths();

// The typed form of a parameterless sequence 01 02 code; empty for codes that stay coded.
std::string_view TypedForm(uint8_t code) {
  switch (code) {
    case kCodeBackslash: return "\\";
    case kCodeOutlineOn: return "\\E";
    case kCodeOutlineOff: return "\\N";
    case kCodeRuby: return "\\r[";
    case kCodeInstantEnd: return "\\<";
    case kCodePause: return "\\.";
    case kCodeKeyWait: return "\\!";
    case kCodeAlignLeft: return "<L>";
    case kCodeAlignCentre: return "<C>";
    case kCodeAlignRight: return "<R>";
    case kCodeImage: return "\\img[";
    case kCodeAntialiasOn: return "\\A+";
    case kCodeAntialiasOff: return "\\A-";
    case kCodeInstantStart: return "\\>";
    case kCodeImageNearest: return "\\imgS[";
    case kCodeShadowOn: return "\\sh+";
    case kCodeShadowOff: return "\\sh-";
    default: return {};
  }
}

// Whether a sequence 01 05 code is removed when a coded text becomes a plain one.
bool RemovedWhenPlain(uint8_t code) {
  switch (code) {
    case kCodeFontSize: case kCodeIcon: case kCodeMoveX: case kCodeMoveY: case kCodeSetX: case kCodeSetY:
    case kCodeIconNearest: case kCodeOutlineColour: case kCodeOutlineWidth: case kCodeShadowColour:
      return true;
    default:
      return false;
  }
}

constexpr char kLead = '\x01';

// The typed form that the three bytes 01 02 c stand for; empty for none.
std::string_view TypedFormAt(int first, int second, int third) {
  if (first != kLead || second != 0x02 || third < 0) return {};
  return TypedForm(static_cast<uint8_t>(third));
}

// Whether the three bytes 01 05 c start a sequence that leaves a plain text.
bool RemovedAt(int first, int second, int third) {
  return first == kLead && second == 0x05 && third >= 0 && RemovedWhenPlain(static_cast<uint8_t>(third));
}

}  // namespace

std::string ExpandEscapeBytes(std::string_view text) {
  if (text.find(kLead) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 4);
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    const uint8_t length = text[i] == kLead && next < kTwoByteLengths.size() ? kTwoByteLengths[next] : 0;
    if (length == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    // 01 code becomes 01 L code; the L - 2 parameter bytes behind it are copied unexamined (a
    // cut sequence copies what is left).
    out.push_back(kLead);
    out.push_back(static_cast<char>(length));
    out.push_back(static_cast<char>(next));
    const size_t params = std::min<size_t>(length - 2u, text.size() - (i + 2));
    out.append(text.substr(i + 2, params));
    i += 2 + params;
  }
  return out;
}

// The written forms are searched for from the text's start again after every change. Writing
// a form back never makes a new sequence: a form holds no 0x01 or 0x02. So the first step,
// all of them, is one walk from the start. Removing a sequence joins the bytes on either side
// of it: sequences can then start at the last two bytes before it only, and searching on from
// there finds what searching from the start would.
std::string UnescapeControlCodes(std::string_view text) {
  std::string typed;
  typed.reserve(text.size() + text.size() / 2 + 8);
  for (size_t i = 0; i < text.size();) {
    const std::string_view form =
        i + 2 < text.size() ? TypedFormAt(text[i], text[i + 1], static_cast<uint8_t>(text[i + 2])) : std::string_view();
    if (!form.empty()) {
      typed.append(form);
      i += 3;
    } else {
      typed.push_back(text[i++]);
    }
  }
  // The text stands as `out` (done) followed by typed[i...].
  std::string out;
  out.reserve(typed.size());
  size_t i = 0;
  // The byte at k from the place where `out` ends; -1 past either end.
  const auto at = [&](ptrdiff_t k) -> int {
    if (k < 0) return -k <= static_cast<ptrdiff_t>(out.size()) ? static_cast<uint8_t>(out[out.size() + k]) : -1;
    return i + static_cast<size_t>(k) < typed.size() ? static_cast<uint8_t>(typed[i + k]) : -1;
  };
  // Takes `n` bytes from k (at most two bytes before the end of `out`) away.
  const auto take = [&](ptrdiff_t k, size_t n) {
    const size_t from_out = static_cast<size_t>(-std::min<ptrdiff_t>(k, 0));
    out.resize(out.size() - from_out);
    i = std::min(typed.size(), i + (n - std::min(n, from_out)) + static_cast<size_t>(std::max<ptrdiff_t>(k, 0)));
  };
  while (i < typed.size()) {
    if (!RemovedAt(at(0), at(1), at(2))) {
      out.push_back(typed[i++]);
      continue;
    }
    take(0, 6);  // a sequence cut short takes the rest of the text
    // The join may start sequences: a form first, then a removal, which joins again.
    for (bool joined = true; joined;) {
      joined = false;
      for (const ptrdiff_t k : {-2, -1}) {
        const std::string_view form = TypedFormAt(at(k), at(k + 1), at(k + 2));
        if (form.empty()) continue;
        take(k, 3);
        out.append(form);
        break;
      }
      for (const ptrdiff_t k : {-2, -1}) {
        if (!RemovedAt(at(k), at(k + 1), at(k + 2))) continue;
        take(k, 6);
        joined = true;
        break;
      }
    }
  }
  return out;
}

std::string UnescapeBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kLead && i + 2 < text.size() && text[i + 1] == '\x02' && text[i + 2] == '\x01') {
      out.push_back('\\');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void AppendBareCode(std::string& out, uint8_t code) {
  out.push_back(kLead);
  out.push_back('\x02');
  out.push_back(static_cast<char>(code));
}

void AppendNumberCode(std::string& out, uint8_t code, int32_t value, int digits, bool end_byte) {
  out.push_back(kLead);
  out.push_back(static_cast<char>(2 + digits + (end_byte ? 1 : 0)));
  out.push_back(static_cast<char>(code));
  const uint32_t v = static_cast<uint32_t>(value);
  if (digits == 3) {
    out.push_back(static_cast<char>(v / 4096 + kDigitBase));
    out.push_back(static_cast<char>(v / 64 % 64 + kDigitBase));
  } else {
    out.push_back(static_cast<char>(v / 64 + kDigitBase));
  }
  out.push_back(static_cast<char>(v % 64 + kDigitBase));
  if (end_byte) out.push_back(kLead);
}

void AppendByteCode(std::string& out, uint8_t code, uint8_t value, bool end_byte) {
  out.push_back(kLead);
  out.push_back(static_cast<char>(3 + (end_byte ? 1 : 0)));
  out.push_back(static_cast<char>(code));
  out.push_back(static_cast<char>(value));
  if (end_byte) out.push_back(kLead);
}

}  // namespace engine
