// The picture record: the default of every field, by its name, as a new record holds it; what
// the reset clears and what it keeps; and the sample index of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/pictures/picture.h"

namespace picture_record_test {

using engine::Picture;

// A field (or a group of fields the record's table names together) read as whole numbers.
struct Field {
  // The text is printed when a check fails, and the reset test also uses it as a key. That test
  // compares the whole string to pick out rows with kept values, so a renamed or regrouped row
  // must be renamed there too, or it will be checked as one that returns to its default.
  const char* name;
  // Gives the values in the order the name lists them. Lists and strings are read as their size,
  // so a change of content at the same length goes unnoticed.
  std::function<std::vector<double>(const Picture&)> read;
  // Must have as many entries as the reader returns, since vector equality compares the length
  // before the values.
  std::vector<double> fresh;  // the default of the record's table
};

// Copies the fixed array into a vector, the type the readers return, so four corner values can be
// compared or appended like the rest.
std::vector<double> Quad(const std::array<double, 4>& v) { return {v[0], v[1], v[2], v[3]}; }
// The explicit double() is required: inside braces, turning a non-constant int32_t into a double
// counts as narrowing and does not compile.
std::vector<double> Three(const std::array<int32_t, 3>& v) { return {double(v[0]), double(v[1]), double(v[2])}; }

// One table serves both tests: the first compares a new record with it, the second a record that
// was disturbed and then reset. It is built on the first call and lives until the program ends, so
// the returned reference stays valid. A field added here also needs a line in Disturb, or the
// reset check on it passes without proving anything.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      {"imageHandle", [](const Picture& p) { return std::vector<double>{double(p.imageHandle)}; }, {0}},
      {"previousImageHandle", [](const Picture& p) { return std::vector<double>{double(p.previousImageHandle)}; }, {0}},
      {"cellHandles", [](const Picture& p) { return std::vector<double>{double(p.cellHandles.size())}; }, {0}},
      {"loadedName", [](const Picture& p) { return std::vector<double>{double(p.loadedName.size())}; }, {0}},
      {"fileName", [](const Picture& p) { return std::vector<double>{double(p.fileName.size())}; }, {0}},
      {"targetX, startX, targetY, startY",
       [](const Picture& p) { return std::vector<double>{p.targetX, p.startX, p.targetY, p.startY}; }, {0, 0, 0, 0}},
      {"pattern, startPattern", [](const Picture& p) { return std::vector<double>{double(p.pattern), double(p.startPattern)}; },
       {1, 1}},
      {"targetOpacity, startOpacity",
       [](const Picture& p) { return std::vector<double>{double(p.targetOpacity), double(p.startOpacity)}; }, {0, 0}},
      {"targetBlend, startBlend",
       [](const Picture& p) { return std::vector<double>{double(p.targetBlend), double(p.startBlend)}; }, {0, 0}},
      {"moveFramesLeft", [](const Picture& p) { return std::vector<double>{double(p.moveFramesLeft)}; }, {0}},
      {"moveFrames", [](const Picture& p) { return std::vector<double>{double(p.moveFrames)}; }, {0}},
      {"targetAngle, startAngle",
       [](const Picture& p) { return std::vector<double>{double(p.targetAngle), double(p.startAngle)}; }, {0, 0}},
      {"cellWidth, startCellWidth, cellHeight, startCellHeight",
       [](const Picture& p) {
         return std::vector<double>{double(p.cellWidth), double(p.startCellWidth), double(p.cellHeight),
                                    double(p.startCellHeight)};
       },
       {0, 0, 0, 0}},
      {"targetZoomX, startZoomX, targetZoomY, startZoomY",
       [](const Picture& p) { return std::vector<double>{p.targetZoomX, p.startZoomX, p.targetZoomY, p.startZoomY}; },
       {100, 100, 100, 100}},
      {"targetTint, startTint",
       [](const Picture& p) {
         // Six values come out, the three of the target followed by the three of the start,
         // matching the order of the name.
         std::vector<double> v = Three(p.targetTint);
         for (double c : Three(p.startTint)) v.push_back(c);
         return v;
       },
       {0, 0, 0, 0, 0, 0}},
      {"loopShiftX, loopShiftY",
       [](const Picture& p) { return std::vector<double>{double(p.loopShiftX), double(p.loopShiftY)}; }, {0, 0}},
      {"targetCornerX, startCornerX, targetCornerY, startCornerY",
       [](const Picture& p) {
         // Sixteen values come out, four arrays of four in the order of the name. The default is
         // written with parentheses because (16, 0) means sixteen zeros, while braces would make a
         // list of the two numbers 16 and 0. The same holds for the other defaults written as a
         // count.
         std::vector<double> v;
         // Walks over pointers so the arrays are not copied into the list. All four must have the
         // same type for the braced list to be deduced.
         for (const auto* c : {&p.targetCornerX, &p.startCornerX, &p.targetCornerY, &p.startCornerY})
           for (double x : Quad(*c)) v.push_back(x);
         return v;
       },
       std::vector<double>(16, 0)},
      {"cornerMode", [](const Picture& p) { return std::vector<double>{double(p.cornerMode)}; }, {0}},
      {"delayedTexts", [](const Picture& p) { return std::vector<double>{double(p.delayedTexts.size())}; }, {0}},
      {"delayedOps", [](const Picture& p) { return std::vector<double>{double(p.delayedOps.size())}; }, {0}},
      {"isTextPicture", [](const Picture& p) { return std::vector<double>{double(p.isTextPicture)}; }, {0}},
      {"sizeGiven", [](const Picture& p) { return std::vector<double>{double(p.sizeGiven)}; }, {0}},
      {"mapLinked", [](const Picture& p) { return std::vector<double>{double(p.mapLinked)}; }, {0}},
      {"tileFrameEdges", [](const Picture& p) { return std::vector<double>{double(p.tileFrameEdges)}; }, {0}},
      {"anchor, startAnchor", [](const Picture& p) { return std::vector<double>{double(p.anchor), double(p.startAnchor)}; },
       {0, 0}},
      {"number", [](const Picture& p) { return std::vector<double>{double(p.number)}; }, {-1}},
      {"divisionsX, divisionsY",
       [](const Picture& p) { return std::vector<double>{double(p.divisionsX), double(p.divisionsY)}; }, {1, 1}},
      {"erasing", [](const Picture& p) { return std::vector<double>{double(p.erasing)}; }, {0}},
      {"hidden", [](const Picture& p) { return std::vector<double>{double(p.hidden)}; }, {0}},
      {"imageStale", [](const Picture& p) { return std::vector<double>{double(p.imageStale)}; }, {1}},
      {"drawnLeft, drawnRight, drawnTop, drawnBottom",
       [](const Picture& p) { return std::vector<double>{p.drawnLeft, p.drawnRight, p.drawnTop, p.drawnBottom}; },
       {-100, -100, -100, -100}},
      {"flashColor, flashFrames, flashFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.flashColor), double(p.flashFrames), double(p.flashFramesLeft)};
       },
       {0, 0, 0}},
      {"peakFlashColor, peakFlashFrames, peakFlashFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.peakFlashColor), double(p.peakFlashFrames), double(p.peakFlashFramesLeft)};
       },
       {0, 0, 0}},
      {"targetToneColor, startToneColor, toneFrames, toneFramesLeft",
       [](const Picture& p) {
         // The two colours start at 0x646464, which is 100 in each of the three low bytes and not
         // zero. The two frame counts start at 0.
         return std::vector<double>{double(p.targetToneColor), double(p.startToneColor), double(p.toneFrames),
                                    double(p.toneFramesLeft)};
       },
       {0x646464, 0x646464, 0, 0}},
      {"targetShiftX, startShiftX, targetShiftY, startShiftY, shiftFrames, shiftFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.targetShiftX), double(p.startShiftX), double(p.targetShiftY),
                                    double(p.startShiftY),  double(p.shiftFrames), double(p.shiftFramesLeft)};
       },
       std::vector<double>(6, 0)},
      {"shakeX, shakeY, shakeCount, shakeHalfPeriod, shakeCountdown",
       [](const Picture& p) {
         return std::vector<double>{double(p.shakeX), double(p.shakeY), double(p.shakeCount), double(p.shakeHalfPeriod),
                                    double(p.shakeCountdown)};
       },
       std::vector<double>(5, 0)},
      {"targetZoomCentreX, startZoomCentreX, targetZoomCentreY, startZoomCentreY, targetZoomPercent, "
       "startZoomPercent, zoomFrames, zoomFramesLeft",
       [](const Picture& p) {
         // The two percents, fifth and sixth in the row, start at 100. The centres and the frame
         // counts start at 0.
         return std::vector<double>{double(p.targetZoomCentreX), double(p.startZoomCentreX), double(p.targetZoomCentreY),
                                    double(p.startZoomCentreY),  double(p.targetZoomPercent), double(p.startZoomPercent),
                                    double(p.zoomFrames),        double(p.zoomFramesLeft)};
       },
       {0, 0, 0, 0, 100, 100, 0, 0}},
      {"blinkColor, blinkPeriod, blinkPhase, blinkMode",
       [](const Picture& p) {
         return std::vector<double>{double(p.blinkColor), double(p.blinkPeriod), double(p.blinkPhase), double(p.blinkMode)};
       },
       {0, 0, 0, 0}},
      {"pulseZoomX, pulseZoomY, pulseCountdown, pulseHalfPeriod, pulseRest",
       [](const Picture& p) {
         return std::vector<double>{double(p.pulseZoomX), double(p.pulseZoomY), double(p.pulseCountdown),
                                    double(p.pulseHalfPeriod), double(p.pulseRest)};
       },
       std::vector<double>(5, 0)},
      {"animFirst, animLast, animCountdown, animInterval, animMode, animCurrent",
       [](const Picture& p) {
         return std::vector<double>{double(p.animFirst),    double(p.animLast), double(p.animCountdown),
                                    double(p.animInterval), double(p.animMode), double(p.animCurrent)};
       },
       std::vector<double>(6, 0)},
      {"targetPivotX, startPivotX, targetPivotY, startPivotY, pivotFrames, pivotFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.targetPivotX), double(p.startPivotX), double(p.targetPivotY),
                                    double(p.startPivotY),  double(p.pivotFrames), double(p.pivotFramesLeft)};
       },
       std::vector<double>(6, 0)},
      {"targetExtraZoomX, startExtraZoomX, targetExtraZoomY, startExtraZoomY, extraZoomFrames, extraZoomFramesLeft",
       [](const Picture& p) {
         // The four zooms start at 100 and the two frame counts at 0, so a record whose zooms came
         // up as 0 fails here.
         return std::vector<double>{double(p.targetExtraZoomX), double(p.startExtraZoomX), double(p.targetExtraZoomY),
                                    double(p.startExtraZoomY),  double(p.extraZoomFrames), double(p.extraZoomFramesLeft)};
       },
       {100, 100, 100, 100, 0, 0}},
      {"targetExtraAngle, startExtraAngle, extraAngleFrames, extraAngleFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.targetExtraAngle), double(p.startExtraAngle), double(p.extraAngleFrames),
                                    double(p.extraAngleFramesLeft)};
       },
       {0, 0, 0, 0}},
      {"targetExtraOpacity, startExtraOpacity, extraOpacityFrames, extraOpacityFramesLeft",
       [](const Picture& p) {
         return std::vector<double>{double(p.targetExtraOpacity), double(p.startExtraOpacity),
                                    double(p.extraOpacityFrames), double(p.extraOpacityFramesLeft)};
       },
       {0, 0, 0, 0}},
      {"shownByMap, shownByEvent, shownByCommonEvent, shownByLine",
       [](const Picture& p) {
         // These four start at -1, not 0, which keeps an unset value distinct from a number 0. The
         // movedBy row below follows the same rule.
         return std::vector<double>{double(p.shownByMap), double(p.shownByEvent), double(p.shownByCommonEvent),
                                    double(p.shownByLine)};
       },
       {-1, -1, -1, -1}},
      {"movedByMap, movedByEvent, movedByCommonEvent, movedByLine",
       [](const Picture& p) {
         return std::vector<double>{double(p.movedByMap), double(p.movedByEvent), double(p.movedByCommonEvent),
                                    double(p.movedByLine)};
       },
       {-1, -1, -1, -1}},
      {"shapeKind", [](const Picture& p) { return std::vector<double>{double(p.shapeKind)}; }, {-1}},
      {"shapeVariant", [](const Picture& p) { return std::vector<double>{double(p.shapeVariant)}; }, {-1}},
      {"shapeFilled", [](const Picture& p) { return std::vector<double>{double(p.shapeFilled)}; }, {1}},
      {"pointSampling", [](const Picture& p) { return std::vector<double>{double(p.pointSampling)}; }, {0}},
      // The volume and rate are the loader's to set; the record starts them at their neutral 100.
      {"moviePosition, movieState, movieLoop, movieVolume, movieRate",
       [](const Picture& p) {
         // This row mixes two behaviours under reset: the first three values return to -1, -1 and
         // 0, while the volume and the rate keep what they held. That is why the reset test gives
         // it a branch of its own.
         return std::vector<double>{double(p.moviePosition), double(p.movieState), double(p.movieLoop),
                                    double(p.movieVolume), double(p.movieRate)};
       },
       {-1, -1, 0, 100, 100}},
      {"movieSettingsChanged", [](const Picture& p) { return std::vector<double>{double(p.movieSettingsChanged)}; }, {0}},
      {"extraZoomActive, extraAngleActive, pivotActive",
       [](const Picture& p) {
         return std::vector<double>{double(p.extraZoomActive), double(p.extraAngleActive), double(p.pivotActive)};
       },
       {0, 0, 0}},
      {"filters", [](const Picture& p) { return std::vector<double>{double(p.filters.size())}; }, {0}},
      {"filteredHandle, unfilteredHandle",
       [](const Picture& p) { return std::vector<double>{double(p.filteredHandle), double(p.unfilteredHandle)}; },
       {-1, -1}},
      {"unfilteredCells", [](const Picture& p) { return std::vector<double>{double(p.unfilteredCells.size())}; }, {0}},
      {"maskedDraw", [](const Picture& p) { return std::vector<double>{double(p.maskedDraw)}; }, {0}},
      {"screenshotKind", [](const Picture& p) { return std::vector<double>{double(p.screenshotKind)}; }, {0}},
      {"cutOn, cutX, cutWidth, cutY, cutHeight",
       [](const Picture& p) {
         return std::vector<double>{double(p.cutOn), double(p.cutX), double(p.cutWidth), double(p.cutY),
                                    double(p.cutHeight)};
       },
       std::vector<double>(5, 0)},
      {"isMovie", [](const Picture& p) { return std::vector<double>{double(p.isMovie)}; }, {0}},
  };
  return fields;
}

// Every value of the record set away from its default, the lists filled and the names given.
void Disturb(Picture& p) {
  // Adds 7, so a field at its default always ends up different: 0 becomes 7, -1 becomes 6, 100
  // becomes 107. A uint8_t is promoted to int by the addition, and the cast brings the sum back to
  // the field's own type, so one lambda serves bytes, whole numbers and doubles.
  const auto bump = [](auto& v) { v = static_cast<std::remove_reference_t<decltype(v)>>(v + 7); };
  // The pointers in a braced list must all share one type, which is why the fields are split over
  // several loops. A new field of this type belongs in this list as well as in the table.
  for (auto* v : {&p.imageHandle, &p.previousImageHandle, &p.pattern, &p.startPattern, &p.targetOpacity,
                  &p.startOpacity, &p.targetBlend, &p.startBlend, &p.moveFramesLeft, &p.moveFrames, &p.targetAngle,
                  &p.startAngle, &p.cellWidth, &p.startCellWidth, &p.cellHeight, &p.startCellHeight, &p.loopShiftX,
                  &p.loopShiftY, &p.number, &p.divisionsX, &p.divisionsY, &p.flashColor, &p.flashFrames,
                  &p.flashFramesLeft, &p.peakFlashColor, &p.peakFlashFrames, &p.peakFlashFramesLeft,
                  &p.targetToneColor, &p.startToneColor, &p.toneFrames, &p.toneFramesLeft, &p.targetShiftX,
                  &p.startShiftX, &p.targetShiftY, &p.startShiftY, &p.shiftFrames, &p.shiftFramesLeft, &p.shakeX,
                  &p.shakeY, &p.shakeCount, &p.shakeHalfPeriod, &p.shakeCountdown, &p.targetZoomCentreX,
                  &p.startZoomCentreX, &p.targetZoomCentreY, &p.startZoomCentreY, &p.targetZoomPercent,
                  &p.startZoomPercent, &p.zoomFrames, &p.zoomFramesLeft, &p.blinkColor, &p.blinkPeriod,
                  &p.blinkPhase, &p.blinkMode, &p.pulseZoomX, &p.pulseZoomY, &p.pulseCountdown,
                  &p.pulseHalfPeriod, &p.pulseRest, &p.animFirst, &p.animLast, &p.animCountdown, &p.animInterval,
                  &p.animMode, &p.animCurrent, &p.targetPivotX, &p.startPivotX, &p.targetPivotY, &p.startPivotY,
                  &p.pivotFrames, &p.pivotFramesLeft, &p.targetExtraZoomX, &p.startExtraZoomX,
                  &p.targetExtraZoomY, &p.startExtraZoomY, &p.extraZoomFrames, &p.extraZoomFramesLeft,
                  &p.targetExtraAngle, &p.startExtraAngle, &p.extraAngleFrames, &p.extraAngleFramesLeft,
                  &p.targetExtraOpacity, &p.startExtraOpacity, &p.extraOpacityFrames, &p.extraOpacityFramesLeft,
                  &p.shownByMap, &p.shownByEvent, &p.shownByCommonEvent, &p.shownByLine, &p.movedByMap,
                  &p.movedByEvent, &p.movedByCommonEvent, &p.movedByLine, &p.shapeKind, &p.shapeVariant,
                  &p.shapeFilled, &p.pointSampling, &p.moviePosition, &p.movieState, &p.movieLoop, &p.movieVolume, &p.movieRate,
                  &p.movieSettingsChanged, &p.filteredHandle, &p.unfilteredHandle, &p.maskedDraw,
                  &p.screenshotKind, &p.cutOn, &p.cutX, &p.cutWidth, &p.cutY, &p.cutHeight, &p.isMovie}) {
    bump(*v);
  }
  // The doubles have their own loop. A zoom goes from 100 to 107, a drawn edge from -100 to -93.
  for (double* v : {&p.targetX, &p.startX, &p.targetY, &p.startY, &p.targetZoomX, &p.startZoomX, &p.targetZoomY,
                    &p.startZoomY, &p.drawnLeft, &p.drawnRight, &p.drawnTop, &p.drawnBottom}) {
    bump(*v);
  }
  // Arrays are bumped element by element, so a reset that cleared just the first entry would still
  // be caught.
  for (auto* v : {&p.targetTint, &p.startTint})
    for (int32_t& c : *v) bump(c);
  // The two drawn corner arrays have no row in the table. They are disturbed here because the
  // reset test checks them separately at its end.
  for (auto* v : {&p.targetCornerX, &p.startCornerX, &p.targetCornerY, &p.startCornerY, &p.drawnCornerX,
                  &p.drawnCornerY})
    for (double& c : *v) bump(c);
  // Byte-sized fields start at 0 or 1 and so become 7 or 8, well inside the range of uint8_t. They
  // serve to show a change and need not be meaningful settings.
  for (uint8_t* v : {&p.cornerMode, &p.isTextPicture, &p.sizeGiven, &p.mapLinked, &p.tileFrameEdges, &p.erasing,
                     &p.hidden, &p.imageStale, &p.extraZoomActive, &p.extraAngleActive, &p.pivotActive}) {
    bump(*v);
  }
  bump(p.anchor);
  bump(p.startAnchor);
  // From here on the lists and strings are made non-empty. The table sees their size alone, so any
  // length other than 0 is enough to tell a kept one from a cleared one.
  p.cellHandles = {1, 2};
  p.loadedName = "kept.png";
  p.fileName = "kept.png";
  p.delayedOps = {{1, 2}};
  p.delayedTexts = {"kept"};
  p.filters = {{3, 0, 0, 0, 0}};
  p.unfilteredCells = {4};
  // The text box has no row in the table either, so both tests look at its text directly.
  p.textBox.text = "kept";
}

TEST(PictureRecord, ANewRecordHoldsTheDefaultOfEveryField) {
  // Built without arguments, so the values read below come from the record's own construction.
  const Picture p;
  // EXPECT rather than ASSERT lets the loop go on after a wrong default, so one run names all the
  // rows that differ.
  for (const Field& f : Fields()) EXPECT_EQ(f.read(p), f.fresh) << f.name;
  EXPECT_TRUE(p.textBox.text.empty());
}

// The reset (the constructor's) brings every field of the table back to its default and
// empties the queue of delayed operations, but keeps the text box, the cells, the two names,
// the delayed texts, the filters, the kept cells, the start corners and the drawn corners.
TEST(PictureRecord, TheResetClearsTheTableAndKeepsTheListsItNames) {
  Picture p;
  Disturb(p);
  // The copy must be taken between the disturbing and the reset: it is the yardstick for whatever
  // the reset has to leave alone.
  const Picture disturbed = p;
  p.Reset();
  // Rows named here must come through the reset unchanged. The delayed operations are left out on
  // purpose, as their queue is emptied and so falls under the default check.
  const std::vector<std::string> kept = {"cellHandles", "loadedName", "fileName", "delayedTexts", "filters",
                                         "unfilteredCells", "movieVolume", "movieRate"};
  // Each row takes one of three ways: a row with both cleared and kept values has its own branch,
  // a row named in the kept list must equal the copy, and the rest must be back at their defaults.
  for (const Field& f : Fields()) {
    // Made a std::string so that == compares the characters and not the addresses of two literals.
    const std::string name = f.name;
    if (name == "targetCornerX, startCornerX, targetCornerY, startCornerY") {
      // The targets were 7 after the disturbing and must be 0 again, while the start corners below
      // must still hold their 7.
      EXPECT_EQ(Quad(p.targetCornerX), std::vector<double>(4, 0));
      EXPECT_EQ(Quad(p.targetCornerY), std::vector<double>(4, 0));
      EXPECT_EQ(Quad(p.startCornerX), Quad(disturbed.startCornerX));
      EXPECT_EQ(Quad(p.startCornerY), Quad(disturbed.startCornerY));
    } else if (name == "moviePosition, movieState, movieLoop, movieVolume, movieRate") {
      // The loader's two values stay as the loader left them.
      EXPECT_EQ(f.read(p), (std::vector<double>{-1, -1, 0, 107, 107}));
    } else if (std::find(kept.begin(), kept.end(), name) != kept.end()) {
      EXPECT_EQ(f.read(p), f.read(disturbed)) << name;
      // Guards the check above it: if Disturb had left this row at its default, a reset that
      // cleared it would look the same as one that kept it.
      EXPECT_NE(f.read(p), f.fresh) << name;
    } else {
      // Relies on Disturb having moved the row away from its default beforehand.
      EXPECT_EQ(f.read(p), f.fresh) << name;
    }
  }
  // With no default in the table to compare with, the drawn corners are held against the copy
  // alone.
  EXPECT_EQ(Quad(p.drawnCornerX), Quad(disturbed.drawnCornerX));
  EXPECT_EQ(Quad(p.drawnCornerY), Quad(disturbed.drawnCornerY));
  EXPECT_EQ(p.textBox.text, "kept");
}

// Entry i of the sample index is the number at count x (i + 1) / 32; an empty list keeps the
// old entries (FindPosition then walks from 0) and a clear sets them to 0. Lists of 31 records or
// fewer (and odd sizes) sample some positions more than once and still find every number.
TEST(PictureRecord, TheSampleIndexTakesEveryThirtySecondNumber) {
  // The sizes cover fewer records than samples (1 and 7), as many as samples (31), an exact
  // multiple of 32 (64) and a larger size that does not divide evenly (101).
  for (const size_t size : {size_t{1}, size_t{7}, size_t{31}, size_t{64}, size_t{101}}) {
    SCOPED_TRACE(size);
    // A new list for each size, so no samples are carried over from the one before.
    engine::PictureList list;
    for (size_t i = 0; i < size; ++i) {
      // Records go straight into the container, past the list's own methods, so RebuildIndex has
      // to run before count and the samples can be relied on.
      list.pictures.emplace_back();
      // Numbers run 1, 4, 7 and so on: ascending, with gaps, so that 3 x i is always a missing
      // number just below record i.
      list.pictures.back().number = static_cast<int32_t>(3 * i + 1);
    }
    list.RebuildIndex();
    EXPECT_EQ(list.count, static_cast<int32_t>(size));
    for (size_t i = 0; i < 31; ++i) {
      // Multiplying before dividing matters, as 7 / 32 alone would be 0. With 7 records, entries 0
      // to 3 all sample position 0 and entry 4 samples 35 / 32 = 1. With 64, entry 0 samples
      // position 2 (number 7) and entry 30 position 62 (number 187). As i + 1 stays below 32, the
      // position is always inside the list.
      EXPECT_EQ(list.sampleIndex[i], list.pictures[size * (i + 1) / 32].number) << i;
    }
    for (size_t i = 0; i < size; ++i) {
      EXPECT_EQ(list.FindPosition(static_cast<int32_t>(3 * i + 1)), i);  // present: its own place
      // With i = 2 the number 6 lies between 4 and 7, so the answer is 2, where it would be
      // inserted. With i = 0 the number 0 is below them all and gives 0.
      EXPECT_EQ(list.FindPosition(static_cast<int32_t>(3 * i)), i);      // missing: the next one's
    }
    // Beyond the last number the answer is one past the end, so a caller must compare it with the
    // size before using it as an index. With 7 records the last number is 19, and 26 gives 7.
    EXPECT_EQ(list.FindPosition(static_cast<int32_t>(3 * size + 5)), size);
    // Held by value, so the rebuild below cannot change it along with the list's own array.
    const std::array<int32_t, 31> before = list.sampleIndex;
    list.pictures.clear();
    list.RebuildIndex();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.sampleIndex, before);
    // The old samples are still there and must not steer the search: after the list of one record
    // they are all 1, below the 5 asked for, yet the answer has to be 0.
    EXPECT_EQ(list.FindPosition(5), 0u);
    list.Clear(false);
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the template brackets.
    EXPECT_EQ(list.sampleIndex, (std::array<int32_t, 31>{}));
  }
}

}  // namespace picture_record_test
