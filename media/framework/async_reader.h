/*
 * A reader is built around a stream that its creator supplies and that it does not delete. It
 * holds the queue and the pin as members: the pin turns samples into byte ranges for the queue,
 * and the queue calls the stream. Connecting runs the other way, from the pin's Connect to the
 * reader's virtual ConnectOutput and back to the pin's BaseConnect.
 */
#pragma once
// The pull-model source filter: an abstract byte stream, the queue of reads that one worker
// thread performs, the output pin that serves the asynchronous reader interface over them, and
// the filter with its one pin and its media type.
#include <atomic>
#include <cstdint>
#include <thread>

#include "media/framework/allocator.h"
#include "media/framework/filter_base.h"

namespace ZiDiv {

// Positioning and reading happen between LockStream and UnlockStream. TotalSize and
// RequiredAlignment are called without that lock, possibly while the worker is inside ReadBytes.
class D_CAsyncStream {
 public:
  virtual ~D_CAsyncStream() = default;
  // The read goes ahead only on S_OK; another value, even a success code, becomes the result of
  // the request.
  virtual HRESULT SetReadPosition(int64_t position) = 0;
  virtual HRESULT ReadBytes(uint8_t* buffer, uint32_t count, bool aligned, uint32_t* read) = 0;
  virtual int64_t TotalSize(int64_t* available) = 0;
  // Has to be a power of two, because the queue builds a bit mask from it; 1 accepts any value.
  virtual int32_t RequiredAlignment() = 0;
  virtual void LockStream() = 0;
  virtual void UnlockStream() = 0;
};

class D_CReadRequestQueue;

// Built from brace lists that follow the field order, so moving a field means changing each of
// them. The length is the count asked for until a short read replaces it with the count obtained.
struct D_CReadRequest {
  D_CReadRequestQueue* queue;
  D_CAsyncStream* stream;
  int64_t position;
  bool aligned;
  int32_t length;
  uint8_t* buffer;
  ds::IMediaSample* context;
  uintptr_t user;
  HRESULT result;
  // Link of the requests that failed for want of a completed-list node.
  D_CReadRequest* next_unlisted;

  HRESULT Perform();
};

class D_CReadRequestQueue {
 public:
  explicit D_CReadRequestQueue(D_CAsyncStream* stream);
  ~D_CReadRequestQueue();
  D_CReadRequestQueue(const D_CReadRequestQueue&) = delete;
  D_CReadRequestQueue& operator=(const D_CReadRequestQueue&) = delete;

  HRESULT QueueRequest(int64_t position, int32_t length, bool aligned, uint8_t* buffer, ds::IMediaSample* context,
                       uintptr_t user);
  HRESULT WaitNextCompleted(uint32_t timeout, ds::IMediaSample** context, uintptr_t* user, int32_t* length);
  HRESULT ReadAlignedNow(int64_t position, int32_t length, uint8_t* buffer, int32_t* got, ds::IMediaSample* context);
  HRESULT ReadNow(int64_t position, int32_t length, uint8_t* buffer);
  // From this call until FinishFlush, QueueRequest fails with VFW_E_WRONG_STATE.
  HRESULT StartFlush();
  HRESULT FinishFlush();
  int32_t Alignment() { return stream_->RequiredAlignment(); }
  // With an alignment of 512 the mask is 511: 1024 passes, 1000 leaves 488 and fails. Zero passes.
  bool IsAligned(int64_t value) { return (value & (Alignment() - 1)) == 0; }
  D_CAsyncStream* stream() const { return stream_; }
  // Stays true until StopWorker has joined the thread, even if its loop has already returned.
  bool worker_running() const { return worker_.joinable(); }
  bool flushing() const { return flushing_.load(); }
  // Requests the worker has taken and not yet handed in.
  int32_t in_progress() {
    D_CLockGuard guard(&list_lock_);
    return in_progress_;
  }

  // For tests of the path where no worker thread can be started: the next start fails.
  static void FailNextWorkerStart();

 private:
  HRESULT AddWorkRequest(D_CReadRequest* request);
  D_CReadRequest* TakeWorkRequest();
  D_CReadRequest* TakeCompletedRequest();
  void CompleteLocked(D_CReadRequest* request);
  HRESULT EnsureWorker();
  HRESULT StopWorker();
  void WorkerLoop();

  // Not owned; it must outlive the queue, whose destructor may still wait for a read on it.
  D_CAsyncStream* stream_;
  D_CCritSec list_lock_;
  // Written under list_lock_, but atomic so that flushing() can read it without the lock.
  std::atomic<bool> flushing_{false};
  D_CPointerList work_list_{10};
  D_CPointerList completed_list_{10};
  // Both ends of a first-in, first-out chain through next_unlisted; both are null when it is
  // empty.
  D_CReadRequest* unlisted_first_ = nullptr;
  D_CReadRequest* unlisted_last_ = nullptr;
  D_CEventHandle work_event_{true};
  D_CEventHandle completed_event_{true};
  int32_t in_progress_ = 0;
  // True only while StartFlush waits for the worker to hand in its read.
  bool waiting_ = false;
  D_CEventHandle all_done_event_{false};
  D_CEventHandle stop_event_{true};
  // Started by the first queued request; direct reads do without it.
  std::thread worker_;
};

class D_CAsyncReader;

class D_CAsyncOutputPin : public ds::IAsyncReader, public D_CBasePin {
 public:
  D_CAsyncOutputPin(D_CAsyncReader* reader, D_CCritSec* lock, HRESULT* status, D_CReadRequestQueue* queue);

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT VetPeer(ds::IPin* other) override;
  HRESULT TearDownConnection() override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;

  // IPin.
  HRESULT Connect(ds::IPin* receive_pin, const MediaTypeHolder* type) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // IQualityControl.
  HRESULT Notify(ds::IBaseFilter* sender, ds::Quality notice) override;
  // IAsyncReader.
  HRESULT RequestAllocator(ds::IMemAllocator* preferred, ds::ALLOCATOR_PROPERTIES* props,
                           ds::IMemAllocator** actual) override;
  HRESULT Request(ds::IMediaSample* sample, uintptr_t user) override;
  HRESULT WaitForNext(uint32_t timeout, ds::IMediaSample** sample, uintptr_t* user) override;
  HRESULT SyncReadAligned(ds::IMediaSample* sample) override;
  HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
  HRESULT Length(int64_t* total, int64_t* available) override;

  // Connects through the base's protocol (the reader's ConnectOutput).
  HRESULT BaseConnect(ds::IPin* receive_pin, const MediaTypeHolder* type) { return D_CBasePin::Connect(receive_pin, type); }
  bool reader_asked() const { return reader_asked_.load(); }

 private:
  HRESULT SampleRange(ds::IMediaSample* sample, int64_t* position, int32_t* length, uint8_t** buffer);
  D_CAsyncReader* reader_;
  D_CReadRequestQueue* queue_;
  // Whether IAsyncReader has been queried since the last VetPeer or TearDownConnection.
  std::atomic<bool> reader_asked_{false};
};

HRESULT MakeDefaultAllocator(ds::IMemAllocator** allocator);

class D_CAsyncReader : public D_CBaseFilter {
 public:
  D_CAsyncReader(const char* name, IUnknown* outer, D_CAsyncStream* stream, HRESULT* status);
  ~D_CAsyncReader() override;

  int32_t PinCount() override;
  D_CBasePin* PinAt(int32_t index) override;
  virtual HRESULT ConnectOutput(ds::IPin* receive_pin, const MediaTypeHolder* type);

  MediaTypeHolder* media_type() { return &media_type_; }
  D_CAsyncOutputPin* output_pin() { return &pin_; }
  D_CReadRequestQueue* queue() { return &queue_; }

 protected:
  // The order of these members matters: the pin is built after the lock and the queue it points
  // to, and destroyed before them.
  D_CCritSec filter_lock_;
  D_CReadRequestQueue queue_;
  D_CAsyncOutputPin pin_;
  MediaTypeHolder media_type_;
};

}  // namespace ZiDiv
