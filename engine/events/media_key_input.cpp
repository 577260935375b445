// The media layer's key-input handles behind the string-input box and the key-input command.
#include <vector>

#include "engine/events/key_input_operations.h"
#include "media/input/input.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"

namespace engine {

namespace {

// Forwards calls to the media library's key-input and touch functions, converting between the
// engine's types and the library's. It holds no state of its own: the library keeps the inputs,
// and the caller keeps the handle from Create until it passes it to Delete.
class MediaKeyInputOperations final : public KeyInputOperations {
 public:
  int32_t Create(int32_t max_length, bool cancel_allowed) override {
    // The library reports failure as a negative handle; callers get 0 instead.
    const int handle = ZiDiv::CreateKeyInputHandle(max_length, cancel_allowed ? 1 : 0, 0, 0, 0, 0);
    return handle < 0 ? 0 : handle;
  }
  void Activate(int32_t handle) override { ZiDiv::ActivateKeyInputHandle(handle); }
  void SetText(int32_t handle, const std::string& text) override { ZiDiv::SetKeyInputHandleText(text.c_str(), handle); }
  int32_t State(int32_t handle) override { return ZiDiv::GetKeyInputHandleState(handle); }
  std::string Text(int32_t handle) override {
    // A handle holds at most 5000 characters of up to four bytes.
    std::vector<char> buffer(5000 * 4 + 16, '\0');
    // A nonzero result is a failure and reads as an empty string, just like an input without text.
    if (ZiDiv::GetKeyInputHandleText(buffer.data(), handle, static_cast<int>(buffer.size())) != 0) return std::string();
    return std::string(buffer.data());
  }
  void Delete(int32_t handle) override { ZiDiv::DeleteKeyInputHandle(handle); }
  void SetImeEnabled(bool on) override { ZiDiv::SetImeEnabled(on ? 1 : 0); }
  void SetColors(const std::array<uint64_t, 17>& c) override {
    ZiDiv::SetKeyInputColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13],
                             c[14], c[15], c[16]);
  }
  void Draw(int32_t x, int32_t y, int32_t handle) override { ZiDiv::DrawKeyInputHandle(x, y, handle, 1); }
  int32_t TouchPointCount() override { return ZiDiv::GetTouchPointCount(); }
  bool TouchPoint(int32_t index, int32_t* x, int32_t* y, int32_t* id) override {
    int px = 0, py = 0, pid = 0;
    // On failure the caller's three variables stay untouched, because the results go through
    // locals first.
    if (ZiDiv::GetTouchPoint(index, &px, &py, &pid, nullptr, nullptr) < 0) return false;
    *x = px;
    *y = py;
    *id = pid;
    return true;
  }
};

}  // namespace

KeyInputOperations& MediaKeyInput() {
  // Built on the first call and shared by every later one, so the returned reference stays valid
  // until the program exits.
  static MediaKeyInputOperations operations;
  return operations;
}

}  // namespace engine
