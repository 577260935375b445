#pragma once
// The socket layer's hooks. The layer is never started, so each hook reports that there is
// nothing to do.
#include <cstdint>

namespace ZiDiv {

int ProcessNetworkMessages(int delete_closed);
int64_t HandleSocketMessage(uintptr_t window, uint32_t message, uint64_t socket, int64_t event);
int ShutdownNetwork();

// The operations on one network handle that a socket notification leads to: taking a waiting
// connection, receiving and sending. Without a started layer there is no handle: each is -1.
int AcceptNetWork(int network_handle);
int RecvSocket(int network_handle);
int SendSocket(int network_handle);

}  // namespace ZiDiv
