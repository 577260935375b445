#pragma once
// What the preparation pass of the common events (VariableStore::PrepareCommonEvents) reaches
// outside the events: the window's message pump, which it runs now and then over a long list,
// and the title and wait with which it announces that the value watch keeps every common
// event unprepared. engine/game points them at the window; left alone they do nothing, except
// the wait, which sleeps.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct PreparationHooks {
  std::function<void()> pump_window_messages;
  std::function<void(const std::string& title)> set_window_title;
  std::function<void(int32_t milliseconds)> wait_milliseconds;
};

PreparationHooks& GetPreparationHooks();

}  // namespace engine
