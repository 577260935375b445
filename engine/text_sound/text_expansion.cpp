#include "engine/text_sound/text_expansion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_store.h"
#include "engine/events/variable_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/expansion_tail.h"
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
  if (at + form.size() > text.size()) return false;
  // Forms are a few bytes long: compared in place.
  for (size_t i = 0; i < form.size(); ++i) {
    if (text[at + i] != form[i]) return false;
  }
  return true;
}

// The first `byte` in text[from, to); npos when there is none. The text between two codes is
// mostly a few bytes long, searched in place; longer stretches by the C library.
[[gnu::always_inline]] inline size_t ByteWithin(std::string_view text, char byte, size_t from, size_t to) {
  if (to - from <= 16) {
    for (size_t at = from; at < to; ++at) {
      if (text[at] == byte) return at;
    }
    return std::string_view::npos;
  }
  const void* found = std::memchr(text.data() + from, byte, to - from);
  return found == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

// The first "]" in text[from, to); npos when there is none.
[[gnu::always_inline]] inline size_t CloseWithin(std::string_view text, size_t from, size_t to) { return ByteWithin(text, ']', from, to); }

struct Form {
  std::string_view text;
  int32_t kind;
};

// The kind of the first of `forms` that starts at `at`; 0 for none.
template <size_t N>
int32_t FirstForm(std::string_view text, size_t at, const Form (&forms)[N]) {
  for (const Form& form : forms) {
    if (FormAt(text, at, form.text)) return form.kind;
  }
  return 0;
}

// The token of the backslash at `i`; 0 when the backslash stays an ordinary character.
// Inlined into the scan, which calls it for every backslash.
[[gnu::always_inline]] inline int32_t BackslashKind(std::string_view text, size_t i) {
  static constexpr Form kMinus[] = {{"-[", 107}};
  static constexpr Form kA[] = {{"A+", 132}, {"A-", 133}};
  static constexpr Form kSmallA[] = {{"ax[", 135}, {"ay[", 136}};
  static constexpr Form kB[] = {{"bx[", 146}};
  static constexpr Form kC[] = {{"cself[", 31}, {"c[", 101}, {"cE[", 141}, {"cS[", 144}, {"cdb[", 51}};
  static constexpr Form kF[] = {{"f[", 103}, {"font[", 102}, {"f+[", 147}};
  static constexpr Form kI[] = {{"i[", 126}, {"img[", 127}, {"iS[", 137}, {"imgS[", 142}, {"isize[", 145}};
  static constexpr Form kM[] = {{"m[", 104}, {"mx[", 130}, {"my[", 131}};
  static constexpr Form kP[] = {{"pic[", 150}};
  static constexpr Form kR[] = {{"r[", 108}};
  static constexpr Form kS[] = {{"s[", 20},      {"sdb[", 52},   {"self[", 30}, {"sh+", 148},  {"sh-", 149},
                                {"sp[", 114},    {"space[", 122}, {"sys[", 40}, {"sysS[", 41}};
  static constexpr Form kU[] = {{"udb[", 50}};
  static constexpr Form kV[] = {{"v[", 10}};
  static constexpr Form kW[] = {{"wE[", 143}};
  const size_t at = i + 1;
  const char c = at < text.size() ? text[at] : '\0';
  switch (c) {
    case '!': return 117;
    case '.': return 116;
    case '<': return 113;
    case '>': return 112;
    case 'E': return 105;
    case 'N': return 106;
    case '^': return 120;
    case '\\': return 1;
    case '-': return FirstForm(text, at, kMinus);
    case 'A': return FirstForm(text, at, kA);
    case 'a': return FirstForm(text, at, kSmallA);
    case 'b': return FirstForm(text, at, kB);
    case 'c': return FirstForm(text, at, kC);
    case 'f': return FirstForm(text, at, kF);
    case 'i': return FirstForm(text, at, kI);
    case 'm': return FirstForm(text, at, kM);
    case 'p': return at + 4 < text.size() ? FirstForm(text, at, kP) : 0;
    case 'r': return FirstForm(text, at, kR);
    case 's': return FirstForm(text, at, kS);
    case 'u': return FirstForm(text, at, kU);
    case 'v':
      if (at + 2 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '[') {
        return 10 + (text[at + 1] - '0');
      }
      return FirstForm(text, at, kV);
    case 'w': return FirstForm(text, at, kW);
    default: return 2;
  }
}

// Bytes of a code's typed form, from its first character through its "[" when it has one.
constexpr size_t FormLengthOf(int32_t kind) {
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

size_t FormLength(int32_t kind) {
  static constexpr auto kLengths = [] {
    std::array<uint8_t, 151> lengths{};
    for (int32_t k = 0; k <= 150; ++k) lengths[static_cast<size_t>(k)] = static_cast<uint8_t>(FormLengthOf(k));
    return lengths;
  }();
  return kind >= 0 && kind <= 150 ? kLengths[static_cast<size_t>(kind)] : 1;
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

// Keys of the expansion's own reports besides the codes' missing "]" (keyed by the code's kind).
enum NoteKey : int32_t {
  kNoteDatabaseClose = 200,
  kNoteColourRange,
  kNoteFontSlotRange,
  kNoteSpacingRange,
  kNoteNumberLine,
  kNoteCut,
  kNoteKeys,
};

// The reports of one expansion. A text may hold a broken code many times over, and a read of a
// missing variable or database cell reports each time: as every report is logged, drawn and
// waits for the player, one expansion could make hundreds of thousands of them. While an
// expansion runs, the reports of every layer are gathered here by kind (the message with its
// numbers aside); when it ends, the first report of each kind is made as it came, in the order
// the kinds came, and a kind that came more than once says so after its detail with the
// catalogue's count line, "1 / n" for n reports.
class GatheredReports final : public DataServices {
 public:
  GatheredReports() : outer_(Services().data) { Services().data = this; }
  ~GatheredReports() override { Services().data = outer_; }
  GatheredReports(const GatheredReports&) = delete;
  GatheredReports& operator=(const GatheredReports&) = delete;

  void ReportError(const std::string& message, const std::string& detail, const std::string& location) override {
    Gather(message, detail, location);
  }
  int MessageBox(const std::string& text, const std::string& caption, int buttons) override {
    ++passed_on_;
    return outer_->MessageBox(text, caption, buttons);
  }
  // The running command's location, which stays while the expansion runs: made once.
  std::string ErrorLocation() override {
    if (!location_) location_ = outer_->ErrorLocation();
    return *location_;
  }
  void EndProcess(int code) override {
    ++passed_on_;
    outer_->EndProcess(code);
  }

  // A report of the expansion itself, under a key of its own below kNoteKeys (the kind of code
  // that makes it): `make` gives its message and detail, and is called, as the running
  // command's location is read, for the first report of the key only. An empty message is no
  // report.
  template <typename Make>
  void Note(int32_t key, Make make) {
    int64_t& noted = noted_[static_cast<size_t>(key)];
    if (noted >= 0) {
      ++reports_[static_cast<size_t>(noted)].count;
      return;
    }
    if (noted == kNotReported) return;
    const std::pair<std::string, std::string> texts = make();
    noted = texts.first.empty() ? kNotReported
                                : static_cast<int64_t>(Gather(texts.first, texts.second, ErrorLocation()));
  }

  // The places of the reports made from now on, for Recorded.
  void Record() {
    recording_ = true;
    recorded_.clear();
  }
  std::vector<size_t> Recorded() {
    recording_ = false;
    return std::move(recorded_);
  }
  // The reports of `places` come once more.
  void Replay(const std::vector<size_t>& places) {
    for (const size_t place : places) ++reports_[place].count;
  }

  // How many kinds of report have come, and how many calls were passed on to the services
  // installed before (a message box, the end of the process), which no count can stand for.
  size_t Kinds() const { return reports_.size(); }
  int64_t PassedOn() const { return passed_on_; }
  // The count of each kind so far, into `counts`.
  void Counts(std::vector<int64_t>& counts) const {
    counts.clear();
    for (const Gathered& report : reports_) counts.push_back(report.count);
  }
  // What the reports since Counts gave `before` added to each kind's count comes `times` more.
  void Repeat(const std::vector<int64_t>& before, int64_t times) {
    for (size_t place = 0; place < before.size(); ++place) reports_[place].count += (reports_[place].count - before[place]) * times;
  }

  // Makes the gathered reports through the services installed before.
  void Flush() {
    Services().data = outer_;
    for (const Gathered& report : reports_) {
      std::string detail = report.detail;
      if (report.count > 1) {
        const std::string count = FillMessage(MessageCatalog::TextUtf8("■■■■  %d / %d ■■■■"),
                                              {"1", IntToText(Saturate(report.count))});
        detail = detail.empty() ? count : detail + " " + count;
      }
      outer_->ReportError(report.message, detail, report.location);
    }
    reports_.clear();
    kinds_.clear();
    last_ = 0;
    noted_.fill(kNotYet);
  }

 private:
  struct Gathered {
    std::string message, detail, location;
    int64_t count;
  };
  // The report's place in the list, added when its kind is new.
  size_t Gather(const std::string& message, const std::string& detail, const std::string& location) {
    // A report mostly comes again word for word.
    if (last_ < reports_.size() && reports_[last_].message == message) {
      ++reports_[last_].count;
    } else {
      last_ = Place(message, detail, location);
    }
    if (recording_) recorded_.push_back(last_);
    return last_;
  }
  size_t Place(const std::string& message, const std::string& detail, const std::string& location) {
    std::vector<size_t>& places = kinds_[KindHash(message)];
    for (const size_t place : places) {
      if (SameKind(reports_[place].message, message)) {
        ++reports_[place].count;
        return place;
      }
    }
    places.push_back(reports_.size());
    reports_.push_back(Gathered{message, detail, location, 1});
    return reports_.size() - 1;
  }
  // A message's kind is its bytes with each number (a run of digits) read as one mark, 0.
  class KindBytes {
   public:
    explicit KindBytes(std::string_view message) : message_(message) {}
    // The next byte of the kind; -1 at its end.
    int Next() {
      if (at_ == message_.size()) return -1;
      if (!IsDigit(message_[at_])) return static_cast<uint8_t>(message_[at_++]);
      while (at_ < message_.size() && IsDigit(message_[at_])) ++at_;
      return 0;
    }

   private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    std::string_view message_;
    size_t at_ = 0;
  };
  static uint64_t KindHash(std::string_view message) {
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    KindBytes kind(message);
    for (int byte = kind.Next(); byte >= 0; byte = kind.Next()) hash = (hash ^ static_cast<uint64_t>(byte)) * 1099511628211u;
    return hash;
  }
  static bool SameKind(std::string_view a, std::string_view b) {
    KindBytes left(a), right(b);
    for (;;) {
      const int byte = left.Next();
      if (byte != right.Next()) return false;
      if (byte < 0) return true;
    }
  }

  static constexpr int64_t kNotYet = -1, kNotReported = -2;
  DataServices* outer_;
  std::optional<std::string> location_;
  std::vector<Gathered> reports_;
  std::unordered_map<uint64_t, std::vector<size_t>> kinds_;  // by the hash of the kind
  size_t last_ = 0;  // the place of the last report
  int64_t passed_on_ = 0;
  bool recording_ = false;
  std::vector<size_t> recorded_;
  // For each key of Note, its report's place, or whether it has not come or makes no report.
  std::array<int64_t, kNoteKeys> noted_ = [] {
    std::array<int64_t, kNoteKeys> none;
    none.fill(kNotYet);
    return none;
  }();
};

// A report's message and detail; no message gives an empty one.
std::pair<std::string, std::string> Texts(const char* message, std::string detail = std::string()) {
  return {message != nullptr ? message : "", std::move(detail)};
}

// The values that references name, read where they are kept. A value made when read (most
// system strings, the texts of event and party graphics, picture texts) is kept for the whole
// expansion: nothing changes them while it runs.
class ValueReader {
 public:
  std::string_view String(int32_t id) {
    if (!made_.empty()) {
      if (const auto made = made_.find(id); made != made_.end()) return made->second;
    }
    std::string scratch;
    const std::string_view text = GetVariableStore().StringView(id, scratch);
    if (text.data() != scratch.data()) return text;
    return made_.emplace(id, std::move(scratch)).first->second;
  }
  std::string_view PictureText(int32_t n) {
    const auto [text, added] = pictures_.try_emplace(n);
    if (added) text->second = GetEventNeighbours().pictures->PictureText(n);
    return text->second;
  }

  // A reference's read that reported. Reading a missing variable or database cell reports, in
  // the words of the layer that reads it, each time: a text may name the same missing one a
  // hundred thousand times. Such a read is made once, and each later one gives its result and
  // its reports again, as long as reading it changes nothing (ReadsPlainly).
  struct Remembered {
    std::string value;
    bool second_pass = false;
    std::vector<size_t> reports;
  };
  const Remembered* Recall(int64_t key, GatheredReports& reports) const {
    if (remembered_.empty()) return nullptr;
    const auto found = remembered_.find(key);
    if (found == remembered_.end()) return nullptr;
    reports.Replay(found->second.reports);
    return &found->second;
  }
  void Remember(int64_t key, Remembered read) { remembered_.emplace(key, std::move(read)); }
  // The key of a read of the reference of `kind` that reads variable `id`.
  static int64_t Key(int32_t kind, int32_t id) { return (int64_t{kind} << 32) | static_cast<uint32_t>(id); }
  // The key of a read of the database cell `id`, which a missing part makes one read for many
  // cells: every cell of a missing type reads 0; every cell of a missing data entry, the item's
  // default; every missing item, 0. Each reports, in the database's words, the missing part with
  // its numbers, and reports that differ only in their numbers are of one kind (GatheredReports):
  // the cells of one such key make the same value and reports of the same kinds. A cell that is
  // there, or an id of the variable database (whose reads may lengthen it), keeps its own key.
  static int64_t CellKey(int32_t kind, int32_t id) {
    const bool user = id >= 1000000000 && id <= 1099999999;
    if (!user && !(id >= 1300000000 && id <= 1399999999)) return Key(kind, id);
    const Database& database = user ? UserDatabase() : SystemDatabase();
    // As the variable store reads the id: type, data entry and item.
    const int32_t t = (id % 1000000000) / 1000000 - (user ? 0 : 300), d = (id % 1000000) / 100, i = id % 100;
    const int64_t database_bit = user ? 0 : 1;
    int64_t missing = 0, part = 0;
    if (!database.HasType(t)) {
      missing = 1, part = t;
    } else if (d >= database.DataCount(t)) {
      missing = 2, part = int64_t{t} * 100 + i;
    } else if (i >= database.ItemCount(t)) {
      missing = 3, part = t;
    } else {
      return Key(kind, id);
    }
    // Above every key of Key: kinds are below 256.
    return (int64_t{1} << 48) | (database_bit << 44) | (missing << 40) | part;
  }
  // Whether the reference of `kind` with number `n` that reads `id` changes nothing and gives
  // the same each time, though its reads are not remembered: a number given as it is, a
  // variable of the numbered sets, a common event's self variable, a system string the system
  // keeps (read where it is kept, as a string variable is).
  static bool LeavesNoMark(int32_t kind, int32_t n, int32_t id) {
    return id < 1000000 || (id >= 2000000 && id <= 2999999) || (id >= 15000000 && id <= 15999999) ||
           (kind == 41 && GetVariableWorld().AnswersLiveSystemValues() && StoredSystemString(n) != nullptr);
  }
  // Whether reading `id` changes nothing and gives the same each time while an expansion runs:
  // not a random number, a live system value, a character's field, a self variable (read with a
  // map override), nor a cell of the variable database, whose reads may lengthen it.
  static bool ReadsPlainly(int32_t id) {
    return (id >= 1500000 && id <= 1999999) || (id >= 3000000 && id <= 7999999) || (id >= 9190000 && id <= 9899999) ||
           (id >= 10000000 && id <= 14999999) || (id >= 16000000 && id <= 999999999) ||
           (id >= 1000000000 && id <= 1099999999) || id >= 1200000000;
  }

 private:
  std::unordered_map<int32_t, std::string> made_, pictures_;
  std::unordered_map<int64_t, Remembered> remembered_;
};

struct Expansion {
  const TextExpansionSettings& settings;
  size_t limit;  // the longest text a pass gives
  GatheredReports& reports;
  int32_t passes = 1;
  bool cut = false;  // a pass reached the limit
  ValueReader values;
  // Reads that may change what later reads give or leave a mark elsewhere (a random number, a
  // field set on the way, a database that grows), counted so that no such code is left unread.
  int64_t unrepeatable = 0;
};

// A number's decimal text.
struct Decimal {
  explicit Decimal(int32_t value)
      : length(static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)) {}
  std::string_view view() const { return std::string_view(digits, length); }
  char digits[12];
  size_t length;
};

// The variable id that the reference of `kind` with number `n` reads.
int32_t ReferenceId(int32_t kind, int32_t n, const TextExpansionSettings& settings) {
  switch (kind) {
    case 10: return Saturate(int64_t{2000000} + n);
    case 20: return Saturate(int64_t{3000000} + n);
    case 30: return Saturate(int64_t{1000000} + int64_t{settings.event_id} * 10 + n);
    case 31: return Saturate(int64_t{15000000} + int64_t{settings.common_event_id} * 100 + n);
    case 40: return Saturate(int64_t{9000000} + n);
    case 41: return Saturate(int64_t{9900000} + n);
    default: return Saturate(int64_t{2000000} + int64_t{kind - 10} * 100000 + n);  // the spare sets 1 to 9
  }
}

// Whether the reference gives a text (else the decimal of a number).
bool GivesText(int32_t kind, int32_t n) { return kind == 20 || kind == 41 || (kind == 31 && n >= 5 && n <= 9); }

// Puts the value of the reference of `kind` with number `n` before the tail.
void PushReference(ExpansionTail& tail, int32_t kind, int32_t n, Expansion& state) {
  if (kind == 150) {
    tail.PushValue(state.values.PictureText(n));
    return;
  }
  if (kind == 20 && n >= 0) {
    // A string variable's text, where the variable store keeps it.
    const std::vector<std::string>& strings = GetVariableStore().stringVariables;
    if (static_cast<size_t>(n) < strings.size()) tail.PushValue(strings[static_cast<size_t>(n)]);
    if (n <= 999999) return;
  }
  const int32_t id = ReferenceId(kind, n, state.settings);
  const bool plain = ValueReader::ReadsPlainly(id);
  if (!plain && !ValueReader::LeavesNoMark(kind, n, id)) ++state.unrepeatable;
  if (plain) {
    if (const ValueReader::Remembered* read = state.values.Recall(ValueReader::Key(kind, id), state.reports)) {
      tail.PushValue(read->value);
      return;
    }
    state.reports.Record();
  }
  std::string_view value;
  Decimal number(0);
  if (GivesText(kind, n)) {
    value = state.values.String(id);
  } else {
    VariableStore& store = GetVariableStore();
    if (kind == 30) store.mapOverride = state.settings.map_id;
    number = Decimal(store.GetNumber(id));
    value = number.view();
  }
  tail.PushValue(value);
  if (!plain) return;
  std::vector<size_t> reports = state.reports.Recorded();
  if (!reports.empty()) state.values.Remember(ValueReader::Key(kind, id), {std::string(value), false, std::move(reports)});
}

// The bytes the reference of `kind` with number `n` gives at the least, found without reading
// anything that reports: the text it names (a string variable, a common event's text slot, a
// system string, a picture's text) or one digit; nothing for a text elsewhere.
size_t LeastReferenceBytes(int32_t kind, int32_t n, Expansion& state) {
  if (kind == 150) return state.values.PictureText(n).size();
  if (!GivesText(kind, n)) return 1;
  const int32_t id = ReferenceId(kind, n, state.settings);
  const bool quiet = (id >= 3000000 && id <= 3999999) || (id >= 9900000 && id <= 9999999) ||
                     (id >= 15000000 && id <= 15999999);
  return quiet ? state.values.String(id).size() : 0;
}

// Pushes the value of the database reference of `kind` that reads a cell: type t, data d, item
// `item`.
void PushDatabaseCell(ExpansionTail& tail, int32_t kind, int32_t t, int32_t d, int32_t item, Expansion& state) {
  static constexpr int32_t kBases[] = {1000, 1100, 1300};
  const int32_t id = Saturate((int64_t{kBases[kind - 50]} + t) * 10000 * 100 + int64_t{d} * 100 + item);
  const int64_t key = ValueReader::CellKey(kind, id);
  if (const ValueReader::Remembered* read = state.values.Recall(key, state.reports)) {
    if (read->second_pass) state.passes = kPassLimit;
    tail.PushValue(read->value);
    return;
  }
  // A read of the variable database that lengthens it is not made again.
  if (kind == 51) ++state.unrepeatable;
  const int32_t entries = kind == 51 ? VariableDatabase().DataCount(t) : 0;
  state.reports.Record();
  std::string_view value = state.values.String(id);
  std::string made;
  bool second_pass = false;
  if (value == "<<ERROR>>") {
    made = Decimal(GetVariableStore().GetNumber(id)).view();
    value = made;
  } else {
    second_pass = true;
    state.passes = kPassLimit;
  }
  std::vector<size_t> reports = state.reports.Recorded();
  if (!reports.empty() && (kind != 51 || VariableDatabase().DataCount(t) == entries)) {
    state.values.Remember(key, {std::string(value), second_pass, std::move(reports)});
  }
  if (value.data() == made.data()) {
    tail.PushMade(std::move(made));
  } else {
    tail.PushValue(value);
  }
}

// A database reference at the front of the tail.
void ExpandDatabaseReference(ExpansionTail& tail, int32_t kind, Expansion& state) {
  if (kind == 51) ++state.unrepeatable;
  // Without a "]" anywhere behind it, the reference reads nothing, wherever its ":" lie.
  if (!tail.HoldsClose()) {
    state.reports.Note(kNoteDatabaseClose, [] { return Texts(MessageCatalog::TextUtf8("エラー：\\?dbの「]」が見つかりません")); });
    return;
  }
  Database& database = kind == 50 ? UserDatabase() : kind == 51 ? VariableDatabase() : SystemDatabase();
  const size_t arg = FormLength(kind);
  const size_t first_colon = tail.FindColon(0);
  const size_t second_colon = first_colon == ExpansionTail::kNone ? ExpansionTail::kNone : tail.FindColon(first_colon + 1);
  const size_t last_start = second_colon != ExpansionTail::kNone ? second_colon + 1
                            : first_colon != ExpansionTail::kNone ? first_colon + 1
                                                                  : arg;
  const size_t close = tail.FindClose(last_start);
  if (close == ExpansionTail::kNone) {
    state.reports.Note(kNoteDatabaseClose, [] { return Texts(MessageCatalog::TextUtf8("エラー：\\?dbの「]」が見つかりません")); });
    return;
  }
  const int32_t t = tail.DecimalAt(arg);
  if (second_colon != ExpansionTail::kNone) {
    const int32_t d = tail.DecimalAt(first_colon + 1);
    const int32_t item = tail.DecimalAt(second_colon + 1);
    tail.DropFront(close + 1);
    PushDatabaseCell(tail, kind, t, d, item, state);
    return;
  }
  std::string made;
  std::string_view value;
  if (first_colon == ExpansionTail::kNone) {
    value = database.TypeNameView(t, made);
  } else {
    value = database.DataNameView(t, tail.DecimalAt(first_colon + 1), 0, made);
    state.passes = kPassLimit;
  }
  tail.DropFront(close + 1);
  if (value.data() == made.data()) {
    tail.PushMade(std::move(made));
  } else {
    tail.PushValue(value);
  }
}

// The coded sequence of a display code written with "[" whose number is `n`.
// Reports its range errors to `reports` unless it is null.
std::string DisplaySequence(int32_t kind, int32_t n, GatheredReports* reports) {
  std::string out;
  switch (kind) {
    case 101:
      if (n > 9999 && reports != nullptr) {
        reports->Note(kNoteColourRange, [n] {
          return Texts(MessageCatalog::TextUtf8("エラー：\\cの[]内は9999以下までしか受け付けません"),
                       FillMessage(MessageCatalog::TextUtf8("指定色 > %d"), {IntToText(n)}));
        });
      }
      AppendNumberCode(out, kCodeColour, Clamp(n, 0, 9999), 3, true);
      break;
    case 102: {
      if ((n < 0 || n > 3) && reports != nullptr) {
        reports->Note(kNoteFontSlotRange,
                      [] { return Texts(MessageCatalog::TextUtf8("エラー：\\fontの[ ]内の値が0～3の範囲を超えています")); });
      }
      // The low 8 bits of n + 14, kept at 14 or more so that the byte never reads as a
      // sequence start, line break or end of text.
      const uint8_t byte = static_cast<uint8_t>(static_cast<uint32_t>(n) + kDigitBase);
      AppendByteCode(out, kCodeFontSlot, std::max<uint8_t>(byte, kDigitBase), true);
      break;
    }
    case 103: AppendNumberCode(out, kCodeFontSize, Clamp(n, 2, 999), 2, true); break;
    case 104: AppendNumberCode(out, kCodeLineHeight, Clamp(n, 1, std::max(1, ScreenWidth())), 2, true); break;
    case 107:
      if ((n < -100 || n > 100) && reports != nullptr && TestPlayRunning()) {
        reports->Note(kNoteSpacingRange,
                      [] { return Texts(MessageCatalog::TextUtf8("エラー：\\-の数値が-100～100の範囲を超えています")); });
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
constexpr uint8_t BareCodeOf(int32_t kind) {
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
// Their sequences hold no "]" or ":" (ExpansionTail::PushSequence).
static_assert([] {
  for (int32_t kind = 0; kind <= 150; ++kind) {
    if (BareCodeOf(kind) == ']' || BareCodeOf(kind) == ':') return false;
  }
  return true;
}());
// The same from a table, as a text may hold hundreds of thousands of them.
uint8_t BareCode(int32_t kind) {
  static constexpr auto kCodes = [] {
    std::array<uint8_t, 151> codes{};
    for (int32_t k = 0; k <= 150; ++k) codes[static_cast<size_t>(k)] = BareCodeOf(k);
    return codes;
  }();
  return kind >= 0 && kind <= 150 ? kCodes[static_cast<size_t>(kind)] : 0;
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


// Reads the codes of a text one at a time, in text order (ScanTextCodes).
class CodeScanner {
 public:
  CodeScanner(std::string_view text, bool references_only) : text_(text), references_only_(references_only) {}

  // Goes on reading from `at`, as though a code whose form ends just before it had been read.
  void ResumeAt(size_t at) { i_ = at; }

  // Inlined into its loops: most codes take a few steps, and a text may hold hundreds of
  // thousands of them.
  [[gnu::always_inline]] bool Next(CodeToken& token) {
    static const ScanSteps steps;
    const std::string_view text = text_;
    const size_t size = text.size();
    size_t i = i_;
    int32_t kind = 0;
    size_t at = 0;
    while (i < size && kind == 0) {
      if (const uint8_t step = steps.step[static_cast<uint8_t>(text[i])]) {
        i += step;
        continue;
      }
      const char c = text[i];
      at = i;
      if (c == '\x01') {
        // A sequence without its length byte, or cut short, ends the text.
        if (i + 1 >= size) {
          i = size;
          break;
        }
        i += static_cast<uint8_t>(text[i + 1]) + size_t{1};
      } else if (c == '\r') {
        ++i;
        if (!references_only_) kind = 100;
      } else if (c == '<' && i + 2 < size && text[i + 2] == '>' &&
                 (text[i + 1] == 'L' || text[i + 1] == 'C' || text[i + 1] == 'R')) {
        i += 3;
        if (!references_only_) kind = text[at + 1] == 'L' ? 123 : text[at + 1] == 'C' ? 124 : 125;
      } else if (c == '\\') {
        const int32_t found = BackslashKind(text, i);
        // The second backslash of "\\" is passed over; so are the letters and "[" of a form
        // written with "[", which start no code. Other forms may end with a "<" that does.
        i += found == 1 ? 2 : found != 0 && text[i + FormLength(found) - 1] == '[' ? FormLength(found) : 1;
        if (found != 0 && (!references_only_ || IsReference(found))) kind = found;
      } else {
        ++i;  // a "<" that starts no alignment code
      }
    }
    i_ = i;
    if (kind == 0) return false;
    token = CodeToken{at, kind};
    return true;
  }

 private:
  std::string_view text_;
  bool references_only_;
  size_t i_ = 0;
};

// Handles the token at `position` of the pass's text, whose own text runs to `cut`: puts that
// text before the tail and replaces the code at its front. Where the code's "]" lies in its
// own text, or nowhere, what the code reads and takes is known before its text is put, and only
// what stays of that text is put.
void ExpandToken(ExpansionTail& tail, std::string_view text, size_t position, size_t cut, int32_t kind,
                 Expansion& state) {
  if (kind == 100) {
    tail.PushText(position + 1, cut);
    return;
  }
  if (kind >= 50 && kind <= 52) {
    // A cell's reference whose two ":" and "]" lie in its own text reads its numbers there and
    // puts only what follows, where putting all of its text would cut nothing at the limit.
    if (tail.size() + (cut - position) <= state.limit) {
      const size_t first_colon = ByteWithin(text, ':', position, cut);
      const size_t second_colon = first_colon == std::string_view::npos ? first_colon : ByteWithin(text, ':', first_colon + 1, cut);
      const size_t close = second_colon == std::string_view::npos ? second_colon : ByteWithin(text, ']', second_colon + 1, cut);
      if (close != std::string_view::npos) {
        const auto at = [text](size_t t) { return text[t]; };
        const int32_t t = ReadDecimal(position + FormLength(kind), first_colon, at);
        const int32_t d = ReadDecimal(first_colon + 1, second_colon, at);
        const int32_t item = ReadDecimal(second_colon + 1, close, at);
        tail.PushText(close + 1, cut);
        PushDatabaseCell(tail, kind, t, d, item, state);
        return;
      }
    }
    tail.PushText(position, cut);
    ExpandDatabaseReference(tail, kind, state);
    return;
  }
  const size_t form = FormLength(kind);
  if (const uint8_t code = BareCode(kind)) {
    if (position + form <= cut) {
      tail.PushText(position + form, cut);
    } else {
      // The "<" of "\<" that starts an alignment code, "\<L>": its two bytes are the backslash
      // and the first byte of what that code gave.
      tail.PushText(position, cut);
      tail.DropFront(form);
    }
    const std::array<char, 3> sequence = BareCodeBytes(code);
    tail.PushSequence(sequence.data(), sequence.size());
    return;
  }
  int32_t n = 0;
  if (const size_t close = CloseWithin(text, position, cut); close != std::string_view::npos) {
    n = ReadDecimal(position + form, close, [text](size_t t) { return text[t]; });
    tail.PushText(close + 1, cut);
  } else if (!tail.HoldsClose()) {
    // No "]" anywhere: the code takes the backslash and its letter.
    tail.PushText(position + 2, cut);
    n = tail.DecimalAt(form - 2);
    state.reports.Note(kind, [kind] { return Texts(MissingCloseMessage(kind)); });
  } else {
    // The "]" lies in what the codes behind give.
    tail.PushText(position, cut);
    const size_t close = tail.FindClose(0);
    n = tail.DecimalAt(form);
    tail.DropFront(close + 1);
  }
  if (IsReference(kind) || kind == 150) {
    PushReference(tail, kind, n, state);
  } else {
    tail.PushMade(DisplaySequence(kind, n, &state.reports));
  }
}

// The bytes of the coded sequence of each display code written with "[".
size_t SequenceBytes(int32_t kind) {
  static const std::array<uint8_t, 51> bytes = [] {
    std::array<uint8_t, 51> table{};
    for (int32_t k = 100; k <= 150; ++k) table[static_cast<size_t>(k - 100)] = static_cast<uint8_t>(DisplaySequence(k, 0, nullptr).size());
    return table;
  }();
  return kind >= 100 && kind <= 150 ? bytes[static_cast<size_t>(kind - 100)] : 0;
}

// The bytes that the text from the code `token` up to `end`, where the next code starts,
// gives at the least to the text behind the last code that may read further; or nothing, the
// count starting again behind it, for a code that is one: a database reference (which looks for
// its ":" anywhere behind it) or a code without its "]" in its own text. A code whose "]" lies in
// its own text reads nothing behind it, and what it gives is known at the least: the text a
// reference names, by its length, a number's one digit, a sequence's bytes.
struct Least {
  bool restarts;
  size_t bytes;
};
Least LeastBytes(std::string_view text, const CodeToken& token, size_t end, Expansion& state) {
  const size_t at = token.position;
  const int32_t kind = token.kind;
  size_t span = 1, value = 0;  // a carriage return gives nothing
  if (kind >= 50 && kind <= 52) return {true, 0};
  if (BareCode(kind) != 0) {
    span = FormLength(kind);
    value = 3;  // 01 02 and the code
  } else if (kind != 100) {
    const size_t close = CloseWithin(text, at, end);
    if (close == std::string_view::npos) return {true, 0};
    span = close + 1 - at;
    if (IsReference(kind) || kind == 150) {
      const int32_t n = ReadDecimal(at + FormLength(kind), close, [text](size_t t) { return text[t]; });
      value = LeastReferenceBytes(kind, n, state);
    } else {
      value = SequenceBytes(kind);
    }
  }
  return {false, (end - at) - span + value};
}

// A code of a pass, kept in four bytes, as a text of a megabyte may hold hundreds of thousands
// (and each is written once and read at least once more): its place as an offset from the start
// of its run of codes, and its kind (at most 150).
struct PassCode {
  uint32_t offset : 24;
  uint32_t kind : 8;
};
static_assert(sizeof(PassCode) == 4);
constexpr size_t kLongestCodeOffset = (size_t{1} << 24) - 1;
// A run of codes whose places lie within 16 MiB of its start.
struct CodeRun {
  size_t start;  // the place offsets count from
  size_t first;  // the index of its first code
};

// What a pass works in, kept from pass to pass on each thread (an expansion may run while
// another waits, in a report), so that passes do not take fresh memory from the system each time.
struct PassWorkspace {
  ExpansionTail tail;
  std::vector<PassCode> codes;
  std::vector<CodeRun> runs;
  std::string spare;  // a text of an earlier pass, whose buffer a pass's result may take
  ExpansionTail::Image seen;     // the tail at the start of a repeat (Repeats)
  std::vector<int64_t> counts;  // the reports' counts there
};
class WorkspaceLease {
 public:
  WorkspaceLease() {
    if (depth_ == workspaces_.size()) workspaces_.push_back(std::make_unique<PassWorkspace>());
    workspace_ = workspaces_[depth_++].get();
  }
  ~WorkspaceLease() {
    // What a pass of a megabyte or two needs stays; more is given back.
    if (workspace_->codes.capacity() > (size_t{1} << 20)) std::vector<PassCode>().swap(workspace_->codes);
    --depth_;
  }
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  PassWorkspace& operator*() const { return *workspace_; }

 private:
  static thread_local std::vector<std::unique_ptr<PassWorkspace>> workspaces_;
  static thread_local size_t depth_;
  PassWorkspace* workspace_;
};
thread_local std::vector<std::unique_ptr<PassWorkspace>> WorkspaceLease::workspaces_;
thread_local size_t WorkspaceLease::depth_ = 0;

// Adds the code at `position` of the pass's text to the codes found.
[[gnu::always_inline]] inline void KeepCode(PassWorkspace& work, size_t position, int32_t kind) {
  if (work.runs.empty() || position - work.runs.back().start > kLongestCodeOffset) {
    work.runs.push_back(CodeRun{position, work.codes.size()});
  }
  work.codes.push_back(PassCode{static_cast<uint32_t>(position - work.runs.back().start), static_cast<uint32_t>(kind)});
}

// Whether each byte of text[from, to) is the byte `period` before it. A period is mostly a code of
// a few bytes, compared in place.
[[gnu::always_inline]] inline bool RepeatsBehind(std::string_view text, size_t from, size_t to, size_t period) {
  if (to - from > 32) return std::memcmp(text.data() + from, text.data() + from - period, to - from) == 0;
  for (size_t at = from; at < to; ++at) {
    if (text[at] != text[at - period]) return false;
  }
  return true;
}

// Where the codes `token` and `next`, of one kind, follow each other, and the text goes on
// repeating the bytes from the one to the next: keeps `next` and the codes after it that the
// repeat holds, and moves `next` on to the first code not kept. Whether any code was kept.
bool TakeRepeatedCodes(std::string_view text, const CodeToken& token, CodeToken& next, PassWorkspace& work) {
  // The bytes past a code's place the scan may read in finding it, and the next, with room.
  constexpr size_t kScanReach = 16;
  const size_t period = next.position - token.position;
  size_t checked = next.position;  // the text repeats with the period up to here
  bool kept = false;
  while (next.position + period + kScanReach <= text.size()) {
    const size_t reach = next.position + period + kScanReach;
    if (!RepeatsBehind(text, checked, reach, period)) break;
    checked = reach;
    KeepCode(work, next.position, next.kind);
    next.position += period;
    kept = true;
  }
  return kept;
}

// Finds the codes a pass handles, into work.codes and work.runs, and returns where the codes
// left out begin (the text's end when none is).
//
// A code is left out when the bytes counted before it (from the text's start, or from behind the
// last code that may read further, which sees the text behind it only up to the limit) come to
// the limit: what it and the codes behind it give lies past the limit whatever they give. The
// codes left out are gone with the text they lie in: they read nothing, report nothing and call
// for no second pass.
//
// A text may hold the same code without its "]" in its own text many times over (a form typed
// again and again, and what lies between), each of them starting the count again. Where two such
// codes of one kind follow each other and the text goes on repeating the bytes from the one to
// the next, the scan would find the same code again that far on each time, with the same own
// text: it is taken from there, the bytes compared once, without reading each code's form again.
size_t FindPassCodes(std::string_view text, Expansion& state, PassWorkspace& work) {
  work.codes.clear();
  work.runs.clear();
  CodeScanner scanner(text, state.settings.references_only);
  CodeToken token, next;
  if (!scanner.Next(token)) return text.size();
  size_t least = token.position;
  if (least >= state.limit) return token.position;
  // Where such codes do not repeat (each naming a cell of its own, say), they are looked at less
  // and less often: after each look that finds no repeat, the next so many are passed by.
  constexpr size_t kMostPassedBy = 64;
  size_t pass_by = 1, passed_by = 0;
  for (bool more = true; more;) {
    KeepCode(work, token.position, token.kind);
    more = scanner.Next(next);
    const Least counted = LeastBytes(text, token, more ? next.position : text.size(), state);
    least = counted.restarts ? 0 : least + counted.bytes;
    if (more && least >= state.limit) return next.position;
    if (more && counted.restarts && next.kind == token.kind && text[next.position + FormLength(next.kind) - 1] == '[') {
      if (passed_by != 0) {
        --passed_by;
      } else if (TakeRepeatedCodes(text, token, next, work)) {
        scanner.ResumeAt(next.position + FormLength(next.kind));
        pass_by = 1;
      } else {
        passed_by = pass_by;
        pass_by = std::min(pass_by * 2, kMostPassedBy);
      }
    }
    token = next;
  }
  return text.size();
}

// Passes over codes that come again and again and change nothing more. A text may be one
// stretch of codes many times over (a value repeated to a megabyte, say), and once the tail is
// full, each time round may leave the tail as it found it: every time after gives the same,
// then, but for the reports it makes. While the codes are handled, from the last to the first,
// Repeats looks, at times further and further apart, for codes whose text and places are those
// of the codes handled just before (a period); it notes the tail's size there, and where the
// next period leaves the tail of that size, the tail's bytes and the reports' counts; and where
// the period after leaves the tail with those bytes, having read nothing that changes what
// reads give, every further period of the same text is passed over, its reports counted as
// those of the last one.
class Repeats {
 public:
  Repeats(std::string_view text, const PassWorkspace& work, size_t left_out)
      : text_(text), work_(work), codes_(work.codes.size()), left_out_(left_out) {
    Look(0);
  }

  // Whether After has anything to do after code k: it is called for that code only.
  bool Due(size_t k) const { return k < due_; }
  // After code k is handled: the number of codes, whole periods, that may be passed over.
  size_t After(size_t k, const ExpansionTail& tail, Expansion& state, PassWorkspace& work) {
    const size_t handled = codes_ - k;
    if (stage_ == 0) {
      for (size_t period = 1; period <= kLongestPeriod && k + period <= codes_; ++period) {
        if (!Periodic(k, period)) continue;
        period_ = period;
        Note(1, k, tail, state);
        return 0;
      }
      GiveUp(handled);
      return 0;
    }
    if (k + period_ != at_) return 0;
    const bool same = Repeat(k, period_) && tail.size() == size_ && tail.Cut() == cut_ &&
                      state.unrepeatable == unrepeatable_ && state.reports.PassedOn() == passed_on_ &&
                      state.reports.Kinds() == kinds_;
    if (!same) {
      GiveUp(handled);
      return 0;
    }
    if (stage_ == 1) {
      if (!tail.TakeImage(work.seen, kMostPieces, kMostStored)) {
        GiveUp(handled);
        return 0;
      }
      Note(2, k, tail, state);
      state.reports.Counts(work.counts);
      return 0;
    }
    if (!tail.Holds(work.seen)) {
      GiveUp(handled);
      return 0;
    }
    // The tail is as a period found it and left it: so would every period of the same text.
    const size_t skipped = Repeating(k, period_);
    state.reports.Repeat(work.counts, static_cast<int64_t>(skipped / period_));
    // Where the text changes, the same may start again once the change is pushed out: after a
    // repeat long beside what a look may cost (a few times the square of the period), the next
    // is looked for soon.
    wait_ = skipped >= std::max(kLongRepeat, period_ * period_ / 4) ? kFirstWait : wait_ * 2;
    Look(handled + skipped);
    return skipped;
  }

 private:
  // The longest period, in codes, looked for.
  static constexpr size_t kLongestPeriod = 256;
  // How far a period must repeat, in codes, to be taken: a short one that repeats only inside a
  // longer one would be passed over only a few times.
  static constexpr size_t kWindow = 512;
  // The most pieces and bytes of its own store a tail may have to be compared with a later one.
  static constexpr size_t kMostPieces = 4096, kMostStored = 64 * 1024;
  // The codes handled before a period is first looked for, and the codes a repeat passes over
  // for the next to be looked for as soon.
  static constexpr size_t kFirstWait = 64, kLongRepeat = 256;
  size_t Position(size_t k) const {
    if (k == codes_) return left_out_;
    if (work_.runs.size() == 1) return work_.runs[0].start + work_.codes[k].offset;
    const auto run = std::upper_bound(work_.runs.begin(), work_.runs.end(), k,
                                      [](size_t index, const CodeRun& r) { return index < r.first; }) - 1;
    return run->start + work_.codes[k].offset;
  }
  // Whether codes `first` to `first` + `period` and the `period` codes behind them are the same
  // codes at the same places in the same text.
  bool Repeat(size_t first, size_t period) const {
    const size_t start = Position(first), middle = Position(first + period), end = Position(first + 2 * period);
    const size_t bytes = middle - start;
    if (end - middle != bytes) return false;
    for (size_t i = 0; i < period; ++i) {
      if (work_.codes[first + i].kind != work_.codes[first + period + i].kind) return false;
      if (Position(first + i) - start != Position(first + period + i) - middle) return false;
    }
    return std::memcmp(text_.data() + start, text_.data() + middle, bytes) == 0;
  }
  // How many codes before code k, whole periods, repeat the `period` codes from k on.
  size_t Repeating(size_t k, size_t period) const {
    // The codes first: each is the one a period behind it, at the same distance.
    const size_t bytes = Position(k + period) - Position(k);
    size_t first = k;
    while (first > 0 && work_.codes[first - 1].kind == work_.codes[first - 1 + period].kind &&
           Position(first - 1 + period) - Position(first - 1) == bytes) {
      --first;
    }
    const size_t periods = (k - first) / period;
    // Then the bytes: the text from the first of them on is the text a period further on.
    const size_t from = Position(k - periods * period);
    if (std::memcmp(text_.data() + from, text_.data() + from + bytes, Position(k) - from) == 0) return periods * period;
    // Mostly never: codes that repeat while the bytes between them do not.
    size_t same = 0;
    while (same < periods && std::memcmp(text_.data() + Position(k - (same + 1) * period),
                                         text_.data() + Position(k - same * period), bytes) == 0) {
      ++same;
    }
    return same * period;
  }
  // Whether the codes before code k, as far as kWindow codes back, repeat the `period` codes
  // from k on, period after period.
  bool Periodic(size_t k, size_t period) const {
    for (size_t first = k, covered = 0; covered < kWindow; covered += period, first -= period) {
      if (first < period || !Repeat(first - period, period)) return false;
    }
    return true;
  }
  void Note(int stage, size_t k, const ExpansionTail& tail, const Expansion& state) {
    stage_ = stage;
    at_ = k;
    due_ = k >= period_ ? k - period_ + 1 : 0;
    size_ = tail.size();
    cut_ = tail.Cut();
    unrepeatable_ = state.unrepeatable;
    passed_on_ = state.reports.PassedOn();
    kinds_ = state.reports.Kinds();
  }
  // Each look that finds nothing waits twice as long for the next.
  void GiveUp(size_t handled) {
    wait_ *= 2;
    Look(handled);
  }
  // Looks for a period again once `wait_` more codes are handled after the first `handled`.
  void Look(size_t handled) {
    stage_ = 0;
    due_ = handled + wait_ <= codes_ ? codes_ - (handled + wait_) + 1 : 0;
  }

  std::string_view text_;
  const PassWorkspace& work_;
  size_t codes_, left_out_;
  size_t wait_ = kFirstWait;  // the codes to handle after a look before the next
  size_t due_ = 0;            // After is due for the codes before this one; none for 0
  int stage_ = 0;          // 0 looking, 1 the size noted, 2 the bytes noted
  size_t period_ = 0, at_ = 0, size_ = 0, kinds_ = 0;
  bool cut_ = false;
  int64_t unrepeatable_ = 0, passed_on_ = 0;
};

// Parameterless display codes in a row, each with the short text behind it, gathered into one
// put before the tail: what they give is their sequences and that text, whatever the tail
// holds, and a text may hold hundreds of thousands of them. The tail receives the same bytes as
// from ExpandToken, one code at a time; the gathered bytes are put before it whenever anything
// else reads or changes it.
class BareCodeBatch {
 public:
  // Takes the code of `kind` at `position`, whose text runs to `cut`, when it is such a code and
  // there is room for it; false to have it handled on its own.
  bool Take(ExpansionTail& tail, std::string_view text, size_t position, size_t cut, int32_t kind) {
    const uint8_t code = BareCode(kind);
    if (code == 0) return false;
    const size_t form = FormLength(kind);
    // "\<" that shares its "<" with an alignment code, and long texts, go as ExpandToken puts them.
    if (position + form > cut || cut - (position + form) > kLongestText) return false;
    const size_t text_bytes = cut - (position + form);
    if (text_bytes + 3 > start_) PutBefore(tail);
    start_ -= text_bytes;
    ExpansionTail::CopyFew(bytes_ + start_, text.data() + position + form, text_bytes);
    const std::array<char, 3> sequence = BareCodeBytes(code);
    start_ -= 3;
    std::memcpy(bytes_ + start_, sequence.data(), 3);
    return true;
  }
  // Puts the gathered bytes before the tail.
  void PutBefore(ExpansionTail& tail) {
    if (start_ == kBytes) return;
    tail.PushGathered(bytes_ + start_, kBytes - start_);
    start_ = kBytes;
  }

 private:
  // The texts that ExpandToken copies into the tail rather than seeing where they are.
  static constexpr size_t kLongestText = ExpansionTail::kShort;
  static constexpr size_t kBytes = 512;
  char bytes_[kBytes];
  size_t start_ = kBytes;  // the gathered bytes run from here to the end
};

// One pass over `text`, into `out`.
void ExpandPass(std::string_view text, Expansion& state, PassWorkspace& work, std::string& out) {
  const size_t left_out = FindPassCodes(text, state, work);
  out.clear();
  if (work.codes.empty() && left_out == text.size()) {
    out.append(text);
    return;
  }
  ExpansionTail& tail = work.tail;
  tail.Start(text, state.limit);
  // The codes are handled from the last to the first.
  size_t cut = left_out;
  size_t run = work.runs.size();
  Repeats repeats(text, work, left_out);
  BareCodeBatch batch;
  for (size_t k = work.codes.size(); k-- > 0;) {
    while (work.runs[run - 1].first > k) --run;
    const size_t position = work.runs[run - 1].start + work.codes[k].offset;
    const int32_t kind = static_cast<int32_t>(work.codes[k].kind);
    if (!batch.Take(tail, text, position, cut, kind)) {
      batch.PutBefore(tail);
      ExpandToken(tail, text, position, cut, kind, state);
    }
    cut = position;
    if (!repeats.Due(k)) continue;
    batch.PutBefore(tail);
    if (const size_t skipped = repeats.After(k, tail, state, work); skipped != 0) {
      k -= skipped;
      while (work.runs[run - 1].first > k) --run;
      cut = work.runs[run - 1].start + work.codes[k].offset;
    }
  }
  batch.PutBefore(tail);
  const size_t bytes = std::min(cut + tail.size(), state.limit);
  // A buffer too small is replaced by one of just the size (growing it would double it).
  if (out.capacity() < bytes) {
    std::string exact;
    exact.reserve(bytes);
    out.swap(exact);
  }
  out.append(text.substr(0, cut));
  tail.AppendTo(out, state.limit - std::min(cut, state.limit));
  const bool whole = left_out == text.size() && !tail.Cut() && cut + tail.size() <= state.limit;
  // Nothing of the pass's text or of the values may be seen once the pass is done.
  tail.Start({}, 1);
  if (whole) return;
  // The text reached the limit: it ends with the last whole character within it.
  out.resize(CharacterBoundaryWithin(out, state.limit));
  state.cut = true;
}

// The expansion proper: ExpandTextCodes gathers its reports around it.
std::string Expand(std::string_view text, const TextExpansionSettings& settings, GatheredReports& reports) {
  std::string_view current = text;
  if (settings.allow_number_line && !current.empty() && current[0] == '@') {
    const size_t line_feed = current.find('\n');
    if (line_feed == std::string::npos) {
      current = {};
    } else {
      int32_t value = 0;
      // The number's room is counted in characters: the first byte of each UTF-8 character.
      size_t characters = 0;
      for (const char c : current.substr(1, line_feed - 1)) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
      if (characters <= 9) {
        value = DecimalValue(current.substr(1, line_feed - 1));
      } else {
        reports.Note(kNoteNumberLine,
                     [] { return Texts(MessageCatalog::TextUtf8("＠後に数字だけでなく、文字が入っている可能性があります")); });
      }
      GetVariableStore().SetNumber(9000000, value);
      current.remove_prefix(line_feed + 1);
    }
  }
  std::string result;
  if (settings.with_affixes) {
    result.reserve(settings.prefix.size() + current.size() + settings.suffix.size());
    result.append(settings.prefix).append(current).append(settings.suffix);
    current = result;
  }
  if (!HasCodeBytes(current)) return result.data() == current.data() ? result : std::string(current);
  Expansion state{settings, current.size() + kExpansionGrowthLimit, reports, 1, false, ValueReader(), 0};
  const WorkspaceLease lease;
  PassWorkspace& work = *lease;
  for (int32_t pass = 0; pass < state.passes && pass < kPassLimit; ++pass) {
    // The pass's result takes the buffer of an earlier pass's text where there is one; the text
    // it reads, when it is one of this expansion's, leaves its buffer for the next.
    std::string next = std::move(work.spare);
    ExpandPass(current, state, work, next);
    work.spare = std::move(result);
    result = std::move(next);
    current = result;
  }
  // A buffer kept for later expansions is a few megabytes at the most.
  if (work.spare.capacity() > 4 * kExpansionGrowthLimit) work.spare = std::string();
  if (state.cut && TestPlayRunning()) {
    // The report names the text as the command gave it, by its first characters.
    const size_t shown = CharacterBoundaryWithin(text, kReportedTextBytes);
    reports.Note(kNoteCut, [&] {
      return Texts(MessageCatalog::TextUtf8("正常動作は保証できませんのでご了承ください"),
                   MessageCatalog::TextUtf8("文字列:") + std::string(text.substr(0, shown)));
    });
  }
  return result;
}

}  // namespace

std::vector<CodeToken> ScanTextCodes(std::string_view text, bool references_only) {
  std::vector<CodeToken> tokens;
  CodeScanner scanner(text, references_only);
  for (CodeToken token; scanner.Next(token);) tokens.push_back(token);
  return tokens;
}

std::string ExpandTextCodes(std::string_view text, const TextExpansionSettings& settings) {
  GatheredReports reports;
  std::string expanded = Expand(text, settings, reports);
  reports.Flush();
  return expanded;
}

size_t CharacterBoundaryWithin(std::string_view text, size_t limit) {
  static const CharacterSteps steps;
  const size_t size = text.size();
  const size_t end = std::min(size, limit);
  size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while each is a character of its own: no sequence start (0x01)
    // and no lead byte of a longer character (11xxxxxx).
    const __m128i sequence = _mm_set1_epi8('\x01');
    const __m128i lead_bits = _mm_set1_epi8(static_cast<char>(0xC0));
    while (end - i >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, sequence),
                                           _mm_cmpeq_epi8(_mm_and_si128(bytes, lead_bits), lead_bits));
      if (_mm_movemask_epi8(special) != 0) break;
      i += 16;
    }
#endif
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
