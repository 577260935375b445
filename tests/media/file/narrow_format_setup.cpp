// The engine sets UTF-8 as the narrow format before the media layer starts; so do these tests.
#include <gtest/gtest.h>

#include "media/core/char_code.h"

namespace narrow_format_setup {

class Utf8Narrow : public ::testing::Environment {
 public:
  void SetUp() override { ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8); }
};

const ::testing::Environment* const kUtf8Narrow = ::testing::AddGlobalTestEnvironment(new Utf8Narrow);

}  // namespace narrow_format_setup
