#pragma once
// The text behind the code that the expansion handles (text_expansion.cpp): the rest of the
// pass's text with the values of the codes already handled in it. Codes are handled from the
// last to the first, each on the tail behind it: it looks for its "]" and ":" in the tail, reads
// numbers there and replaces its own front with its value.
//
// The tail is a list of stretches of bytes kept elsewhere: the pass's text, the texts of
// variables and database cells, and the expansion's own short texts. Putting a value puts a
// view of it, so a long value costs what a short one does; the tail's bytes are copied once,
// when the pass's result is made, and never more of them than the limit. What is learnt of a
// long text (where its "]" and ":" lie, how long its runs of blanks and digits are) is kept for
// that text, so a text put many times over is searched once.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class ExpansionTail {
 public:
  static constexpr size_t kNone = std::string::npos;

  // An empty tail over the pass's text `text` (which must outlive it) that keeps at most `limit`
  // bytes: what lies further behind is dropped, as it can never reach the pass's result.
  ExpansionTail(std::string_view text, size_t limit);
  ExpansionTail(const ExpansionTail&) = delete;
  ExpansionTail& operator=(const ExpansionTail&) = delete;
  ~ExpansionTail();

  size_t size() const { return static_cast<size_t>(back_ - front_); }
  // Whether bytes were dropped past the limit.
  bool Cut() const { return cut_; }

  // Puts the pass's text from `from` up to `to` before the tail.
  void PushText(size_t from, size_t to);
  // Puts a value before the tail. A value longer than a few bytes is seen where it is: it must
  // stay there, unchanged, while the tail lives. A short one is copied.
  void PushValue(std::string_view value);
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
  // The C library's decimal reading from `from`: blanks, a sign, digits (saturating).
  int32_t DecimalAt(size_t from);
  // Appends at most `bytes` of the tail's front to `out`.
  void AppendTo(std::string& out, size_t bytes) const;

 private:
  struct SourceMarks;
  struct Piece;

  SourceMarks& MarksOf(std::string_view source);
  void Push(const char* data, size_t size, SourceMarks* marks, size_t offset);
  Piece& At(int64_t index);
  const Piece& At(int64_t index) const;
  int64_t Top() const { return base_ + static_cast<int64_t>(pieces_.size()) - 1; }
  // The piece holding coordinate c (front_ <= c < back_).
  int64_t Locate(int64_t c) const;
  // The coordinate of the first mark w at or behind coordinate c in the piece; kNo when none.
  int64_t SearchPiece(const Piece& piece, int w, int64_t c);
  // The piece's first marks and the nearest pieces at or below it that hold one.
  void Learn(int64_t index);
  size_t Find(int w, size_t from);
  // The end of the run of blanks from `at` in the piece, and the digits from `at`: where they
  // end, their value (saturating at 2^32) and how many there are.
  size_t BlankEnd(const Piece& piece, size_t at);
  struct DigitRun {
    size_t end;
    int64_t value;
    size_t digits;
  };
  DigitRun Digits(const Piece& piece, size_t at);
  // A short copy of `text` in the tail's own store.
  std::string_view Keep(std::string_view text);

  std::string_view text_;
  size_t limit_;
  // Coordinates grow from the front to the back; a piece put before the tail takes the ones
  // before the front, so that no piece's coordinates ever change.
  int64_t front_, back_;
  bool cut_ = false;
  std::deque<Piece> pieces_;  // the back's piece first, the front's last
  int64_t base_ = 0;          // the index of pieces_[0]
  std::unique_ptr<SourceMarks> text_marks_;
  std::unordered_map<const char*, std::unique_ptr<SourceMarks>> value_marks_;
  std::vector<std::unique_ptr<char[]>> store_;  // chunks of the short copies
  size_t store_used_ = 0;
  std::deque<std::string> made_;
};

}  // namespace engine
