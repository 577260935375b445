// The front end's dispatch to the chosen device back end: an entry the back end left empty is
// a fault of that back end, answered with -1 and counted, never passed off as a success; in
// software mode nothing is called and the answer is 0.
#include <gtest/gtest.h>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/platform_dispatch.h"
#include "media/graphics/screen_present.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/backend_table.h"
#include "tests/support/platform_dispatch_rows.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

class DispatchTest : public GraphicsTest {
 protected:
  // Starts on a copy of the recording back end with the entries `clear` emptied.
  void StartWithout(void (*clear)(GraphicsBackend*)) {
    table_ = *RecordingBackend();
    clear(&table_);
    StartOptions o;
    o.hardware = true;
    o.table = &table_;
    Start(o);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  }
  GraphicsBackend table_{};
};

// The walk of a table finds each entry left empty at its place.
TEST_F(DispatchTest, TheWalkOfATableFindsTheEntriesLeftEmpty) {
  GraphicsBackend table = *RecordingBackend();
  static const GraphFilterBackend filters{};
  table.graph_filter = &filters;
  EXPECT_EQ(testsupport::EmptyBackendEntries(table), std::vector<int>{});
  table.try_start_device = nullptr;
  table.set_dialog_box_mode = nullptr;  // the last entry
  EXPECT_EQ(testsupport::EmptyBackendEntries(table), (std::vector<int>{1, testsupport::kBackendEntryCount}));
  // The filters' table is walked alike: a table of its own with its first and last entries
  // filled shows every other entry empty.
  GraphFilterBackend partial{};
  partial.shaders_usable = [] { return 1; };
  partial.float_color_scale = [](GraphFilterInfo*, const float*) { return 0; };  // the last entry
  std::vector<int> between;
  for (int i = 2; i < testsupport::kFilterEntryCount; ++i) between.push_back(i);
  EXPECT_EQ(testsupport::EmptyFilterEntries(partial), between);
  EXPECT_EQ(testsupport::EmptyFilterEntries(filters).size(), static_cast<size_t>(testsupport::kFilterEntryCount));
}

// The walk of the dispatch's operations by name finds a device table's entries, and names the
// ones left empty.
TEST_F(DispatchTest, TheWalkOfTheOperationsByNameNamesTheEntriesLeftEmpty) {
  GraphicsBackend table = *RecordingBackend();
  EXPECT_EQ(testsupport::EmptyDispatchRows(table), std::vector<std::string>{});
  table.get_pixel = nullptr;
  table.release_idle_work_textures = nullptr;
  EXPECT_EQ(testsupport::EmptyDispatchRows(table),
            (std::vector<std::string>{"Graphics_Platform_GetPixel", "Graphics_Platform_ReleaseIdleWorkTextures"}));
}

// In software mode every operation of the dispatch, called by its name, answers 0 and reaches no
// table.
TEST_F(DispatchTest, InSoftwareModeEveryOperationAnswersZeroAndReachesNothing) {
  Start();
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
  const int empty = GetEmptyBackendEntryCount();
  const int unrecorded = Calls().unrecorded;
  ASSERT_EQ(testsupport::PlatformDispatchRows().size(), 84u);
  for (const testsupport::DispatchRow& row : testsupport::PlatformDispatchRows()) EXPECT_EQ(row.call_with_zeros(), 0) << row.name;
  EXPECT_EQ(GetEmptyBackendEntryCount(), empty);
  EXPECT_EQ(Calls().unrecorded, unrecorded);
}

TEST_F(DispatchTest, AnEmptyEntryIsAFailureAndIsCounted) {
  StartWithout([](GraphicsBackend* t) {
    t->set_max_anisotropy_all = nullptr;
    t->after_set_draw_target = nullptr;
    t->draw_vertex_list_2d = nullptr;
  });
  const int before = GetEmptyBackendEntryCount();
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropyAll(4), -1);
  EXPECT_EQ(Graphics_Platform_AfterSetDrawTarget(kDrawScreenFront), -1);
  EXPECT_EQ(Graphics_Platform_DrawVertexList2D(nullptr, 0, 4, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(GetEmptyBackendEntryCount(), before + 3);
  // A filled entry answers for itself.
  const int unrecorded = Calls().unrecorded;
  EXPECT_EQ(Graphics_Platform_SetFogEnable(1), 0);
  EXPECT_EQ(Calls().unrecorded, unrecorded + 1);
  EXPECT_EQ(GetEmptyBackendEntryCount(), before + 3);
}

TEST_F(DispatchTest, InSoftwareModeNothingIsCalledAndTheAnswerIsZero) {
  Start();
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
  const int before = GetEmptyBackendEntryCount();
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropyAll(4), 0);
  EXPECT_EQ(Graphics_Platform_DrawVertexList2D(nullptr, 0, 4, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(Graphics_Platform_ApplyProjectionMatrix(), 0);
  EXPECT_EQ(GetEmptyBackendEntryCount(), before);
}

}  // namespace
}  // namespace graphics_test
