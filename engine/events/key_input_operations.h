#pragma once
// What the string-input box and the key-input command ask of the media layer's fonts and
// input: key-input handles, their colours and drawing, the input method switch and touch
// points. MediaKeyInput() is the media layer's own; engine/game installs it in the events
// member of the services, and tests install a recording one.
#include <array>
#include <cstdint>
#include <string>

namespace engine {

// A colour slot of SetColors that keeps the colour it has.
inline constexpr uint64_t kKeepKeyInputColor = ~uint64_t{0};

class KeyInputOperations {
 public:
  virtual ~KeyInputOperations() = default;
  // A new handle taking at most max_length bytes; 0 when none could be made.
  virtual int32_t Create(int32_t max_length, bool cancel_allowed) = 0;
  virtual void Activate(int32_t handle) = 0;
  virtual void SetText(int32_t handle, const std::string& text) = 0;
  // 0 while editing, 1 confirmed, 2 cancelled, -1 for an invalid handle.
  virtual int32_t State(int32_t handle) = 0;
  virtual std::string Text(int32_t handle) = 0;
  virtual void Delete(int32_t handle) = 0;
  virtual void SetImeEnabled(bool on) = 0;
  // The seventeen colours of a key-input display, in the media layer's order.
  virtual void SetColors(const std::array<uint64_t, 17>& colors) = 0;
  virtual void Draw(int32_t x, int32_t y, int32_t handle) = 0;
  virtual int32_t TouchPointCount() = 0;
  // False when the point cannot be read.
  virtual bool TouchPoint(int32_t index, int32_t* x, int32_t* y, int32_t* id) = 0;
};

KeyInputOperations& MediaKeyInput();

}  // namespace engine
