#pragma once
// MessageWindow: the text of the message command revealed character by character, with an
// animated key-wait cursor once it is revealed; it closes on the confirm or cancel key, on a
// click with mouse operation on, on the close code or when the choices ask for it, and then
// releases the waiting interpreter. It meets the command through the scene record's message
// fields.
#include <cstdint>

#include "engine/text_sound/text_box.h"

namespace engine {

class MessageWindow : public TextBox {
 public:
  MessageWindow() = default;
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Loads the key-wait cursor (system database type 10, data 0) and resets the window.
  void LoadSkin();
  // Loads the key-wait cursor again and keeps what the window shows: a message on screen
  // stays as far revealed as it was, with its cursor (after the graphics were reloaded).
  void ReloadSkin();
  // Ends the message and lets the waiting interpreter go on.
  void Close();
  void Update();
  void Draw();

  uint8_t showing = 0;
  uint8_t cursorVisible = 0;
  int32_t cursorImage = -1;
  uint8_t cursorImageLoaded = 0;
  int32_t cursorDivisions = 1;
  int32_t cursorImageWidth = 0;
  int32_t cursorImageHeight = 0;
  int32_t cursorFrame = 0;
  int32_t showDelay = 0;
  int32_t placed = 0;
  int32_t boxTop = 0;

 private:
  void Place();
  void ReleaseCursor();
};

// The text of system database type 10, data d, item i; empty when the cell does not exist.
std::string WindowImageName(int32_t data);
// Item 1 of that entry, at least 1 and at most 2^28 (more rows than any picture has).
int32_t WindowImageDivisions(int32_t data);
// Confirm, cancel or (with mouse operation on) a left click this frame.
bool AdvanceKeyPressed();

}  // namespace engine
