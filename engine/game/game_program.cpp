#include "engine/game/game_program.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/data/archive_keys.h"
#include "engine/data/basic_data.h"
#include "engine/data/binary_cursor.h"
#include "engine/data/code_page.h"
#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/text_helpers.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_world.h"
#include "engine/game/debug_window.h"
#include "engine/game/engine.h"
#include "engine/game/game_options.h"
#include "engine/game/game_scene.h"
#include "engine/game/graphics_front_end.h"
#include "engine/game/hot_keys.h"
#include "engine/game/midi_library.h"
#include "engine/game/scene_world.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/messages/system_language.h"
#include "engine/game/test_play_overlays.h"
#include "engine/shell/downloader.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/program_end.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "engine/text_sound/text_box.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/file/archive_reader.h"
#include "media/file/file_access.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "media/font/font_handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/movie/movie.h"
#include "media/sound/sound.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/gdi/font_system.h"
#include "platform/gl/gl_window_image.h"
#include "platform/input/sdl_input.h"
#include "platform/win32/draw_context.h"
#include "platform/win32/window_system.h"

namespace engine {
namespace game_program_detail {

constexpr uint64_t kScRestore = 0xF120;
constexpr uint64_t kScMaximize = 0xF030;
constexpr int kShutDownSleepMs = 100;
// How long after an end signal a save under way may go on before the program ends all the same.
constexpr int kSaveEndLimitSeconds = 60;
// How long after an end signal a start may go on before the program ends all the same: a start
// answers the close request when it is done, and one that takes longer than this hangs.
constexpr int kStartEndLimitSeconds = 60;
constexpr const char* kErrorCaption = "Error!";

// Keeps the maximised flag of the window.
int64_t WindowMessageHook(uintptr_t, uint32_t message, uint64_t wparam, int64_t) {
  if (message == platform::kWmSysCommand) {
    if (wparam == kScRestore) GetShellGlobals().maximised = 0;
    if (wparam == kScMaximize) GetShellGlobals().maximised = 1;
  }
  return 0;
}

// The texts of the boxes that stop the start are the wide texts a message box takes, filled with
// the data paths and shown in the engine's UTF-8.
std::string Message(const char* key, std::initializer_list<std::string_view> values) {
  return FillMessage(Utf16ToUtf8(MessageCatalog::Text(key)), values);
}

// The names in a folder that match a pattern, in the folder's order.
std::vector<std::string> FindFiles(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

uint8_t& Option(size_t index) {
  std::vector<uint8_t>& options = GetBasicData().options;
  if (options.size() <= index) options.resize(index + 1, 0);
  return options[index];
}

// The monitor the game starts on: the display "Game.ini" chose, else the one under the mouse
// cursor (the nearest when the cursor is over none). All 0 when no display is known.
MonitorRect StartMonitor(int32_t display_number) {
  const int count = std::min(platform::GetDisplayCount(), 32);
  int x = 0, y = 0;
  const bool cursor = platform::GetCursorScreenPosition(&x, &y) == 0;
  MonitorRect found;
  int64_t best = -1;
  for (int i = 0; i < count; ++i) {
    platform::DisplayInfo info{};
    if (platform::GetDisplayInfo(i, &info) != 0) continue;
    const platform::ScreenRect& r = info.bounds;
    int64_t distance = 0;
    if (display_number >= 1) {
      distance = i == display_number - 1 ? 0 : 1;
    } else if (cursor) {
      const int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
      const int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
      distance = dx * dx + dy * dy;
    }
    if (best < 0 || distance < best) {
      best = distance;
      found = {r.left, r.top, r.right, r.bottom};
    }
  }
  return found;
}

std::string Text(size_t index) {
  const std::vector<std::string>& texts = GetBasicData().texts;
  return index < texts.size() ? texts[index] : std::string();
}

// More than a window's title holds (512 bytes of UTF-16, at most 765 bytes of UTF-8).
constexpr size_t kTitleBarTextBytes = 4096;

void SetTitleBarText(int step) {
  std::string title;
  if (step < 0) {
    title = MakeTitleBarText(MessageCatalog::TextUtf8("<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更"),
                             Text(kTextTitle), Text(kTextTitleSuffix));
  } else {
    std::string gauge;
    for (int i = 0; i < step; ++i) gauge += MessageCatalog::TextUtf8("■ ");
    for (int i = step; i < 4; ++i) gauge += MessageCatalog::TextUtf8("□ ");
    title = std::string(MessageCatalog::TextUtf8("起動中です、初期化処理を行っています")) + " <GUAGE>";
    title = ReplaceAll(title, "<GUAGE>", gauge);
  }
  ZiDiv::SetWindowTitle(title.c_str());
  if (step >= 0) ZiDiv::PumpWindowMessages();
}

int DesktopColorBits() {
  if (platform::InitializeWindowSystem() != 0) return 32;
  platform::DisplayInfo info{};
  const int bits = platform::GetDisplayInfo(0, &info) == 0 ? info.color_bits : 32;
  platform::TerminateWindowSystem();
  return bits;
}

}  // namespace game_program_detail

std::string MakeTitleBarText(std::string_view key_hints, std::string_view title, std::string_view suffix) {
  const std::string with_title = ReplaceAll(key_hints, "<TITLE>", title);
  return ReplaceAll(with_title, "<TITLE_PLUS>", suffix, game_program_detail::kTitleBarTextBytes);
}

namespace game_program_detail {

class MediaLibraryStarter final : public MediaStart {
 public:
  int Start() override { return ZiDiv::InitializeMediaLibrary(); }
};

// The given part of the environment; ends the program with a message when it is missing.
template <typename T>
T& Required(T* part, const char* what) {
  if (part == nullptr) {
    std::fprintf(stderr, "ostel: start-up was given no %s\n", what);
    std::abort();
  }
  return *part;
}

}  // namespace game_program_detail

MediaStart& MediaLibraryStart() {
  static game_program_detail::MediaLibraryStarter start;
  return start;
}

StartUpEnvironment ProcessStartUpEnvironment(int argc, char** argv, SceneWorld& world) {
  StartUpEnvironment environment;
  if (argc > 0 && argv[0] != nullptr) environment.program_name = argv[0];
  for (int i = 1; i < argc; ++i) environment.arguments.emplace_back(argv[i]);
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  environment.lc_all = variable("LC_ALL");
  environment.lc_messages = variable("LC_MESSAGES");
  environment.lang = variable("LANG");
  environment.media_start = &MediaLibraryStart();
  environment.clock = &MediaFrameClock();
  environment.world = &world;
  return environment;
}

GameProgram::GameProgram(Engine& engine, StartUpEnvironment environment)
    : engine_(engine), environment_(std::move(environment)),
      clock_(&game_program_detail::Required(environment_.clock, "clock")),
      world_(&game_program_detail::Required(environment_.world, "world")) {
  game_program_detail::Required(environment_.media_start, "media start");
}

GameProgram::~GameProgram() {
  // The restart reads this program's settings; none are left to read once it is gone.
  engine_.restart() = ProcessRestart();
}

int GameProgram::Refuse(const std::string& text, const std::string& caption) {
  GetDataServices().MessageBox(text, caption, 0);
  refused_ = true;
  return -1;
}

int GameProgram::StartUp() {
  if (StartFirstHalf() != 0) return -1;
  StartSecondHalf();
  if (!replay_.empty()) {
    BinaryCursor cursor;
    cursor.Attach(std::move(replay_));
    if (GetInputReplay().ReadSaveSection(cursor)) ReplayMode = 1;
  }
  if (RestartPass()) SceneLoop();
  scene_.reset();
  return 0;
}

int GameProgram::StartFirstHalf() {
  using namespace game_program_detail;
  choice_.tokens = SplitCommandLine(environment_.arguments);
  choice_.command_line = ReadCommandLine(choice_.tokens);
  // What the restart command starts again: the same command line in the folder of this start.
  ProcessRestart& restart = engine_.restart();
  restart.command_line = {environment_.program_name};
  restart.command_line.insert(restart.command_line.end(), environment_.arguments.begin(), environment_.arguments.end());
  if (char* folder = ::getcwd(nullptr, 0)) {
    restart.working_folder = folder;
    std::free(folder);
  }
  engine_.location().data_root = choice_.command_line.data_root;
  const bool test_play = choice_.command_line.test_play;
  GetShellGlobals().test_play = test_play ? 1 : 0;
  ZiDiv::SetLogFileEnabled(test_play ? 1 : 0);
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  const auto locale = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
  choice_.language = LanguageFromLocale(locale(environment_.lc_all), locale(environment_.lc_messages),
                                        locale(environment_.lang));
  SetSystemLanguage(choice_.language);
  choice_.desktop_bits =
      environment_.desktop_color_bits != 0 ? environment_.desktop_color_bits : DesktopColorBits();
  if (test_play) ZiDiv::LogErrorText(MessageCatalog::TextUtf8("Main 初期化開始\n"));
  ZiDiv::SetWindowIconResourceId(100);
  choice_.software_drawing_before_start = true;

  const std::string& folder = GetExecutableFolderUtf8();
  const std::string game_dat = folder + DataRoot() + "BasicData/" + "Game.dat";
  ZiDiv::EnableArchiveAccess(1);
  RemoveDownloadWorkFolder();
  if (LocateData() != 0) return -1;
  ZiDiv::SetArchiveExtension(ArchiveExtension().c_str() + 1);
  ZiDiv::SetArchiveKeyString(choice_.archive_key.c_str());
  ZiDiv::SetArchivePriority(0);

  GetBasicData().Load(game_dat, 1);
  ZiDiv::SetOldVolumeFormula(EditorVersion() <= 210 ? 1 : 0);
  ZiDiv::SetAlwaysRunFlag(1);
  choice_.midi_flag = 1;
  for (size_t option : kOptionsAtLeastFour) {
    if (Option(option) < 4) Option(option) = 4;
  }
  if (test_play) ZiDiv::LogErrorText(MessageCatalog::TextUtf8("ゲーム基本情報ファイル読み込み完了\n"));

  // The screen: the size "Game.dat" gives is kept as the game's size (the window scale makes it
  // the screen's).
  std::vector<int16_t>& numbers = GetBasicData().numbers;
  if (numbers.size() <= kNumberGameHeight) numbers.resize(kNumberGameHeight + 1, 0);
  choice_.screen = ChooseScreen(numbers[kNumberGameWidth], numbers[kNumberGameHeight], Option(kOptionSnapping) >= 1);
  GetShellGlobals().window_scale = choice_.screen.scale;
  KeepChosenScreen();
  for (size_t option : kOptionsSetToOne) Option(option) = 1;
  ZiDiv::SetWindowResizeAllowed(1, 1);
  ZiDiv::SetFullScreenScalingMode(Option(kOptionSmoothing) == 1 ? 0 : 1, 0);
  GetSystemState().SetScreenDefaults();

  ReadGameIni(choice_.start_marker, choice_.soft_mode, choice_.window_mode, choice_.sound, choice_.frame_skip);
  // 1 is a window and any other value full screen; the hot keys take 1 as a window and 0 or
  // less as full screen, so any other value is kept (and written back) as the 0 the game starts
  // in, which they can leave for a window.
  if (choice_.window_mode != 1) choice_.window_mode = 0;
  if (choice_.desktop_bits == 24 && choice_.window_mode == 1) {
    choice_.window_mode = 0;
    GetDataServices().MessageBox(
        MessageCatalog::TextUtf8("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
        MessageCatalog::TextUtf8("画面モード調整"), 0);
  }
  ZiDiv::GetDisplayCount();
  const int32_t display = GetGameIniSettings().display_number;
  ZiDiv::SelectDisplay(display >= 1 ? display - 1 : -1);
  GetShellGlobals().monitor = game_program_detail::StartMonitor(display);
  ZiDiv::ChangeWindowMode(choice_.window_mode);
  GetGameIniSettings().window_mode = choice_.window_mode;

  bool software = false;
  GetShellGlobals().safe_start = choice_.start_marker == 1 ? 1 : 0;
  if (choice_.start_marker == 1) {
    choice_.window_mode = 1;
    GetGameIniSettings().window_mode = 1;
    ZiDiv::ChangeWindowMode(1);
    GetDataServices().MessageBox(
        MessageCatalog::TextUtf8(
            "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
        MessageCatalog::TextUtf8("起動中です、初期化処理を行っています"), 0);
    software = true;
  } else if (choice_.soft_mode == 1) {
    software = true;
  } else {
    WriteGameIni(1, 0);
  }
  if (software) {
    WriteGameIni(1, 0);
    choice_.soft_mode = 1;
    GetGameIniSettings().soft_mode = 1;
    choice_.software_drawing_before_start = false;
  }
  ZiDiv::SelectWindowStyle(7);
  SetTitleBarText(-1);
  ZiDiv::SetWindowScaleRate(1.0, -1.0);

  PrepareGraphicsStart(GameGraphicsStartRequest(choice_.desktop_bits, software));
  engine_.UseGraphicsFrontEnd(true);
  ZiDiv::InstallSoundModule();
  ZiDiv::InstallMovieModule();
  const int started = environment_.media_start->Start();
  if (started == -1) {
    Refuse(MessageCatalog::TextUtf8(
               "起動に失敗しました。\r\nすでにOstel.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもOstelを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からOstelプロセスを切ってください。"),
           MessageCatalog::TextUtf8("エラー"));
    WriteGameIni(0, 0);
    return -1;
  }
  media_started_ = ZiDiv::IsMediaLibraryInitialised() != 0;
  // Text draws in software whenever the graphics run on the software renderer, whether "Game.ini"
  // asked for it or no device back end could start: only a device back end caches glyphs in
  // textures, and without them every character of a message would be refused.
  GetTextDrawSettings().softwareDrawing =
      software || (media_started_ && ZiDiv::GetGraphicsApiType() == ZiDiv::kGraphicsApiSoftware);
  GetFontCache().SelectFontFaces();
  LoadIconList();
  SetTitleBarText(0);
  for (int i = 0; i < 11; ++i) clock_->Wait(16);
  return 0;
}

void GameProgram::KeepChosenScreen() {
  std::vector<int16_t>& numbers = GetBasicData().numbers;
  if (numbers.size() <= kNumberGameHeight) numbers.resize(kNumberGameHeight + 1, 0);
  numbers[kNumberGameWidth] = static_cast<int16_t>(choice_.screen.width / choice_.screen.scale);
  numbers[kNumberGameHeight] = static_cast<int16_t>(choice_.screen.height / choice_.screen.scale);
}

int GameProgram::LocateData() {
  using namespace game_program_detail;
  const std::string& folder = GetExecutableFolderUtf8();
  choice_.archive_key = LocateGameData(-1, ArchiveExtension());
  const std::string root = DataRoot();
  choice_.archive_path = folder + root.substr(0, root.size() - 1) + ArchiveExtension();
  int result = ProbeDataArchive(choice_.archive_path);
  std::string shown = choice_.archive_path;
  if (result == -1) {
    return Refuse(Message("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", {folder + root}),
                  kErrorCaption);
  }
  if (result == -3) {
    return Refuse(Message("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", {choice_.archive_path}),
                  kErrorCaption);
  }
  if (result == 0) {
    choice_.archive_key = LocateGameData(0, ArchiveExtension());
    const std::string data_folder = folder + root;
    int remembered_kind = 0;
    std::string remembered_name;
    std::string last_name;
    int last_result = 0;
    for (const std::string& name : FindFiles(data_folder, ("*" + ArchiveExtension()).c_str())) {
      last_name = name;
      last_result = ProbeDataArchive(data_folder + name);
      if (last_result == -2) continue;
      if (last_result >= 10 && last_result <= 1999) {
        if (remembered_kind != 0 && remembered_kind != last_result) {
          return Refuse(Message("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                                {remembered_name, name}),
                        kErrorCaption);
        }
        remembered_kind = last_result;
        remembered_name = name;
      } else if (last_result == -3) {
        return Refuse(Message("以下の暗号化データは、現在の Ostel.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                              {name}),
                      kErrorCaption);
      } else if (last_result == 9) {
        return Refuse(Message("以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                              {name}),
                      kErrorCaption);
      }
    }
    shown = root + last_name;
    result = last_result;
  }
  choice_.archive_kind = result;
  if (result == 10) choice_.archive_key = std::string(kArchiveKeyKind10);
  if (result == 11) choice_.archive_key = std::string(kArchiveKeyKind11);
  if (result == -2 || result == 9) {
    return Refuse(Message("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                          {shown}),
                  kErrorCaption);
  }
  return 0;
}

void GameProgram::PreloadArchives() {
  using namespace game_program_detail;
  const std::string folder = GetExecutableFolderA();
  choice_.preload_budget = PreloadBudget(AvailableMemoryBytes(environment_.meminfo_path));
  std::string name = DataRoot();
  name = ReplaceAll(name, "/", ".vexa");
  const std::string beside = folder + name;
  std::vector<ArchiveFile> archives;
  const bool beside_exists = access(beside.c_str(), F_OK) == 0;
  if (beside_exists) {
    archives.push_back({beside, ZiDiv::GetFileSizeByName(beside.c_str())});
  } else {
    const std::string data_folder = folder + DataRoot();
    for (const std::string& file : FindFiles(data_folder, "*.vexa")) {
      archives.push_back({data_folder + file, ZiDiv::GetFileSizeByName((data_folder + file).c_str())});
    }
  }
  choice_.preloaded.clear();
  for (const std::string& path : ChoosePreloads(archives, beside_exists, choice_.preload_budget)) {
    if (ZiDiv::PreloadArchiveFile(path.c_str(), 0) >= 0) choice_.preloaded.push_back(path);
    if (!beside_exists) clock_->Pump();
  }
  for (size_t i = 0; i < choice_.preloaded.size();) {
    if (ZiDiv::CheckArchivePreloadReady(choice_.preloaded[i].c_str()) == 0) {
      ZiDiv::ReleasePreloadedArchive(choice_.preloaded[i].c_str());
      choice_.preloaded.erase(choice_.preloaded.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void GameProgram::StartSecondHalf() {
  using namespace game_program_detail;
  const std::string& folder = GetExecutableFolderUtf8();
  // The game's own fonts, beside the program and in the data folder, join the font set for the
  // whole process; their families are then faces like the installed ones. A font that cannot be
  // added is left out of the list.
  choice_.private_fonts.clear();
  const auto add_fonts = [&](const std::string& prefix) {
    for (const char* pattern : {"*.ttf", "*.ttc"}) {
      for (const std::string& file : FindFiles(folder + prefix, pattern)) {
        if (platform::AddPrivateFontFile(folder + prefix + file) == 0) choice_.private_fonts.push_back(prefix + file);
      }
    }
  };
  add_fonts(std::string());
  add_fonts(DataRoot());
  // The restart command removes them by their full paths.
  engine_.restart().private_fonts.clear();
  for (const std::string& font : choice_.private_fonts) engine_.restart().private_fonts.push_back(folder + font);
  PreloadArchives();
  GetShellGlobals().main_window = ZiDiv::GetMainWindowHandle();
  ZiDiv::SetUserWindowProcHook(WindowMessageHook);
  ZiDiv::SetImageLoadSwitch(0);
  std::remove((folder + "Game_ErrorLog.txt").c_str());
  if (choice_.command_line.debug_window && choice_.window_mode != 0) DebugWindow::Open();
  ZiDiv::GetDisplayRefreshRate();
  ZiDiv::SetUseHookResultFlag(0);
  SetTitleBarText(1);
  if (Option(kOptionMidiUse) == 1 && !MidiLibrary::Instance().Load(Option(kOptionMidiDevice))) {
    choice_.midi_flag = 0;
  }
  WriteGameIni(0, 0);
  choice_.clipboard_text.clear();
  std::vector<char16_t> buffer(1);
  const int units = platform::ReadClipboardUtf16(buffer.data(), buffer.size());
  if (units > 1) {
    buffer.resize(static_cast<size_t>(units));
    const int read = platform::ReadClipboardUtf16(buffer.data(), buffer.size());
    if (read == units) choice_.clipboard_text = Utf16ToUtf8(std::u16string(buffer.data(), static_cast<size_t>(units - 1)));
  }
  first_pass_ = true;
  LoadDatabases(false);
  BuildDatabaseNameIndex();
  BuildScene();
  ZiDiv::SetGraphicsRestoreCallback(RestoreGraphics);
  if (GetShellGlobals().test_play != 0) ZiDiv::LogErrorText(MessageCatalog::TextUtf8("タイトル処理開始\n"));
}

void DoNothing(GameScene&) {}

void RunGameScene(GameScene& scene) { scene.RunFrames(); }

void GameProgram::BuildScene() {
  scene_ = std::make_unique<GameScene>(*world_, *clock_, frame_hooks());
  scene_->timer.present_flag = 0;
  scene_->timer.draw_flag = 0;
  scene_table_ = {DoNothing, RunGameScene};
}

void GameProgram::PollInput() {
  PressScriptFrame();
  GetInputState().Poll();
  // A run that captures its frames or its sound draws every frame: the frame loop would skip
  // drawing by the wall clock, and what a drawing does (a movie picks up its frame there, and
  // pauses at its end) would then come a frame earlier or later with the machine's load.
  if (!capture_frames_.empty() || sound_capture_.IsOpen()) scene_->timer.draw_flag = 1;
}

void GameProgram::HandleHotKeys() { GetShellNeighbours().HandleHotKeys(); }

ReplayButtons GameProgram::LiveButtons() {
  const InputState& input = GetInputState();
  ReplayButtons held;
  held.confirm = input.device_buttons_held[kButtonConfirm];
  held.cancel = input.device_buttons_held[kButtonCancel];
  held.sub = input.device_buttons_held[kButtonSub];
  return held;
}

void GameProgram::DrawDebugInfo(const FrameStepState& state) {
  engine::DrawDebugInfo(state.timing_us, state.draw_time_us);
}

bool GameProgram::PressInputScript(const std::vector<uint8_t>& bytes) {
  auto script = std::make_unique<InputReplay>();
  script->counts.clear();
  script->values.clear();
  BinaryCursor cursor;
  cursor.Attach(bytes);
  if (bytes.empty() || bytes[0] != 1 || !script->ReadSaveSection(cursor)) return false;
  // The frames the record holds: its runs, without the seed entries.
  int64_t frames = 0;
  for (size_t i = 0; i < script->counts.size() && i < script->values.size(); ++i) {
    if (script->counts[i] < kReplaySeedRecord) frames += script->counts[i];
  }
  script_ = std::move(script);
  script_frames_left_ = frames;
  return true;
}

// The next frame of the input script pressed as virtual input, which the coming poll reads as
// the player's own (and records); past its end nothing is pressed. The keys its key entries name
// go down as events of the keyboard, which the media layer's key states follow, and come up
// again before the poll after their last.
void GameProgram::PressScriptFrame() {
  for (auto key = script_keys_.begin(); key != script_keys_.end();) {
    if (key->polls_left > 0) {
      ++key;
      continue;
    }
    platform_input::PushKeyEvent(key->code, 0);
    key = script_keys_.erase(key);
  }
  if (script_ != nullptr && script_frames_left_ > 0) PlayScriptFrame();
  for (ScriptKey& key : script_keys_) --key.polls_left;
}

void GameProgram::PlayScriptFrame() {
  --script_frames_left_;
  ReplayButtons pressed;
  std::vector<int32_t> keys;
  script_->PlayFrame(pressed, &keys);
  for (const int32_t value : keys) {
    const auto code = static_cast<uint8_t>(value & 0xFF);
    const int32_t polls = std::max((value >> 8) & 0xFF, 1);
    if (platform_input::PushKeyEvent(code, 1) == 0) script_keys_.push_back({code, polls});
  }
  std::array<uint8_t, 7>& buttons = GetInputState().simulated_buttons;
  buttons[kGateConfirm] = pressed.confirm;
  buttons[kGateCancel] = pressed.cancel;
  buttons[kGateSub] = pressed.sub;
  buttons[kGateUp] = pressed.up;
  buttons[kGateDown] = pressed.down;
  buttons[kGateLeft] = pressed.left;
  buttons[kGateRight] = pressed.right;
}

void GameProgram::OverlayPoll(int64_t poll) {
  PressScriptFrame();
  if (std::find(capture_overlay_polls_.begin(), capture_overlay_polls_.end(), poll) == capture_overlay_polls_.end()) return;
  char name[32];
  std::snprintf(name, sizeof name, "overlay-%05lld.png", static_cast<long long>(poll));
  const std::string folder = capture_folder_.empty() ? std::string(".") : capture_folder_;
  if (!SaveScreenToPng(folder + "/" + name)) std::fprintf(stderr, "ostel: %s not saved\n", name);
}

void GameProgram::AfterFrame() {
  ++frames_run_;
  if (std::find(capture_frames_.begin(), capture_frames_.end(), frames_run_) != capture_frames_.end()) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frames_run_));
    const std::string folder = capture_folder_.empty() ? std::string(".") : capture_folder_;
    if (!SaveScreenToPng(folder + "/" + name)) std::fprintf(stderr, "ostel: frame %s not saved\n", name);
    if (DebugWindow::Handle() != 0) SaveWindowPixels(DebugWindow::Handle(), "debug-window", folder, frames_run_);
    if (capture_window_ && !SaveWindowPixels(ZiDiv::GetMainWindowHandle(), "window", folder, frames_run_))
      std::fprintf(stderr, "ostel: the window of frame %lld not read\n", static_cast<long long>(frames_run_));
  }
  sound_capture_.AfterFrame();
  counts_log_.AfterFrame(frames_run_);
  if (close_after_frames_ > 0 && frames_run_ == close_after_frames_) {
    platform::PostWindowMessage(ZiDiv::GetMainWindowHandle(), platform::kWmClose, 0, 0);
  }
}

// What a window shows, as "<prefix>-NNNNN.rgba": its width and height (32-bit little-endian
// each), then red, green, blue and 255 for each pixel, row by row. A window a device presents
// into is read from the picture the device's presents keep of it; any other from its drawing.
bool GameProgram::SaveWindowPixels(uintptr_t window_handle, const char* prefix, const std::string& folder,
                                   int64_t frame) {
  const auto window = static_cast<platform::WindowHandle>(window_handle);
  platform::ScreenRect client{};
  if (platform::GetWindowClientRect(window, &client) != 0) return false;
  int width = client.right - client.left, height = client.bottom - client.top;
  const bool device = window == ZiDiv::GetMainWindowHandle() && ZiDiv::IsHardwareImageMode() != 0;
  if (device && platform::gl::GetWindowImageExtent(window, &width, &height) != 0) return false;
  if (width <= 0 || height <= 0) return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  const platform::ScreenRect whole{0, 0, width, height};
  if ((device ? platform::gl::ReadWindowImage(window, whole, pixels.data())
              : platform::ReadWindowPixels(window, whole, pixels.data())) != 0)
    return false;
  std::string bytes;
  for (const int32_t v : {width, height}) {
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  for (const uint32_t p : pixels) {
    bytes += static_cast<char>((p >> 16) & 0xFF);
    bytes += static_cast<char>((p >> 8) & 0xFF);
    bytes += static_cast<char>(p & 0xFF);
    bytes += static_cast<char>(0xFF);
  }
  char name[64];
  std::snprintf(name, sizeof name, "%s-%05lld.rgba", prefix, static_cast<long long>(frame));
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

bool GameProgram::RestartPass() {
  using namespace game_program_detail;
  EngineRecords& records = engine_.records();
  ShellGraphics& graphics = GetShellGraphics();
  // A database miss counted before the restart belongs to no command of the restarted game.
  DatabaseErrorFlag() = 0;
  ReleaseGraphicCells();
  if (ZiDiv::IsMediaLibraryInitialised() != 0) {
    ZiDiv::ReleaseAllGraphHandles();
    ZiDiv::ReleaseAllSoftImageHandles();
  }
  GetMaskTransition().Reset();
  records.scene_state.CreateScreens();
  // The pictures and their image cache name graphs released above.
  records.pictures.list.Clear(true);
  scene_->ResetWindows();

  const std::string& folder = GetExecutableFolderUtf8();
  if (records.basic_data.Load(folder + DataRoot() + "BasicData/" + "Game.dat", 0) == 0) {
    records.basic_data.Load(folder + "Game.dat", 1);
  }
  // The screen stays the one start-up chose (and the media layer shows), whatever size the
  // file read again gives.
  KeepChosenScreen();
  const std::string language = Text(kTextLanguage);
  if (!language.empty() && language != "Japanese") SetSystemLanguage(1);
  scene_->state.draw_filter = Option(kOptionSmoothing);
  GetTextDrawSettings().defaultFilterMode = scene_->state.draw_filter;
  ZiDiv::SetAlwaysRunFlag(Option(kOptionAlwaysRun));
  ZiDiv::SetMouseCursorVisible(records.system_state.mouse_cursor_shown);

  records.map_state.eventNameIndex.clear();
  RenewRecord(records.common_events);
  records.common_events.Resize(1);
  if (records.common_events.Load("BasicData/CommonEvent.dat") == 0) {
    data_failed_ = true;
    return false;
  }
  records.common_events.BuildNameIndex();
  SetTitleBarText(2);
  engine_.sound_manager().ClearForRestart();
  GetEventRunState().load_pending = false;
  if (ReplayMode == 0) {
    RenewRecord(records.input_replay);
  } else if (!records.input_replay.values.empty()) {
    GameRandom(kGameRandomSet, static_cast<uint32_t>(records.input_replay.values[0]));
  }
  if (!first_pass_ || GetShellGlobals().test_play != 0) LoadDatabases(false);
  first_pass_ = false;
  // The font faces and the icons again, their handles released above.
  GetFontCache().SelectFontFaces();
  LoadIconList();
  records.scene_state.CreateScreens();
  records.scene_state = SceneState();
  RenewRecord(records.variable_database);
  records.variable_database.Load("BasicData/CDataBase");
  RenewRecord(records.variable_store, records.user_database, records.variable_database, records.system_database,
              records.common_events);
  // Sized from the databases and common events just loaded.
  records.variable_store.ResizeSets();
  RenewRecord(records.system_state);
  records.system_state.SetScreenDefaults();
  // The player is built again from the "Game.dat" just read: its movement settings (whole-tile
  // steps, patterns per direction, tall collision) come from there. "Game.dat" stores no player
  // graphic, so the new player shows none until an event gives it one.
  RenewRecord(records.player);
  RenewRecord(records.map_state);
  records.pictures.list.Clear(false);
  // The fresh map state knows the party again, so that the map view draws the player and the
  // followers.
  records.player.JoinMap(records.map_state);
  records.system_state.main_interpreter = GetShellNeighbours().MakeMainInterpreter();
  ResetInputState();
  for (int32_t value = 1; value <= 4; ++value) GetVariableWorld().SetSystemValue(value, -1);
  graphics.SetDrawTargetScreen(kBackScreen);
  GameIniSettings& ini = GetGameIniSettings();
  const int32_t frame_skip = std::clamp(ini.frame_skip, 0, 2);
  ini.frame_skip = frame_skip;
  records.system_state.frame_skip = frame_skip;
  records.system_state.speed_factor = frame_skip == 0 ? 1.0f : frame_skip == 1 ? 0.5f : 0.25f;
  RenewRecord(records.save_manager);

  SoundManager& sound = engine_.sound_manager();
  sound.SetMidiPlayer(MidiPlayerCallsOfLibrary());
  sound.InitTables();
  sound.UpdateFrame();

  SceneState& scene = records.scene_state;
  scene.scene_index = 1;
  world_->ForgetMap();
  scene.transfer_request = {0, records.system_database.GetNumber(7, 0, 0),
                            2 * records.system_database.GetNumber(7, 0, 1),
                            2 * records.system_database.GetNumber(7, 0, 2)};
  scene.CreateScreens();
  records.tile_sets.Load();
  if (GetShellGlobals().test_play != 0) BuildDatabaseNameIndex();
  scene.overlay_toggle = GetShellGlobals().test_play != 0 ? 1 : -10;
  SetTitleBarText(3);
  records.variable_store.PrepareCommonEvents();
  SetTitleBarText(4);
  if (records.system_state.main_interpreter) records.system_state.main_interpreter->Reset(true);
  BuildDatabaseNameIndex();
  // The windows' images come from the system database just loaded.
  scene_->ResetWindows();
  return true;
}

void GameProgram::SceneLoop() {
  // The start is over: an end signal from here is answered at the next pump, within its limits.
  platform::StartedUp();
  for (;;) {
    if (clock_->Pump() != 0) return;
    // An index outside the table (none of the game's commands sets one) calls nothing.
    const int32_t index = GetSceneState().scene_index;
    if (index >= 0 && static_cast<size_t>(index) < kSceneCount) scene_table_[static_cast<size_t>(index)](*scene_);
    if (GetSceneState().scene_index == 0) {
      GetSceneState().restart_byte = 1;
      if (!RestartPass()) return;
    } else if (GetSceneState().scene_index == -1) {
      return;
    }
  }
}

int GameProgram::ShutDown() {
  using namespace game_program_detail;
  // A start that was refused or ended by its data ends here; the end has its own limits.
  platform::StartedUp();
  if (DebugWindow::IsOpen()) DebugWindow::Destroy();
  scene_.reset();
  GetDownloader().Abort();
  for (const std::string& path : choice_.preloaded) ZiDiv::ReleasePreloadedArchive(path.c_str());
  // A restart that has started the program anew ended the media layer, wrote "Game.ini" and
  // removed the fonts before it; the new program may already be reading "Game.ini".
  if (engine_.restart().media_released) return refused_ || data_failed_ ? 1 : 0;
  if (media_started_ || ZiDiv::IsMediaLibraryInitialised() != 0) {
    ZiDiv::ReleaseMaskScreen();
    ZiDiv::ReleaseAllGraphHandles();
    ZiDiv::ReleaseAllSoftImageHandles();
    ZiDiv::DeleteAllFontHandles();
    ZiDiv::DeleteAllSoundHandles();
    ZiDiv::TerminateMediaLibrary();
  }
  if (choice_.midi_flag == 1) MidiClearList();
  WriteGameIni(0, std::clamp(GetGameIniSettings().frame_skip, 0, 2));
  usleep(kShutDownSleepMs * 1000);
  const std::string& folder = GetExecutableFolderUtf8();
  for (const std::string& font : choice_.private_fonts) platform::RemovePrivateFontFile(folder + font);
  choice_.private_fonts.clear();
  engine_.restart().private_fonts.clear();
  return refused_ || data_failed_ ? 1 : 0;
}

PlayerProcess::PlayerProcess(int argc, char** argv)
    : engine_(std::make_unique<Engine>()),
      world_(std::make_unique<MapSceneWorld>(engine_->text_windows(), engine_->sound_manager())),
      program_(std::make_unique<GameProgram>(*engine_, ProcessStartUpEnvironment(argc, argv, *world_))) {
  GameProgram& program = *program_;
  if (const char* frames = std::getenv("OSTEL_CLOSE_AFTER_FRAMES")) {
    program.CloseAfterFrames(std::strtoll(frames, nullptr, 10));
  }
  if (const char* frames = std::getenv("OSTEL_CAPTURE_FRAMES")) {
    std::vector<int64_t> list;
    std::istringstream in(frames);
    for (std::string item; std::getline(in, item, ',');) {
      if (const int64_t frame = std::strtoll(item.c_str(), nullptr, 10); frame > 0) list.push_back(frame);
    }
    const char* folder = std::getenv("OSTEL_CAPTURE_DIR");
    program.CaptureFrames(std::move(list), folder != nullptr ? folder : "");
    const char* window = std::getenv("OSTEL_CAPTURE_WINDOW");
    program.CaptureWindow(window != nullptr && std::strcmp(window, "1") == 0);
  }
  if (const char* polls = std::getenv("OSTEL_CAPTURE_OVERLAY_POLLS")) {
    std::vector<int64_t> list;
    std::istringstream in(polls);
    for (std::string item; std::getline(in, item, ',');) {
      if (const int64_t poll = std::strtoll(item.c_str(), nullptr, 10); poll > 0) list.push_back(poll);
    }
    program.CaptureOverlayPolls(std::move(list));
  }
  SetOverlayPollStep([&program](int64_t poll) { program.OverlayPoll(poll); });
  if (const char* sound = std::getenv("OSTEL_CAPTURE_SOUND")) {
    if (!program.CaptureSound(sound)) std::fprintf(stderr, "ostel: %s not made\n", sound);
  }
  if (const char* counts = std::getenv("OSTEL_COUNTS_FILE")) {
    const char* every = std::getenv("OSTEL_COUNTS_EVERY");
    if (!program.WriteCounts(counts, every != nullptr ? std::strtoll(every, nullptr, 10) : 10000)) {
      std::fprintf(stderr, "ostel: %s not made\n", counts);
    }
  }
  if (const char* replay = std::getenv("OSTEL_INPUT_REPLAY")) {
    const std::string bytes = game_program_detail::ReadWholeFile(replay);
    program.PlayReplay(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  if (const char* script = std::getenv("OSTEL_INPUT_SCRIPT")) {
    const std::string bytes = game_program_detail::ReadWholeFile(script);
    if (!program.PressInputScript(std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "ostel: %s holds no input record\n", script);
    }
  }
}

int PlayerProcess::Run() {
  GameProgram& program = *program_;
  const std::optional<int> asked = RunUntilProgramEnd([&program] { program.StartUp(); });
  int code = 0;
  const std::optional<int> asked_in_shut_down = RunUntilProgramEnd([&program, &code] { code = program.ShutDown(); });
  return asked ? *asked : asked_in_shut_down ? *asked_in_shut_down : code;
}

void TakeEndSignals() {
  platform::InstallEndSignalHandlers();
  platform::StartingUp(game_program_detail::kStartEndLimitSeconds);
}

int RunGameProgram(int argc, char** argv) {
  // A SIGTERM while the program starts closes it as soon as its window runs, like any later one.
  // The executable takes the signals before its libraries start; a program run otherwise takes
  // them here.
  TakeEndSignals();
  // A program ended at once leaves no movie's temporary copy behind, and one that the end
  // signal's watch ends lets a save under way finish first (a save of hundreds of megabytes
  // takes seconds), but not for longer than a minute.
  platform::SetEndAtOnceCleanup(&ZiDiv::RemoveTemporaryFilesNow);
  platform::SetEndAtOnceDeferral(&SaveUnderWay, game_program_detail::kSaveEndLimitSeconds);
  return PlayerProcess(argc, argv).Run();
}

}  // namespace engine
