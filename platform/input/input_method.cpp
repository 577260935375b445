/*
 * Keeps one process-wide record of what the input method last reported and hands it out on
 * request. The Report functions store a change and post a window message about it, so a handler
 * reacting to the message can read the new state through the Get functions. Requests going the
 * other way are passed to whichever source is in use at that moment. Queued messages are handled
 * later, but an open-status change, a context change and a reconversion request are sent at once,
 * so the window's handler may call back in here before they return.
 */
#include "platform/input/input_method.h"

#include "platform/input/text_services.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace platform_input {
namespace input_method_detail {

struct ImeState {
  ImeMessagePoster poster = nullptr;
  ImeSource* chosen = nullptr;  // the source StartInputMethod found
  ImeSource* test = nullptr;    // a test's own
  // 1 while `chosen` came from the bus; a test's source does not change it.
  int bus = 0;
  int associated = 0;
  int open = 0;
  bool composing = false;
  std::u16string composition;
  int cursor = 0;  // unit position
  std::vector<uint32_t> clauses;
  std::vector<uint8_t> attributes;
  // One entry per ReportResult, oldest first. Ending a composition leaves these alone, so
  // committed text can still be read afterwards.
  std::deque<std::u16string> results;
  bool candidates_shown = false;
  std::vector<std::u16string> candidates;
  int selection = 0, page_size = 0;
  // Start and size arrive in separate NotifyIme calls but the source takes both together, so each
  // is remembered for the other's call.
  int asked_page_start = 0, asked_page_size = 0;
  int64_t own_windows = 0;  // the kIscShowUi... bits last asked for
};

ImeState& Ime() {
  static ImeState state;
  return state;
}

ImeSource& Source() {
  ImeState& s = Ime();
  if (s.test != nullptr) return *s.test;
  return s.chosen != nullptr ? *s.chosen : TextEditingSource();
}

// With no poster set the message is dropped and 0 returned, the same answer as when no window
// takes it.
int64_t Post(uint32_t message, uint64_t wparam, int64_t lparam, int send) {
  ImeMessagePoster poster = Ime().poster;
  return poster != nullptr ? poster(message, wparam, lparam, send) : 0;
}

// Forgets the composition and the candidate list, keeping the association and the poster.
void ClearReports(ImeState& s) {
  // Read before the reset below clears it; the text services are told last, when the list already
  // reads as gone.
  const bool candidates_shown = s.candidates_shown;
  s.open = 0;
  s.composing = false;
  s.composition.clear();
  s.cursor = 0;
  s.clauses.clear();
  s.attributes.clear();
  s.results.clear();
  s.candidates_shown = false;
  s.candidates.clear();
  s.selection = s.page_size = 0;
  s.asked_page_start = s.asked_page_size = 0;
  // An element the text services began for the list ends with it.
  if (candidates_shown) TextServicesCandidatesClosed();
}

// Posts the end message only if a start was posted, so the two stay paired and a second call
// announces nothing.
void EndComposition(ImeState& s) {
  s.composition.clear();
  s.cursor = 0;
  s.clauses.clear();
  s.attributes.clear();
  if (!s.composing) return;
  s.composing = false;
  Post(kWmImeEndComposition, 0, 0, 0);
}

// A null buffer asks for the full size; otherwise the data is cut to fit. With 10 bytes available
// and room for 6, 6 are copied and 6 returned. A negative `bytes` copies nothing and gives 0.
int CopyBytes(const void* from, int available, void* buffer, int bytes) {
  if (buffer == nullptr) return available;
  const int n = available < bytes ? available : bytes;
  if (n > 0) std::memcpy(buffer, from, static_cast<size_t>(n));
  return n < 0 ? 0 : n;
}

}  // namespace input_method_detail

using namespace input_method_detail;

void SetImeMessagePoster(ImeMessagePoster poster) { Ime().poster = poster; }

void SetImeAssociated(int associated) {
  ImeState& s = Ime();
  // Stored before anything is sent, so a handler run by ReportOpenStatus already reads the new
  // association.
  s.associated = associated != 0 ? 1 : 0;
  // The desktop's input method is on whenever it serves the window: on before it reports
  // anything, off once it has let go.
  if (s.associated != 0) ReportOpenStatus(1);
  Source().Associate(s.associated);
  if (s.associated == 0) ReportOpenStatus(0);
}

int SetImeOwnWindows(int64_t show) {
  // The low four bits count as one switch for the candidate windows: 0x80000001 shows both kinds,
  // 0x80000000 only the composition window.
  Ime().own_windows = show & kIscShowUiAll;
  return Source().ShowOwnWindows((show & kIscShowUiCompositionWindow) != 0 ? 1 : 0,
                                 (show & kIscShowUiAllCandidateWindow) != 0 ? 1 : 0);
}

int64_t GetImeOwnWindows() { return Ime().own_windows; }

int GetImeAssociated() { return Ime().associated; }
int GetImeOpenStatus() { return Ime().open; }

// Reduced to 0 or 1 because ReportOpenStatus compares raw values, and 2 after 1 would pass for a
// change.
void SetImeOpenStatus(int open) { ReportOpenStatus(open != 0 ? 1 : 0); }

int GetImeCompositionString(int64_t kind, void* buffer, int bytes) {
  ImeState& s = Ime();
  switch (kind) {
    case kGcsCompositionText:
      return CopyBytes(s.composition.data(), static_cast<int>(s.composition.size() * 2), buffer, bytes);
    case kGcsResultText: {
      if (s.results.empty()) return -1;
      const std::u16string& text = s.results.front();
      const int n = CopyBytes(text.data(), static_cast<int>(text.size() * 2), buffer, bytes);
      // A size query leaves the text queued. A read with a buffer removes it even if the buffer
      // took only part, so the size has to be asked for first.
      if (buffer != nullptr) s.results.pop_front();
      return n;
    }
    case kGcsCursorPosition: return s.cursor;
    case kGcsClauses: return CopyBytes(s.clauses.data(), static_cast<int>(s.clauses.size() * 4), buffer, bytes);
    case kGcsAttributes: return CopyBytes(s.attributes.data(), static_cast<int>(s.attributes.size()), buffer, bytes);
    default: return -1;
  }
}

int GetImeCandidateList(void* buffer, int bytes) {
  ImeState& s = Ime();
  if (!s.candidates_shown) return 0;
  const int count = static_cast<int>(s.candidates.size());
  // Header, offset table, then strings with their terminators. Two candidates of 2 and 3 units
  // need 24 + 8 + 6 + 8 = 46 bytes, with the strings at offsets 32 and 38.
  int size = 24 + 4 * count;
  for (const std::u16string& text : s.candidates) size += 2 * (static_cast<int>(text.size()) + 1);
  if (buffer == nullptr) return size;
  if (bytes < size) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // The page holding the selection, not the page last asked for: selection 7 with page size 5
  // starts at 5. The test also keeps a page size of 0 out of the division.
  const int page_start = s.page_size > 0 ? s.selection - s.selection % s.page_size : 0;
  const uint32_t header[6] = {static_cast<uint32_t>(size), 0, static_cast<uint32_t>(count),
                              static_cast<uint32_t>(s.selection), static_cast<uint32_t>(page_start),
                              static_cast<uint32_t>(s.page_size)};
  std::memcpy(out, header, sizeof header);
  uint32_t offset = static_cast<uint32_t>(24 + 4 * count);
  for (int i = 0; i < count; ++i) {
    const std::u16string& text = s.candidates[static_cast<size_t>(i)];
    std::memcpy(out + 24 + 4 * i, &offset, 4);
    std::memcpy(out + offset, text.c_str(), (text.size() + 1) * 2);
    offset += static_cast<uint32_t>((text.size() + 1) * 2);
  }
  return size;
}

int NotifyIme(int action, int, int value) {
  ImeState& s = Ime();
  switch (action) {
    case kNiCompositionString:
      if (value != kCpsCancel) return 0;
      // The source goes first; the record is then emptied whether or not it reported anything
      // back. If it did, the two calls below find nothing left to announce.
      Source().CancelComposition();
      ReportCandidatesClosed();
      EndComposition(s);
      return 1;
    case kNiSetCandidatePageStart:
      s.asked_page_start = value;
      Source().SetCandidatePage(s.asked_page_start, s.asked_page_size);
      return 1;
    case kNiSetCandidatePageSize:
      s.asked_page_size = value;
      Source().SetCandidatePage(s.asked_page_start, s.asked_page_size);
      return 1;
    default: return 0;
  }
}

int SetImeCompositionString(int action, void* data, int bytes) {
  switch (action) {
    case kScsSetString:
      if (data == nullptr || bytes < 0) return 0;
      // Bytes become whole UTF-16 units, so 7 bytes pass on 3 units.
      return Source().SetComposition(static_cast<const char16_t*>(data), bytes / 2);
    case kScsQueryReconvertString:
    case kScsSetReconvertString:
      // The source receives the record without its byte count, so one shorter than its header is
      // refused here.
      if (data == nullptr || bytes < kReconvertHeaderBytes) return 0;
      return Source().Reconvert(action, static_cast<ReconvertString*>(data));
    default: return 0;
  }
}

int CanSetImeComposition() { return Source().CanSetComposition(); }

int GetImeCandidateCount() {
  const ImeState& s = Ime();
  return s.candidates_shown ? static_cast<int>(s.candidates.size()) : 0;
}

int GetImeCandidateSelection() { return Ime().candidates_shown ? Ime().selection : 0; }

const char16_t* GetImeCandidateText(int index, int* units) {
  const ImeState& s = Ime();
  // The count is 0 while no list is shown, so each index fails then. A returned pointer belongs to
  // the stored list and lasts only until the next ReportCandidates or close.
  if (index < 0 || index >= GetImeCandidateCount()) {
    *units = 0;
    return nullptr;
  }
  const std::u16string& text = s.candidates[static_cast<size_t>(index)];
  *units = static_cast<int>(text.size());
  return text.c_str();
}

int PostImeMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  return Post(message, wparam, lparam, 0) != 0 ? 1 : 0;
}

void ShowImeOwnCandidateWindow(int show) {
  const int64_t own = Ime().own_windows;
  // The remembered bits stay unchanged, which is how `show` 0 can return to what SetImeOwnWindows
  // last allowed.
  Source().ShowOwnWindows((own & kIscShowUiCompositionWindow) != 0 ? 1 : 0,
                          show != 0 || (own & kIscShowUiAllCandidateWindow) != 0 ? 1 : 0);
}

void ReportComposition(const char16_t* text, int units, int cursor_unit, const uint32_t* clauses, int clause_count,
                       const uint8_t* attributes) {
  ImeState& s = Ime();
  if (units <= 0) {
    EndComposition(s);
    return;
  }
  if (!s.composing) {
    s.composing = true;
    // Posted ahead of the first text, so the window sees the start before the update.
    Post(kWmImeStartComposition, 0, 0, 0);
  }
  s.composition.assign(text, static_cast<size_t>(units));
  // Kept within 0 to `units`, where `units` itself means after the last one: for 4 units, 9
  // becomes 4 and -1 becomes 0.
  s.cursor = cursor_unit < 0 ? 0 : (cursor_unit > units ? units : cursor_unit);
  s.clauses.assign(clauses, clauses + (clauses != nullptr && clause_count > 0 ? clause_count : 0));
  if (attributes != nullptr) {
    // Reads one byte per unit, so a non-null array must hold at least `units` entries.
    s.attributes.assign(attributes, attributes + units);
  } else {
    s.attributes.clear();
  }
  Post(kWmImeComposition, 0, kGcsCompositionText | kGcsAttributes | kGcsClauses | kGcsCursorPosition, 0);
}

void ReportResult(const char16_t* text, int units) {
  if (units <= 0) return;
  // The open composition stays as it is; a source ends that by reporting one with no units.
  Ime().results.emplace_back(text, static_cast<size_t>(units));
  Post(kWmImeComposition, 0, kGcsResultText, 0);
}

void ReportTypedText(const char16_t* text, int units) {
  // One message per UTF-16 unit, so a character outside the basic plane goes out as its two
  // surrogates in order.
  for (int i = 0; i < units; ++i) Post(kWmTypedChar, text[i], 1, 0);
}

void ReportCandidates(const char16_t* const* texts, const int* units, int count, int selection, int page_size) {
  ImeState& s = Ime();
  s.candidates.clear();
  for (int i = 0; i < count; ++i) s.candidates.emplace_back(texts[i], static_cast<size_t>(units[i]));
  // Kept inside the list: with 3 candidates, 5 becomes 2 and -1 becomes 0. An empty list still
  // counts as shown.
  s.selection = count == 0 ? 0 : (selection < 0 ? 0 : (selection >= count ? count - 1 : selection));
  s.page_size = page_size < 0 ? 0 : page_size;
  const bool was_shown = s.candidates_shown;
  s.candidates_shown = true;
  Post(kWmImeNotify, was_shown ? kImnChangeCandidate : kImnOpenCandidate, 1, 0);
  TextServicesCandidatesShown(was_shown ? 1 : 0);
}

void ReportCandidatesClosed() {
  ImeState& s = Ime();
  if (!s.candidates_shown) return;
  s.candidates_shown = false;
  s.candidates.clear();
  s.selection = s.page_size = 0;
  Post(kWmImeNotify, kImnCloseCandidate, 1, 0);
  TextServicesCandidatesClosed();
}

void ReportOpenStatus(int open) {
  ImeState& s = Ime();
  if (s.open == open) return;
  // Stored before the message is sent, so the handler reads the new status and a nested call with
  // the same value stops at the test above.
  s.open = open;
  Post(kWmImeNotify, kImnSetOpenStatus, 0, 1);
}

int64_t RequestReconversion(ReconvertString* record) {
  // Sent rather than queued, so the record only has to live for the length of this call.
  return Post(kWmImeRequest, kImrReconvertString, static_cast<int64_t>(reinterpret_cast<intptr_t>(record)), 1);
}

void StartInputMethod(const char* video_driver) {
  ImeState& s = Ime();
  const bool headless = video_driver == nullptr || std::strcmp(video_driver, "dummy") == 0 ||
                        std::strcmp(video_driver, "offscreen") == 0;
  // Keys reach the bus's input context only from the X window system's own key events.
  const bool x11 = video_driver != nullptr && std::strcmp(video_driver, "x11") == 0;
  // The chosen source is owned here and deleted on a restart or stop; a test's source is never
  // deleted.
  if (s.chosen != nullptr) delete s.chosen;
  // "x11" tries the bus with headless 0; "dummy", "offscreen" or a null name tries it with 1.
  // Other drivers, or a failed connection, leave null and so the text-editing source.
  s.chosen = headless || x11 ? ConnectImeBus(headless ? 1 : 0) : nullptr;
  s.bus = s.chosen != nullptr ? 1 : 0;
  ClearReports(s);
  s.associated = 0;
  // The bus's input method reports its candidate lists, so the text services can stand on it.
  SetTextServicesAvailable(s.bus);
}

void StopInputMethod() {
  ImeState& s = Ime();
  if (s.chosen != nullptr) delete s.chosen;
  s.chosen = nullptr;
  s.bus = 0;
  ClearReports(s);
  s.associated = 0;
  SetTextServicesAvailable(0);
}

void SetImeSource(ImeSource* source) {
  ImeState& s = Ime();
  // Only the pointer is kept, so the test must pass null before its source goes away. The chosen
  // source stays alive underneath.
  s.test = source;
  ClearReports(s);
  s.associated = 0;
}

int IsImeBusInUse() { return Ime().test == nullptr && Ime().bus != 0 ? 1 : 0; }

bool TranslateImeEvent(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                        event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
    // Sent before the source sees the event, so the window has already handled the context change
    // by then.
    Post(kWmImeSetContext, event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0, kIscShowUiAll, 1);
  }
  return Source().TranslateEvent(event);
}

void PumpInputMethod() { Source().Pump(); }

}  // namespace platform_input
