/*
 * Carries out the shared work of a DirectShow filter and its pins: state changes, clock and graph
 * links, registration, connection and enumeration. The filter reaches its pins through PinCount
 * and PinAt and passes state changes to the connected ones. Connect on one pin settles on a media
 * type and calls ReceiveConnection on the other; each side stores the type or undoes its own half.
 * Connect, ReceiveConnection and Disconnect refuse to work unless the owning filter is stopped.
 * Enumerators keep a version number from their filter or pin and compare it later to notice a
 * changed set.
 */
#include "media/framework/filter_base.h"

#include <climits>
#include <cstring>
#include <new>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

// The text must not be null; both callers test for that before they call.
size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The copy comes from new[], so the owner frees it with delete[]. Null comes back for null text
// and also when memory runs out, so the result alone does not tell these apart.
char16_t* CopyWide(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const size_t n = WideLength(text);
  auto* copy = new (std::nothrow) char16_t[n + 1];
  if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// Copies at most `capacity` - 1 characters and a terminator.
void CopyWideBounded(char16_t* target, const char16_t* text, size_t capacity) {
  size_t n = 0;
  if (text != nullptr) {
    // Testing n + 1 keeps the last slot free: with a capacity of 128 the loop ends at n = 127 at
    // the latest. The terminator is written even for null text, so the capacity must be at least
    // 1.
    while (n + 1 < capacity && text[n] != 0) {
      target[n] = text[n];
      ++n;
    }
  }
  target[n] = 0;
}

bool WideEqual(const char16_t* a, const char16_t* b) {
  // Two null strings are equal, while null and an empty string are not.
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // The loop ends at the first difference or at the end of a, so one last comparison decides. For
  // "ab" and "abc" it compares 0 with 'c' and gives false.
  return *a == *b;
}

// Refusals that do not count as a specific failure of a connection attempt.
bool IsPlainRefusal(HRESULT result) { return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

// ---- Filter ----

D_CBaseFilter::D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, const CLSID& clsid)
    : D_CUnknown(name, outer), clsid_(clsid), lock_(lock) {}

// The status pointer is ignored, so the caller's variable keeps the value it had before
// construction.
D_CBaseFilter::D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, const CLSID& clsid, HRESULT* /*status*/)
    : D_CBaseFilter(name, outer, lock, clsid) {}

// The graph and the event sink are not released here because JoinFilterGraph keeps no reference to
// them; the clock is, because SetSyncSource took one.
D_CBaseFilter::~D_CBaseFilter() {
  delete[] name_;
  if (clock_ != nullptr) clock_->Release();
}

HRESULT D_CBaseFilter::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IAMovieSetup) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IAMovieSetup*>(this);
    AddRef();
    return S_OK;
  }
  return D_CUnknown::InnerQueryInterface(iid, out);
}

// Stream time is the clock's time less the start time given to Run: a clock at 1500 with a start
// of 1000 gives 500. The output is written only on success.
HRESULT D_CBaseFilter::CurrentStreamTime(REFERENCE_TIME* time) {
  if (clock_ == nullptr) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  const HRESULT result = clock_->GetTime(&now);
  if (Failed(result)) return result;
  *time = now - start_time_;
  return S_OK;
}

int32_t D_CBaseFilter::PinSetVersion() { return pin_set_version_; }
const FilterSetupRecord* D_CBaseFilter::SetupDescription() { return nullptr; }

HRESULT D_CBaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// Stopping goes through to the end even when pins report errors: the remaining pins are still
// deactivated, the state becomes stopped, and the first failure is what the caller gets. On a
// filter that is already stopped the pins are not called.
HRESULT D_CBaseFilter::Stop() {
  D_CLockGuard guard(lock_);
  HRESULT first = S_OK;
  if (state_ != State_Stopped) {
    const int32_t count = PinCount();
    for (int32_t i = 0; i < count; ++i) {
      D_CBasePin* pin = PinAt(i);
      if (!pin->IsConnected()) continue;
      const HRESULT result = pin->OnDeactivate();
      if (Failed(result) && first == S_OK) first = result;
    }
  }
  state_ = State_Stopped;
  return first;
}

// Pins are activated only on the way up from stopped; going from running to paused just changes
// the state.
HRESULT D_CBaseFilter::Pause() {
  D_CLockGuard guard(lock_);
  if (state_ == State_Stopped) {
    const int32_t count = PinCount();
    for (int32_t i = 0; i < count; ++i) {
      D_CBasePin* pin = PinAt(i);
      if (!pin->IsConnected()) continue;
      const HRESULT result = pin->OnActivate();
      // Unlike Stop, the first failure ends the call, and the state stays stopped because it is
      // set only after the loop.
      if (Failed(result)) return result;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT D_CBaseFilter::Run(REFERENCE_TIME start) {
  D_CLockGuard guard(lock_);
  // Stored before the pins are called, so a pin's OnRunStart can already read it through
  // start_time(). A Run on a filter that is already running changes this value without calling the
  // pins.
  start_time_ = start;
  if (state_ == State_Stopped) {
    // A stopped filter passes through Pause first, so its pins see OnActivate before OnRunStart.
    // The call is virtual and reaches an override in a concrete filter. Pause takes the same lock
    // again, so the lock must let its holding thread enter twice.
    const HRESULT result = static_cast<IBaseFilter*>(this)->Pause();
    if (Failed(result)) return result;
  }
  if (state_ != State_Running) {
    const int32_t count = PinCount();
    for (int32_t i = 0; i < count; ++i) {
      D_CBasePin* pin = PinAt(i);
      if (!pin->IsConnected()) continue;
      const HRESULT result = pin->OnRunStart(start);
      if (Failed(result)) return result;
    }
  }
  state_ = State_Running;
  return S_OK;
}

HRESULT D_CBaseFilter::GetState(uint32_t /*timeout*/, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  D_CLockGuard guard(lock_);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference in between.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT D_CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  // The caller receives its own reference and must release it; with no clock set it gets null and
  // S_OK.
  if (clock_ != nullptr) clock_->AddRef();
  *clock = clock_;
  return S_OK;
}

// The enumerator starts with a count of one, which belongs to the caller, so there is no AddRef
// here.
HRESULT D_CBaseFilter::EnumPins(IEnumPins** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) D_CEnumPins(this, nullptr);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CBaseFilter::FindPin(const char16_t* id, IPin** out) {
  if (out == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  const int32_t count = PinCount();
  for (int32_t i = 0; i < count; ++i) {
    D_CBasePin* pin = PinAt(i);
    // A pin's name serves as its identifier, matching what QueryId returns. The comparison is
    // exact and case-sensitive, and the first match in PinAt order wins.
    if (WideEqual(pin->name(), id)) {
      *out = pin->pin();
      (*out)->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  // The field gets at most 127 characters and a terminator; a longer name is cut. A filter that
  // has no name yet yields an empty string.
  CopyWideBounded(info->achName, name_, 128);
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  D_CLockGuard guard(lock_);
  // The graph pointer is stored without a reference, like the sink below, so a null graph must be
  // passed in before the graph goes away. That call also clears the sink, because the lookup is
  // skipped.
  graph_ = graph;
  event_sink_ = nullptr;
  if (graph != nullptr) {
    void* sink = nullptr;
    if (Succeeded(graph->QueryInterface(IID_IMediaEventSink, &sink)) && sink != nullptr) {
      event_sink_ = static_cast<IMediaEventSink*>(sink);
      // Held without a reference: the graph holds the filter.
      event_sink_->Release();
    }
  }
  delete[] name_;
  name_ = CopyWide(name);
  return S_OK;
}

HRESULT D_CBaseFilter::QueryVendorInfo(char16_t** /*info*/) { return E_NOTIMPL; }

HRESULT D_CBaseFilter::Register() {
  const FilterSetupRecord* description = SetupDescription();
  // A filter that supplies no description has nothing to register, which is reported as S_FALSE
  // and not as an error.
  if (description == nullptr) return S_FALSE;
  // Only a successful initialization may be balanced by CoUninitialize. It can fail because the
  // thread already uses another threading model; the work then goes on with that one.
  const bool initialized = Succeeded(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  void* mapper = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, &mapper);
  if (Succeeded(result)) {
    result = RegisterFilterSetup(description, static_cast<IFilterMapper*>(mapper), true);
    // The mapper has to be released before COM is shut down for this thread a few lines further
    // on.
    static_cast<IFilterMapper*>(mapper)->Release();
  }
  CoFreeUnusedLibraries();
  if (initialized) CoUninitialize();
  return result;
}

HRESULT D_CBaseFilter::Unregister() {
  const FilterSetupRecord* description = SetupDescription();
  if (description == nullptr) return S_FALSE;
  const bool initialized = Succeeded(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  void* mapper = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, &mapper);
  if (Succeeded(result)) {
    result = static_cast<IFilterMapper*>(mapper)->UnregisterFilter(*description->clsid);
    static_cast<IFilterMapper*>(mapper)->Release();
  }
  CoFreeUnusedLibraries();
  if (initialized) CoUninitialize();
  // One particular failure code is turned into S_OK; other results reach the caller unchanged.
  // RegisterFilterSetup ends with the same mapping.
  return result == static_cast<HRESULT>(0x80070002u) ? S_OK : result;
}

HRESULT RegisterFilterSetup(const FilterSetupRecord* description, IFilterMapper* mapper, bool do_register) {
  if (description == nullptr) return S_FALSE;
  const CLSID clsid = *description->clsid;
  // An existing entry is removed first, so registering starts afresh. When do_register is true
  // this result is overwritten, so a failed removal does not block the registration; when it is
  // false this result is the outcome.
  HRESULT result = mapper->UnregisterFilter(clsid);
  if (do_register) {
    result = mapper->RegisterFilter(clsid, description->name, description->merit);
    // The success test sits in the loop condition, so the first failed pin or type ends both loops
    // and its code survives to the return.
    for (uint32_t p = 0; Succeeded(result) && p < description->pin_count; ++p) {
      const RegisteredPin& pin = description->pins[p];
      // An absent filter link is passed as GUID_NULL, since the mapper call takes a GUID value
      // here. The pin's name is repeated in RegisterPinType below to tie each type to its pin.
      result = mapper->RegisterPin(clsid, pin.name, pin.rendered, pin.output, pin.zero, pin.many,
                                   pin.connects_to_filter != nullptr ? *pin.connects_to_filter : GUID_NULL,
                                   pin.connects_to_pin);
      for (uint32_t t = 0; Succeeded(result) && t < pin.type_count; ++t) {
        result = mapper->RegisterPinType(clsid, pin.name, *pin.types[t].major, *pin.types[t].minor);
      }
    }
  }
  return result == static_cast<HRESULT>(0x80070002u) ? S_OK : result;
}

// ---- Pin ----

HRESULT CopyStringToTaskMemory(const char16_t* text, char16_t** out) {
  if (out == nullptr) return E_POINTER;
  // Null text is treated as an empty string. A character takes two bytes and the terminator two
  // more, so "abc" needs 2 * 3 + 2 = 8 bytes. The block is task memory, so the receiver frees it
  // with CoTaskMemFree.
  const size_t n = text == nullptr ? 0 : WideLength(text);
  *out = static_cast<char16_t*>(CoTaskMemAlloc(2 * n + 2));
  if (*out == nullptr) return E_OUTOFMEMORY;
  if (n != 0) std::memcpy(*out, text, 2 * n);
  (*out)[n] = 0;
  return S_OK;
}

D_CBasePin::D_CBasePin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* /*status*/,
                       const char16_t* pin_name, PIN_DIRECTION direction)
    : D_CUnknown(name, nullptr), name_(CopyWide(pin_name)), direction_(direction), lock_(lock), filter_(filter) {
  // The record must be valid from the start, because StoreMediaType and the destructor both free
  // it without asking whether a type was ever stored.
  InitMediaTypeHolder(&connection_type_);
}

D_CBasePin::~D_CBasePin() {
  delete[] name_;
  FreeMediaTypeHolder(&connection_type_);
}

HRESULT D_CBasePin::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IPin) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IQualityControl) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IQualityControl*>(this);
    AddRef();
    return S_OK;
  }
  return D_CUnknown::InnerQueryInterface(iid, out);
}

// A pin has no lifetime of its own: its references are counted on the filter, so whoever holds a
// pin keeps the whole filter alive.
uint32_t D_CBasePin::InnerAddRef() { return filter_->base_filter()->AddRef(); }
uint32_t D_CBasePin::InnerRelease() { return filter_->base_filter()->Release(); }

int32_t D_CBasePin::TypeListVersion() { return type_list_version_; }
HRESULT D_CBasePin::OnActivate() { return S_OK; }
HRESULT D_CBasePin::OnDeactivate() {
  runtime_error_ = false;
  return S_OK;
}
HRESULT D_CBasePin::OnRunStart(REFERENCE_TIME /*start*/) { return S_OK; }

HRESULT D_CBasePin::StoreMediaType(const MediaTypeHolder* type) {
  // Storing the pin's own record onto itself must stop here, as the next step would free the
  // source before it is copied.
  if (type == &connection_type_) return S_OK;
  FreeMediaTypeHolder(&connection_type_);
  // A failed copy is reported as E_OUTOFMEMORY whatever its actual code. The previous type has
  // already been freed by then.
  return CopyMediaTypeHolder(&connection_type_, type) == S_OK ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CBasePin::VetPeer(IPin* other) {
  // Starting from this pin's own direction means that a peer which fails to write an answer is
  // refused, just like one that points the same way.
  PIN_DIRECTION theirs = direction_;
  other->QueryDirection(&theirs);
  return theirs == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT D_CBasePin::FinishConnection(IPin* /*other*/) { return S_OK; }
// With this default an enumerator yields no types, since it takes a result other than S_OK as the
// end of the list.
HRESULT D_CBasePin::ProposedMediaType(int32_t /*position*/, MediaTypeHolder* /*type*/) { return E_UNEXPECTED; }

HRESULT D_CBasePin::DropConnection() {
  if (connected_ == nullptr) return S_FALSE;
  // The teardown runs while connected_ is still set, so an override can still reach the peer. If
  // it fails, the pin stays connected. The stored media type is not cleared here.
  const HRESULT result = TearDownConnection();
  if (Failed(result)) return result;
  connected_->Release();
  connected_ = nullptr;
  return S_OK;
}

HRESULT D_CBasePin::Connect(IPin* receive_pin, const MediaTypeHolder* type) {
  if (receive_pin == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  const HRESULT result = NegotiateMediaType(receive_pin, type);
  if (Failed(result)) {
    // A failed attempt may already have torn down its own half, so TearDownConnection must
    // tolerate repeated calls and calls without a connection.
    TearDownConnection();
    return result;
  }
  return S_OK;
}

HRESULT D_CBasePin::NegotiateMediaType(IPin* receive_pin, const MediaTypeHolder* type) {
  // A type that is not a pattern is tried once and its result is final. A pattern, or no type at
  // all, leads to the search through both pins' lists.
  if (type != nullptr && !IsMediaTypePattern(type)) return TryConnectWithType(receive_pin, type);
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  // The receiving pin's list is tried first, then this pin's own. A list that cannot be opened is
  // skipped.
  IPin* lists[2] = {receive_pin, static_cast<IPin*>(this)};
  for (IPin* list_pin : lists) {
    IEnumMediaTypes* types = nullptr;
    if (Failed(list_pin->EnumMediaTypes(&types)) || types == nullptr) continue;
    const HRESULT tried = TryTypeList(receive_pin, type, types);
    types->Release();
    if (tried == S_OK) return S_OK;
    // Plain refusals leave the general answer in place; another failure replaces it, with the
    // second list having the last word.
    if (Failed(tried) && !IsPlainRefusal(tried)) result = tried;
  }
  return result;
}

HRESULT D_CBasePin::TryTypeList(IPin* receive_pin, const MediaTypeHolder* pattern, IEnumMediaTypes* types) {
  HRESULT result = types->Reset();
  if (Failed(result)) return result;
  result = 0;
  MediaTypeHolder* candidate = nullptr;
  uint32_t fetched = 0;
  while (types->Next(1, &candidate, &fetched) == S_OK) {
    // The enumerator handed over ownership of the candidate, so it is deleted on this path as well
    // as after an attempt.
    if (pattern != nullptr && !MediaTypeMatchesPattern(candidate, pattern)) {
      DeleteTaskMediaType(candidate);
      continue;
    }
    const HRESULT attempt = TryConnectWithType(receive_pin, candidate);
    // Only the first specific failure is remembered. If candidates fail with E_FAIL, then X, then
    // Y, and none connects, the caller gets X.
    if (Failed(attempt) && result == 0 && !IsPlainRefusal(attempt)) result = attempt;
    DeleteTaskMediaType(candidate);
    if (attempt == S_OK) return S_OK;
  }
  return result != 0 ? result : VFW_E_NO_ACCEPTABLE_TYPES;
}

// Runs one complete attempt from the connecting side: check the peer, check the type, record both,
// let the peer accept, then finish. If a step fails, this pin ends up unconnected again and the
// next candidate can be tried.
HRESULT D_CBasePin::TryConnectWithType(IPin* receive_pin, const MediaTypeHolder* type) {
  HRESULT result = VetPeer(receive_pin);
  if (Failed(result)) {
    TearDownConnection();
    return result;
  }
  result = AcceptsMediaType(type);
  if (result != S_OK) {
    // A success code other than S_OK is also a refusal, so it must become a failure code before it
    // leaves the method.
    if (Succeeded(result) || IsPlainRefusal(result)) result = VFW_E_TYPE_NOT_ACCEPTED;
  } else {
    // The peer is recorded before ReceiveConnection and FinishConnection run, so code called from
    // there already sees connected(). The reference is given back on the failure path below.
    connected_ = receive_pin;
    connected_->AddRef();
    result = StoreMediaType(type);
    if (Succeeded(result)) {
      result = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type);
      if (Succeeded(result)) {
        result = FinishConnection(receive_pin);
        if (Succeeded(result)) return result;
        // The peer has accepted by now and holds its half of the connection, so it must be told to
        // let go. If ReceiveConnection itself failed, this call is not made.
        receive_pin->Disconnect();
      }
    }
  }
  TearDownConnection();
  if (connected_ != nullptr) {
    connected_->Release();
    connected_ = nullptr;
  }
  return result;
}

// The receiving half, called by the connecting pin. It repeats the state, direction and type
// checks for this side, since the caller has tested only its own.
HRESULT D_CBasePin::ReceiveConnection(IPin* connector, const MediaTypeHolder* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  HRESULT result = VetPeer(connector);
  if (Failed(result)) {
    TearDownConnection();
    return result;
  }
  result = AcceptsMediaType(type);
  if (result != S_OK) {
    TearDownConnection();
    if (Succeeded(result) || IsPlainRefusal(result)) result = VFW_E_TYPE_NOT_ACCEPTED;
    return result;
  }
  connected_ = connector;
  connected_->AddRef();
  result = StoreMediaType(type);
  if (Succeeded(result)) {
    result = FinishConnection(connector);
    if (Succeeded(result)) return S_OK;
  }
  // Here the peer is released before the teardown, the reverse of TryConnectWithType, so a
  // TearDownConnection override must not count on connected_ being set.
  connected_->Release();
  connected_ = nullptr;
  TearDownConnection();
  return result;
}

HRESULT D_CBasePin::Disconnect() {
  D_CLockGuard guard(lock_);
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  return DropConnection();
}

HRESULT D_CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  IPin* other = connected_;
  if (other == nullptr) {
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  other->AddRef();
  *pin = other;
  return S_OK;
}

HRESULT D_CBasePin::ConnectionMediaType(MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  // The caller gets a copy that it must free. The connection is tested first because
  // connection_type_ can still hold the type of an earlier one.
  if (connected_ != nullptr) return CopyMediaTypeHolder(type, &connection_type_);
  InitMediaTypeHolder(type);
  return VFW_E_NOT_CONNECTED;
}

HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_ != nullptr ? filter_->base_filter() : nullptr;
  // The reference to the filter passes to the caller, who must release it.
  if (info->pFilter != nullptr) info->pFilter->AddRef();
  CopyWideBounded(info->achName, name_, 128);
  info->dir = direction_;
  return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT D_CBasePin::QueryId(char16_t** id) { return CopyStringToTaskMemory(name_, id); }

HRESULT D_CBasePin::QueryAccept(const MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  const HRESULT result = AcceptsMediaType(type);
  // A query has no failed outcome for a refused type: failure codes become S_FALSE, and success
  // codes pass through unchanged.
  return Failed(result) ? S_FALSE : result;
}

HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) D_CEnumMediaTypes(this, nullptr);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CBasePin::QueryInternalConnections(IPin** /*pins*/, uint32_t* /*count*/) { return E_NOTIMPL; }

HRESULT D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return S_OK;
}

HRESULT D_CBasePin::SetSink(IQualityControl* sink) {
  D_CLockGuard guard(lock_);
  // No reference is taken, so the sink must stay alive until another one, or null, is set.
  quality_sink_ = sink;
  return S_OK;
}

// ---- Pin enumerator ----

D_CEnumPins::D_CEnumPins(D_CBaseFilter* filter, const D_CEnumPins* source) : filter_(filter) {
  // This reference keeps the filter, and with it the pins it owns, alive as long as the enumerator
  // exists.
  filter_->base_filter()->AddRef();
  if (source != nullptr) {
    position_ = source->position_;
    pin_count_ = source->pin_count_;
    version_ = source->version_;
    // A clone also inherits the record of pins already handed out, so it does not offer them again
    // after the pin set changes.
    for (auto p = source->handed_out_.First(); p != nullptr; p = D_CPointerList::Next(p)) {
      if (handed_out_.AppendToList(D_CPointerList::ObjectAt(p)) == nullptr) break;
    }
  } else {
    version_ = filter_->PinSetVersion();
    pin_count_ = filter_->PinCount();
  }
}

D_CEnumPins::~D_CEnumPins() { filter_->base_filter()->Release(); }

HRESULT D_CEnumPins::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IEnumPins || iid == IID_IUnknown) {
    *out = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t D_CEnumPins::AddRef() { return static_cast<uint32_t>(references_.fetch_add(1) + 1); }

uint32_t D_CEnumPins::Release() {
  const int32_t left = references_.fetch_sub(1) - 1;
  // The count was lowered atomically, so exactly one caller sees zero and deletes the object;
  // members must not be touched afterwards.
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

HRESULT D_CEnumPins::Next(uint32_t count, IPin** pins, uint32_t* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (count > 1) {
    return E_INVALIDARG;
  }
  // A changed pin set restarts the walk from the first pin instead of failing. The handed-out list
  // is kept, so pins the caller already has are passed over in the new walk.
  if (filter_->PinSetVersion() != version_) {
    version_ = filter_->PinSetVersion();
    pin_count_ = filter_->PinCount();
    position_ = 0;
  }
  uint32_t left = static_cast<uint32_t>(pin_count_ - position_);
  // Caps the request at what remains: with 3 pins, position 1 and a count of 5, left becomes 2,
  // both pins are stored and the result is S_FALSE. A count of 2 would give S_OK.
  if (count < left) left = count;
  if (left == 0) return S_FALSE;
  uint32_t got = 0;
  while (position_ < pin_count_) {
    D_CBasePin* pin = filter_->PinAt(position_);
    ++position_;
    if (pin == nullptr) {
      // The pins stored by this call are given back: the caller is told none was fetched.
      for (uint32_t i = 0; i < got; ++i) {
        pins[i]->Release();
        pins[i] = nullptr;
      }
      return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // A pin passed over here does not use up any of left, so the loop looks further for a
    // replacement.
    if (handed_out_.Contains(pin)) continue;
    pins[got] = pin->pin();
    pins[got]->AddRef();
    handed_out_.AppendToList(pin);
    ++got;
    if (--left == 0) break;
  }
  if (fetched != nullptr) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT D_CEnumPins::Skip(uint32_t count) {
  // Skipping cannot restart the walk as Next does, because a count is meaningless against a
  // different set; the caller has to call Reset.
  if (filter_->PinSetVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  // Skipping exactly to the end is allowed: with 3 pins and position 1, a count of 2 succeeds,
  // while 3 returns S_FALSE and leaves the position alone.
  if (count > static_cast<uint32_t>(pin_count_ - position_)) return S_FALSE;
  position_ += static_cast<int32_t>(count);
  return S_OK;
}

HRESULT D_CEnumPins::Reset() {
  version_ = filter_->PinSetVersion();
  pin_count_ = filter_->PinCount();
  position_ = 0;
  // Forgetting the handed-out pins is what lets the new pass return them again.
  handed_out_.FreeListNodes();
  return S_OK;
}

HRESULT D_CEnumPins::Clone(IEnumPins** out) {
  if (out == nullptr) return E_POINTER;
  if (filter_->PinSetVersion() != version_) {
    *out = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *out = new (std::nothrow) D_CEnumPins(filter_, this);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// ---- Media type enumerator ----

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin* pin, const D_CEnumMediaTypes* source) : pin_(pin) {
  // The pin counts references on its filter, so this keeps both alive for the enumerator.
  pin_->pin()->AddRef();
  if (source != nullptr) {
    position_ = source->position_;
    version_ = source->version_;
  } else {
    version_ = pin_->TypeListVersion();
  }
}

D_CEnumMediaTypes::~D_CEnumMediaTypes() { pin_->pin()->Release(); }

HRESULT D_CEnumMediaTypes::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IEnumMediaTypes || iid == IID_IUnknown) {
    *out = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t D_CEnumMediaTypes::AddRef() { return static_cast<uint32_t>(references_.fetch_add(1) + 1); }

uint32_t D_CEnumMediaTypes::Release() {
  const int32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

HRESULT D_CEnumMediaTypes::Next(uint32_t count, MediaTypeHolder** types, uint32_t* fetched) {
  if (types == nullptr) return E_POINTER;
  // Unlike the pin enumerator, a changed list is an error here until Reset is called, as the
  // position may now stand for another type.
  if (pin_->TypeListVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (count > 1) {
    return E_INVALIDARG;
  }
  uint32_t got = 0;
  while (got < count) {
    MediaTypeHolder scratch;
    InitMediaTypeHolder(&scratch);
    const HRESULT proposed = pin_->ProposedMediaType(position_, &scratch);
    if (position_ < INT32_MAX) ++position_;
    // The list has no known length; it ends where the pin stops answering S_OK. The scratch record
    // is freed even then, as the pin may have filled part of it.
    if (proposed != S_OK) {
      FreeMediaTypeHolder(&scratch);
      break;
    }
    auto* block = static_cast<MediaTypeHolder*>(CoTaskMemAlloc(sizeof(MediaTypeHolder)));
    // Each returned record is a separate task memory block that the caller must delete along with
    // its contents, as TryTypeList does with DeleteTaskMediaType.
    types[got] = block;
    if (block == nullptr) {
      FreeMediaTypeHolder(&scratch);
      break;
    }
    *block = scratch;  // the format block and the owner object pass to the caller's record
    ++got;
  }
  if (fetched != nullptr) *fetched = got;
  return got < count ? S_FALSE : S_OK;
}

HRESULT D_CEnumMediaTypes::Skip(uint32_t count) {
  // Without this exit, skipping nothing from the start would probe index -1 below.
  if (count == 0) return S_OK;
  if (pin_->TypeListVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  // The position stops at the largest index: a count that would carry it past would otherwise
  // turn it negative, and a pin would be asked for the types before its first.
  const int64_t moved = static_cast<int64_t>(position_) + count;
  position_ = moved > INT32_MAX ? INT32_MAX : static_cast<int32_t>(moved);
  MediaTypeHolder scratch;
  InitMediaTypeHolder(&scratch);
  // Asks for the last skipped type to learn whether the list reaches that far: from position 2, a
  // count of 3 moves to 5 and probes index 4. The position stays moved even when the answer is
  // S_FALSE.
  const HRESULT result = pin_->ProposedMediaType(position_ - 1, &scratch);
  FreeMediaTypeHolder(&scratch);
  return result == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CEnumMediaTypes::Reset() {
  position_ = 0;
  version_ = pin_->TypeListVersion();
  return S_OK;
}

HRESULT D_CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  // A copy of a stale position would be of no use, so cloning is refused until Reset has taken the
  // new version.
  if (pin_->TypeListVersion() != version_) {
    *out = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *out = new (std::nothrow) D_CEnumMediaTypes(pin_, this);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace ZiDiv
