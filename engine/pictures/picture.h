#pragma once
// Picture: one shown picture, with a start and a target value for every animated property, its
// effects and its filters. PictureList: the shown pictures sorted by number, with a 31-entry
// sample index that shortens the lookup of a number.
//
// Graph handles are owned by the picture image cache (picture_images.h), shared by every
// picture that shows the same file with the same divisions, except the private filtered copy
// and its cells, which the picture owns (ReleaseFilterCopy).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/text_sound/text_box.h"

namespace engine {

class BinaryCursor;

// Picture blend indices and the values that keep a current setting.
inline constexpr int32_t kPictureKeep = -1000000;
inline constexpr int32_t kPictureKeepBlend = 15;
inline constexpr int32_t kPictureKeepTintBit = 0x1000000;

// Delayed operation types.
enum PictureDelayed : int32_t {
  kDelayedSetupImage = 0,
  kDelayedSetupText = 1,
  kDelayedMove = 2,
  kDelayedErase = 3,
  kDelayedSetupSized = 4,
  kDelayedSetupCorners = 5,
  kDelayedMoveCorners = 6,
};

// Arguments of the set-ups (SetupImage, SetupImageExtended, SetupText) and of the moves.
struct PictureSetup {
  int32_t divisions_x = 1, divisions_y = 1;
  int32_t x = 0, y = 0;
  std::array<int32_t, 8> corners{};  // x1, y1 .. x4, y4 of the four-corner set-up
  int32_t pattern = 1, opacity = 255;
  int32_t option = 0;  // blend in bits 0..3, 0x100 map link, 0x200 tiled frame edges
  int32_t frames = 0;
  int32_t zoom_x = 100, zoom_y = 100, angle = 0;
  int32_t anchor = 0;
  int32_t tint = 6579300;
  int32_t delay = 0;
  int32_t relative = 0;
  int32_t kind = 0;  // 4 sized, 5 four corners, else divided
};

struct PictureMoveArgs {
  std::array<int32_t, 8> corners{};  // for MoveCorners; x, y are corners[0], corners[1] for StartMove
  int32_t pattern = kPictureKeep, opacity = kPictureKeep, blend = kPictureKeepBlend;
  int32_t frames = 0;
  int32_t zoom_x = kPictureKeep, zoom_y = kPictureKeep, angle = kPictureKeep;
  int32_t tint = kPictureKeepTintBit;
  int32_t delay = 0;
  int32_t relative = 0;
};

class Picture {
 public:
  Picture();
  // Every field back to its default; keeps the text box, the lists the table names and the
  // corner starts and drawn corners.
  void Reset();

  // Set-up (picture_setup.cpp).
  void SetupImage(const PictureSetup& setup, const std::string& name);
  void SetupImageExtended(const PictureSetup& setup, const std::string& name);
  void SetupText(const PictureSetup& setup, const std::string& text);

  // Motion (picture_motion.cpp).
  void StartMove(int32_t x, int32_t y, const PictureMoveArgs& move);
  void MoveCorners(const PictureMoveArgs& move);
  void Erase(int32_t frames, int32_t delay, int32_t colour);
  void FinishErase();
  void UpdateFrame();
  // The same with the frame step given (the list reads it once for all pictures).
  void UpdateFrame(int32_t step);
  int32_t CurrentValue(int32_t kind) const;
  // The current position of corner i (0 to 3) of a picture placed by its corners, along the
  // running move, without the map scroll.
  int32_t CurrentCornerX(size_t i) const;
  int32_t CurrentCornerY(size_t i) const;

  // Drawing (picture_draw.cpp).
  void Draw();

  // Effects and filters (picture_effects.cpp).
  void ApplyEffect(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames);
  void ApplyFilter(const std::vector<int32_t>& entry);
  void MakeFilterCopy();
  void ReleaseFilterCopy();

  // Save section (picture_save.cpp).
  void WriteSaveSection(BinaryCursor& cursor) const;
  bool ReadSaveSection(BinaryCursor& cursor, bool load_images);

  // The number of cells; the cell of a pattern from 1, or -1 past the cells.
  int32_t CellCount() const { return static_cast<int32_t>(cellHandles.size()); }

  int32_t imageHandle = 0;
  int32_t previousImageHandle = 0;
  double targetX = 0, startX = 0, targetY = 0, startY = 0;
  int32_t pattern = 1, startPattern = 1;
  int32_t targetOpacity = 0, startOpacity = 0;
  int32_t targetBlend = 0, startBlend = 0;
  int32_t moveFramesLeft = 0, moveFrames = 0;
  int32_t targetAngle = 0, startAngle = 0;
  int32_t cellWidth = 0, startCellWidth = 0, cellHeight = 0, startCellHeight = 0;
  double targetZoomX = 100, startZoomX = 100, targetZoomY = 100, startZoomY = 100;
  std::array<int32_t, 3> targetTint{}, startTint{};
  int32_t loopShiftX = 0, loopShiftY = 0;
  std::array<double, 4> targetCornerX{}, startCornerX{}, targetCornerY{}, startCornerY{};
  uint8_t cornerMode = 0;
  std::vector<std::vector<int32_t>> delayedOps;
  uint8_t isTextPicture = 0;
  uint8_t sizeGiven = 0;
  uint8_t mapLinked = 0;
  uint8_t tileFrameEdges = 0;
  int16_t anchor = 0, startAnchor = 0;
  int32_t number = -1;
  int32_t divisionsX = 1, divisionsY = 1;
  uint8_t erasing = 0;
  uint8_t hidden = 0;
  uint8_t imageStale = 1;
  double drawnLeft = -100, drawnRight = -100, drawnTop = -100, drawnBottom = -100;
  std::array<double, 4> drawnCornerX{}, drawnCornerY{};
  int32_t flashColor = 0, flashFrames = 0, flashFramesLeft = 0;
  int32_t peakFlashColor = 0, peakFlashFrames = 0, peakFlashFramesLeft = 0;
  int32_t targetToneColor = 0x646464, startToneColor = 0x646464, toneFrames = 0, toneFramesLeft = 0;
  int32_t targetShiftX = 0, startShiftX = 0, targetShiftY = 0, startShiftY = 0, shiftFrames = 0,
          shiftFramesLeft = 0;
  int32_t shakeX = 0, shakeY = 0, shakeCount = 0, shakeHalfPeriod = 0, shakeCountdown = 0;
  int32_t targetZoomCentreX = 0, startZoomCentreX = 0, targetZoomCentreY = 0, startZoomCentreY = 0,
          targetZoomPercent = 100, startZoomPercent = 100, zoomFrames = 0, zoomFramesLeft = 0;
  int32_t blinkColor = 0, blinkPeriod = 0, blinkPhase = 0, blinkMode = 0;
  int32_t pulseZoomX = 0, pulseZoomY = 0, pulseCountdown = 0, pulseHalfPeriod = 0, pulseRest = 0;
  int32_t animFirst = 0, animLast = 0, animCountdown = 0, animInterval = 0, animMode = 0, animCurrent = 0;
  int32_t targetPivotX = 0, startPivotX = 0, targetPivotY = 0, startPivotY = 0, pivotFrames = 0,
          pivotFramesLeft = 0;
  int32_t targetExtraZoomX = 100, startExtraZoomX = 100, targetExtraZoomY = 100, startExtraZoomY = 100,
          extraZoomFrames = 0, extraZoomFramesLeft = 0;
  int32_t targetExtraAngle = 0, startExtraAngle = 0, extraAngleFrames = 0, extraAngleFramesLeft = 0;
  int32_t targetExtraOpacity = 0, startExtraOpacity = 0, extraOpacityFrames = 0, extraOpacityFramesLeft = 0;
  int32_t shownByMap = -1, shownByEvent = -1, shownByCommonEvent = -1, shownByLine = -1;
  int32_t movedByMap = -1, movedByEvent = -1, movedByCommonEvent = -1, movedByLine = -1;
  int32_t shapeKind = -1;
  int32_t shapeVariant = -1;
  int32_t shapeFilled = 1;
  int32_t pointSampling = 0;
  int32_t moviePosition = -1, movieState = -1, movieLoop = 0, movieVolume = 100, movieRate = 100;
  int32_t movieSettingsChanged = 0;
  uint8_t extraZoomActive = 0, extraAngleActive = 0, pivotActive = 0;
  int32_t filteredHandle = -1, unfilteredHandle = -1;
  int32_t maskedDraw = 0;
  int32_t screenshotKind = 0;
  int32_t cutOn = 0, cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
  int32_t isMovie = 0;

  // The lists, names and the text box, behind the values every frame reads.
  TextBox textBox;
  std::vector<int32_t> cellHandles;
  std::string loadedName;
  std::string fileName;
  std::vector<std::string> delayedTexts;
  std::vector<std::vector<int32_t>> filters;
  std::vector<int32_t> unfilteredCells;

 private:
  // The shared step of the three set-ups: the running move is cut at this moment.
  void FreezeMoveForSetup();
  // The corners of a picture placed by them start where a running corner move stands (its
  // targets when none runs), taken before the set-up cuts the move.
  void FreezeCornersForSetup();
  void SetTargets(const PictureSetup& setup);
  void StartAsFirstImage(const PictureSetup& setup);
  bool PatternCheckFails();
  void FreezeMove();
  void MeasureText();
  void SetupImageBody(const PictureSetup& setup, std::string name);
  void StepEffects();
  void StepMovie();
  void CornersFromRectangle();
  // The effect fields back to their defaults, the active switches off.
  void ClearEffects();
  // The image of a divided picture (a screenshot is captured first); false leaves it hidden.
  bool LoadDivided(int32_t dx, int32_t dy, const std::string& name);
  // The same after reading a cut rectangle ("<CUT/X" a "-" b "/Y" c "-" d ">" and the file name)
  // off the name, which is left naming the file; the cut is then held inside one cell.
  bool LoadCutOrDivided(int32_t dx, int32_t dy, std::string& name);
  // The picture shows `name` from now on: the name it gave up may be released.
  void TakeName(const std::string& name);
  // The image's movie plays again from its top.
  void RestartMovie();
  void DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t scale);
  void DrawFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t scale, double angle);
};

// A range of picture numbers (inclusive).
struct PictureRange {
  int32_t first = 0, last = 0;
};

class PictureList {
 public:
  // The position of the first picture whose number is not below `number` (the list size when
  // there is none).
  size_t FindPosition(int32_t number) const;
  void RebuildIndex();
  // Destroys every picture; with release_images also empties the picture image cache.
  void Clear(bool release_images);
  // The picture numbered `number`, or null.
  Picture* Find(int32_t number);

  // The show operations: the pictures of the range are found or inserted and set up; a range
  // of more than 100,000 numbers is reported and refused.
  void ShowPicture(PictureRange range, const PictureSetup& setup, const std::string& name);
  void ShowPictureExtended(PictureRange range, const PictureSetup& setup, const std::string& name);
  void ShowStringPicture(PictureRange range, const PictureSetup& setup, const std::string& text);

  void UpdateFrame();
  // Band 0: numbers 0..99,999; 1: 100,000 and above; -1: -99,999..-1; -2: -100,000 and below.
  void DrawBand(int32_t band);
  void ApplyEffect(PictureRange range, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames);
  void CopyPicture(PictureRange range, int32_t source, bool move);

  // The whole section: the pictures numbered highest past 32,767 records are left out, and
  // reported.
  void WriteSaveSection(BinaryCursor& cursor) const;
  bool ReadSaveSection(BinaryCursor& cursor, bool load_images);

  std::vector<Picture> pictures;
  int32_t count = 0;
  std::array<int32_t, 31> sampleIndex{};

 private:
  template <typename SetUp>
  void ShowRange(PictureRange range, SetUp set_up);
};

// The text of live picture `number` for "\pic[": a text picture's text, else its file name;
// "<<NotFound>>" without such a picture.
std::string PictureTextOf(int32_t number);

// The live list, held by the engine's records.
PictureList& LivePictures();
PictureList* BindLivePictures(PictureList* list);

// The current value of a move pair: target + (start - target) x left / total, in integers.
int32_t InterpolateInt(int32_t start, int32_t target, int32_t left, int32_t total);
double InterpolateDouble(double start, double target, int32_t left, int32_t total);
// A packed tint channel value 0..200 as its offset trunc((v - 100) x 2.55).
int32_t TintOffset(int32_t channel);
// The offset of an anchor (0 top-left .. 6 bottom centre) into a w x h rectangle.
void PictureAnchorOffset(int32_t anchor, double w, double h, double& x, double& y);
// The same in whole numbers, the halves truncated.
void PictureAnchorOffsetInt(int32_t anchor, int32_t w, int32_t h, int32_t& x, int32_t& y);
// A double truncated toward zero, held to the 32-bit range; a 64-bit value held to it.
int32_t TruncToInt32(double value);
int32_t ClampToInt32(int64_t value);
// A quarter of the map scroll, truncated: the scroll in game pixels on one axis.
int32_t MapScrollPixels(bool horizontal);
void TintFromPacked(int32_t tint, std::array<int32_t, 3>& out);

}  // namespace engine
