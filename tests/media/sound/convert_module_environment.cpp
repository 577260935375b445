// The programs' tests decode with the sound converter's module started, as the media layer's
// start leaves it for the whole run.
#include <gtest/gtest.h>

#include "media/sound/sound_converter.h"

namespace convert_module_environment {

class ConvertModule final : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(ZiDiv::InitializeSoundConvertModule(), 0); }
  void TearDown() override { ZiDiv::TerminateSoundConvertModule(); }
};

const ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new ConvertModule);

}  // namespace convert_module_environment
