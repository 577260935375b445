// The player and its followers: the follow trail and its spacing, lockstep, the touch before the
// step, arrival and confirm starts (also across a counter), the looping wrap, and the player
// section of a save image with every follower count.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/events/event_interpreter.h"
#include "engine/game/idle_neighbours.h"
#include "engine/map/game_player.h"
#include "engine/map/map_event.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/save_section_writer.h"

namespace {

class PlayerTest : public map_test_support::PartyWorldTest {
 protected:
  // Frames with the key held until the player stands still again.
  void WalkFrames(int32_t direction4, int frames) {
    engine::GetInputState().direction4 = direction4;
    for (int i = 0; i < frames; ++i) hero->Update(1, 1);
    engine::GetInputState().direction4 = 0;
  }
};

TEST_F(PlayerTest, TheTrailStaysAHundredLongAndFollowerThreeRepeatsTheStepSixBackAtSpacingTwo) {
  engine::GetSystemState().player_value = 2;
  hero->GatherFollowers();
  const std::vector<int32_t> steps = {6, 2, 6, 2, 4, 8, 6, 6, 2, 4, 8, 6};
  for (size_t i = 0; i < steps.size(); ++i) {
    engine::Game_Character& third = hero->follower(2);
    const int32_t x0 = third.gridX, y0 = third.gridY;
    hero->StepInDirection(steps[i], true);
    hero->UpdateFollowers();
    EXPECT_EQ(hero->trail.size(), 100u) << i;
    EXPECT_EQ(hero->trail.front(), steps[i]);
    if (i < 6) {
      EXPECT_EQ(third.gridX, x0) << i;
      EXPECT_EQ(third.gridY, y0) << i;
    } else {
      EXPECT_EQ(third.direction, steps[i - 6]) << i;
      EXPECT_NE(third.gridX * 100 + third.gridY, x0 * 100 + y0) << i;
    }
    Stand(*hero, hero->gridX, hero->gridY);
    for (int k = 0; k < 5; ++k) Stand(hero->follower(k), hero->follower(k).gridX, hero->follower(k).gridY);
  }
}

TEST_F(PlayerTest, PixelTrailsAreTrimmedAboveEighteenTimesTheSpacingAndFollowersTakeEveryThirdEntry) {
  engine::GetSystemState().player_value = 2;
  struct Case {
    size_t length;
    uint8_t lockstep;
    size_t after;
  };
  // Lockstep trims the same way: its followers read only the newest entries, and untrimmed the
  // trails would grow without end.
  for (const Case c : {Case{36, 0, 36}, Case{37, 0, 36}, Case{37, 1, 36}, Case{36, 1, 36}}) {
    hero->GatherFollowers();
    hero->lockstep = c.lockstep;
    hero->pixelTrailX.assign(c.length, 0);
    hero->pixelTrailY.assign(c.length, 0);
    hero->pixelTrailX[6] = 3;  // follower 1 takes entry 1 x 3 x 2
    hero->pixelTrailPushed = 1;
    hero->UpdateFollowers();
    EXPECT_EQ(hero->pixelTrailX.size(), c.after) << c.length << " " << int{c.lockstep};
    EXPECT_EQ(hero->pixelTrailPushed, 0);
    if (!c.lockstep) {
      EXPECT_EQ(hero->follower(0).shiftX, 3) << c.length;
    }
  }
}

TEST_F(PlayerTest, InLockstepEveryFollowerTakesThePlayersStepInTheSameFrame) {
  hero->GatherFollowers();
  hero->lockstep = 1;
  hero->StepInDirection(6, true);
  hero->UpdateFollowers();
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(hero->follower(k).gridX, 11) << k;
    EXPECT_EQ(hero->follower(k).direction, 6) << k;
  }
  EXPECT_EQ(hero->trail.size(), 100u);
  EXPECT_EQ(hero->trail.front(), 0);  // lockstep leaves the trail alone
}

// The player stepping twice in a frame, frame after frame, keeps the gathered trail at its
// hundred entries, the newest first.
TEST_F(PlayerTest, TwoStepsAFrameKeepTheTrailAHundredLong) {
  hero->GatherFollowers();
  for (int frame = 0; frame < 30; ++frame) {
    Stand(*hero, 10, 10);
    hero->StepInDirection(6, true);
    hero->StepInDirection(2, true);
    hero->UpdateFollowers();
    ASSERT_EQ(hero->trail.size(), 100u) << frame;
  }
  EXPECT_EQ(hero->trail[0], 2);
  EXPECT_EQ(hero->trail[1], 6);
}

// In lockstep the followers copy the newest pixel move once the pixel trails hold more than one
// entry: the first move after a gathering leaves them where they stand, the second moves them all.
TEST_F(PlayerTest, InLockstepFollowersCopyThePixelMovesFromTheSecondOn) {
  hero->GatherFollowers();
  hero->lockstep = 1;
  for (const int32_t moved : {0, 5}) {
    hero->ShiftByPixels(5, 0);
    hero->Update(0, 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(hero->follower(k).shiftX, moved) << k;
  }
  EXPECT_EQ(hero->shiftX, 10);
  // A long walk by pixels in lockstep keeps the trails at eighteen entries a unit of spacing.
  for (int frame = 0; frame < 500; ++frame) {
    hero->ShiftByPixels(frame % 2 == 0 ? 1 : -1, 0);
    hero->Update(0, 1);
  }
  EXPECT_EQ(hero->pixelTrailX.size(), 18u);
  EXPECT_EQ(hero->pixelTrailY.size(), 18u);
}

TEST_F(PlayerTest, WithoutTheFollowSwitchFollowersStayWhereTheyAre) {
  hero->GatherFollowers();
  engine::GetSystemState().party_byte = 0;
  hero->StepInDirection(6, true);
  hero->UpdateFollowers();
  EXPECT_EQ(hero->follower(0).gridX, 10);
}

TEST_F(PlayerTest, PressingTowardASolidTouchEventStartsItThoughTheStepFails) {
  engine::Game_Event& wall = Add(1, 11, 10, 3);
  WalkFrames(6, 1);
  EXPECT_EQ(wall.startRequest, 1);
  EXPECT_EQ(hero->gridX, 10);  // the event's graphic blocks the way
}

TEST_F(PlayerTest, ASeeThroughTouchEventStartsWhenAStepEndsOnIt) {
  engine::Game_Event& mat = Add(1, 11, 10, 3, "");
  WalkFrames(6, 1);
  EXPECT_EQ(mat.startRequest, 0);  // the touch test passes over see-through events
  EXPECT_EQ(hero->gridX, 11);
  WalkFrames(0, 40);
  EXPECT_FALSE(hero->IsMoving());
  EXPECT_EQ(mat.startRequest, 1);
}

// A pixel move asked of the player touches the neighbouring half tile the signs of the request
// point at (one further back on an axis whose display shift is held) and turns the player that
// way. The event of each row stands one column beyond that place in the row's own horizontal
// way, so it is reached only through the right place (the touch reaches one column either side).
TEST_F(PlayerTest, APixelRequestTouchesTheNeighbourItPointsAtAndFacesIt) {
  struct Case {
    int32_t request_x, request_y;
    int32_t shift_x, shift_y;
    int32_t event_x, event_y;  // the hero stands on (10, 10)
    int16_t facing;
  } cases[] = {
      {0, 4, 0, 0, 10, 11, 2},   {0, -4, 0, 0, 10, 9, 8},  {4, 0, 0, 0, 12, 10, 6},  {4, 4, 0, 0, 12, 11, 3},
      {4, -4, 0, 0, 12, 9, 9},   {-4, 0, 0, 0, 8, 10, 4},  {-4, 4, 0, 0, 8, 11, 1},  {-4, -4, 0, 0, 8, 9, 7},
      {-4, 0, 3, 0, 11, 10, 4},  // x - 1 + 1 with a held shift
      {0, -4, 0, 3, 10, 10, 8},  // y - 1 + 1 with a held shift
  };
  hero->eightDirSheet = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "request " << k.request_x << "," << k.request_y << " shift " << k.shift_x
                                    << "," << k.shift_y);
    map.events.clear();
    engine::Game_Event& target = Add(1, k.event_x, k.event_y, 3);
    Stand(*hero, 10, 10);
    hero->shiftX = k.shift_x;
    hero->shiftY = k.shift_y;
    hero->posX += k.shift_x * 4;
    hero->posY += k.shift_y * 4;
    hero->direction = 5;
    hero->pixelRequestX = k.request_x;
    hero->pixelRequestY = k.request_y;
    hero->Update(0, 1);
    EXPECT_EQ(target.startRequest, 1);
    EXPECT_EQ(hero->direction, k.facing);
    EXPECT_EQ(hero->pixelRequestX, 0);
    EXPECT_EQ(hero->pixelRequestY, 0);
  }
}

// Eight-direction input: an orthogonal key steps when its way is allowed; a diagonal key steps
// diagonally when both its ways are, along the one allowed way when only one is, and not at
// all when neither is. A touch event at the place the key points to starts first.
TEST_F(PlayerTest, EightWayInputStepsByTheWaysThatAreAllowed) {
  SetOption(2, 8);
  struct Case {
    int32_t key;
    bool up, down, left, right;
    int32_t end_x, end_y;
  } cases[] = {
      {6, true, true, true, true, 11, 10},   {6, true, true, true, false, 10, 10},
      {9, true, true, true, true, 11, 9},    {9, true, true, true, false, 10, 9},
      {9, false, true, true, true, 11, 10},  {9, false, true, true, false, 10, 10},
      {1, true, true, true, true, 9, 11},    {5, true, true, true, true, 10, 10},
      {0, true, true, true, true, 10, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "key " << k.key << " up " << k.up << " down " << k.down << " left " << k.left
                                    << " right " << k.right);
    Stand(*hero, 10, 10);
    engine::InputState& input = engine::GetInputState();
    input.player_may_use[engine::kGateUp] = k.up;
    input.player_may_use[engine::kGateDown] = k.down;
    input.player_may_use[engine::kGateLeft] = k.left;
    input.player_may_use[engine::kGateRight] = k.right;
    input.direction8 = k.key;
    hero->Update(1, 0);
    EXPECT_EQ(hero->gridX, k.end_x);
    EXPECT_EQ(hero->gridY, k.end_y);
  }
  engine::GetInputState().direction8 = 0;
  // The touch at the diagonal place comes before the step.
  engine::Game_Event& corner = Add(1, 11, 9, 3);
  Stand(*hero, 10, 10);
  engine::GetInputState().direction8 = 9;
  hero->Update(1, 0);
  EXPECT_EQ(corner.startRequest, 1);
  engine::GetInputState().direction8 = 0;
}

TEST_F(PlayerTest, TheStartOperationsDoNothingWhileAnEventListRuns) {
  engine::Game_Event& wall = Add(1, 11, 10, 3);
  engine::GetSystemState().main_interpreter = engine::EventInterpreter::Make(true);
  engine::GetSystemState().main_interpreter->StartOwnCopy({engine::EventCommand({engine::kEndOfList})}, -1, -1);
  EXPECT_FALSE(hero->TouchEventsAt(11, 10, 6));
  EXPECT_FALSE(hero->StartEventsInRange({true, true, true, true, true}));
  EXPECT_EQ(wall.startRequest, 0);
  engine::GetSystemState().main_interpreter.reset();
}

TEST_F(PlayerTest, ConfirmStartsEventsOnThePlayersPlaceAndTheFirstSolidOneInFront) {
  engine::Game_Event& under = Add(1, 10, 10, 0, "");
  engine::Game_Event& front = Add(2, 11, 10, 0);
  engine::Game_Event& second = Add(3, 12, 10, 0);
  engine::Game_Event& beside = Add(4, 10, 14, 0);
  hero->direction = 6;
  engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 1;
  hero->Update(1, 1);
  EXPECT_EQ(under.startRequest, 1);
  EXPECT_EQ(front.startRequest, 1);
  EXPECT_EQ(second.startRequest, 0);  // only the first solid one in front
  EXPECT_EQ(beside.startRequest, 0);
}

TEST_F(PlayerTest, ConfirmIsRefusedWhenTheConfirmStartIsSwitchedOff) {
  engine::Game_Event& front = Add(2, 11, 10, 0);
  hero->direction = 6;
  engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 1;
  engine::GetInputState().player_may_use[engine::kGateConfirm] = 0;
  hero->Update(1, 1);
  EXPECT_EQ(front.startRequest, 0);
}

TEST_F(PlayerTest, AcrossACounterTheEventOneTileFurtherIsFound) {
  SetOption(8, 1);  // whole-tile steps
  hero->stepWidth = 2;
  map.tileFlags[33] = engine::kTileCounter;
  SetCell(0, 6, 5, 1);  // tile 33 at tile (6, 5), the half tile (12, 10) the player faces
  engine::Game_Event& clerk = Add(1, 14, 10, 0);
  hero->direction = 6;
  EXPECT_TRUE(hero->StartEventInFront({true, false, false, false, false}));
  EXPECT_EQ(clerk.startRequest, 1);
  map.tileFlags[33] = 0;
  clerk.startRequest = 0;
  EXPECT_FALSE(hero->StartEventInFront({true, false, false, false, false}));
  EXPECT_EQ(clerk.startRequest, 0);
}

// A counter on the last tile of a map that loops across: the event one tile further lies across
// the seam on column 0, and is found; the one on column 2 beyond it is not.
// Across a counter only a solid event is started: a see-through one listed first on the same
// place is passed over.
TEST_F(PlayerTest, AcrossACounterASeeThroughEventIsPassedOver) {
  SetOption(8, 1);  // whole-tile steps
  hero->stepWidth = 2;
  map.tileFlags[33] = engine::kTileCounter;
  SetCell(0, 6, 5, 1);  // tile 33 at tile (6, 5), the half tile (12, 10) the player faces
  engine::Game_Event& ghost = Add(1, 14, 10, 0, "");
  engine::Game_Event& clerk = Add(2, 14, 10, 0);
  hero->direction = 6;
  EXPECT_TRUE(hero->StartEventInFront({true, false, false, false, false}));
  EXPECT_EQ(ghost.startRequest, 0);
  EXPECT_EQ(clerk.startRequest, 1);
  map.tileFlags[33] = 0;
}

TEST_F(PlayerTest, AcrossACounterOnTheSeamOfALoopingMapTheEventJustBeyondTheSeamIsFound) {
  SetOption(8, 1);  // whole-tile steps
  hero->stepWidth = 2;
  map.loopX = 1;
  const int32_t last = map.mapData.header.width - 1;
  map.tileFlags[33] = engine::kTileCounter;
  SetCell(0, last, 5, 1);  // tile 33 on the last tile of row 5, the place the player faces
  Stand(*hero, 2 * last - 2, 10);
  engine::Game_Event& further = Add(1, 2, 10, 0);
  engine::Game_Event& clerk = Add(2, 0, 10, 0);
  hero->direction = 6;
  EXPECT_TRUE(hero->StartEventInFront({true, false, false, false, false}));
  EXPECT_EQ(clerk.startRequest, 1);
  EXPECT_EQ(further.startRequest, 0);
}

TEST_F(PlayerTest, OnALoopingMapThePlayerWalkingOffTheRightEdgeReappearsAtColumnZero) {
  map.loopX = 1;
  Stand(*hero, 39, 10);
  map.scrollX = 2400;  // the player near the view's left edge: the camera stays
  WalkFrames(6, 1);
  EXPECT_EQ(hero->gridX, 40);
  WalkFrames(0, 40);
  EXPECT_EQ(hero->gridX, 0);
  EXPECT_EQ(hero->posX, 0);
  // The scroll is moved back by the map's width (20 tiles of 32 pixels, in quarter pixels).
  EXPECT_EQ(map.scrollX, 2400 - 20 * 32 * 4);
}

// With the scroll locked, a player that came to rest beyond the right edge of a looping map is
// brought onto it without moving the scroll; a follower resting below the lower edge of a map
// that loops down is brought onto it the same way.
TEST_F(PlayerTest, WithTheScrollLockedTheWrapLeavesTheScrollAndFollowersWrapDownToo) {
  map.loopX = 1;
  map.loopY = 1;
  map.scrollLocked = true;
  map.scrollX = 2400;
  map.scrollY = 0;
  Stand(*hero, 41, 10);
  engine::Game_Character& first = *map.party[1];
  Stand(first, 10, 41);
  hero->Update(0, 1);
  EXPECT_EQ(hero->gridX, 1);
  EXPECT_EQ(hero->posX, 1 * 64);
  EXPECT_EQ(map.scrollX, 2400);
  EXPECT_EQ(first.gridY, 1);  // 40 half-tile rows
  EXPECT_EQ(first.posY, 1 * 64);
  EXPECT_EQ(map.scrollY, 0);
}

// The margins of the facing and bump tests, a row for each margin: with a
// tall player facing sideways the event one row above the faced place is in front; a held
// shift moves the place faced leftward one half tile back; the bump test reaches one row further
// down for a sideways bump and one column further right for an upright bump while the shift of
// the other axis is held.
TEST_F(PlayerTest, TheFacingAndBumpTestsTakeTheMarginsOfTheirShifts) {
  struct Case {
    const char* what;
    bool tall;
    int16_t facing;
    int32_t shift_x, shift_y;
    int32_t event_x, event_y;
    bool bump;  // the bump test at the place one half tile ahead, else the facing test
    bool starts;
  } cases[] = {
      {"tall, facing right, event a row above the place", true, 6, 0, 0, 11, 9, false, true},
      {"short, facing right, event a row above the place", false, 6, 0, 0, 11, 9, false, false},
      {"tall, facing down, event a row above the place", true, 2, 0, 0, 11, 10, false, false},
      {"facing left, no shift, event two columns left", false, 4, 0, 0, 8, 10, false, true},
      {"facing left, shift held, event two columns left", false, 4, 3, 0, 8, 10, false, false},
      {"bump right, shift y held, event a row below", false, 6, 0, 3, 12, 11, true, true},
      {"bump right, no shift, event a row below", false, 6, 0, 0, 12, 11, true, false},
      {"bump down, shift x held, event two columns right", false, 2, 3, 0, 12, 11, true, true},
      {"bump down, no shift, event two columns right", false, 2, 0, 0, 12, 11, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    map.events.clear();
    engine::Game_Event& target = Add(1, k.event_x, k.event_y, k.bump ? 3 : 0);
    Stand(*hero, 10, 10);
    hero->tallCollision = k.tall ? 1 : 0;
    hero->direction = k.facing;
    hero->shiftX = k.shift_x;
    hero->shiftY = k.shift_y;
    if (k.bump) {
      const int32_t x = hero->gridX + (k.facing == 6 ? 1 : 0), y = hero->gridY + (k.facing == 2 ? 1 : 0);
      EXPECT_EQ(hero->TouchEventsAt(x, y, k.facing), k.starts);
    } else {
      EXPECT_EQ(hero->StartEventInFront({true, false, false, false, false}), k.starts);
    }
    EXPECT_EQ(target.startRequest != 0, k.starts);
  }
  hero->tallCollision = 0;
  hero->shiftX = hero->shiftY = 0;
}

// While a message or a choice waits in its window the direction keys and the confirm key move
// and start nothing; once it has gone they do.
TEST_F(PlayerTest, AWaitingMessageOrChoiceTakesTheDirectionAndConfirmKeys) {
  engine::Game_Event& front = Add(1, 10, 10, 0, "");  // under the player: no wall
  engine::SceneState& scene = engine::GetSceneState();
  for (const bool choice : {false, true}) {
    SCOPED_TRACE(choice ? "choice" : "message");
    Stand(*hero, 10, 10);
    front.startRequest = 0;
    (choice ? scene.pending_choices : scene.pending_message) = "waiting";
    engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 1;
    WalkFrames(6, 1);
    EXPECT_EQ(hero->gridX, 10);
    EXPECT_EQ(front.startRequest, 0);
    scene.pending_choices.clear();
    scene.pending_message.clear();
    WalkFrames(6, 1);
    EXPECT_EQ(hero->gridX, 11);
  }
  engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 0;
}

TEST_F(PlayerTest, PartyMembersAndFollowerCountComeFromThePlayer) {
  engine::MapVariableWorld world(map);
  EXPECT_EQ(world.PartyMember(0), hero.get());
  EXPECT_EQ(world.PartyMember(3), &hero->follower(2));
  EXPECT_EQ(world.FollowerCount(), 5);
  EXPECT_EQ(world.PartyMember(6), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The save section.

testsupport::CharacterRecordContent Record(int32_t id, int32_t x, int32_t y) {
  testsupport::CharacterRecordContent r;
  r.id = id;
  r.grid_x = x;
  r.grid_y = y;
  r.graphic = "hero.png";
  return r;
}

TEST_F(PlayerTest, WriterMadeSectionsReadAtEveryGatedVersion) {
  for (int32_t version : {100, 111, 112, 115, 120, 133, 137, 138}) {
    testsupport::PlayerSectionContent content;
    content.player = Record(77, 4, 6);
    for (int k = 0; k < 5; ++k) content.followers.push_back(Record(-3 - k, 10 + k, 20 + k));
    content.lockstep = 1;
    content.leader_stepped = 1;
    content.trail = {6, 2, 4};
    content.pixel_trail = {{3, -1}, {2, 0}};
    const std::string bytes = testsupport::WritePlayerSection(content, version);
    engine::Game_Player read;
    engine::BinaryCursor& in = map_test_support::SaveImageOf(bytes, version);
    ASSERT_TRUE(read.ReadSaveSection(in)) << version;
    EXPECT_EQ(in.position, static_cast<int32_t>(bytes.size())) << version;
    EXPECT_EQ(read.id, -2);
    EXPECT_EQ(read.gridX, 4);
    EXPECT_EQ(read.graphicFile, "hero.png");
    EXPECT_EQ(read.follower(4).gridX, 14) << version;
    EXPECT_EQ(read.follower(4).id, -7);
    EXPECT_EQ(read.lockstep, 1);
    EXPECT_EQ(read.trail, (std::vector<int32_t>{6, 2, 4}));
    // Version 137 restores the trail but not the pixel trails.
    const bool kept = version >= 138;
    EXPECT_EQ(read.pixelTrailX, kept ? (std::vector<int32_t>{3, 2}) : (std::vector<int32_t>{})) << version;
    EXPECT_EQ(read.pixelTrailY, kept ? (std::vector<int32_t>{-1, 0}) : (std::vector<int32_t>{})) << version;
  }
}

TEST_F(PlayerTest, AnyFollowerCountLeavesExactlyFiveFollowers) {
  struct Case {
    int count;
  };
  for (const Case c : {Case{0}, Case{3}, Case{5}, Case{9}}) {
    testsupport::PlayerSectionContent content;
    content.player = Record(-2, 1, 1);
    for (int k = 0; k < c.count; ++k) content.followers.push_back(Record(50 + k, 30 + k, 2));
    content.trail = {8};
    const std::string bytes = testsupport::WritePlayerSection(content, 138);
    engine::Game_Player read;
    read.follower(4).gridX = 99;  // what a missing record leaves must not be the old value
    ASSERT_TRUE(read.ReadSaveSection(map_test_support::SaveImageOf(bytes, 138))) << c.count;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(read.follower(k).id, -3 - k) << c.count;
      EXPECT_EQ(read.follower(k).isFollower, 1);
      EXPECT_EQ(read.follower(k).gridX, k < c.count ? 30 + k : 0) << c.count << " " << k;
    }
    EXPECT_EQ(read.trail, std::vector<int32_t>{8}) << c.count;
  }
}

TEST_F(PlayerTest, DamagedSectionsAreRefused) {
  testsupport::PlayerSectionContent content;
  content.player = Record(-2, 1, 1);
  for (int k = 0; k < 5; ++k) content.followers.push_back(Record(-3 - k, 0, 0));
  content.trail = {2, 2};
  struct Case {
    const char* what;
    std::function<void(testsupport::PlayerSectionContent&)> change;
    size_t cut;
  };
  const std::vector<Case> cases = {
      {"negative follower count", [](auto& s) { s.stored_follower_count = -1; }, 0},
      {"follower count beyond the bytes", [](auto& s) { s.stored_follower_count = 1 << 30; }, 0},
      {"trail count beyond the bytes", [](auto& s) { s.stored_trail_count = 3; }, 0},
      {"negative pixel count", [](auto& s) { s.stored_pixel_count = -5; }, 0},
      {"cut inside the trail", [](auto&) {}, 10},
  };
  for (const Case& c : cases) {
    testsupport::PlayerSectionContent damaged = content;
    c.change(damaged);
    std::string bytes = testsupport::WritePlayerSection(damaged, 138);
    bytes.resize(bytes.size() - c.cut);
    engine::Game_Player read;
    engine::BinaryCursor& in = map_test_support::SaveImageOf(bytes, 138);
    EXPECT_FALSE(read.ReadSaveSection(in)) << c.what;
    EXPECT_TRUE(in.overrun) << c.what;
  }
}

TEST_F(PlayerTest, TheLivePlayerRoundTripsThroughItsSection) {
  hero->GatherFollowers();
  hero->StepInDirection(2, true);
  hero->lockstep = 1;
  hero->pixelTrailX = {5, 6};
  hero->pixelTrailY = {-7, 8};
  hero->follower(1).gridX = 33;
  const std::string bytes = map_test_support::WrittenImage([this](engine::BinaryCursor& out) { hero->WriteSaveSection(out); });
  engine::Game_Player read;
  ASSERT_TRUE(read.ReadSaveSection(map_test_support::SaveImageOf(bytes, 138)));
  EXPECT_EQ(read.gridY, hero->gridY);
  EXPECT_EQ(read.trail, hero->trail);
  EXPECT_EQ(read.pixelTrailY, hero->pixelTrailY);
  EXPECT_EQ(read.follower(1).gridX, 33);
  EXPECT_EQ(read.lockstep, 1);
  engine::Game_Character& live_follower = hero->follower(1);
  hero->TakeStateOf(read);
  EXPECT_EQ(&hero->follower(1), &live_follower);  // followers keep their addresses
}

// The start area of the player's own place by trigger: triggers 0 and 3 need the event's column
// within the widening, trigger 4 one half tile more on each side; a tall event reaches one row
// further down; an event in mid-jump starts by no path.
TEST_F(PlayerTest, TheStartAreaOfThePlayersPlaceIsWiderForTriggerFourAndSkipsJumpingEvents) {
  struct Row {
    const char* name;
    uint8_t trigger;
    int32_t dx, dy;
    bool tall, jumping;
    int expected;
  };
  const std::vector<Row> rows = {
      {"trigger 0 on the place", 0, 0, 0, false, false, 1},
      {"trigger 0 one column over", 0, 1, 0, false, false, 0},
      {"trigger 3 on the place", 3, 0, 0, false, false, 1},
      {"trigger 3 one column over", 3, 1, 0, false, false, 0},
      {"trigger 4 one column right", 4, 1, 0, false, false, 1},
      {"trigger 4 one column left", 4, -1, 0, false, false, 1},
      {"trigger 4 two columns right", 4, 2, 0, false, false, 0},
      {"trigger 3 one row below", 3, 0, 1, false, false, 0},
      {"tall trigger 3 one row below", 3, 0, 1, true, false, 1},
      {"trigger 4 on the place in mid-jump", 4, 0, 0, false, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.events.clear();
    engine::Game_Event& e = Add(1, 10 + row.dx, 10 + row.dy, row.trigger, "");
    e.tallCollision = row.tall ? 1 : 0;
    e.jumpRemaining = row.jumping ? 5 : 0;
    const bool matched = hero->StartEventsInRange({true, true, true, true, true});
    EXPECT_EQ(e.startRequest, row.expected);
    EXPECT_EQ(matched, row.expected == 1);
  }
}

// A step that ends within the frame it began in (the fastest speed covers a half tile in one
// frame) still counts as an arrival: a see-through trigger-3 event on the new place starts.
TEST_F(PlayerTest, AStepEndingInItsOwnFrameStartsTheTriggerThreeEventItEndsOn) {
  engine::Game_Event& mat = Add(1, 11, 10, 3, "");
  hero->moveSpeed = 6;
  engine::GetInputState().direction4 = 6;
  hero->Update(1, 1);
  engine::GetInputState().direction4 = 0;
  ASSERT_EQ(hero->gridX, 11);
  ASSERT_FALSE(hero->IsMoving());
  EXPECT_EQ(mat.startRequest, 1);
}

// The confirm key is read only while the player stands still.
TEST_F(PlayerTest, ConfirmWhileThePlayerIsMovingStartsNothing) {
  engine::Game_Event& under = Add(1, 10, 10, 0, "");
  hero->posX += 8;  // between two places
  engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 1;
  hero->Update(1, 0);
  EXPECT_EQ(under.startRequest, 0);
  Stand(*hero, 10, 10);
  hero->Update(1, 0);
  EXPECT_EQ(under.startRequest, 1);
}

// Each follower shows the shadow its entry names (-1 the player's own, below -1 none), walks at
// the player's speed while the followers follow, and the player takes its shadow from the
// system state when the shown one differs.
TEST_F(PlayerTest, FollowersTakeTheirShadowsAndThePlayersSpeed) {
  engine::SystemState& system = engine::GetSystemState();
  system.party_value = 4;
  system.party_ids = {-1, -2, 7, -9, 0};
  const uint8_t expected[5] = {4, 255, 7, 255, 0};
  hero->moveSpeed = 5;
  hero->UpdateFollowers();
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(hero->follower(k).pageExtras.at(0), expected[k]) << k;
    EXPECT_EQ(hero->follower(k).moveSpeed, 5) << k;
  }
  system.party_byte = 0;  // not following: the speed stays
  hero->moveSpeed = 1;
  hero->UpdateFollowers();
  EXPECT_EQ(hero->follower(0).moveSpeed, 5);
  system.party_value = 6;
  hero->imageShown = -1;
  hero->Update(0, 1);
  EXPECT_EQ(hero->pageExtras.at(0), 6);
  system.party_ids.assign(5, -1);
  system.party_value = 0;
}

// The lockstep byte comes before the leader's stepped byte in the section.
TEST_F(PlayerTest, TheLockstepByteIsReadBeforeTheSteppedByte) {
  for (const auto& [lockstep, stepped] : {std::pair<uint8_t, uint8_t>{1, 0}, {0, 1}}) {
    testsupport::PlayerSectionContent content;
    content.player = Record(-2, 4, 6);
    for (int k = 0; k < 5; ++k) content.followers.push_back(Record(-3 - k, 10 + k, 20 + k));
    content.lockstep = lockstep;
    content.leader_stepped = stepped;
    const std::string bytes = testsupport::WritePlayerSection(content, 138);
    engine::Game_Player read;
    ASSERT_TRUE(read.ReadSaveSection(map_test_support::SaveImageOf(bytes, 138)));
    EXPECT_EQ(read.lockstep, lockstep);
    EXPECT_EQ(read.leaderStepped, stepped);
    read.lockstep = lockstep;
    read.leaderStepped = stepped;
    const std::string written =
        map_test_support::WrittenImage([&read](engine::BinaryCursor& out) { read.WriteSaveSection(out); });
    EXPECT_TRUE(written == bytes) << "the written section differs from the writer-made one";
  }
}

// A tall player facing up looks two half-tile rows up, past the row its own upper half covers.
TEST_F(PlayerTest, ATallPlayerFacingUpLooksTwoRowsUp) {
  struct Row {
    const char* name;
    bool tall;
    int32_t event_y;
    int expected;
  };
  const std::vector<Row> rows = {
      {"tall, event two rows up", true, 8, 1},
      {"tall, event one row up", true, 9, 0},
      {"short, event one row up", false, 9, 1},
      {"short, event two rows up", false, 8, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.events.clear();
    engine::Game_Event& e = Add(1, 10, row.event_y, 0);
    hero->tallCollision = row.tall ? 1 : 0;
    hero->direction = 8;
    hero->StartEventInFront({true, false, false, false, false});
    EXPECT_EQ(e.startRequest, row.expected);
  }
  hero->tallCollision = 0;
}

// The player's own route: with the custom move type it steps once it has stood longer than
// its frequency's wait (frequency f waits f * f * 20 frames), never at the wait itself, and
// with the fixed move type never; a route given by an event command goes on stepping every
// frame the player stands, whatever the move type and the wait.
TEST_F(PlayerTest, TheOwnRouteStepsAfterTheFrequencysWaitAndAGivenRouteGoesOn) {
  engine::MoveCommand right;
  right.opcode = 2;
  engine::MoveRoute route;
  route.commands = {right};
  route.options[5] = 1;  // repeat
  struct Case {
    const char* name;
    int16_t move_type;
    int frames_still;  // frames after which the player still stands on its place
    int frames_moved;  // frames after which it has left it (0: never within them)
  } cases[] = {
      {"custom route, frequency 1", 1, 20, 21},
      {"fixed, frequency 1", 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(*hero, 10, 10);
    hero->stopTimer = 0;
    hero->moveFrequency = 1;
    hero->moveType = c.move_type;
    hero->route = route;
    hero->routeTemporary = 0;
    int frame = 0;
    for (; frame < c.frames_still; ++frame) hero->Update(0, 1);
    EXPECT_EQ(hero->gridX, 10) << "after " << frame << " frames";
    EXPECT_FALSE(hero->IsMoving()) << "after " << frame << " frames";
    if (c.frames_moved == 0) continue;
    for (; frame < c.frames_moved; ++frame) hero->Update(0, 1);
    EXPECT_GT(hero->gridX, 10) << "after " << frame << " frames";
  }
  SCOPED_TRACE("a given route");
  Stand(*hero, 10, 10);
  hero->moveType = 0;
  hero->SetMoveRoute(route);
  ASSERT_EQ(hero->routeTemporary, 1);
  const int32_t given_at = hero->gridX;
  for (int frame = 0; frame < 60; ++frame) hero->Update(0, 1);
  EXPECT_GE(hero->gridX, given_at + 2);
  hero->routeTemporary = 0;
  hero->route = engine::MoveRoute();
}

// A tall player bumps an event one half-tile row above the reach of a short one.
TEST_F(PlayerTest, ATallPlayersBumpReachesOneRowHigher) {
  struct Row {
    const char* name;
    bool tall;
    int32_t event_y;
    int expected;
  };
  const std::vector<Row> rows = {
      {"tall, event one row above the place", true, 9, 1},
      {"tall, event two rows above", true, 8, 0},
      {"short, event one row above the place", false, 9, 0},
      {"short, event on the place", false, 10, 1},
      {"tall, event one row below", true, 11, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    map.events.clear();
    engine::Game_Event& e = Add(1, 12, row.event_y, 3);
    hero->tallCollision = row.tall ? 1 : 0;
    EXPECT_EQ(hero->TouchEventsAt(12, 10, 0), row.expected == 1);
    EXPECT_EQ(e.startRequest, row.expected);
  }
  hero->tallCollision = 0;
}

// A new player: the fields its construction sets, by name, and its five followers, which
// pass through and are marked as followers with the ids -3 to -7; its refresh shows it opaque
// and unblended.
TEST_F(PlayerTest, ANewPlayerAndItsFollowersStartAsTheyShould) {
  engine::GetSystemState().party_value = 3;
  engine::Game_Player fresh;
  engine::GetSystemState().party_value = 0;
  const std::vector<std::pair<const char*, int64_t>> fields = {
      {"isPlayer", fresh.isPlayer},
      {"slideAlways", fresh.slideAlways},
      {"imageShown", fresh.imageShown},
      {"shadow number", fresh.pageExtras.empty() ? -99 : fresh.pageExtras[0]},
      {"leaderStepped", fresh.leaderStepped},
      {"steppedThisFrame", fresh.steppedThisFrame},
      {"lockstep", fresh.lockstep},
      {"lockstepDirection", fresh.lockstepDirection},
      {"trail length", static_cast<int64_t>(fresh.trail.size())},
      {"route length", static_cast<int64_t>(fresh.route.commands.size())},
      {"pixel trail length", static_cast<int64_t>(fresh.pixelTrailX.size() + fresh.pixelTrailY.size())},
  };
  const std::vector<int64_t> expected = {1, 1, -1, 3, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].second, expected[i]) << fields[i].first;
  EXPECT_TRUE(fresh.graphicFile.empty());
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const engine::Game_Character& f = fresh.follower(k);
    EXPECT_EQ(f.id, -3 - k);
    EXPECT_EQ(f.passThrough, 1);
    EXPECT_EQ(f.isFollower, 1);
    EXPECT_EQ(f.isPlayer, 0);
  }
  fresh.opacity = 7;
  fresh.blend = 2;
  fresh.Refresh();
  EXPECT_EQ(fresh.opacity, 255);
  EXPECT_EQ(fresh.blend, 0);
}

// The keys move the player unless a prepared screen transition is to be waited for or comes
// with a requested map change; a transition alone, a wait alone or a map change alone leave
// the keys working. The confirm key is held back by the same rule.
TEST_F(PlayerTest, APreparedTransitionThatIsWaitedForOrChangesTheMapHoldsTheKeys) {
  struct Case {
    const char* name;
    uint8_t prepared, waited;
    int32_t map_change;
    bool moves;
  } cases[] = {
      {"nothing prepared", 0, 0, 0, true},
      {"prepared alone", 1, 0, 0, true},
      {"prepared and waited for", 1, 1, 0, false},
      {"prepared with a map change", 1, 0, 5, false},
      {"waited for, nothing prepared", 0, 1, 0, true},
      {"a map change, nothing prepared", 0, 0, 5, true},
  };
  engine::SceneState& scene = engine::GetSceneState();
  const engine::SceneState kept = scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map.events.clear();
    Stand(*hero, 10, 10);
    engine::Game_Event& under = Add(1, 10, 10, 0, "");
    scene.transition_flag = c.prepared;
    scene.transition_wait = c.waited;
    scene.transfer_request[0] = c.map_change;
    engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 1;
    hero->Update(1, 0);
    engine::GetInputState().buttons_pressed[engine::kButtonConfirm] = 0;
    EXPECT_EQ(under.startRequest, c.moves ? 1 : 0);
    WalkFrames(6, 1);
    EXPECT_EQ(hero->gridX, c.moves ? 11 : 10);
  }
  scene = kept;
}

}  // namespace
