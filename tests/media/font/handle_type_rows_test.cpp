// The handle types that the sound, font, movie, soft-image and file modules set up when they
// start, walked by the rows of the handle-type table: number, the name the handle messages
// print and the most live handles of the type.
#include <gtest/gtest.h>

#include <string>

#include "media/core/handle.h"
#include "media/file/file_handle.h"
#include "media/font/font_handle.h"
#include "media/graphics/soft_image.h"
#include "media/movie/movie.h"
#include "media/sound/sound.h"
#include "tests/media/core/log_folder.h"

namespace handle_type_rows_test {

using namespace ZiDiv;

struct Row {
  int number;
  const char16_t* name;
  int limit;
};

TEST(HandleTypeRows, EachModulesStartSetsUpItsTypesWithTheirNamesAndLimits) {
  log_folder::LogFolder log;
  ASSERT_EQ(InitializeSoundModule(), 0);
  ASSERT_EQ(InitializeFontModule(), 0);
  ASSERT_EQ(InitializeMovieModule(), 0);
  ASSERT_EQ(StartSoftImageManager(), 0);
  ASSERT_EQ(InitFileAccess(), 0);
  const Row rows[] = {{2, u"SoftImage", 8192}, {3, u"Sound", 32768}, {4, u"SoftSound", 8192},
                      {5, u"Music", 256},      {6, u"Movie", 100},    {8, u"Font", 256},
                      {17, u"File", 32768}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const HandleManager* manager = GetHandleManager(static_cast<HandleType>(row.number));
    ASSERT_EQ(manager->initialised, 1);
    EXPECT_EQ(manager->type_bits, row.number << 26);
    EXPECT_EQ(std::u16string(manager->name_utf16), row.name);
    EXPECT_EQ(manager->limit, row.limit);
  }
  TerminateFileAccess();
  EndSoftImageManager();
  TerminateMovieModule();
  TerminateFontModule();
  TerminateSoundModule();
  for (const Row& row : rows) {
    EXPECT_EQ(GetHandleManager(static_cast<HandleType>(row.number))->initialised, 0) << row.number;
  }
}

}  // namespace handle_type_rows_test
