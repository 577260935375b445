/*
 * Provides the base for filters with one input and one output pin, in a converting form and an
 * in-place form. The pins hand media types, connection events, flushes, segments and samples to
 * the filter, which judges them or relays them through the opposite pin. In the converting form a
 * sample runs from Receive through ProcessInput, PrepareOutputSample and ConvertSample to the
 * downstream pin. The in-place form runs ConvertInPlace on the sample itself, or on a copy when
 * the two pins use different allocators. State changes take the filter lock and streaming takes
 * the receive lock; where both are needed, the filter lock comes first.
 */
#include "media/framework/transform.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "media/framework/pos_passthru.h"

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

// A pin that has not been made yet counts as unconnected, so callers need no null test of their
// own.
bool Connected(const D_CBasePin* pin) { return pin != nullptr && pin->IsConnected(); }

}  // namespace

// ---- Transform input pin ----

D_CTransformInputPin::D_CTransformInputPin(const char* name, D_CTransformFilter* filter, HRESULT* status,
                                           const char16_t* pin_name)
    : D_CBaseInputPin(name, filter, filter->filter_lock(), status, pin_name), transform_(filter) {}

HRESULT D_CTransformInputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  const HRESULT result = transform_->VetInputType(type);
  // Anything but S_OK is a refusal, S_FALSE included. Once the output is connected, the type must
  // also convert to the type agreed there.
  if (result != S_OK) return result;
  D_CTransformOutputPin* out = transform_->output_pin();
  if (Connected(out)) return transform_->VetConversion(type, &out->connection_type());
  return S_OK;
}

HRESULT D_CTransformInputPin::StoreMediaType(const MediaTypeHolder* type) {
  const HRESULT result = D_CBasePin::StoreMediaType(type);
  // OnTypeAgreed runs only after the base pin has taken the type, so the filter is not told of one
  // that was turned down.
  if (Failed(result)) return result;
  return transform_->OnTypeAgreed(PINDIR_INPUT, type);
}

HRESULT D_CTransformInputPin::VetPeer(IPin* other) {
  const HRESULT result = transform_->VetPeerPin(PINDIR_INPUT, other);
  if (Failed(result)) return result;
  return D_CBasePin::VetPeer(other);
}

HRESULT D_CTransformInputPin::TearDownConnection() {
  // The filter hears of the break before the base pin tears the connection down, and its answer
  // cannot prevent that.
  transform_->OnPinDisconnect(PINDIR_INPUT);
  return D_CBaseInputPin::TearDownConnection();
}

HRESULT D_CTransformInputPin::FinishConnection(IPin* other) {
  const HRESULT result = transform_->OnPinConnected(PINDIR_INPUT, other);
  return Failed(result) ? result : S_OK;
}

HRESULT D_CTransformInputPin::VerifyStreaming() {
  if (!Connected(transform_->output_pin())) return VFW_E_NOT_CONNECTED;
  // Tested before the stopped state, so a flushing pin answers S_FALSE, which EndOfStream hands
  // back without relaying anything.
  if (flushing_) return S_FALSE;
  if (FilterStopped()) return VFW_E_WRONG_STATE;
  if (runtime_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT D_CTransformInputPin::QueryId(char16_t** id) { return CopyStringToTaskMemory(u"In", id); }

HRESULT D_CTransformInputPin::Receive(IMediaSample* sample) {
  // Held for the sample's whole way downstream, so Stop, which takes the same lock, waits until
  // the sample is finished.
  D_CLockGuard guard(transform_->receive_lock());
  HRESULT result = D_CBaseInputPin::Receive(sample);
  // The base call has to come first, because ProcessInput reads sample_properties() for this
  // sample. Any result other than S_OK ends the work here.
  if (result == S_OK) result = transform_->ProcessInput(sample);
  return result;
}

HRESULT D_CTransformInputPin::EndOfStream() {
  // The receive lock keeps the end of stream from overtaking a sample that is still in
  // ProcessInput.
  D_CLockGuard guard(transform_->receive_lock());
  HRESULT result = VerifyStreaming();
  if (result == S_OK) result = transform_->RelayEndOfStream();
  return result;
}

HRESULT D_CTransformInputPin::BeginFlush() {
  // This is the filter lock and not the receive lock: a Receive blocked downstream holds the
  // latter, and the flush must get past it to set it free.
  D_CLockGuard guard(lock_);
  if (!IsConnected() || !Connected(transform_->output_pin())) return VFW_E_NOT_CONNECTED;
  // The input starts flushing before downstream is told, so it already turns samples away when the
  // pins below discard theirs.
  HRESULT result = D_CBaseInputPin::BeginFlush();
  if (Succeeded(result)) result = transform_->RelayBeginFlush();
  return result;
}

HRESULT D_CTransformInputPin::EndFlush() {
  D_CLockGuard guard(lock_);
  if (!IsConnected() || !Connected(transform_->output_pin())) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves the flush first, so no new sample reaches a
  // pin that is still flushing.
  HRESULT result = transform_->RelayEndFlush();
  if (Succeeded(result)) result = D_CBaseInputPin::EndFlush();
  return result;
}

HRESULT D_CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Kept on the pin as well as relayed, so that a filter can read the segment later, for instance
  // to shift sample times by segment_start().
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return transform_->RelayNewSegment(start, stop, rate);
}

// ---- Transform output pin ----

D_CTransformOutputPin::D_CTransformOutputPin(const char* name, D_CTransformFilter* filter, HRESULT* status,
                                             const char16_t* pin_name)
    : D_CBaseOutputPin(name, filter, filter->filter_lock(), status, pin_name), transform_(filter) {}

D_CTransformOutputPin::~D_CTransformOutputPin() {
  if (position_ != nullptr) position_->Release();
}

HRESULT D_CTransformOutputPin::InnerQueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
    // The seeking helper is made on the first request and kept until the pin's destructor releases
    // it. It is given the input pin, through which requests travel upstream.
    if (position_ == nullptr) {
      D_CTransformInputPin* in = transform_->input_pin();
      const HRESULT result = CreateSeekingPassThrough(owner(), 0, in != nullptr ? in->pin() : nullptr, &position_);
      if (Failed(result)) return result;
    }
    return position_->QueryInterface(iid, out);
  }
  return D_CBaseOutputPin::InnerQueryInterface(iid, out);
}

HRESULT D_CTransformOutputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  D_CTransformInputPin* in = transform_->input_pin();
  // An output type can only be judged against the input's agreed type, so the input has to be
  // connected first. VetPeer and ProposedMediaType hold to the same order.
  if (!Connected(in)) return E_INVALIDARG;
  return transform_->VetConversion(&in->connection_type(), type);
}

HRESULT D_CTransformOutputPin::StoreMediaType(const MediaTypeHolder* type) {
  const HRESULT result = D_CBasePin::StoreMediaType(type);
  if (Failed(result)) return result;
  return transform_->OnTypeAgreed(PINDIR_OUTPUT, type);
}

HRESULT D_CTransformOutputPin::VetPeer(IPin* other) {
  if (!Connected(transform_->input_pin())) return E_UNEXPECTED;
  const HRESULT result = transform_->VetPeerPin(PINDIR_OUTPUT, other);
  if (Failed(result)) return result;
  return D_CBaseOutputPin::VetPeer(other);
}

HRESULT D_CTransformOutputPin::TearDownConnection() {
  transform_->OnPinDisconnect(PINDIR_OUTPUT);
  return D_CBaseOutputPin::TearDownConnection();
}

HRESULT D_CTransformOutputPin::FinishConnection(IPin* other) {
  const HRESULT result = transform_->OnPinConnected(PINDIR_OUTPUT, other);
  if (Failed(result)) return result;
  // The allocator is chosen only after the filter has accepted the connection.
  return ChooseAllocator(downstream_input_, &allocator_);
}

HRESULT D_CTransformOutputPin::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (!Connected(transform_->input_pin())) return VFW_S_NO_MORE_ITEMS;
  return transform_->OfferOutputType(position, type);
}

HRESULT D_CTransformOutputPin::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return transform_->SizeOutputBuffers(allocator, request);
}

HRESULT D_CTransformOutputPin::Notify(IBaseFilter* /*sender*/, Quality notice) {
  const HRESULT result = transform_->HandleQualityNotice(notice);
  // S_FALSE means the filter did not deal with the notice, so it goes on upstream; any other
  // result ends it here. The default HandleQualityNotice returns S_FALSE.
  if (result != S_FALSE) return result;
  D_CTransformInputPin* in = transform_->input_pin();
  return in != nullptr ? in->ForwardQualityNotice(notice) : result;
}

HRESULT D_CTransformOutputPin::QueryId(char16_t** id) { return CopyStringToTaskMemory(u"Out", id); }

// ---- Transform filter ----

D_CTransformFilter::D_CTransformFilter(const char* name, IUnknown* outer, const CLSID& clsid)
    : D_CBaseFilter(name, outer, &transform_lock_, clsid) {}

D_CTransformFilter::~D_CTransformFilter() {
  delete input_;
  delete output_;
}

int32_t D_CTransformFilter::PinCount() { return 2; }

D_CBasePin* D_CTransformFilter::PinAt(int32_t index) {
  // Both pins are made together, but only input_ is tested, so a subclass that creates its own
  // input must create the output too. If the output cannot be made, the input is deleted as well
  // and the next call starts afresh.
  if (input_ == nullptr) {
    HRESULT status = S_OK;
    input_ = new (std::nothrow) D_CTransformInputPin(nullptr, this, &status, u"XForm In");
    if (input_ == nullptr) return nullptr;
    output_ = new (std::nothrow) D_CTransformOutputPin(nullptr, this, &status, u"XForm Out");
    if (output_ == nullptr) {
      delete input_;
      input_ = nullptr;
    }
  }
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

const FilterSetupRecord* D_CTransformFilter::SetupDescription() { return nullptr; }

// Defaults for subclasses. ConvertSample fails because the converting ProcessInput cannot work
// without a real one; the connection and streaming hooks agree to everything.
HRESULT D_CTransformFilter::ConvertSample(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT D_CTransformFilter::OnStreamingStart() { return S_OK; }
HRESULT D_CTransformFilter::OnStreamingStop() { return S_OK; }
HRESULT D_CTransformFilter::HandleQualityNotice(Quality) { return S_FALSE; }
HRESULT D_CTransformFilter::OnTypeAgreed(PIN_DIRECTION, const MediaTypeHolder*) { return S_OK; }
HRESULT D_CTransformFilter::VetPeerPin(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT D_CTransformFilter::OnPinDisconnect(PIN_DIRECTION) { return S_OK; }
HRESULT D_CTransformFilter::OnPinConnected(PIN_DIRECTION, IPin*) { return S_OK; }

// With no output pin there is nobody to tell, and the relays count that as success.
HRESULT D_CTransformFilter::RelayEndOfStream() { return output_ == nullptr ? S_OK : output_->ForwardEndOfStream(); }
HRESULT D_CTransformFilter::RelayBeginFlush() { return output_ == nullptr ? S_OK : output_->ForwardBeginFlush(); }
HRESULT D_CTransformFilter::RelayEndFlush() { return output_ == nullptr ? S_OK : output_->ForwardEndFlush(); }
HRESULT D_CTransformFilter::RelayNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_ == nullptr ? S_OK : output_->ForwardNewSegment(start, stop, rate);
}

HRESULT D_CTransformFilter::ProcessInput(IMediaSample* sample) {
  IMemInputPin* downstream = output_ != nullptr ? output_->downstream_input() : nullptr;
  if (downstream == nullptr) return VFW_E_NOT_CONNECTED;
  // Samples from other streams, such as control data, go downstream untouched.
  if (input_->sample_properties().dwStreamId != AM_STREAM_MEDIA) return downstream->Receive(sample);
  IMediaSample* output = nullptr;
  HRESULT result = PrepareOutputSample(sample, &output);
  if (Failed(result)) return result;
  result = ConvertSample(sample, output);
  if (Failed(result)) {
    output->Release();
    return result;
  }
  // S_OK delivers the output sample, and downstream's answer becomes the result. S_FALSE drops the
  // sample, but upstream still sees S_OK and keeps sending. In each case the reference from
  // PrepareOutputSample is released here.
  if (result == S_OK) {
    result = downstream->Receive(output);
    sample_skipped_ = false;
    output->Release();
    return result;
  }
  output->Release();
  if (result == S_FALSE) {
    // Remembered so that the next GetBuffer call carries AM_GBF_PREVFRAMESKIPPED.
    sample_skipped_ = true;
    // The graph is told of the first dropped sample only; Pause clears the mark, so a later
    // stretch can report again.
    if (!quality_changed_) {
      if (event_sink_ != nullptr) event_sink_->Notify(EC_QUALITY_CHANGE, 0, 0);
      quality_changed_ = true;
    }
    return S_OK;
  }
  return result;
}

HRESULT D_CTransformFilter::PrepareOutputSample(IMediaSample* input, IMediaSample** output) {
  const AM_SAMPLE2_PROPERTIES& in = input_->sample_properties();
  // These flags tell the allocator about the coming buffer: whether the sample before it was
  // skipped, and whether this one is not a sync point.
  uint32_t flags = sample_skipped_ ? AM_GBF_PREVFRAMESKIPPED : 0;
  if ((in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) == 0) flags |= AM_GBF_NOTASYNCPOINT;
  IMemAllocator* allocator = output_->allocator();
  if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  REFERENCE_TIME start = in.tStart, stop = in.tStop;
  // A time is passed only if the input marks it valid; a null pointer tells the allocator there is
  // none.
  HRESULT result = allocator->GetBuffer(output, (in.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                        (in.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
  if (Failed(result)) return result;
  IMediaSample* out = *output;
  void* second = nullptr;
  if (Succeeded(out->QueryInterface(IID_IMediaSample2, &second)) && second != nullptr) {
    auto* sample2 = static_cast<IMediaSample2*>(second);
    AM_SAMPLE2_PROPERTIES props{};
    // The first 16 bytes end after lActual, so the output keeps its own data length when the
    // structure is written back. The 32 bytes written end after tStop and leave stream id, media
    // type and buffer fields alone.
    sample2->GetProperties(16, reinterpret_cast<uint8_t*>(&props));
    props.cbData = 32;
    props.dwTypeSpecificFlags = in.dwTypeSpecificFlags;
    // The type-changed bit comes from the output sample and all others from the input. If the
    // input has type-changed and splice-point set and the output has neither, the result is
    // splice-point alone: a new input type says nothing about the output's.
    props.dwSampleFlags = (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (in.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
    props.tStart = in.tStart;
    props.tStop = in.tStop;
    sample2->SetProperties(32, reinterpret_cast<const uint8_t*>(&props));
    if (in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) sample_skipped_ = false;
    sample2->Release();
  } else {
    // A sample without IMediaSample2 has to be filled in one property at a time.
    if (in.dwSampleFlags & AM_SAMPLE_TIMEVALID) out->SetTime(&start, &stop);
    if (in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) out->SetSyncPoint(1);
    if (in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
      out->SetDiscontinuity(1);
      sample_skipped_ = false;
    }
    int64_t media_start = 0, media_stop = 0;
    if (input->GetMediaTime(&media_start, &media_stop) == S_OK) out->SetMediaTime(&media_start, &media_stop);
  }
  return S_OK;
}

HRESULT D_CTransformFilter::Pause() {
  D_CLockGuard guard(lock_);
  HRESULT result = S_OK;
  if (state_ == State_Paused) {
  } else if (!Connected(input_)) {
    // With no input connected no data can arrive, so downstream is sent an end of stream to keep
    // it from waiting. The flag limits this to one until Stop resets it.
    if (output_ != nullptr && !end_of_stream_sent_) {
      output_->ForwardEndOfStream();
      end_of_stream_sent_ = true;
    }
    state_ = State_Paused;
  } else if (!Connected(output_)) {
    state_ = State_Paused;
  } else {
    // Streaming starts only on the way out of the stopped state, not when going from running back
    // to paused. It comes before the base Pause, so a failed start leaves the state as it was.
    if (state_ == State_Stopped) {
      D_CLockGuard receiving(&receive_lock_);
      result = OnStreamingStart();
    }
    if (Succeeded(result)) result = D_CBaseFilter::Pause();
  }
  sample_skipped_ = false;
  quality_changed_ = false;
  return result;
}

HRESULT D_CTransformFilter::Stop() {
  D_CLockGuard guard(lock_);
  if (state_ == State_Stopped) return S_OK;
  // Pause never calls OnStreamingStart for a filter lacking a connection, so there is no streaming
  // to stop and only the state changes.
  if (!Connected(input_) || !Connected(output_)) {
    state_ = State_Stopped;
    end_of_stream_sent_ = false;
    return S_OK;
  }
  // Must come before the receive lock is taken. A Receive in progress holds that lock, and waiting
  // for it first could block the very deactivation that lets it finish.
  input_->OnDeactivate();
  // Once this lock is held no sample is being processed, so the output and the streaming hook can
  // shut down undisturbed.
  D_CLockGuard receiving(&receive_lock_);
  output_->OnDeactivate();
  const HRESULT result = OnStreamingStop();
  // If OnStreamingStop fails, the filter keeps its old state.
  if (Succeeded(result)) {
    state_ = State_Stopped;
    end_of_stream_sent_ = false;
  }
  return result;
}

HRESULT D_CTransformFilter::FindPin(const char16_t* id, IPin** out) {
  if (out == nullptr) return E_POINTER;
  // A null id becomes an empty name and is not found. The names matched are those QueryId returns,
  // not the names given to the pins when they are built.
  const std::u16string_view name = id != nullptr ? std::u16string_view(id) : std::u16string_view();
  int32_t index = -1;
  if (name == u"In") index = 0;
  if (name == u"Out") index = 1;
  if (index < 0) {
    *out = nullptr;
    return VFW_E_NOT_FOUND;
  }
  D_CBasePin* pin = PinAt(index);
  if (pin == nullptr) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  *out = pin->pin();
  (*out)->AddRef();
  return S_OK;
}

// ---- In-place input pin ----

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* status,
                                                 const char16_t* pin_name)
    : D_CTransformInputPin(name, filter, status, pin_name), in_place_(filter) {}

HRESULT D_CTransInPlaceInputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  const HRESULT result = in_place_->VetInputType(type);
  if (result != S_OK) return result;
  D_CTransformOutputPin* out = in_place_->output_pin();
  // The same sample passes through to the downstream peer, so that peer must accept the type as
  // well.
  if (out != nullptr && out->connected() != nullptr) return out->connected()->QueryAccept(type);
  return S_OK;
}

HRESULT D_CTransInPlaceInputPin::FinishConnection(IPin* other) {
  return in_place_->OnPinConnected(PINDIR_INPUT, other);
}

// An in-place filter has no list of types to offer, so each pin shows what the peer on the
// opposite side lists. The output pin does the same with the upstream peer.
HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** out) {
  D_CTransformOutputPin* output = in_place_->output_pin();
  if (!Connected(output)) return VFW_E_NOT_CONNECTED;
  return output->connected()->EnumMediaTypes(out);
}

HRESULT D_CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  auto* output = static_cast<D_CTransInPlaceOutputPin*>(in_place_->output_pin());
  // Offering downstream's allocator to upstream lets one set of buffers serve both connections,
  // which spares ProcessInput the copy. The output takes its own reference, apart from the one the
  // caller receives.
  if (Connected(output) && output->downstream_input() != nullptr) {
    const HRESULT result = output->downstream_input()->GetAllocator(allocator);
    if (Succeeded(result)) output->AdoptAllocator(*allocator);
    return result;
  }
  return D_CBaseInputPin::GetAllocator(allocator);
}

HRESULT D_CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, int32_t read_only) {
  if (allocator == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  offered_read_only_ = read_only != 0;
  auto* output = static_cast<D_CTransInPlaceOutputPin*>(in_place_->output_pin());
  // With nothing downstream there is nobody to agree with, so the base pin just records the
  // allocator.
  if (!Connected(output) || output->downstream_input() == nullptr) {
    return D_CBaseInputPin::NotifyAllocator(allocator, read_only);
  }
  IMemInputPin* downstream = output->downstream_input();
  HRESULT result = S_OK;
  // A filter that changes data cannot write into read-only buffers, so the output needs a second
  // allocator for writable copies. In all other cases upstream's allocator is passed on for both
  // sides.
  if (read_only != 0 && in_place_->modifies_data()) {
    IMemAllocator* own = output->allocator();
    if (own == nullptr) {
      IMemAllocator* made = nullptr;
      result = downstream->GetAllocator(&made);
      // Downstream's allocator is preferred; a default one is made only if downstream has none to
      // give.
      if (Failed(result)) result = output->CreateDefaultAllocator(&made);
      if (Succeeded(result)) {
        output->AdoptAllocator(made);
        // AdoptAllocator added the output's own reference, so the one obtained here is given up.
        made->Release();
        own = output->allocator();
      }
    }
    // If the output already uses upstream's read-only allocator, copies would land in the buffers
    // that must not be written.
    if (Succeeded(result) && allocator == own) result = E_FAIL;
    if (Succeeded(result)) {
      ALLOCATOR_PROPERTIES wanted{}, actual{};
      allocator->GetProperties(&wanted);
      result = own->SetProperties(&wanted, &actual);
      if (Succeeded(result)) {
        // The copies must have at least the room and count of the originals: if 4 buffers are
        // wanted and 3 granted, the allocator is refused.
        if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer || actual.cbAlign < wanted.cbAlign) {
          result = E_FAIL;
        } else {
          // Passed as not read-only, since these buffers are written by this filter.
          result = downstream->NotifyAllocator(own, 0);
        }
      }
    }
  } else {
    result = downstream->NotifyAllocator(allocator, read_only);
    // Adopted only once downstream has agreed, so a refusal leaves the output's allocator as it
    // was.
    if (Succeeded(result)) output->AdoptAllocator(allocator);
  }
  if (Succeeded(result)) {
    // The new reference is taken before the old one is dropped; if both are the same allocator,
    // releasing first could destroy it.
    allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
  }
  return result;
}

HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  D_CTransformOutputPin* output = in_place_->output_pin();
  if (Connected(output) && output->downstream_input() != nullptr) {
    // Downstream's wishes are passed up because its samples may come straight from upstream's
    // buffers.
    return output->downstream_input()->GetAllocatorRequirements(props);
  }
  return E_NOTIMPL;
}

// ---- In-place output pin ----

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* status,
                                                   const char16_t* pin_name)
    : D_CTransformOutputPin(name, filter, status, pin_name), in_place_(filter) {}

HRESULT D_CTransInPlaceOutputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  // While samples are being copied between two allocators and the filter is not stopped, only the
  // type already agreed passes. Otherwise the upstream peer is asked too, since its samples go
  // through in place.
  if (in_place_->AllocatorsDiffer() && in_place_->state() != State_Stopped) {
    return MediaTypesEqual(type, &connection_type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  const HRESULT result = in_place_->VetInputType(type);
  if (result != S_OK) return result;
  D_CTransformInputPin* in = in_place_->input_pin();
  if (in != nullptr && in->connected() != nullptr) return in->connected()->QueryAccept(type);
  return S_OK;
}

HRESULT D_CTransInPlaceOutputPin::FinishConnection(IPin* other) {
  // The allocator is settled before the filter is told, because OnPinConnected may ask the graph
  // to reconnect the input, which then looks to downstream for its allocator.
  const HRESULT result = ChooseAllocator(downstream_input_, &allocator_);
  if (Failed(result)) return result;
  return in_place_->OnPinConnected(PINDIR_OUTPUT, other);
}

HRESULT D_CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** out) {
  D_CTransformInputPin* in = in_place_->input_pin();
  if (!Connected(in)) return VFW_E_NOT_CONNECTED;
  return in->connected()->EnumMediaTypes(out);
}

void D_CTransInPlaceOutputPin::AdoptAllocator(IMemAllocator* allocator) {
  // AddRef precedes Release so that adopting the allocator already held cannot destroy it.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
}

// ---- In-place filter ----

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char* name, IUnknown* outer, const CLSID& clsid,
                                             HRESULT* /*status*/, bool modifies_data)
    : D_CTransformFilter(name, outer, clsid), modifies_data_(modifies_data) {}

D_CBasePin* D_CTransInPlaceFilter::PinAt(int32_t index) {
  HRESULT status = S_OK;
  // Each pin is tested by itself, so a subclass may make its own input in its constructor and
  // still get the standard output. If the output fails, that input is deleted too.
  if (input_ == nullptr) {
    input_ = new (std::nothrow) D_CTransInPlaceInputPin(nullptr, this, &status, u"Input");
    if (input_ == nullptr) return nullptr;
  }
  if (output_ == nullptr) {
    output_ = new (std::nothrow) D_CTransInPlaceOutputPin(nullptr, this, &status, u"Output");
    if (output_ == nullptr) {
      delete input_;
      input_ = nullptr;
      return nullptr;
    }
  }
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

// The in-place ProcessInput does not call ConvertSample. VetConversion can agree to everything,
// because both pins check a type with VetInputType and the opposite peer.
HRESULT D_CTransInPlaceFilter::ConvertSample(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT D_CTransInPlaceFilter::VetConversion(const MediaTypeHolder*, const MediaTypeHolder*) { return S_OK; }
HRESULT D_CTransInPlaceFilter::OfferOutputType(int32_t, MediaTypeHolder*) { return E_UNEXPECTED; }

// Decides whether ProcessInput has to copy. Allocators are compared by pointer, so two missing
// ones count as the same.
bool D_CTransInPlaceFilter::AllocatorsDiffer() const {
  IMemAllocator* in = input_ != nullptr ? input_->allocator() : nullptr;
  IMemAllocator* out = output_ != nullptr ? output_->allocator() : nullptr;
  return in != out;
}

HRESULT D_CTransInPlaceFilter::SizeOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  // Used while the input is unconnected: one buffer of one byte, with no demand on alignment or
  // prefix.
  ALLOCATOR_PROPERTIES wanted{1, 1, 0, 0};
  if (Connected(input_)) {
    if (input_->allocator() == nullptr) return VFW_E_NO_ALLOCATOR;
    const HRESULT result = input_->allocator()->GetProperties(&wanted);
    if (Failed(result)) return result;
  }
  properties->cbAlign = wanted.cbAlign;
  // Both values are raised to at least 1. An input allocator with 3 buffers of 4096 bytes gives a
  // request for 3 of 4096, and an answer of 2 buffers then fails the check below.
  properties->cBuffers = wanted.cBuffers < 1 ? 1 : wanted.cBuffers;
  properties->cbBuffer = wanted.cbBuffer < 1 ? 1 : wanted.cbBuffer;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(properties, &actual);
  if (Failed(result)) return result;
  if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer || actual.cbAlign < wanted.cbAlign) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT D_CTransInPlaceFilter::ReconnectPin(D_CBasePin* pin, const MediaTypeHolder* type) {
  if (graph_ == nullptr) return E_NOINTERFACE;
  void* second = nullptr;
  // IFilterGraph2 can be told which type to reconnect with; the plain graph interface takes only
  // the pin, and the type is negotiated again.
  if (Succeeded(graph_->QueryInterface(IID_IFilterGraph2, &second)) && second != nullptr) {
    auto* graph2 = static_cast<IFilterGraph2*>(second);
    const HRESULT result = graph2->ReconnectEx(pin->pin(), type);
    graph2->Release();
    return result;
  }
  return graph_->Reconnect(pin->pin());
}

HRESULT D_CTransInPlaceFilter::OnPinConnected(PIN_DIRECTION direction, IPin* /*peer*/) {
  if (graph_ == nullptr) return VFW_E_NOT_IN_GRAPH;
  if (direction == PINDIR_OUTPUT) {
    // A connected output has the input reconnected with the output's type, so both sides carry the
    // same one. When the input then completes with that type, the comparison below finds them
    // equal and no further reconnection is asked for.
    if (Connected(input_)) return ReconnectPin(input_, &output_->connection_type());
    return S_OK;
  }
  if (Connected(output_) && !MediaTypesEqual(&output_->connection_type(), &input_->connection_type())) {
    return ReconnectPin(output_, &input_->connection_type());
  }
  return S_OK;
}

HRESULT D_CTransInPlaceFilter::ProcessInput(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  if (input_->sample_properties().dwStreamId != AM_STREAM_MEDIA) {
    // Samples from other streams skip ConvertInPlace, and are dropped with success when no output
    // is connected.
    return Connected(output_) ? output_->DeliverSample(sample) : S_OK;
  }
  // With one shared allocator the sample is changed where it lies; with two, downstream must get a
  // sample from its own allocator, so the work is done on a copy.
  const bool copying = AllocatorsDiffer();
  IMediaSample* work = sample;
  if (copying) {
    work = CopyToOutputSample(sample);
    if (work == nullptr) return E_UNEXPECTED;
  }
  HRESULT result = ConvertInPlace(work);
  // Only S_OK sends the sample on. Any other answer from ConvertInPlace, S_FALSE included, goes
  // back upstream as the result.
  if (result == S_OK) result = output_->DeliverSample(work);
  // Only the copy is released, since the incoming sample belongs to the caller.
  if (copying) work->Release();
  return result;
}

// Returns a sample holding a reference the caller must release, or null when no buffer or
// properties could be had.
IMediaSample* D_CTransInPlaceFilter::CopyToOutputSample(IMediaSample* source) {
  REFERENCE_TIME start = 0, stop = 0;
  // Only S_OK counts as timed; a sample with a start but no stop time reports another success code
  // and is treated as untimed.
  const bool timed = source->GetTime(&start, &stop) == S_OK;
  IMemAllocator* allocator = output_ != nullptr ? output_->allocator() : nullptr;
  if (allocator == nullptr) return nullptr;
  IMediaSample* copy = nullptr;
  if (Failed(allocator->GetBuffer(&copy, timed ? &start : nullptr, timed ? &stop : nullptr, 0)) || copy == nullptr) {
    return nullptr;
  }
  void* second = nullptr;
  if (Succeeded(copy->QueryInterface(IID_IMediaSample2, &second)) && second != nullptr) {
    auto* sample2 = static_cast<IMediaSample2*>(second);
    // Copies the fields ahead of pbBuffer, among them flags, times, stream id and media type.
    // Going further would replace the copy's own buffer pointer and size with the source's.
    const HRESULT result =
        sample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer),
                               reinterpret_cast<const uint8_t*>(&input_->sample_properties()));
    sample2->Release();
    if (Failed(result)) {
      copy->Release();
      return nullptr;
    }
  } else {
    if (timed) copy->SetTime(&start, &stop);
    if (source->IsSyncPoint() == S_OK) copy->SetSyncPoint(1);
    if (source->IsDiscontinuity() == S_OK) copy->SetDiscontinuity(1);
    if (source->IsPreroll() == S_OK) copy->SetPreroll(1);
    MediaTypeHolder* type = nullptr;
    if (source->GetMediaType(&type) == S_OK) {
      copy->SetMediaType(type);
      // GetMediaType handed out an allocated copy, which has to be freed after use.
      DeleteTaskMediaType(type);
    }
  }
  int64_t media_start = 0, media_stop = 0;
  if (source->GetMediaTime(&media_start, &media_stop) == S_OK) copy->SetMediaTime(&media_start, &media_stop);
  // A source longer than the copy's buffer is cut to the buffer, and the cut counted.
  int32_t length = source->GetActualDataLength();
  const int32_t room = copy->GetSize();
  // The length is held between 0 and the room in the copy, which bounds the memcpy below: 5000
  // bytes into a buffer of 4096 gives 4096 and one more cut.
  if (length < 0) length = 0;
  if (length > room) {
    length = room;
    ++cut_copies_;
  }
  copy->SetActualDataLength(length);
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  if (length > 0 && source->GetPointer(&from) == S_OK && copy->GetPointer(&to) == S_OK) {
    std::memcpy(to, from, static_cast<size_t>(length));
  }
  return copy;
}

}  // namespace ZiDiv
