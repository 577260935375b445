// The pictures section of a save image: our writer against a hand-made dump, the engine's writer
// against ours, every version group read back, and cut or hostile sections refused.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/events/event_neighbours.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_save_section.h"
#include "engine/shell/save_section.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/pictures/picture_fixture.h"
#include "tests/support/picture_section_writer.h"

namespace picture_save_test {

using picture_test::PictureTest;
using testsupport::PictureRecordContent;
using testsupport::PictureSectionContent;
using testsupport::WritePictureSection;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class PictureSaveTest : public PictureTest {
 protected:
  ~PictureSaveTest() override { engine::SaveImageTextForm() = engine::SaveTextForm(); }

  // Reads a section in the given form; the cursor is left for the caller to inspect.
  bool Read(const std::string& bytes, int32_t version, engine::PictureList& into, bool utf8 = true) {
    engine::SaveImageTextForm() = {version, utf8};
    cursor.Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return into.ReadSaveSection(cursor, false);
  }

  static std::string EngineBytes(const engine::PictureList& list) {
    engine::BinaryCursor out;
    out.measure_only = true;
    list.WriteSaveSection(out);
    const int32_t size = out.position;
    out.measure_only = false;
    out.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
    list.WriteSaveSection(out);
    return std::string(out.buffer().begin(), out.buffer().end());
  }

  engine::BinaryCursor cursor;
};

TEST_F(PictureSaveTest, WriterMatchesHandMadeDumpAtVersion104) {
  PictureSectionContent section;
  PictureRecordContent r;
  r.number = 7;
  r.anchor = 1;
  r.text = "a";
  r.basics = {10, 20, 1, 1, 1, 255, 0, 0, 0, 100, 100, 0};
  section.records.push_back(r);
  const std::string expected =
      "01 00 "
      "07 00 00 00 00 00 01 00 00 00 02 00 61 00 "
      "0a 00 00 00 14 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 ff 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 00 00 64 00 00 00 64 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  EXPECT_EQ(Hex(WritePictureSection(section, 104)), expected);
}

TEST_F(PictureSaveTest, RecordOffsetsAtVersion138FollowTheTable) {
  PictureSectionContent section;
  PictureRecordContent r;
  r.text = "abc";  // L = 4
  r.map_linked = 1;
  r.movie = {1234, 1, 0, 100, 100};
  r.filters = {{2, 5, 0, 0, 0}};
  r.last = {1, 2, 3, 4, 5, 6, 7};
  section.records.push_back(r);
  const std::string bytes = WritePictureSection(section, 138);
  const size_t L = 4;
  const auto i32 = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 2 + at);
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
  };
  EXPECT_EQ(bytes.size(), 2 + 423 + L + 4 * 6);  // one filter of five values and its count
  EXPECT_EQ(bytes[2 + 156 + L], 1);              // the map link
  EXPECT_EQ(i32(371 + L), 1234);                 // the movie position
  EXPECT_EQ(i32(391 + L), 1);                    // the filter count
  EXPECT_EQ(i32(395 + L + 24 + 24), 7);          // the cut height, last of all
}

// The engine's writer and ours give the same bytes for the same pictures.
TEST_F(PictureSaveTest, EngineWriterAgreesWithTheFormatWriter) {
  PictureSectionContent section;
  for (int i = 0; i < 3; ++i) {
    PictureRecordContent r;
    r.number = -100000 + i * 100000;
    r.text = i == 1 ? "\x01\x05\x10x" : "Picture/" + std::to_string(i) + ".png";
    r.text_picture = i == 1 ? 1 : 0;
    r.size_given = i == 2 ? 1 : 0;
    r.basics = {-5, 7, 2, 3, 4, 128, 2, 9, 10, 150, 50, 3600};
    r.tints = {254, -254, 0, 1, 2, 3};
    r.tone_shift_zoom[4] = 11;
    r.corner_mode = 1;
    r.corners = {1, 2, 3, 4, 5, 6, 7, 8};
    r.blink = {1, 2, 3, 1};
    r.pulse = {5, 6, 7, 8, 9};
    r.animation = {1, 4, 5, 5, 2, 3};
    r.shown_moved = {1, 2, 3, 4, 5, 6};
    r.shape = {i == 2 ? 3 : -1, 4, 0};
    r.pivot_zoom_angle = {1, 2, 3, 4, 5, 6, 110, 120, 130, 140, 7, 8, 9, 10, 11, 12};
    r.point_sampling = 1;
    r.extra_opacity = {-10, 5, 3, 2};
    r.movie = {100, 1, 1, 80, 50};
    r.filters = i == 0 ? std::vector<std::vector<int32_t>>{{0, 30, 10, 20, 0}, {}} : std::vector<std::vector<int32_t>>{};
    r.last = {1, 0, 1, 2, 10, 3, 12};
    section.records.push_back(r);
  }
  const std::string bytes = WritePictureSection(section, 138);
  engine::PictureList read;
  ASSERT_TRUE(Read(bytes, 138, read));
  ASSERT_EQ(read.pictures.size(), 3u);
  EXPECT_EQ(Hex(EngineBytes(read)), Hex(bytes));
}

struct VersionCase {
  int32_t version;
  bool tone, map_link, corners, animation, shape, extras, movie, filters;
};

TEST_F(PictureSaveTest, EachVersionReadsItsGroupsAndLeavesTheDefaults) {
  const VersionCase cases[] = {
      {104, false, false, false, false, false, false, false, false},
      {117, true, true, true, true, false, false, false, false},
      {129, true, true, true, true, true, true, false, false},
      {135, true, true, true, true, true, true, true, false},
      {138, true, true, true, true, true, true, true, true},
      // Each group from its own version on, and not from the one before (blink and pulse, which
      // no field below names, by the bytes read: a group read a version early runs past them).
      {105, true, false, false, false, false, false, false, false},
      {106, true, false, false, false, false, false, false, false},
      {107, true, true, false, false, false, false, false, false},
      {113, true, true, false, false, false, false, false, false},
      {114, true, true, true, false, false, false, false, false},
      {115, true, true, true, false, false, false, false, false},
      {116, true, true, true, false, false, false, false, false},
      {118, true, true, true, true, true, false, false, false},
      {128, true, true, true, true, true, false, false, false},
      {134, true, true, true, true, true, true, false, false},
      {136, true, true, true, true, true, true, true, false},
      {137, true, true, true, true, true, true, true, true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version);
    PictureSectionContent section;
    PictureRecordContent r;
    r.number = 3;
    r.text = "a.png";
    r.tone_shift_zoom = {0x102030, 0x405060, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 150, 160};
    r.map_linked = 1;
    r.corner_mode = 1;
    r.corners = {1, 2, 3, 4, 5, 6, 7, 8};
    r.animation = {1, 4, 2, 3, 1, 2};
    r.shape = {2, 5, 0};
    r.pivot_zoom_angle[6] = 200;
    r.movie = {500, 1, 1, 70, 90};
    r.filters = {{3, 0, 0, 0, 0}};
    r.last = {1, 0, 0, 0, 0, 0, 0};
    section.records.push_back(r);
    engine::PictureList read;
    ASSERT_TRUE(Read(WritePictureSection(section, c.version), c.version, read));
    ASSERT_EQ(read.pictures.size(), 1u);
    const engine::Picture& p = read.pictures[0];
    EXPECT_FALSE(cursor.overrun);
    EXPECT_EQ(cursor.position, cursor.size());
    EXPECT_EQ(p.targetToneColor, c.tone ? 0x102030 : 0x646464);
    EXPECT_EQ(p.targetZoomPercent, c.tone ? 150 : 100);
    EXPECT_EQ(p.mapLinked, c.map_link ? 1 : 0);
    EXPECT_EQ(p.cornerMode, c.corners ? 1 : 0);
    EXPECT_EQ(p.targetCornerY[3], c.corners ? 8 : 0);
    EXPECT_EQ(p.animLast, c.animation ? 4 : 0);
    EXPECT_EQ(p.shapeKind, c.shape ? 2 : -1);
    EXPECT_EQ(p.targetExtraZoomX, c.extras ? 200 : 100);
    EXPECT_EQ(p.moviePosition, c.movie ? 500 : -1);
    EXPECT_EQ(p.movieSettingsChanged, c.movie ? 1 : 0);
    EXPECT_EQ(p.filters.size(), c.filters ? 1u : 0u);
    EXPECT_EQ(p.maskedDraw, c.filters ? 1 : 0);
  }
}

TEST_F(PictureSaveTest, ScreenshotAndNamelessPicturesAreDroppedAndTheListStaysSorted) {
  PictureSectionContent section;
  for (int32_t number : {9, 2, 5, 2}) {
    PictureRecordContent r;
    r.number = number;
    r.text = number == 5 ? "" : "a.png";
    section.records.push_back(r);
  }
  PictureRecordContent shot;
  shot.number = 1;
  shot.text = "<SCREENSHOT>";
  shot.last = {0, 2, 0, 0, 0, 0, 0};
  section.records.push_back(shot);
  engine::PictureList read;
  ASSERT_TRUE(Read(WritePictureSection(section, 138), 138, read));
  std::vector<int32_t> numbers;
  for (const engine::Picture& p : read.pictures) numbers.push_back(p.number);
  EXPECT_EQ(numbers, (std::vector<int32_t>{2, 9}));
  EXPECT_EQ(read.FindPosition(9), 1u);
}

TEST_F(PictureSaveTest, TextsAreConvertedAndOnlyTextPicturesExpandOldEscapes) {
  PictureSectionContent section;
  section.code_page = 932;
  PictureRecordContent text;
  text.number = 1;
  text.text_picture = 1;
  text.text = "絵\x01\x01";  // with a backslash in the old two-byte form
  PictureRecordContent file = text;
  file.number = 2;
  file.text_picture = 0;
  file.text = "絵\x01\x01.png";
  section.records = {text, file};
  engine::PictureList read;
  ASSERT_TRUE(Read(WritePictureSection(section, 124), 124, read, false));
  ASSERT_EQ(read.pictures.size(), 2u);
  EXPECT_EQ(read.pictures[0].textBox.text, "絵\x01\x02\x01");
  EXPECT_EQ(read.pictures[1].fileName, "絵\x01\x01.png");
  // From version 125 the text is in the current form already and is taken as it is.
  text.text = "絵\x01\x02\x01";
  section.records = {text};
  engine::PictureList current;
  ASSERT_TRUE(Read(WritePictureSection(section, 125), 125, current, false));
  ASSERT_EQ(current.pictures.size(), 1u);
  EXPECT_EQ(current.pictures[0].textBox.text, "絵\x01\x02\x01");
}

TEST_F(PictureSaveTest, EveryCutOfASectionIsRefusedWithoutReadingPastIt) {
  PictureSectionContent section;
  PictureRecordContent r;
  r.text = "a.png";
  r.filters = {{1, 2, 3, 4, 5}};
  section.records = {r, r};
  const std::string whole = WritePictureSection(section, 138);
  for (size_t size = 0; size < whole.size(); ++size) {
    engine::PictureList read;
    Read(whole.substr(0, size), 138, read);
    EXPECT_TRUE(cursor.overrun) << size;
  }
}

TEST_F(PictureSaveTest, HostileCountsAndLengthsAreRefused) {
  struct Case {
    const char* what;
    PictureSectionContent section;
    bool list_result;
  };
  PictureRecordContent r;
  r.text = "a.png";
  std::vector<Case> cases;
  {
    Case c{"negative record count", {}, false};
    c.section.stored_count = -1;
    cases.push_back(c);
  }
  {
    Case c{"filter count past the bytes", {}, true};
    PictureRecordContent bad = r;
    bad.stored_filter_count = 0x3FFFFFFF;
    c.section.records = {bad};
    cases.push_back(c);
  }
  {
    Case c{"filter value count past the bytes", {}, true};
    PictureRecordContent bad = r;
    bad.filters = {{}};
    c.section.records = {bad};
    cases.push_back(c);
  }
  {
    Case c{"text length past the bytes", {}, true};
    PictureRecordContent bad = r;
    bad.stored_text_length = 32000;
    c.section.records = {bad};
    cases.push_back(c);
  }
  {
    Case c{"negative text length", {}, true};
    PictureRecordContent bad = r;
    bad.stored_text_length = -3;
    c.section.records = {bad};
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = WritePictureSection(c.section, 138);
    if (std::string(c.what) == "filter value count past the bytes") {
      // The one filter's value count, just after the filter count.
      const size_t at = 2 + 395 + 6;
      bytes[at] = '\xff', bytes[at + 1] = '\xff', bytes[at + 2] = '\xff', bytes[at + 3] = '\x0f';
    }
    engine::PictureList read;
    EXPECT_EQ(Read(bytes, 138, read), c.list_result);
    if (c.list_result) {
      EXPECT_TRUE(cursor.overrun);
    }
  }
}

TEST_F(PictureSaveTest, TheWriterNeverWrapsItsSixteenBitFields) {
  engine::PictureList list;
  list.pictures.resize(32769);
  for (size_t i = 0; i < list.pictures.size(); ++i) {
    list.pictures[i].number = static_cast<int32_t>(i);
    list.pictures[i].fileName = "a.png";
  }
  list.pictures[0].fileName = std::string(32765, 'a') + "\xe7\xb5\xb5";  // the last character crosses the limit
  const std::string bytes = EngineBytes(list);
  ASSERT_EQ(reports.size(), 2u);
  engine::PictureList read;
  ASSERT_TRUE(Read(bytes, 138, read));
  ASSERT_EQ(read.pictures.size(), 32767u);
  EXPECT_EQ(read.pictures.back().number, 32766);  // the highest numbers were left out
  EXPECT_EQ(read.pictures[0].fileName, std::string(32765, 'a'));
}

// Read with its images, each kind of picture takes them back as its kind asks: a text picture
// is measured at the system's text speed; a shape needs no file; a sized file is read as a
// three-by-three frame and keeps its size; a divided image starts from the whole image's size;
// a cut holds the cell to its rectangle; a missing file leaves its picture not drawn; and a
// picture without a name is erased and dropped.
TEST_F(PictureSaveTest, ReadWithImagesEachKindTakesItsImageBack) {
  WriteImage("a.png", 64, 32);
  WriteImage("frame.png", 30, 30);
  WriteImage("odd.png", 45, 27);
  graphics.text_width_per_byte = 10;
  engine::GetSystemState().text_value = 777;
  struct Case {
    const char* what;
    PictureRecordContent record;
    int32_t stale, cell_w, cell_h, start_cell_w, start_cell_h, divisions_x, divisions_y, cells;
  };
  const auto record = [](int32_t number, const std::string& text, uint8_t text_picture, uint8_t sized,
                         int32_t dx, int32_t dy) {
    PictureRecordContent r;
    r.number = number;
    r.text = text;
    r.text_picture = text_picture;
    r.size_given = sized;
    r.basics[2] = dx;
    r.basics[3] = dy;
    return r;
  };
  std::vector<Case> cases = {
      {"text picture", record(1, "abcd", 1, 0, 1, 1), 0, 44, 22, 44, 22, 1, 1, 0},
      {"shape", record(2, "<SQUARE>", 0, 1, 40, 20), 0, 0, 0, 0, 0, 40, 20, 0},
      {"sized frame file", record(3, "frame.png", 0, 1, 41, 21), 0, 10, 10, 0, 0, 41, 21, 9},
      // An image's start cell size is the whole image's size.
      {"divided image", record(4, "a.png", 0, 0, 2, 1), 0, 32, 32, 64, 32, 2, 1, 2},
      {"cut image", record(5, "a.png", 0, 0, 2, 1), 0, 21, 11, 64, 32, 2, 1, 2},
      {"missing file", record(6, "none.png", 0, 0, 1, 1), 1, 0, 0, 0, 0, 1, 1, 0},
      {"nameless image", record(7, "", 0, 0, 1, 1), 1, 0, 0, 0, 0, 1, 1, 0},
      {"odd image in uneven cells", record(8, "odd.png", 0, 0, 2, 2), 0, 22, 13, 45, 27, 2, 2, 4},
  };
  cases[4].record.last = {0, -1, 1, 3, 21, 4, 11};
  PictureSectionContent section;
  for (const Case& c : cases) section.records.push_back(c.record);
  engine::SaveImageTextForm() = {138, true};
  const std::string bytes = WritePictureSection(section, 138);
  cursor.Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(list().ReadSaveSection(cursor, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::Picture* p = list().Find(c.record.number);
    if (c.record.text.empty()) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->imageStale, c.stale);
    EXPECT_EQ(p->cellWidth, c.cell_w);
    EXPECT_EQ(p->cellHeight, c.cell_h);
    EXPECT_EQ(p->startCellWidth, c.start_cell_w);
    EXPECT_EQ(p->startCellHeight, c.start_cell_h);
    EXPECT_EQ(p->divisionsX, c.divisions_x);
    EXPECT_EQ(p->divisionsY, c.divisions_y);
    EXPECT_EQ(p->CellCount(), c.cells);
  }
  EXPECT_EQ(list().Find(1)->textBox.textSpeed, 777);
  EXPECT_EQ(list().Find(1)->startCellHeight, 22);
  // Only the missing file was reported.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].detail.find("none.png"), std::string::npos);
  engine::GetSystemState().text_value = 1000000;
}

// No show command divides a picture into 10,000 cells or more: a save record that does is read
// through and left out, without its image being cut into a graph per cell, and the record after
// it reads on. 9,950 cells are taken back; a sized picture's size is no division count.
TEST_F(PictureSaveTest, ARecordOfTenThousandCellsIsLeftOutWithoutCuttingItsImage) {
  WriteImage("big.png", 200, 101);
  const auto record = [](int32_t number, const std::string& text, uint8_t sized, int32_t dx, int32_t dy) {
    PictureRecordContent r;
    r.number = number;
    r.text = text;
    r.size_given = sized;
    r.basics[2] = dx;
    r.basics[3] = dy;
    return r;
  };
  PictureSectionContent section;
  section.records = {record(1, "big.png", 0, 200, 50), record(2, "big.png", 0, 199, 50),
                     record(3, "<SQUARE>", 1, 200, 50), record(4, "big.png", 0, -200, -50),
                     record(5, "big.png", 0, 100, 101)};
  engine::SaveImageTextForm() = {138, true};
  const std::string bytes = WritePictureSection(section, 138);
  cursor.Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(list().ReadSaveSection(cursor, true));
  EXPECT_FALSE(cursor.overrun);
  EXPECT_EQ(list().Find(1), nullptr);
  ASSERT_NE(list().Find(2), nullptr);
  EXPECT_EQ(list().Find(2)->CellCount(), 9950);
  ASSERT_NE(list().Find(3), nullptr);
  EXPECT_EQ(list().Find(3)->divisionsX, 200);
  ASSERT_NE(list().Find(4), nullptr);
  EXPECT_EQ(list().Find(4)->CellCount(), 1);
  EXPECT_EQ(list().Find(5), nullptr);
  // The image for each of the two division requests, 9,950 cells and one whole cell: nothing
  // was loaded or cut for the two left out.
  EXPECT_EQ(graphs.live.size(), 2u + 9950u + 1u);
  EXPECT_TRUE(reports.empty());
}

// A save taken from the live list reads back into it with the same pictures.
TEST_F(PictureSaveTest, TheSectionCarriesTheLiveListThroughASaveAndALoad) {
  WriteImage("a.png", 64, 32);
  engine::PictureSetup s = picture_test::Shown(10, 20, 30);
  s.divisions_x = 2;
  list().ShowPicture({4, 5}, s, "a.png");
  engine::PictureSaveSection saved;
  saved.CopyFromLive();
  list().Clear(true);
  ASSERT_TRUE(list().pictures.empty());
  engine::BinaryCursor image;
  image.measure_only = true;
  saved.Write(image);
  const int32_t size = image.position;
  image.measure_only = false;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  saved.Write(image);
  image.position = 0;
  engine::PictureSaveSection loaded;
  ASSERT_TRUE(loaded.Read(image, true));
  loaded.CommitToLive();
  ASSERT_EQ(list().pictures.size(), 2u);
  const engine::Picture& p = list().pictures[1];
  EXPECT_EQ(p.number, 5);
  EXPECT_EQ(p.cellWidth, 32);
  EXPECT_EQ(p.imageStale, 0);
  EXPECT_EQ(p.moveFramesLeft, 30);
  EXPECT_EQ(p.CellCount(), 2);
}

}  // namespace picture_save_test

namespace picture_save_test {

// Draw calls of every band, frame after frame.
std::vector<std::string> Frames(shell_test_support::RecordingGraphics& graphics, int frames) {
  std::vector<std::string> out;
  for (int f = 0; f < frames; ++f) {
    graphics.calls.clear();
    engine::LivePictures().UpdateFrame();
    for (int band = -2; band <= 1; ++band) engine::LivePictures().DrawBand(band);
    for (const std::string& call : graphics.calls) out.push_back(std::to_string(f) + " " + call);
  }
  return out;
}

// The section holds targets and frame counts but no start values: a move cut by a save goes on
// to the same targets in the same frames, and from its end on every frame is the same.
TEST_F(PictureSaveTest, ASaveTakenMidMoveLoadsBackToTheSameFrames) {
  WriteImage("a.png", 64, 32);
  engine::PictureSetup s = picture_test::Shown(10, 20, 40);
  s.divisions_x = 2;
  s.tint = 150 * 65536 + 80 * 256 + 100;
  s.angle = 450;
  list().ShowPicture({-5, -5}, s, "a.png");
  list().ShowPicture({3, 4}, s, "a.png");
  engine::PictureMoveArgs move;
  move.frames = 30;
  move.opacity = 128;
  list().Find(3)->StartMove(200, 100, move);
  list().Find(4)->Erase(20, 0, 0);
  Frames(graphics, 10);
  engine::PictureSaveSection saved;
  saved.CopyFromLive();
  const std::vector<std::string> reference = Frames(graphics, 40);
  // The same pictures from the save, loaded with their images.
  engine::BinaryCursor image;
  image.measure_only = true;
  saved.Write(image);
  const int32_t size = image.position;
  image.measure_only = false;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  saved.Write(image);
  image.position = 0;
  engine::PictureSaveSection loaded;
  ASSERT_TRUE(loaded.Read(image, true));
  loaded.CommitToLive();
  // Graph handles differ after a reload: compare with the cells renamed in order.
  const auto renamed = [](std::vector<std::string> calls) {
    std::map<std::string, std::string> names;
    for (std::string& call : calls) {
      const size_t comma = call.rfind(',');
      const size_t before = comma == std::string::npos ? std::string::npos : call.rfind(',', comma - 1);
      if (call.find("stretch") == std::string::npos && call.find("pivot") == std::string::npos) continue;
      const std::string handle = call.substr(before + 1, comma - before - 1);
      names.emplace(handle, "g" + std::to_string(names.size()));
      call = call.substr(0, before + 1) + names[handle] + call.substr(comma);
    }
    return calls;
  };
  const auto from_frame = [](const std::vector<std::string>& calls, int first) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      if (std::stoi(call) >= first) out.push_back(call);
    }
    return out;
  };
  const std::vector<std::string> after = renamed(Frames(graphics, 40));
  EXPECT_EQ(from_frame(after, 30), from_frame(renamed(reference), 30));
  EXPECT_FALSE(from_frame(after, 30).empty());
}

// A text names a picture's text with its number: a string picture gives its coded text (codes
// still coded), an image picture its file name, and a number with no picture "<<NotFound>>".
TEST_F(PictureSaveTest, APicturesTextIsAStringPicturesCodedTextOrAnImagesFileName) {
  WriteImage("a.png", 8, 8);
  engine::PictureShow image;
  image.first = image.last = 7;
  image.name = "a.png";
  image.cells_x = image.cells_y = 1;
  engine::GetEventNeighbours().pictures->ShowPicture(image);
  engine::StringPictureShow words;
  words.first = words.last = 9;
  words.text = std::string("Hi \x01\x02\x14there");
  engine::GetEventNeighbours().pictures->ShowStringPicture(words);
  ASSERT_NE(list().Find(9), nullptr);
  EXPECT_EQ(engine::GetEventNeighbours().pictures->PictureText(9), words.text);
  EXPECT_EQ(engine::GetEventNeighbours().pictures->PictureText(7), "a.png");
  EXPECT_EQ(engine::GetEventNeighbours().pictures->PictureText(8), "<<NotFound>>");
}

TEST_F(PictureSaveTest, TheEngineWiresThePicturesIn) {
  WriteImage("a.png", 8, 8);
  engine::PictureShow show;
  show.first = show.last = 7;
  show.name = "a.png";
  show.cells_x = show.cells_y = 1;
  engine::GetEventNeighbours().pictures->ShowPicture(show);
  ASSERT_NE(list().Find(7), nullptr);
  EXPECT_EQ(engine::GetEventNeighbours().pictures->PictureText(7), "a.png");
  EXPECT_EQ(engine::GetEventNeighbours().pictures->PictureText(8), "<<NotFound>>");
  engine::Database cells;
  const std::unique_ptr<engine::SaveSectionState> section =
      engine::GetShellNeighbours().MakeSaveSection(engine::SaveSectionId::kPictures, cells);
  EXPECT_NE(dynamic_cast<engine::PictureSaveSection*>(section.get()), nullptr);
}

}  // namespace picture_save_test
