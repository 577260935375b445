/*
 * Hands messages and choices from event commands to two windows through the shared scene record.
 * The show functions never touch the windows: they fill in pending texts, waiters and flags, and
 * Busy reads the pending texts back. The window objects are built on first access through
 * message() and choice(), whereas Release and CloseAll work on the pointers and so build nothing.
 */
#include "engine/text_sound/text_windows.h"

#include <algorithm>

#include "engine/events/system_values.h"
#include "engine/shell/scene_state.h"

namespace engine {

MessageWindow& TextWindows::message() {
  if (message_ == nullptr) message_ = std::make_unique<MessageWindow>();
  return *message_;
}

ChoiceWindow& TextWindows::choice() {
  if (choice_ == nullptr) choice_ = std::make_unique<ChoiceWindow>();
  return *choice_;
}

bool TextWindows::Busy() {
  const SceneState& scene = GetSceneState();
  return !scene.pending_message.empty() || !scene.pending_choices.empty();
}

void TextWindows::ShowMessage(const std::string& text, const std::string& expanded, const InterpreterRef& waiter) {
  SceneState& scene = GetSceneState();
  scene.pending_message = text;
  scene.message_wait_kind = 1;
  scene.message_waiter = waiter;
  // Cleared so that a close request made before this message does not carry over to it.
  scene.message_close_request = 0;
  scene.message_auto_advance = 0;
  GetSystemValueSources().last_message = expanded;
}

void TextWindows::ShowChoices(const ChoiceSetup& choices) {
  SceneState& scene = GetSceneState();
  scene.pending_choices = choices.text;
  scene.choice_count = choices.count;
  scene.choice_cancel_result = choices.cancel_value;
  scene.choice_flags = choices.options;
  scene.choice_force_close = 0;
  scene.choice_wait_indent = choices.indent;
  scene.choice_waiter = choices.waiter;
  // ShowMessage sets this field to 0, so for choices that accompany a message it has to run before
  // this call, or the 1 is lost.
  scene.message_auto_advance = choices.with_message ? 1 : 0;
  GetSystemValueSources().last_choices = choices.strings;
}

void TextWindows::NoChoices(const ChoiceSetup& choices) {
  SceneState& scene = GetSceneState();
  scene.choice_force_close = 1;
  scene.message_close_request = 0;
  // With no pending choices left, Busy depends on the pending message alone.
  scene.pending_choices.clear();
  // The choice texts read back are those of this command (all empty), not of an earlier one.
  GetSystemValueSources().last_choices = choices.strings;
}

void TextWindows::RequestCloseChoices() { GetSceneState().choice_force_close = 1; }

void TextWindows::RequestCloseMessage() { GetSceneState().message_close_request = 1; }

int32_t TextWindows::ChoiceCursor() { return GetSceneState().choice_cursor_now; }

void TextWindows::Update() {
  choice().Update();
  message().Update();
}

void TextWindows::Draw() {
  choice().Draw();
  message().Draw();
}

void TextWindows::LoadSkins() {
  choice().LoadSkin();
  message().LoadSkin();
}

void TextWindows::ReloadSkins() {
  choice().LoadSkin();
  message().ReloadSkin();
}

void TextWindows::Release() {
  choice_.reset();
  message_.reset();
}

void TextWindows::CloseAll() {
  // The pointer is tested instead of calling choice(), which would build a window just to close
  // it.
  if (choice_ != nullptr && choice_->showing != 0) choice_->Close();
  if (message_ != nullptr && message_->showing != 0) message_->Close();
}

void TextWindows::RestoreAfterLoad() {
  CloseAll();
  LoadSkins();
}

}  // namespace engine
