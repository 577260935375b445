/*
 * Renders media samples at their clock times and handles the state changes, flushes and end of
 * stream around them. The pin's Receive calls ProcessSample, which admits a sample, holds it,
 * waits on an event, then draws and drops it. Stop and flush run on other threads: they signal
 * source_wait_event_ to free that wait, then poll in_receive_ until the receive is out. Where both
 * locks are taken, interface_lock_ comes before renderer_lock_. The video renderer adds the choice
 * between drawing, waiting and dropping, along with quality notices and playback statistics.
 */
#include "media/framework/renderer.h"

#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "platform/win32/multimedia_timer.h"

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;
namespace win32 = platform::win32;

namespace {

// Two nulls do not count as equal. The loop stops at the first difference or at the end of a, so
// the last comparison holds only if both strings ended together.
bool WideIs(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

int32_t Clamp32(int64_t value, int64_t limit) {
  return static_cast<int32_t>(value > limit ? limit : value < -limit ? -limit : value);
}

// Zero or less gives up the rest of the time slice instead of sleeping.
void SleepMs(int32_t ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  } else {
    std::this_thread::yield();
  }
}

// The answer of the version probe, asked once per process.
std::atomic<int> kill_sync_probe{-1};

uint32_t SetOneShotTimer(uint32_t delay, uint32_t resolution, win32::TimerCallback callback, uintptr_t user,
                         uint32_t flags) {
  // Threads that get here together may both ask for the version, which is harmless as they store
  // the same answer.
  int probe = kill_sync_probe.load();
  if (probe < 0) {
    probe = KillSyncTimerSupported() ? 1 : 0;
    kill_sync_probe = probe;
  }
  // With this flag no callback runs once the kill has returned, so a renderer that is being
  // destroyed is not called back.
  if (probe == 1) flags |= win32::kTimeKillSynchronous;
  return win32::SetMultimediaTimer(delay, resolution, callback, user, flags);
}

void EndOfStreamTimerProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  reinterpret_cast<D_CBaseRenderer*>(user)->EndOfStreamTimerFired();
}

// Zero until WaitPumpingMessages first needs the registered message id.
std::atomic<uint32_t> unblock_message{0};

}  // namespace

bool KillSyncTimerSupported(int (*query)(win32::SystemVersion*)) {
  win32::SystemVersion version{276, 0, 0, 0, 0};
  if (query(&version) == 0) return false;
  // Versions 5.1 and 6.0 pass, 5.0 does not; a failed query above counts as unsupported.
  return version.major > 5 || (version.major == 5 && version.minor >= 1);
}

// ---- arithmetic ----

int64_t MulDiv64(int64_t a, int64_t b, int64_t c, int64_t d) {
  // The work is done on 128-bit magnitudes, so a * b cannot overflow, and the sign is put on at
  // the end; the division drops the fraction.
  const bool negative = ((a < 0) != (b < 0)) != (c < 0);
  // Adding 1 before negating keeps INT64_MIN in range: it becomes INT64_MAX, and the 1 added back
  // in 128 bits gives 2^63.
  const auto magnitude = [](int64_t v) { return v < 0 ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v); };
  unsigned __int128 product = magnitude(a) * magnitude(b);
  const unsigned __int128 divisor = magnitude(c);
  // d is added with the product's sign.
  if (d != 0) {
    const bool product_negative = (a < 0) != (b < 0);
    if ((d < 0) == product_negative) {
      product += magnitude(d);
    } else if (magnitude(d) > product) {
      product = magnitude(d) - product;
    } else {
      product -= magnitude(d);
    }
  }
  // Catches a zero divisor, and quotients of 2^64 or more, by saturating. The check after the
  // division catches those between 2^63 and 2^64.
  if (divisor <= (product >> 64)) return negative ? INT64_MIN : INT64_MAX;
  const unsigned __int128 quotient = product / divisor;
  if (quotient > static_cast<unsigned __int128>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
}

// Starts from the first power of two whose square reaches x, then takes three Newton steps. For x
// = 100 the start is 16, and the steps give 11, 10 and 10. From 2^30 up the answer is held at
// 32768, the root of 2^30.
int32_t IntSqrt(int32_t x) {
  if (x >= (1 << 30)) return 32768;
  if (x <= 0) return 0;
  int64_t s = 1;
  if (x > 1) {
    while (s * s < x) s *= 2;
  }
  for (int i = 0; i < 3; ++i) s = (s * s + x) / (2 * s);
  return static_cast<int32_t>(s);
}

// Turns a quality proportion into a pause after each frame, in 100 ns units. A proportion of 500
// gives 583028 - 330000 = 253028, about 25 ms; 1000 or more gives no pause.
int32_t QualityThrottle(int32_t proportion) {
  if (proportion >= 1000) return 0;
  return 388880000 / (proportion + 167) - 330000;
}

// Rounds halves away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4. A zero divisor
// or a quotient above INT32_MAX returns -1, which a caller cannot tell from a true -1.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t pm = product < 0 ? -product : product;
  const int64_t cm = c < 0 ? -static_cast<int64_t>(c) : c;
  const int64_t q = (pm + cm / 2) / cm;
  if (q > INT32_MAX) return -1;
  return static_cast<int32_t>(negative ? -q : q);
}

// ---- the pumping wait ----

uint32_t WaitPumpingMessages(D_CEventHandle* event, uint32_t timeout_ms, platform::WindowHandle window,
                             uint32_t message, D_CEventHandle* second) {
  // The result is the signalled event's index in this list, 0 for `event` and 1 for `second`, or
  // kWaitTimeout.
  D_CEventHandle* list[2] = {event, second};
  const int count = second != nullptr ? 2 : 1;
  // Zero and infinite waits need no clock. With zero, the slice is not below the time left, so the
  // first pass without messages ends the wait; with infinite, the time left never shrinks.
  const bool timed = timeout_ms != D_CEventHandle::kInfinite && timeout_ms != 0;
  uint32_t remaining = timeout_ms;
  // The time left is reckoned from the start of the wait, not pass by pass: passes shorter than
  // a tick of the clock would each lose their fraction, and a window whose messages keep coming
  // would hold the wait past its time-out for good.
  const uint32_t begun = timed ? win32::MultimediaTime() : 0;
  // An event that is already signalled returns here, before any message is dispatched or the
  // thread's priority touched.
  int r = D_CEventHandle::WaitAny(list, count, 0);
  if (r >= 0) return static_cast<uint32_t>(r);
  bool pumped = false;
  int saved_priority = 0;
  uint32_t result = kWaitTimeout;
  for (;;) {
    // Short slices let messages that arrive during the wait be noticed within about 10 ms.
    const uint32_t slice = remaining < 10 ? remaining : 10;
    // Messages waiting count as the wait's last index, as the events come first: messages sent
    // to the thread, and with a window the posted messages this pump takes for it.
    uint32_t waited;
    if (win32::ThreadQueueStatus(win32::kQueueSendMessage) != 0 ||
        (window != 0 && platform::PeekWindowMessageOfId(nullptr, window, message, 0) != 0)) {
      waited = static_cast<uint32_t>(count);
    } else {
      r = D_CEventHandle::WaitAny(list, count, slice);
      waited = r >= 0 ? static_cast<uint32_t>(r) : kWaitTimeout;
    }
    // Goes on for messages, or for a slice that ran out with time still left: with 25 ms left a 10
    // ms slice continues, with 7 ms left the slice is the whole remainder and its time-out is
    // final.
    if (!(waited == static_cast<uint32_t>(count) || (waited == kWaitTimeout && slice < remaining))) {
      result = waited;
      break;
    }
    if (window != 0) {
      // The messages waiting when the pass begins, in their order: one that a window procedure
      // posts again is taken by the next pass.
      std::vector<platform::WindowMessage> taken;
      platform::WindowMessage next{};
      while (platform::PeekWindowMessageOfId(&next, window, message, 1) != 0) taken.push_back(next);
      for (const platform::WindowMessage& m : taken) platform::DispatchWindowMessage(m);
    }
    // Peeking without taking anything lets messages sent by other threads be delivered; their
    // senders are blocked until that happens.
    win32::PeekThreadMessage(nullptr, 0, 0);
    if (timed) {
      // The unsigned difference stays right when the millisecond clock wraps.
      const uint32_t elapsed = win32::MultimediaTime() - begun;
      remaining = elapsed > timeout_ms ? 0 : timeout_ms - elapsed;
    }
    // Raised once, on the first pass that pumps, and only from priority 0 or 1; the saved value is
    // put back after the loop.
    if (!pumped) {
      pumped = true;
      saved_priority = win32::ThreadPriority();
      if (saved_priority == 0 || saved_priority == 1) win32::SetThreadPriorityValue(2);
    }
    r = D_CEventHandle::WaitAny(list, count, 0);
    if (r >= 0) {
      result = static_cast<uint32_t>(r);
      break;
    }
    if (remaining == 0 && timed) {
      result = kWaitTimeout;
      break;
    }
  }
  if (pumped) {
    win32::SetThreadPriorityValue(saved_priority);
    // The upper half of the status tells which kinds of message are in the queue now. The peeks
    // above have marked posted messages as seen, so a later wait for new input could sleep over
    // them; a freshly posted message wakes it.
    if ((win32::ThreadQueueStatus(win32::kQueuePostMessage) >> 16 & win32::kQueuePostMessage) != 0) {
      uint32_t id = unblock_message.load();
      if (id == 0) {
        id = win32::RegisterMessageName("AMUnblock");
        unblock_message = id;
      }
      win32::ThreadMessage dropped{};
      // Takes out earlier copies of the wake-up message first, so that they do not pile up over
      // many waits.
      while (id != 0 && win32::PeekThreadMessage(&dropped, id, 1) != 0) {
      }
      win32::PostThreadMessageTo(win32::CurrentThreadId(), id, 0, 0);
    }
  }
  return result;
}

// ---- input pin ----

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* status, const char16_t* pin_name)
    : D_CBaseInputPin("Renderer pin", renderer, &renderer->interface_lock_, status, pin_name), renderer_(renderer) {}

D_CRendererInputPin::~D_CRendererInputPin() {
  if (allocator_ != nullptr) {
    allocator_->Release();
    // Cleared because the base class destructor runs next and must not find a released pointer.
    allocator_ = nullptr;
  }
}

HRESULT D_CRendererInputPin::OnActivate() { return renderer_->InputActivated(); }

HRESULT D_CRendererInputPin::OnDeactivate() {
  // Lifts the block that Receive sets after a failure, so that the next activation starts clean of
  // it.
  runtime_error_ = false;
  return renderer_->InputDeactivated();
}

HRESULT D_CRendererInputPin::AcceptsMediaType(const MediaTypeHolder* type) { return renderer_->CheckRenderType(type); }

HRESULT D_CRendererInputPin::StoreMediaType(const MediaTypeHolder* type) {
  // The caller may pass the pin's own type; freeing it first would destroy the source of the copy.
  if (type != &connection_type_) {
    FreeMediaTypeHolder(&connection_type_);
    if (CopyMediaTypeHolder(&connection_type_, type) != S_OK) return E_OUTOFMEMORY;
  }
  return renderer_->MediaTypeChosen(type);
}

HRESULT D_CRendererInputPin::TearDownConnection() {
  // While the filter is not stopped this fails for a connected pin, and the allocator is kept.
  // S_FALSE, for a pin that is not connected, is no failure, and the allocator is still released.
  const HRESULT released = renderer_->ReleaseConnection();
  if (Failed(released)) return released;
  if (allocator_ != nullptr) {
    const HRESULT result = allocator_->Decommit();
    if (Failed(result)) return result;
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

HRESULT D_CRendererInputPin::FinishConnection(IPin* other) {
  const HRESULT result = renderer_->ConnectionMade(other);
  return Failed(result) ? result : S_OK;
}

// Flushing gives S_FALSE, which is a success code, so callers have to compare with S_OK instead of
// testing for failure.
HRESULT D_CRendererInputPin::VerifyStreaming() {
  if (renderer_->state() == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (runtime_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT D_CRendererInputPin::QueryId(char16_t** id) { return CopyStringToTaskMemory(u"In", id); }

HRESULT D_CRendererInputPin::EndOfStream() {
  D_CLockGuard outer(&renderer_->interface_lock_);
  D_CLockGuard inner(&renderer_->renderer_lock_);
  const HRESULT verified = VerifyStreaming();
  if (verified != S_OK) return verified;
  const HRESULT handled = renderer_->HandleEndOfStream();
  return Failed(handled) ? handled : S_OK;
}

HRESULT D_CRendererInputPin::BeginFlush() {
  D_CLockGuard outer(&renderer_->interface_lock_);
  {
    D_CLockGuard inner(&renderer_->renderer_lock_);
    D_CBaseInputPin::BeginFlush();
    renderer_->FlushStarted();
  }
  // Called after renderer_lock_ has been let go. It kills the timer, whose callback takes that
  // lock, so a kill that waits for a running callback would otherwise never return.
  return renderer_->ClearEndOfStream();
}

HRESULT D_CRendererInputPin::EndFlush() {
  D_CLockGuard outer(&renderer_->interface_lock_);
  D_CLockGuard inner(&renderer_->renderer_lock_);
  // The renderer clears its sample times and allows waiting again before the base ends the flush,
  // and both locks keep a new sample from getting in between.
  HRESULT result = renderer_->FlushEnded();
  if (Succeeded(result)) result = D_CBaseInputPin::EndFlush();
  return result;
}

HRESULT D_CRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT result = renderer_->ProcessSample(sample);
  if (Succeeded(result)) return result;
  D_CLockGuard outer(&renderer_->interface_lock_);
  // Failures while stopped or flushing are expected and go unreported. Otherwise the graph is told
  // once, as runtime_error_ blocks repeats until the pin is deactivated.
  if (renderer_->state() != State_Stopped && !flushing_ && !runtime_error_) {
    IMediaEventSink* sink = renderer_->event_sink();
    if (sink != nullptr) sink->Notify(EC_ERRORABORT, result, 0);
    {
      D_CLockGuard inner(&renderer_->renderer_lock_);
      // The completion event follows the error, so that a graph counting finished renderers does
      // not wait for this one.
      if (renderer_->streaming() && !renderer_->end_of_stream_delivered()) renderer_->PostCompleteEvent();
    }
    runtime_error_ = true;
  }
  return result;
}

// ---- base renderer: states and connection ----

D_CBaseRenderer::D_CBaseRenderer(const CLSID& clsid, const char* name, IUnknown* outer, HRESULT* /*status*/)
    : D_CBaseFilter(name, outer, &interface_lock_, clsid) {
  // A new renderer has no state change pending, so GetState must not wait.
  state_complete_.Set();
}

// Streaming ends first to give back the timer period and the timer is killed while the object is
// still whole. The position object goes before the pin, because it holds an uncounted pointer to
// that pin.
D_CBaseRenderer::~D_CBaseRenderer() {
  D_CBaseRenderer::EndStreaming();
  D_CBaseRenderer::DropHeldSample();
  KillEndOfStreamTimer();
  delete position_;
  position_ = nullptr;
  delete input_pin_;
  input_pin_ = nullptr;
  if (quality_sink_ != nullptr) quality_sink_->Release();
  quality_sink_ = nullptr;
}

HRESULT D_CBaseRenderer::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) return QueryPositionObject(iid, out);
  return D_CBaseFilter::InnerQueryInterface(iid, out);
}

D_CBasePin* D_CBaseRenderer::PinAt(int32_t index) {
  if (index != 0) return nullptr;
  // The pin is made on first use, and the lock keeps two threads from making one each. Null means
  // that memory ran out.
  D_CLockGuard guard(&object_creation_lock_);
  if (input_pin_ == nullptr) {
    HRESULT status = S_OK;
    input_pin_ = new (std::nothrow) D_CRendererInputPin(this, &status, u"In");
  }
  return input_pin_;
}

HRESULT D_CBaseRenderer::QueryPositionObject(const IID& iid, void** out) {
  D_CLockGuard guard(&object_creation_lock_);
  if (position_ == nullptr) {
    HRESULT status = S_OK;
    // PinAt takes object_creation_lock_ again, so this relies on a lock that its own thread can
    // re-enter.
    D_CBasePin* pin = PinAt(0);
    auto* made = new (std::nothrow)
        D_CRendererPosPassThru("Renderer D_CPosPassThru", owner(), &status, pin != nullptr ? pin->pin() : nullptr);
    if (made == nullptr) return E_OUTOFMEMORY;
    if (Failed(status)) {
      delete made;
      return E_NOINTERFACE;
    }
    position_ = made;
  }
  return position_->InnerQueryInterface(iid, out);
}

// The event works inversely: setting it forbids waiting, and WaitUntilRenderTime then returns
// VFW_E_STATE_CHANGED instead of waiting for the sample's time.
HRESULT D_CBaseRenderer::SetSourceWaitAllowed(int32_t allowed) {
  if (allowed == 1) {
    source_wait_event_.Reset();
  } else {
    source_wait_event_.Set();
  }
  return S_OK;
}

// Decides whether a pause is complete. Without a connection, or after the end of stream, no sample
// will come, so it is; so it is with a sample already held, unless the filter comes from the
// stopped state. Otherwise S_FALSE says that the change finishes when ProcessSample has its first
// sample.
HRESULT D_CBaseRenderer::FinishStateTransition(FILTER_STATE previous) {
  D_CBasePin* pin = PinAt(0);
  if (pin == nullptr || !pin->IsConnected() || end_of_stream_) {
    state_complete_.Set();
    return S_OK;
  }
  if (HasHeldSample() && previous != State_Stopped) {
    state_complete_.Set();
    return S_OK;
  }
  state_complete_.Reset();
  return S_FALSE;
}

HRESULT D_CBaseRenderer::Stop() {
  D_CLockGuard guard(&interface_lock_);
  if (state_ == State_Stopped) return S_OK;
  D_CBasePin* pin = PinAt(0);
  if (pin == nullptr || !pin->IsConnected()) {
    state_ = State_Stopped;
    return S_OK;
  }
  D_CBaseFilter::Stop();
  // Decommitting frees an upstream thread that is blocked waiting for a buffer.
  if (input_pin_->allocator() != nullptr) input_pin_->allocator()->Decommit();
  EndStreaming();
  // This has to precede WaitForReceiveToFinish: a receive waiting for its drawing time would
  // otherwise keep in_receive_ set and hold up the stop.
  SetSourceWaitAllowed(0);
  ClearEndOfStream();
  CancelClockAdvise();
  state_complete_.Set();
  WaitForReceiveToFinish();
  return S_OK;
}

HRESULT D_CBaseRenderer::Pause() {
  D_CLockGuard guard(&interface_lock_);
  const FILTER_STATE previous = state_;
  if (previous == State_Paused) return FinishStateTransition(State_Paused);
  D_CBasePin* pin = PinAt(0);
  if (pin == nullptr || !pin->IsConnected()) {
    state_ = State_Paused;
    return FinishStateTransition(State_Paused);
  }
  const HRESULT result = D_CBaseFilter::Pause();
  if (Failed(result)) return result;
  EndStreaming();
  // Undoes the signal that an earlier Stop left, so the receive thread can hold its sample through
  // the pause.
  SetSourceWaitAllowed(1);
  CancelClockAdvise();
  KillEndOfStreamTimer();
  if (input_pin_->allocator() != nullptr) input_pin_->allocator()->Commit();
  // A sample left from before the stop is dropped, so the pause completes on a fresh one. Coming
  // from running, the held sample is kept for BeginStreaming to plan anew.
  if (previous == State_Stopped) DropHeldSample();
  return FinishStateTransition(previous);
}

HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start) {
  D_CLockGuard guard(&interface_lock_);
  const FILTER_STATE previous = state_;
  if (previous == State_Running) return S_OK;
  D_CBasePin* pin = PinAt(0);
  if (pin == nullptr || !pin->IsConnected()) {
    // With no input there is nothing to play, so completion is reported at once and the graph does
    // not wait for this renderer.
    if (event_sink() != nullptr) {
      event_sink()->Notify(EC_COMPLETE, 0, reinterpret_cast<intptr_t>(base_filter()));
    }
    state_ = State_Running;
    return S_OK;
  }
  state_complete_.Set();
  const HRESULT result = D_CBaseFilter::Run(start);
  if (Failed(result)) return result;
  SetSourceWaitAllowed(1);
  if (input_pin_->allocator() != nullptr) input_pin_->allocator()->Commit();
  if (previous == State_Stopped) DropHeldSample();
  return BeginStreaming();
}

HRESULT D_CBaseRenderer::GetState(uint32_t timeout, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  // Messages are pumped during the wait, so a receive thread that sends one to this thread can go
  // on. The state is written even on a time-out, which is reported by a success code.
  const uint32_t waited = WaitPumpingMessages(&state_complete_, timeout, 0, 0, nullptr);
  *state = state_;
  return waited == kWaitTimeout ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT D_CBaseRenderer::FindPin(const char16_t* id, IPin** out) {
  if (out == nullptr) return E_POINTER;
  if (!WideIs(id, u"In")) {
    *out = nullptr;
    return VFW_E_NOT_FOUND;
  }
  D_CBasePin* pin = PinAt(0);
  if (pin == nullptr) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  *out = pin->pin();
  (*out)->AddRef();
  return S_OK;
}

// The caller may hold interface_lock_, so the receive thread has to clear in_receive_ before it
// asks for that lock. Peeking on each turn delivers messages that thread may have sent here.
void D_CBaseRenderer::WaitForReceiveToFinish() {
  while (in_receive_) {
    win32::PeekThreadMessage(nullptr, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if ((win32::ThreadQueueStatus(win32::kQueuePostMessage) >> 16 & win32::kQueuePostMessage) != 0) {
    win32::PostThreadMessageTo(win32::CurrentThreadId(), 0, 0, 0);
  }
}

HRESULT D_CBaseRenderer::FlushStarted() {
  // A flush takes the paused picture away, so the pause is incomplete until the next sample
  // arrives.
  if (state_ == State_Paused) state_complete_.Reset();
  SetSourceWaitAllowed(0);
  CancelClockAdvise();
  DropHeldSample();
  WaitForReceiveToFinish();
  return S_OK;
}

HRESULT D_CBaseRenderer::FlushEnded() {
  if (position_ != nullptr) position_->ClearSampleTimes();
  SetSourceWaitAllowed(1);
  return S_OK;
}

HRESULT D_CBaseRenderer::ReleaseConnection() {
  // Released even when the call then refuses to disconnect; ReportQuality looks the sink up again
  // when it finds none.
  if (quality_sink_ != nullptr) quality_sink_->Release();
  quality_sink_ = nullptr;
  if (input_pin_ == nullptr || !input_pin_->IsConnected()) return S_FALSE;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  ClearEndOfStream();
  DropHeldSample();
  if (state_ == State_Running) EndStreaming();
  return S_OK;
}

HRESULT D_CBaseRenderer::ConnectionMade(IPin*) {
  // A pin connected while the filter already runs has missed the BeginStreaming in Run.
  if (state_ == State_Running) {
    const HRESULT result = BeginStreaming();
    if (Failed(result)) return result;
  }
  return S_OK;
}

HRESULT D_CBaseRenderer::InputDeactivated() {
  if (position_ != nullptr) position_->ClearSampleTimes();
  DropHeldSample();
  return S_OK;
}

// ---- streaming ----

HRESULT D_CBaseRenderer::ProcessSample(IMediaSample* sample) {
  HRESULT r = AdmitSample(sample);
  // A frame dropped for lateness is no error to the source, so the rejection becomes S_OK.
  if (r != S_OK) return r == VFW_E_SAMPLE_REJECTED ? S_OK : r;
  if (state_ == State_Paused) {
    PrepareForDrawing();
    // Cleared before interface_lock_ is requested: Stop may hold that lock while it polls this
    // flag, and the two threads would wait for each other. The same order is kept before the
    // drawing below.
    in_receive_ = false;
    {
      D_CLockGuard outer(&interface_lock_);
      if (state_ == State_Stopped) return S_OK;
      in_receive_ = true;
      D_CLockGuard inner(&renderer_lock_);
      OnFirstPausedSample(sample);
    }
    // The first sample is held and has been shown, which completes the pause that GetState may be
    // waiting on.
    state_complete_.Set();
  }
  // During a pause the receive thread stays here until Run plans the held sample, or a stop or
  // flush breaks the wait.
  r = WaitUntilRenderTime();
  if (Failed(r)) {
    in_receive_ = false;
    return S_OK;
  }
  PrepareForDrawing();
  in_receive_ = false;
  D_CLockGuard outer(&interface_lock_);
  // Checked again because a stop may have come between the end of the wait and the lock.
  if (state_ == State_Stopped) return S_OK;
  D_CLockGuard inner(&renderer_lock_);
  PresentSample(held_sample_);
  DropHeldSample();
  // An end of stream that arrived while this sample was held has been waiting for it to be drawn.
  DeliverEndOfStreamWhenDue();
  // Also resets render_event_, so the next sample cannot pass its wait on this one's signal.
  CancelClockAdvise();
  return S_OK;
}

HRESULT D_CBaseRenderer::AdmitSample(IMediaSample* sample) {
  D_CLockGuard outer(&interface_lock_);
  // Stays set on success, right through the wait in ProcessSample; the failure paths below clear
  // it themselves.
  in_receive_ = true;
  // S_FALSE is turned away as well, since it means that the pin is not taking samples at present.
  if (input_pin_ == nullptr || input_pin_->BaseReceive(sample) != S_OK) {
    in_receive_ = false;
    return E_FAIL;
  }
  const AM_SAMPLE2_PROPERTIES& properties = input_pin_->sample_properties();
  // A type comes with a sample when the format changes, and has to be stored before that sample is
  // drawn.
  if (properties.pMediaType != nullptr) {
    const HRESULT stored = input_pin_->StoreMediaType(properties.pMediaType);
    if (Failed(stored)) {
      in_receive_ = false;
      return stored;
    }
  }
  D_CLockGuard inner(&renderer_lock_);
  // One sample is held at a time, and none is taken after the end of stream.
  if (held_sample_ != nullptr || end_of_stream_) {
    state_complete_.Set();
    in_receive_ = false;
    return E_UNEXPECTED;
  }
  if (position_ != nullptr) position_->RecordSampleTimes(sample);
  // While paused there is no running clock time to plan against, so planning is left to
  // BeginStreaming.
  if (streaming_ && PlanSampleTime(sample) == 0) {
    in_receive_ = false;
    return VFW_E_SAMPLE_REJECTED;
  }
  // Kept for DeliverEndOfStreamWhenDue, which delays completion until the last sample's stop time.
  signal_time_ = properties.tStop;
  held_sample_ = sample;
  sample->AddRef();
  return S_OK;
}

// Returns 0 to drop the sample and 1 to keep it. S_OK from the time check means draw now, so the
// event is set at once; S_FALSE asks the clock to signal at start_time_ plus the sample's start.
int32_t D_CBaseRenderer::PlanSampleTime(IMediaSample* sample) {
  if (sample == nullptr) return 0;
  REFERENCE_TIME start = 0, end = 0;
  const HRESULT r = ReadSampleTimes(sample, &start, &end);
  if (Failed(r)) return 0;
  if (r == S_OK) {
    render_event_.Set();
    return 1;
  }
  uintptr_t cookie = 0;
  if (clock_ == nullptr || Failed(clock_->AdviseTime(start_time_, start, &render_signal_, &cookie))) return 0;
  advise_cookie_ = cookie;
  return 1;
}

HRESULT D_CBaseRenderer::ReadSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // Samples without times, and those played without a clock, are drawn as soon as they arrive.
  if (Failed(sample->GetTime(start, end))) return S_OK;
  if (*end < *start) return VFW_E_START_TIME_AFTER_END;
  if (clock_ == nullptr) return S_OK;
  return DecideDrawTime(sample, start, end);
}

HRESULT D_CBaseRenderer::DecideDrawTime(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }

HRESULT D_CBaseRenderer::WaitUntilRenderTime() {
  RenderWaitBegins();
  D_CEventHandle* list[2] = {&source_wait_event_, &render_event_};
  int r;
  do {
    // The 10 second limit only starts another round; the wait ends when one of the two events is
    // signalled.
    r = D_CEventHandle::WaitAny(list, 2, 10000);
  } while (r < 0);
  RenderWaitEnds();
  if (r == 0) return VFW_E_STATE_CHANGED;
  // The clock's one-time signal has been used up, so there is nothing left to cancel.
  advise_cookie_ = 0;
  return S_OK;
}

HRESULT D_CBaseRenderer::PresentSample(IMediaSample* sample) {
  if (sample == nullptr || !streaming_) return S_FALSE;
  BeforeRenderSample(sample);
  DrawSample(sample);
  AfterRenderSample(sample);
  return S_OK;
}

bool D_CBaseRenderer::HasHeldSample() {
  D_CLockGuard guard(&renderer_lock_);
  return held_sample_ != nullptr;
}

IMediaSample* D_CBaseRenderer::GetHeldSample() {
  D_CLockGuard guard(&renderer_lock_);
  // The caller gets a reference of its own, taken under the lock so the sample cannot be released
  // in between.
  if (held_sample_ != nullptr) held_sample_->AddRef();
  return held_sample_;
}

HRESULT D_CBaseRenderer::DropHeldSample() {
  D_CLockGuard guard(&renderer_lock_);
  if (held_sample_ != nullptr) held_sample_->Release();
  held_sample_ = nullptr;
  return S_OK;
}

HRESULT D_CBaseRenderer::CancelClockAdvise() {
  // Swapping in zero lets just one of several concurrent callers cancel the request.
  const uintptr_t cookie = advise_cookie_.exchange(0);
  if (cookie != 0 && clock_ != nullptr) clock_->Unadvise(cookie);
  render_event_.Reset();
  return cookie != 0 ? S_OK : S_FALSE;
}

HRESULT D_CBaseRenderer::BeginStreaming() {
  D_CLockGuard guard(&renderer_lock_);
  // The flag keeps BeginTimerPeriod and EndTimerPeriod paired across repeated calls.
  if (streaming_) return S_OK;
  streaming_ = true;
  win32::BeginTimerPeriod(1);
  StreamingStarted();
  if (held_sample_ == nullptr) return DeliverEndOfStreamWhenDue();
  // The receive thread is already waiting on this sample, so even one that planning turned down
  // must be signalled, or that thread would stay blocked.
  if (PlanSampleTime(held_sample_) == 0) render_event_.Set();
  return S_OK;
}

HRESULT D_CBaseRenderer::EndStreaming() {
  D_CLockGuard guard(&renderer_lock_);
  // Lets the completion event be sent again after a pause and a new run, as end_of_stream_ itself
  // is kept.
  end_of_stream_delivered_ = false;
  if (streaming_) {
    streaming_ = false;
    StreamingStopped();
    win32::EndTimerPeriod(1);
  }
  return S_OK;
}

HRESULT D_CBaseRenderer::HandleEndOfStream() {
  if (state_ == State_Stopped) return S_OK;
  end_of_stream_ = true;
  // ProcessSample delivers the end of stream once it has drawn the held sample.
  if (HasHeldSample()) return S_OK;
  state_complete_.Set();
  if (streaming_) DeliverEndOfStreamWhenDue();
  return S_OK;
}

HRESULT D_CBaseRenderer::DeliverEndOfStreamWhenDue() {
  if (!end_of_stream_ || end_of_stream_delivered_ || end_of_stream_timer_ != 0) return S_OK;
  if (clock_ == nullptr) return PostCompleteEvent();
  REFERENCE_TIME now = 0;
  clock_->GetTime(&now);
  // Summed in unsigned arithmetic: a stop time near the end of the range wraps as the signed sum
  // would, without overflowing.
  const uint64_t sum = static_cast<uint64_t>(signal_time_) + static_cast<uint64_t>(start_time_) -
                       static_cast<uint64_t>(now);
  // From 100 ns units to milliseconds. With a stop time of 20000000, a start of 100000000 and the
  // clock at 115000000, 5000000 are left, or 500 ms; under 50 ms, completion is posted at once.
  const int64_t wait = static_cast<int64_t>(sum) / 10000;
  const int32_t delay = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wait)));
  if (delay < 50) return PostCompleteEvent();
  const uint32_t id = SetOneShotTimer(static_cast<uint32_t>(delay), 10, EndOfStreamTimerProc,
                                      reinterpret_cast<uintptr_t>(this), win32::kTimeOneShot);
  if (id == 0) return PostCompleteEvent();
  // Callers hold renderer_lock_, so a timer that fires at once waits in EndOfStreamTimerFired
  // until its id is stored here.
  end_of_stream_timer_ = id;
  return S_OK;
}

HRESULT D_CBaseRenderer::PostCompleteEvent() {
  D_CLockGuard guard(&renderer_lock_);
  // Nothing is sent while paused or stopped; end_of_stream_ remains, and BeginStreaming tries
  // again.
  if (!streaming_) return S_OK;
  end_of_stream_timer_ = 0;
  if (position_ != nullptr) position_->MarkEndOfStream();
  end_of_stream_delivered_ = true;
  if (event_sink() == nullptr) return E_NOTIMPL;
  return event_sink()->Notify(EC_COMPLETE, 0, reinterpret_cast<intptr_t>(base_filter()));
}

void D_CBaseRenderer::EndOfStreamTimerFired() {
  D_CLockGuard guard(&renderer_lock_);
  // Zero means the timer was cancelled while this callback waited for the lock.
  if (end_of_stream_timer_ == 0) return;
  end_of_stream_timer_ = 0;
  // The time left is worked out again, so a clock that has fallen behind starts another timer
  // instead of ending early.
  DeliverEndOfStreamWhenDue();
}

HRESULT D_CBaseRenderer::ClearEndOfStream() {
  // Killed before renderer_lock_ is taken, because the callback needs that lock to finish.
  KillEndOfStreamTimer();
  D_CLockGuard guard(&renderer_lock_);
  end_of_stream_ = false;
  end_of_stream_delivered_ = false;
  signal_time_ = 0;
  return S_OK;
}

void D_CBaseRenderer::KillEndOfStreamTimer() {
  const uint32_t id = end_of_stream_timer_.exchange(0);
  if (id != 0) win32::KillMultimediaTimer(id);
}

// ---- video renderer ----

D_CBaseVideoRenderer::D_CBaseVideoRenderer(const CLSID& clsid, const char* name, IUnknown* outer, HRESULT* status)
    : D_CBaseRenderer(clsid, name, outer, status) {
  ResetPlaybackStatistics();
}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() = default;

HRESULT D_CBaseVideoRenderer::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IQualProp || iid == IID_IQualityControl) {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IQualProp) {
      *out = static_cast<IQualProp*>(this);
      static_cast<IQualProp*>(this)->AddRef();
    } else {
      *out = static_cast<IQualityControl*>(this);
      static_cast<IQualityControl*>(this)->AddRef();
    }
    return S_OK;
  }
  return D_CBaseRenderer::InnerQueryInterface(iid, out);
}

void D_CBaseVideoRenderer::ResetPlaybackStatistics() {
  normal_run_ = 0;
  throttle_ = 0;
  render_average_ = 0;
  last_render_time_ = 0;
  render_start_ = 0;
  earliness_ = 0;
  wait_average_ = 0;
  // -1 marks that no frame has been timed yet, which ReportQuality answers with a neutral notice.
  frame_average_ = -1;
  frame_duration_ = 0;
  remembered_start_ = 0;
  frames_dropped_ = 0;
  frames_drawn_ = 0;
  lateness_sum_ = 0;
  lateness_square_sum_ = 0;
  last_draw_time_ = -1000;
  interval_square_sum_ = 0;
  interval_sum_ = 0;
  lateness_ = 0;
  frame_interval_ = 0;
  streaming_start_ = MillisecondClock();
}

uint32_t D_CBaseVideoRenderer::MillisecondClock() { return win32::MultimediaTime(); }

HRESULT D_CBaseVideoRenderer::StreamingStarted() {
  ResetPlaybackStatistics();
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::StreamingStopped() {
  // From here until the next start the field holds the elapsed milliseconds, not a start time;
  // get_AvgFrameRate relies on this when not streaming.
  streaming_start_ = MillisecondClock() - streaming_start_;
  return S_OK;
}

void D_CBaseVideoRenderer::BeforeRenderSample(IMediaSample*) {
  LogFrameTiming(lateness_, frame_interval_);
  render_start_ = MillisecondClock();
}

void D_CBaseVideoRenderer::AfterRenderSample(IMediaSample*) {
  const int32_t t = static_cast<int32_t>((MillisecondClock() - render_start_) * 10000u);
  // A single slow frame is left out of the average, a repeated one is let in. With an average of
  // 100000 and a last time of 140000, a time of 500000 is skipped, but a second 500000 passes the
  // test against the last time. An accepted 140000 moves the average to (140000 + 300000) / 4 =
  // 110000.
  if (t < 2 * render_average_ || t < 2 * last_render_time_) render_average_ = (t + 3 * render_average_) / 4;
  last_render_time_ = t;
  const int32_t throttle = throttle_.load();
  SleepMs(throttle > 0 ? throttle / 10000 : 0);
}

void D_CBaseVideoRenderer::AccountDirectDraw(IMediaSample*) {
  LogFrameTiming(lateness_, frame_interval_);
  render_average_ = 0;
  // A high last time makes the next measured drawing time count as long as it is under one second.
  last_render_time_ = 5000000;
  const int32_t throttle = throttle_.load();
  SleepMs(throttle > 0 ? throttle / 10000 : 0);
}

int32_t D_CBaseVideoRenderer::LogFrameTiming(int32_t lateness, int32_t frame_interval) {
  const int32_t drawn = frames_drawn_;
  int32_t l = lateness / 10000;
  // Lateness is held to one second either way, so a single bad time cannot swamp the sums.
  if (l > 1000 || l < -1000) l = drawn <= 1 ? 0 : (l > 0 ? 1000 : -1000);
  // The count is taken before this frame is added, so lateness is summed from the third frame on
  // and intervals from the fourth.
  if (drawn > 1) {
    lateness_sum_ += l;
    lateness_square_sum_ += static_cast<int64_t>(l) * l;
  }
  if (drawn > 2) {
    int32_t f = frame_interval / 10000;
    if (f > 1000 || f < 0) f = 1000;
    interval_square_sum_ += static_cast<int64_t>(f) * f;
    interval_sum_ += f;
  }
  return ++frames_drawn_;
}

int32_t D_CBaseVideoRenderer::PlanSampleTime(IMediaSample* sample) {
  const int32_t planned = D_CBaseRenderer::PlanSampleTime(sample);
  if (planned == 0) ++frames_dropped_;
  return planned;
}

// Returns E_FAIL to drop the frame, S_OK to draw it now and S_FALSE to wait for *start, which is
// changed in place and goes on to the clock. ReadSampleTimes has already made sure that there is a
// clock.
HRESULT D_CBaseVideoRenderer::DecideDrawTime(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // Aims 8 ms early; starts below 8 ms are left alone so they do not become negative.
  if (*start >= 80000) {
    *start -= 80000;
    *end -= 80000;
  }
  remembered_start_ = *start;
  REFERENCE_TIME clock_time = 0;
  clock_->GetTime(&clock_time);
  const REFERENCE_TIME now = clock_time - start_time_;
  const int32_t late = Clamp32(now - *start, 500000000);
  // S_OK means that the supplier adapts its own output, so the renderer below tolerates more
  // lateness before dropping.
  supplier_handles_quality_ = ReportQuality(late, now) == S_OK;
  // A sample's duration is held to 50 s, as its lateness is: a stream's times past that are
  // damaged, and the sums below stay inside 32 bits.
  const int32_t d = Clamp32(*end - *start, 500000000);
  // Only a change of more than 1/32 counts as a new frame rate. With 400000 stored the band is
  // 12500, so 410000 changes nothing while 420000 restarts the average.
  if (d > frame_duration_ + frame_duration_ / 32 || d < frame_duration_ - frame_duration_ / 32) {
    frame_average_ = d;
    frame_duration_ = d;
  }
  const bool just_dropped = (supplier_handles_quality_ && sample->IsDiscontinuity() == S_OK) || normal_run_ == -1;
  if (late > 0) {
    earliness_ = 0;
  } else if (late >= earliness_ || just_dropped) {
    earliness_ = late;
  } else {
    // The permitted earliness, zero or negative, fades by an eighth for frames earlier than it:
    // -80000 becomes -70000.
    earliness_ = earliness_ - earliness_ / 8;
  }
  const int32_t new_wait = (3 * wait_average_ + (late < 0 ? -late : 0)) / 4;
  const int64_t since_last = now - last_draw_time_;
  const int32_t interval = since_last > 10000000 ? 10000000 : static_cast<int32_t>(since_last);
  const bool late_for_duration =
      supplier_handles_quality_ ? late > 4 * static_cast<int64_t>(d) : 2 * static_cast<int64_t>(late) >= d;
  // Drops when drawing takes over a third of the average frame time, the frame is late, little
  // time is spent waiting and the last draw was within a second, so a slow machine still shows a
  // picture now and then. With a duration of 400000, a lateness of 200000 is enough, or anything
  // over 1600000 if the supplier handles quality.
  if (3 * render_average_ > frame_average_ && late_for_duration && wait_average_ <= 80000 && since_last <= 10000000) {
    wait_average_ = new_wait;
    // Marks the drop, so the next frame counts as following a gap and may be drawn at once.
    normal_run_ = -1;
    return E_FAIL;
  }
  // Catches up after a drop, or when frames come over 1/16 slower than their duration, unless this
  // one is too early: more than 0.9 s, or in the second case ten durations or more.
  const bool draw_now =
      late >= -9000000 && (just_dropped || (frame_average_ > d + d / 16 && late > -10 * static_cast<int64_t>(d)));
  if (draw_now) {
    normal_run_ = 0;
    lateness_ = late;
    wait_average_ = (3 * wait_average_) / 4;
    frame_interval_ = interval;
    frame_average_ = (interval + 3 * frame_average_) / 4;
    last_draw_time_ = now;
    if (earliness_ > late) earliness_ = late;
    return S_OK;
  }
  ++normal_run_;
  // Normal running takes the sample's own duration as the average and moves the start forward by
  // the permitted earliness, one duration at most: -50000 with a duration of 400000 means 5 ms
  // earlier.
  frame_average_ = d;
  *start += earliness_ > -d ? earliness_ : -d;
  wait_average_ = new_wait;
  if (late < 0) {
    // The frame has not been drawn yet, so its interval and lateness are worked out from the
    // planned start instead of the present time.
    frame_interval_ = Clamp32(*start - last_draw_time_, 500000000);
    last_draw_time_ = *start;
    lateness_ = Clamp32(*start - remembered_start_, 500000000);
    return S_FALSE;
  }
  last_draw_time_ = now;
  lateness_ = late;
  frame_interval_ = interval;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::ReportQuality(REFERENCE_TIME late, REFERENCE_TIME stream_time) {
  Quality notice{};
  if (frame_average_ < 0) {
    notice.Type = 0;
    notice.Proportion = 1000;
  } else {
    // Type 1 is a flood and 0 a famine: a flood is reported when drawing takes at least half of
    // the average frame time.
    notice.Type = frame_average_ <= 2 * render_average_ ? 1 : 0;
    if (late > 0) {
      // One thousandth is taken off per millisecond late, down to 500: 200 ms late gives 800.
      const int64_t p = 1000 - late / 10000;
      notice.Proportion = static_cast<int32_t>(p < 500 ? 500 : p);
    } else if (wait_average_ > 20000 && late < -20000) {
      if (wait_average_ >= frame_average_) {
        notice.Proportion = 2000;
      } else {
        // The divisor stays above 20000, as wait_average_ is below frame_average_ in this branch.
        const int32_t p = 1000 * (frame_average_ / (frame_average_ + 20000 - wait_average_));
        notice.Proportion = p > 2000 ? 2000 : p;
      }
    } else {
      notice.Proportion = 1000;
    }
  }
  notice.Late = late + render_average_ / 2;
  notice.TimeStamp = stream_time;
  // Without a sink set, the connected pin is asked for one. The reference from QueryInterface is
  // kept until the connection is released, a new sink is set or the renderer is destroyed.
  if (quality_sink_ == nullptr && input_pin_ != nullptr && input_pin_->connected() != nullptr) {
    void* sink = nullptr;
    if (Succeeded(input_pin_->connected()->QueryInterface(IID_IQualityControl, &sink)) && sink != nullptr) {
      quality_sink_ = static_cast<IQualityControl*>(sink);
    }
  }
  if (quality_sink_ == nullptr) return S_FALSE;
  return quality_sink_->Notify(base_filter(), notice);
}

HRESULT D_CBaseVideoRenderer::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  if (graph == nullptr && graph_ != nullptr) {
    void* self = nullptr;
    if (Succeeded(static_cast<IBaseFilter*>(this)->QueryInterface(IID_IBaseFilter, &self)) && self != nullptr) {
      // Sent before the base call, because leaving the graph takes away the event sink.
      if (event_sink() != nullptr) event_sink()->Notify(EC_WINDOW_DESTROYED, reinterpret_cast<intptr_t>(self), 0);
      static_cast<IBaseFilter*>(self)->Release();
    }
  }
  return D_CBaseFilter::JoinFilterGraph(graph, name);
}

HRESULT D_CBaseVideoRenderer::get_FramesDroppedInRenderer(int32_t* frames) {
  if (frames == nullptr) return E_POINTER;
  D_CLockGuard guard(&interface_lock_);
  *frames = frames_dropped_;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_FramesDrawn(int32_t* frames) {
  if (frames == nullptr) return E_POINTER;
  D_CLockGuard guard(&interface_lock_);
  *frames = frames_drawn_;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgFrameRate(int32_t* rate) {
  if (rate == nullptr) return E_POINTER;
  D_CLockGuard guard(&interface_lock_);
  const int32_t t = streaming_ ? static_cast<int32_t>(MillisecondClock() - streaming_start_)
                               : static_cast<int32_t>(streaming_start_.load());
  *rate = t <= 0 ? 0 : MulDivRound(100000, frames_drawn_, t);
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgSyncOffset(int32_t* offset) {
  if (offset == nullptr) return E_POINTER;
  D_CLockGuard guard(&interface_lock_);
  const int32_t drawn = frames_drawn_;
  *offset = (clock_ == nullptr || drawn <= 1) ? 0 : static_cast<int32_t>(lateness_sum_ / (drawn - 1));
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_DevSyncOffset(int32_t* deviation) {
  return ComputeStdDev(frames_drawn_ - 1, deviation, lateness_square_sum_, lateness_sum_);
}

HRESULT D_CBaseVideoRenderer::get_Jitter(int32_t* jitter) {
  return ComputeStdDev(frames_drawn_ - 2, jitter, interval_square_sum_, interval_sum_);
}

HRESULT D_CBaseVideoRenderer::ComputeStdDev(int32_t n, int32_t* result, int64_t square_sum, int64_t sum) {
  if (result == nullptr) return E_POINTER;
  D_CLockGuard guard(&interface_lock_);
  if (clock_ == nullptr || n <= 1) {
    *result = 0;
    return S_OK;
  }
  // The sample variance from running sums. Values 10, 20 and 30 give squares of 1400 and a sum of
  // 60, so (1400 - 3600 / 3) / 2 = 100 and a deviation of 10. The check on n above keeps both
  // divisors positive.
  const int64_t variance = (square_sum - MulDiv64(sum, sum, n, 0)) / (n - 1);
  *result = IntSqrt(static_cast<int32_t>(variance));
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::Notify(IBaseFilter*, Quality notice) {
  // Takes effect after the next drawn frame, where the drawing thread sleeps for this long.
  throttle_ = QualityThrottle(notice.Proportion);
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::SetSink(IQualityControl* sink) {
  // The new reference is taken before the old one is released, so setting the same sink again
  // cannot destroy it.
  if (sink != nullptr) sink->AddRef();
  if (quality_sink_ != nullptr) quality_sink_->Release();
  quality_sink_ = sink;
  return S_OK;
}

}  // namespace ZiDiv
