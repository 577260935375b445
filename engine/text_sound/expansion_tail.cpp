#include "engine/text_sound/expansion_tail.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

constexpr char kMarks[2] = {']', ':'};
constexpr size_t kChunkBytes = 64 * 1024;
// A reading of digits stops growing here, as the C library's does.
constexpr int64_t kSaturated = int64_t{1} << 32;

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

// What is learnt of one long text: the positions of its "]" and of its ":", each up to where
// it has been searched for them (each byte once, from the text's start, no further than a
// search has needed), and for a value, the runs of blanks and digits read from given places (a
// value may be put, and read through, many times over; the pass's text is read once at each
// place).
struct ExpansionTail::SourceMarks {
  SourceMarks(std::string_view source, bool keeps_runs) : text(source), keeps_number_runs(keeps_runs) {}
  std::string_view text;
  bool keeps_number_runs;
  std::vector<size_t> found[2];
  size_t searched[2] = {0, 0};
  std::unordered_map<size_t, size_t> blank_ends;
  std::unordered_map<size_t, DigitRun> digit_runs;

  // Searches on for marks w to `to` at the most, or to the first at or behind `from`.
  void SearchOn(int w, size_t from, size_t to) {
    for (size_t at = searched[w]; at < to;) {
      const void* hit = std::memchr(text.data() + at, kMarks[w], to - at);
      if (hit == nullptr) break;
      at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      found[w].push_back(at);
      if (at++ >= from) {
        searched[w] = at;
        return;
      }
    }
    searched[w] = std::max(searched[w], to);
  }
  // Searches the whole text for both marks at once, sixteen bytes at a time where the processor
  // allows it (a text dense with codes holds a mark every few bytes).
  void SearchAll() {
    const size_t size = text.size();
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8(']');
    const __m128i colon = _mm_set1_epi8(':');
    for (; at + 16 <= size; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      uint32_t closes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, close)));
      uint32_t colons = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, colon)));
      for (; closes != 0; closes &= closes - 1) found[0].push_back(at + static_cast<size_t>(__builtin_ctz(closes)));
      for (; colons != 0; colons &= colons - 1) found[1].push_back(at + static_cast<size_t>(__builtin_ctz(colons)));
    }
#endif
    for (; at < size; ++at) {
      if (text[at] == ']') found[0].push_back(at);
      if (text[at] == ':') found[1].push_back(at);
    }
    searched[0] = searched[1] = size;
  }
  // The first mark w at or behind `from` and before `to`; kNo when none. `index` is where in
  // found[w] to start looking (at or before the answer's place), and is left at the answer's.
  int64_t First(int w, size_t from, size_t to, size_t& index) {
    const std::vector<size_t>& list = found[w];
    while (index < list.size() && list[index] < from) ++index;
    if (index == list.size() && searched[w] < to) SearchOn(w, from, to);
    while (index < list.size() && list[index] < from) ++index;
    return index < list.size() && list[index] < to ? static_cast<int64_t>(list[index]) : kNo;
  }
  // The same from anywhere.
  int64_t First(int w, size_t from, size_t to) {
    size_t index = static_cast<size_t>(std::lower_bound(found[w].begin(), found[w].end(), from) - found[w].begin());
    return First(w, from, to, index);
  }
  size_t BlankEnd(size_t from, size_t to) {
    if (!keeps_number_runs || from >= to || !IsBlank(text[from])) return BlankEnd(text, from, to);
    // A value is read mostly from its start.
    if (from == 0) {
      if (blank_end_at_start == kUnknown) blank_end_at_start = BlankEnd(text, 0, text.size());
      return std::min(blank_end_at_start, to);
    }
    const auto [it, added] = blank_ends.try_emplace(from, from);
    if (added) it->second = BlankEnd(text, from, text.size());
    return std::min(it->second, to);
  }
  DigitRun Digits(size_t from, size_t to) {
    // Mostly a number is not there at all.
    if (from >= to || !IsDigit(text[from])) return DigitRun{from, 0, 0};
    if (keeps_number_runs) {
      const auto [it, added] = digit_runs.try_emplace(from, DigitRun{from, 0, 0});
      if (added) it->second = ReadDigits(text, from, text.size());
      if (it->second.end <= to) return it->second;
      // The run goes on past the end of the piece, which the limit cut short.
    }
    return ReadDigits(text, from, to);
  }
  static constexpr size_t kUnknown = std::string_view::npos;
  size_t blank_end_at_start = kUnknown;
  static size_t BlankEnd(std::string_view bytes, size_t from, size_t to) {
    while (from < to && IsBlank(bytes[from])) ++from;
    return from;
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

ExpansionTail::ExpansionTail() : text_marks_(std::make_unique<SourceMarks>(std::string_view(), false)) {}

void ExpansionTail::Start(std::string_view text, size_t limit) {
  // What a pass of a megabyte or two needs stays; more is given back.
  constexpr size_t kKeptChunks = 32;
  constexpr size_t kKeptEntries = size_t{1} << 18;
  const auto empty = [](auto& list) {
    list.clear();
    if (list.capacity() > kKeptEntries) list.shrink_to_fit();
  };
  text_ = text;
  limit_ = std::max<size_t>(limit, 1);
  front_ = back_ = int64_t{1} << 62;
  cut_ = false;
  empty(pieces_);
  base_ = bottom_ = 0;
  Recount();
  for (int w = 0; w < 2; ++w) {
    empty(stored_marks_[w]);
    stored_low_[w] = 0;
  }
  for (Chunk& chunk : chunks_) {
    if (chunk.bytes != nullptr && spare_chunks_.size() < kKeptChunks) spare_chunks_.push_back(std::move(chunk.bytes));
  }
  chunks_.clear();
  store_front_ = store_start_ = nullptr;
  value_marks_.clear();
  last_marks_ = nullptr;
  made_.clear();
  // The pass's text is searched whole at once; its stretches come from its end to its start.
  SourceMarks& marks = *text_marks_;
  marks.text = text;
  for (int w = 0; w < 2; ++w) empty(marks.found[w]);
  marks.SearchAll();
  text_index_[0] = marks.found[0].size();
  text_index_[1] = marks.found[1].size();
}

ExpansionTail::~ExpansionTail() = default;

ExpansionTail::SourceMarks& ExpansionTail::MarksOf(std::string_view source) {
  // A value is mostly put many times over when it is put more than once.
  if (last_marks_ != nullptr && last_marks_->text.data() == source.data() && last_marks_->text.size() == source.size()) {
    return *last_marks_;
  }
  std::unique_ptr<SourceMarks>& marks = value_marks_[source.data()];
  if (marks == nullptr || marks->text.size() != source.size()) marks = std::make_unique<SourceMarks>(source, true);
  last_marks_ = marks.get();
  return *marks;
}

void ExpansionTail::PushLongText(size_t from, size_t to) {
  for (int w = 0; w < 2; ++w) {
    const std::vector<size_t>& list = text_marks_->found[w];
    while (text_index_[w] > 0 && list[text_index_[w] - 1] >= from) --text_index_[w];
  }
  PushView(text_.data() + from, to - from, text_marks_.get(), from, text_index_);
}

void ExpansionTail::PushLongValue(std::string_view value) {
  // Of a value longer than the limit only its start can stay.
  if (value.size() > limit_) {
    value = value.substr(0, limit_);
    cut_ = true;
  }
  if (value.size() <= kShort) {
    PushShort(value.data(), value.size());
    return;
  }
  const size_t start[2] = {0, 0};
  PushView(value.data(), value.size(), &MarksOf(value), 0, start);
}

void ExpansionTail::PushMade(std::string&& value) {
  if (value.size() <= kShort) {
    PushShort(value.data(), value.size());
    return;
  }
  made_.push_back(std::move(value));
  PushValue(made_.back());
}

bool ExpansionTail::HoldsMarksAcross(const char* at, size_t size) {
#if defined(__SSE2__)
  {
    const __m128i close = _mm_set1_epi8(']');
    const __m128i colon = _mm_set1_epi8(':');
    const auto hits = [&](size_t from) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
      return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, close), _mm_cmpeq_epi8(bytes, colon))) != 0;
    };
    for (size_t i = 0; i + 16 <= size; i += 16) {
      if (hits(i)) return true;
    }
    // The last sixteen bytes, which the blocks before may have covered in part.
    return hits(size - 16);
  }
#endif
  for (size_t i = 0; i < size; ++i) {
    if (at[i] == ']' || at[i] == ':') return true;
  }
  return false;
}

void ExpansionTail::PushShortMarked(const char* bytes, size_t size) {
  const bool room = !chunks_.empty() && static_cast<size_t>(store_front_ - chunks_.back().bytes.get()) >= size;
  const bool joins = room && !Empty() && At(Top()).marks == nullptr && At(Top()).data == store_front_;
  if (!room) {
    if (spare_chunks_.empty()) {
      chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(kChunkBytes), 0});
    } else {
      chunks_.push_back(Chunk{std::move(spare_chunks_.back()), 0});
      spare_chunks_.pop_back();
    }
    store_start_ = chunks_.back().bytes.get();
    store_front_ = store_start_ + kChunkBytes;
  }
  store_front_ -= size;
  std::memcpy(store_front_, bytes, size);
  front_ -= static_cast<int64_t>(size);
  bool marked = false;
  for (size_t at = size; at-- > 0;) {
    const char c = store_front_[at];
    if (c == ']' || c == ':') {
      stored_marks_[c == ':'].push_back(front_ + static_cast<int64_t>(at));
      marked = true;
    }
  }
  if (joins) {
    Piece& top = At(Top());
    top.data = store_front_;
    top.size += size;
    top.at = front_;
    // Bytes without marks put before a piece leave its first marks as they were.
    if (marked) Learn(true);
  } else {
    pieces_.push_back(Piece{store_front_, size, front_, nullptr, 0, {0, 0}, chunks_.size() - 1, {kNo, kNo}, {kNo, kNo}});
    Recount();
    ++chunks_.back().pieces;
    Learn(true);
  }
  if (back_ - front_ > static_cast<int64_t>(limit_)) TrimBack();
}

void ExpansionTail::PushView(const char* data, size_t size, SourceMarks* marks, size_t offset, const size_t index[2]) {
  front_ -= static_cast<int64_t>(size);
  pieces_.push_back(Piece{data, size, front_, marks, offset, {index[0], index[1]}, 0, {kNo, kNo}, {kNo, kNo}});
  Recount();
  Learn(true);
  if (back_ - front_ > static_cast<int64_t>(limit_)) TrimBack();
}

void ExpansionTail::Release(const Piece& piece) {
  Chunk& chunk = chunks_[piece.chunk];
  if (piece.data == store_front_) store_front_ += piece.size;
  if (--chunk.pieces != 0) return;
  if (piece.chunk + 1 == chunks_.size()) {
    store_front_ = chunk.bytes.get() + kChunkBytes;
  } else {
    if (spare_chunks_.size() < 32) {
      spare_chunks_.push_back(std::move(chunk.bytes));
    } else {
      chunk.bytes.reset();
    }
  }
}

void ExpansionTail::TrimBack() {
  while (back_ - front_ > static_cast<int64_t>(limit_)) {
    cut_ = true;
    Piece& last = At(bottom_);
    const int64_t excess = back_ - front_ - static_cast<int64_t>(limit_);
    if (static_cast<int64_t>(last.size) <= excess) {
      // Never the piece in front: the limit keeps at least a byte.
      back_ -= static_cast<int64_t>(last.size);
      if (last.marks == nullptr) Release(last);
      ++bottom_;
      continue;
    }
    last.size -= static_cast<size_t>(excess);
    back_ -= excess;
    for (int w = 0; w < 2; ++w) {
      if (last.mark[w] >= back_) last.mark[w] = kNo;
    }
  }
  if (!stored_marks_[0].empty() || !stored_marks_[1].empty()) ForgetMarks();
  const size_t gone = static_cast<size_t>(bottom_ - base_);
  if (gone > 64 && gone > pieces_.size() / 2) {
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(gone));
    base_ = bottom_;
    Recount();
  }
}

void ExpansionTail::ForgetMarks() {
  for (int w = 0; w < 2; ++w) {
    std::vector<int64_t>& marks = stored_marks_[w];
    size_t& low = stored_low_[w];
    while (marks.size() > low && marks.back() < front_) marks.pop_back();
    while (low < marks.size() && marks[low] >= back_) ++low;
    if (low == marks.size()) {
      marks.clear();
      low = 0;
    } else if (low > 64 && low > marks.size() / 2) {
      marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(low));
      low = 0;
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
  // The stored marks fall from the low end to the top: those at or behind c come first. The
  // mark sought mostly lies a few from the front, where the search starts.
  const std::vector<int64_t>& marks = stored_marks_[w];
  const auto low = marks.begin() + static_cast<std::ptrdiff_t>(stored_low_[w]);
  auto behind = marks.end();
  for (int step = 0; step < 4 && behind != low && *(behind - 1) < c; ++step) --behind;
  if (behind != low && *(behind - 1) < c) behind = std::partition_point(low, behind, [c](int64_t at) { return at >= c; });
  if (behind == low) return kNo;
  const int64_t found = *(behind - 1);
  return found < piece.at + static_cast<int64_t>(piece.size) ? found : kNo;
}

void ExpansionTail::Learn(bool fresh) {
  const int64_t index = Top();
  Piece& piece = At(index);
  for (int w = 0; w < 2; ++w) {
    if (piece.marks == nullptr) {
      const std::vector<int64_t>& marks = stored_marks_[w];
      const bool holds = marks.size() > stored_low_[w] && marks.back() < piece.at + static_cast<int64_t>(piece.size);
      piece.mark[w] = holds ? marks.back() : kNo;
    } else if (fresh || (piece.mark[w] != kNo && piece.mark[w] < piece.at)) {
      // Dropping the front of a piece takes marks away and never adds one.
      const SourceMarks& source = *piece.marks;
      if (source.found[w].size() == piece.index[w] && source.searched[w] >= piece.offset + piece.size) {
        piece.mark[w] = kNo;  // known to hold none
      } else {
        const int64_t found = piece.marks->First(w, piece.offset, piece.offset + piece.size, piece.index[w]);
        piece.mark[w] = found == kNo ? kNo : piece.at + (found - static_cast<int64_t>(piece.offset));
      }
    }
    piece.below[w] = piece.mark[w] != kNo ? index : index > bottom_ ? At(index - 1).below[w] : kNo;
  }
}

void ExpansionTail::DropFront(size_t n) {
  bool popped = false;
  while (n > 0 && !Empty()) {
    Piece& top = At(Top());
    if (top.size <= n) {
      n -= top.size;
      front_ += static_cast<int64_t>(top.size);
      if (top.marks == nullptr) Release(top);
      pieces_.pop_back();
      Recount();
      popped = true;
      continue;
    }
    if (top.marks == nullptr && top.data == store_front_) store_front_ += n;
    top.data += n;
    top.offset += n;
    top.size -= n;
    top.at += static_cast<int64_t>(n);
    front_ += static_cast<int64_t>(n);
    // Only a mark taken away changes what is known of the piece.
    const bool taken = (top.mark[0] != kNo && top.mark[0] < front_) || (top.mark[1] != kNo && top.mark[1] < front_);
    if (popped || taken) ForgetMarks();
    if (taken) Learn(false);
    return;
  }
  ForgetMarks();
  if (Empty()) {
    pieces_.clear();
    base_ = bottom_;
    Recount();
  }
}

int64_t ExpansionTail::Locate(int64_t c) const {
  int64_t low = bottom_, high = Top();
  if (c < At(high).at + static_cast<int64_t>(At(high).size)) return high;
  if (high > low && c < At(high - 1).at + static_cast<int64_t>(At(high - 1).size)) return high - 1;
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
  if (found == kNo && index > bottom_) {
    const int64_t holder = At(index - 1).below[w];
    if (holder != kNo && holder >= bottom_) found = At(holder).mark[w];
  }
  return found == kNo ? kNone : static_cast<size_t>(found - front_);
}

size_t ExpansionTail::BlankEnd(const Piece& piece, size_t at) {
  if (piece.marks != nullptr) return piece.marks->BlankEnd(piece.offset + at, piece.offset + piece.size) - piece.offset;
  return SourceMarks::BlankEnd(std::string_view(piece.data, piece.size), at, piece.size);
}

ExpansionTail::DigitRun ExpansionTail::Digits(const Piece& piece, size_t at) {
  if (piece.marks != nullptr) {
    DigitRun run = piece.marks->Digits(piece.offset + at, piece.offset + piece.size);
    run.end -= piece.offset;
    return run;
  }
  return SourceMarks::ReadDigits(std::string_view(piece.data, piece.size), at, piece.size);
}

int32_t ExpansionTail::DecimalAcross(size_t from) {
  const int64_t c = front_ + static_cast<int64_t>(std::min<size_t>(from, size()));
  if (c >= back_) return 0;
  int64_t index = Locate(c);
  size_t at = static_cast<size_t>(c - At(index).at);
  bool in_digits = false, negative = false;
  int64_t value = 0;
  for (; index >= bottom_; --index, at = 0) {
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
  for (int64_t index = Top(); index >= bottom_ && bytes > 0; --index) {
    const Piece& piece = At(index);
    const size_t taken = std::min(bytes, piece.size);
    out.append(piece.data, taken);
    bytes -= taken;
  }
}

bool ExpansionTail::TakeImage(Image& image, size_t most_pieces, size_t most_stored) const {
  image.stretches.clear();
  image.stored.clear();
  if (static_cast<size_t>(Top() + 1 - bottom_) > most_pieces) return false;
  size_t left = size();
  for (int64_t index = Top(); index >= bottom_ && left > 0; --index) {
    const Piece& piece = At(index);
    const size_t taken = std::min(left, piece.size);
    left -= taken;
    if (piece.marks != nullptr) {
      image.stretches.push_back(Image::Stretch{piece.data, taken, 0});
      continue;
    }
    if (image.stored.size() + taken > most_stored) return false;
    image.stretches.push_back(Image::Stretch{nullptr, taken, image.stored.size()});
    image.stored.append(piece.data, taken);
  }
  return true;
}

bool ExpansionTail::Holds(const Image& image) const {
  size_t bytes = 0;
  for (const Image::Stretch& stretch : image.stretches) bytes += stretch.size;
  if (bytes != size()) return false;
  // The two are walked together, in runs that lie within one piece and one stretch; a run seen
  // at the same place in both holds the same bytes.
  int64_t index = Top();
  size_t in_piece = 0;
  for (const Image::Stretch& stretch : image.stretches) {
    const char* const from = stretch.data != nullptr ? stretch.data : image.stored.data() + stretch.offset;
    for (size_t at = 0; at < stretch.size;) {
      const Piece& piece = At(index);
      const size_t run = std::min(stretch.size - at, piece.size - in_piece);
      const char* const here = piece.data + in_piece;
      if (here != from + at && std::memcmp(here, from + at, run) != 0) return false;
      at += run;
      in_piece += run;
      if (in_piece == piece.size) {
        --index;
        in_piece = 0;
      }
    }
  }
  return true;
}

}  // namespace engine
