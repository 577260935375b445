// The socket hooks of the message pump, the window procedure and shutdown: the socket layer is
// never started, so each returns at once without effect.
#include "media/window/network.h"

#include <gtest/gtest.h>

#include "tests/media/core/log_folder.h"

namespace network_test {

TEST(SocketHooks, TheUnstartedLayerAnswersAtOnceAndLogsNothing) {
  log_folder::LogFolder log;
  EXPECT_EQ(ZiDiv::ProcessNetworkMessages(1), 0);
  EXPECT_EQ(ZiDiv::ProcessNetworkMessages(0), 0);
  // A socket notification (message 0x505) for a socket that was never registered.
  EXPECT_EQ(ZiDiv::HandleSocketMessage(0, 0x505, 3, 1), -1);
  EXPECT_EQ(ZiDiv::ShutdownNetwork(), 0);
  // No network handle exists, so the per-handle operations have none to act on.
  for (const int handle : {0, 1, 0x0A000001}) {
    EXPECT_EQ(ZiDiv::AcceptNetWork(handle), -1) << handle;
    EXPECT_EQ(ZiDiv::RecvSocket(handle), -1) << handle;
    EXPECT_EQ(ZiDiv::SendSocket(handle), -1) << handle;
  }
  EXPECT_EQ(log.Read(), "");
}

}  // namespace network_test
