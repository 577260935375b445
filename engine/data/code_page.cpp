#include "engine/data/code_page.h"

#include <climits>
#include <cstddef>

#include "media/core/char_code.h"

namespace engine {
namespace code_page_detail {

int FormatOf(int code_page) { return code_page == 0 ? SystemAnsiCodePage() : code_page; }

// Converts units of one format into a result string of another, through the media layer.
// `room` is the most output bytes one source unit can give.
template <typename Out, typename In>
Out Convert(const In* source, size_t units, int from, int to, size_t room) {
  if (units == 0 || units > static_cast<size_t>(INT_MAX) / (room + 1) / sizeof(In)) return Out();
  const int size = static_cast<int>(units * room + sizeof(typename Out::value_type));
  Out out(static_cast<size_t>(size) / sizeof(typename Out::value_type), 0);
  const int written = ZiDiv::ConvertCodeFormatString(source, static_cast<int>(units), from,
                                                     out.data(), size, to);
  // The count includes the terminator; 0 or -1 when the formats are unknown.
  const int kept = written > 0 ? written / static_cast<int>(sizeof(typename Out::value_type)) - 1 : 0;
  out.resize(static_cast<size_t>(kept));
  return out;
}

}  // namespace code_page_detail

int SystemAnsiCodePage() { return kCodePageUtf8; }

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  return code_page_detail::Convert<std::u16string>(bytes.data(), bytes.size(),
                                                   code_page_detail::FormatOf(code_page),
                                                   ZiDiv::kCharCodeUtf16Le, 2);
}

std::string Utf16ToCodePage(std::u16string_view text, int code_page) {
  return code_page_detail::Convert<std::string>(text.data(), text.size(), ZiDiv::kCharCodeUtf16Le,
                                                code_page_detail::FormatOf(code_page), 3);
}

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  return code_page_detail::Convert<std::string>(bytes.data(), bytes.size(),
                                                code_page_detail::FormatOf(code_page),
                                                ZiDiv::kCharCodeUtf8, 3);
}

std::string Utf8ToCodePageText(std::string_view text, int code_page) {
  return code_page_detail::Convert<std::string>(text.data(), text.size(), ZiDiv::kCharCodeUtf8,
                                                code_page_detail::FormatOf(code_page), 2);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return code_page_detail::Convert<std::u16string>(text.data(), text.size(), ZiDiv::kCharCodeUtf8,
                                                   ZiDiv::kCharCodeUtf16Le, 2);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return code_page_detail::Convert<std::string>(text.data(), text.size(), ZiDiv::kCharCodeUtf16Le,
                                                ZiDiv::kCharCodeUtf8, 3);
}

}  // namespace engine
