#pragma once
// Plays in the given language for as long as the holder lives; the language before comes back
// when it goes.
#include <cstdint>

#include "engine/messages/system_language.h"

namespace testsupport {

class LanguageScope {
 public:
  explicit LanguageScope(int32_t language) : saved_(::GetSystemLanguage()) {
    ::SetSystemLanguage(language);
  }
  ~LanguageScope() { ::SetSystemLanguage(saved_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  int32_t saved_;
};

}  // namespace testsupport
