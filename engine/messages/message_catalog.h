#pragma once
// The system message catalogue. Every text the player shows or logs on its own account is
// written in the code as its Japanese text and passed through one of these lookups, which
// answer in the current system language (see system_language.h):
//
//   const char* caption = MessageCatalog::TextUtf8("マップ移動エラー");
//
// Pass the key as a string literal written directly in the call, in exactly the form
// MessageCatalog::TextUtf8(<literal>) or MessageCatalog::Text(<literal>) (adjacent literals may
// be joined). A test scans engine/, media/ and app/ for these calls and fails on any literal that
// is not a key, so a mistyped key cannot reach the player as "<ERROR STRING>".
//
// Keys are matched exactly: line breaks ("\r\n" against "\n"), leading and trailing blanks and
// full-width against half-width characters all count. A miss, or a language other than 0 and
// 1, answers "<ERROR STRING>".
//
// Texts used as formats take the arguments of the Japanese text (an English text may use only a
// leading part of them). One of them carries the 64-bit conversion "%I64d": format catalogue
// texts with the media layer's print engine, never with the C library's printf.
#include <string_view>

class MessageCatalog {
 public:
  static constexpr int kRingSize = 30;
  static constexpr char kMissUtf8[] = "<ERROR STRING>";
  static constexpr char16_t kMissUtf16[] = u"<ERROR STRING>";

  // UTF-8 text of the current language. A hit is copied into the next slot of this thread's
  // ring of kRingSize slots: the result stays valid until this thread's kRingSize-th following
  // hit. Misses return kMissUtf8 and leave the ring alone. Safe to call from any thread.
  static const char* TextUtf8(std::string_view key);

  // UTF-16 text of the current language, for the wide system calls. The result stays valid
  // until the process ends (a change of language does not free it). Safe from any thread.
  static const char16_t* Text(std::string_view key);
};
