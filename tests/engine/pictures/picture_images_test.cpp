// The picture image cache on ImageMagick-made sheets in a temporary game folder: sharing by name
// and divisions, release of names no other picture shows, too many divisions, the reloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>


#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/text_box.h"
#include "tests/engine/pictures/picture_fixture.h"
#include "tests/support/tool_cache.h"

namespace picture_images_test {

using picture_test::PictureTest;
using picture_test::Shown;

class PictureImagesTest : public PictureTest {
 protected:
  // A PNG sheet made by ImageMagick in the data folder.
  void Sheet(const std::string& name, int w, int h) {
    folder.Write("Data/.keep", "");
    ASSERT_TRUE(testsupport::MakeWithTool(
        "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:red {out0}", {}, {folder.path() / "Data" / name}));
  }
  engine::Picture& Show(int32_t number, const std::string& name, int32_t dx, int32_t dy) {
    engine::PictureSetup s = Shown();
    s.divisions_x = dx;
    s.divisions_y = dy;
    list().ShowPicture({number, number}, s, name);
    return *list().Find(number);
  }
  engine::PictureImageCache& cache() { return engine::GetPictureImageCache(); }
};

TEST_F(PictureImagesTest, SameFileAndDivisionsShareOneEntryAndReleaseDropsEveryDivision) {
  Sheet("a.png", 100, 40);
  const engine::Picture one = Show(1, "a.png", 4, 1);
  const engine::Picture two = Show(2, "a.png", 4, 1);
  EXPECT_EQ(one.imageHandle, two.imageHandle);
  EXPECT_EQ(one.cellHandles, two.cellHandles);
  EXPECT_EQ(graphs.decoded, 1);
  Show(3, "a.png", 2, 2);
  ASSERT_EQ(cache().entries.size(), 2u);
  EXPECT_EQ(graphs.decoded, 2);
  // 100 / 3 leaves the last column unshown.
  EXPECT_EQ(Show(4, "a.png", 3, 1).cellWidth, 33);
  for (int32_t n : {1, 2, 3, 4}) list().Find(n)->Erase(0, 0, engine::kPictureKeepTintBit);
  // Erased at once: the frame update removes them; the name was given up by FinishErase only.
  list().pictures[0].FinishErase();
  list().UpdateFrame();
  EXPECT_TRUE(list().pictures.empty());
  EXPECT_TRUE(cache().entries.empty());
  EXPECT_TRUE(graphs.live.empty());
}

// Clearing the list without its images leaves the cache as it is; with them, every cached image
// and cell is released and the cache's lists (the release bookkeeping too) are emptied.
TEST_F(PictureImagesTest, ClearingTheListWithItsImagesReleasesEveryCachedGraph) {
  Sheet("a.png", 30, 10);
  Sheet("b.png", 8, 8);
  Show(1, "a.png", 3, 1);
  Show(2, "b.png", 1, 1);
  Show(2, "a.png", 1, 1);  // b.png given up, not yet released
  ASSERT_EQ(cache().releaseCandidates.size(), 1u);
  const size_t graphs_made = graphs.live.size();
  list().Clear(false);
  EXPECT_TRUE(list().pictures.empty());
  EXPECT_EQ(list().count, 0);
  EXPECT_EQ(cache().entries.size(), 3u);
  EXPECT_EQ(graphs.live.size(), graphs_made);
  list().Clear(true);
  EXPECT_TRUE(cache().entries.empty());
  EXPECT_TRUE(cache().releaseCandidates.empty());
  EXPECT_TRUE(cache().releaseOwners.empty());
  EXPECT_TRUE(graphs.live.empty());
}

TEST_F(PictureImagesTest, AnImageStillShownByAnotherPictureSurvivesTheReleasePass) {
  Sheet("a.png", 32, 32);
  Sheet("b.png", 32, 32);
  Show(1, "a.png", 1, 1);
  Show(2, "a.png", 1, 1);
  Show(1, "b.png", 1, 1);  // picture 1 gives a.png up; picture 2 still shows it
  list().UpdateFrame();
  ASSERT_EQ(cache().entries.size(), 2u);
  Show(2, "b.png", 1, 1);
  list().UpdateFrame();
  ASSERT_EQ(cache().entries.size(), 1u);
  EXPECT_EQ(cache().entries[0].name, "b.png");
}

// Divisions past the image's size: the report with its four numbers and the place of the command
// as its detail, and one cell of the whole image; a second picture asking the same takes the
// entry with one cell and is divided as the first.
TEST_F(PictureImagesTest, TooManyDivisionsGiveOneCellAndAReport) {
  data.error_location = [] { return std::string("at the place"); };
  Sheet("a.png", 4, 3);
  const engine::Picture& p = Show(1, "a.png", 5, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            engine::FillMessage(MessageCatalog::TextUtf8("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                                {"5", "1", "4", "3"}));
  EXPECT_EQ(reports[0].detail, "at the place");
  EXPECT_EQ(p.CellCount(), 1);
  EXPECT_EQ(p.divisionsX, 1);
  EXPECT_EQ(p.cellWidth, 4);
  const engine::Picture& q = Show(2, "a.png", 5, 1);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(cache().entries.size(), 1u);
  EXPECT_EQ((std::vector<int32_t>{q.CellCount(), q.divisionsX, q.divisionsY, q.cellWidth}),
            (std::vector<int32_t>{1, 1, 1, 4}));
}

// A missing file and a file that is no image: each reported with its text and the path; an
// empty name and "<<ERROR>>" are not reported; the picture is hidden.
TEST_F(PictureImagesTest, MissingFilesAreReportedAndHideThePicture) {
  const std::string title = MessageCatalog::TextUtf8("【ピクチャ表示】ファイル読み込みエラー");
  const engine::Picture& p = Show(1, "none.png", 1, 1);
  EXPECT_EQ(p.hidden, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, title);
  EXPECT_EQ(reports[0].detail,
            engine::FillMessage(MessageCatalog::TextUtf8("%s が見つかりません"), {DataPath("none.png")}));
  folder.Write("Data/text.png", "no image in here");
  EXPECT_EQ(Show(4, "text.png", 1, 1).hidden, 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].message, title);
  EXPECT_EQ(reports[1].detail,
            engine::FillMessage(MessageCatalog::TextUtf8(
                                    "%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                                {DataPath("text.png")}));
  EXPECT_EQ(Show(5, "", 1, 1).hidden, 1);
  EXPECT_EQ(Show(6, "<<ERROR>>", 1, 1).hidden, 1);
  EXPECT_EQ(reports.size(), 2u);
  reports.clear();
  // Keywords that are no file reach nothing and touch no entry.
  Sheet("a.png", 8, 8);
  Show(2, "a.png", 1, 1);
  EXPECT_EQ(Show(3, "<SQUARE>", 1, 1).hidden, 1);
  EXPECT_EQ(cache().entries.size(), 1u);
}

// The map's capture is the image of "<MAP_SCREENSHOT>": cached like a file, cut into cells, and
// given the fields of a movie's start (a still image's movie calls do nothing) as a file is.
TEST_F(PictureImagesTest, TheMapCaptureIsTheImageOfItsKeyword) {
  engine::SystemState& system = engine::GetSystemState();
  const int32_t kept = system.captures[0].graph;
  system.captures[0].graph = graphs.Add({64, 48});
  const engine::Picture& p = Show(1, "<MAP_SCREENSHOT>", 2, 1);
  EXPECT_EQ(p.hidden, 0);
  EXPECT_EQ(p.imageHandle, system.captures[0].graph);
  EXPECT_EQ(p.CellCount(), 2);
  EXPECT_EQ(p.cellWidth, 32);
  EXPECT_EQ((std::vector<int32_t>{p.moviePosition, p.movieState, p.movieLoop, p.movieVolume, p.movieRate}),
            (std::vector<int32_t>{0, 1, 0, 100, 100}));
  ASSERT_EQ(cache().entries.size(), 1u);
  EXPECT_EQ(cache().entries[0].name, "<MAP_SCREENSHOT>");
  EXPECT_TRUE(reports.empty());
  system.captures[0].graph = kept;
}

// The map capture shown under its keyword belongs to the system state: when the last picture
// showing it gives the keyword up, the release pass drops the entry and its two cells but leaves
// the capture graph alive, and the next picture of the keyword shows it again.
TEST_F(PictureImagesTest, GivingTheMapCaptureUpReleasesItsCellsButNotTheCapture) {
  engine::SystemState& system = engine::GetSystemState();
  const int32_t kept = system.captures[0].graph;
  const int32_t capture = graphs.Add({64, 48});
  system.captures[0].graph = capture;
  Sheet("b.png", 8, 8);
  const std::vector<int32_t> cells = Show(1, "<MAP_SCREENSHOT>", 2, 1).cellHandles;
  ASSERT_EQ(cells.size(), 2u);
  Show(1, "b.png", 1, 1);
  list().UpdateFrame();
  EXPECT_EQ(cache().entries.size(), 1u);  // b.png alone
  EXPECT_EQ(graphs.live.count(capture), 1u);
  for (const int32_t cell : cells) EXPECT_EQ(graphs.live.count(cell), 0u) << cell;
  EXPECT_EQ(std::count(graphs.released.begin(), graphs.released.end(), capture), 0);
  const engine::Picture& again = Show(2, "<MAP_SCREENSHOT>", 2, 1);
  EXPECT_EQ(again.imageHandle, capture);
  ASSERT_EQ(again.CellCount(), 2);
  for (const int32_t cell : again.cellHandles) EXPECT_EQ(graphs.live.count(cell), 1u) << cell;
  system.captures[0].graph = kept;
}

// A picture that gave its name up in an erase and waits for a queued show is no user of that
// name: the image goes in the release pass, although the record still names it.
TEST_F(PictureImagesTest, ThePictureThatGaveANameUpDoesNotKeepItsImage) {
  Sheet("a.png", 8, 8);
  Sheet("b.png", 8, 8);
  engine::Picture& p = Show(1, "a.png", 1, 1);
  engine::PictureSetup later = Shown();
  later.delay = 50;
  p.SetupImage(later, "b.png");
  p.Erase(2, 0, engine::kPictureKeepTintBit);
  list().UpdateFrame();
  list().UpdateFrame();
  ASSERT_NE(list().Find(1), nullptr);
  EXPECT_EQ(list().Find(1)->fileName, "a.png");
  EXPECT_EQ(list().Find(1)->hidden, 1);
  EXPECT_TRUE(cache().entries.empty());
  EXPECT_TRUE(cache().releaseCandidates.empty());
}

// In software a filtered picture loads its file again outside the cache and filters that copy:
// the shared image and its cells stay the cache's, kept aside until the filters come off.
TEST_F(PictureImagesTest, InSoftwareAFilteredPictureLoadsItsOwnCopyOfTheFile) {
  engine::GetTextDrawSettings().softwareDrawing = true;
  Sheet("a.png", 31, 10);
  engine::Picture& p = Show(1, "a.png", 3, 1);
  const int32_t shared = p.imageHandle;
  const std::vector<int32_t> shared_cells = p.cellHandles;
  const int decoded = graphs.decoded;
  p.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_EQ(graphs.decoded, decoded + 1);
  EXPECT_NE(p.imageHandle, shared);
  EXPECT_EQ(p.filteredHandle, p.imageHandle);
  EXPECT_EQ(p.unfilteredHandle, shared);
  EXPECT_EQ(p.unfilteredCells, shared_cells);
  ASSERT_EQ(p.CellCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const picture_test::FakeGraph& cell = graphs.live.at(p.cellHandles[static_cast<size_t>(i)]);
    EXPECT_EQ((std::vector<int32_t>{cell.source, cell.x, cell.width}), (std::vector<int32_t>{p.imageHandle, 10 * i, 10}));
  }
  ASSERT_EQ(cache().entries.size(), 1u);
  EXPECT_EQ(cache().entries[0].image, shared);
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(),
                      "filter " + std::to_string(p.imageHandle) + ",6,0,0,0,0,0"),
            graphics.calls.end());
  const int32_t copy = p.imageHandle;
  const std::vector<int32_t> copy_cells = p.cellHandles;
  p.ApplyEffect(27, 0, 0, 0, 0);
  EXPECT_EQ(p.imageHandle, shared);
  EXPECT_EQ(p.cellHandles, shared_cells);
  EXPECT_EQ(graphs.live.count(copy), 0u);
  for (const int32_t cell : copy_cells) EXPECT_EQ(graphs.live.count(cell), 0u);
  engine::GetTextDrawSettings().softwareDrawing = false;
}

// Loading a name again (a new capture) gives a filtered picture its image again and filters it
// again; the graph of its old filtered copy and its cells are released.
TEST_F(PictureImagesTest, ReloadingANameFiltersAFilteredPictureAgain) {
  Sheet("a.png", 16, 16);
  engine::Picture& p = Show(1, "a.png", 2, 2);
  p.ApplyEffect(21, 30, 0, 0, 0);
  const int32_t old_copy = p.filteredHandle;
  graphics.calls.clear();
  engine::ReloadPictureImageFile("a.png");
  const engine::Picture& q = *list().Find(1);
  EXPECT_NE(std::find(graphs.released.begin(), graphs.released.end(), old_copy), graphs.released.end());
  EXPECT_NE(q.filteredHandle, -1);
  EXPECT_NE(q.filteredHandle, old_copy);
  EXPECT_EQ(q.unfilteredHandle, cache().entries.at(0).image);
  EXPECT_EQ(q.filters, (std::vector<std::vector<int32_t>>{{0, 30, 0, 0, 0}}));
  EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                          [](const std::string& c) { return c.rfind("filter", 0) == 0; }),
            1);
}

// After the graphics were made again every picture takes its image again: a divided one its
// cells, a sized frame its nine cells keeping its size, a filtered one a new filtered copy (the
// old one released); and
// every picture with a movie position is told to bring its movie settings back.
TEST_F(PictureImagesTest, TheReloadAfterTheGraphicsWereMadeAgainGivesEveryPictureItsImage) {
  Sheet("a.png", 16, 16);
  Sheet("frame.png", 30, 30);
  Show(1, "a.png", 2, 2);
  engine::PictureSetup sized = Shown();
  sized.kind = 4;
  sized.divisions_x = 41;
  sized.divisions_y = 21;
  list().ShowPicture({2, 2}, sized, "frame.png");
  Show(3, "a.png", 1, 1).ApplyEffect(24, 0, 0, 0, 0);
  list().Find(3)->moviePosition = -1;  // no movie position: its settings stay as they are
  const int32_t old_copy = list().Find(3)->filteredHandle;
  engine::ReloadPictureImages(1);
  const engine::Picture& divided = *list().Find(1);
  const engine::Picture& frame = *list().Find(2);
  const engine::Picture& filtered = *list().Find(3);
  EXPECT_EQ(divided.CellCount(), 4);
  for (const int32_t cell : divided.cellHandles) EXPECT_EQ(graphs.live.at(cell).source, divided.imageHandle);
  EXPECT_EQ(graphs.live.count(divided.imageHandle), 1u);
  EXPECT_EQ(frame.CellCount(), 9);
  EXPECT_EQ(graphs.live.count(frame.imageHandle), 1u);
  EXPECT_EQ((std::vector<int32_t>{frame.divisionsX, frame.divisionsY, frame.cellWidth}), (std::vector<int32_t>{41, 21, 10}));
  EXPECT_NE(filtered.filteredHandle, -1);
  EXPECT_NE(filtered.filteredHandle, old_copy);
  // The old copy was released, not left behind.
  EXPECT_NE(std::find(graphs.released.begin(), graphs.released.end(), old_copy), graphs.released.end());
  EXPECT_EQ(graphs.live.count(filtered.unfilteredHandle), 1u);
  EXPECT_EQ(filtered.filters.size(), 1u);
  EXPECT_EQ((std::vector<int32_t>{divided.movieSettingsChanged, frame.movieSettingsChanged, filtered.movieSettingsChanged}),
            (std::vector<int32_t>{1, 1, 0}));
}

// After the graphics were made again a "<SCREENSHOT>" picture takes the screenshot graph made
// again from its saved screen, cut into its cells: of a 640-pixel capture in two columns, the
// cells at x 0 and 320, each 320 wide. The graph it replaces is released.
TEST_F(PictureImagesTest, AScreenshotPictureTakesTheRemadeCaptureInItsCells) {
  engine::SystemState& system = engine::GetSystemState();
  const int32_t kept_graph = system.captures[1].graph;
  system.captures[1] = engine::ScreenCapture();
  graphs.live[graphics.next_handle + 1] = {640, 480};  // the first capture's graph
  Show(1, "<SCREENSHOT>", 2, 1);
  const int32_t first = system.captures[1].graph;
  graphs.live[graphics.next_handle] = {640, 480};  // the graph made again from the saved screen
  engine::ReloadPictureImages(1);
  const int32_t remade = system.captures[1].graph;
  EXPECT_NE(remade, first);
  // The first capture's graph, still alive after a change of mode, went: none is left behind.
  EXPECT_EQ(graphs.live.count(first), 0u);
  EXPECT_EQ(std::count(graphs.released.begin(), graphs.released.end(), first), 1);
  const engine::Picture& p = *list().Find(1);
  EXPECT_EQ(p.imageHandle, remade);
  ASSERT_EQ(p.CellCount(), 2);
  for (size_t c = 0; c < 2; ++c) {
    const picture_test::FakeGraph& cell = graphs.live.at(p.cellHandles[c]);
    EXPECT_EQ((std::vector<int32_t>{cell.source, cell.x, cell.y, cell.width, cell.height}),
              (std::vector<int32_t>{remade, 320 * static_cast<int32_t>(c), 0, 320, 480}))
        << c;
  }
  system.captures[1] = engine::ScreenCapture();
  system.captures[1].graph = kept_graph;
}

TEST_F(PictureImagesTest, ReloadByNameDropsEntriesInAnyCaseAndLoadsThePicturesAgain) {
  Sheet("A.png", 16, 16);
  Show(1, "A.png", 2, 2);
  const int32_t before = list().Find(1)->imageHandle;
  engine::ReloadPictureImageFile("a.PNG");
  const engine::Picture& p = *list().Find(1);
  EXPECT_NE(p.imageHandle, before);
  EXPECT_EQ(graphs.live.count(before), 0u);
  EXPECT_EQ(p.CellCount(), 4);
  EXPECT_EQ(cache().entries.size(), 1u);
}

// Mode 0 refills the graphs in place; mode 1 makes them again and cuts the cells again, without
// the load's report: an image too small for its divisions (one that was so at its load, or a
// file that shrank since) is used whole, and the pictures take the new cells.
TEST_F(PictureImagesTest, ReloadsRefillInPlaceOrRebuildSilentlyFallingBackToOneCell) {
  Sheet("a.png", 16, 16);
  Sheet("b.png", 4, 4);
  Show(1, "a.png", 4, 4);
  Show(2, "b.png", 5, 1);
  const int32_t image = list().Find(1)->imageHandle;
  engine::ReloadPictureImages(0);
  EXPECT_EQ(graphs.refilled, (std::vector<int32_t>{image, list().Find(2)->imageHandle}));
  Sheet("a.png", 2, 2);
  reports.clear();
  engine::ReloadPictureImages(1);
  EXPECT_TRUE(reports.empty());
  for (const engine::PictureImageEntry& entry : cache().entries) EXPECT_EQ(entry.cells.size(), 1u) << entry.name;
  for (const int32_t n : {1, 2}) {
    const engine::Picture& p = *list().Find(n);
    ASSERT_EQ(p.CellCount(), 1) << n;
    EXPECT_EQ(graphs.live.count(p.cellHandles[0]), 1u) << n;
    EXPECT_EQ(p.cellWidth, n == 1 ? 2 : 4) << n;
  }
}

}  // namespace picture_images_test
