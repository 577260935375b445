#pragma once
// The socket layer's hooks. The layer is never started, so each hook reports that there is
// nothing to do.
#include <cstdint>

namespace ZiDiv {

int ProcessNetworkMessages(int delete_closed);
int64_t HandleSocketMessage(uintptr_t window, uint32_t message, uint64_t socket, int64_t event);
int ShutdownNetwork();

}  // namespace ZiDiv
