#pragma once
// The text services of the input method, as component objects: a thread manager that a program
// activates for its thread, and through which it registers a sink for the input method's user
// interface elements. The only element kind here is the candidate list: while the input method
// shows a candidate list, an element stands for it, and the sink is told when the list begins,
// changes and ends; the element answers with the candidates the input method reports (from its
// lookup table on the desktop's input method bus).
//
// The thread manager's class can be made while the input method can report candidate lists (the
// bus serves the window); otherwise creation reports the class not registered, as where the
// text services are missing, and the program takes its candidates from the input method's
// notifications alone.
#include <cstdint>

#include "platform/com/com_api.h"

namespace platform_input {

using platform::com::BSTR;
using platform::com::CLSID;
using platform::com::HRESULT;
using platform::com::IID;
using platform::com::IUnknown;

extern const CLSID CLSID_TF_ThreadMgr;
extern const IID IID_ITfThreadMgrEx, IID_ITfSource, IID_ITfUIElementMgr, IID_ITfUIElement,
    IID_ITfCandidateListUIElement, IID_ITfUIElementSink;

// ActivateEx's flag: the program draws the elements it takes through its sink itself.
inline constexpr uint32_t TF_TMAE_UIELEMENTENABLEDONLY = 0x4;
inline constexpr uint32_t TF_INVALID_COOKIE = 0xFFFFFFFFu;
// AdviseSink: a sink of that kind is registered already, or of a kind that cannot be registered;
// UnadviseSink: no sink has the cookie.
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
// ActivateEx of a thread manager already active, or a call that needs it active.
inline constexpr HRESULT TF_E_NOTACTIVE = static_cast<HRESULT>(0x80040508u);

// An element of the input method's user interface.
class ITfUIElement : public IUnknown {
 protected:
  ~ITfUIElement() = default;
};

// The candidate list element: the number of candidates, the selected one, and each candidate's
// text (a string the caller frees with SysFreeString).
class ITfCandidateListUIElement : public ITfUIElement {
 public:
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT GetSelection(uint32_t* index) = 0;
  virtual HRESULT GetString(uint32_t index, BSTR* text) = 0;

 protected:
  ~ITfCandidateListUIElement() = default;
};

// What the program registers to hear of elements. `show` is the program's answer to the element's
// beginning: nonzero lets the input method draw it in its own window.
class ITfUIElementSink : public IUnknown {
 public:
  virtual HRESULT BeginUIElement(uint32_t element_id, int32_t* show) = 0;
  virtual HRESULT UpdateUIElement(uint32_t element_id) = 0;
  virtual HRESULT EndUIElement(uint32_t element_id) = 0;

 protected:
  ~ITfUIElementSink() = default;
};

// Where sinks are registered: one of each kind; the cookie names it for its removal.
class ITfSource : public IUnknown {
 public:
  virtual HRESULT AdviseSink(const IID& iid, IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT UnadviseSink(uint32_t cookie) = 0;

 protected:
  ~ITfSource() = default;
};

// Finds an element by the id its sink calls name (one more reference for the caller).
class ITfUIElementMgr : public IUnknown {
 public:
  virtual HRESULT GetUIElement(uint32_t element_id, ITfUIElement** element) = 0;

 protected:
  ~ITfUIElementMgr() = default;
};

class ITfThreadMgrEx : public IUnknown {
 public:
  // Activates the text services for the calling thread; the client id names the program.
  virtual HRESULT ActivateEx(uint32_t* client_id, uint32_t flags) = 0;
  virtual HRESULT Deactivate() = 0;

 protected:
  ~ITfThreadMgrEx() = default;
};

// Registers the thread manager's class with the component registry (1) or withdraws it (0).
// The input method does it as it starts and stops.
void SetTextServicesAvailable(int available);
int TextServicesAvailable();
// Thread managers alive, and sinks registered with one, now (for tests).
int LiveThreadManagers();
int AdvisedElementSinks();

// What the input method's state tells the text services: a candidate list shown (`changed` 0 when
// it opens, 1 when an open one changes) and closed. Called by the input method's reports.
void TextServicesCandidatesShown(int changed);
void TextServicesCandidatesClosed();

// The sink hears of an element's beginning, change and end in order with the window's messages:
// the events of each change wait until the window's queue reaches the kWmTextServicesEvents
// posted behind the input method's messages of that change (its wParam the change's batch),
// which the window system hands to RunTextServicesEvents in place of the window procedure: the
// events of that batch and of those before it are told. Without a window the sink hears at once.
inline constexpr uint32_t kWmTextServicesEvents = 0xC0F1;  // a registered message of the window system
void RunTextServicesEvents(uint64_t last_batch);

}  // namespace platform_input
