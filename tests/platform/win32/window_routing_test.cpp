// Input events of the window system reach the window they belong to: with two windows, keys,
// mouse moves, buttons, the wheel and fingers that name the second window come as messages of
// the second; those that name no window of the program go to the first.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"

namespace window_routing_test {

// Fills in the window id of an event of the kind.
using MakeEvent = SDL_Event (*)(uint32_t window_id);

// The maker is a plain function pointer, which only a lambda without captures converts to; the
// window's id, known only once SetUp has run, therefore comes in as the argument.
struct RoutedCase {
  const char* what;
  MakeEvent make;
  uint32_t message;  // the message the event gives
};

// SDL_Event is a union, so each maker writes the id through the member that belongs to its event
// type. Fields not set stay zero from e{}.
const RoutedCase kCases[] = {
    {"key", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_KEYDOWN;
       e.key.windowID = id;
       e.key.state = SDL_PRESSED;
       e.key.keysym.sym = SDLK_a;
       return e;
     }, platform::kWmKeyDown},
    {"mouse move", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_MOUSEMOTION;
       e.motion.windowID = id;
       e.motion.x = 5;
       e.motion.y = 7;
       return e;
     }, platform::kWmMouseMove},
    {"left button down", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_MOUSEBUTTONDOWN;
       e.button.windowID = id;
       e.button.button = SDL_BUTTON_LEFT;
       e.button.state = SDL_PRESSED;
       return e;
     }, platform::kWmLButtonDown},
    {"right button up", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_MOUSEBUTTONUP;
       e.button.windowID = id;
       e.button.button = SDL_BUTTON_RIGHT;
       return e;
     }, platform::kWmRButtonUp},
    {"wheel", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_MOUSEWHEEL;
       e.wheel.windowID = id;
       // Only y is set here and only x in the sideways case, so each event turns one wheel axis
       // and should give that axis's message.
       e.wheel.y = 1;
       e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
       return e;
     }, platform::kWmMouseWheel},
    {"sideways wheel", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_MOUSEWHEEL;
       e.wheel.windowID = id;
       e.wheel.x = -1;
       e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
       return e;
     }, platform::kWmMouseHWheel},
    {"finger", [](uint32_t id) {
       SDL_Event e{};
       e.type = SDL_FINGERDOWN;
       // The id of a finger event lies at another place in the union than the id of the key and
       // mouse events, so routing has to read it through tfinger.
       e.tfinger.windowID = id;
       e.tfinger.fingerId = 3;
       return e;
     }, platform::kWmTouch},
};

class WindowRouting : public testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    ASSERT_EQ(platform::RegisterWindowClass(u"routing", nullptr), 0);
    // The loop goes by reference so that each handle is stored in windows_ at once; if the second
    // creation fails, TearDown still finds the first window and skips the zero.
    for (platform::WindowHandle& window : windows_) {
      window = platform::CreateClassWindow(u"routing", u"t", platform::WindowLook{1, 0, 0, 0}, {0, 0, 64, 48});
      ASSERT_NE(window, 0u);
      platform::ShowClassWindow(window, 0);
    }
    Drain();
  }
  void TearDown() override {
    for (const platform::WindowHandle window : windows_) {
      // The windows go first, then their class, then the window system, the reverse of SetUp's
      // order.
      if (window != 0) platform::DestroyClassWindow(window);
    }
    platform::UnregisterWindowClass(u"routing");
    platform::TerminateWindowSystem();
  }

  // The messages the queue holds now (the window system's events turned into them first).
  std::vector<platform::WindowMessage> Drain() {
    std::vector<platform::WindowMessage> messages;
    platform::WindowMessage message{};
    while (platform::PeekWindowMessage(&message, 0, 1) != 0) messages.push_back(message);
    return messages;
  }
  // Events carry SDL's window ids, which are numbered apart from the platform's handles, so the
  // handle is turned into its SDL_Window first. SDL gives 0 when it knows no such window.
  uint32_t SdlId(platform::WindowHandle window) {
    return SDL_GetWindowID(static_cast<SDL_Window*>(platform::NativeWindowOf(window)));
  }

  testsupport::TempFolder folder_;
  platform::WindowHandle windows_[2] = {0, 0};
};

TEST_F(WindowRouting, EachInputEventReachesTheWindowItNames) {
  const uint32_t second = SdlId(windows_[1]);
  // An id of 0 would make the named event the same as the unnamed one, and an id shared with the
  // first window would leave the two receivers indistinguishable.
  ASSERT_NE(second, 0u);
  ASSERT_NE(second, SdlId(windows_[0]));
  for (const RoutedCase& c : kCases) {
    // Each kind of event is sent twice: with the second window's id, expected at windows_[1], and
    // with id 0, expected at windows_[0].
    for (const bool named : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (named ? " naming the second window" : " naming no window of ours"));
      SDL_Event event = c.make(named ? second : 0);
      ASSERT_EQ(SDL_PushEvent(&event), 1);
      std::vector<platform::WindowHandle> receivers;
      for (const platform::WindowMessage& message : Drain()) {
        // One event may queue further messages, as a key press can add its character, so only the
        // kind under test is collected.
        if (message.message == c.message) receivers.push_back(message.window);
      }
      // The braces make a list of one handle, not a vector of that many elements. The comparison
      // therefore also fails when the message is missing, comes twice or reaches both windows.
      EXPECT_EQ(receivers, std::vector<platform::WindowHandle>{named ? windows_[1] : windows_[0]});
    }
  }
}

}  // namespace window_routing_test
