#pragma once
// Notifications about the sound devices: a client registered here hears when the default
// output device changes. Backed by the sound system's device events: the device in use going
// away is a change of the default output for the console role at once; a playback device that
// appears is one when the next look (CheckDefaultDevice, on the caller's own thread) finds that
// the default device is another than before.
#include <cstdint>

#include "platform/com/com_api.h"

namespace platform {

enum DataFlow : int { kRenderFlow = 0, kCaptureFlow = 1 };
enum DeviceRole : int { kConsoleRole = 0, kMultimediaRole = 1, kCommunicationsRole = 2 };

// The client's own interface identifier; a client also answers to com::IID_IUnknown.
extern const com::IID IID_IMMNotificationClient;

// A client counts its references: QueryInterface hands out the object (with a reference added)
// for the identifiers it answers to, S_OK, and null with E_NOINTERFACE for any other; Release at
// 0 deletes it.
class DeviceNotificationClient {
 public:
  virtual com::HRESULT QueryInterface(const com::IID& id, void** object) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t OnDeviceStateChanged(const char16_t* device, uint32_t state) = 0;
  virtual int32_t OnDeviceAdded(const char16_t* device) = 0;
  virtual int32_t OnDeviceRemoved(const char16_t* device) = 0;
  virtual int32_t OnDefaultDeviceChanged(DataFlow flow, DeviceRole role, const char16_t* device) = 0;
  virtual int32_t OnPropertyValueChanged(const char16_t* device, uint64_t key) = 0;

 protected:
  virtual ~DeviceNotificationClient() = default;
};

// One client at a time; -1 when one is registered already or the sound system's events
// cannot be watched. The notifications arrive on whichever thread the sound system reports on.
int RegisterDeviceNotification(DeviceNotificationClient* client);
int UnregisterDeviceNotification(DeviceNotificationClient* client);
// Looks at the default device after a device appeared: 1 when it changed (the client has been
// told), else 0.
int CheckDefaultDevice();

}  // namespace platform
