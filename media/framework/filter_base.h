/*
 * Declares the bases that a DirectShow filter and its pins derive from. A concrete filter supplies
 * its pins through PinCount and PinAt; a concrete pin decides on media types and undoes
 * connections through its virtual hooks. The filter drives the pins through the activation hooks,
 * and the pins read the filter's state to decide whether connecting is allowed. Both carry a
 * version number that the enumerators watch.
 */
#pragma once
// The filter base, the pin base with the connection protocol, and the enumerators over a
// filter's pins and a pin's proposed types. A concrete filter owns its lock and its pins.
#include <atomic>
#include <cstdint>

#include "media/framework/framework_base.h"
#include "media/framework/media_type.h"

namespace ZiDiv {

namespace ds = platform::dshow;
using ds::REFERENCE_TIME;

class D_CBasePin;

// A filter's registration description: the pins' records as the filter registry takes them.
struct RegisteredPinType {
  // Both pointers are dereferenced during registration, so neither may be null.
  const ds::GUID* major;
  const ds::GUID* minor;
};
struct RegisteredPin {
  const char16_t* name;
  int32_t rendered;
  int32_t output;
  int32_t zero;
  int32_t many;
  // May be null, in which case GUID_NULL is registered.
  const ds::CLSID* connects_to_filter;
  const char16_t* connects_to_pin;
  uint32_t type_count;
  const RegisteredPinType* types;
};
// The records are linked by plain pointers and nothing here frees them, so the strings, GUIDs and
// arrays must stay valid while a registration call runs.
struct FilterSetupRecord {
  const ds::CLSID* clsid;
  const char16_t* name;
  uint32_t merit;
  uint32_t pin_count;
  const RegisteredPin* pins;
};
HRESULT RegisterFilterSetup(const FilterSetupRecord* description, ds::IFilterMapper* mapper, bool do_register);

// Reference counting goes to the owner through the forwarding macro, so the filter can be part of
// an aggregate. State changes are made under the lock passed to the constructor.
class D_CBaseFilter : public D_CUnknown, public ds::IBaseFilter, public ds::IAMovieSetup {
 public:
  D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, const ds::CLSID& clsid);
  D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, const ds::CLSID& clsid, HRESULT* status);
  ~D_CBaseFilter() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;

  virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
  virtual int32_t PinSetVersion();
  virtual int32_t PinCount() = 0;
  // Must return a pin for indexes from 0 up to PinCount() - 1: the state methods use the result
  // without a null test, while the pin enumerator treats null as being out of sync.
  virtual D_CBasePin* PinAt(int32_t index) = 0;
  virtual const FilterSetupRecord* SetupDescription();

  // IBaseFilter.
  HRESULT GetClassID(ds::CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t timeout, ds::FILTER_STATE* state) override;
  HRESULT SetSyncSource(ds::IReferenceClock* clock) override;
  HRESULT GetSyncSource(ds::IReferenceClock** clock) override;
  HRESULT EnumPins(ds::IEnumPins** out) override;
  HRESULT FindPin(const char16_t* id, ds::IPin** out) override;
  HRESULT QueryFilterInfo(ds::FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(ds::IFilterGraph* graph, const char16_t* name) override;
  HRESULT QueryVendorInfo(char16_t** info) override;
  // IAMovieSetup.
  HRESULT Register() override;
  HRESULT Unregister() override;

  ds::IBaseFilter* base_filter() { return this; }
  ds::FILTER_STATE state() const { return state_.load(); }
  REFERENCE_TIME start_time() const { return start_time_; }
  ds::IFilterGraph* graph() const { return graph_; }
  ds::IMediaEventSink* event_sink() const { return event_sink_; }
  D_CCritSec* filter_lock() const { return lock_; }

 protected:
  // Written under the lock but atomic, because state() and GetState read it without taking the
  // lock.
  std::atomic<ds::FILTER_STATE> state_{ds::State_Stopped};
  ds::IReferenceClock* clock_ = nullptr;
  REFERENCE_TIME start_time_ = 0;
  ds::CLSID clsid_;
  D_CCritSec* lock_;
  char16_t* name_ = nullptr;
  // Held without a reference, as is the event sink; JoinFilterGraph replaces both together.
  ds::IFilterGraph* graph_ = nullptr;
  ds::IMediaEventSink* event_sink_ = nullptr;
  // Code that adds, removes or reorders pins must change this number, or existing enumerators will
  // go on with an outdated count and position.
  int32_t pin_set_version_ = 1;
};

HRESULT CopyStringToTaskMemory(const char16_t* text, char16_t** out);

// One end of a connection. The private methods search for a type from the connecting side, and
// ReceiveConnection answers on the other side.
class D_CBasePin : public D_CUnknown, public ds::IPin, public ds::IQualityControl {
 public:
  D_CBasePin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* status, const char16_t* pin_name,
             ds::PIN_DIRECTION direction);
  ~D_CBasePin() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  uint32_t InnerAddRef() override;
  uint32_t InnerRelease() override;

  virtual int32_t TypeListVersion();
  virtual HRESULT OnActivate();
  virtual HRESULT OnDeactivate();
  virtual HRESULT OnRunStart(REFERENCE_TIME start);
  // S_OK alone means acceptance; other success codes are treated as a refusal during a connection.
  virtual HRESULT AcceptsMediaType(const MediaTypeHolder* type) = 0;
  virtual HRESULT StoreMediaType(const MediaTypeHolder* type);
  virtual HRESULT VetPeer(ds::IPin* other);
  // Called on disconnecting and after failed attempts, sometimes more than once and sometimes with
  // no peer set, so an override must cope with finding nothing to undo.
  virtual HRESULT TearDownConnection() = 0;
  virtual HRESULT FinishConnection(ds::IPin* other);
  // Positions count from 0. The override fills the given record, whose contents then pass to the
  // enumerator's caller, and returns something other than S_OK past its last type.
  virtual HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type);
  virtual HRESULT DropConnection();

  // IPin.
  HRESULT Connect(ds::IPin* receive_pin, const MediaTypeHolder* type) override;
  HRESULT ReceiveConnection(ds::IPin* connector, const MediaTypeHolder* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(ds::IPin** pin) override;
  HRESULT ConnectionMediaType(MediaTypeHolder* type) override;
  HRESULT QueryPinInfo(ds::PIN_INFO* info) override;
  HRESULT QueryDirection(ds::PIN_DIRECTION* direction) override;
  HRESULT QueryId(char16_t** id) override;
  HRESULT QueryAccept(const MediaTypeHolder* type) override;
  HRESULT EnumMediaTypes(ds::IEnumMediaTypes** out) override;
  HRESULT QueryInternalConnections(ds::IPin** pins, uint32_t* count) override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl (Notify is the concrete pin's).
  HRESULT SetSink(ds::IQualityControl* sink) override;

  ds::IPin* pin() { return this; }
  const char16_t* name() const { return name_; }
  bool IsConnected() const { return connected_ != nullptr; }
  ds::IPin* connected() const { return connected_; }
  ds::PIN_DIRECTION direction() const { return direction_; }
  D_CBaseFilter* filter() const { return filter_; }
  const MediaTypeHolder& connection_type() const { return connection_type_; }
  bool runtime_error() const { return runtime_error_.load(); }
  REFERENCE_TIME segment_start() const { return segment_start_; }
  REFERENCE_TIME segment_stop() const { return segment_stop_; }
  double segment_rate() const { return segment_rate_; }
  ds::IQualityControl* quality_sink() const { return quality_sink_; }

 protected:
  // A pin without a filter counts as stopped, so it may be connected.
  bool FilterStopped() const { return filter_ == nullptr || filter_->state() == ds::State_Stopped; }

  char16_t* name_ = nullptr;
  // Holds a reference to the peer while connected; null is what marks the pin as unconnected.
  ds::IPin* connected_ = nullptr;
  ds::PIN_DIRECTION direction_;
  D_CCritSec* lock_;
  // Cleared by OnDeactivate, which the filter's Stop calls on connected pins. An override of that
  // hook has to call the base or clear the flag itself.
  std::atomic<bool> runtime_error_{false};
  // A plain pointer without a reference, so the filter must outlive its pins.
  D_CBaseFilter* filter_;
  ds::IQualityControl* quality_sink_ = nullptr;
  // Must change whenever the proposed types change, so that open type enumerators report being out
  // of sync.
  int32_t type_list_version_ = 1;
  // Meaningful only while connected_ is set, since disconnecting leaves the old contents in place
  // until the next store or the destructor.
  MediaTypeHolder connection_type_;
  REFERENCE_TIME segment_start_ = 0;
  REFERENCE_TIME segment_stop_ = INT64_MAX;
  double segment_rate_ = 1.0;

 private:
  HRESULT NegotiateMediaType(ds::IPin* receive_pin, const MediaTypeHolder* type);
  HRESULT TryTypeList(ds::IPin* receive_pin, const MediaTypeHolder* pattern, ds::IEnumMediaTypes* types);
  HRESULT TryConnectWithType(ds::IPin* receive_pin, const MediaTypeHolder* type);
};

// Created with one reference for the caller. The private destructor leaves deletion to Release and
// keeps the object off the stack.
class D_CEnumPins final : public ds::IEnumPins {
 public:
  D_CEnumPins(D_CBaseFilter* filter, const D_CEnumPins* source);
  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Next(uint32_t count, ds::IPin** pins, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(ds::IEnumPins** out) override;

 private:
  ~D_CEnumPins();
  int32_t position_ = 0;
  int32_t pin_count_ = 0;
  D_CBaseFilter* filter_;
  int32_t version_ = 0;
  std::atomic<int32_t> references_{1};
  // Plain pointers, compared for identity and not referenced, that stop a pin from being returned
  // twice between two Resets.
  D_CPointerList handed_out_;
};

class D_CEnumMediaTypes final : public ds::IEnumMediaTypes {
 public:
  D_CEnumMediaTypes(D_CBasePin* pin, const D_CEnumMediaTypes* source);
  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Next(uint32_t count, MediaTypeHolder** types, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(ds::IEnumMediaTypes** out) override;
  int32_t position() const { return position_; }

 private:
  ~D_CEnumMediaTypes();
  // The index of the next type to ask the pin for. It may lie past the end, because the pin never
  // states how many types it has.
  int32_t position_ = 0;
  D_CBasePin* pin_;
  int32_t version_ = 0;
  std::atomic<int32_t> references_{1};
};

}  // namespace ZiDiv
