// System values and strings through the variable store, over the live system state built for
// each test, with recording fakes of the sound manager, the windows and the map scroll.
#include "engine/events/system_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_location.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/scene_state.h"
#include "engine/map/map_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "engine/shell/input_state.h"
#include "media/graphics/graphics_state.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/support/media_fakes.h"
#include "tests/support/service_fakes.h"

namespace {

struct ScrollingWorld : events_test_support::RecordingWorld {
  engine::MapScroll Scroll() override { return scroll; }
  void SetScroll(bool horizontal, int64_t quarter_pixels) override {
    (horizontal ? scroll.x : scroll.y) = quarter_pixels;
  }
  engine::MapScroll scroll;
};

class SystemValueTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    neighbours.world = &scrolling;
    neighbours.sound = &sound;
    neighbours.pictures = &pictures;
    engine::BasicData& data = engine::GetBasicData();
    if (data.options.size() < 8) data.options.resize(8);
    data.options[0] = 32;  // tile size
    if (data.numbers.size() < 18) data.numbers.resize(18);
    data.numbers[15] = 230;  // editor version
    engine::GetSystemValueSources() = engine::SystemValueSources();
  }
  static int32_t Get(int32_t n) { return engine::GetVariableStore().GetNumber(9000000 + n); }
  static void Set(int32_t n, int32_t value) { engine::GetVariableStore().SetNumber(9000000 + n, value); }
  static std::string GetText(int32_t n) { return engine::GetVariableStore().GetString(9900000 + n); }
  static void SetText(int32_t n, const std::string& text) {
    engine::GetVariableStore().SetString(9900000 + n, nullptr, text);
  }

  ScrollingWorld scrolling;
  testsupport::RecordingSound sound;
  testsupport::RecordingPictures pictures;
};

struct StoreCase {
  int32_t n;
  int32_t stored;
  int32_t read;  // what the value reads after the store
};

// Plain fields, limited stores and the -1 defaults of the window positions (tile size 32).
TEST_F(SystemValueTest, StoresAndReadsTable) {
  const std::vector<StoreCase> cases = {
      {0, 77, 77},         {1, -1, 16},          {2, -1, 304},         {3, -1, 320},
      {1, 5, 5},           {5, 70000, 4464},     {6, -40000, 25536},   {7, 2, 2},
      {8, 18, 18},         {9, 60, 60},          {10, 3, 3},           {11, 40, 40},
      {14, 300, 44},       {15, 0, 1},           {16, -5, 1},          {17, 9, 9},
      {19, 11, 11},        {21, 0, 0},           {22, 7, 3},           {22, -2, 0},
      {23, -4, 0},         {25, 4, 4},           {26, 33, 33},         {28, 123, 123},
      {29, 3600, 3600},    {36, 65537, 1},       {37, 4, 4},           {40, -1, -1},
      {42, 9, 3},          {59, 1, 1},           {61, 5, 5},           {65, 128, 128},
      {66, 2, 2},          {68, -3, -3},         {73, 1, 1},           {74, 5, 1},
      {87, 3, 3},          {91, 4, 4},           {100, -10, 0},        {101, 80, 80},
      {102, 150, 150},     {120, 5, 2},          {120, -1, 0},         {122, 4, 1},
      {123, -1, 0},        {125, 0, 1},          {125, 99, 10},        {127, 1, 1},
      {129, 20000, 10000}, {130, -1, 0},         {131, 123456, 99999}, {132, -123456, -99999},
      {134, 2, 1},         {135, 0, 0},
      // -1 is the automatic pause-cursor place: the int16 fields and the signed byte keep the sign.
      {5, -1, -1},         {6, -1, -1},          {14, -1, -1},         {14, 200, -56},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.n);
    Set(c.n, c.stored);
    EXPECT_EQ(Get(c.n), c.read);
  }
}

// Every index of the system values by the name the editor shows it under (a catalogue key; an
// index without one is described in parentheses): what it reads after a store, and, for the
// fields of the system state record that saves carry, that a store into another record (a
// save's) reaches that record and leaves the live one as it was. Engine state behind the
// computed indices is set to known values first.
enum class SystemValueKind { kStored, kReadOnly, kNothing };
constexpr int32_t kAsBefore = INT32_MIN;  // reads as it did before the store

struct NamedSystemValue {
  int32_t n;
  const char* name;
  SystemValueKind kind;
  bool record;  // a field of the system state record
  int32_t stored;
  int32_t read;  // after the store
};

TEST_F(SystemValueTest, EveryIndexByItsEditorName) {
  using K = SystemValueKind;
  constexpr bool F = true, E = false;  // a record field, engine state
  const NamedSystemValue rows[] = {
      {0, "顔ｸﾞﾗﾌｨｯｸ番号", K::kStored, F, 77, 77},
      {1, "ﾒｯｾｰｼﾞｳｨﾝﾄﾞｳ X座標", K::kStored, F, -1, 16},
      {2, "ﾒｯｾｰｼﾞｳｨﾝﾄﾞｳ Y座標", K::kStored, F, -1, 304},
      {3, "選択肢ｳｨﾝﾄﾞｳ X座標", K::kStored, F, -1, 320},
      {4, "選択肢ｳｨﾝﾄﾞｳ Y座標", K::kStored, F, -1, 170},
      {5, "ﾎﾟｰｽﾞｶｰｿﾙX (-1=自動)", K::kStored, F, 70000, 4464},
      {6, "ﾎﾟｰｽﾞｶｰｿﾙY (-1=自動)", K::kStored, F, -40000, 25536},
      {7, "選択肢次回初期位置(0,1,2...)", K::kStored, F, 2, 2},
      {8, "基本フォントサイズ", K::kStored, F, 18, 18},
      {9, "ﾒｯｾｰｼﾞ速度( X 文字/秒)", K::kStored, F, 60, 60},
      {10, "ﾒｯｾｰｼﾞ表示ｳｪｲﾄ(X ﾌﾚｰﾑ)", K::kStored, F, 3, 3},
      {11, "ﾋﾟｸﾁｬ文字速度( X 文字/秒)", K::kStored, F, 40, 40},
      {12, "ﾒｯｾｰｼﾞ表示中？(1=ON)", K::kReadOnly, E, 1, 0},
      {13, "ｲﾍﾞﾝﾄ実行中？(1=ON)", K::kReadOnly, E, 1, 0},
      {14, "選択肢ｳｨﾝﾄﾞｳ表示する?(1=ON)", K::kStored, F, 300, 44},
      {15, "方向ｷｰﾘﾋﾟｰﾄ初ｳｪｲﾄ(ﾌﾚｰﾑ数指定)", K::kStored, F, 0, 1},
      {16, "方向ｷｰﾘﾋﾟｰﾄ次ｳｪｲﾄ(ﾌﾚｰﾑ数指定)", K::kStored, F, -5, 1},
      {17, "選択肢SE番号：決定(Sys3)", K::kStored, F, 9, 9},
      {18, "選択肢SE番号：選択(Sys3)", K::kStored, F, 10, 10},
      {19, "選択肢SE番号：ｷｬﾝｾﾙ(Sys3)", K::kStored, F, 11, 11},
      {20, "選択肢ｶｰｿﾙ現位置(0,1,2..非選択時:-1)", K::kReadOnly, E, 5, -1},
      {21, "文字影付ける?(0=OFF,1以上=ON)", K::kStored, E, 0, 0},
      {22, "選択肢ｶｰｿﾙ表示ﾓｰﾄﾞ?(0=通常,1=加算)", K::kStored, E, 7, 3},
      {23, "ルビのフォントサイズ", K::kStored, E, -4, 0},
      {24, "[読]ｾｰﾌﾞﾃﾞｰﾀ読込判定(1=成功 0=失敗)", K::kReadOnly, F, 0, 1},
      {25, "現在ｾｰﾌﾞﾃﾞｰﾀ番号(0～)", K::kStored, F, 4, 4},
      {26, "選択肢ｳｨﾝﾄﾞｳ X余白", K::kStored, F, 33, 33},
      {27, "選択肢ｳｨﾝﾄﾞｳ Y余白", K::kStored, F, 34, 34},
      {28, "[読]経過ﾌﾚｰﾑ数[1000万で一周]", K::kStored, F, 123, 123},
      {29, "[読]プレイ時間（1秒単位）", K::kStored, F, 3600, 3600},
      {30, "[読]プレイ時間(ﾐﾘ秒単位)", K::kStored, E, 9999, 250},
      {31, "[読]内部FPS(毎秒変化）", K::kReadOnly, E, 1, 58},
      {32, "[読]描画FPS(毎秒変化）", K::kReadOnly, E, 1, 7},
      {33, "ﾌﾚｰﾑｽｷｯﾌﾟﾚﾍﾞﾙ(0～2)", K::kStored, F, 5, 5},
      {34, "(names nothing)", K::kNothing, E, 1, -1},
      {35, "主人公移動中？(1=YES) ﾏｽの間にいるかどうか", K::kReadOnly, E, 0, 1},
      {36, "主人公の影番号(Sys9)", K::kStored, F, 65537, 1},
      {37, "仲間の車間距離(1あたり1歩)", K::kStored, F, 70000, 4464},
      {38, "(names nothing)", K::kNothing, E, 1, -1},
      {39, "[読]ｷｰﾎﾞ入力状態 0=Enter -1=ｷｬﾝｾﾙ", K::kReadOnly, F, 0, -1},
      {40, "ｷｰﾎﾞ入力文字列 X座標", K::kStored, F, 70000, 4464},
      {41, "ｷｰﾎﾞ入力文字列 Y座標", K::kStored, F, 70001, 4465},
      {42, "ｷｰﾎﾞ入力文字ｱﾝﾁｴｲﾘｱｽ[0無/1有/+2でｴｯｼﾞ付]", K::kStored, F, 9, 3},
      {43, "[読]ﾈｯﾄ/DL済ｻｲｽﾞ(byte)", K::kReadOnly, E, 0, 1},
      {44, "[読]ﾈｯﾄ/DL予定ｻｲｽﾞ(byte)[不明なら-1]", K::kReadOnly, E, 0, 2},
      {45, "[読]ﾈｯﾄ/接続速度", K::kReadOnly, E, 0, 3},
      {46, "[読]ﾈｯﾄ/接続時間(秒)", K::kReadOnly, E, 0, 4},
      {47, "[読]ﾈｯﾄ/残り時間(秒)", K::kReadOnly, E, 0, 5},
      {48, "[読]ﾈｯﾄ/状態 -1失敗 0通信中 1終了", K::kReadOnly, E, 0, 1},
      {49, "(a system state value)", K::kReadOnly, F, 0, 3},
      {50, "(a system state value)", K::kReadOnly, F, 0, 4},
      {51, "(an engine value)", K::kReadOnly, E, 0, 5},
      {52, "決定ｷｰ(ｷｰﾎﾞｰﾄﾞ)", K::kStored, F, 150, 150},
      {53, "ｷｬﾝｾﾙｷｰ(ｷｰﾎﾞｰﾄﾞ)", K::kStored, F, 144, 144},
      {54, "ｻﾌﾞｷｰ（ｷｰﾎﾞｰﾄﾞ）", K::kStored, F, 99, 146},
      {55, "決定ｷｰ（ﾊﾟｯﾄﾞ）", K::kStored, E, 318, 307},
      {56, "ｷｬﾝｾﾙｷｰ（ﾊﾟｯﾄﾞ）", K::kStored, E, 301, 301},
      {57, "ｻﾌﾞｷｰ（ﾊﾟｯﾄﾞ）", K::kStored, F, 303, 303},
      {58, "(names nothing)", K::kNothing, E, 1, -1},
      {59, "決定ｷｰﾘﾋﾟｰﾄする？(1=ON) ※[キーが押されるまで待つ]に適用", K::kStored, F, 1, 1},
      {60, "ｷｬﾝｾﾙｷｰﾘﾋﾟｰﾄする？(1=ON) ※[キーが押されるまで待つ]に適用", K::kStored, F, 1, 1},
      {61, "フォグ番号(Sys13)", K::kStored, F, 5, 5},
      {62, "フォグX速度", K::kStored, F, 6, 6},
      {63, "フォグY速度", K::kStored, F, 7, 7},
      {64, "ﾌｫｸﾞ描画ﾀｲﾌﾟ(0通常1加算2減算)", K::kStored, F, 2, 2},
      {65, "ﾌｫｸﾞ不透明度(0～255)", K::kStored, F, 128, 128},
      {66, "遠景番号(Sys13)", K::kStored, F, 2, 2},
      {67, "遠景X速度", K::kStored, F, 3, 3},
      {68, "遠景Y速度", K::kStored, F, -3, -3},
      {69, "(an engine value)", K::kReadOnly, E, 0, 6},
      {70, "(an engine value)", K::kReadOnly, E, 0, 7},
      {71, "マウスＸ位置", K::kStored, E, 100, 100},
      {72, "マウスＹ位置", K::kStored, E, 50, 50},
      {73, "文･選択肢のﾏｳｽ入力(1なら受付)", K::kStored, F, 1, 1},
      {74, "ﾏｳｽﾎﾟｲﾝﾀ表示する?(1=ON)", K::kStored, F, 5, 1},
      {75, "(the clock switch: 1 universal time)", K::kStored, E, 1, 1},
      {76, "(the local clock's daylight-saving flag)", K::kReadOnly, E, 1, kAsBefore},
      {77, "現在の[年]", K::kReadOnly, E, 1999, kAsBefore},
      {78, "現在の[月]", K::kReadOnly, E, 1, kAsBefore},
      {79, "現在の[日]", K::kReadOnly, E, 1, kAsBefore},
      {80, "現在の[時]", K::kReadOnly, E, 1, kAsBefore},
      {81, "現在の[分]", K::kReadOnly, E, 1, kAsBefore},
      {82, "現在の[秒]", K::kReadOnly, E, 1, kAsBefore},
      {83, "(the clock offset in seconds)", K::kStored, E, 3600, 3600},
      {84, "画面ｻｲｽﾞ(0=320x240,1=640x480,2=800x600他=-1)", K::kReadOnly, E, 0, 1},
      {85, "描画ﾓｰﾄﾞ(0=3Dﾓｰﾄﾞ,1=ｿﾌﾄｳｪｱ)", K::kReadOnly, E, 5, kAsBefore},
      {86, "(names nothing)", K::kNothing, E, 1, -1},
      {87, "仲間1影番号(-1=主人公と同じ）", K::kStored, F, 3, 3},
      {88, "仲間2影番号(-1=主人公と同じ）", K::kStored, F, 4, 4},
      {89, "仲間3影番号(-1=主人公と同じ）", K::kStored, F, 5, 5},
      {90, "仲間4影番号(-1=主人公と同じ）", K::kStored, F, 6, 6},
      {91, "仲間5影番号(-1=主人公と同じ）", K::kStored, F, 7, 7},
      {92, "(names nothing)", K::kNothing, E, 1, -1},
      {93, "(names nothing)", K::kNothing, E, 1, -1},
      {94, "(names nothing)", K::kNothing, E, 1, -1},
      {95, "再生中BGM音量[%]", K::kStored, E, 60, 60},
      {96, "再生中BGMテンポ/周波数[%]", K::kStored, E, 150, 150},
      {97, "再生中BGS音量[%]", K::kStored, E, 40, 40},
      {98, "再生中BGSテンポ/周波数[%]", K::kStored, E, 90, 90},
      {99, "(names nothing)", K::kNothing, E, 1, -1},
      {100, "BGM音量補正[%]", K::kStored, F, -10, 0},
      {101, "BGS音量補正[%]", K::kStored, F, 80, 80},
      {102, "SE音量補正[%]", K::kStored, F, -10, -10},
      {103, "(names nothing)", K::kNothing, E, 1, -1},
      {104, "Ｘスクロール値", K::kStored, E, 100000, 640},
      {105, "Ｙスクロール値", K::kStored, E, 100000, 481},
      {106, "(names nothing)", K::kNothing, E, 1, -1},
      {107, "(names nothing)", K::kNothing, E, 1, -1},
      {108, "[読]現ﾌﾚｰﾑのｺﾏﾝﾄﾞ処理数", K::kReadOnly, E, 0, 17},
      {109, "(names nothing)", K::kNothing, E, 1, -1},
      {110, "現在の乱数のシード(種)", K::kStored, E, 4242, 4242},
      {111, "[読]画面アクティブ状態(1=アクティブ)", K::kReadOnly, E, 5, kAsBefore},
      {112, "[読]テストプレイ中？(1=YES)", K::kReadOnly, E, 1, 0},
      {113, "(always 0)", K::kReadOnly, E, 5, 0},
      {114, "(always 0)", K::kReadOnly, E, 5, 0},
      {115, "[読]Ostel.exeバージョン(x100)", K::kReadOnly, E, 5, 300},
      {116, "[読]画面サイズＸ", K::kReadOnly, E, 5, 640},
      {117, "[読]画面サイズＹ", K::kReadOnly, E, 5, 480},
      {118, "[読]タイルサイズ", K::kReadOnly, E, 5, 32},
      {119, "[読]基本画面倍率x[1-3]", K::kReadOnly, E, 5, 1},
      {120, "ﾘｾｯﾄ履歴 0=ﾅｼ/1=F12/2=ｺﾏﾝﾄﾞ", K::kStored, E, 5, 2},
      {121, "(a system state value)", K::kReadOnly, F, 0, 9},
      {122, "Map&Evｽﾞｰﾑ時なめらか化(1=YES)", K::kStored, F, 4, 1},
      {123, "次表示ﾋﾟｸﾁｬ拡縮くっきり(1=YES)", K::kStored, F, -1, 0},
      {124, "(names nothing)", K::kNothing, E, 1, -1},
      {125, "フォント太さ(1～10)", K::kStored, F, 99, 10},
      {126, "(names nothing)", K::kNothing, E, 1, -1},
      {127, "Mapﾀｲﾙ非ｾｰﾌﾞﾌﾗｸﾞ(1=YES)", K::kStored, F, 5, 1},
      {128, "(names nothing)", K::kNothing, E, 1, -1},
      {129, "Ev斜め移動 X速度補正[%]", K::kStored, F, 20000, 10000},
      {130, "Ev斜め移動 Y速度補正[%]", K::kStored, F, -1, 0},
      {131, "主人公 中心X補正", K::kStored, F, 123456, 99999},
      {132, "主人公 中心Y補正", K::kStored, F, -123456, -99999},
      {133, "(names nothing)", K::kNothing, E, 1, -1},
      {134, "POVｷｰで方向入力ｵﾝ？[1=ON]", K::kStored, F, 2, 1},
      {135, "左ｽﾃｨｯｸで方向入力ｵﾝ？[1=ON]", K::kStored, F, -2, 0},
      {136, "(names nothing)", K::kNothing, E, 1, -1},
      {137, "ウィンドウ拡大率[%]", K::kStored, E, 20, 26},
      {138, "画面ﾓｰﾄﾞ[ｳｨﾝﾄﾞｳ:0/仮想全:1/全:2]", K::kReadOnly, E, 3, kAsBefore},
      {139, "(names nothing)", K::kNothing, E, 1, -1},
      {140, "(names nothing)", K::kNothing, E, 1, -1},
      {141, "(names nothing)", K::kNothing, E, 1, -1},
      {142, "(names nothing)", K::kNothing, E, 1, -1},
      {143, "(always 0)", K::kReadOnly, E, 5, 0},
  };
  ASSERT_EQ(std::size(rows), 144u);
  // The engine state behind the computed indices.
  engine::SystemState& live = engine::GetSystemState();
  live.saved_image = 1;
  live.measured_frames = 58;
  live.debug_frame_value = 7;
  live.interpreter_value = -1;
  live.sprite_value = 3;
  live.move_route_value = 4;
  live.tile_value = 9;
  live.keys = engine::KeyAssignments();
  live.main_interpreter = nullptr;
  engine::GetSceneState().message_shown = 0;
  engine::SystemValueSources& sources = engine::GetSystemValueSources();
  sources.download = {1, 2, 3, 4, 5, 1};
  sources.engine_values = {5, 6, 7};
  testsupport::FixedClock clock;
  clock.tick = 5000;
  clock.wall_time = 1700000000;
  sources.second_added_tick = 4750;
  scrolling.moving_characters = {-2};
  scrolling.scroll.width = 40;
  scrolling.scroll.height = 30;
  engine::GetShellGlobals().test_play = 0;
  engine::GetShellGlobals().window_scale = 1;
  // The window scale and mode reach a window.
  testsupport::ScriptedShellPlatform shell;
  shell.send_window_size_command = [](bool) {};
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  double rate_x = 0, rate_y = 0;
  ZiDiv::GetWindowScaleRate(&rate_x, &rate_y);
  for (const NamedSystemValue& row : rows) {
    SCOPED_TRACE(testing::Message() << row.n << " " << row.name);
    if (row.name[0] != '(') {
      EXPECT_STRNE(MessageCatalog::TextUtf8(row.name), MessageCatalog::kMissUtf8);
    }
    if (row.record) {
      engine::SystemState copy;
      const int32_t copy_before = engine::GetSystemValue(row.n, copy);
      const int32_t live_before = Get(row.n);
      engine::SetSystemValue(row.n, row.stored, copy);
      EXPECT_EQ(engine::GetSystemValue(row.n, copy), row.kind == K::kStored ? row.read : copy_before);
      EXPECT_EQ(Get(row.n), live_before);
    }
    engine::GetEventRunState().step_counter = 17;
    const int32_t before = Get(row.n);
    if (row.kind == K::kNothing) {
      EXPECT_EQ(before, -1);
    }
    Set(row.n, row.stored);
    EXPECT_EQ(Get(row.n), row.read == kAsBefore ? before : row.read);
  }
  ZiDiv::SetWindowScaleRate(rate_x, rate_y);
  platform::TerminateWindowSystem();
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// Read-only, unnamed and out-of-range indices keep nothing; reads beyond 143 and of unnamed
// indices give -1, of 113, 114 and 143 give 0.
TEST_F(SystemValueTest, ReadOnlyAndUnnamedIndicesKeepNothing) {
  engine::SystemState& system = engine::GetSystemState();
  system.saved_image = 1;
  system.measured_frames = 58;
  system.sprite_value = 3;
  const std::vector<std::pair<int32_t, int32_t>> read_only = {
      {24, 1}, {31, 58}, {49, 3}, {113, 0}, {114, 0}, {115, 300}, {118, 32}, {143, 0},
      {34, -1}, {38, -1}, {58, -1}, {86, -1}, {99, -1}, {103, -1}, {106, -1}, {124, -1},
      {139, -1}, {142, -1}, {144, -1}, {99999, -1},
  };
  for (const auto& [n, read] : read_only) {
    SCOPED_TRACE(n);
    Set(n, 12345);
    EXPECT_EQ(Get(n), read);
  }
}

TEST_F(SystemValueTest, FrameSkipKeepsTheRawValueButLimitsTheSpeed) {
  Set(33, 5);
  EXPECT_EQ(Get(33), 5);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.25f);
  Set(33, 1);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.5f);
  Set(33, -7);
  EXPECT_EQ(Get(33), -7);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 1.0f);
}

TEST_F(SystemValueTest, ChoiceMarginsNeedEditorVersion230) {
  engine::GetBasicData().numbers[15] = 229;
  const int32_t before = Get(27);
  Set(27, 55);
  EXPECT_EQ(Get(27), before);
  engine::GetBasicData().numbers[15] = 230;
  Set(27, 55);
  EXPECT_EQ(Get(27), 55);
}

TEST_F(SystemValueTest, KeyAssignmentsSwapAndRefuseOutOfRangeCodes) {
  engine::KeyAssignments& keys = engine::GetSystemState().keys;
  keys = engine::KeyAssignments();
  Set(53, 144);  // cancel takes confirm's code; confirm receives cancel's old one
  EXPECT_EQ(keys.cancel_key, 144);
  EXPECT_EQ(keys.confirm_key, 145);
  Set(54, 99);  // refused
  Set(54, 356);
  Set(54, 0);
  EXPECT_EQ(keys.sub_key, 146);
  EXPECT_TRUE(reports.empty());  // refused silently outside test play
  engine::GetShellGlobals().test_play = 1;
  Set(53, 400);
  engine::GetShellGlobals().test_play = 0;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], MessageCatalog::TextUtf8("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"));
  EXPECT_STRNE(reports[0].c_str(), MessageCatalog::kMissUtf8);
  EXPECT_EQ(Get(53), 144);
  keys.sub_pad = 64;
  EXPECT_EQ(Get(57), 303);
  Set(55, 318);  // stored as the pad bit of button 7
  EXPECT_EQ(keys.confirm_pad, 0x400);
  EXPECT_EQ(Get(55), 307);
}

TEST_F(SystemValueTest, SoundValuesReachTheSoundManager) {
  Set(95, 60);
  Set(97, 40);
  EXPECT_EQ(Get(95), 60);
  EXPECT_EQ(Get(97), 40);
  EXPECT_EQ(sound.volumes, (std::vector<std::pair<int32_t, int32_t>>{{0, 60}, {1, 40}}));
  Set(96, 150);
  Set(98, 90);
  EXPECT_EQ(Get(96), 150);
  EXPECT_EQ(Get(98), 90);
  Set(100, 70);
  Set(102, 50);
  EXPECT_EQ(sound.master_applied, std::vector<int32_t>{0});
  sound.playing_file[0] = "BGM/x.ogg";
  EXPECT_EQ(GetText(33), "BGM/x.ogg");
  SetText(33, "other");
  EXPECT_EQ(GetText(33), "BGM/x.ogg");
}

TEST_F(SystemValueTest, ScrollReadsWrapAndStoresAreLimitedToTheMap) {
  scrolling.scroll.width = 40;
  scrolling.scroll.height = 30;
  Set(104, 100000);  // limited to (40 - 20) x 32
  EXPECT_EQ(scrolling.scroll.x, 640 * 4);
  EXPECT_EQ(Get(104), 640);
  Set(105, -5);
  EXPECT_EQ(scrolling.scroll.y, 0);
  Set(105, 100000);  // (30 - 15) x 32 + 1
  EXPECT_EQ(Get(105), 481);
  scrolling.scroll.loop_x = true;
  Set(104, -100000);  // 1 - 10 x 32
  EXPECT_EQ(scrolling.scroll.x, -319 * 4);
  // A position beyond (width - 10) tiles reads reduced by the map width.
  scrolling.scroll.x = (35 * 32) * 4;
  EXPECT_EQ(Get(104), 35 * 32 - 40 * 32);
  // Vertically: a looping map takes -(7.5 x 32) - 1 at least, and a position beyond (height - 7.5)
  // tiles, 720 pixels on a map 30 tiles high, reads reduced by the map height.
  scrolling.scroll.loop_y = true;
  Set(105, -100000);
  EXPECT_EQ(scrolling.scroll.y, -241 * 4);
  scrolling.scroll.y = 720 * 4;
  EXPECT_EQ(Get(105), 720);
  scrolling.scroll.y = 721 * 4;
  EXPECT_EQ(Get(105), 721 - 30 * 32);
  // At most (height - 7.5) x 32 + 1 down and (width - 10) x 32 across on a looping map.
  Set(105, 100000);
  EXPECT_EQ(scrolling.scroll.y, 721 * 4);
  Set(104, 100000);
  EXPECT_EQ(scrolling.scroll.x, 960 * 4);
  // A store into a save's system state leaves the live scroll where it is.
  engine::SystemState saved;
  engine::SetSystemValue(104, 64, saved);
  engine::SetSystemValue(105, 64, saved);
  EXPECT_EQ(scrolling.scroll.x, 960 * 4);
  EXPECT_EQ(scrolling.scroll.y, 721 * 4);
  // A map 0 tiles wide never divides.
  scrolling.scroll = engine::MapScroll{};
  scrolling.scroll.x = 44;
  EXPECT_EQ(Get(104), 11);
}

// A mouse store moves the position the input poll keeps and the copy it compares the next
// position with, so that the poll sees no movement of its own.
TEST_F(SystemValueTest, MouseStoresMoveThePositionAndItsCopy) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  engine::InputState& input = engine::GetInputState();
  Set(71, 123);
  Set(72, 45);
  EXPECT_EQ(input.mouse_x, 123);
  EXPECT_EQ(input.last_mouse_x, 123);
  EXPECT_EQ(input.mouse_y, 45);
  EXPECT_EQ(input.last_mouse_y, 45);
  EXPECT_EQ(Get(71), 123);
  EXPECT_EQ(Get(72), 45);
  platform::TerminateWindowSystem();
}

// The drawing mode reads 1 while the software renderer draws and 0 while a graphics device does.
TEST_F(SystemValueTest, TheDrawingModeReadsOneOnTheSoftwareRenderer) {
  const int hardware = ZiDiv::IsHardwareDrawing();
  ASSERT_EQ(ZiDiv::SetHardwareDrawBeforeInit(0), 0);
  EXPECT_EQ(Get(85), 1);
  ASSERT_EQ(ZiDiv::SetHardwareDrawBeforeInit(1), 0);
  EXPECT_EQ(Get(85), 0);
  ZiDiv::SetHardwareDrawBeforeInit(hardware);
}

// The font weight is limited to 1..10; the font cache is cleared whenever the value given differs
// from the weight held before, so that texts are drawn again with the new weight.
TEST_F(SystemValueTest, FontWeightStoresClearTheFontCacheWhenTheGivenValueDiffers) {
  const struct {
    int32_t before, stored, read;
    int clears;
  } cases[] = {
      {5, 5, 5, 0}, {5, 7, 7, 1}, {10, 99, 10, 1}, {1, 0, 1, 1}, {3, -3, 1, 1}, {9, 9, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " <- " << c.stored);
    engine::GetSystemState().text_value_c = c.before;
    text.font_cache_clears = 0;
    Set(125, c.stored);
    EXPECT_EQ(Get(125), c.read);
    EXPECT_EQ(text.font_cache_clears, c.clears);
  }
}

// The screen values read the screen size of "Game.dat" (the screen kept multiplied by the
// resolution factor), and -1 stored into the choice window's row places it at 170 divided by the
// factor.
TEST_F(SystemValueTest, ScreenValuesFollowTheGamesScreenAndItsResolutionFactor) {
  engine::BasicData& data = engine::GetBasicData();
  const int32_t width_before = data.numbers[16], height_before = data.numbers[17];
  const int32_t scale_before = engine::GetShellGlobals().window_scale;
  const struct {
    int32_t width, height, factor;
    int32_t size_kind, choice_row;
  } cases[] = {
      {320, 240, 2, 0, 85}, {320, 240, 1, 0, 170}, {640, 480, 1, 1, 170},
      {800, 600, 1, 2, 170}, {1024, 768, 1, -1, 170}, {321, 241, 3, -1, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " x" << c.factor);
    data.numbers[16] = c.width;
    data.numbers[17] = c.height;
    engine::GetShellGlobals().window_scale = c.factor;
    EXPECT_EQ(Get(84), c.size_kind);
    EXPECT_EQ(Get(116), c.width);
    EXPECT_EQ(Get(117), c.height);
    EXPECT_EQ(Get(119), c.factor);
    Set(4, -1);
    EXPECT_EQ(Get(4), c.choice_row);
  }
  data.numbers[16] = width_before;
  data.numbers[17] = height_before;
  engine::GetShellGlobals().window_scale = scale_before;
}

// System value 13 reads 1 exactly while the main interpreter runs a list.
TEST_F(SystemValueTest, EventRunningReadsWhetherTheMainInterpreterRunsAList) {
  engine::SystemState& live = engine::GetSystemState();
  const engine::InterpreterHandle saved_main = live.main_interpreter;
  engine::InterpreterHandle main = engine::EventInterpreter::Make(false);
  live.main_interpreter = main;
  EXPECT_EQ(Get(13), 0);
  main->StartOwnCopy({engine::EventCommand{}}, -1, -1);
  ASSERT_TRUE(main->Running());
  EXPECT_EQ(Get(13), 1);
  Set(13, 0);  // read-only
  EXPECT_EQ(Get(13), 1);
  live.main_interpreter = nullptr;
  EXPECT_EQ(Get(13), 0);
  live.main_interpreter = saved_main;
}

// A tempo stored into a save state's own record leaves the playing music and background sound
// alone; stored into the live record it reaches them.
TEST_F(SystemValueTest, TempoStoresIntoASavedStateLeaveThePlayingSoundAlone) {
  engine::SystemState saved_state;
  sound.tempo[0] = sound.tempo[1] = 100;
  engine::SetSystemValue(96, 150, saved_state);
  engine::SetSystemValue(98, 70, saved_state);
  EXPECT_EQ(sound.tempo[0], 100);
  EXPECT_EQ(sound.tempo[1], 100);
  Set(96, 150);
  Set(98, 70);
  EXPECT_EQ(sound.tempo[0], 150);
  EXPECT_EQ(sound.tempo[1], 70);
}

TEST_F(SystemValueTest, ClockReadsTheInjectedTimeWithOffsetAndZone) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz != nullptr ? old_tz : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  testsupport::FixedClock clock;
  clock.wall_time = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(Get(77), 2023);
  EXPECT_EQ(Get(78), 11);
  EXPECT_EQ(Get(79), 15);
  EXPECT_EQ(Get(80), 7);
  EXPECT_EQ(Get(81), 13);
  EXPECT_EQ(Get(82), 20);
  EXPECT_EQ(Get(76), 0);
  Set(75, 1);  // universal time
  EXPECT_EQ(Get(79), 14);
  EXPECT_EQ(Get(80), 22);
  Set(83, 3600);
  EXPECT_EQ(Get(83), 3600);
  EXPECT_EQ(Get(80), 23);
  Set(77, 1999);  // read-only
  EXPECT_EQ(Get(77), 2023);
  // In a zone with summer time, 76 reads 1 while it holds, whatever the switch and the offset
  // say, and the local hour shows it: 2023-07-22 04:26:40 UTC is 06:26:40 summer time.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  clock.wall_time = 1690000000;
  Set(75, 0);
  Set(83, 0);
  EXPECT_EQ(Get(76), 1);
  EXPECT_EQ(Get(80), 6);
  EXPECT_EQ(Get(81), 26);
  Set(75, 1);
  EXPECT_EQ(Get(76), 1);
  EXPECT_EQ(Get(80), 4);
  Set(76, 0);  // read-only
  EXPECT_EQ(Get(76), 1);
  clock.wall_time = 1700000000;  // November: no summer time
  EXPECT_EQ(Get(76), 0);
  if (old_tz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(SystemValueTest, EngineStateReads) {
  // 12: what the message window wrote at its last update, whatever text waits for it; choices
  // alone are no message.
  engine::SceneState& scene = engine::GetSceneState();
  EXPECT_EQ(Get(12), 0);
  scene.pending_choices = "yes\nno\n";
  windows.busy = true;
  EXPECT_EQ(Get(12), 0);
  scene.pending_message = "Hello";
  EXPECT_EQ(Get(12), 0);
  scene.message_shown = 1;
  EXPECT_EQ(Get(12), 1);
  scene.pending_choices.clear();
  scene.pending_message.clear();
  EXPECT_EQ(Get(12), 1);
  scene.message_shown = 0;
  EXPECT_EQ(Get(12), 0);
  EXPECT_EQ(Get(20), -1);
  EXPECT_EQ(Get(13), 0);
  Set(110, 4242);
  EXPECT_EQ(Get(110), 4242);
  EXPECT_EQ(Get(116), engine::ScreenWidth() / engine::WindowScaleAtLeastOne());
  EXPECT_EQ(Get(119), engine::WindowScaleAtLeastOne());
  EXPECT_EQ(Get(30) >= 0 && Get(30) <= 1999, true);
}

// The window scale is at least 25 % and at most what fits the client area of a window that fills
// the display, title bar and all (the shell platform's full-screen client size); each store first
// restores a minimised or maximised window.
TEST_F(SystemValueTest, WindowScaleIsLimitedToTheDisplay) {
  testsupport::ScriptedShellPlatform shell;
  std::vector<bool> commands;
  shell.send_window_size_command = [&commands](bool maximise) { commands.push_back(maximise); };
  int area_width = 1001, area_height = 723;
  shell.full_screen_client_size = [&](int* width, int* height) {
    *width = area_width;
    *height = area_height;
  };
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  double rate_x = 0, rate_y = 0;
  ZiDiv::GetWindowScaleRate(&rate_x, &rate_y);
  const int32_t width = engine::ScreenWidth();
  const int32_t height = engine::ScreenHeight();
  const int32_t largest = std::min(area_width * 100 / width, area_height * 100 / height);
  Set(137, 20);
  EXPECT_EQ(Get(137), 26);  // 25 % plus 0.01
  Set(137, 100000);
  EXPECT_EQ(Get(137), largest + 1);
  Set(137, 100);
  EXPECT_EQ(Get(137), 101);
  EXPECT_EQ(commands, (std::vector<bool>{false, false, false}));
  const int32_t mode = Get(138);
  Set(138, 3);
  EXPECT_EQ(Get(138), mode);
  EXPECT_EQ(commands.size(), 3u);
  // The read adds 0.001 before it truncates: 57 % is held as 0.58, whose hundredfold falls just
  // short of 58 in binary.
  ASSERT_GE(largest, 58);
  Set(137, 57);
  EXPECT_EQ(Get(137), 58);
  ZiDiv::SetWindowScaleRate(rate_x, rate_y);
  platform::TerminateWindowSystem();
}

// The largest scale is the full-screen client area x 100 / the game's screen, per axis, truncated
// (worked by hand for a 640 x 480 screen), so that the window keeps its title bar on the display:
// an area of the display's 1080 rows less a 33-row title bar holds 218 %, not the 225 % of the
// whole usable height. Below 25 % the least scale still holds.
TEST_F(SystemValueTest, TheLargestWindowScaleFitsTheFullScreenClientAreaPerAxis) {
  engine::BasicData& data = engine::GetBasicData();
  const int32_t width_before = data.numbers[16], height_before = data.numbers[17];
  const int32_t scale_before = engine::GetShellGlobals().window_scale;
  testsupport::ScriptedShellPlatform shell;
  shell.send_window_size_command = [](bool) {};
  int area_width = 0, area_height = 0;
  shell.full_screen_client_size = [&](int* width, int* height) {
    *width = area_width;
    *height = area_height;
  };
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  double rate_x = 0, rate_y = 0;
  ZiDiv::GetWindowScaleRate(&rate_x, &rate_y);
  const struct {
    const char* what;
    int32_t screen_width, screen_height, factor;
    int area_width, area_height;
    int32_t stored, read;
  } cases[] = {
      {"the height limits (156 and 150 %)", 640, 480, 1, 1001, 723, 100000, 151},
      {"the width limits (109 and 208 %)", 640, 480, 1, 701, 999, 100000, 110},
      {"a display less its title bar", 640, 480, 1, 1920, 1047, 100000, 219},
      {"a value that fits is kept", 640, 480, 1, 1001, 723, 120, 121},
      {"a doubled 320 x 240 screen counts at 640 x 480", 320, 240, 2, 1001, 723, 100000, 151},
      {"an area below the least scale", 640, 480, 1, 101, 99, 100000, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    data.numbers[16] = c.screen_width;
    data.numbers[17] = c.screen_height;
    engine::GetShellGlobals().window_scale = c.factor;
    area_width = c.area_width;
    area_height = c.area_height;
    Set(137, c.stored);
    EXPECT_EQ(Get(137), c.read);
  }
  ZiDiv::SetWindowScaleRate(rate_x, rate_y);
  platform::TerminateWindowSystem();
  data.numbers[16] = width_before;
  data.numbers[17] = height_before;
  engine::GetShellGlobals().window_scale = scale_before;
}

// The cursor follows the stored switch only while the window is active and the mouse is not
// above the client area (a raw row of 0 or more); otherwise it is shown.
TEST_F(SystemValueTest, TheCursorSwitchHoldsOnlyInAnActiveWindowWithTheMouseOnIt) {
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  const int saved_active = window.active;
  const struct {
    int active;
    int32_t raw_y;
    int32_t stored;
    int32_t read;
    int cursor;
  } cases[] = {
      {1, 0, 0, 0, 0},   {1, 37, 0, 0, 0}, {1, -1, 0, 0, 1},
      {0, 37, 0, 0, 1},  {1, 37, 7, 1, 1}, {1, 37, -3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << ", raw y " << c.raw_y << ", stored " << c.stored);
    window.active = c.active;
    engine::GetInputState().raw_mouse_y = c.raw_y;
    window.cursor_visible = 5;  // neither shown nor hidden: the store must set it
    Set(74, c.stored);
    EXPECT_EQ(Get(74), c.read);
    EXPECT_EQ(ZiDiv::GetMouseCursorVisible(), c.cursor);
  }
  window.active = saved_active;
}

// Each window mode store takes its steps in order: the mode, the restore or maximise, the
// cursor, the reload of the graphics when leaving full screen, and the style last.
TEST_F(SystemValueTest, WindowModeStoresTakeTheirStepsInOrder) {
  testsupport::ScriptedShellPlatform shell;
  testsupport::ScriptedShellNeighbours shell_neighbours;
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  std::vector<std::string> steps;
  const auto state = [&window] {
    return " mode " + std::to_string(window.window_mode) + " style " + std::to_string(window.style_kind) +
           " cursor " + std::to_string(window.cursor_visible);
  };
  shell.send_window_size_command = [&](bool maximise) { steps.push_back((maximise ? "maximise" : "restore") + state()); };
  shell_neighbours.reload_window_skins = [&] { steps.push_back("reload" + state()); };
  shell_neighbours.reload_icons = [] {};
  shell_neighbours.reload_picture_images = [](int) {};
  shell_neighbours.request_tile_view_refresh = [] {};
  engine::GetSystemState().mouse_cursor_shown = 0;
  window.active = 0;  // the cursor is shown whatever the switch: 1 once applied
  window.window_mode = 1;  // in a window, as the player's start asks for one
  const struct {
    int32_t value;
    std::vector<std::string> steps;
    int style;
  } cases[] = {
      {1, {"maximise mode 1 style 2 cursor 5"}, 2},
      {2, {"reload mode 0 style 2 cursor 5"}, 2},
      {0, {"restore mode 1 style 2 cursor 5", "reload mode 1 style 2 cursor 1"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    steps.clear();
    window.cursor_visible = 5;
    Set(138, c.value);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(window.cursor_visible, 1);
    EXPECT_EQ(window.style_kind, c.style);
    EXPECT_EQ(Get(138), c.value);
  }
  // Back to a window, the scale held before stays, unless the game came from a virtual full
  // screen (or full screen), which returns to the scale of 1.
  ZiDiv::SetWindowScaleRate(1.5, 1.5);
  Set(138, 0);
  EXPECT_EQ(Get(137), 150);
  Set(138, 1);
  ZiDiv::SetWindowScaleRate(1.5, 1.5);
  Set(138, 0);
  EXPECT_EQ(Get(137), 100);
  platform::TerminateWindowSystem();
}

// A world of the player alone, whose system values and strings are the engine's.
struct PartyWorld : engine::VariableWorld {
  int32_t CurrentMapId() override { return 1; }
  engine::VariableCharacter* MapEvent(int32_t) override { return nullptr; }
  engine::VariableCharacter* PartyMember(int32_t k) override {
    return k == 0 ? player : k == 3 ? follower3 : nullptr;
  }
  int32_t FollowerCount() override { return 0; }
  void StoreShadowNumber(int32_t, int32_t) override {}
  void ReloadAllSprites() override {}
  int32_t GetSystemValue(int32_t n) override { return engine::GetSystemValue(n); }
  void SetSystemValue(int32_t n, int32_t v) override { engine::SetSystemValue(n, v); }
  std::string GetSystemString(int32_t n) override { return engine::GetSystemString(n); }
  void SetSystemString(int32_t n, std::string_view t) override { engine::SetSystemString(n, t); }
  engine::VariableCharacter* player = nullptr;
  engine::VariableCharacter* follower3 = nullptr;
};

TEST_F(SystemValueTest, StringsTable) {
  events_test_support::FakeCharacter player;
  PartyWorld world;
  world.player = &player;
  engine::VariableWorld* saved_world = engine::Services().variable_world;
  engine::Services().variable_world = &world;
  SetText(10, std::string("a//b\x01\x02\x01\x01\x02\x01" "c"));
  EXPECT_EQ(player.graphic, "a/b/c");
  EXPECT_EQ(GetText(10), "a/b/c");
  SetText(11, "x");  // no follower: nothing
  EXPECT_EQ(GetText(11), "");
  SetText(26, "head");
  SetText(27, "tail");
  EXPECT_EQ(GetText(26), "head");
  EXPECT_EQ(GetText(27), "tail");
  SetText(30, "Fog/p.png");
  EXPECT_EQ(GetText(30), "Fog/p.png");
  EXPECT_EQ(GetText(7), "");
  engine::GetSystemValueSources().last_message = "hello";
  SetText(25, "changed");
  EXPECT_EQ(GetText(25), "hello");
  engine::Services().variable_world = saved_world;
}

// A character image name stored through system string 10 has each escaped backslash made "/"
// and each run of "/" made one, however long the name or the run: a game may store a text of
// megabytes there, and cleaning it must not stall the frame (the old one-slash-at-a-time cleaning
// outlasts the test program's time limit on the longest name).
TEST_F(SystemValueTest, PlayerImageNameKeepsOneSlashOfEveryRunOfAnyLength) {
  events_test_support::FakeCharacter player;
  PartyWorld world;
  world.player = &player;
  engine::VariableWorld* saved_world = engine::Services().variable_world;
  engine::Services().variable_world = &world;
  const std::string escaped("\x01\x02\x01", 3);
  const struct {
    std::string stored, cleaned;
  } cases[] = {
      {"a//b", "a/b"},
      {"a///b", "a/b"},
      {"//", "/"},
      {"a/b/", "a/b/"},
      {escaped + escaped + "x", "/x"},
      {"a/" + escaped + "/b", "a/b"},
      {std::string("\x01\x02", 2) + "c", std::string("\x01\x02", 2) + "c"},  // no whole escape
      // As long as a text variable holds: cleaning it slash by slash would take most of an hour.
      {"Chara/" + std::string(engine::kTextVariableLimit - 15, '/') + "hero.png", "Chara/hero.png"},
      {std::string(999999, '/'), "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 16));
    SetText(10, c.stored);
    EXPECT_EQ(player.graphic, c.cleaned);
  }
  engine::Services().variable_world = saved_world;
}

// Every system string by the name the editor shows it under (a catalogue key; the proxy
// settings have none): what it reads, and what a store leaves there. Read-only strings keep
// their text; strings that name nothing read empty and keep nothing.
struct NamedSystemString {
  int32_t n;
  const char* name;
  std::string stored;
  std::string read;  // after the store
};

TEST_F(SystemValueTest, EveryStringByItsEditorName) {
  events_test_support::FakeCharacter player;
  player.graphic = "Chara/hero.png";
  events_test_support::FakeCharacter follower3;
  follower3.graphic = "Chara/third.png";
  PartyWorld world;
  world.player = &player;
  world.follower3 = &follower3;
  engine::VariableWorld* saved_world = engine::Services().variable_world;
  engine::Services().variable_world = &world;
  engine::GetSystemState().keys = engine::KeyAssignments();  // Z, X and C; pad buttons 1, 2, 3
  engine::SystemValueSources& sources = engine::GetSystemValueSources();
  sources.last_message = "the last message";
  for (size_t k = 0; k < 10; ++k) sources.last_choices[k] = "choice " + std::to_string(k + 1);
  sound.playing_file[0] = "BGM/music.ogg";
  sound.playing_file[1] = "BGS/rain.ogg";
  engine::SetDataRoot("Data/");
  engine::GetSceneState().error_text = "the panel's message\nits detail\nits location";
  // Map event 5 called common event 3 from line 12; the common event runs line 2.
  auto caller = engine::EventInterpreter::Make(true);
  caller->mapEventId = 5;
  caller->line = 12;
  caller->child = std::make_unique<engine::EventInterpreter>();
  engine::EventInterpreter& called = *caller->child;
  called.parent = caller.get();
  called.commonEventId = 3;
  called.line = 2;
  engine::GetSceneState().running_interpreter = called.Ref();
  engine::GetSceneState().map_image_flags = {0, 0};
  const std::string x = "x";
  const NamedSystemString rows[] = {
      {1, "決定ｷｰ名[ｷｰﾎﾞｰﾄﾞ]", x, "Z"},
      {2, "ｷｬﾝｾﾙｷｰ名[ｷｰﾎﾞｰﾄﾞ]", x, "X"},
      {3, "ｻﾌﾞｷｰ名[ｷｰﾎﾞｰﾄﾞ]", x, "C"},
      {4, "決定ｷｰ名[パッド]", x, MessageCatalog::TextUtf8("ボタン1")},
      {5, "ｷｬﾝｾﾙｷｰ名[パッド]", x, MessageCatalog::TextUtf8("ボタン2")},
      {6, "ｻﾌﾞｷｰ名[パッド]", x, MessageCatalog::TextUtf8("ボタン3")},
      {7, "(names nothing)", x, ""},
      {10, "主人公 キャラ画像名", std::string("Chara//a\x01\x02\x01" "b.png"), "Chara/a/b.png"},
      {11, "仲間1 キャラ画像名", x, ""},  // no follower
      {12, "仲間2 キャラ画像名", x, ""},
      {13, "仲間3 キャラ画像名", std::string("Chara/\x01\x02\x01/c.png"), "Chara/c.png"},
      {14, "仲間4 キャラ画像名", x, ""},
      {15, "仲間5 キャラ画像名", x, ""},
      {20, "(the downloader's proxy address)", "proxy.example", "proxy.example"},
      {21, "(the downloader's proxy port)", "8080", "8080"},
      {25, "[読]文章表示の内容", x, "the last message"},
      {26, "文章表示追加 先頭", "<head>", "<head>"},
      {27, "文章表示追加 最後尾", "<tail>", "<tail>"},
      {30, "遠景の画像ﾌｧｲﾙ名", "Panorama/sky.png", "Panorama/sky.png"},
      {31, "フォグの画像ﾌｧｲﾙ名", "Fog/mist.png", "Fog/mist.png"},
      {33, "[読]再生中BGMﾌｧｲﾙ名", x, "BGM/music.ogg"},
      {34, "[読]再生中BGSﾌｧｲﾙ名", x, "BGS/rain.ogg"},
      {40, "[読]選択肢1の内容", x, "choice 1"},
      {41, "[読]選択肢2の内容", x, "choice 2"},
      {42, "[読]選択肢3の内容", x, "choice 3"},
      {43, "[読]選択肢4の内容", x, "choice 4"},
      {44, "[読]選択肢5の内容", x, "choice 5"},
      {45, "[読]選択肢6の内容", x, "choice 6"},
      {46, "[読]選択肢7の内容", x, "choice 7"},
      {47, "[読]選択肢8の内容", x, "choice 8"},
      {48, "[読]選択肢9の内容", x, "choice 9"},
      {49, "[読]選択肢10の内容", x, "choice 10"},
      {52, "[読]起動データフォルダ", x, "Data/"},
      {54, "[読]最終緑帯メッセージ文", x, "the panel's message"},
      {55, "[読]Ev実行経路", x, "Ev5  line11 -> \r\nCommon3 line2"},
      {99, "(names nothing)", x, ""},
  };
  for (const NamedSystemString& row : rows) {
    SCOPED_TRACE(testing::Message() << row.n << " " << row.name);
    if (row.name[0] != '(') {
      EXPECT_STRNE(MessageCatalog::TextUtf8(row.name), MessageCatalog::kMissUtf8);
    }
    SetText(row.n, row.stored);
    EXPECT_EQ(GetText(row.n), row.read);
    EXPECT_EQ(engine::GetVariableStore().GetNumber(9900000 + row.n), 0);
  }
  EXPECT_EQ(player.graphic, "Chara/a/b.png");
  EXPECT_EQ(follower3.graphic, "Chara/c.png");
  // The panorama and fog layers read their files again at their next draw.
  EXPECT_EQ(engine::GetSceneState().map_image_flags, (std::array<uint8_t, 2>{1, 1}));
  engine::GetSceneState().running_interpreter.Clear();
  engine::Services().variable_world = saved_world;
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// The store reads and stores the plain fields directly only for a world that answers with the
// engine's own values; any other world answers every index, the plain fields and limited stores
// included, and the live fields stay as they were. The map world of play answers with the
// engine's own.
TEST_F(SystemValueTest, OnlyTheEnginesOwnWorldIsBypassedForPlainFields) {
  ASSERT_TRUE(engine::Services().variable_world->AnswersLiveSystemValues());
  Set(9, 60);
  Set(129, 20000);
  EXPECT_EQ(Get(9), 60);
  EXPECT_EQ(Get(129), 10000);
  {
    events_test_support::FakeWorld fake;
    EXPECT_FALSE(fake.AnswersLiveSystemValues());
    for (const int32_t n : {9, 15, 116, 129, 143, 144, 99999}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Get(n), 9000 + n);
      Set(n, -5);
      EXPECT_EQ(fake.system_values[n], -5);
    }
  }
  EXPECT_TRUE(engine::MapVariableWorld().AnswersLiveSystemValues());
  EXPECT_EQ(engine::GetSystemState().message_value_a, 60);
  EXPECT_EQ(engine::GetSystemState().character_values[0], 10000);
  EXPECT_EQ(Get(9), 60);
}

}  // namespace
