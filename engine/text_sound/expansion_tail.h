#pragma once
// The text behind the code that the expansion handles (text_expansion.cpp): the rest of the
// pass's text with the values of the codes already handled in it. Codes are handled from the
// last to the first, each on the tail behind it: it looks for its "]" and ":" in the tail, reads
// numbers there and replaces its own front with its value.
//
// The tail is a list of pieces. Short ones (stretches of the text between codes, numbers, coded
// sequences, short values) are copied into the tail's own store, where each new one goes right
// before the piece in front, so that they join into one run of bytes as the old front is taken
// away and new bytes are put. Long ones (long stretches of the text, long values) are seen where
// they are kept: putting a value of megabytes costs what a short one does, and the tail's bytes
// are copied once more only when the pass's result is made, and never more of them than the
// limit. What is learnt of a long text (where its "]" and ":" lie, the runs of blanks and
// digits read in it) is kept for that text, so a value put many times over is searched once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

// The few steps that every code takes (the pushes of short texts, the reading of a number
// in front) are inlined into the expansion's loop: a text may hold hundreds of thousands of codes.
class ExpansionTail {
 public:
  static constexpr size_t kNone = std::string::npos;
  // Texts up to this many bytes are copied into the store; longer ones are seen where they are
  // kept (which also keeps views off the short texts that a string holds inside itself and
  // moves when the string is moved).
  static constexpr size_t kShort = 64;

  ExpansionTail();
  ExpansionTail(const ExpansionTail&) = delete;
  ExpansionTail& operator=(const ExpansionTail&) = delete;
  ~ExpansionTail();

  // Empties the tail for a pass over the text `text` (which must outlive the pass): it keeps at
  // most `limit` bytes, as what lies further behind can never reach the pass's result. The
  // tail's buffers are kept from pass to pass, up to a few megabytes, so that passes do not
  // take fresh memory from the system each time.
  void Start(std::string_view text, size_t limit);

  size_t size() const { return static_cast<size_t>(back_ - front_); }
  // Whether bytes were dropped past the limit.
  bool Cut() const { return cut_; }

  // Puts the pass's text from `from` up to `to` before the tail.
  [[gnu::always_inline]] void PushText(size_t from, size_t to) {
    if (to - from <= kShort) {
      PushShort(text_.data() + from, to - from);
    } else {
      PushLongText(from, to);
    }
  }
  // Puts a value before the tail. A value longer than a few bytes is seen where it is: it must
  // stay there, unchanged, while the tail lives. A short one is copied.
  [[gnu::always_inline]] void PushValue(std::string_view value) {
    if (value.size() <= kShort) {
      PushShort(value.data(), value.size());
    } else {
      PushLongValue(value);
    }
  }
  // Puts the few bytes of a coded sequence that holds no "]" or ":" (a code below ':').
  [[gnu::always_inline]] void PushSequence(const char* bytes, size_t size) {
    if (JoinsFront(size)) {
      PutFront(bytes, size);
    } else {
      PushShortMarked(bytes, size);
    }
  }
  // memcpy for the few bytes of a short piece or code, without a call for the mostly tiny sizes.
  [[gnu::always_inline]] static void CopyFew(char* to, const char* from, size_t size) {
    if (size > 16) {
      std::memcpy(to, from, size);
    } else if (size >= 8) {
      CopyEnds<uint64_t>(to, from, size);
    } else if (size >= 4) {
      CopyEnds<uint32_t>(to, from, size);
    } else {
      for (size_t i = 0; i < size; ++i) to[i] = from[i];
    }
  }
  // The first and the last sizeof(Word) of `size` bytes (at least one word, at most two), which
  // together cover them all.
  template <typename Word>
  [[gnu::always_inline]] static void CopyEnds(char* to, const char* from, size_t size) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
  }
  // Copies a few hundred bytes at the most before the tail.
  void PushGathered(const char* bytes, size_t size) { PushShort(bytes, size); }
  // Puts a text made for this expansion; the tail keeps it.
  void PushMade(std::string&& value);
  // Drops the first `n` bytes.
  void DropFront(size_t n);
  // Replaces the first `n` bytes with a value (PushValue's rules).
  void Replace(size_t n, std::string_view value) {
    DropFront(n);
    PushValue(value);
  }

  // The position of the first "]" or ":" at or behind `from`; kNone when there is none.
  size_t FindClose(size_t from) { return Find(0, from); }
  size_t FindColon(size_t from) { return Find(1, from); }
  // Whether the tail holds a "]".
  [[gnu::always_inline]] bool HoldsClose() const {
    if (Empty()) return false;
    const int64_t holder = At(Top()).below[0];
    return holder != kNo && holder >= bottom_ && At(holder).mark[0] != kNo;
  }
  // The C library's decimal reading from `from`: blanks, a sign, digits (saturating).
  [[gnu::always_inline]] int32_t DecimalAt(size_t from) {
    // Mostly the number, or what ends it, lies in the piece in front.
    if (!Empty()) {
      const Piece& top = At(Top());
      if (from < top.size && top.marks == nullptr) {
        const char* const data = top.data;
        size_t at = from;
        while (at < top.size && IsBlank(data[at])) ++at;
        if (at < top.size) {
          bool negative = false;
          if (data[at] == '+' || data[at] == '-') negative = data[at++] == '-';
          // Nine digits at the most here: the value needs no saturating.
          int64_t value = 0;
          size_t digits = 0;
          for (; at < top.size && data[at] >= '0' && data[at] <= '9' && digits < 9; ++at, ++digits) {
            value = value * 10 + (data[at] - '0');
          }
          if (at < top.size && (data[at] < '0' || data[at] > '9')) return static_cast<int32_t>(negative ? -value : value);
        }
      }
    }
    return DecimalAcross(from);
  }
  // Appends at most `bytes` of the tail's front to `out`.
  void AppendTo(std::string& out, size_t bytes) const;
  // The tail's bytes, as a later tail may be compared with: where the tail sees its bytes (the
  // pass's text, values), the place; the bytes of its own store, copied.
  struct Image {
    struct Stretch {
      const char* data;  // null for bytes copied into `stored`
      size_t size;
      size_t offset;  // where copied bytes lie in `stored`
    };
    std::vector<Stretch> stretches;
    std::string stored;
  };
  // Takes the tail's image, unless it has more than `most_pieces` pieces or more than
  // `most_stored` bytes of its own store.
  bool TakeImage(Image& image, size_t most_pieces, size_t most_stored) const;
  // Whether the tail holds the bytes of `image`, which was taken while the same values were kept.
  bool Holds(const Image& image) const;

 private:
  static constexpr int64_t kNo = -1;
  struct SourceMarks;
  struct Piece {
    const char* data;
    size_t size;
    int64_t at;          // the coordinate of data[0]
    SourceMarks* marks;  // a view's source; null for a piece in the store
    size_t offset;       // a view: where data lies in its source
    size_t index[2];     // a view: where its first marks are in the source's lists
    size_t chunk;        // a stored piece: its chunk
    int64_t mark[2];     // the coordinate of the piece's first "]" and ":"; kNo when none
    int64_t below[2];    // the nearest piece at or below this one holding a "]" and a ":"; kNo when none
  };
  struct DigitRun {
    size_t end;     // where the digits end
    int64_t value;  // their value, saturating at 2^32
    size_t digits;  // how many there are
  };

  SourceMarks& MarksOf(std::string_view source);
  // Copies `bytes` (a few) before the tail, into the store.
  [[gnu::always_inline]] void PushShort(const char* bytes, size_t size) {
    if (size == 0) return;
    // Bytes without marks join the stored piece in front where room lies right before it.
    if (JoinsFront(size) && !HoldsMarks(bytes, size)) {
      PutFront(bytes, size);
      return;
    }
    PushShortMarked(bytes, size);
  }
  // Whether `size` bytes put before the tail may join the stored piece in front, as long as
  // they hold no marks: there is room for them right before it, and the tail stays within the
  // limit.
  [[gnu::always_inline]] bool JoinsFront(size_t size) const {
    return store_front_ - store_start_ >= static_cast<std::ptrdiff_t>(size) && !Empty() &&
           back_ - front_ + static_cast<int64_t>(size) <= static_cast<int64_t>(limit_) && At(Top()).marks == nullptr &&
           At(Top()).data == store_front_;
  }
  // Copies `size` bytes without marks into the stored piece in front (JoinsFront).
  [[gnu::always_inline]] void PutFront(const char* bytes, size_t size) {
    store_front_ -= size;
    CopyFew(store_front_, bytes, size);
    front_ -= static_cast<int64_t>(size);
    Piece& top = At(Top());
    top.data = store_front_;
    top.size += size;
    top.at = front_;
  }
  // Whether the `size` bytes at `at` hold a "]" or a ":".
  [[gnu::always_inline]] static bool HoldsMarks(const char* at, size_t size) {
    if (size >= 16) return HoldsMarksAcross(at, size);
    for (size_t i = 0; i < size; ++i) {
      if (at[i] == ']' || at[i] == ':') return true;
    }
    return false;
  }
  static bool HoldsMarksAcross(const char* at, size_t size);
  void PushShortMarked(const char* bytes, size_t size);
  void PushLongText(size_t from, size_t to);
  void PushLongValue(std::string_view value);
  int32_t DecimalAcross(size_t from);
  static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  // Puts a view of `size` bytes at `data`, which lie at `offset` in the source of `marks`.
  void PushView(const char* data, size_t size, SourceMarks* marks, size_t offset, const size_t index[2]);
  // Drops what lies past the limit.
  void TrimBack();
  // Drops the marks of stored pieces that lie before the front or past the back.
  void ForgetMarks();
  // Takes a stored piece's bytes from its chunk of the store.
  void Release(const Piece& piece);
  Piece& At(int64_t index) { return pieces_[static_cast<size_t>(index - base_)]; }
  const Piece& At(int64_t index) const { return pieces_[static_cast<size_t>(index - base_)]; }
  int64_t Top() const { return top_; }
  // Sets top_ after pieces_ changed.
  void Recount() { top_ = base_ + static_cast<int64_t>(pieces_.size()) - 1; }
  bool Empty() const { return Top() < bottom_; }
  // The piece holding coordinate c (front_ <= c < back_).
  int64_t Locate(int64_t c) const;
  // The coordinate of the first mark w at or behind coordinate c in the piece; kNo when none.
  int64_t SearchPiece(const Piece& piece, int w, int64_t c);
  // The first marks of the piece in front, when it is new or changed, and the nearest pieces at
  // or below it that hold one.
  void Learn(bool fresh);
  size_t Find(int w, size_t from);
  size_t BlankEnd(const Piece& piece, size_t at);
  DigitRun Digits(const Piece& piece, size_t at);

  std::string_view text_;
  size_t limit_ = 1;
  // Coordinates grow from the front to the back; a piece put before the tail takes the ones
  // before the front, so that no piece's coordinates ever change.
  int64_t front_ = 0, back_ = 0;
  bool cut_ = false;
  std::vector<Piece> pieces_;  // the back's piece first, the front's last
  int64_t base_ = 0;           // the index of pieces_[0]
  int64_t bottom_ = 0;         // the index of the piece at the back; the ones below are gone
  int64_t top_ = -1;           // the index of the piece in front, kept as every code asks for it
  // The coordinates of the "]" and ":" in stored pieces, the front's last; those before
  // stored_low_ lie past the back.
  std::vector<int64_t> stored_marks_[2];
  size_t stored_low_[2] = {0, 0};
  // The store: chunks filled from their ends towards their starts, each with the number of
  // pieces in it; the pieces in front lie at the low end of the last chunk.
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    size_t pieces = 0;
  };
  std::vector<Chunk> chunks_;
  std::vector<std::unique_ptr<char[]>> spare_chunks_;  // chunks kept for the next passes
  char* store_front_ = nullptr;  // the lowest byte in use in the last chunk
  char* store_start_ = nullptr;  // the last chunk's first byte
  std::unique_ptr<SourceMarks> text_marks_;
  size_t text_index_[2];  // the first marks of the pass's text at or behind the last stretch put
  std::unordered_map<const char*, std::unique_ptr<SourceMarks>> value_marks_;
  SourceMarks* last_marks_ = nullptr;  // the marks MarksOf gave last
  std::deque<std::string> made_;
};

}  // namespace engine
