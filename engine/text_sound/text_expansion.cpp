#include "engine/text_sound/text_expansion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/text_codes.h"
#include "media/core/char_code.h"

namespace engine {
namespace {

constexpr int32_t kPassLimit = 2;
// The bytes of a text that a report of its cut shows.
constexpr size_t kReportedTextBytes = 64;

bool IsReference(int32_t kind) { return kind >= 10 && kind <= 52; }

// Whether the typed form `form` starts at `at` (all of it inside the text).
bool FormAt(std::string_view text, size_t at, std::string_view form) {
  return at + form.size() <= text.size() && text.compare(at, form.size(), form) == 0;
}

struct Form {
  std::string_view text;
  int32_t kind;
};

// The token of the backslash at `i`; 0 when the backslash stays an ordinary character.
int32_t BackslashKind(std::string_view text, size_t i) {
  const size_t at = i + 1;
  const char c = at < text.size() ? text[at] : '\0';
  auto first = [&](std::initializer_list<Form> forms) {
    for (const Form& form : forms) {
      if (FormAt(text, at, form.text)) return form.kind;
    }
    return 0;
  };
  switch (c) {
    case '!': return 117;
    case '.': return 116;
    case '<': return 113;
    case '>': return 112;
    case 'E': return 105;
    case 'N': return 106;
    case '^': return 120;
    case '\\': return 1;
    case '-': return first({{"-[", 107}});
    case 'A': return first({{"A+", 132}, {"A-", 133}});
    case 'a': return first({{"ax[", 135}, {"ay[", 136}});
    case 'b': return first({{"bx[", 146}});
    case 'c': return first({{"cself[", 31}, {"c[", 101}, {"cE[", 141}, {"cS[", 144}, {"cdb[", 51}});
    case 'f': return first({{"f[", 103}, {"font[", 102}, {"f+[", 147}});
    case 'i': return first({{"i[", 126}, {"img[", 127}, {"iS[", 137}, {"imgS[", 142}, {"isize[", 145}});
    case 'm': return first({{"m[", 104}, {"mx[", 130}, {"my[", 131}});
    case 'p': return at + 4 < text.size() ? first({{"pic[", 150}}) : 0;
    case 'r': return first({{"r[", 108}});
    case 's':
      return first({{"s[", 20}, {"sdb[", 52}, {"self[", 30}, {"sh+", 148}, {"sh-", 149}, {"sp[", 114},
                    {"space[", 122}, {"sys[", 40}, {"sysS[", 41}});
    case 'u': return first({{"udb[", 50}});
    case 'v':
      if (at + 2 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '[') {
        return 10 + (text[at + 1] - '0');
      }
      return first({{"v[", 10}});
    case 'w': return first({{"wE[", 143}});
    default: return 2;
  }
}

// Bytes of a code's typed form, from its first character through its "[" when it has one.
size_t FormLength(int32_t kind) {
  switch (kind) {
    case 2: case 100: return 1;
    case 1: case 105: case 106: case 112: case 113: case 116: case 117: case 120: return 2;
    case 10: case 20: case 101: case 103: case 104: case 107: case 108: case 123: case 124: case 125:
    case 126: case 132: case 133: return 3;
    case 114: case 130: case 131: case 135: case 136: case 137: case 141: case 143: case 144: case 146:
    case 147: case 148: case 149: return 4;
    case 40: case 50: case 51: case 52: case 127: case 150: return 5;
    case 30: case 41: case 102: case 142: return 6;
    case 31: case 122: case 145: return 7;
    default: return kind >= 11 && kind <= 19 ? 4 : 1;
  }
}

// The report for a code written with "[" whose "]" is missing.
const char* MissingCloseMessage(int32_t kind) {
  if (kind >= 11 && kind <= 19) return MessageCatalog::TextUtf8("エラー：\\v?の「]」が見つかりません");
  switch (kind) {
    case 10: return MessageCatalog::TextUtf8("エラー：\\v[の「]」が見つかりません");
    case 20: return MessageCatalog::TextUtf8("エラー：\\sの「]」が見つかりません");
    case 30: return MessageCatalog::TextUtf8("エラー：\\selfの「]」が見つかりません");
    case 31: return MessageCatalog::TextUtf8("エラー：\\cselfの「]」が見つかりません");
    case 40: return MessageCatalog::TextUtf8("エラー：\\sysの「]」が見つかりません");
    case 41: return MessageCatalog::TextUtf8("エラー：\\sysSの「]」が見つかりません");
    case 101: return MessageCatalog::TextUtf8("エラー：\\cの「]」が見つかりません");
    case 102: return MessageCatalog::TextUtf8("エラー：\\fontの「]」が見つかりません");
    case 103: return MessageCatalog::TextUtf8("エラー：\\fの「]」が見つかりません");
    case 104: return MessageCatalog::TextUtf8("エラー：\\mの「]」が見つかりません");
    case 107: return MessageCatalog::TextUtf8("エラー：\\-の「]」が見つかりません");
    case 114: return MessageCatalog::TextUtf8("エラー：\\spの「]」が見つかりません");
    case 122: return MessageCatalog::TextUtf8("エラー：\\spaceの「]」が見つかりません");
    case 126: case 137: return MessageCatalog::TextUtf8("エラー：\\iの「]」が見つかりません");
    case 130: return MessageCatalog::TextUtf8("エラー：\\mxの「]」が見つかりません");
    case 131: return MessageCatalog::TextUtf8("エラー：\\myの「]」が見つかりません");
    case 135: return MessageCatalog::TextUtf8("エラー：\\axの「]」が見つかりません");
    case 136: return MessageCatalog::TextUtf8("エラー：\\ayの「]」が見つかりません");
    case 141: return MessageCatalog::TextUtf8("エラー：\\cE[の「]」が見つかりません");
    case 143: return MessageCatalog::TextUtf8("エラー：\\wE[の「]」が見つかりません");
    case 144: return MessageCatalog::TextUtf8("エラー：\\cS[の「]」が見つかりません");
    case 145: return MessageCatalog::TextUtf8("エラー：\\isize[の「]」が見つかりません");
    case 146: return MessageCatalog::TextUtf8("エラー：\\bx[の「]」が見つかりません");
    case 147: return MessageCatalog::TextUtf8("エラー：\\f+[の「]」が見つかりません");
    case 150: return MessageCatalog::TextUtf8("エラー：\\pic[の「]」が見つかりません");
    default: return nullptr;
  }
}

void Report(const char* message, const std::string& detail = std::string()) {
  DataServices& services = GetDataServices();
  services.ReportError(message, detail, services.ErrorLocation());
}

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

// The C library's decimal reading of the bytes `at(from)` to `at(size - 1)`: white space, a
// sign, digits (saturating).
template <typename ByteAt>
int32_t ReadDecimal(size_t from, size_t size, ByteAt at) {
  size_t t = from;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (t < size && space(at(t))) ++t;
  bool negative = false;
  if (t < size && (at(t) == '+' || at(t) == '-')) negative = at(t++) == '-';
  int64_t value = 0;
  for (; t < size && at(t) >= '0' && at(t) <= '9'; ++t) {
    value = std::min<int64_t>(value * 10 + (at(t) - '0'), int64_t{1} << 32);
  }
  return Saturate(negative ? -value : value);
}

// The rest of the text behind the token being handled. It grows at its front: the buffer keeps
// room before the text, so that replacing the front costs only the bytes replaced.
// The tail keeps at most `limit` bytes: what lies further behind can never reach the expanded
// text, which is cut at that length, so it is dropped (and a code never finds its "]" or ":"
// there).
// The searches for "]" and ":" remember what they found: stretches that hold no such mark up to
// one that ends them, and where none lies up to the tail's end. The codes search from their own
// front, mostly find what they look for near it and take it away, and a search that ends in a
// stretch already searched takes its answer from there, so every byte is searched about once.
class Tail {
 public:
  explicit Tail(size_t limit) : limit_(limit) {}
  size_t size() const { return back_ - front_; }
  // Whether bytes beyond the limit were dropped.
  bool Cut() const { return cut_; }
  char At(size_t t) const { return buffer_[front_ + t]; }
  // Puts the text before the tail and drops what then lies beyond the limit; of a text longer
  // than the limit only its first `limit` bytes are put.
  void PushFront(std::string_view text) {
    if (text.size() >= limit_) {
      cut_ = cut_ || text.size() > limit_ || size() != 0;
      DropFront(size());
      text = text.substr(0, limit_);
    }
    if (text.empty()) return;
    MakeRoom(text.size());
    const size_t old_front = front_;
    front_ -= text.size();
    std::memcpy(buffer_.get() + front_, text.data(), text.size());
    // What was learnt of the bytes before the old front no longer holds.
    for (MarkSearch* search : {&closes_, &colons_}) {
      for (Stretch& stretch : search->stretches) {
        if (stretch.at == kNowhere || stretch.at < old_front) {
          stretch = Stretch();
        } else {
          stretch.from = std::max(stretch.from, old_front);
        }
      }
      if (search->none_from != kNowhere) search->none_from = std::max(search->none_from, old_front);
    }
    if (size() > limit_) {
      cut_ = true;
      back_ = front_ + limit_;
    }
  }
  void DropFront(size_t n) {
    if (n >= size()) {
      // Nothing is left: the whole buffer is room again.
      front_ = back_ = capacity_;
      closes_ = MarkSearch(']');
      colons_ = MarkSearch(':');
      return;
    }
    front_ += n;
  }
  void Replace(size_t n, std::string_view text) {
    DropFront(n);
    PushFront(text);
  }
  static constexpr size_t kNone = std::string::npos;
  size_t FindClose(size_t from) { return Find(closes_, from); }
  size_t FindColon(size_t from) { return Find(colons_, from); }
  int32_t DecimalAt(size_t from) const {
    return ReadDecimal(from, size(), [this](size_t t) { return At(t); });
  }
  // Appends at most `bytes` of the tail's front to `out`.
  void AppendTo(std::string& out, size_t bytes) const { out.append(buffer_.get() + front_, std::min(bytes, size())); }
  // Room for `bytes` more before the front.
  void Reserve(size_t bytes) { MakeRoom(std::min(bytes, 2 * limit_)); }

 private:
  static constexpr size_t kNowhere = std::numeric_limits<size_t>::max();
  // Buffer positions: no mark from `from` up to the mark at `at`.
  struct Stretch {
    size_t from = kNowhere, at = kNowhere;
  };
  struct MarkSearch {
    explicit MarkSearch(char searched) : mark(searched) {}
    char mark;
    Stretch stretches[2];
    int last = 0;                 // the stretch learnt or used last
    size_t none_from = kNowhere;  // no mark from here to the tail's end
  };

  // Room for `bytes` before the front: the kept bytes move to the buffer's end, or to a larger
  // buffer's, so that at least as much room again lies before them and the moves cost as much
  // as the bytes pushed, all told.
  void MakeRoom(size_t bytes) {
    if (front_ >= bytes) return;
    const size_t kept = size();
    const size_t needed = bytes + std::max(kept, bytes) + kSpareRoom + kept;
    if (needed > capacity_) {
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(needed);
      if (kept != 0) std::memcpy(larger.get() + needed - kept, buffer_.get() + front_, kept);
      buffer_ = std::move(larger);
      capacity_ = needed;
    } else if (kept != 0) {
      std::memmove(buffer_.get() + capacity_ - kept, buffer_.get() + front_, kept);
    }
    const size_t moved = capacity_ - kept - front_;
    for (MarkSearch* search : {&closes_, &colons_}) {
      for (Stretch& stretch : search->stretches) {
        if (stretch.at == kNowhere || stretch.at < front_ || stretch.at >= back_) {
          stretch = Stretch();
        } else {
          stretch.from = std::max(stretch.from, front_) + moved;
          stretch.at += moved;
        }
      }
      if (search->none_from != kNowhere) search->none_from = std::max(search->none_from, front_) + moved;
    }
    front_ += moved;
    back_ = capacity_;
  }
  // The first mark at or behind `from` (tail positions).
  size_t Find(MarkSearch& search, size_t from) {
    const size_t at = front_ + from;
    if (at >= back_) return kNone;
    size_t stop = back_;
    if (search.none_from != kNowhere) {
      if (at >= search.none_from) return kNone;
      stop = std::min(stop, search.none_from);
    }
    // A stretch that holds the place answers at once; one that starts behind it ends the search.
    int ahead = -1;
    for (int i = 0; i < 2; ++i) {
      const Stretch& stretch = search.stretches[i];
      if (stretch.at == kNowhere || stretch.at < front_ || stretch.at >= back_) continue;
      const size_t start = std::max(stretch.from, front_);
      if (start <= at && at <= stretch.at) {
        search.last = i;
        return stretch.at - front_;
      }
      if (start > at && start < stop) {
        stop = start;
        ahead = i;
      }
    }
    const char* const hit = static_cast<const char*>(std::memchr(buffer_.get() + at, search.mark, stop - at));
    if (hit != nullptr) {
      search.last = 1 - search.last;
      search.stretches[search.last] = Stretch{at, static_cast<size_t>(hit - buffer_.get())};
      return search.stretches[search.last].at - front_;
    }
    if (ahead >= 0) {
      search.last = ahead;
      search.stretches[ahead].from = at;
      return search.stretches[ahead].at - front_;
    }
    search.none_from = at;
    return kNone;
  }
  static constexpr size_t kSpareRoom = 256;
  size_t limit_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t front_ = 0, back_ = 0;  // the tail is buffer_[front_, back_)
  bool cut_ = false;
  MarkSearch closes_ = MarkSearch(']');
  MarkSearch colons_ = MarkSearch(':');
};

struct PassState {
  const TextExpansionSettings& settings;
  size_t limit;  // the longest text a pass gives
  int32_t passes = 1;
  bool cut = false;  // a pass reached the limit
};

// A database reference at the front of the tail.
void ExpandDatabaseReference(Tail& tail, int32_t kind, PassState& state) {
  static constexpr int32_t kBases[] = {1000, 1100, 1300};
  Database& database = kind == 50 ? UserDatabase() : kind == 51 ? VariableDatabase() : SystemDatabase();
  const size_t arg = FormLength(kind);
  const int32_t t = tail.DecimalAt(arg);
  const size_t first_colon = tail.FindColon(0);
  const size_t second_colon = first_colon == Tail::kNone ? Tail::kNone : tail.FindColon(first_colon + 1);
  const size_t last_start = second_colon != Tail::kNone ? second_colon + 1
                            : first_colon != Tail::kNone ? first_colon + 1
                                                         : arg;
  const size_t close = tail.FindClose(last_start);
  if (close == Tail::kNone) {
    Report(MessageCatalog::TextUtf8("エラー：\\?dbの「]」が見つかりません"));
    return;
  }
  std::string value;
  if (first_colon == Tail::kNone) {
    value = database.TypeName(t);
  } else if (second_colon == Tail::kNone) {
    value = database.DataName(t, tail.DecimalAt(first_colon + 1), 0);
    state.passes = kPassLimit;
  } else {
    const int32_t d = tail.DecimalAt(first_colon + 1);
    const int32_t item = tail.DecimalAt(second_colon + 1);
    const int32_t id = Saturate((int64_t{kBases[kind - 50]} + t) * 10000 * 100 + int64_t{d} * 100 + item);
    VariableStore& store = GetVariableStore();
    value = store.GetString(id);
    if (value == "<<ERROR>>") {
      value = IntToText(store.GetNumber(id));
    } else {
      state.passes = kPassLimit;
    }
  }
  tail.Replace(close + 1, value);
}

// The replacement of a reference whose number is `n`.
std::string ReferenceValue(int32_t kind, int32_t n, const TextExpansionSettings& settings) {
  VariableStore& store = GetVariableStore();
  switch (kind) {
    case 10: return IntToText(store.GetNumber(Saturate(int64_t{2000000} + n)));
    case 20: return store.GetString(Saturate(int64_t{3000000} + n));
    case 30:
      store.mapOverride = settings.map_id;
      return IntToText(store.GetNumber(Saturate(int64_t{1000000} + int64_t{settings.event_id} * 10 + n)));
    case 31: {
      const int32_t id = Saturate(int64_t{15000000} + int64_t{settings.common_event_id} * 100 + n);
      return n >= 5 && n <= 9 ? store.GetString(id) : std::string(IntToText(store.GetNumber(id)));
    }
    case 40: return IntToText(store.GetNumber(Saturate(int64_t{9000000} + n)));
    case 41: return store.GetString(Saturate(int64_t{9900000} + n));
    case 150: return GetEventNeighbours().pictures->PictureText(n);
    default: {
      const int32_t set = kind - 10;  // the spare variable sets 1 to 9
      return IntToText(store.GetNumber(Saturate(int64_t{2000000} + int64_t{set} * 100000 + n)));
    }
  }
}

// The coded sequence of a display code written with "[" whose number is `n`.
std::string DisplaySequence(int32_t kind, int32_t n) {
  std::string out;
  switch (kind) {
    case 101:
      if (n > 9999) {
        Report(MessageCatalog::TextUtf8("エラー：\\cの[]内は9999以下までしか受け付けません"),
               FillMessage(MessageCatalog::TextUtf8("指定色 > %d"), {IntToText(n)}));
      }
      AppendNumberCode(out, kCodeColour, Clamp(n, 0, 9999), 3, true);
      break;
    case 102: {
      if (n < 0 || n > 3) Report(MessageCatalog::TextUtf8("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"));
      // The low 8 bits of n + 14, kept at 14 or more so that the byte never reads as a
      // sequence start, line break or end of text.
      const uint8_t byte = static_cast<uint8_t>(static_cast<uint32_t>(n) + kDigitBase);
      AppendByteCode(out, kCodeFontSlot, std::max<uint8_t>(byte, kDigitBase), true);
      break;
    }
    case 103: AppendNumberCode(out, kCodeFontSize, Clamp(n, 2, 999), 2, true); break;
    case 104: AppendNumberCode(out, kCodeLineHeight, Clamp(n, 1, std::max(1, ScreenWidth())), 2, true); break;
    case 107:
      if ((n < -100 || n > 100) && TestPlayRunning()) {
        Report(MessageCatalog::TextUtf8("エラー：\\-の数値が-100～100の範囲を超えています"));
      }
      AppendByteCode(out, kCodeCharSpacing, static_cast<uint8_t>(Clamp(n, -100, 100) + 120), false);
      break;
    case 114: AppendNumberCode(out, kCodeSpeed, n <= 0 ? 65535 : std::min(n, 60000), 3, true); break;
    case 122: AppendNumberCode(out, kCodeLineSpacing, Clamp(int64_t{n} + 1000, 0, 2000), 2, false); break;
    case 126: AppendNumberCode(out, kCodeIcon, Clamp(n, 0, 9999), 3, false); break;
    case 137: AppendNumberCode(out, kCodeIconNearest, Clamp(n, 0, 9999), 3, false); break;
    case 130: case 131: case 135: case 136: case 146: case 147: {
      const uint8_t code = kind == 130 ? kCodeMoveX : kind == 131 ? kCodeMoveY : kind == 135 ? kCodeSetX
                           : kind == 136 ? kCodeSetY : kind == 146 ? kCodeLineStartX : kCodeFontSizeStep;
      AppendNumberCode(out, code, Clamp(int64_t{n} + 5000, 0, 10000), 2, true);
      break;
    }
    case 141: AppendNumberCode(out, kCodeOutlineColour, Clamp(n, -1, 9999) + 1, 3, false); break;
    case 144: AppendNumberCode(out, kCodeShadowColour, Clamp(n, -1, 9999) + 1, 3, false); break;
    case 143: AppendNumberCode(out, kCodeOutlineWidth, Clamp(n, 1, 5), 2, true); break;
    case 145: AppendNumberCode(out, kCodeIconSize, Clamp(n, 0, 999), 3, false); break;
    default: break;
  }
  return out;
}

// The code of a parameterless display code; 0 for the others.
uint8_t BareCode(int32_t kind) {
  switch (kind) {
    case 1: case 2: return kCodeBackslash;
    case 105: return kCodeOutlineOn;
    case 106: return kCodeOutlineOff;
    case 108: return kCodeRuby;
    case 112: return kCodeInstantStart;
    case 113: return kCodeInstantEnd;
    case 116: return kCodePause;
    case 117: return kCodeKeyWait;
    case 120: return kCodeCloseRequest;
    case 123: return kCodeAlignLeft;
    case 124: return kCodeAlignCentre;
    case 125: return kCodeAlignRight;
    case 127: return kCodeImage;
    case 142: return kCodeImageNearest;
    case 132: return kCodeAntialiasOn;
    case 133: return kCodeAntialiasOff;
    case 148: return kCodeShadowOn;
    case 149: return kCodeShadowOff;
    default: return 0;
  }
}

// Handles the token at the front of the tail.
void ExpandToken(Tail& tail, int32_t kind, PassState& state) {
  if (kind == 100) {
    tail.DropFront(1);
    return;
  }
  if (kind >= 50 && kind <= 52) {
    ExpandDatabaseReference(tail, kind, state);
    return;
  }
  if (const uint8_t code = BareCode(kind)) {
    std::string sequence;
    AppendBareCode(sequence, code);
    tail.Replace(FormLength(kind), sequence);
    return;
  }
  const size_t close = tail.FindClose(0);
  const int32_t n = tail.DecimalAt(FormLength(kind));
  size_t span = 2;
  if (close == Tail::kNone) {
    if (const char* message = MissingCloseMessage(kind)) Report(message);
  } else {
    span = close + 1;
  }
  if (kind == 20 && n >= 0 && n <= 999999) {
    // A string variable's text is put from where the variable keeps it.
    const std::vector<std::string>& strings = GetVariableStore().stringVariables;
    tail.Replace(span, static_cast<size_t>(n) < strings.size() ? std::string_view(strings[static_cast<size_t>(n)])
                                                               : std::string_view());
    return;
  }
  const std::string value =
      IsReference(kind) || kind == 150 ? ReferenceValue(kind, n, state.settings) : DisplaySequence(kind, n);
  tail.Replace(span, value);
}

// The first code from which on no code needs expanding, as the text before it comes to the
// limit whatever those codes give. A code whose "]" lies in its own text (up to the next code)
// reads nothing behind it, and what it gives is known at the least (a string variable's text,
// a number's one digit, a sequence's three bytes); the bytes such codes leave, counted up to the
// limit, make the codes behind them needless. A code that may read further (a database
// reference, which looks for its ":" anywhere behind it, or a code without its "]") sees the
// text behind it only up to the limit, so the count starts again behind it. A database reference
// may call for a second pass, so none may lie among the codes left out before the last pass.
// tokens.size() when every code is needed.
size_t FirstTokenPastLimit(std::string_view text, const std::vector<CodeToken>& tokens, size_t limit, bool last_pass) {
  const VariableStore& store = GetVariableStore();
  size_t least = tokens.empty() ? text.size() : tokens[0].position;
  size_t k = 0;
  for (; k < tokens.size() && least < limit; ++k) {
    const size_t at = tokens[k].position;
    const int32_t kind = tokens[k].kind;
    const size_t end = k + 1 < tokens.size() ? tokens[k + 1].position : text.size();
    size_t span = 1, value = 0;  // a carriage return gives nothing
    if (kind >= 50 && kind <= 52) {
      least = 0;
      continue;
    }
    if (BareCode(kind) != 0) {
      span = FormLength(kind);
      value = 3;  // 01 02 and the code
    } else if (kind != 100) {
      const size_t close = text.find(']', at);
      if (close == std::string_view::npos || close >= end) {
        least = 0;
        continue;
      }
      span = close + 1 - at;
      if (kind == 20) {
        const size_t from = at + FormLength(kind);
        const int64_t n = ReadDecimal(from, close, [text](size_t t) { return text[t]; });
        if (n >= 0 && n <= 999999 && static_cast<size_t>(n) < store.stringVariables.size()) {
          value = store.stringVariables[static_cast<size_t>(n)].size();
        }
      } else if ((kind >= 10 && kind <= 19) || kind == 30 || kind == 40) {
        value = 1;  // a number's digits
      } else if (kind >= 101 && kind != 150) {
        value = 3;  // a coded sequence
      }
    }
    least += (end - at) - span + value;
  }
  if (least < limit || k == tokens.size()) return tokens.size();
  for (size_t j = k; j < tokens.size() && !last_pass; ++j) {
    if (tokens[j].kind >= 50 && tokens[j].kind <= 52) return tokens.size();
  }
  return k;
}

std::string ExpandPass(const std::string& text, PassState& state, bool last_pass) {
  const std::vector<CodeToken> tokens = ScanTextCodes(text, state.settings.references_only);
  if (tokens.empty()) return text;
  Tail tail(state.limit);
  tail.Reserve(text.size() + text.size() / 2);
  // The codes from `first_left_out` on give what lies past the limit: they are left out.
  const size_t first_left_out = FirstTokenPastLimit(text, tokens, state.limit, last_pass);
  size_t cut = first_left_out < tokens.size() ? tokens[first_left_out].position : text.size();
  for (size_t k = first_left_out; k-- > 0;) {
    const size_t position = tokens[k].position;
    tail.PushFront(std::string_view(text).substr(position, cut - position));
    cut = position;
    ExpandToken(tail, tokens[k].kind, state);
  }
  std::string out;
  out.reserve(std::min(cut + tail.size(), state.limit));
  out.append(text, 0, cut);
  tail.AppendTo(out, state.limit - std::min(cut, state.limit));
  if (first_left_out == tokens.size() && !tail.Cut() && cut + tail.size() <= state.limit) return out;
  // The text reached the limit: it ends with the last whole character within it.
  out.resize(CharacterBoundaryWithin(out, state.limit));
  state.cut = true;
  return out;
}

// Whether the text holds any byte a code can start with (0x01, carriage return, "<" or the
// backslash): a text without them expands to itself. Sixteen bytes at a time where the
// processor allows it.
bool HasCodeBytes(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  const __m128i sequence = _mm_set1_epi8('\x01');
  const __m128i carriage = _mm_set1_epi8('\r');
  const __m128i angle = _mm_set1_epi8('<');
  const __m128i backslash = _mm_set1_epi8('\\');
  const auto hits = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, sequence), _mm_cmpeq_epi8(bytes, carriage)),
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, angle), _mm_cmpeq_epi8(bytes, backslash)));
  };
  for (; end - p >= 64; p += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(p), hits(p + 16)), _mm_or_si128(hits(p + 32), hits(p + 48)));
    if (_mm_movemask_epi8(any) != 0) return true;
  }
  for (; end - p >= 16; p += 16) {
    if (_mm_movemask_epi8(hits(p)) != 0) return true;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\x01' || *p == '\r' || *p == '<' || *p == '\\') return true;
  }
  return false;
}

// The length of the character each first byte starts, as the media layer judges it from that
// byte alone (1 for a byte that starts no character).
struct CharacterSteps {
  uint8_t step[256];
  CharacterSteps() {
    for (int b = 0; b < 256; ++b) {
      const char bytes[4] = {static_cast<char>(b), '\x80', '\x80', '\x80'};
      const int length = ZiDiv::CountCharBytes(bytes, ZiDiv::kCharCodeUtf8);
      step[b] = static_cast<uint8_t>(length > 0 ? length : 1);
    }
  }
};

// The scan's step per first byte: 0 for the bytes it looks at (0x01, carriage return, "<" and
// the backslash), else the length of the character that byte starts.
struct ScanSteps : CharacterSteps {
  ScanSteps() {
    for (uint8_t b : {uint8_t{0x01}, uint8_t{'\r'}, uint8_t{'<'}, uint8_t{'\\'}}) step[b] = 0;
  }
};

}  // namespace

std::vector<CodeToken> ScanTextCodes(std::string_view text, bool references_only) {
  std::vector<CodeToken> tokens;
  auto add = [&](size_t position, int32_t kind) {
    if (!references_only || IsReference(kind)) tokens.push_back({position, kind});
  };
  static const ScanSteps steps;
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    if (const uint8_t step = steps.step[static_cast<uint8_t>(text[i])]) {
      i += step;
      continue;
    }
    const char c = text[i];
    if (c == '\x01') {
      // A sequence without its length byte, or cut short, ends the text.
      if (i + 1 >= text.size()) break;
      i += static_cast<uint8_t>(text[i + 1]) + size_t{1};
      continue;
    }
    if (c == '\r') {
      if (!references_only) add(i, 100);
      ++i;
      continue;
    }
    if (c == '<' && i + 2 < text.size() && text[i + 2] == '>' &&
        (text[i + 1] == 'L' || text[i + 1] == 'C' || text[i + 1] == 'R')) {
      add(i, text[i + 1] == 'L' ? 123 : text[i + 1] == 'C' ? 124 : 125);
      i += 3;
      continue;
    }
    if (c == '\\') {
      const int32_t kind = BackslashKind(text, i);
      if (kind != 0) add(i, kind);
      i += kind == 1 ? 2 : 1;
      continue;
    }
    ++i;  // a "<" that starts no alignment code
  }
  return tokens;
}

std::string ExpandTextCodes(std::string_view text, const TextExpansionSettings& settings) {
  std::string current(text);
  if (settings.allow_number_line && !current.empty() && current[0] == '@') {
    const size_t line_feed = current.find('\n');
    if (line_feed == std::string::npos) {
      current.clear();
    } else {
      int32_t value = 0;
      if (line_feed - 1 <= 9) {
        value = DecimalValue(std::string_view(current).substr(1, line_feed - 1));
      } else {
        Report(MessageCatalog::TextUtf8("＠後に数字だけでなく、文字が入っている可能性があります"));
      }
      GetVariableStore().SetNumber(9000000, value);
      current.erase(0, line_feed + 1);
    }
  }
  if (settings.with_affixes) current = settings.prefix + current + settings.suffix;
  if (!HasCodeBytes(current)) return current;
  PassState state{settings, current.size() + kExpansionGrowthLimit};
  for (int32_t pass = 0; pass < state.passes && pass < kPassLimit; ++pass) {
    current = ExpandPass(current, state, pass == kPassLimit - 1);
  }
  if (state.cut && TestPlayRunning()) {
    // The report names the text as the command gave it, by its first characters.
    const size_t shown = CharacterBoundaryWithin(text, kReportedTextBytes);
    Report(MessageCatalog::TextUtf8("正常動作は保証できませんのでご了承ください"),
           MessageCatalog::TextUtf8("文字列:") + std::string(text.substr(0, shown)));
  }
  return current;
}

size_t CharacterBoundaryWithin(std::string_view text, size_t limit) {
  static const CharacterSteps steps;
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    // A coded sequence is 0x01, its length byte and as many bytes more as that byte says less one.
    const size_t step =
        lead != 0x01 ? steps.step[lead] : i + 1 < size ? std::max<size_t>(2, static_cast<uint8_t>(text[i + 1]) + size_t{1}) : 2;
    if (step > limit - i || step > size - i) return i;
    i += step;
  }
  return i;
}

}  // namespace engine
