#include "platform/audio/device_watch.h"

#include <SDL.h>

#include <mutex>

namespace platform {
namespace device_watch_detail {

struct Watch {
  std::mutex lock;
  DeviceNotificationClient* client = nullptr;
};

Watch& GetWatch() {
  static Watch watch;
  return watch;
}

int OnEvent(void*, SDL_Event* event) {
  if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) return 1;
  if (event->adevice.iscapture != 0) return 1;
  Watch& w = GetWatch();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.client == nullptr) return 1;
  if (event->type == SDL_AUDIODEVICEADDED) w.client->OnDeviceAdded(u"");
  else w.client->OnDeviceRemoved(u"");
  w.client->OnDefaultDeviceChanged(kRenderFlow, kConsoleRole, u"");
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
  {
    std::lock_guard<std::mutex> guard(w.lock);
    w.client = client;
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

}  // namespace platform
