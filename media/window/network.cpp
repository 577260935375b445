#include "media/window/network.h"

namespace ZiDiv {

namespace network_detail {
// Both stay zero for the whole run: nothing starts the socket layer.
int g_started = 0;
uintptr_t g_socket_window = 0;
}  // namespace network_detail

int ProcessNetworkMessages(int) {
  if (network_detail::g_started == 0 || network_detail::g_socket_window == 0) return 0;
  return 0;
}

int64_t HandleSocketMessage(uintptr_t, uint32_t, uint64_t, int64_t) {
  return network_detail::g_started == 0 ? -1 : 0;
}

int ShutdownNetwork() { return 0; }

int AcceptNetWork(int) { return network_detail::g_started == 0 ? -1 : 0; }
int RecvSocket(int) { return network_detail::g_started == 0 ? -1 : 0; }
int SendSocket(int) { return network_detail::g_started == 0 ? -1 : 0; }

}  // namespace ZiDiv
