#pragma once
// The renderer bases: a filter that ends a stream with one input pin and presents every sample
// at its own stream time by the graph's reference clock (admission, scheduling, the wait for
// the render time, drawing, end of stream by the multimedia timer), and the video renderer on
// top of it with its quality decisions, quality notices upstream, the throttle others impose
// and the playback figures.
#include <atomic>
#include <cstdint>

#include "media/framework/pin_bases.h"
#include "media/framework/pos_passthru.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

class D_CBaseRenderer;

// Whether the system's timers can be killed synchronously (a kill that returns only when the
// timer's callback is not running): from version 5.1 on, by the record the query fills (its
// size field 276); false when the query fails. The end-of-stream timer asks the system's own
// query once and adds the kill-synchronous flag when the answer is yes.
bool KillSyncTimerSupported(int (*query)(platform::win32::SystemVersion*) = platform::win32::GetSystemVersion);

// ---- arithmetic of the video renderer ----
// (a x b + d) / c through a 128-bit product of the magnitudes, the signs applied afterwards,
// truncating; saturates to the largest value of the result's sign when c does not exceed the
// product's upper 64 bits (c = 0 included).
int64_t MulDiv64(int64_t a, int64_t b, int64_t c, int64_t d);
// Integer square root by doubling and three Newton steps; 32,768 from 2^30 up.
int32_t IntSqrt(int32_t x);
// The pause after each drawn frame a quality notice of this proportion (per mille) asks for,
// in 100-ns units: 388,880,000 / (proportion + 167) - 330,000 below 1000, else 0.
int32_t QualityThrottle(int32_t proportion);
// Rounds a x b / c to the nearest, as the platform's MulDiv; -1 for c = 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// Waits for the event (and the second one, when given) while the calling thread's posted
// messages stay served; the wait's result: 0 or 1 for the event that came, kWaitTimeout after the
// time-out. A normal or above-normal thread runs at highest priority while it pumps. With a
// window, that window's messages of the id `message` (0: of any id) also end a slice of the
// wait, and each pass takes them from the queue and dispatches them to the window.
inline constexpr uint32_t kWaitTimeout = 0x102;
uint32_t WaitPumpingMessages(D_CEventHandle* event, uint32_t timeout_ms, platform::WindowHandle window,
                             uint32_t message, D_CEventHandle* second);

class D_CRendererInputPin final : public D_CBaseInputPin {
 public:
  D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* status, const char16_t* pin_name);
  ~D_CRendererInputPin() override;

  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT StoreMediaType(const MediaTypeHolder* type) override;
  HRESULT TearDownConnection() override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT VerifyStreaming() override;

  HRESULT QueryId(char16_t** id) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT Receive(ds::IMediaSample* sample) override;

  // The base input pin's receive path (admission's first step).
  HRESULT BaseReceive(ds::IMediaSample* sample) { return D_CBaseInputPin::Receive(sample); }

 private:
  D_CBaseRenderer* renderer_;
};

class D_CBaseRenderer : public D_CBaseFilter {
 public:
  D_CBaseRenderer(const ds::CLSID& clsid, const char* name, IUnknown* outer, HRESULT* status);
  ~D_CBaseRenderer() override;

  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  int32_t PinCount() override { return 1; }
  D_CBasePin* PinAt(int32_t index) override;

  virtual HRESULT QueryPositionObject(const IID& iid, void** out);
  virtual HRESULT SetSourceWaitAllowed(int32_t allowed);
  virtual HRESULT WaitUntilRenderTime();
  virtual HRESULT FinishStateTransition(ds::FILTER_STATE previous);
  virtual void OnFirstPausedSample(ds::IMediaSample*) {}
  virtual void BeforeRenderSample(ds::IMediaSample*) {}
  virtual void AfterRenderSample(ds::IMediaSample*) {}
  virtual HRESULT StreamingStarted() { return platform::com::S_OK; }
  virtual HRESULT StreamingStopped() { return platform::com::S_OK; }
  virtual void RenderWaitBegins() {}
  virtual void RenderWaitEnds() {}
  virtual void PrepareForDrawing() {}
  virtual int32_t PlanSampleTime(ds::IMediaSample* sample);
  virtual HRESULT ReadSampleTimes(ds::IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);
  virtual HRESULT DecideDrawTime(ds::IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);
  virtual HRESULT DeliverEndOfStreamWhenDue();
  virtual HRESULT ClearEndOfStream();
  virtual HRESULT HandleEndOfStream();
  virtual HRESULT CancelClockAdvise();
  virtual HRESULT DropHeldSample();
  virtual HRESULT InputActivated() { return platform::com::S_OK; }
  virtual HRESULT InputDeactivated();
  virtual HRESULT BeginStreaming();
  virtual HRESULT EndStreaming();
  virtual HRESULT FlushStarted();
  virtual HRESULT FlushEnded();
  virtual HRESULT ReleaseConnection();
  virtual HRESULT MediaTypeChosen(const MediaTypeHolder*) { return platform::com::S_OK; }
  virtual HRESULT ConnectionMade(ds::IPin* receiving);
  virtual HRESULT AdmitSample(ds::IMediaSample* sample);
  virtual HRESULT ProcessSample(ds::IMediaSample* sample);
  virtual bool HasHeldSample();
  virtual ds::IMediaSample* GetHeldSample();
  virtual HRESULT PresentSample(ds::IMediaSample* sample);
  virtual HRESULT DrawSample(ds::IMediaSample* sample) = 0;
  virtual HRESULT CheckRenderType(const MediaTypeHolder* type) = 0;

  // IBaseFilter.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t timeout, ds::FILTER_STATE* state) override;
  HRESULT FindPin(const char16_t* id, ds::IPin** out) override;

  HRESULT PostCompleteEvent();
  void KillEndOfStreamTimer();
  void EndOfStreamTimerFired();
  void WaitForReceiveToFinish();

  D_CCritSec* interface_lock() { return &interface_lock_; }
  D_CCritSec* renderer_lock() { return &renderer_lock_; }
  D_CRendererInputPin* input_pin() const { return input_pin_; }
  bool streaming() const { return streaming_.load(); }
  bool end_of_stream() const { return end_of_stream_.load(); }
  bool end_of_stream_delivered() const { return end_of_stream_delivered_.load(); }
  uint32_t end_of_stream_timer() const { return end_of_stream_timer_.load(); }
  REFERENCE_TIME signal_time() const { return signal_time_; }
  bool state_complete() const { return state_complete_.IsSet(); }
  ds::IQualityControl* renderer_quality_sink() const { return quality_sink_; }
  void set_in_receive(bool in) { in_receive_ = in; }

 protected:
  class RenderSignal final : public ds::IClockSignal {
   public:
    explicit RenderSignal(D_CEventHandle* event) : event_(event) {}
    void Signal() override { event_->Set(); }

   private:
    D_CEventHandle* event_;
  };

  D_CRendererPosPassThru* position_ = nullptr;
  D_CEventHandle render_event_{false};
  D_CEventHandle source_wait_event_{true};
  D_CEventHandle state_complete_{true};
  RenderSignal render_signal_{&render_event_};
  std::atomic<bool> streaming_{false};
  std::atomic<uintptr_t> advise_cookie_{0};
  ds::IMediaSample* held_sample_ = nullptr;
  std::atomic<bool> end_of_stream_{false};
  std::atomic<bool> end_of_stream_delivered_{false};
  D_CRendererInputPin* input_pin_ = nullptr;
  D_CCritSec interface_lock_;
  D_CCritSec renderer_lock_;
  ds::IQualityControl* quality_sink_ = nullptr;
  std::atomic<bool> in_receive_{false};
  REFERENCE_TIME signal_time_ = 0;
  std::atomic<uint32_t> end_of_stream_timer_{0};
  D_CCritSec object_creation_lock_;

  friend class D_CRendererInputPin;
};

class D_CBaseVideoRenderer : public D_CBaseRenderer, public ds::IQualProp, public ds::IQualityControl {
 public:
  D_CBaseVideoRenderer(const ds::CLSID& clsid, const char* name, IUnknown* outer, HRESULT* status);
  ~D_CBaseVideoRenderer() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  void BeforeRenderSample(ds::IMediaSample* sample) override;
  void AfterRenderSample(ds::IMediaSample* sample) override;
  HRESULT StreamingStarted() override;
  HRESULT StreamingStopped() override;
  int32_t PlanSampleTime(ds::IMediaSample* sample) override;
  HRESULT DecideDrawTime(ds::IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  virtual int32_t LogFrameTiming(int32_t lateness, int32_t frame_interval);
  virtual void AccountDirectDraw(ds::IMediaSample* sample);
  virtual void ResetPlaybackStatistics();
  virtual HRESULT ReportQuality(REFERENCE_TIME late, REFERENCE_TIME stream_time);

  HRESULT JoinFilterGraph(ds::IFilterGraph* graph, const char16_t* name) override;
  // IQualProp.
  HRESULT get_FramesDroppedInRenderer(int32_t* frames) override;
  HRESULT get_FramesDrawn(int32_t* frames) override;
  HRESULT get_AvgFrameRate(int32_t* rate) override;
  HRESULT get_Jitter(int32_t* jitter) override;
  HRESULT get_AvgSyncOffset(int32_t* offset) override;
  HRESULT get_DevSyncOffset(int32_t* deviation) override;
  // IQualityControl.
  HRESULT Notify(ds::IBaseFilter* sender, ds::Quality notice) override;
  HRESULT SetSink(ds::IQualityControl* sink) override;

  HRESULT ComputeStdDev(int32_t n, int32_t* result, int64_t square_sum, int64_t sum);

  int32_t throttle() const { return throttle_.load(); }
  int32_t normal_run_count() const { return normal_run_; }
  int32_t frame_average() const { return frame_average_; }
  int32_t render_time_average() const { return render_average_; }
  int32_t wait_average() const { return wait_average_; }
  int32_t last_render_time() const { return last_render_time_; }
  int32_t earliness() const { return earliness_; }
  int32_t lateness() const { return lateness_; }
  int32_t frame_interval() const { return frame_interval_; }
  REFERENCE_TIME last_draw_time() const { return last_draw_time_; }
  bool supplier_handles_quality() const { return supplier_handles_quality_; }
  // Tests set the averages the decision reads.
  void SetAveragesForTest(int32_t render_average, int32_t frame_average, int32_t wait_average,
                          REFERENCE_TIME last_draw, int32_t normal_run) {
    normal_run_ = normal_run;
    render_average_ = render_average;
    frame_average_ = frame_average;
    wait_average_ = wait_average;
    last_draw_time_ = last_draw;
  }

 protected:
  // The millisecond clock that times draws and streaming periods; a renderer may read its own.
  virtual uint32_t MillisecondClock();

  int32_t normal_run_ = 0;
  bool supplier_handles_quality_ = false;
  std::atomic<int32_t> throttle_{0};
  int32_t render_average_ = 0;
  int32_t last_render_time_ = 0;
  uint32_t render_start_ = 0;
  int32_t earliness_ = 0;
  int32_t wait_average_ = 0;
  int32_t frame_average_ = -1;
  int32_t frame_duration_ = 0;
  REFERENCE_TIME remembered_start_ = 0;
  std::atomic<int32_t> frames_dropped_{0};
  std::atomic<int32_t> frames_drawn_{0};
  int64_t lateness_sum_ = 0;
  int64_t lateness_square_sum_ = 0;
  REFERENCE_TIME last_draw_time_ = -1000;
  int64_t interval_square_sum_ = 0;
  int64_t interval_sum_ = 0;
  int32_t lateness_ = 0;
  int32_t frame_interval_ = 0;
  std::atomic<uint32_t> streaming_start_{0};
};

}  // namespace ZiDiv
