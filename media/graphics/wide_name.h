#pragma once
// A narrow file name of the media layer's narrow format as UTF-16, for the loaders and savers
// of the graphics front end. Short names stay on the stack.
#include "media/core/char_code.h"
#include "media/core/memory.h"

namespace ZiDiv {
namespace graph_load_detail {

// A narrow name in the media layer's narrow format, as UTF-16.
class WideName {
 public:
  explicit WideName(const char* name) {
    if (name == nullptr) return;
    const int needed = ConvertCodeFormatString(name, -1, GetCharCodeFormat(), nullptr, 0,
                                               kCharCodeUtf16Le);
    if (needed <= 0) return;
    if (static_cast<size_t>(needed) > sizeof(local_)) {
      heap_ = static_cast<char16_t*>(ZIDIV_ALLOC(static_cast<size_t>(needed) + 32));
      if (heap_ == nullptr) return;
      text_ = heap_;
    } else {
      text_ = local_;
    }
    ConvertCodeFormatString(name, -1, GetCharCodeFormat(), text_, needed, kCharCodeUtf16Le);
  }
  ~WideName() {
    if (heap_ != nullptr) ZIDIV_FREE(heap_);
  }
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;
  const char16_t* get() const { return text_; }

 private:
  char16_t local_[512];
  char16_t* heap_ = nullptr;
  char16_t* text_ = nullptr;
};

}  // namespace graph_load_detail
}  // namespace ZiDiv
