#pragma once
// Polls a downloader as the frame step does until it is idle or ten seconds have passed, then
// once more so that the ending is handed on. The caller asserts that it has ended.
//
// Header-only, so that tests_support itself does not depend on the engine.
#include <chrono>
#include <thread>

#include "engine/shell/downloader.h"

namespace testsupport {

inline void PollDownloaderUntilIdle(engine::Downloader& downloader) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (downloader.Busy() && std::chrono::steady_clock::now() < limit) {
    downloader.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  downloader.Poll();
}

}  // namespace testsupport
