/*
 * Serves byte ranges of a stream to a connected pin, either at once on the caller's thread or
 * through a queue that a single worker thread drains. A queued read goes from the pin's Request
 * into the work list, is performed by the worker, moves to the completed requests and comes back
 * through WaitForNext. The lists, the in-progress count and the flush flags share one lock, while
 * the reads run under the stream's own lock, so queued and direct reads take turns. A flush
 * completes what is still queued and waits for the read in hand; new requests are refused until it
 * is finished.
 */
#include "media/framework/async_reader.h"

#include <new>
#include <system_error>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

// Sample times carry byte positions multiplied by this factor: bytes 512 to 1024 travel as
// 5120000000 to 10240000000.
constexpr int64_t kUnitsPerByte = 10000000;
// Shared by all queues of the process; the next EnsureWorker that has to start a thread consumes
// it.
std::atomic<bool> fail_next_worker_start{false};

}  // namespace

// ---- Request ----

HRESULT D_CReadRequest::Perform() {
  // Position and read need one hold of the stream lock, or a read on another thread could move the
  // position in between.
  stream->LockStream();
  HRESULT r = stream->SetReadPosition(position);
  if (r == S_OK) {
    uint32_t read = 0;
    r = stream->ReadBytes(buffer, static_cast<uint32_t>(length), aligned, &read);
    // OLE_S_FIRST becomes the sample's discontinuity mark. Without a sample it is dropped: being a
    // success code, it is replaced by S_OK or S_FALSE below.
    if (r == OLE_S_FIRST && context != nullptr) {
      context->SetDiscontinuity(1);
      r = S_OK;
    }
    if (Succeeded(r)) {
      if (read == static_cast<uint32_t>(length)) {
        r = S_OK;
      } else {
        // A short read rewrites the length to what arrived; WaitNextCompleted needs that to tell
        // the end of the stream from a failure.
        length = static_cast<int32_t>(read);
        r = S_FALSE;
      }
    }
  }
  stream->UnlockStream();
  result = r;
  return r;
}

// ---- Queue ----

D_CReadRequestQueue::D_CReadRequestQueue(D_CAsyncStream* stream) : stream_(stream) {}

D_CReadRequestQueue::~D_CReadRequestQueue() {
  // The flush comes first: it empties the work list and blocks new requests, so the worker has
  // nothing left when it is told to stop. Only after the join can nothing more be added to the
  // completed requests, whose records are then deleted.
  StartFlush();
  StopWorker();
  while (D_CReadRequest* request = TakeCompletedRequest()) delete request;
}

void D_CReadRequestQueue::FailNextWorkerStart() { fail_next_worker_start = true; }

HRESULT D_CReadRequestQueue::QueueRequest(int64_t position, int32_t length, bool aligned, uint8_t* buffer,
                                          IMediaSample* context, uintptr_t user) {
  // A negative length would reach the stream as a count of some 4 GiB.
  if (length < 0) return E_INVALIDARG;
  // The low 32 bits of the position are enough, since the test masks with an int32_t alignment
  // less one.
  if (aligned && (!IsAligned(static_cast<uint32_t>(position)) || !IsAligned(length) ||
                  !IsAligned(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer))))) {
    return VFW_E_BADALIGN;
  }
  // The result starts as VFW_E_TIMEOUT, which is what a request reports if a flush completes it
  // before the worker has taken it.
  auto* request = new (std::nothrow)
      D_CReadRequest{this, stream_, position, aligned, length, buffer, context, user, VFW_E_TIMEOUT, nullptr};
  if (request == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = AddWorkRequest(request);
  // A request that was not accepted is still owned here; an accepted one belongs to the queue
  // until WaitNextCompleted or the destructor deletes it.
  if (Failed(result)) delete request;
  return result;
}

HRESULT D_CReadRequestQueue::AddWorkRequest(D_CReadRequest* request) {
  D_CLockGuard guard(&list_lock_);
  // The flush check, the append and the worker start share one hold of the lock, so a flush cannot
  // slip in between them.
  if (flushing_) return VFW_E_WRONG_STATE;
  D_CPointerList::Position position = work_list_.AppendToList(request);
  if (position == nullptr) return E_OUTOFMEMORY;
  work_event_.Set();
  const HRESULT result = EnsureWorker();
  if (Failed(result)) {
    // The caller deletes the request: it must not stay queued.
    work_list_.RemoveFromList(position);
    if (work_list_.count() == 0) work_event_.Reset();
  }
  return result;
}

// Returns null when nothing is queued. Its callers already hold list_lock_, so that lock has to be
// re-entrant.
D_CReadRequest* D_CReadRequestQueue::TakeWorkRequest() {
  D_CLockGuard guard(&list_lock_);
  auto* request = static_cast<D_CReadRequest*>(work_list_.RemoveFromList(work_list_.First()));
  if (work_list_.count() == 0) work_event_.Reset();
  return request;
}

D_CReadRequest* D_CReadRequestQueue::TakeCompletedRequest() {
  D_CLockGuard guard(&list_lock_);
  // The fallback chain is served first, so a request that found no list node can overtake older
  // completed ones.
  D_CReadRequest* request = unlisted_first_;
  if (request != nullptr) {
    unlisted_first_ = request->next_unlisted;
    if (unlisted_first_ == nullptr) unlisted_last_ = nullptr;
  } else {
    request = static_cast<D_CReadRequest*>(completed_list_.RemoveFromList(completed_list_.First()));
  }
  // Once a flush has nothing left in progress, the event stays set so that waiters wake and get
  // VFW_E_WRONG_STATE instead of blocking. While StartFlush still waits for the worker it is
  // reset, because another request is about to arrive.
  if (completed_list_.count() == 0 && unlisted_first_ == nullptr && (!flushing_ || waiting_)) completed_event_.Reset();
  return request;
}

// Needs list_lock_ held. The worker calls it after a read, StartFlush for requests that were not
// performed.
void D_CReadRequestQueue::CompleteLocked(D_CReadRequest* request) {
  if (completed_list_.AppendToList(request) == nullptr) {
    // No node for the completed list: the request still comes back to its waiter, failed, so
    // that its sample returns and WaitForNext does not wait for it for ever.
    request->result = E_OUTOFMEMORY;
    request->next_unlisted = nullptr;
    if (unlisted_last_ != nullptr) {
      unlisted_last_->next_unlisted = request;
    } else {
      unlisted_first_ = request;
    }
    unlisted_last_ = request;
  }
  completed_event_.Set();
}

HRESULT D_CReadRequestQueue::EnsureWorker() {
  if (worker_.joinable()) return S_OK;
  // StopWorker leaves this event set; without the reset a new worker would return at once.
  stop_event_.Reset();
  try {
    if (fail_next_worker_start.exchange(false)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker_ = std::thread([this] { WorkerLoop(); });
  } catch (const std::system_error& error) {
    const int code = error.code().value();
    // The error code goes into the low 16 bits of a 0x8007xxxx HRESULT: code 11 becomes
    // 0x8007000B.
    return code > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF)) : E_FAIL;
  }
  return S_OK;
}

// Must not be called with list_lock_ held: the worker may need that lock before it can end, and
// the join would then never return.
HRESULT D_CReadRequestQueue::StopWorker() {
  stop_event_.Set();
  if (worker_.joinable()) worker_.join();
  return S_OK;
}

void D_CReadRequestQueue::WorkerLoop() {
  D_CEventHandle* events[2] = {&stop_event_, &work_event_};
  for (;;) {
    // Index 1 is the work event; any other outcome ends the thread. The stop event is looked at
    // only here, after the inner loop has emptied the work list.
    if (D_CEventHandle::WaitAny(events, 2, D_CEventHandle::kInfinite) != 1) return;
    for (;;) {
      D_CReadRequest* request = nullptr;
      {
        D_CLockGuard guard(&list_lock_);
        request = TakeWorkRequest();
        if (request == nullptr) break;
        // Counted under the same lock that took the request off the list, so StartFlush cannot
        // find it missing from both.
        ++in_progress_;
      }
      // Runs without list_lock_, so that requests can be queued and fetched while the stream is
      // busy.
      request->Perform();
      D_CLockGuard guard(&list_lock_);
      CompleteLocked(request);
      // The request is filed as completed before the count drops, so a flush that sees zero can
      // rely on it being there.
      if (--in_progress_ == 0 && waiting_) all_done_event_.Set();
    }
  }
}

// Hands back context, user and length for failed requests as well, so that the caller recovers its
// sample. After a timeout or a flush with nothing to fetch, the context is null.
HRESULT D_CReadRequestQueue::WaitNextCompleted(uint32_t timeout, IMediaSample** context, uintptr_t* user,
                                               int32_t* length) {
  if (context == nullptr || user == nullptr || length == nullptr) return E_POINTER;
  *context = nullptr;
  D_CReadRequest* request = nullptr;
  // One signal can wake more waiters than there are requests. Those that find nothing wait again
  // with the full timeout, so a call may last longer than timeout in all.
  for (;;) {
    if (!completed_event_.Wait(timeout)) return VFW_E_TIMEOUT;
    request = TakeCompletedRequest();
    if (request != nullptr) break;
    D_CLockGuard guard(&list_lock_);
    if (flushing_ && !waiting_) return VFW_E_WRONG_STATE;
  }
  HRESULT result = request->result;
  if (result == S_FALSE) {
    // A short read succeeds only if it ends exactly at the end of the stream: with a total of
    // 1500, 476 bytes from position 1024 give S_OK, 400 bytes give E_FAIL.
    result = request->position + static_cast<int64_t>(request->length) == stream_->TotalSize(nullptr) ? S_OK : E_FAIL;
  }
  *length = request->length;
  *context = request->context;
  *user = request->user;
  delete request;
  return result;
}

// Reads on the calling thread with a request on the stack, past the work list and therefore even
// during a flush. A short read returns S_FALSE with the smaller count in got.
HRESULT D_CReadRequestQueue::ReadAlignedNow(int64_t position, int32_t length, uint8_t* buffer, int32_t* got,
                                            IMediaSample* context) {
  if (got == nullptr) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  if (!IsAligned(static_cast<uint32_t>(position)) || !IsAligned(length) ||
      !IsAligned(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer)))) {
    return VFW_E_BADALIGN;
  }
  D_CReadRequest request{this, stream_, position, true, length, buffer, context, 0, VFW_E_TIMEOUT, nullptr};
  const HRESULT result = request.Perform();
  *got = request.length;
  return result;
}

HRESULT D_CReadRequestQueue::ReadNow(int64_t position, int32_t length, uint8_t* buffer) {
  if (length < 0) return E_INVALIDARG;
  if (IsAligned(static_cast<uint32_t>(position)) && IsAligned(length) &&
      IsAligned(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer)))) {
    int32_t got = 0;
    return ReadAlignedNow(position, length, buffer, &got, nullptr);
  }
  // One unaligned value is enough to come here; the stream is then told so and has to handle the
  // range itself. The byte count is not reported, so a short read shows only as S_FALSE.
  D_CReadRequest request{this, stream_, position, false, length, buffer, nullptr, 0, VFW_E_TIMEOUT, nullptr};
  return request.Perform();
}

// Blocks until the worker has handed in its current read, so the caller must hold neither
// list_lock_ nor the stream lock.
HRESULT D_CReadRequestQueue::StartFlush() {
  list_lock_.Lock();
  flushing_ = true;
  while (D_CReadRequest* request = TakeWorkRequest()) CompleteLocked(request);
  if (in_progress_ <= 0) {
    completed_event_.Set();
    list_lock_.Unlock();
    return S_OK;
  }
  // Set before the lock is released, since the worker signals all_done_event_ only when it sees
  // this flag.
  waiting_ = true;
  list_lock_.Unlock();
  for (;;) {
    all_done_event_.Wait(D_CEventHandle::kInfinite);
    list_lock_.Lock();
    // Leaves the loop with the lock held, so that waiting_ is cleared and the event set before
    // another thread can look.
    if (in_progress_ == 0) break;
    list_lock_.Unlock();
  }
  waiting_ = false;
  completed_event_.Set();
  list_lock_.Unlock();
  return S_OK;
}

HRESULT D_CReadRequestQueue::FinishFlush() {
  D_CLockGuard guard(&list_lock_);
  flushing_ = false;
  // StartFlush set the event even with nothing to fetch; from here on it follows the completed
  // requests again.
  if (completed_list_.count() != 0 || unlisted_first_ != nullptr) {
    completed_event_.Set();
  } else {
    completed_event_.Reset();
  }
  return S_OK;
}

// ---- Output pin ----

D_CAsyncOutputPin::D_CAsyncOutputPin(D_CAsyncReader* reader, D_CCritSec* lock, HRESULT* status,
                                     D_CReadRequestQueue* queue)
    : D_CBasePin(nullptr, reader, lock, status, u"Output", PINDIR_OUTPUT), reader_(reader), queue_(queue) {}

HRESULT D_CAsyncOutputPin::InnerQueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAsyncReader) {
    // FinishConnection refuses a peer that has not asked for this interface.
    reader_asked_ = true;
    *out = static_cast<IAsyncReader*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBasePin::InnerQueryInterface(iid, out);
}

HRESULT D_CAsyncOutputPin::VetPeer(IPin* other) {
  // Clears the mark of an earlier query, so that only one made from here on counts for this
  // connection.
  reader_asked_ = false;
  return D_CBasePin::VetPeer(other);
}

HRESULT D_CAsyncOutputPin::TearDownConnection() {
  reader_asked_ = false;
  return S_OK;
}

HRESULT D_CAsyncOutputPin::FinishConnection(IPin* /*other*/) { return reader_asked_ ? S_OK : E_FAIL; }

HRESULT D_CAsyncOutputPin::AcceptsMediaType(const MediaTypeHolder* type) {
  D_CLockGuard guard(lock_);
  const MediaTypeHolder* own = reader_->media_type();
  // A null subtype on the reader's side matches any subtype of the same major type.
  if (type->majortype == own->majortype && (own->subtype == GUID_NULL || own->subtype == type->subtype)) return S_OK;
  return S_FALSE;
}

HRESULT D_CAsyncOutputPin::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  if (reader_ == nullptr) return E_UNEXPECTED;
  // If the caller passes the reader's own type, freeing the target first would destroy the source
  // of the copy.
  if (type == reader_->media_type()) return S_OK;
  FreeMediaTypeHolder(type);
  return CopyMediaTypeHolder(type, reader_->media_type());
}

HRESULT D_CAsyncOutputPin::Connect(IPin* receive_pin, const MediaTypeHolder* type) {
  return reader_->ConnectOutput(receive_pin, type);
}

HRESULT D_CAsyncOutputPin::EndOfStream() { return S_OK; }
HRESULT D_CAsyncOutputPin::BeginFlush() { return queue_->StartFlush(); }
HRESULT D_CAsyncOutputPin::EndFlush() { return queue_->FinishFlush(); }
HRESULT D_CAsyncOutputPin::Notify(IBaseFilter* /*sender*/, Quality /*notice*/) { return E_NOTIMPL; }

HRESULT D_CAsyncOutputPin::SampleRange(IMediaSample* sample, int64_t* position, int32_t* length, uint8_t** buffer) {
  if (sample == nullptr) return E_POINTER;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT result = sample->GetTime(&start, &stop);
  if (Failed(result)) return result;
  *position = start / kUnitsPerByte;
  *length = static_cast<int32_t>((stop - start) / kUnitsPerByte);
  int64_t available = 0;
  const int64_t total = queue_->stream()->TotalSize(&available);
  if (*position + *length > total) {
    const int64_t a = queue_->Alignment();
    // The end is rounded up so that the last read stays aligned: a total of 1000 with an alignment
    // of 512 gives 1024, and a request for 512 to 1536 is cut to 512 bytes. A start of 2048 yields
    // a length of -1024, which the queue refuses with E_INVALIDARG.
    const int64_t t = (total + a - 1) & ~(a - 1);
    if (*position + *length > t) {
      *length = static_cast<int32_t>(t - *position);
      stop = t * kUnitsPerByte;
      sample->SetTime(&start, &stop);
    }
  }
  result = sample->GetPointer(buffer);
  if (Failed(result)) return result;
  // The read goes into the sample's own buffer: times that ask for more than it holds are refused.
  if (*length > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  return S_OK;
}

// The sample is kept as a bare pointer with no reference added, so the caller must keep it alive
// until WaitForNext returns it.
HRESULT D_CAsyncOutputPin::Request(IMediaSample* sample, uintptr_t user) {
  int64_t position = 0;
  int32_t length = 0;
  uint8_t* buffer = nullptr;
  const HRESULT result = SampleRange(sample, &position, &length, &buffer);
  if (Failed(result)) return result;
  return queue_->QueueRequest(position, length, true, buffer, sample, user);
}

HRESULT D_CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  int64_t position = 0;
  int32_t length = 0;
  uint8_t* buffer = nullptr;
  HRESULT result = SampleRange(sample, &position, &length, &buffer);
  if (Failed(result)) return result;
  // A refused read obtains nothing: the sample then holds no data.
  int32_t got = 0;
  result = queue_->ReadAlignedNow(position, length, buffer, &got, sample);
  sample->SetActualDataLength(got);
  return result;
}

HRESULT D_CAsyncOutputPin::WaitForNext(uint32_t timeout, IMediaSample** sample, uintptr_t* user) {
  if (sample == nullptr) return E_POINTER;
  IMediaSample* context = nullptr;
  int32_t length = 0;
  const HRESULT result = queue_->WaitNextCompleted(timeout, &context, user, &length);
  // A failed request still returns its sample, but with the data length left as it was.
  if (Succeeded(result)) context->SetActualDataLength(length);
  *sample = context;
  return result;
}

HRESULT D_CAsyncOutputPin::SyncRead(int64_t position, int32_t length, uint8_t* buffer) {
  return queue_->ReadNow(position, length, buffer);
}

HRESULT D_CAsyncOutputPin::Length(int64_t* total, int64_t* available) {
  if (total == nullptr) return E_POINTER;
  *total = queue_->stream()->TotalSize(available);
  return S_OK;
}

HRESULT D_CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                            IMemAllocator** actual) {
  if (preferred == nullptr || props == nullptr || actual == nullptr) return E_POINTER;
  // Changes the caller's props in place. Zero needs its own test because it would pass IsAligned.
  // With 512 required, 100 becomes 512 and 4096 stays.
  if (props->cbAlign == 0 || !queue_->IsAligned(props->cbAlign)) props->cbAlign = queue_->Alignment();
  ALLOCATOR_PROPERTIES got{};
  HRESULT result = preferred->SetProperties(props, &got);
  // An allocator may succeed with values other than those asked for, so the alignment it reports
  // is tested too.
  if (Succeeded(result) && queue_->IsAligned(got.cbAlign)) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  IMemAllocator* made = nullptr;
  result = MakeDefaultAllocator(&made);
  if (Failed(result)) return result;
  result = made->SetProperties(props, &got);
  if (Succeeded(result) && queue_->IsAligned(got.cbAlign)) {
    *actual = made;
    return S_OK;
  }
  // The new allocator came with a reference meant for the caller; if it does not suit, that
  // reference is given up here.
  made->Release();
  return Failed(result) ? result : VFW_E_BADALIGN;
}

HRESULT MakeDefaultAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  // The allocator handed out is freed by its last Release, so that a parser that drops it
  // leaves nothing behind.
  return CreateCountedMemAllocator(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

// ---- Filter ----

D_CAsyncReader::D_CAsyncReader(const char* name, IUnknown* outer, D_CAsyncStream* stream, HRESULT* status)
    : D_CBaseFilter(name, outer, &filter_lock_, CLSID_AsyncReader),
      queue_(stream),
      pin_(this, &filter_lock_, status, &queue_) {
  InitMediaTypeHolder(&media_type_);
}

// The members are destroyed after this body, and the queue's destructor still waits for a running
// read, so the stream must exist until then.
D_CAsyncReader::~D_CAsyncReader() { FreeMediaTypeHolder(&media_type_); }

int32_t D_CAsyncReader::PinCount() { return 1; }
D_CBasePin* D_CAsyncReader::PinAt(int32_t index) { return index == 0 ? &pin_ : nullptr; }
HRESULT D_CAsyncReader::ConnectOutput(IPin* receive_pin, const MediaTypeHolder* type) {
  return pin_.BaseConnect(receive_pin, type);
}

}  // namespace ZiDiv
