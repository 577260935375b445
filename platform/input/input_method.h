#pragma once
// The input method's side of the platform: the composition the desktop's input method shows for
// the window (its text, cursor, clauses and their attributes), the text it commits, its
// candidate list, its open status and reconversion, in the terms the media layer's text input
// asks for them, and the window messages that announce each change.
//
// What the input method reports comes from a source: the desktop's input method bus when the
// session runs one (preedit, clauses, candidates), otherwise the video layer's text-editing
// events (composition and committed text only; the desktop then shows its own candidate
// window). A test may put a source of its own in their place.
//
// The window's input context is made current when the window gains the keyboard focus and
// given up when it loses it, each announced by kWmImeSetContext (sent at once, wParam 1 or 0,
// lParam kIscShowUiAll), whose default handling tells the input method which of its own windows
// it may show (SetImeOwnWindows).
// A composition arrives as kWmImeStartComposition, then kWmImeComposition with the flags of what
// changed, then kWmImeEndComposition. Committed text arrives as kWmImeComposition with
// kGcsResultText while the input method is associated with the window (or when it holds more
// than one character), else as typed characters (kWmTypedChar). Candidate lists are announced by
// kWmImeNotify with kImnOpenCandidate, kImnChangeCandidate and kImnCloseCandidate; a change of
// the open status by kImnSetOpenStatus, sent at once.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

namespace platform_input {

// ---- Messages ------------------------------------------------------------------------------

inline constexpr uint32_t kWmTypedChar = 0x102, kWmImeStartComposition = 0x10D, kWmImeEndComposition = 0x10E,
                          kWmImeComposition = 0x10F, kWmImeSetContext = 0x281, kWmImeNotify = 0x282,
                          kWmImeRequest = 0x288;
// What a kWmImeComposition carries (its lParam); also the kinds of GetImeCompositionString.
inline constexpr int64_t kGcsCompositionText = 0x8, kGcsAttributes = 0x10, kGcsClauses = 0x20,
                         kGcsCursorPosition = 0x80, kGcsResultText = 0x800;
// kWmImeNotify's wParam.
inline constexpr uint64_t kImnCloseCandidate = 4, kImnOpenCandidate = 5, kImnChangeCandidate = 3,
                          kImnSetOpenStatus = 8, kImnSetCandidatePosition = 9;
// kWmImeRequest's wParam: the input method asks for the text to reconvert.
inline constexpr uint64_t kImrReconvertString = 4;
// kWmImeSetContext's lParam: which of the input method's own windows the window lets it show
// (its composition window, its candidate windows).
inline constexpr int64_t kIscShowUiCompositionWindow = 0x80000000LL, kIscShowUiAllCandidateWindow = 0xF,
                         kIscShowUiAll = 0xC000000FLL;

// Clause attributes, one byte per unit of the composition.
inline constexpr uint8_t kAttrInput = 0, kAttrTargetConverted = 1, kAttrConverted = 2, kAttrTargetNotConverted = 3;

// Where the messages go: the window system's main window. `send` 1 hands the message to the
// window procedure at once (its result returned), 0 queues it (1 when it was queued, 0 when there
// is no window to take it).
using ImeMessagePoster = int64_t (*)(uint32_t message, uint64_t wparam, int64_t lparam, int send);
void SetImeMessagePoster(ImeMessagePoster poster);

// ---- The record of a reconversion ----------------------------------------------------------

// Byte sizes and offsets from the start of the record; the text follows the 32-byte header.
struct ReconvertString {
  uint32_t size, version, text_length, text_offset, composition_length, composition_offset, target_length,
      target_offset;
};
inline constexpr int kReconvertHeaderBytes = 32;

// ---- Calls of the media layer ----------------------------------------------------------------

// The default handling of kWmImeSetContext: the input method shows its own composition window
// and candidate window as `show` (kIscShowUi...) lets it, and draws nothing of its own where it
// does not. 1 when the input method does so; 0 when it cannot (it shows its windows its own way).
int SetImeOwnWindows(int64_t show);
// What the input method was last told to show (the kIscShowUi... bits).
int64_t GetImeOwnWindows();

// Associates the input method with the window (1) or detaches it (0). Sends kImnSetOpenStatus
// when that changes the open status.
void SetImeAssociated(int associated);
int GetImeAssociated();
int GetImeOpenStatus();
void SetImeOpenStatus(int open);

// One part of the current composition into `buffer` of `bytes` bytes (null: only the size):
// kGcsCompositionText and kGcsResultText UTF-16 units (the result taken from the queue of
// committed texts), kGcsClauses 32-bit unit offsets (0 first, the length last), kGcsAttributes
// one byte per unit. Returns the bytes written (or needed), or for kGcsCursorPosition the
// cursor's unit position; -1 for no result waiting.
int GetImeCompositionString(int64_t kind, void* buffer, int bytes);

// The candidate list in the layout of a list record (size, style, count, selection, page start,
// page size, then count 32-bit offsets from the record's start to terminated UTF-16 strings).
// With a null buffer the size; 0 when there is no list or the buffer is too small.
int GetImeCandidateList(void* buffer, int bytes);

inline constexpr int kNiCompositionString = 0x15, kNiSetCandidatePageStart = 0x16, kNiSetCandidatePageSize = 0x17;
inline constexpr int kCpsCancel = 4;
// Tells the input method: cancel the composition (kNiCompositionString, kCpsCancel), or the
// page of the candidate list drawn (start, size). 1 done, 0 not.
int NotifyIme(int action, int index, int value);

inline constexpr int kScsSetString = 9, kScsSetReconvertString = 0x10000, kScsQueryReconvertString = 0x20000;
// Sets the composition (kScsSetString: UTF-16 units, `bytes` long), or hands a reconversion
// record to the input method (kScsQueryReconvertString, then kScsSetReconvertString; the input
// method may change its composition range). 1 done, 0 not.
int SetImeCompositionString(int action, void* data, int bytes);
// 1 when the input method can be given a composition string (kScsSetString).
int CanSetImeComposition();

// ---- For the text services (text_services.h) ----------------------------------------------

// The candidate list shown now: the number of candidates (0 when none is shown), the selected
// one, and a candidate's text (null past the end).
int GetImeCandidateCount();
int GetImeCandidateSelection();
const char16_t* GetImeCandidateText(int index, int* units);
// Queues a message for the window (as the reports do); 0 when there is no window to take it.
int PostImeMessage(uint32_t message, uint64_t wparam, int64_t lparam);
// Lets the input method draw its own candidate window (1) or gives the window back to what the
// window's context last allowed (0).
void ShowImeOwnCandidateWindow(int show);

// ---- Sources -------------------------------------------------------------------------------

// What a source reports. Each call updates the state the media layer reads and announces the
// change by the message above.
void ReportComposition(const char16_t* text, int units, int cursor_unit, const uint32_t* clauses, int clause_count,
                       const uint8_t* attributes);
void ReportResult(const char16_t* text, int units);
// Characters typed past the input method, as typed-character messages.
void ReportTypedText(const char16_t* text, int units);
// A shown candidate list (`count` texts) or its update; `selection` and `page_size` as the input
// method has them.
void ReportCandidates(const char16_t* const* texts, const int* units, int count, int selection, int page_size);
void ReportCandidatesClosed();
void ReportOpenStatus(int open);
// Asks the window for the text to reconvert (a kWmImeRequest sent at once); its result.
int64_t RequestReconversion(ReconvertString* record);

// A desktop input method behind the calls above.
class ImeSource {
 public:
  virtual ~ImeSource() = default;
  // The window takes (1) or gives up (0) input-method text.
  virtual void Associate(int associated) = 0;
  // The window gained or lost the keyboard focus.
  virtual void Focus(int focused) = 0;
  // A video-layer event; true when the source consumed it.
  virtual bool TranslateEvent(const SDL_Event& event) = 0;
  // Runs what the source has waiting; once per pass of the message pump.
  virtual void Pump() = 0;
  virtual void CancelComposition() = 0;
  // 1 when done; 0 when the source cannot.
  virtual int SetComposition(const char16_t* text, int units) = 0;
  virtual int CanSetComposition() = 0;
  virtual int Reconvert(int action, ReconvertString* record) = 0;
  virtual void SetCandidatePage(int start, int size) = 0;
  // Shows (1) or hides (0) the input method's own composition window and candidate window; 1
  // when done, 0 when the source cannot.
  virtual int ShowOwnWindows(int composition, int candidates) = 0;
};

// Chooses the source when the video layer starts: the input method bus when the session runs
// one, else the text-editing events. `video_driver` is the video layer's driver name.
void StartInputMethod(const char* video_driver);
void StopInputMethod();
// A test's own source (null gives back the chosen one). The state starts empty either way.
void SetImeSource(ImeSource* source);
// 1 when the input method bus serves the window.
int IsImeBusInUse();

// The video layer's events and the pump's pass.
bool TranslateImeEvent(const SDL_Event& event);
void PumpInputMethod();

// The source that turns the video layer's text-editing and text-input events into reports.
ImeSource& TextEditingSource();
// The input method bus's source, or null when the session runs none (`headless` 1: only a bus
// named by the environment counts).
ImeSource* ConnectImeBus(int headless);

}  // namespace platform_input
