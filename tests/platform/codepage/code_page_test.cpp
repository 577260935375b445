#include "platform/codepage/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace code_page_test {

TEST(CodePage, ConvertsValidBytesAndRefusesEverythingElse) {
  struct Case {
    int page;
    std::string bytes;
    int length;        // source length; -1 up to and including the zero byte
    int room;          // destination units
    int result;
    std::u16string units;
  };
  const Case cases[] = {
      {932, "\x82\xA0", 2, 8, 1, u"\u3042"},
      {932, "\x82\xA0", -1, 8, 2, std::u16string(u"\u3042\0", 2)},
      {932, "\xB1" "A", 2, 8, 2, u"\uFF71A"},
      {936, "\x80", 1, 8, 1, u"\u20AC"},
      {949, "\xB0\xA1", 2, 8, 1, u"\uAC00"},
      {950, "\xA4\x40", 2, 8, 1, u"\u4E00"},
      {1252, "\x80\xE9", 2, 8, 2, u"\u20AC\u00E9"},
      {932, "\x82", 1, 8, 0, u""},          // a lead byte alone is incomplete
      {932, "\x82\x20", 2, 8, 0, u""},      // not a second byte
      {1252, "\x81", 1, 8, 0, u""},         // no character in the page
      {932, "\x82\xA0\x82\xA2", 4, 1, 0, u""},  // no room for the second character
      {65001, "A", 1, 8, 0, u""},           // not a page of the table
      {437, "A", 1, 8, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    char16_t out[8] = {};
    const int result = platform::MultiByteToUtf16(c.page, c.bytes.c_str(), c.length, out, c.room);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::u16string(out, out + (result > 0 ? result : 0)), c.units);
    // Measuring needs no room: the two characters that did not fit count.
    const int measured = c.room == 1 ? 2 : c.result;
    EXPECT_EQ(platform::MultiByteToUtf16(c.page, c.bytes.c_str(), c.length, nullptr, 0),
              measured);
  }
  EXPECT_EQ(platform::MultiByteToUtf16(932, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(platform::OemCodePage(), 65001);
}

}  // namespace code_page_test
