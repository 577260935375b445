#include "engine/text_sound/expansion_tail.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

constexpr int64_t kNo = -1;
constexpr char kMarks[2] = {']', ':'};
// Values up to this many bytes are copied; longer ones are seen where they are kept (which also
// keeps a view off the texts that a string holds inside itself and moves when it is moved).
constexpr size_t kShortValue = 64;
constexpr size_t kStoreChunk = 64 * 1024;
// A reading of digits stops growing here, as the C library's does.
constexpr int64_t kSaturated = int64_t{1} << 32;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t Combine(int64_t value, int64_t run, size_t digits) {
  if (digits == 0) return value;
  if (value == 0) return run;
  if (digits >= 10) return kSaturated;
  int64_t scale = 1;
  for (size_t i = 0; i < digits; ++i) scale *= 10;
  return std::min(value * scale + run, kSaturated);
}

}  // namespace

// What is learnt of one long text: the positions of its "]" and ":" up to where it has been
// searched (each byte once, from its start), and the runs of blanks and digits read from given
// places.
struct ExpansionTail::SourceMarks {
  explicit SourceMarks(std::string_view source) : text(source) {}
  std::string_view text;
  std::vector<uint32_t> found[2];
  size_t searched = 0;
  std::unordered_map<size_t, size_t> blank_ends;
  std::unordered_map<size_t, DigitRun> digit_runs;

  // The first mark w at or behind `from` and before `to`; kNo when none.
  int64_t First(int w, size_t from, size_t to) {
    const std::vector<uint32_t>& list = found[w];
    const auto it = std::lower_bound(list.begin(), list.end(), static_cast<uint32_t>(std::min<size_t>(from, UINT32_MAX)));
    if (it != list.end()) return *it < to ? static_cast<int64_t>(*it) : kNo;
    for (size_t at = searched; at < to; ++at) {
      const char c = text[at];
      if (c == ']') {
        found[0].push_back(static_cast<uint32_t>(at));
      } else if (c == ':') {
        found[1].push_back(static_cast<uint32_t>(at));
      } else {
        continue;
      }
      if (c == kMarks[w] && at >= from) {
        searched = at + 1;
        return static_cast<int64_t>(at);
      }
    }
    searched = std::max(searched, to);
    return kNo;
  }
  size_t BlankEnd(size_t from) {
    const auto [it, added] = blank_ends.try_emplace(from, from);
    if (added) {
      size_t at = from;
      while (at < text.size() && IsBlank(text[at])) ++at;
      it->second = at;
    }
    return it->second;
  }
  DigitRun Digits(size_t from) {
    const auto [it, added] = digit_runs.try_emplace(from, DigitRun{from, 0, 0});
    if (added) it->second = ReadDigits(text, from, text.size());
    return it->second;
  }
  static DigitRun ReadDigits(std::string_view bytes, size_t from, size_t to) {
    DigitRun run{from, 0, 0};
    while (run.end < to && IsDigit(bytes[run.end])) {
      run.value = std::min(run.value * 10 + (bytes[run.end] - '0'), kSaturated);
      ++run.end;
    }
    run.digits = run.end - from;
    return run;
  }
};

struct ExpansionTail::Piece {
  const char* data;
  size_t size;
  int64_t at;           // the coordinate of data[0]
  SourceMarks* marks;   // null for a short piece, which is searched directly
  size_t offset;        // where data lies in the source of the marks
  int64_t mark[2];      // the coordinate of the piece's first "]" and ":"; kNo when none
  int64_t below[2];     // the nearest piece at or below this one holding a "]" and a ":"; kNo when none
};

ExpansionTail::ExpansionTail(std::string_view text, size_t limit)
    : text_(text), limit_(limit), front_(int64_t{1} << 62), back_(front_),
      text_marks_(std::make_unique<SourceMarks>(text)) {}

ExpansionTail::~ExpansionTail() = default;

ExpansionTail::Piece& ExpansionTail::At(int64_t index) { return pieces_[static_cast<size_t>(index - base_)]; }
const ExpansionTail::Piece& ExpansionTail::At(int64_t index) const {
  return pieces_[static_cast<size_t>(index - base_)];
}

ExpansionTail::SourceMarks& ExpansionTail::MarksOf(std::string_view source) {
  std::unique_ptr<SourceMarks>& marks = value_marks_[source.data()];
  if (marks == nullptr || marks->text.size() != source.size()) marks = std::make_unique<SourceMarks>(source);
  return *marks;
}

std::string_view ExpansionTail::Keep(std::string_view text) {
  if (store_.empty() || kStoreChunk - store_used_ < text.size()) {
    store_.push_back(std::make_unique_for_overwrite<char[]>(kStoreChunk));
    store_used_ = 0;
  }
  char* const at = store_.back().get() + store_used_;
  std::memcpy(at, text.data(), text.size());
  store_used_ += text.size();
  return std::string_view(at, text.size());
}

void ExpansionTail::PushText(size_t from, size_t to) {
  if (to > from) Push(text_.data() + from, to - from, text_marks_.get(), from);
}

void ExpansionTail::PushValue(std::string_view value) {
  // Of a value longer than the limit only its start can stay.
  if (value.size() > limit_) {
    value = value.substr(0, limit_);
    cut_ = true;
  }
  if (value.empty()) return;
  if (value.size() <= kShortValue) {
    const std::string_view copy = Keep(value);
    Push(copy.data(), copy.size(), nullptr, 0);
    return;
  }
  Push(value.data(), value.size(), &MarksOf(value), 0);
}

void ExpansionTail::PushMade(std::string&& value) {
  if (value.size() <= kShortValue) {
    PushValue(value);
    return;
  }
  made_.push_back(std::move(value));
  PushValue(made_.back());
}

void ExpansionTail::Push(const char* data, size_t size, SourceMarks* marks, size_t offset) {
  front_ -= static_cast<int64_t>(size);
  pieces_.push_back(Piece{data, size, front_, marks, offset, {kNo, kNo}, {kNo, kNo}});
  Learn(Top());
  // Drop what now lies past the limit.
  while (back_ - front_ > static_cast<int64_t>(limit_)) {
    cut_ = true;
    Piece& last = pieces_.front();
    const int64_t excess = back_ - front_ - static_cast<int64_t>(limit_);
    if (static_cast<int64_t>(last.size) <= excess) {
      back_ -= static_cast<int64_t>(last.size);
      pieces_.pop_front();
      ++base_;
      continue;
    }
    last.size -= static_cast<size_t>(excess);
    back_ -= excess;
    for (int w = 0; w < 2; ++w) {
      if (last.mark[w] >= back_) last.mark[w] = kNo;
    }
  }
}

int64_t ExpansionTail::SearchPiece(const Piece& piece, int w, int64_t c) {
  const size_t from = static_cast<size_t>(c - piece.at);
  if (from >= piece.size) return kNo;
  if (piece.marks != nullptr) {
    const int64_t found = piece.marks->First(w, piece.offset + from, piece.offset + piece.size);
    return found == kNo ? kNo : piece.at + (found - static_cast<int64_t>(piece.offset));
  }
  const void* hit = std::memchr(piece.data + from, kMarks[w], piece.size - from);
  return hit == nullptr ? kNo : piece.at + (static_cast<const char*>(hit) - piece.data);
}

void ExpansionTail::Learn(int64_t index) {
  Piece& piece = At(index);
  for (int w = 0; w < 2; ++w) {
    if (piece.mark[w] == kNo || piece.mark[w] < piece.at) piece.mark[w] = SearchPiece(piece, w, piece.at);
    piece.below[w] = piece.mark[w] != kNo ? index : index > base_ ? At(index - 1).below[w] : kNo;
  }
}

void ExpansionTail::DropFront(size_t n) {
  while (n > 0 && !pieces_.empty()) {
    Piece& top = pieces_.back();
    if (top.size <= n) {
      n -= top.size;
      front_ += static_cast<int64_t>(top.size);
      pieces_.pop_back();
      continue;
    }
    top.data += n;
    top.offset += n;
    top.size -= n;
    top.at += static_cast<int64_t>(n);
    front_ += static_cast<int64_t>(n);
    Learn(Top());
    n = 0;
  }
}

int64_t ExpansionTail::Locate(int64_t c) const {
  int64_t low = base_, high = Top();
  if (At(high).at <= c) return high;
  // The pieces' coordinates fall as their indexes rise: the piece is the lowest index whose
  // start is at or before c.
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (At(middle).at <= c) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

size_t ExpansionTail::Find(int w, size_t from) {
  const int64_t c = front_ + static_cast<int64_t>(std::min<size_t>(from, size()));
  if (c >= back_) return kNone;
  const int64_t index = Locate(c);
  const Piece& piece = At(index);
  int64_t found = piece.mark[w];
  if (found != kNo && found < c) found = SearchPiece(piece, w, c);
  if (found == kNo && index > base_) {
    const int64_t holder = At(index - 1).below[w];
    if (holder != kNo && holder >= base_) found = At(holder).mark[w];
  }
  return found == kNo ? kNone : static_cast<size_t>(found - front_);
}

size_t ExpansionTail::BlankEnd(const Piece& piece, size_t at) {
  if (piece.marks != nullptr) {
    return std::min(piece.marks->BlankEnd(piece.offset + at) - piece.offset, piece.size);
  }
  while (at < piece.size && IsBlank(piece.data[at])) ++at;
  return at;
}

ExpansionTail::DigitRun ExpansionTail::Digits(const Piece& piece, size_t at) {
  if (piece.marks != nullptr) {
    DigitRun run = piece.marks->Digits(piece.offset + at);
    run.end -= piece.offset;
    if (run.end <= piece.size) return run;
    // The run goes on past the piece's end, which the limit cut short.
  }
  return SourceMarks::ReadDigits(std::string_view(piece.data, piece.size), at, piece.size);
}

int32_t ExpansionTail::DecimalAt(size_t from) {
  const int64_t c = front_ + static_cast<int64_t>(std::min<size_t>(from, size()));
  if (c >= back_) return 0;
  int64_t index = Locate(c);
  size_t at = static_cast<size_t>(c - At(index).at);
  bool in_digits = false, negative = false;
  int64_t value = 0;
  for (; index >= base_; --index, at = 0) {
    const Piece& piece = At(index);
    if (!in_digits) {
      at = BlankEnd(piece, at);
      if (at == piece.size) continue;
      in_digits = true;
      if (piece.data[at] == '+' || piece.data[at] == '-') negative = piece.data[at++] == '-';
      if (at == piece.size) continue;
    }
    const DigitRun run = Digits(piece, at);
    value = Combine(value, run.value, run.digits);
    if (run.end < piece.size) break;
  }
  const int64_t signed_value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(signed_value, INT32_MIN, INT32_MAX));
}

void ExpansionTail::AppendTo(std::string& out, size_t bytes) const {
  for (auto piece = pieces_.rbegin(); piece != pieces_.rend() && bytes > 0; ++piece) {
    const size_t taken = std::min(bytes, piece->size);
    out.append(piece->data, taken);
    bytes -= taken;
  }
}

}  // namespace engine
