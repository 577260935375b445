#include "platform/audio/device_watch.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/audio/device_output.h"

namespace platform {

const com::IID IID_IMMNotificationClient = {0x6f57a002, 0x0c10, 0x4f01, {0x9a, 0x02, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0x00}};
namespace device_watch_detail {

struct Watch {
  std::mutex lock;
  DeviceNotificationClient* client = nullptr;
  std::string default_name;         // the default output device when last looked at
  std::atomic<int> added_pending{0};  // a device appeared since the last look
};

Watch& GetWatch() {
  static Watch watch;
  return watch;
}

// Runs on the thread that reports the event, which may hold the sound system's own locks: a
// removal is told at once, an appearance only marked for the next look.
int OnEvent(void*, SDL_Event* event) {
  if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) return 1;
  if (event->adevice.iscapture != 0) return 1;
  Watch& w = GetWatch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.client == nullptr) return 1;
  if (event->type == SDL_AUDIODEVICEADDED) {
    w.client->OnDeviceAdded(u"");
    w.added_pending.store(1);
  } else {
    // The device in use went away: the default is another one now.
    w.client->OnDeviceRemoved(u"");
    w.client->OnDefaultDeviceChanged(kRenderFlow, kConsoleRole, u"");
  }
  return 1;
}

}  // namespace device_watch_detail

int RegisterDeviceNotification(DeviceNotificationClient* client) {
  using namespace device_watch_detail;
  Watch& w = GetWatch();
  if (client == nullptr) return -1;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.client != nullptr) return -1;
  }
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return -1;
  const std::string name = DefaultAudioDeviceName();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    w.client = client;
    w.default_name = name;
    w.added_pending.store(0);
  }
  SDL_AddEventWatch(OnEvent, nullptr);
  return 0;
}

int UnregisterDeviceNotification(DeviceNotificationClient* client) {
  using namespace device_watch_detail;
  Watch& w = GetWatch();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    if (client == nullptr || w.client != client) return -1;
    w.client = nullptr;
  }
  SDL_DelEventWatch(OnEvent, nullptr);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  return 0;
}

int CheckDefaultDevice() {
  using namespace device_watch_detail;
  Watch& w = GetWatch();
  if (w.added_pending.exchange(0) == 0) return 0;
  const std::string name = DefaultAudioDeviceName();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.client == nullptr || name == w.default_name) return 0;
  w.default_name = name;
  w.client->OnDefaultDeviceChanged(kRenderFlow, kConsoleRole, u"");
  return 1;
}

}  // namespace platform
