// Every test of the program starts with the sound converter's module started, as the media
// layer's start leaves it for the whole run (a test that ends the media library ends it too).
#include <gtest/gtest.h>

#include "media/sound/sound_converter.h"

namespace convert_module_environment {

class ConvertModuleStarter final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { ZiDiv::InitializeSoundConvertModule(); }
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ConvertModuleStarter);
  return true;
}();

}  // namespace convert_module_environment
