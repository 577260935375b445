#pragma once
// Ends a sound thread while the process exits through exit() (a library that ends the program on
// an error of its own, a lost connection to the display): a std::thread still joinable when its
// owner is destroyed ends the program abnormally, and a running one would go on using what the
// exit destroys.
#include <chrono>
#include <system_error>
#include <thread>

namespace platform {

// Tests: 1 makes every sound thread's creation fail as a system that refuses a thread would.
void SetSoundThreadsRefused(int refused);
int SoundThreadsRefused();

// Starts a sound thread running body(args...); false when the system refuses the thread.
template <typename Body, typename... Args>
bool StartSoundThread(std::thread& thread, Body body, Args... args) {
  if (SoundThreadsRefused() != 0) return false;
  try {
    thread = std::thread(body, args...);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The caller has asked the thread to stop; `ended()` says whether its loop has returned. The
// thread is joined once it has, waited for in steps of a millisecond for up to a second. One still
// inside a pass then is held by a lock that the exiting thread keeps, and will never run again:
// it is let go, as the exiting thread itself is at once.
template <typename Ended>
void EndThreadAtExit(std::thread& thread, Ended ended) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  for (int waited = 0; waited < 1000 && !ended(); ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended()) thread.join();
  else thread.detach();
}

}  // namespace platform
