#pragma once
// TextWindows: the message window and the choice window of the game scene, and the commands'
// side of them: the message and choice commands hand their texts and waiting interpreters over
// through the scene record, and the scene updates and draws both windows every frame.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/events/event_neighbours.h"
#include "engine/text_sound/choice_window.h"
#include "engine/text_sound/message_window.h"

namespace engine {

class TextWindows final : public MessageHandoff {
 public:
  bool Busy() override;
  void ShowMessage(const std::string& text, const std::string& expanded, const InterpreterRef& waiter) override;
  void ShowChoices(const ChoiceSetup& choices) override;
  void NoChoices(const ChoiceSetup& choices) override;
  void RequestCloseChoices() override;
  void RequestCloseMessage() override;
  int32_t ChoiceCursor() override;

  // The choice window's frame, then the message window's.
  void Update();
  // The choice window, then the message window over it.
  void Draw();
  // Both windows' images, loaded anew, and the message window reset.
  void LoadSkins();
  // Both windows' images, loaded anew; what the windows show stays.
  void ReloadSkins();
  // Both windows gone, their images released; built anew on next use. The owner calls it while
  // the graphics that loaded the images still serve.
  void Release();
  // Closes whatever is open (the waiting interpreters go on).
  void CloseAll();
  // The frame after a load or a reload of the game's data: both windows closed (the waiting
  // interpreters answered and released) and their images loaded again.
  void RestoreAfterLoad();

  // Built on first use, once the engine's graphics are installed.
  MessageWindow& message();
  ChoiceWindow& choice();

 private:
  std::unique_ptr<MessageWindow> message_;
  std::unique_ptr<ChoiceWindow> choice_;
};

}  // namespace engine
