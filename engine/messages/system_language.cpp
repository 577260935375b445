#include "engine/messages/system_language.h"

#include <atomic>

namespace system_language_detail {

// Atomic because the download worker looks texts up while the main thread may change it.
std::atomic<int32_t> g_language{kSystemLanguageEnglish};

}  // namespace system_language_detail

int32_t GetSystemLanguage() {
  return system_language_detail::g_language.load(std::memory_order_relaxed);
}

void SetSystemLanguage(int32_t language) {
  system_language_detail::g_language.store(language, std::memory_order_relaxed);
}
