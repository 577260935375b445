/*
 * Keeps the program's own copy of the input method's composition and candidates, so that text
 * input can draw them itself. Window messages update the composition, cursor, clauses and
 * attributes in one shared state, and finished text is pushed into the input character queue.
 * Candidates come either from a text services sink or, when that could not start, from candidate
 * notifications; both store a record of the same layout, which the getters at the end decode.
 * Start-up clears the state before starting the text services, and shutdown ends them. The state
 * has no lock of its own.
 */
#include <climits>
#include <new>
#include <cstring>
#include <thread>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"
#include "media/input/key_input_internal.h"
#include "media/input/text_services_sink.h"
#include "media/window/library_init.h"
#include "media/window/window_state.h"
#include "platform/input/input_method.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace ime_detail {

namespace pi = platform_input;

// A read fills at most 1024 bytes, that is 512 units, so the zeroed rest of the buffer always ends
// the text.
constexpr int kCompositionUnits = 1025;
constexpr int kReadBytes = 1024;  // read at a time
constexpr int kSavedUnits = 512;  // 1024 bytes
// The candidate record has its count at byte 8, its selection at byte 12 and a table of 4-byte
// string offsets from byte 24; this is the layout of the Windows CANDIDATELIST.
constexpr int kCandidateHeaderBytes = 24;

// Start-up clears this whole struct with memset, so it has to stay plain data. A new member that
// should outlive a restart must be saved and put back in InitializeInputCharBuffer, as the first
// two are.
struct ImeState {
  int user_switch;  // kept across start-up
  // Whether the input method is attached to the window, as last decided by RefreshImeState: either
  // the user's switch or the active text input can ask for it.
  int in_use;       // kept across start-up
  // Refreshed only by the open-status notification, so it can be out of date while the input
  // method is detached; GetImeOpen tests in_use as well.
  int open;
  int composing;
  char16_t composition[kCompositionUnits];
  int cursor;  // characters
  int32_t clauses[1024];
  int clause_count;
  uint8_t attributes[1024];
  int attribute_count;
  uint8_t* candidates;  // a list record, tracked memory
  int candidates_size;
  char16_t saved[kSavedUnits];
  // 1 from an activation that found the input method open until RestoreImeAfterActivation has run.
  int restore_step;
  // 1 while the open-status notification pumps messages, so that one arriving inside the pump does
  // not start another.
  int open_status_guard;
  int cursor_shown;
  // The text services: the thread manager, the client id it gave, the sink's cookie and the
  // sink; the candidate elements begun and not yet ended.
  pi::ITfThreadMgrEx* thread_manager;
  uint32_t client_id;
  uint32_t sink_cookie;
  DX_UIElementSink* sink;
  int candidate_elements_begun;
};

ImeState g_ime{};

// Length in UTF-16 units, not in characters; the bound keeps the scan inside the buffer.
int CompositionLength() {
  int n = 0;
  while (n < kCompositionUnits && g_ime.composition[n] != 0) ++n;
  return n;
}

// The buffer is cleared first because the result of the read is not looked at: a failed or shorter
// read leaves an empty or properly ended text, not the tail of an older one.
void ReadComposition() {
  std::memset(g_ime.composition, 0, sizeof g_ime.composition);
  pi::GetImeCompositionString(pi::kGcsCompositionText, g_ime.composition, kReadBytes);
}

// Can be called with nothing stored. Pointers handed out by GetImeCandidateRecord and
// GetImeCandidate are dead after it.
void FreeCandidates() {
  if (g_ime.candidates != nullptr) FreeTrackedMemory(g_ime.candidates);
  g_ime.candidates = nullptr;
  g_ime.candidates_size = 0;
}

// Copied bytewise, as the record is a plain byte buffer.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

// Asks for the size first, then fetches the record. When no size is reported the list already held
// is kept.
void CaptureCandidateList() {
  const int size = pi::GetImeCandidateList(nullptr, 0);
  if (size <= 0) return;
  FreeCandidates();
  auto* list = static_cast<uint8_t*>(AllocTrackedMemory(static_cast<size_t>(size), __FILE__, __LINE__));
  if (list == nullptr) {
    ExitWithErrorFormat(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", size);
  }
  // Stored before the second call so that a failed fetch can be undone by FreeCandidates.
  g_ime.candidates = list;
  g_ime.candidates_size = size;
  if (pi::GetImeCandidateList(list, size) == 0) {
    FreeCandidates();
    LogFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", size);
  }
}

// The text of the active handle to reconvert: its selection, or all of it.
struct ReconvertText {
  const char16_t* text;
  // In UTF-16 units.
  int length;
  bool selected;
  // A position in the handle's whole text, even when text points at a selection inside it.
  int cursor;
};

bool ActiveReconvertText(ReconvertText* out) {
  KeyInputView view{};
  const int active = GetActiveKeyInputHandle();
  if (active < 0 || GetKeyInputView(active, &view) < 0) return false;
  // A negative end means no selection, and the ends may come in either order: an anchor of 5 and
  // an end of 2 give three units from position 2.
  if (view.selection_anchor >= 0 && view.selection_end >= 0 && view.selection_anchor != view.selection_end) {
    const int s = view.selection_anchor < view.selection_end ? view.selection_anchor : view.selection_end;
    const int e = view.selection_anchor < view.selection_end ? view.selection_end : view.selection_anchor;
    *out = {view.text + s, e - s, true, view.cursor};
  } else {
    *out = {view.text, view.length, false, view.cursor};
  }
  return true;
}

// Called in two steps by the input method: with lparam 0 it answers the bytes it needs, then it is
// given a record to fill. Three units of text need the header, 6 bytes and a 2-byte terminator. In
// the record, offsets count bytes while lengths count UTF-16 units.
int64_t Reconvert(int64_t lparam) {
  ReconvertText r{};
  if (!ActiveReconvertText(&r)) return 0;
  const int needed = r.length * 2 + pi::kReconvertHeaderBytes + 2;
  if (lparam == 0) return needed;
  auto* record = reinterpret_cast<pi::ReconvertString*>(static_cast<intptr_t>(lparam));
  // The record is the input method's: nothing is written past the size it gives.
  if (record->size < static_cast<uint32_t>(needed)) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  std::memcpy(bytes + pi::kReconvertHeaderBytes, r.text, static_cast<size_t>(r.length) * 2);
  std::memset(bytes + pi::kReconvertHeaderBytes + r.length * 2, 0, 2);
  record->text_length = static_cast<uint32_t>(r.length);
  record->text_offset = pi::kReconvertHeaderBytes;
  record->target_length = record->target_offset = 0;
  if (r.selected) {
    record->composition_offset = 0;
    record->composition_length = static_cast<uint32_t>(r.length);
  } else {
    // The range from the cursor, held inside the text.
    record->composition_offset = static_cast<uint32_t>(r.cursor * 2);
    record->composition_length = static_cast<uint32_t>(r.length - r.cursor);
  }
  // The query lets the input method adjust the range in the record, which is why the range is read
  // back from the record below instead of reusing the one written above.
  pi::SetImeCompositionString(pi::kScsQueryReconvertString, record, static_cast<int>(record->size));
  if (pi::SetImeCompositionString(pi::kScsSetReconvertString, record, static_cast<int>(record->size)) != 0) {
    const int active = GetActiveKeyInputHandle();
    // With a selection the record holds only the selected text, so its offsets do not match
    // positions in the handle; the selection already marks what to replace.
    if (!r.selected) {
      // The range the input method took, held inside the text.
      int anchor = static_cast<int>(record->composition_offset / 2);
      anchor = anchor < 0 ? 0 : (anchor > r.length ? r.length : anchor);
      // Added in 64 bits so that a huge length cannot wrap before it is cut. For a text of 10
      // units, a byte offset of 8 and a length of 3 select units 4 to 7.
      const int64_t end64 = static_cast<int64_t>(anchor) + record->composition_length;
      const int end = end64 > r.length ? r.length : static_cast<int>(end64);
      SetKeyInputSelection(active, anchor, end);
      SetKeyInputCursor(active, anchor);
    }
    // The text goes away here because the input method now holds it as a composition, and would
    // otherwise be entered twice.
    DeleteActiveKeyInputSelection();
  }
  return 0;
}

namespace com = platform::com;

constexpr int kOsVersionCodeWindows7 = 0x109;
// Held outside the input state, as is the count of live sinks, so clearing that state does not
// touch them.
int32_t g_text_services_result = 0;
int g_live_sinks = 0;

// Ends the text services: the sink is removed from the thread manager, which is deactivated and
// given back, and the sink is given back.
void EndTextServices() {
  // The sink is unregistered while the manager is still active, and our own reference to it is
  // given back last. Everything is reset afterwards, so a second call does nothing harmful.
  if (g_ime.thread_manager != nullptr) {
    if (g_ime.sink != nullptr) {
      void* source = nullptr;
      if (com::Succeeded(g_ime.thread_manager->QueryInterface(pi::IID_ITfSource, &source)) && source != nullptr) {
        static_cast<pi::ITfSource*>(source)->UnadviseSink(g_ime.sink_cookie);
        static_cast<pi::ITfSource*>(source)->Release();
      }
    }
    g_ime.thread_manager->Deactivate();
    g_ime.thread_manager->Release();
    g_ime.thread_manager = nullptr;
  }
  if (g_ime.sink != nullptr) g_ime.sink->Release();
  g_ime.sink = nullptr;
  g_ime.client_id = 0;
  g_ime.sink_cookie = pi::TF_INVALID_COOKIE;
  g_ime.candidate_elements_begun = 0;
}

// On systems with text services the candidate list comes through a sink of the input method's
// elements; where they cannot start, from the input method's notifications.
void StartTextServices() {
  // Works in local variables and fills the shared state only once every step has succeeded. After
  // a failure the sink pointer there stays null, which is what sends candidate notifications to
  // CaptureCandidateList instead.
  g_text_services_result = 0;
  if (GetWindowSystemState().os_version_code < kOsVersionCodeWindows7) return;
  void* made = nullptr;
  int32_t result = CoCreateInstanceOnMainThread(&pi::CLSID_TF_ThreadMgr, nullptr, com::CLSCTX_INPROC_SERVER,
                                                &pi::IID_ITfThreadMgrEx, &made, 0);
  auto* manager = com::Succeeded(result) ? static_cast<pi::ITfThreadMgrEx*>(made) : nullptr;
  // A success code without an object is turned into a failure, so that the recorded result cannot
  // claim a working start.
  if (manager == nullptr && com::Succeeded(result)) result = com::E_FAIL;
  DX_UIElementSink* sink = nullptr;
  uint32_t client_id = 0, cookie = pi::TF_INVALID_COOKIE;
  // This activation flag asks for text services that can leave the drawing of their elements to
  // the program.
  if (manager != nullptr) result = manager->ActivateEx(&client_id, pi::TF_TMAE_UIELEMENTENABLEDONLY);
  if (manager != nullptr && com::Succeeded(result)) {
    sink = new (std::nothrow) DX_UIElementSink;
    if (sink == nullptr) result = com::E_OUTOFMEMORY;
  }
  if (sink != nullptr) {
    void* source = nullptr;
    result = manager->QueryInterface(pi::IID_ITfSource, &source);
    if (com::Succeeded(result) && source != nullptr) {
      result = static_cast<pi::ITfSource*>(source)->AdviseSink(pi::IID_ITfUIElementSink, sink, &cookie);
      static_cast<pi::ITfSource*>(source)->Release();
    } else if (com::Succeeded(result)) {
      result = com::E_NOINTERFACE;
    }
  }
  g_text_services_result = result;
  if (com::Failed(result)) {
    if (sink != nullptr) sink->Release();
    if (manager != nullptr) manager->Release();
    return;
  }
  g_ime.thread_manager = manager;
  g_ime.client_id = client_id;
  g_ime.sink_cookie = cookie;
  g_ime.sink = sink;
}

// The element of `element_id`, from the thread manager (one reference for the caller); null
// when there is none.
pi::ITfUIElement* LookUpElement(uint32_t element_id) {
  if (g_ime.thread_manager == nullptr) return nullptr;
  void* found = nullptr;
  if (com::Failed(g_ime.thread_manager->QueryInterface(pi::IID_ITfUIElementMgr, &found)) || found == nullptr)
    return nullptr;
  auto* elements = static_cast<pi::ITfUIElementMgr*>(found);
  pi::ITfUIElement* element = nullptr;
  if (com::Failed(elements->GetUIElement(element_id, &element))) element = nullptr;
  // The element holds a reference of its own, so the element manager can be released before it is
  // returned.
  elements->Release();
  return element;
}

// The element's candidate list interface (one reference for the caller), or null.
pi::ITfCandidateListUIElement* AsCandidateList(pi::ITfUIElement* element) {
  // Other kinds of element lack this interface; the sink's callbacks then skip the candidate work
  // and still succeed.
  void* list = nullptr;
  if (com::Failed(element->QueryInterface(pi::IID_ITfCandidateListUIElement, &list))) return nullptr;
  return static_cast<pi::ITfCandidateListUIElement*>(list);
}

}  // namespace ime_detail

using namespace ime_detail;

// Result of the latest start: 0 after success, and also when the system is too old for the
// attempt.
int32_t GetTextServicesStartResult() { return g_text_services_result; }

DX_UIElementSink::DX_UIElementSink() { ++g_live_sinks; }
DX_UIElementSink::~DX_UIElementSink() { --g_live_sinks; }

com::HRESULT DX_UIElementSink::QueryInterface(const com::IID& iid, void** out) {
  if (out == nullptr) return com::E_INVALIDARG;
  if (iid == com::IID_IUnknown || iid == pi::IID_ITfUIElementSink) {
    *out = static_cast<D_ITfUIElementSink*>(this);
    // The caller owns the reference taken here and must release it.
    AddRef();
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

uint32_t DX_UIElementSink::AddRef() { return ++references_; }

uint32_t DX_UIElementSink::Release() {
  // The new count is kept in a local because the member cannot be read once the object is deleted.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// Refuses to let the system show the element, whatever its kind, but counts and captures only
// candidate lists. Each interface obtained is released before returning.
com::HRESULT DX_UIElementSink::BeginUIElement(uint32_t element_id, int32_t* show) {
  pi::ITfUIElement* element = LookUpElement(element_id);
  if (element == nullptr) return com::E_INVALIDARG;
  // The candidates are drawn by text input itself.
  if (show != nullptr) *show = 0;
  if (pi::ITfCandidateListUIElement* list = AsCandidateList(element); list != nullptr) {
    ++g_ime.candidate_elements_begun;
    CaptureCandidateListFromElement(list);
    list->Release();
  }
  element->Release();
  return com::S_OK;
}

// Rebuilds the stored list from scratch and leaves the count of begun elements alone.
com::HRESULT DX_UIElementSink::UpdateUIElement(uint32_t element_id) {
  pi::ITfUIElement* element = LookUpElement(element_id);
  if (element == nullptr) return com::E_INVALIDARG;
  if (pi::ITfCandidateListUIElement* list = AsCandidateList(element); list != nullptr) {
    CaptureCandidateListFromElement(list);
    list->Release();
  }
  element->Release();
  return com::S_OK;
}

// The list is dropped only when the last open candidate element ends: with two begun, the first
// end leaves the count at 1 and the list in place.
com::HRESULT DX_UIElementSink::EndUIElement(uint32_t element_id) {
  pi::ITfUIElement* element = LookUpElement(element_id);
  if (element == nullptr) return com::E_INVALIDARG;
  if (pi::ITfCandidateListUIElement* list = AsCandidateList(element); list != nullptr) {
    // An end that no begin went before counts nothing.
    if (g_ime.candidate_elements_begun > 0 && --g_ime.candidate_elements_begun == 0) FreeCandidates();
    list->Release();
  }
  element->Release();
  return com::S_OK;
}

// Builds a record in the layout the notification path receives, in two passes: one sizes the
// strings, one copies them. Candidates of 2 and 3 units need 24 + 8 bytes for header and table,
// then 6 and 8 for the ended strings: 46 bytes, with offsets 32 and 38. The old list is freed
// first, so a failure leaves none.
int CaptureCandidateListFromElement(pi::ITfCandidateListUIElement* element) {
  FreeCandidates();
  uint32_t selection = 0, count = 0;
  const bool selection_read = com::Succeeded(element->GetSelection(&selection));
  const bool count_read = com::Succeeded(element->GetCount(&count));
  // An unreadable selection or count makes the list empty; a record with a count of 0 is still
  // stored.
  if (!selection_read || !count_read || count == 0) selection = count = 0;
  // The record's size; one that passes what a record can hold is taken as memory that cannot be
  // had, before any more strings are read.
  int64_t size = kCandidateHeaderBytes + 4 * static_cast<int64_t>(count);
  std::vector<uint32_t> room;  // units sized for each candidate
  // Checked before reserving, so that an absurd count does not ask for a huge vector.
  if (size <= INT_MAX) {
    room.reserve(count);
    for (uint32_t i = 0; i < count && size <= INT_MAX; ++i) {
      com::BSTR text = nullptr;
      // A string that cannot be read counts as empty and still takes its 2-byte terminator, which
      // keeps the later candidates at their own indexes.
      const uint32_t units = com::Succeeded(element->GetString(i, &text)) ? com::SysStringLen(text) : 0;
      com::SysFreeString(text);
      room.push_back(units);
      size += 2 * (static_cast<int64_t>(units) + 1);
    }
  }
  // Zeroed memory supplies the string terminators and the header fields that are not written
  // below.
  auto* list = size <= INT_MAX
                   ? static_cast<uint8_t*>(AllocTrackedMemoryZeroed(static_cast<size_t>(size), __FILE__, __LINE__))
                   : nullptr;
  if (list == nullptr) {
    LogFormatUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                   static_cast<int>(size <= INT_MAX ? size : INT_MAX));
    return -1;
  }
  std::memcpy(list + 8, &count, 4);
  std::memcpy(list + 12, &selection, 4);
  // The first string starts right after the offset table.
  uint32_t offset = kCandidateHeaderBytes + 4 * count;
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(list + kCandidateHeaderBytes + 4 * i, &offset, 4);
    com::BSTR text = nullptr;
    uint32_t units = com::Succeeded(element->GetString(i, &text)) ? com::SysStringLen(text) : 0;
    // A candidate that grew since it was sized keeps the room it was given.
    if (units > room[i]) units = room[i];
    if (units > 0) std::memcpy(list + offset, text, static_cast<size_t>(units) * 2);
    com::SysFreeString(text);
    // Advances by the room measured in the first pass, not by what was copied, so the offsets
    // agree with the allocated size even if a string has changed since.
    offset += 2 * (room[i] + 1);
  }
  g_ime.candidates = list;
  g_ime.candidates_size = static_cast<int>(size);
  return 0;
}

int LiveUIElementSinks() { return g_live_sinks; }
DX_UIElementSink* GetTextServicesSink() { return g_ime.sink; }
int GetCandidateElementsBegun() { return g_ime.candidate_elements_begun; }

const uint8_t* GetImeCandidateRecord(int* size) {
  *size = g_ime.candidates != nullptr ? g_ime.candidates_size : 0;
  return g_ime.candidates;
}

// Clears only the program's copy; the input method is not told. A nonzero end also marks the
// composition as finished.
void ClearImeCompositionCopy(int end) {
  std::memset(g_ime.composition, 0, sizeof g_ime.composition);
  g_ime.cursor = 0;
  g_ime.clause_count = g_ime.attribute_count = 0;
  if (end != 0) g_ime.composing = 0;
}

// Leaves the composing flag as it is; the end-of-composition message clears it.
void CancelImeComposition() {
  ClearImeCompositionCopy(0);
  pi::NotifyIme(pi::kNiCompositionString, 0, pi::kCpsCancel);
}

int InitializeInputCharBuffer() {
  LogAddUtf16Text(u"文字コードバッファの初期化を行います... ");
  FreeCandidates();
  // Text services of an earlier start are ended before their state is cleared.
  EndTextServices();
  // The candidate memory and the text services had to be released before this clear, since it
  // wipes the only pointers to them.
  const int user_switch = g_ime.user_switch, in_use = g_ime.in_use;
  std::memset(&g_ime, 0, sizeof g_ime);
  g_ime.user_switch = user_switch;
  g_ime.in_use = in_use;
  ResetInputCharBufferState();
  // Applies the detached state again, because in_use is carried over from before.
  if (g_ime.in_use == 0) pi::SetImeAssociated(0);
  ResetKeyInputColors();
  // Comes after the clear, which would otherwise wipe the manager and sink it stores. A failure
  // here does not fail start-up.
  StartTextServices();
  g_ime.cursor_shown = 1;
  LogAddUtf16Text(u"完了しました\n");
  return 0;
}

int TerminateInputCharBuffer() {
  // The sink goes first, so that its callbacks cannot store a new list after the candidates are
  // freed.
  EndTextServices();
  FreeCandidates();
  return 0;
}

int SetImeEnabled(int flag) {
  g_ime.user_switch = flag;
  RefreshImeState(0);
  return 0;
}

// Does nothing when the wanted state is already in place, unless force asks for it to be applied
// again.
int RefreshImeState(int force) {
  const int wanted = g_ime.user_switch != 0 || KeyInputWantsIme() != 0 ? 1 : 0;
  if (wanted == g_ime.in_use && force == 0) return 0;
  g_ime.in_use = wanted;
  pi::SetImeAssociated(wanted);
  // Once detached, an old composition or candidate list must not remain to be drawn.
  if (wanted == 0) {
    FreeCandidates();
    ClearImeCompositionCopy(1);
  }
  return 0;
}

int GetImeOpen() { return g_ime.in_use != 0 && g_ime.open != 0 ? 1 : 0; }
int GetImeComposing() { return g_ime.composing; }

int ShowKeyInputCursor() {
  g_ime.cursor_shown = 1;
  return 0;
}

// Only notes that a restore is due; the work is left to RestoreImeAfterActivation.
int NotifyImeActivation(int active) {
  if (active != 0 && g_ime.in_use != 0 && g_ime.open != 0) g_ime.restore_step = 1;
  return 0;
}

// Saves the composition, cancels it, switches the input method off and on, and then gives the text
// back. Clearing our copy beforehand loses nothing, as the saved text is read from the input
// method itself.
int RestoreImeAfterActivation() {
  if (g_ime.restore_step == 0) return 0;
  // An input method that cannot be given a composition keeps its own: cancelling it here would
  // lose what was typed.
  const bool settable = pi::CanSetImeComposition() != 0;
  std::memset(g_ime.saved, 0, sizeof g_ime.saved);
  if (settable) {
    ClearImeCompositionCopy(0);
    // Two bytes less than the buffer, so at most 511 units are read and the last one stays 0.
    pi::GetImeCompositionString(pi::kGcsCompositionText, g_ime.saved, static_cast<int>(sizeof g_ime.saved) - 2);
    pi::NotifyIme(pi::kNiCompositionString, 0, pi::kCpsCancel);
  }
  pi::SetImeOpenStatus(0);
  pi::SetImeOpenStatus(1);
  pi::SetImeOpenStatus(1);
  int n = 0;
  while (n < kSavedUnits && g_ime.saved[n] != 0) ++n;
  // The length passed is in bytes and includes the terminator.
  if (settable && n > 0) pi::SetImeCompositionString(pi::kScsSetString, g_ime.saved, (n + 1) * 2);
  g_ime.restore_step = 0;
  return 0;
}

// Most cases return 0 without calling the default procedure, which keeps the input method's own
// drawing from starting. Each message also makes the text cursor visible again.
int64_t ProcessImeMessage(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  ShowKeyInputCursor();
  switch (message) {
    case pi::kWmImeStartComposition:
      g_ime.cursor = 0;
      g_ime.composing = 1;
      return 0;
    case pi::kWmImeEndComposition:
      ClearImeCompositionCopy(1);
      return 0;
    case pi::kWmImeComposition: {
      // The flags are independent and several can be set in one message. The text is read before
      // the cursor, because the cursor is limited to the length of the new text.
      if ((lparam & pi::kGcsCompositionText) != 0) ReadComposition();
      if ((lparam & pi::kGcsResultText) != 0) {
        // The whole result, however long: a cut one would lose what was typed.
        const int bytes = pi::GetImeCompositionString(pi::kGcsResultText, nullptr, 0);
        // A size of 0 or an error code pushes no characters.
        if (bytes > 0) {
          std::vector<char16_t> result(static_cast<size_t>(bytes / 2) + 1, 0);
          const int read = pi::GetImeCompositionString(pi::kGcsResultText, result.data(), bytes);
          for (int i = 0; i < read / 2; ++i) PushInputChar(result[static_cast<size_t>(i)]);
        }
        // Read again after a result, since a new composition may already have followed it; if none
        // has, the copy becomes empty.
        ReadComposition();
        FreeCandidates();
      }
      if ((lparam & pi::kGcsCursorPosition) != 0) {
        // The cursor stays inside the composition, whatever position the input method names.
        int position = pi::GetImeCompositionString(pi::kGcsCursorPosition, nullptr, 0);
        const int length = CompositionLength();
        position = position < 0 ? 0 : (position > length ? length : position);
        // The input method gives a position in UTF-16 units, while the stored cursor counts
        // characters.
        const int cursor = CountUtf16Chars(g_ime.composition, position);
        // A list captured for another cursor position no longer applies.
        if (g_ime.candidates != nullptr && cursor != g_ime.cursor) FreeCandidates();
        g_ime.cursor = cursor;
      }
      if ((lparam & pi::kGcsClauses) != 0) {
        const int bytes = pi::GetImeCompositionString(pi::kGcsClauses, g_ime.clauses, sizeof g_ime.clauses);
        // Each entry is a 4-byte position, so 16 bytes give 4 entries; an error code gives none.
        g_ime.clause_count = bytes > 0 ? bytes / 4 : 0;
      }
      if ((lparam & pi::kGcsAttributes) != 0) {
        const int bytes = pi::GetImeCompositionString(pi::kGcsAttributes, g_ime.attributes, sizeof g_ime.attributes);
        // One byte describes each unit of the composition, so the byte count is the entry count.
        g_ime.attribute_count = bytes > 0 ? bytes : 0;
      }
      return 0;
    }
    // The default procedure still has to see this message; passing 0 as lparam clears the bits
    // that ask for windows to be shown.
    case pi::kWmImeSetContext:
      // The input method shows none of its own windows: the composition and the candidates are
      // drawn here.
      return platform::DefaultWindowProcedure(window, message, wparam, 0);
    case pi::kWmImeNotify:
      switch (wparam) {
        case pi::kImnOpenCandidate:
        case pi::kImnChangeCandidate:
        case pi::kImnSetCandidatePosition:
          // The sink of the text services takes the list from their elements.
          if (g_ime.sink == nullptr) CaptureCandidateList();
          return 0;
        case pi::kImnCloseCandidate: FreeCandidates(); return 0;
        case pi::kImnSetOpenStatus:
          // The default procedure runs first, then messages are pumped for up to 2 milliseconds,
          // or until the pump returns nonzero. The status is read only afterwards, so it reflects
          // changes delivered in between. A nested notification returns at once and leaves the
          // reading to the outer one.
          if (g_ime.open_status_guard == 0) {
            g_ime.open_status_guard = 1;
            platform::DefaultWindowProcedure(window, message, wparam, lparam);
            const uint64_t start = NeighbourPerformanceCount();
            const uint64_t span = NeighbourMillisecondsToPerformanceCount(2);
            while (NeighbourPumpMessagesBody() == 0 && NeighbourPerformanceCount() - start < span) {
              std::this_thread::yield();
            }
            g_ime.open_status_guard = 0;
            g_ime.open = pi::GetImeOpenStatus();
          }
          return 0;
        default: return platform::DefaultWindowProcedure(window, message, wparam, lparam);
      }
    case pi::kWmImeRequest:
      // Only a reconversion request with an active input handle is answered here.
      if (wparam != pi::kImrReconvertString || GetActiveKeyInputHandle() < 0) {
        platform::DefaultWindowProcedure(window, message, wparam, lparam);
        return 0;
      }
      return Reconvert(lparam);
    default: return 0;
  }
}

// Hands out pointers into the shared state, not copies, so the contents change with later
// messages. The candidate count and selection come from the record and are bounded before use: a
// 46-byte record has room for (46 - 24) / 4 = 5 offsets, so a stored count of 2 stands.
int GetImeComposition(ImeComposition* out) {
  int count = 0, selection = 0;
  if (g_ime.candidates != nullptr && g_ime.candidates_size >= kCandidateHeaderBytes) {
    count = static_cast<int>(ReadU32(g_ime.candidates + 8));
    selection = static_cast<int>(ReadU32(g_ime.candidates + 12));
    // Only the offsets the record has room for count.
    const int room = (g_ime.candidates_size - kCandidateHeaderBytes) / 4;
    if (count < 0 || count > room) count = room;
    // An invalid selection falls back to the first candidate.
    if (selection < 0 || selection >= count) selection = 0;
  }
  *out = {g_ime.composition, CompositionLength(), g_ime.cursor, g_ime.clauses, g_ime.clause_count,
          g_ime.attributes, g_ime.attribute_count, count, selection};
  return 0;
}

// Returns -1 for an index outside the list, but 0 with an empty text for a candidate whose string
// is malformed. The text points into the stored record and lasts only as long as that record.
int GetImeCandidate(int index, const char16_t** text, int* units) {
  ImeComposition c{};
  GetImeComposition(&c);
  *text = u"";
  *units = 0;
  if (index < 0 || index >= c.candidate_count) return -1;
  // The index was checked against the bounded count, so this table read stays inside the record.
  const uint32_t offset = ReadU32(g_ime.candidates + kCandidateHeaderBytes + 4 * index);
  // Strings may not start inside the header or the offset table.
  const uint32_t first = kCandidateHeaderBytes + 4 * static_cast<uint32_t>(c.candidate_count);
  const auto size = static_cast<uint32_t>(g_ime.candidates_size);
  // A string outside the record, or not ended inside it, reads as empty.
  if (offset < first || offset >= size || (offset & 1) != 0) return 0;
  const auto* s = reinterpret_cast<const char16_t*>(g_ime.candidates + offset);
  // Whole units left in the record from this offset: at offset 38 of 46 bytes the limit is 4, so a
  // string of 3 units and its terminator just fit.
  const int limit = static_cast<int>((size - offset) / 2);
  int n = 0;
  while (n < limit && s[n] != 0) ++n;
  if (n == limit) return 0;
  *text = s;
  *units = n;
  return 0;
}

}  // namespace ZiDiv
