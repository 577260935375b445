// The catalogue walked row by row from its listing: every message key with the English text it
// must give. The rows are this test's own copy of the listing, grouped by the area of the player
// that shows them, so that a key or text that drifts in the program's table fails here by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/messages/catalog_entries.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "tests/engine/messages/program_source.h"

namespace listed_rows_test {

using program_source::HoldsJapaneseWriting;

// Names the part of the player a row belongs to, and doubles as an index: per_area and
// kRowsPerArea are both addressed by these values. The order carries meaning too, because Shown
// treats whatever stands before kUnusedMessages as text the program must write. A new area
// therefore needs a place on the right side of that value, and its row count at the same position
// in kRowsPerArea.
enum Area {
  kStartUp,                // start-up, window title, settings file, error reports
  kInputSaveDownload,      // key and pad names, key assignment, replay, save files, downloads
  kTestPlayTools,          // test-play overlays, title-bar frame rates, hot keys, watch lines
  kGameDataFiles,          // map, common-event, database, tile-set and basic-data files, cell cache
  kVariablesAndDatabases,  // variable store, variable operations, database commands
  kEventExecution,         // run loop, string and file commands, other commands, characters
  kTextSoundPicturesMap,   // text codes, text windows, sound, pictures, map view
  // The dividing line of the enumeration: Shown compares with this value, so from here on a row's
  // key must not occur in the program's sources unless kUnshownRowsWritten names the file. Moving
  // an area across this line turns its source check around.
  kUnusedMessages,         // messages no operation shows
  kUnusedDescriptions,     // variable and character descriptions no operation shows
  kUnusedNames,            // key names and value names no operation shows
  // Number of areas, not an area itself: it gives per_area and kRowsPerArea their length. With ten
  // areas numbered 0 to 9 it is 10, so a row marked with it would index one past the end of
  // per_area. It has to stay last.
  kAreaCount,
};

// Says how strictly a row's English answer is checked. The first two kinds pin the text byte for
// byte; the third leaves the wording free and checks properties of it instead. The switch in
// EnglishAnswersEveryRowWithItsText has one case for each value and no default, so a new kind
// needs its own case there or its rows would get no check beyond the wide and narrow comparison.
enum English {
  // The one kind that carries a text of its own, so Row::text must be set here and null for the
  // other two. EachAreaListsItsRowsOnce checks this pairing for each row.
  kGiven,     // the English text is the one in the row
  // Covers texts that need no translation, such as "←" or "New", and also Japanese texts that
  // English shows unchanged, such as "圧縮に失敗しました". Such a row may therefore hold Japanese writing
  // in its English answer, which a kRendered row may not.
  kSame,      // the English text is the key itself
  // Rewording such a text in the program's table needs no change here as long as the answer is not
  // empty, holds no Japanese writing and keeps the conversions, line breaks and "[RO]" or "[%]"
  // marks that its key calls for.
  kRendered,  // a plain English rendering of the key: its conversions and line breaks kept
};

// One expected entry of the catalogue. The pointers refer to string literals, which live as long
// as the program, so the tests can keep string_views of the keys in sets without copying them.
// Keys must be unique over the whole table, not just within an area.
struct Row {
  // Decides two things: which count in kRowsPerArea the row adds to, and whether its key has to be
  // found in the program's sources or has to be absent from them.
  Area area;
  // UTF-8 text with three uses: it is the lookup key, it is the expected answer in Japanese, and
  // it is the literal searched for in the sources. One changed space or line break therefore makes
  // a different key and fails more than one test.
  const char* key;
  // Selects the case of the switch that judges the English answer; it has no effect on the
  // Japanese test or on the source search.
  English english;
  // Null for the other two kinds. A kGiven row needs a real string here, since the English test
  // compares it with a std::string and that comparison reads it as a C string.
  const char* text;  // kGiven only
};

const Row kRows[] = {
    {kStartUp, "Main 初期化開始\n", kGiven, "Main Initializing System\n"},
    {kStartUp, "ゲーム基本情報ファイル読み込み完了\n", kGiven, "Game Data File Loaded\n"},
    {kStartUp, "24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。", kGiven, "Window mode is unavailable\r\nin 24bit Color mode. \r\nSwitching to full-screen."},
    {kStartUp, "画面モード調整", kRendered, nullptr},
    {kStartUp, "起動に失敗しました。\r\nすでにOstel.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもOstelを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からOstelプロセスを切ってください。", kGiven, "Failed to start-up.\r\nOstel.exe may already be running\r\nIf you cannot find it on your Taskbar\r\nHit Ctrl+Alt+Del to end process from Task Manager."},
    {kStartUp, "エラー", kRendered, nullptr},
    {kStartUp, "起動中です、初期化処理を行っています", kRendered, nullptr},
    {kStartUp, "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。", kRendered, nullptr},
    {kStartUp, "初期化失敗", kRendered, nullptr},
    {kStartUp, "タイトル処理開始\n", kGiven, "Title processing started\n"},
    {kStartUp, "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。", kGiven, "A previous boot failure detected. \r\nIf startup fails after this, [after closing the game], please try either of the following.\r\n\r\n-Start Config and set Graphic Display Mode to Software Mode.\r\n\r\n- Or, open Game.ini and change the SoftModeFlagline to SoftModeFlag=1."},
    {kStartUp, "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", kGiven, "The following game data folder could not be found, abort startup.\r\n\r\n %s"},
    {kStartUp, "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s", kGiven, "The following game data could not be read or recognized as game data due to too old versions. Abort startup.\r\n\r\n %s"},
    {kStartUp, "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", kGiven, "Failed to load the following game data. Abort startup.\r\n\r\n %s"},
    {kStartUp, "以下の暗号化データは、現在の Ostel.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s", kGiven, "The following encrypted data cannot be loaded because of unknown versions that cannot be made to work with the current Ostel.exe.\r\nStartup has been aborted.\r\n\r\n %s"},
    {kStartUp, "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s", kGiven, "The following encrypted data is too old format and The following encrypted data could not be read.\r\nStartup has been aborted.\r\n\r\n %s"},
    {kStartUp, "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s", kGiven, "The following two types of encrypted data are different Data cannot be read unless the encryption versions are unified.\r\nStartup has been aborted.\r\n\r\n %s\r\n\r\n %s"},
    {kStartUp, "□ ", kGiven, "|"},
    {kStartUp, "■ ", kGiven, "/"},
    {kStartUp, "<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更", kGiven, "<TITLE><TITLE_PLUS>          F4:Change Display / F8:Change Info"},
    {kStartUp, "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n", kGiven, "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"},
    {kStartUp, "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。", kGiven, "Cannot write to Game.ini \r\nCheck Access Permission settings."},
    {kStartUp, "Meiryo", kGiven, "MS Gothic"},
    {kStartUp, "ｺﾓﾝ%d/", kGiven, "Common%d/"},
    {kStartUp, "%d行]", kGiven, "%dline]"},
    {kStartUp, "処理地点:【", kGiven, "Process mark:["},
    {kStartUp, "マップEv %d ", kGiven, "MapEv %d "},
    {kStartUp, "コモンEv %d ", kGiven, "CommonEv %d "},
    {kStartUp, "行 %d 】", kGiven, "Live %d] "},
    {kInputSaveDownload, "左Shift", kGiven, "Left Shift"},
    {kInputSaveDownload, "右Shift", kGiven, "Right Shift"},
    {kInputSaveDownload, "左Ctrl", kGiven, "Left Ctrl"},
    {kInputSaveDownload, "右Ctrl", kGiven, "Right Ctrl"},
    {kInputSaveDownload, "←", kSame, nullptr},
    {kInputSaveDownload, "↑", kSame, nullptr},
    {kInputSaveDownload, "→", kSame, nullptr},
    {kInputSaveDownload, "↓", kSame, nullptr},
    {kInputSaveDownload, "左Alt", kGiven, "Left Alt"},
    {kInputSaveDownload, "右Alt", kGiven, "Right Alt"},
    {kInputSaveDownload, ";", kSame, nullptr},
    {kInputSaveDownload, ":", kSame, nullptr},
    {kInputSaveDownload, ",", kSame, nullptr},
    {kInputSaveDownload, "ボタン1", kGiven, "Button 1"},
    {kInputSaveDownload, "ボタン2", kGiven, "Button 2"},
    {kInputSaveDownload, "ボタン3", kGiven, "Button 3"},
    {kInputSaveDownload, "ボタン4", kGiven, "Button 4"},
    {kInputSaveDownload, "ボタン5", kGiven, "Button 5"},
    {kInputSaveDownload, "ボタン6", kGiven, "Button 6"},
    {kInputSaveDownload, "ボタン7", kGiven, "Button 7"},
    {kInputSaveDownload, "ボタン8", kGiven, "Button 8"},
    {kInputSaveDownload, "ボタン9", kGiven, "Button 9"},
    {kInputSaveDownload, "ボタン10", kGiven, "Button 10"},
    {kInputSaveDownload, "ボタン11", kGiven, "Button 11"},
    {kInputSaveDownload, "ボタン12", kGiven, "Button 12"},
    {kInputSaveDownload, "ボタン13", kGiven, "Button 13"},
    {kInputSaveDownload, "ボタン14", kGiven, "Button 14"},
    {kInputSaveDownload, "ボタン15", kGiven, "Button 15"},
    {kInputSaveDownload, "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました", kGiven, "ERROR: Set key(Pad) is outside the allowed range(301-308)"},
    {kInputSaveDownload, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました", kGiven, "ERROR: Set key(Kb) is outside the allowed range(100-355)"},
    {kInputSaveDownload, "リプレイデータが終了しました", kRendered, nullptr},
    {kInputSaveDownload, "シード読込 %d", kGiven, "Seed Load  %d"},
    {kInputSaveDownload, "乱数シードが違います 保存=%d 現在=%d", kGiven, "Random Seed differs Saved=%d Current=%d"},
    {kInputSaveDownload, "【セーブエラー】", kRendered, nullptr},
    {kInputSaveDownload, "異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します", kGiven, "Attempted to load save data from a different game [%s]"},
    {kInputSaveDownload, "ファイル 「%s」 を削除して下さい", kGiven, "Please delete file [%s]"},
    {kInputSaveDownload, "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。", kRendered, nullptr},
    {kInputSaveDownload, "ERROR -1番目以下のデータを読みに行っています", kRendered, nullptr},
    {kInputSaveDownload, "[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", kRendered, nullptr},
    {kInputSaveDownload, "ゲームフォルダ外部にはファイル出力できません。", kRendered, nullptr},
    {kInputSaveDownload, "セーブ処理エラー：ハードディスク容量が足りませんでした", kRendered, nullptr},
    {kInputSaveDownload, "不要なデータを削除して、ファイル容量を増やしてください", kRendered, nullptr},
    {kInputSaveDownload, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", kRendered, nullptr},
    {kInputSaveDownload, "セーブデータが破損しています、.brokenファイルに置き換えました", kGiven, "Save data is corrupted. Save data has been renamed."},
    {kInputSaveDownload, "可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断", kGiven, "Loaded save data without available DB data included.Load process aborted"},
    {kInputSaveDownload, "URLにファイル名が指定されていません", kGiven, "There is no file name designated in the URL"},
    {kInputSaveDownload, "公式サイトのURLには接続できません", kSame, nullptr},
    {kInputSaveDownload, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", kSame, nullptr},
    {kInputSaveDownload, "ネット接続エラー：一時ファイルが作成できませんでした", kRendered, nullptr},
    {kInputSaveDownload, "アクセス制限などの設定をご確認ください", kRendered, nullptr},
    {kInputSaveDownload, "ファイル %s のダウンロードに失敗しました", kGiven, "Failed to download file %s"},
    {kInputSaveDownload, "ファイル %s のダウンロードが途中中断されてしまいました", kGiven, "Download of file %s was interrupted"},
    {kInputSaveDownload, "前のインターネット接続が未終了です、以下のURLに接続できませんでした", kGiven, "Internet connection is not saved, cannot access URL"},
    {kTestPlayTools, "■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）", kGiven, "*Picture [Up down key, wheel: switch pages / Cancel,Ctrl: Exit]"},
    {kTestPlayTools, "左上", kGiven, "LU"},
    {kTestPlayTools, "中心", kGiven, "Center"},
    {kTestPlayTools, "左下", kGiven, "LB"},
    {kTestPlayTools, "右上", kGiven, "RU"},
    {kTestPlayTools, "右下", kGiven, "RB"},
    {kTestPlayTools, "中央上", kGiven, "CU"},
    {kTestPlayTools, "中央下", kGiven, "CB"},
    {kTestPlayTools, "■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s", kGiven, "*ID: %d / X:%d Y:%d [%s] Size=X:%d Y:%d / %s%s"},
    {kTestPlayTools, "文字列:", kRendered, nullptr},
    {kTestPlayTools, "ウィンドウ:", kRendered, nullptr},
    {kTestPlayTools, "ファイル:", kRendered, nullptr},
    {kTestPlayTools, "■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s", kGiven, "*ID: %d / LU[%d,%d] RU[%d,%d] LB[%d,%d] RB[%d,%d] / %s%s"},
    {kTestPlayTools, "自由変形:", kGiven, "Free Trans.:"},
    {kTestPlayTools, "　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)", kGiven, "  Opacity:%d / Angle:%d / Zoom X%d％ Y%d％ /Frame:rest %d (Delay:%d)"},
    {kTestPlayTools, " コモン", kGiven, " Common"},
    {kTestPlayTools, "行 ", kGiven, "index "},
    {kTestPlayTools, "　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】", kGiven, "  Final [Show] Ev [%s] / Final [Move] Ev [%s]"},
    {kTestPlayTools, "■■■■  %d / %d ■■■■", kGiven, "****  %d / %d ****"},
    {kTestPlayTools, "Ev%d CommonEv%d %d行", kGiven, "Ev%d CommonEv%d index%d"},
    {kTestPlayTools, "■通常変数-----", kGiven, "* Normal Value-----"},
    {kTestPlayTools, "■V%d-%.2i:%5d(%s)", kGiven, "* V%d-%.2i:%5d(%s)"},
    {kTestPlayTools, "■文字列変数---", kGiven, "* String Value---"},
    {kTestPlayTools, "●S%.2i:%s(%s)", kGiven, "* S%.2i:%s(%s)"},
    {kTestPlayTools, "■ｼｽﾃﾑ変数-----", kGiven, "* Sys Value-----"},
    {kTestPlayTools, "★Sys%.2i:%5d(%s)", kGiven, "* Sys%.2i:%5d(%s)"},
    {kTestPlayTools, "■ｼｽﾃﾑ文字列(読み取り専用)---", kGiven, "* Sys String(Read only)---"},
    {kTestPlayTools, "※SysS%.2i:%s(%s)", kGiven, "* SysS%.2i:%s(%s)"},
    {kTestPlayTools, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）", kGiven, "- Map File"},
    {kTestPlayTools, "・マップファイル", kGiven, "- Tile Setting"},
    {kTestPlayTools, "・タイルセット設定", kGiven, "- User Database"},
    {kTestPlayTools, "・ユーザデータベース・システムデータベース", kGiven, "- System Database"},
    {kTestPlayTools, "・コモンイベント", kGiven, "- Common Event"},
    {kTestPlayTools, "以上のファイルを最新版に更新しています。", kRendered, nullptr},
    {kTestPlayTools, "※可変データベースは更新されませんのでご注意下さい。", kRendered, nullptr},
    {kTestPlayTools, "スクリーンショット撮影中です、しばらくお待ち下さい", kRendered, nullptr},
    {kTestPlayTools, "スクリーンショットを撮影しました", kRendered, nullptr},
    {kTestPlayTools, "%s%s 　　　　 F4:画面変更 / F8:情報変更", kGiven, "%s%s          F4:Change Display / F8:Change Info"},
    {kTestPlayTools, "%s%s 　　　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]", kGiven, "%s%s       F4:Change Display / F8:Change Info / F9:Mouse Lock[%s]"},
    {kTestPlayTools, "★", kGiven, "*"},
    {kTestPlayTools, "■", kGiven, "@"},
    {kTestPlayTools, "FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s", kGiven, "FPS[Screen%d=%I64d.%I64dms<%s>/Inner%d]MouseX%d Y%d/Sprite%d [(%d.%dk)Ev time]=%s"},
    {kTestPlayTools, "[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更", kGiven, "[ScreenFPS%d/InnerFPS%d] [%s(Change w/ F5)]   F8:Change Info"},
    {kTestPlayTools, "[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]", kGiven, "[ScreenFPS%d/InnerFPS%d] [%s(Change w/ F5)]   F8:Change Info / F9:Mouse Lock[%s]"},
    {kTestPlayTools, "高スペック用/なめらか", kGiven, "High Spec/Smooth"},
    {kTestPlayTools, "中スペック用/ノーマル", kGiven, "Med Spec/ Normal"},
    {kTestPlayTools, "低スペック用/ガクガク", kGiven, "Low Spec / Rough"},
    {kTestPlayTools, "[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]", kGiven, "[Debug Data]    [Picture %d(Res%d)] Sprite num %d / [Vol  %d]"},
    {kTestPlayTools, "[読込ピクチャ]", kRendered, nullptr},
    {kTestPlayTools, "[読込サウンド]", kRendered, nullptr},
    {kTestPlayTools, "[読込スプライト]", kRendered, nullptr},
    {kTestPlayTools, "[実行中並列コモン]", kRendered, nullptr},
    {kTestPlayTools, "[実行中イベント]", kRendered, nullptr},
    {kTestPlayTools, "<%s%s%s%s %d行>", kGiven, "<%s%s%s%s %dLine>"},
    {kTestPlayTools, " ｺﾓﾝ", kGiven, "Common"},
    {kTestPlayTools, "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]", kGiven, "If the screen stops, press F4: Original size or F11: Full screen to continue playing.[ %d s ]"},
    {kTestPlayTools, "デバッグウィンドウの内容をDebugLog.txtにセーブしました", kGiven, "Saved the contents of the debug window to DebugLog.txt"},
    {kTestPlayTools, "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。", kGiven, "* The ValWatch function is used. It starts up with the acceleration function OFF."},
    {kTestPlayTools, "# ValWatch=>  %d = %s", kGiven, "# ValWatch=> %d=%s"},
    {kTestPlayTools, "# 開始 ﾋﾟｸﾁｬ番号監視 %d", kGiven, "# Start monitoring Pic %d"},
    {kTestPlayTools, "# 終了 ﾋﾟｸﾁｬ番号監視 %d", kGiven, "# End monitoring  Pic %d"},
    {kTestPlayTools, "# 開始 変数監視=> %d", kGiven, "# Start monitoring Val=> %d"},
    {kTestPlayTools, "# 停止 変数監視=> %d", kGiven, "# End monitoring Val=> %d"},
    {kTestPlayTools, "# PictureWatch=> %d <%s>", kSame, nullptr},
    {kTestPlayTools, "New", kSame, nullptr},
    {kTestPlayTools, "Move", kSame, nullptr},
    {kTestPlayTools, "Delete", kSame, nullptr},
    {kTestPlayTools, "Effect", kSame, nullptr},
    {kTestPlayTools, "Delay Reset", kGiven, "Reset Delay"},
    {kGameDataFiles, "なし", kRendered, nullptr},
    {kGameDataFiles, "マップファイル名が設定されていないマップに移動しようとしました。", kRendered, nullptr},
    {kGameDataFiles, "マップファイル %s がありません", kGiven, "Map file name %s not present"},
    {kGameDataFiles, "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。", kGiven, "Error: Map Data %s is corrupted\r\nor is not in the correct format."},
    {kGameDataFiles, "マップ移動エラー", kRendered, nullptr},
    {kGameDataFiles, "読み込みエラー", kRendered, nullptr},
    {kGameDataFiles, "コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。", kGiven, "Failed to read common event file. \r\nData version may be different. Download newest tools."},
    {kGameDataFiles, "読み込み失敗", kRendered, nullptr},
    {kGameDataFiles, "コモンイベントデータの読み込みに失敗しました", kRendered, nullptr},
    {kGameDataFiles, "ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\nコモンイベントファイルが読み込めません、起動を中止します。", kGiven, "The game basic settings and the version of the common event were not consistent when editing the common event.\r\nCommon Event file cannot be loaded, abort startup."},
    {kGameDataFiles, "コモンイベントファイル \"%s\"が破損しています。", kGiven, "Exception : \"%s\" is broken."},
    {kGameDataFiles, "DB初期化:初期化しようとしたタイプ番号%dがありません", kGiven, "DB Initialization: Cannot find initialized Type Number %d"},
    {kGameDataFiles, "DB初期化:初期化しようとしたデータ番号 %d はマイナスです", kGiven, "DB Initialization: Cannot initialized Data Number %d"},
    {kGameDataFiles, "このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい", kGiven, "Type %d cannot be located in this DB. Confirm this is the correct DB."},
    {kGameDataFiles, "【%s】エラー：存在しないタイプ番号 %d を読みに行っています", kGiven, "[%s] ERROR: Non-existant Type Number  %d is being read."},
    {kGameDataFiles, "ユーザDB", kGiven, "User DB"},
    {kGameDataFiles, "可変DB", kGiven, "Variant DB"},
    {kGameDataFiles, "システムDB", kGiven, "System DB"},
    {kGameDataFiles, "【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています", kRendered, nullptr},
    {kGameDataFiles, "【%s】タイプ %d データ番号%d 項目%d(Max%d種)", kRendered, nullptr},
    {kGameDataFiles, "エラー：存在しない内容番号を読みに行っています", kRendered, nullptr},
    {kGameDataFiles, "×NoData", kGiven, "X NoData"},
    {kGameDataFiles, "×LoopError", kGiven, "X LoopError"},
    {kGameDataFiles, "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください", kGiven, "Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n"},
    {kGameDataFiles, "データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。", kGiven, "Database file \n%s is corrupted ot an older version."},
    {kGameDataFiles, "データファイル %s がありません", kGiven, "Cannot find data file %s"},
    {kGameDataFiles, "タイルセットのロードに失敗しました、ファイル破損の可能性があります", kRendered, nullptr},
    {kGameDataFiles, "タイルセットデータの読み込みに失敗しました", kRendered, nullptr},
    {kGameDataFiles, "ファイル読み込みエラー", kRendered, nullptr},
    {kGameDataFiles, "新規ゲーム名", kRendered, nullptr},
    {kGameDataFiles, "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません", kGiven, "Basic info data Game.dat is corrupted."},
    {kGameDataFiles, "編集されたゲームデータのバージョンよりOstel.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいOstel.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nOstel.exeのバージョン:%s", kRendered, nullptr},
    {kGameDataFiles, "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとOstel.exeのバージョンが異なる。", kGiven, "Cannot locate basic info data %s.\r\nThe following are possible reasons.\r\n* The file is missing.\r\n* The version of the encrypted file and Ostel.exe are different."},
    {kGameDataFiles, "ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。", kGiven, "The file %s may be corrupted or missing. The file has been renamed."},
    {kGameDataFiles, "%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。", kGiven, "Unable to write to %s\r\nPlease check access permissions."},
    {kGameDataFiles, "書き込みエラー", kRendered, nullptr},
    {kGameDataFiles, "変換しようとしたチップ番号 [%d]", kGiven, "Chip Number changed [%d]"},
    {kGameDataFiles, "チップ番号変換に失敗しました、開発者に連絡してください", kRendered, nullptr},
    {kGameDataFiles, "■エラー:「%s」が見つかりません\n", kGiven, "ERROR: Cannot find [%s]\n"},
    {kGameDataFiles, "■LoadGraphic error:以下のファイルが見つかりません", kGiven, "LoadGraphic ERROR: Cannot find the following files"},
    {kGameDataFiles, "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります", kRendered, nullptr},
    {kGameDataFiles, "【アクセスエラー】ファイルにアクセスできませんでした。 ", kRendered, nullptr},
    {kGameDataFiles, "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。", kGiven, "On WindowsVista problem can be solved byrunning the game as administrator."},
    {kGameDataFiles, "■LoadGraphic error:動画ファイルは読み込めません", kGiven, "LoadGraphic ERROR: Video files cannot be read."},
    {kGameDataFiles, "■ReLoadGraphic error:ファイル %s が見つかりません\n%s", kGiven, "ReLoadGraphic ERROR: Cannot locate file %s \n%s"},
    {kGameDataFiles, "■ファイル %s (分割 %d,%d)が見つかりません\n", kGiven, "File Read Error"},
    {kVariablesAndDatabases, "整数をコモンセルフの文字列域に代入しようとしました", kRendered, nullptr},
    {kVariablesAndDatabases, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください", kGiven, "Error: the following variables are unsecured, please increase the normal variable size by %d"},
    {kVariablesAndDatabases, "エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください", kRendered, nullptr},
    {kVariablesAndDatabases, "格納先 %d", kGiven, "Storage loc  %d"},
    {kVariablesAndDatabases, "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kGiven, "attempt was made to assign a string variable in the storage location of the available DB variable"},
    {kVariablesAndDatabases, "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kGiven, "attempt was made to assign a string variable in the storage location of the user DB variable"},
    {kVariablesAndDatabases, "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kGiven, "attempt was made to assign a string variable in the storage location of the system DB variable"},
    {kVariablesAndDatabases, "格納先 %d 代入値 %d  変数処理:エラー、代入できません", kGiven, "Storage loc %d  Substitute  %d  Variable Process error, unable to replace"},
    {kVariablesAndDatabases, "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません", kGiven, "Storage loc ID is 1500000～1600000[旧Common event self desig, cannot store"},
    {kVariablesAndDatabases, "文字列をコモンセルフの整数域に代入しようとしました", kRendered, nullptr},
    {kVariablesAndDatabases, "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kGiven, "attempt was made to assign a string in place to store the variable DB"},
    {kVariablesAndDatabases, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kGiven, "attempt was made to assign a string in place to store the variable user DB"},
    {kVariablesAndDatabases, "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kGiven, "attempt was made to assign a string in place to store the variable system DB"},
    {kVariablesAndDatabases, "格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", kGiven, "Storage loc %d Substitute [%s]  String operation： assigned a variable in place to store the string"},
    {kVariablesAndDatabases, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", kGiven, "Destination ID is read [Common Event Self former variable] 1500000 to 1600000, it can not be loaded"},
    {kVariablesAndDatabases, "「変数」呼び出し時の呼び出しIDが不適切です => ID %d", kGiven, "Call ID at the time of the call variables is inappropriate => ID %d"},
    {kVariablesAndDatabases, "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", kGiven, "Attempted to store in a variable of the map self Ev, caller does not have the mapEv => %d "},
    {kVariablesAndDatabases, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました", kRendered, nullptr},
    {kVariablesAndDatabases, "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい", kRendered, nullptr},
    {kVariablesAndDatabases, "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", kGiven, "Variable operation error: attempted to read the following locations: 1 of 999 999 of the right side > %d"},
    {kVariablesAndDatabases, "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", kGiven, "Variable operation error: attempted to read the following locations: 2 of 999 999 of the right side > %d"},
    {kVariablesAndDatabases, "変数操作エラーD：999999以下の場所に格納しようとしました > %d", kRendered, nullptr},
    {kVariablesAndDatabases, "変数操作+ ERROR： 指定した「位置」は画面外です。", kGiven, "Variable manipulation+ ERROR: The specified position is off-screen."},
    {kVariablesAndDatabases, "指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）", kGiven, "Specified position X %d Y %d (map limit X %d Y %d)"},
    {kVariablesAndDatabases, "DB操作：データ番号がマイナスです！ => データ %d", kGiven, "DB operation: data number is negative! => Data %d"},
    {kVariablesAndDatabases, "【DB操作】 以下のタイプ名は存在しません", kGiven, "[DB operation] The following name type does not exist"},
    {kVariablesAndDatabases, "【DB操作】 タイプ%d  には以下のデータ名は存在しません", kGiven, "[DB operation] the data name does not exist in type%d "},
    {kVariablesAndDatabases, "【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", kGiven, "[DB operation] The following item does not exist in Type %d Data %d"},
    {kVariablesAndDatabases, "DB操作：タイプ番号がマイナスです！", kGiven, "[DB operation]: The type number is negative!"},
    {kVariablesAndDatabases, "DB操作：内容番号がマイナスです！", kGiven, "[DB operation]: The detail number is negative!"},
    {kVariablesAndDatabases, "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました", kGiven, "DB write ERROR1: Attempted to store string in variable storage"},
    {kVariablesAndDatabases, "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました", kGiven, "DB write ERROR2: Attempted to store variable in string storage"},
    {kVariablesAndDatabases, "代入先 %d", kGiven, "Substitute  %d"},
    {kVariablesAndDatabases, "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました", kGiven, "DB Write ERROR3.5: Attempted to substitute string in variable storage"},
    {kVariablesAndDatabases, "DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました", kGiven, "DB Write ERROR4: Attempted to substitute variable in string storage"},
    {kVariablesAndDatabases, "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました", kGiven, "DB Write ERROR5: Attempted to substitute string in variable storage"},
    {kVariablesAndDatabases, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)", kGiven, "DB Read ERROR7: Attempted to substitute string in variable storage (data name to %d)"},
    {kVariablesAndDatabases, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)", kGiven, "DB Read ERROR7: Attempted to substitute string in variable storage (item name to %d)"},
    {kVariablesAndDatabases, "可変DB タイプ%d", kGiven, "Variant DB type%d"},
    {kVariablesAndDatabases, "ｼｽﾃﾑDB タイプ%d", kGiven, "System DB type%d"},
    {kVariablesAndDatabases, "ユーザDB タイプ%d", kGiven, "User DB type%d"},
    {kVariablesAndDatabases, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ", kGiven, "DB Read Error: The type number does not exist."},
    {kVariablesAndDatabases, "代入先 %d 代入元 %d", kGiven, "Sub dest %d Sub loc %d"},
    {kVariablesAndDatabases, "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました", kGiven, "DB Read Error6:  Attempted to substitute variable in string storage"},
    {kVariablesAndDatabases, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)", kGiven, "DB Read Error7:  Attempted to substitute string in variable storage (from %d to %d)"},
    {kVariablesAndDatabases, "DB操作：CSV読み書き　データベース指定がおかしいです", kGiven, "DB operation: Reading CSV Database designation is incorrect"},
    {kVariablesAndDatabases, "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません", kGiven, "DB operation: Insert/pull data   Database designation is incorrect"},
    {kVariablesAndDatabases, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)", kSame, nullptr},
    {kVariablesAndDatabases, "「このイベント」のID番号のイベントが見つかりません。", kGiven, "Can't find [this Event]'s ID event."},
    {kEventExecution, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります", kGiven, "Processed per frame is greater than 5 000 000 pieces! The process may have entered an infinite loop."},
    {kEventExecution, "1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください", kGiven, "The processing time of one frame is %d ms. Please try to keep the processing time of one frame under %d ms."},
    {kEventExecution, "Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました", kGiven, "Ev%d Common%d Line%d Attempt to read a part that does not exist in the DB"},
    {kEventExecution, "子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました", kGiven, "Attempted to load interpreter in non-existant DB Ev%d Common%d Line%d"},
    {kEventExecution, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", kGiven, "Error: No file output/reading outside the game folder. ([./] also cannot be used)"},
    {kEventExecution, "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。", kRendered, nullptr},
    {kEventExecution, "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", kRendered, nullptr},
    {kEventExecution, "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。", kGiven, "It is not possible to output the .dat file in the Basicdata folder."},
    {kEventExecution, "【文字列操作】指定されたフォルダが存在しません。", kRendered, nullptr},
    {kEventExecution, "【テキスト出力】 ファイルを出力できませんでした。", kRendered, nullptr},
    {kEventExecution, "フォルダが存在しないか、アクセス制限されている可能性があります", kRendered, nullptr},
    {kEventExecution, "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では", kRendered, nullptr},
    {kEventExecution, "先頭に「/」を入れても機能しません。", kRendered, nullptr},
    {kEventExecution, "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)", kGiven, "[String manipulation] Processing failed. The character encoding used to read the file may be different (Internal processing is UTF-8)."},
    {kEventExecution, "【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。", kGiven, "[Synth speech] <ERROR> From VexaRPG Editor Ver. 2.00 this feature is unavailable."},
    {kEventExecution, "この処理は実行されません。", kRendered, nullptr},
    {kEventExecution, "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。", kRendered, nullptr},
    {kEventExecution, "コモンイベント %d [%s]", kGiven, "common event  %d [%s]"},
    {kEventExecution, "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。", kGiven, "[ERROR] Call for common events exceeds the hierarchy 500, the following event is not called."},
    {kEventExecution, "存在しないコモンEv%dを呼び出そうとしました", kGiven, "Aattempted to call non-existant commonEv %d"},
    {kEventExecution, "【テストプレイ専用エラー】", kGiven, "[Display Error]"},
    {kEventExecution, "存在しないマップEv%d,ページ%dを呼び出そうとしました", kGiven, "Attempted to call non-existant MapEv%d Pagev%d"},
    {kEventExecution, "【エラー】並列イベント中では.commonファイルの読み込みはできません。", kGiven, "[ERROR] Unable to read common file in parallel events"},
    {kEventExecution, "【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。", kGiven, "[Display Error Message] Reading of common files is not supported in Ver. 2.00"},
    {kEventExecution, "正常動作は保証できませんのでご了承ください", kRendered, nullptr},
    {kEventExecution, "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。", kGiven, "Common instertion: trying to call a hierarchy over 500! Please review the process."},
    {kEventExecution, "キャラ操作エラー：「0」人目以下の値が指定されました", kGiven, "Char. operation error: Line [0] variable is designated"},
    {kEventExecution, "この指定は「1」人目以上でなければなりません", kGiven, "This designation must be above Line [1] variable"},
    {kEventExecution, "キャラ操作エラー：「7」人目以上の値が指定されました", kGiven, "Char. operation error: Line [7] variable is designated"},
    {kEventExecution, "この指定は「6」人目以下でなければなりません", kGiven, "This designation must be under Line [6] variable"},
    {kEventExecution, "エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました", kGiven, "Error: Attempted to move character [%d] out of map[X%d Y%d](Map%d)"},
    {kEventExecution, "強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です", kGiven, "Forced onto map. This mape location is [%d,%d]"},
    {kEventExecution, "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！", kRendered, nullptr},
    {kEventExecution, "安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。", kRendered, nullptr},
    {kEventExecution, "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります", kGiven, "If the event starts as-is, there is a possibility of ID mistake or System shutdown errors."},
    {kEventExecution, "[動作指定]ではコモンセルフ変数を利用できません。", kRendered, nullptr},
    {kEventExecution, "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。", kGiven, "[Specify operation] self cannot be used.<player or friend>"},
    {kTextSoundPicturesMap, "＠後に数字だけでなく、文字が入っている可能性があります", kRendered, nullptr},
    {kTextSoundPicturesMap, "エラー：\\v[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\v[ of ]"},
    {kTextSoundPicturesMap, "エラー：\\v?の「]」が見つかりません", kGiven, "ERROR: Cannot find \\v? of ]"},
    {kTextSoundPicturesMap, "エラー：\\selfの「]」が見つかりません", kGiven, "ERROR: Cannot find \\self of ]"},
    {kTextSoundPicturesMap, "エラー：\\cselfの「]」が見つかりません", kGiven, "ERROR: Cannot find \\cself of ]"},
    {kTextSoundPicturesMap, "エラー：\\sysの「]」が見つかりません", kGiven, "ERROR: Cannot find \\sys of ]"},
    {kTextSoundPicturesMap, "エラー：\\?dbの「]」が見つかりません", kGiven, "ERROR: Cannot find \\?db of ]"},
    {kTextSoundPicturesMap, "エラー：\\sの「]」が見つかりません", kGiven, "ERROR: Cannot find \\s of ]"},
    {kTextSoundPicturesMap, "エラー：\\sysSの「]」が見つかりません", kGiven, "ERROR: Cannot find \\sysS of ]"},
    {kTextSoundPicturesMap, "エラー：\\cの「]」が見つかりません", kGiven, "ERROR: Cannot find \\?c of ]"},
    {kTextSoundPicturesMap, "指定色 > %d", kGiven, "Specified color  > %d"},
    {kTextSoundPicturesMap, "エラー：\\cの[]内は9999以下までしか受け付けません", kGiven, "ERROR: \\c of [] can only be taken equal or under 9999"},
    {kTextSoundPicturesMap, "エラー：\\fontの「]」が見つかりません", kGiven, "ERROR: Cannot find \\font of ]"},
    {kTextSoundPicturesMap, "エラー：\\fontの[ ]内の値が0～3の範囲を超えています", kGiven, "ERROR: The value of \\font of[ ] inside exceeds 0-3"},
    {kTextSoundPicturesMap, "エラー：\\fの「]」が見つかりません", kGiven, "ERROR: Cannot find \\f of ]"},
    {kTextSoundPicturesMap, "エラー：\\mの「]」が見つかりません", kGiven, "ERROR: Cannot find \\m of ]"},
    {kTextSoundPicturesMap, "エラー：\\-の数値が-100～100の範囲を超えています", kGiven, "ERROR: The value of \\- of[ ] inside exceeds -100 - 100"},
    {kTextSoundPicturesMap, "エラー：\\-の「]」が見つかりません", kRendered, nullptr},
    {kTextSoundPicturesMap, "エラー：\\spの「]」が見つかりません", kGiven, "ERROR: Cannot find \\sp of ]"},
    {kTextSoundPicturesMap, "エラー：\\spaceの「]」が見つかりません", kGiven, "ERROR: Cannot find \\space of ]"},
    {kTextSoundPicturesMap, "エラー：\\iの「]」が見つかりません", kGiven, "ERROR: Cannot find \\i of ]"},
    {kTextSoundPicturesMap, "エラー：\\mxの「]」が見つかりません", kGiven, "ERROR: Cannot find \\mx of ]"},
    {kTextSoundPicturesMap, "エラー：\\myの「]」が見つかりません", kGiven, "ERROR: Cannot find \\my of ]"},
    {kTextSoundPicturesMap, "エラー：\\axの「]」が見つかりません", kGiven, "ERROR: Cannot find \\ax of ]"},
    {kTextSoundPicturesMap, "エラー：\\ayの「]」が見つかりません", kGiven, "ERROR: Cannot find \\ay of ]"},
    {kTextSoundPicturesMap, "エラー：\\wE[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\E of ]"},
    {kTextSoundPicturesMap, "エラー：\\cE[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\cE of ]"},
    {kTextSoundPicturesMap, "エラー：\\cS[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\cS of ]"},
    {kTextSoundPicturesMap, "エラー：\\isize[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\isize of ]"},
    {kTextSoundPicturesMap, "エラー：\\bx[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\bx of ]"},
    {kTextSoundPicturesMap, "エラー：\\f+[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\f+ of ]"},
    {kTextSoundPicturesMap, "エラー：\\pic[の「]」が見つかりません", kGiven, "ERROR: Cannot find \\pic of ]"},
    {kTextSoundPicturesMap, "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d", kGiven, "The next character could not be cached => Character [% s] font size %d"},
    {kTextSoundPicturesMap, "システムデータベース タイプ10「ウィンドウ画像」、データ2の", kGiven, "System DB type10 [Window display] data#2"},
    {kTextSoundPicturesMap, "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！", kGiven, "[Number of vertical split] cursor option specified is greater than the size / 3 images]!"},
    {kTextSoundPicturesMap, "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。", kRendered, nullptr},
    {kTextSoundPicturesMap, "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません", kGiven, "Cannot find System DB Type %d-%d:%s"},
    {kTextSoundPicturesMap, "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。", kGiven, "Attempted to load empty file name for System DB Type ﾟ%d-%d. Check file name."},
    {kTextSoundPicturesMap, "音声ファイル読み込みエラー", kRendered, nullptr},
    {kTextSoundPicturesMap, "音声ファイル読み込みエラー  BGSにMIDIが設定されています", kRendered, nullptr},
    {kTextSoundPicturesMap, "音声ファイル読み込みエラー　SEにMIDIが設定されています", kGiven, "Sound File Read Error  SE set as MIDI"},
    {kTextSoundPicturesMap, "[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n", kGiven, "[Initialize] Cannot locate MIDI file type %d-%d:%s \n"},
    {kTextSoundPicturesMap, "MIDI読み込みエラー", kGiven, "MIDI Read Error"},
    {kTextSoundPicturesMap, "サウンドデータを正常に読み込めませんでした", kRendered, nullptr},
    {kTextSoundPicturesMap, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります", kGiven, "It is possible that sound file [%s] is an image."},
    {kTextSoundPicturesMap, "音声ファイル読み込みエラー　強制終了の可能性があります", kRendered, nullptr},
    {kTextSoundPicturesMap, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n", kGiven, "Cannot locate sound file [%s]\n"},
    {kTextSoundPicturesMap, "%s が見つかりません", kGiven, "Cannot find  %s"},
    {kTextSoundPicturesMap, "【ピクチャ表示】ファイル読み込みエラー", kRendered, nullptr},
    {kTextSoundPicturesMap, "分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d", kGiven, "Vertical split is larger than disply size! W%d split H%d split Size X=%d Y=%d"},
    {kTextSoundPicturesMap, "%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。", kGiven, "Loaded %s but could not convert to image data. Suspect insufficient memory."},
    {kTextSoundPicturesMap, "[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d", kGiven, "[Test Error] Picture %d has vertical split(size) below 0! > W%d H%d"},
    {kTextSoundPicturesMap, "ディレイを使用していた場合は↓と位置が変わることがあります", kRendered, nullptr},
    {kTextSoundPicturesMap, "【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", kGiven, "[ERROR] Number of divisions of the pictures% d is greater than or equal to 10,000!  > W%d H%d "},
    {kTextSoundPicturesMap, "このピクチャは表示されません。分割数は1万個以内にしてください！", kGiven, "This picture does not appear. Please be within 10,000 number of divisions!"},
    {kTextSoundPicturesMap, "総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください", kGiven, "[ERROR] Number of sprites is greater than 32000!"},
    {kTextSoundPicturesMap, "[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです", kGiven, "[Picture Display] <TRI-?\?\?> Possible input ?\?\?\? Is DOWN, LEFT, RIGHT, UP only"},
    {kTextSoundPicturesMap, "[ピクチャ表示]対応する図形モードがありません　＞　", kRendered, nullptr},
    {kTextSoundPicturesMap, "選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]", kGiven, "Selection list =>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"},
    {kTextSoundPicturesMap, "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)", kGiven, "Error [Picture] Pattern number is too large! > ID%d Pattern %d(Max%d)"},
    {kTextSoundPicturesMap, "※ディレイが設定されていた場合は、↓の位置とは異なります", kRendered, nullptr},
    {kTextSoundPicturesMap, "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！", kGiven, "PictureControl error: Picture range is exceeded 10,000."},
    {kTextSoundPicturesMap, "重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)", kGiven, "The size of the overlaid character chip differs from the base! > width%d height%d (base %d x %d)"},
    {kTextSoundPicturesMap, "基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル", kGiven, "The standard tile set horizontal size is not %d pixels! => Horizontal %d Pixels"},
    {kTextSoundPicturesMap, "このままでは強制終了の可能性があります。", kRendered, nullptr},
    {kTextSoundPicturesMap, "「タイルセット設定」で適切なタイル用ファイルを選択してください", kRendered, nullptr},
    {kTextSoundPicturesMap, "オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)", kGiven, "The auto-tile [%s] is smaller than the set size! => W%d x H%d Pixels (Set %d x %d)"},
    {kTextSoundPicturesMap, "　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)", kGiven, "  =>  TitleID %d   Coordinate(Layer %d X:%d Y:%d)"},
    {kTextSoundPicturesMap, "【エラー】", kRendered, nullptr},
    {kTextSoundPicturesMap, "存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください", kRendered, nullptr},
    {kTextSoundPicturesMap, "遠景画像%d番に変更されましたが、画像がありません！", kGiven, "changed bg image to %d , but there is no picture!"},
    {kTextSoundPicturesMap, "遠景画像が変更されましたが、以下の画像はありません！", kRendered, nullptr},
    {kTextSoundPicturesMap, "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)", kGiven, "bg image was changed, but is not the size of more than one screen!  > W%d H%d (Neeed above %dx%d)"},
    {kTextSoundPicturesMap, "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください", kRendered, nullptr},
    {kTextSoundPicturesMap, "フォグ画像%d番に変更されましたが、画像がありません！", kGiven, "changed to fog image %d, but picture cannot be found!"},
    {kTextSoundPicturesMap, "フォグ画像が変更されましたが、以下の画像はありません！", kRendered, nullptr},
    {kTextSoundPicturesMap, "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)", kGiven, "The revised fog image is not larger than one screen! > W%d H%d (Neeed above %dx%d)"},
    {kUnusedMessages, "圧縮の初期化を失敗しました。", kSame, nullptr},
    {kUnusedMessages, "圧縮に失敗しました", kSame, nullptr},
    {kUnusedMessages, "書き込みバッファがおかしいですよ", kSame, nullptr},
    {kUnusedMessages, "書き込み失敗", kSame, nullptr},
    {kUnusedMessages, "圧縮の開放も失敗しました", kSame, nullptr},
    {kUnusedMessages, "解凍の初期化", kSame, nullptr},
    {kUnusedMessages, "解凍を失敗しました", kSame, nullptr},
    {kUnusedMessages, "書き込み失敗しました", kSame, nullptr},
    {kUnusedMessages, "データの書き込みを失敗しました", kSame, nullptr},
    {kUnusedMessages, "解凍の開放を失敗しました。", kSame, nullptr},
    {kUnusedMessages, "解凍の初期化に失敗しました。", kSame, nullptr},
    {kUnusedMessages, "解凍を失敗しました。", kSame, nullptr},
    {kUnusedMessages, "ファイル出力バッファがつきました。", kSame, nullptr},
    {kUnusedMessages, "ファイルのリストがおかしいです。", kSame, nullptr},
    {kUnusedMessages, "なんかおかしいよ", kSame, nullptr},
    {kUnusedMessages, "%sの書き込み成功\n", kSame, nullptr},
    {kUnusedMessages, "ファイルリストのファイル名がおかしいですよ", kSame, nullptr},
    {kUnusedMessages, "書き込み成功", kSame, nullptr},
    {kUnusedMessages, "そんなファイル格納されていませんよ", kSame, nullptr},
    {kUnusedMessages, "分割する元のファイルがないですよ", kSame, nullptr},
    {kUnusedMessages, "結合ファイルの読み込み成功", kSame, nullptr},
    {kUnusedMessages, "引数の設定がおかしいです", kSame, nullptr},
    {kUnusedMessages, "ファイルがないですよ", kSame, nullptr},
    {kUnusedMessages, "第二次初期化　開始\n", kGiven, "Re-initializing System\n"},
    {kUnusedMessages, "起動中です、この処理にはしばらく時間がかかることがあります", kRendered, nullptr},
    {kUnusedMessages, "This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s", kSame, nullptr},
    {kUnusedMessages, "ロード中... この処理にはしばらく時間がかかることがあります。", kRendered, nullptr},
    {kUnusedMessages, "起動中です、初期化処理を行っています <GUAGE>", kGiven, "Starting up, initializing system <GUAGE>"},
    {kUnusedMessages, "デバッグ", kRendered, nullptr},
    {kUnusedMessages, "ファイル %s が改竄されたか、破損している可能性があります。\nロードを中止します。", kGiven, "The file %s may be corrupted or missing. Loading procedure aborted."},
    {kUnusedMessages, "Game.datをData/BasicDataフォルダに\r\n移動させようとしましたが失敗しました。", kGiven, "Attempt to move Game.dat \r\nto Folder Data/BasicData failed."},
    {kUnusedMessages, "Vexa RPGエディターVer2.00以降の仕様変更に対応するため、Game.datを\r\nData/BasicDataフォルダ内に移動させました。", kGiven, "In order to support VexaRPG Editor Ver.200 Game.datwas moved to Folder \r\nData/BasicData."},
    {kUnusedMessages, "バージョン更新　自動対応", kRendered, nullptr},
    {kUnusedMessages, "%sがありません。\r\n\r\nチェックアドレス%s/%s%s", kGiven, "Cannot locate %s. \r\n\r\nCheck address%s/%s%s"},
    {kUnusedMessages, "基本情報データ %s が破損しています", kGiven, "Basic info data %s is corrupted."},
    {kUnusedMessages, "BasicData\\MapTree.datのファイルが破損しています/Start", kGiven, "File BasicData\\MapTree.dat is courrpted. /Start"},
    {kUnusedMessages, "BasicData\\MapTree.datのファイルが破損しています/End", kGiven, "File BasicData\\MapTree.dat is courrpted. /End"},
    {kUnusedMessages, "EditorOptionDataで謎のエラー\r\n終了します", kGiven, "Unknown error in EditorOptionData\r\nShutting down"},
    {kUnusedMessages, "ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。", kGiven, "The game is requesting clipboard information.\r\nIs it safe to send clipboard information ?\r\nIf you choose No, the game will not pass clipboard information during this play."},
    {kUnusedMessages, "確認", kRendered, nullptr},
    {kUnusedMessages, "Vexa_FileReadText処理 \r\n%sを読み込めませんでした。\r\nアクセス権限などをご確認下さい。", kGiven, "Processing Vexa_FileReadText\r\n Unable to read %s. \r\nPlease check permissions."},
    {kUnusedMessages, "チップ番号変換に失敗しました、開発者に連絡してください\r\n\r\n変換しようとしたチップ番号 [%d]", kGiven, "Unable to change chip number.Please contact developer.\r\n\r\n Chip Number attempted [%d]"},
    {kUnusedMessages, "非対応", kRendered, nullptr},
    {kUnusedMessages, "Basicdataフォルダのdatファイルの自動バックアップ(コピー)に失敗しました。\r\n「読み取り専用」になっていないか、使用中でないか確認してください。\r\n\r\n[上書きできなかったコピー先ファイル]\r\n%s", kGiven, "An automatic backup of the dat file in the Basicdata folder failed.\r\n\r\n%s"},
    {kUnusedMessages, "比較シード保存 %d", kSame, nullptr},
    {kUnusedMessages, "位置 %d %d  Screen(%d,%d) Tag%d Chip %d/%d/%d 描画FPS(%.2f %2dms) (内部Fps %d)", kGiven, "Pos %d %d  Screen(%d,%d) Tag%d Chip %d/%d/%d Screen FPS(%.2f %2dms) (Inner Fps %d)"},
    {kUnusedMessages, " Evｽﾀｯｸ ", kGiven, "EvStaff"},
    {kUnusedMessages, "DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kGiven, "attempt was made to assign a string variable in the storage location of the DB variable"},
    {kUnusedMessages, "コモンイベントの呼び出しが500階層を超えました、処理できません。", kGiven, "Common call event has exceeded the 500 level, cannot process."},
    {kUnusedMessages, "【文字列操作】危険な拡張子のファイルを出力することはできません。", kRendered, nullptr},
    {kUnusedMessages, "【Base64ファイル出力】 ファイルを出力できませんでした。", kGiven, "[Base64 output] Cannot output file."},
    {kUnusedMessages, "Base64文字列を正しく復元できませんでした。", kGiven, "The Base64 string could not be restored correctly."},
    {kUnusedMessages, "【エラー】 合成音声再生コマンドが実行されましたが、", kRendered, nullptr},
    {kUnusedMessages, "AquesTalk.dllがないため実行できませんでした。", kGiven, "but AquesTalk.dll could not be found, ending the process."},
    {kUnusedMessages, "【スクリプト　テストプレイ専用エラー】", kGiven, "[Script Display Error]"},
    {kUnusedMessages, "以下のダンジョンデータが見つかりませんでした", kRendered, nullptr},
    {kUnusedMessages, "スクリーンショットの保存に失敗しました.", kRendered, nullptr},
    {kUnusedMessages, "ファイルのコピーに失敗しました。", kRendered, nullptr},
    {kUnusedMessages, "Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。", kGiven, "It is not possible to operate within the Data folder or to specify upper folders (../) or (./)."},
    {kUnusedMessages, "ファイルの削除に失敗しました。", kRendered, nullptr},
    {kUnusedMessages, "上位フォルダ(../)のファイルは操作できません。", kRendered, nullptr},
    {kUnusedMessages, "インターネット接続ができませんでした、プロクシ設定などを再確認してください", kRendered, nullptr},
    {kUnusedMessages, "ファイル %s のダウンロードに失敗しました。エラー %d", kGiven, "Unale to download file %s. Error %d"},
    {kUnusedMessages, "ファイルが見つかりませんでした", kRendered, nullptr},
    {kUnusedMessages, "回線状態を確認してください", kRendered, nullptr},
    {kUnusedMessages, "ＭＳ ゴシック", kGiven, "MS UI Gothic"},
    {kUnusedMessages, "フォントが見つかりませんでした。", kRendered, nullptr},
    {kUnusedMessages, "■PictureControl ファイル %s は同名ファイルが読み込み済みです\n", kGiven, "PictureControl file  %s file of the same name already exists."},
    {kUnusedMessages, "■RePictureControl error:ファイル %s が見つかりません\n", kGiven, "RePictureControl error: Cannot locate file %s \n"},
    {kUnusedMessages, "[ピクチャ表示] <CUT～処理と他の<～>コマンドは組み合わせられません。", kGiven, "[Picture Display] <CUT~ processing cannot be combined with other <~> commands."},
    {kUnusedMessages, "合成音声", kRendered, nullptr},
    {kUnusedMessages, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識できませんでした\n", kGiven, "Could not recognize file [%s] as an audio file."},
    {kUnusedMessages, "【マップ一覧】", kRendered, nullptr},
    {kUnusedMessages, "セーブデータチェック:メモリが確保できませんでした", kRendered, nullptr},
    {kUnusedMessages, "新しいイベントが作成できませんでした。\r\nこれ以上のイベントは作成できません。", kGiven, "A new event could not be created. You can not create any more events."},
    {kUnusedMessages, "コモンイベントファイル\n%sが\nありませんでした", kGiven, "Cannot locate \ncommon event file \n%s"},
    {kUnusedMessages, "データベースファイル\n%sが\nありませんでした", kGiven, "Cannot find database file \n%s"},
    {kUnusedMessages, "グラフィック名", kRendered, nullptr},
    {kUnusedMessages, "エラー：\\?dbの「:」が見つかりません", kGiven, "ERROR: Cannot find \\?db of ]"},
    {kUnusedMessages, "コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。", kGiven, "Exception : \"%s\" is broken.\r\nIt restored the common event to %dth."},
    {kUnusedDescriptions, "※指定不能・範囲ではありません", kRendered, nullptr},
    {kUnusedDescriptions, "通常の整数値 %s", kGiven, "Normal Value %s"},
    {kUnusedDescriptions, "（変数からの読込なし）", kRendered, nullptr},
    {kUnusedDescriptions, "（-999999～999999）", kGiven, "(-999999～999999)"},
    {kUnusedDescriptions, "このEvのｾﾙﾌ変数%d", kGiven, "This Ev Self%d"},
    {kUnusedDescriptions, "Ev%2dのｾﾙﾌ変数%d", kGiven, "Ev %2d 's Self%d"},
    {kUnusedDescriptions, "★エラー！マップEvでは「このｺﾓﾝEvｾﾙﾌ」は動作しません！！", kGiven, "* Error! Common Self do not work in Map Events!!"},
    {kUnusedDescriptions, "このｺﾓﾝEvｾﾙﾌ%d", kGiven, "This CEv Self%d"},
    {kUnusedDescriptions, "このｺﾓﾝEvｾﾙﾌ%d<%s>", kGiven, "This CEv Self%d<%s>"},
    {kUnusedDescriptions, "★エラー！マップEvでは「ｺﾓﾝEvXｾﾙﾌX」は動作しません！！", kGiven, "*Error! Common Self do not work in Map Events!!"},
    {kUnusedDescriptions, "ｺﾓﾝEv%dｾﾙﾌ%d", kGiven, "CEv%d Self%d"},
    {kUnusedDescriptions, "ｺﾓﾝEv%dｾﾙﾌ%d<%s>", kGiven, "CEv%d Self%d<%s>"},
    {kUnusedDescriptions, "【通常変数】%2d：[%s]", kGiven, "[Normal Var] %2d:[%s]"},
    {kUnusedDescriptions, "【予備変数%d】%2d：[%s]", kGiven, "[Spare Var %d] %2d:[%s]"},
    {kUnusedDescriptions, "【文字列変数】%2d：[%s]:", kGiven, "[String Var] %2d:[%s]:"},
    {kUnusedDescriptions, "【乱数】0 ～ %d ", kGiven, "[Random] 0 ~ %d "},
    {kUnusedDescriptions, "【システム変数】%2d:[%s] の値", kGiven, "[System Var] %2d:[%s] "},
    {kUnusedDescriptions, "イベント%dの%s座標%s", kGiven, "Event %d %s Pos %s"},
    {kUnusedDescriptions, "(ﾏｯﾌﾟ座標　1マスを+1にカウント)", kGiven, "(Map position, +1 per tile)"},
    {kUnusedDescriptions, "(精密座標　1マスを+2にカウント)", kGiven, "(Precise positon, +2 per tile)"},
    {kUnusedDescriptions, "イベント%dの高さ", kGiven, "Event %d Height"},
    {kUnusedDescriptions, "イベント%dの影番号", kGiven, "Event %d Shadow #"},
    {kUnusedDescriptions, "イベント%dの方向", kGiven, "Event %d Dir"},
    {kUnusedDescriptions, "イベント%dのｷｬﾗﾁｯﾌﾟ画像[文]", kGiven, "Event %d CharChip[Str]"},
    {kUnusedDescriptions, "主人公の%s座標%s", kGiven, "Hero %s Pos %s"},
    {kUnusedDescriptions, "主人公の高さ", kRendered, nullptr},
    {kUnusedDescriptions, "主人公の影番号", kRendered, nullptr},
    {kUnusedDescriptions, "主人公の方向", kRendered, nullptr},
    {kUnusedDescriptions, "主人公のｷｬﾗﾁｯﾌﾟ画像[文]", kRendered, nullptr},
    {kUnusedDescriptions, "仲間%dの%s座標%s", kGiven, "Mem%d %s Pos %s"},
    {kUnusedDescriptions, "仲間%dの高さ", kGiven, "Mem%d Height"},
    {kUnusedDescriptions, "仲間%dの影番号", kGiven, "Mem%d Shadow #"},
    {kUnusedDescriptions, "仲間%dの方向", kGiven, "Mem%d Dir"},
    {kUnusedDescriptions, "仲間%dのｷｬﾗﾁｯﾌﾟ画像[文]", kGiven, "Mem%d CharaChip[Str]"},
    {kUnusedDescriptions, "このｷｬﾗの%s座標%s", kGiven, "ThisEv %s Pos %s"},
    {kUnusedDescriptions, "このｷｬﾗの高さ", kRendered, nullptr},
    {kUnusedDescriptions, "このｷｬﾗの影番号", kRendered, nullptr},
    {kUnusedDescriptions, "このｷｬﾗの方向", kRendered, nullptr},
    {kUnusedDescriptions, "このｷｬﾗのｷｬﾗﾁｯﾌﾟ画像[文]", kRendered, nullptr},
    {kUnusedDescriptions, "【ｼｽﾃﾑ文字列】%2d：[%s]:", kGiven, "[System Var] %2d:[%s]:"},
    {kUnusedDescriptions, "【ﾕｰｻﾞDB】タイプ%d:%s データ%d:%s 項目%d:%s の値", kGiven, "[UserDB] Type %d: %s, Data %d : %s, Field %d : %s"},
    {kUnusedDescriptions, "%s(変数)", kGiven, "%s (Num)"},
    {kUnusedDescriptions, "%s(文字)", kGiven, "%s (Str)"},
    {kUnusedDescriptions, "【可変DB】タイプ%d:%s データ%d:%s 項目%d:%s の値", kGiven, "[VarDB] Type %d: %s, Data %d : %s, Field %d : %s"},
    {kUnusedDescriptions, "【ｼｽﾃﾑDB】タイプ%d:%s データ%d:%s 項目%d:%s の値", kGiven, "[SysDB] Type %d: %s, Data %d : %s, Field %d : %s"},
    {kUnusedDescriptions, "[%d]★エラー！整数変数ではありません！！", kGiven, "[%d] *Error! Not an integer variable!!"},
    {kUnusedDescriptions, "[%d]★エラー！文字変数ではありません！！", kGiven, "[%d] *Error! Not an string variable!!"},
    {kUnusedDescriptions, "[%d]★エラー！該当する変数がありません", kGiven, "[%d] *Error! No matching variable!!"},
    {kUnusedDescriptions, "Ev%dのｾﾙﾌ%d", kGiven, "Ev%d Self%d"},
    {kUnusedDescriptions, "★エラー！マップEvでは「ｺﾓﾝｾﾙﾌ」は動作しません！！", kGiven, "*Error! Common Self do not work in Map Events!!"},
    {kUnusedDescriptions, "ｺﾓﾝEv%dｾﾙﾌ%d[%s]", kGiven, "CEv%d Self%d[%s]"},
    {kUnusedDescriptions, "乱数[0～%d] ", kGiven, "Random[0~%d] "},
    {kUnusedDescriptions, "Ev%dの%s座標%s", kGiven, "Ev%d %s Pos %s"},
    {kUnusedDescriptions, "(ﾏｯﾌﾟ)", kRendered, nullptr},
    {kUnusedDescriptions, "(精密)", kRendered, nullptr},
    {kUnusedDescriptions, "Ev%dの高さ（ピクセル）", kGiven, "Ev%d Height"},
    {kUnusedDescriptions, "Ev%dの影番号", kGiven, "Ev%d Shadow #"},
    {kUnusedDescriptions, "Ev%dの方向", kGiven, "Ev%d Dir"},
    {kUnusedDescriptions, "Ev%dのキャラチップ画像", kGiven, "Ev%d CharaChip[Str]"},
    {kUnusedDescriptions, "主人公の高さ(ピクセル)", kRendered, nullptr},
    {kUnusedDescriptions, "主人公のキャラチップ画像[文字列]", kRendered, nullptr},
    {kUnusedDescriptions, "仲間%dの高さ(ピクセル)", kGiven, "Mem%d Height"},
    {kUnusedDescriptions, "仲間%dのキャラチップ画像[文字列]", kGiven, "Mem%d CharaChip[Str]"},
    {kUnusedDescriptions, "このEvの%s座標%s", kGiven, "ThisEv %s Pos %s"},
    {kUnusedDescriptions, "このEvの高さ（ピクセル）", kGiven, "ThisEv Height"},
    {kUnusedDescriptions, "このEvの影番号", kGiven, "ThisEv Shadow #"},
    {kUnusedDescriptions, "このEvの方向", kGiven, "ThisEv Dir"},
    {kUnusedDescriptions, "このEvのキャラチップ画像", kGiven, "ThisEv CharaChip[Str]"},
    {kUnusedDescriptions, "ﾕｰｻﾞDB(%d,%d,%d)[%s %s ]", kGiven, "UDB(%d,%d,%d)[%s %s ]"},
    {kUnusedDescriptions, "可変DB(%d,%d,%d)[%s %s ]", kGiven, "CDB(%d,%d,%d)[%s %s ]"},
    {kUnusedDescriptions, "ｼｽﾃﾑDB(%d,%d,%d)[%s %s ]", kGiven, "SDB(%d,%d,%d)[%s %s ]"},
    {kUnusedDescriptions, "Ev%dのXﾋﾟｸｾﾙ補正値", kGiven, "Ev%d X pixel+"},
    {kUnusedDescriptions, "Ev%dのYﾋﾟｸｾﾙ補正値", kGiven, "Ev%d Y pixel+"},
    {kUnusedDescriptions, "主人公のXﾋﾟｸｾﾙ補正値", kGiven, "Hero X pixel+"},
    {kUnusedDescriptions, "主人公のYﾋﾟｸｾﾙ補正値", kGiven, "Hero Y pixel+"},
    {kUnusedDescriptions, "仲間%dのXﾋﾟｸｾﾙ補正値", kGiven, "Mem%d X pixel+"},
    {kUnusedDescriptions, "仲間%dのYﾋﾟｸｾﾙ補正値", kGiven, "Mem%d Y pixel+"},
    {kUnusedDescriptions, "このEvのXﾋﾟｸｾﾙ補正値", kGiven, "ThisEv X pixel+"},
    {kUnusedDescriptions, "このEvのYﾋﾟｸｾﾙ補正値", kGiven, "ThisEv Y pixel+"},
    {kUnusedDescriptions, "イベント%dのXﾋﾟｸｾﾙ補正値", kGiven, "Event %d X pixel+"},
    {kUnusedDescriptions, "イベント%dのYﾋﾟｸｾﾙ補正値", kGiven, "Event %d Y pixel+"},
    {kUnusedDescriptions, "このｷｬﾗのXﾋﾟｸｾﾙ補正値", kGiven, "ThisEv X pixel+"},
    {kUnusedDescriptions, "このｷｬﾗのYﾋﾟｸｾﾙ補正値", kGiven, "ThisEv Y pixel+"},
    {kUnusedNames, "；", kRendered, nullptr},
    {kUnusedNames, "：", kRendered, nullptr},
    {kUnusedNames, "＼", kRendered, nullptr},
    {kUnusedNames, "，", kRendered, nullptr},
    {kUnusedNames, "テンキー0", kGiven, "NumKey 0"},
    {kUnusedNames, "テンキー1", kGiven, "NumKey 1"},
    {kUnusedNames, "テンキー2", kGiven, "NumKey 2"},
    {kUnusedNames, "テンキー3", kGiven, "NumKey 3"},
    {kUnusedNames, "テンキー4", kGiven, "NumKey 4"},
    {kUnusedNames, "テンキー5", kGiven, "NumKey 5"},
    {kUnusedNames, "テンキー6", kGiven, "NumKey 6"},
    {kUnusedNames, "テンキー7", kGiven, "NumKey 7"},
    {kUnusedNames, "テンキー8", kGiven, "NumKey 8"},
    {kUnusedNames, "テンキー9", kGiven, "NumKey 9"},
    {kUnusedNames, "テンキー *", kRendered, nullptr},
    {kUnusedNames, "テンキー +", kRendered, nullptr},
    {kUnusedNames, "テンキー -", kRendered, nullptr},
    {kUnusedNames, "テンキー /", kRendered, nullptr},
    {kUnusedNames, "ｶﾀｶﾅ･ひらがな", kRendered, nullptr},
    {kUnusedNames, "変換[切替]", kRendered, nullptr},
    {kUnusedNames, "無変換[切替]", kRendered, nullptr},
    {kUnusedNames, "半角/全角[切替]", kRendered, nullptr},
    {kUnusedNames, "テンキー .", kRendered, nullptr},
    {kUnusedNames, "決定ｷｰ名[ｷｰﾎﾞｰﾄﾞ]", kRendered, nullptr},
    {kUnusedNames, "ｷｬﾝｾﾙｷｰ名[ｷｰﾎﾞｰﾄﾞ]", kRendered, nullptr},
    {kUnusedNames, "ｻﾌﾞｷｰ名[ｷｰﾎﾞｰﾄﾞ]", kRendered, nullptr},
    {kUnusedNames, "決定ｷｰ名[パッド]", kRendered, nullptr},
    {kUnusedNames, "ｷｬﾝｾﾙｷｰ名[パッド]", kRendered, nullptr},
    {kUnusedNames, "ｻﾌﾞｷｰ名[パッド]", kRendered, nullptr},
    {kUnusedNames, "主人公 キャラ画像名", kRendered, nullptr},
    {kUnusedNames, "仲間1 キャラ画像名", kGiven, "Ally 1 CharaChip"},
    {kUnusedNames, "仲間2 キャラ画像名", kGiven, "Ally 2 CharaChip"},
    {kUnusedNames, "仲間3 キャラ画像名", kGiven, "Ally 3 CharaChip"},
    {kUnusedNames, "仲間4 キャラ画像名", kGiven, "Ally 4 CharaChip"},
    {kUnusedNames, "仲間5 キャラ画像名", kGiven, "Ally 5 CharaChip"},
    // The example host of the proxy label is ours; the English label keeps it.
    {kUnusedNames, "Proxy アドレス[例:proxy.example.com]", kGiven, "Proxy Address[Ex: proxy.example.com]"},
    {kUnusedNames, "Proxy ポート番号[例:80]", kGiven, "Proxy Port No.[Ex: 80]"},
    {kUnusedNames, "[読]文章表示の内容", kRendered, nullptr},
    {kUnusedNames, "文章表示追加 先頭", kRendered, nullptr},
    {kUnusedNames, "文章表示追加 最後尾", kRendered, nullptr},
    {kUnusedNames, "遠景の画像ﾌｧｲﾙ名", kRendered, nullptr},
    {kUnusedNames, "フォグの画像ﾌｧｲﾙ名", kRendered, nullptr},
    {kUnusedNames, "[読]再生中BGMﾌｧｲﾙ名", kGiven, "[RO] Current BGM"},
    {kUnusedNames, "[読]再生中BGSﾌｧｲﾙ名", kGiven, "[RO] Current BGS"},
    {kUnusedNames, "[読]選択肢1の内容", kGiven, "[RO] Choice 1"},
    {kUnusedNames, "[読]選択肢2の内容", kGiven, "[RO] Choice 2"},
    {kUnusedNames, "[読]選択肢3の内容", kGiven, "[RO] Choice 3"},
    {kUnusedNames, "[読]選択肢4の内容", kGiven, "[RO] Choice 4"},
    {kUnusedNames, "[読]選択肢5の内容", kGiven, "[RO] Choice 5"},
    {kUnusedNames, "[読]選択肢6の内容", kGiven, "[RO] Choice 6"},
    {kUnusedNames, "[読]選択肢7の内容", kGiven, "[RO] Choice 7"},
    {kUnusedNames, "[読]選択肢8の内容", kGiven, "[RO] Choice 8"},
    {kUnusedNames, "[読]選択肢9の内容", kGiven, "[RO] Choice 9"},
    {kUnusedNames, "[読]選択肢10の内容", kGiven, "[RO] Choice 10"},
    {kUnusedNames, "[読]起動データフォルダ", kRendered, nullptr},
    {kUnusedNames, "[読]最終緑帯メッセージ文", kRendered, nullptr},
    {kUnusedNames, "[読]Ev実行経路", kGiven, "[RO] Ev Exe Path"},
    {kUnusedNames, "[P]クリップボード内容", kGiven, "[P]Clipboard Text"},
    {kUnusedNames, "顔ｸﾞﾗﾌｨｯｸ番号", kRendered, nullptr},
    {kUnusedNames, "ﾒｯｾｰｼﾞｳｨﾝﾄﾞｳ X座標", kGiven, "Message Box X"},
    {kUnusedNames, "ﾒｯｾｰｼﾞｳｨﾝﾄﾞｳ Y座標", kGiven, "Message Box Y"},
    {kUnusedNames, "選択肢ｳｨﾝﾄﾞｳ X座標", kGiven, "Choice Box X"},
    {kUnusedNames, "選択肢ｳｨﾝﾄﾞｳ Y座標", kGiven, "Choice Box Y"},
    {kUnusedNames, "ﾎﾟｰｽﾞｶｰｿﾙX (-1=自動)", kGiven, "Text Wait X(-1=Auto)"},
    {kUnusedNames, "ﾎﾟｰｽﾞｶｰｿﾙY (-1=自動)", kGiven, "Text Wait Y(-1=Auto)"},
    {kUnusedNames, "選択肢次回初期位置(0,1,2...)", kGiven, "Initial Choice (0, 1, 2...)"},
    {kUnusedNames, "基本フォントサイズ", kRendered, nullptr},
    {kUnusedNames, "ﾒｯｾｰｼﾞ速度( X 文字/秒)", kGiven, "Text Speed (X char/s)"},
    {kUnusedNames, "ﾒｯｾｰｼﾞ表示ｳｪｲﾄ(X ﾌﾚｰﾑ)", kGiven, "Text Wait (X frames)"},
    {kUnusedNames, "ﾋﾟｸﾁｬ文字速度( X 文字/秒)", kGiven, "Pic Text Speed (X char/s)"},
    {kUnusedNames, "ﾒｯｾｰｼﾞ表示中？(1=ON)", kGiven, "Showing Text? (1=ON)"},
    {kUnusedNames, "ｲﾍﾞﾝﾄ実行中？(1=ON)", kGiven, "Event Active (1=ON)"},
    {kUnusedNames, "選択肢ｳｨﾝﾄﾞｳ表示する?(1=ON)", kGiven, "Choice Box Up? (1=ON)"},
    {kUnusedNames, "方向ｷｰﾘﾋﾟｰﾄ初ｳｪｲﾄ(ﾌﾚｰﾑ数指定)", kRendered, nullptr},
    {kUnusedNames, "方向ｷｰﾘﾋﾟｰﾄ次ｳｪｲﾄ(ﾌﾚｰﾑ数指定)", kRendered, nullptr},
    {kUnusedNames, "選択肢SE番号：決定(Sys3)", kGiven, "Choice Confirm SE (Sys3)"},
    {kUnusedNames, "選択肢SE番号：選択(Sys3)", kGiven, "Choice Cursor SE (Sys3)"},
    {kUnusedNames, "選択肢SE番号：ｷｬﾝｾﾙ(Sys3)", kGiven, "Choice Cancel SE (Sys3)"},
    {kUnusedNames, "選択肢ｶｰｿﾙ現位置(0,1,2..非選択時:-1)", kGiven, "Choice Cursor (0, 1, 2... N/A: -1)"},
    {kUnusedNames, "文字影付ける?(0=OFF,1以上=ON)", kGiven, "Text Shadow? (0=OFF, 1+=ON)"},
    {kUnusedNames, "選択肢ｶｰｿﾙ表示ﾓｰﾄﾞ?(0=通常,1=加算)", kGiven, "Choice Cursor Draw (0=Norm, 1=Add)"},
    {kUnusedNames, "ルビのフォントサイズ", kRendered, nullptr},
    {kUnusedNames, "[読]ｾｰﾌﾞﾃﾞｰﾀ読込判定(1=成功 0=失敗)", kGiven, "[RO] Load Check (1=Pass 0=Fail)"},
    {kUnusedNames, "現在ｾｰﾌﾞﾃﾞｰﾀ番号(0～)", kGiven, "Current Save (0~)"},
    {kUnusedNames, "[読]経過ﾌﾚｰﾑ数[1000万で一周]", kGiven, "[RO] Frame Count [Loops@10M]"},
    {kUnusedNames, "[読]プレイ時間（1秒単位）", kGiven, "[RO] Playtime (in sec)"},
    {kUnusedNames, "[読]プレイ時間(ﾐﾘ秒単位)", kRendered, nullptr},
    {kUnusedNames, "[読]内部FPS(毎秒変化）", kGiven, "[RO] Program FPS (each sec)"},
    {kUnusedNames, "[読]描画FPS(毎秒変化）", kGiven, "[RO] Draw FPS (each sec)"},
    {kUnusedNames, "ﾌﾚｰﾑｽｷｯﾌﾟﾚﾍﾞﾙ(0～2)", kGiven, "Frameskip (0~2)"},
    {kUnusedNames, "主人公移動中？(1=YES) ﾏｽの間にいるかどうか", kGiven, "Hero Moving? (1=Yes) (Between Tiles)"},
    {kUnusedNames, "主人公の影番号(Sys9)", kGiven, "Hero Shadow # (Sys9)"},
    {kUnusedNames, "仲間の車間距離(1あたり1歩)", kGiven, "Party Separation (steps)"},
    {kUnusedNames, "[読]ｷｰﾎﾞ入力状態 0=Enter -1=ｷｬﾝｾﾙ", kGiven, "[RO] KB Entry 0=Enter -1=Cancel"},
    {kUnusedNames, "ｷｰﾎﾞ入力文字列 X座標", kGiven, "Keyboard String X"},
    {kUnusedNames, "ｷｰﾎﾞ入力文字列 Y座標", kGiven, "Keyboard String Y"},
    {kUnusedNames, "ｷｰﾎﾞ入力文字ｱﾝﾁｴｲﾘｱｽ[0無/1有/+2でｴｯｼﾞ付]", kGiven, "KB String Aliasing [0 No/1 Yes/2+ Edge]"},
    {kUnusedNames, "[読]ﾈｯﾄ/DL済ｻｲｽﾞ(byte)", kGiven, "[RO]Net/FileSize(bytes)"},
    {kUnusedNames, "[読]ﾈｯﾄ/DL予定ｻｲｽﾞ(byte)[不明なら-1]", kGiven, "Net/Est. Size (bytes) [-1: Unknown]"},
    {kUnusedNames, "[読]ﾈｯﾄ/接続速度", kRendered, nullptr},
    {kUnusedNames, "[読]ﾈｯﾄ/接続時間(秒)", kRendered, nullptr},
    {kUnusedNames, "[読]ﾈｯﾄ/残り時間(秒)", kRendered, nullptr},
    {kUnusedNames, "[読]ﾈｯﾄ/状態 -1失敗 0通信中 1終了", kGiven, "[RO] Net/-1:Fail, 0:Doing, 1:Done"},
    {kUnusedNames, "◆ 以下 ｷｰｺﾝﾌｨｸﾞ ◆", kRendered, nullptr},
    {kUnusedNames, "決定ｷｰ(ｷｰﾎﾞｰﾄﾞ)", kRendered, nullptr},
    {kUnusedNames, "ｷｬﾝｾﾙｷｰ(ｷｰﾎﾞｰﾄﾞ)", kRendered, nullptr},
    {kUnusedNames, "ｻﾌﾞｷｰ（ｷｰﾎﾞｰﾄﾞ）", kRendered, nullptr},
    {kUnusedNames, "決定ｷｰ（ﾊﾟｯﾄﾞ）", kRendered, nullptr},
    {kUnusedNames, "ｷｬﾝｾﾙｷｰ（ﾊﾟｯﾄﾞ）", kRendered, nullptr},
    {kUnusedNames, "ｻﾌﾞｷｰ（ﾊﾟｯﾄﾞ）", kRendered, nullptr},
    {kUnusedNames, "◆ここまでｷｰｺﾝﾌｨｸﾞ◆", kRendered, nullptr},
    {kUnusedNames, "決定ｷｰﾘﾋﾟｰﾄする？(1=ON) ※[キーが押されるまで待つ]に適用", kGiven, "Repeat Confirm Key? (1=ON) [Wait For Key]"},
    {kUnusedNames, "ｷｬﾝｾﾙｷｰﾘﾋﾟｰﾄする？(1=ON) ※[キーが押されるまで待つ]に適用", kGiven, "Repeat Cancel Key? (1=ON) [Wait For Key]"},
    {kUnusedNames, "フォグ番号(Sys13)", kGiven, "Fog No. (Sys13)"},
    {kUnusedNames, "フォグX速度", kGiven, "Fog X Speed"},
    {kUnusedNames, "フォグY速度", kGiven, "Fog Y Speed"},
    {kUnusedNames, "ﾌｫｸﾞ描画ﾀｲﾌﾟ(0通常1加算2減算)", kGiven, "Fog Draw (0=Norm 1=Add 2=Sub)"},
    {kUnusedNames, "ﾌｫｸﾞ不透明度(0～255)", kGiven, "Fog Opacity (0~255)"},
    {kUnusedNames, "遠景番号(Sys13)", kGiven, "BG No. (Sys13)"},
    {kUnusedNames, "遠景X速度", kGiven, "BG X Speed"},
    {kUnusedNames, "遠景Y速度", kGiven, "BG Y Speed"},
    {kUnusedNames, "マウスＸ位置", kRendered, nullptr},
    {kUnusedNames, "マウスＹ位置", kRendered, nullptr},
    {kUnusedNames, "文･選択肢のﾏｳｽ入力(1なら受付)", kGiven, "Text/Choice Mouse (1: Allow)"},
    {kUnusedNames, "ﾏｳｽﾎﾟｲﾝﾀ表示する?(1=ON)", kGiven, "Mouse Cursor? (1=ON)"},
    {kUnusedNames, "現在の[年]", kRendered, nullptr},
    {kUnusedNames, "現在の[月]", kRendered, nullptr},
    {kUnusedNames, "現在の[日]", kRendered, nullptr},
    {kUnusedNames, "現在の[時]", kRendered, nullptr},
    {kUnusedNames, "現在の[分]", kRendered, nullptr},
    {kUnusedNames, "現在の[秒]", kRendered, nullptr},
    {kUnusedNames, "画面ｻｲｽﾞ(0=320x240,1=640x480,2=800x600他=-1)", kGiven, "ScreenSz(0=320x240,1=640x480,2=800x600)"},
    {kUnusedNames, "描画ﾓｰﾄﾞ(0=3Dﾓｰﾄﾞ,1=ｿﾌﾄｳｪｱ)", kGiven, "Draw Mode (0=3D 1=Software)"},
    {kUnusedNames, "仲間1影番号(-1=主人公と同じ）", kGiven, "Ally 1 Shadow (-1=Hero's)"},
    {kUnusedNames, "仲間2影番号(-1=主人公と同じ）", kGiven, "Ally 2 Shadow (-1=Hero's)"},
    {kUnusedNames, "仲間3影番号(-1=主人公と同じ）", kGiven, "Ally 3 Shadow (-1=Hero's)"},
    {kUnusedNames, "仲間4影番号(-1=主人公と同じ）", kGiven, "Ally 4 Shadow (-1=Hero's)"},
    {kUnusedNames, "仲間5影番号(-1=主人公と同じ）", kGiven, "Ally 5 Shadow (-1=Hero's)"},
    {kUnusedNames, "再生中BGM音量[%]", kGiven, "BGM Volume [%]"},
    {kUnusedNames, "再生中BGMテンポ/周波数[%]", kGiven, "BGM Tempo [%]"},
    {kUnusedNames, "再生中BGS音量[%]", kGiven, "BGS Volume [%]"},
    {kUnusedNames, "再生中BGSテンポ/周波数[%]", kGiven, "BGS Tempo [%]"},
    {kUnusedNames, "BGM音量補正[%]", kGiven, "BGM Vol % [%]"},
    {kUnusedNames, "BGS音量補正[%]", kGiven, "BGS Vol % [%]"},
    {kUnusedNames, "SE音量補正[%]", kGiven, "SE Vol % [%]"},
    {kUnusedNames, "Ｘスクロール値", kRendered, nullptr},
    {kUnusedNames, "Ｙスクロール値", kRendered, nullptr},
    {kUnusedNames, "[読]現ﾌﾚｰﾑのｺﾏﾝﾄﾞ処理数", kRendered, nullptr},
    {kUnusedNames, "現在の乱数のシード(種)", kRendered, nullptr},
    {kUnusedNames, "[読]画面アクティブ状態(1=アクティブ)", kGiven, "[RO] Window Active? (1=YES)"},
    {kUnusedNames, "[読]テストプレイ中？(1=YES)", kGiven, "[RO] Test Play? (1=YES)"},
    {kUnusedNames, "[読]Ostel.exeバージョン(x100)", kGiven, "[RO]Ostel.exe Version (x100)"},
    {kUnusedNames, "[読]画面サイズＸ", kRendered, nullptr},
    {kUnusedNames, "[読]画面サイズＹ", kRendered, nullptr},
    {kUnusedNames, "[読]タイルサイズ", kRendered, nullptr},
    {kUnusedNames, "ﾘｾｯﾄ履歴 0=ﾅｼ/1=F12/2=ｺﾏﾝﾄﾞ", kGiven, "[RO]Reset Log 0=None 1=F12 2=Command"},
    {kUnusedNames, "次表示ﾋﾟｸﾁｬ拡縮くっきり(1=YES)", kGiven, "Next Picture Nearest Neighbor(1=YES)"},
    {kUnusedNames, "フォント太さ(1～10)", kGiven, "Font Thickness(1~10)"},
    {kUnusedNames, "Map&Evｽﾞｰﾑ時なめらか化(1=YES)", kGiven, "Map&Ev Smooth Zooming(1=YES)"},
    {kUnusedNames, "Mapﾀｲﾙ非ｾｰﾌﾞﾌﾗｸﾞ(1=YES)", kGiven, "Map tile non-save flag(1=YES)"},
    {kUnusedNames, "Ev斜め移動 X速度補正[%]", kGiven, "Ev Diagonal Move X Speed[%]"},
    {kUnusedNames, "Ev斜め移動 Y速度補正[%]", kGiven, "Ev Diagonal Move Y Speed[%]"},
    {kUnusedNames, "主人公 中心X補正", kGiven, "Hero Center X+"},
    {kUnusedNames, "主人公 中心Y補正", kGiven, "Hero Center Y+"},
    {kUnusedNames, "POVｷｰで方向入力ｵﾝ？[1=ON]", kGiven, "POV key Dir Input linked[1=ON]"},
    {kUnusedNames, " -----", kSame, nullptr},
    {kUnusedNames, "[読]空き物理メモリ(MB)", kGiven, "[RO] Free Physical Memory(MB)"},
    {kUnusedNames, "左ｽﾃｨｯｸで方向入力ｵﾝ？[1=ON]", kGiven, "Dir input with L-stick[1=ON]"},
    {kUnusedNames, "ウィンドウ拡大率[%]", kRendered, nullptr},
    {kUnusedNames, "画面ﾓｰﾄﾞ[ｳｨﾝﾄﾞｳ:0/仮想全:1/全:2]", kGiven, "Screen mode[Window:0/Virtual Full:1/Full:2]"},
    {kUnusedNames, "[P]ｽﾞｰﾑｱｳﾄ時ﾏｯﾌﾟ拡張表示 1:ON", kGiven, "[P]Map Expansion when Zoom Out[1:ON]"},
    {kUnusedNames, "選択肢ｳｨﾝﾄﾞｳ X余白", kGiven, "Choice Box X Margin"},
    {kUnusedNames, "選択肢ｳｨﾝﾄﾞｳ Y余白", kGiven, "Choice Box Y Margin"},
    {kUnusedNames, "[P]タイトルバー上書き", kGiven, "[P]Title bar overwrite"},
    {kUnusedNames, "[P]基本フォント上書き", kGiven, "[P]Base Font overwrite"},
    {kUnusedNames, "[P]サブ1フォント上書き", kGiven, "[P]Sub 1 Font overwrite"},
    {kUnusedNames, "[P]サブ2フォント上書き", kGiven, "[P]Sub 2 Font overwrite"},
    {kUnusedNames, "[P]サブ3フォント上書き", kGiven, "[P]Sub 3 Font overwrite"},
    {kUnusedNames, "[P]サブ4フォント上書き", kGiven, "[P]Sub 4 Font overwrite"},
    {kUnusedNames, "[P]キーボード入力用フォント", kGiven, "[P]Font for keyboard input"},
    {kUnusedNames, "[P]ｼｽﾃﾑ言語[日本語:0/英語:1]", kGiven, "[P]System Lang.[JP:0/EN:1]"},
    {kUnusedNames, "[読]基本画面倍率x[1-3]", kGiven, "[RO]Base Window x[1-3]"},
};

// How many rows each area lists.
constexpr int kRowsPerArea[kAreaCount] = {29, 53, 69, 46, 49, 37, 77, 80, 83, 182};

// The printf conversions of a text, in order ("%%" is none; "[%]" is no conversion).
std::vector<std::string> Conversions(const std::string& text) {
  // After the '%' comes either a second '%' or flags, width, precision, length and a kind letter,
  // of which the kind alone is required. In "%.2i" the flags and width are empty, ".2" is the
  // precision and 'i' the kind. In "[%]" a ']' follows, which fits neither branch, so nothing
  // matches. The "%%" branch is needed so that both signs are consumed together: in "%%d" the
  // second '%' would otherwise begin a false "%d". The expression is static because building a
  // std::regex is costly and this runs twice for each rendered row.
  static const std::regex conversion(R"(%(%|[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?(I64|ll|l|h)?[diuoxXfFeEgGcspn]))");
  // Collects the conversions as they are spelled, flags and widths included. "%2d" and "%d"
  // therefore count as different here, although both take one int.
  std::vector<std::string> found;
  // The iterator walks the matches from left to right without overlap, so the result keeps the
  // order in which a caller's arguments are consumed. It points into the text and at the
  // expression, and both outlive the loop: the text is the caller's string, or a temporary that
  // lasts until the call ends, and the expression is static.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it) {
    // "%%" has to be matched so that it is skipped as a pair, but it prints a percent sign and
    // takes no argument, so it is dropped here. "100%% %d" yields just "%d".
    if (it->str() != "%%") found.push_back(it->str());
  }
  // Empty when the text takes no arguments. Two such results compare equal, so a key without
  // conversions demands a rendering without conversions.
  return found;
}

// The line breaks of a text in order: "\r\n" and a lone "\n" told apart.
std::vector<std::string> LineBreaks(std::string_view text) {
  // The breaks are kept as names rather than as the characters themselves, so a failed comparison
  // prints something readable, such as "CRLF" against "LF".
  std::vector<std::string> found;
  // Goes byte by byte, which is sound for UTF-8: each byte of a multi-byte character is 0x80 or
  // above, so none of them can be mistaken for '\n' or '\r'.
  for (size_t i = 0; i < text.size(); ++i) {
    // A break is recorded at its '\n', and the byte before it decides the kind. For "\n\r\n\r" the
    // '\n' at index 0 gives "LF", the one at index 2 follows a '\r' and gives "CRLF", and the
    // final '\r' with no '\n' after it is not recorded. The test i > 0 keeps a text that starts
    // with '\n' from reading before its first byte.
    if (text[i] == '\n') found.push_back(i > 0 && text[i - 1] == '\r' ? "CRLF" : "LF");
  }
  return found;
}

// Turns UTF-8 into UTF-16 to give the expected value for the catalogue's wide texts. Being a
// decoder of the test's own, it does not lean on the catalogue for the answer it checks. It
// expects well-formed input whose characters fit in one 16-bit unit;
// CountUniqueKeysAndBasicMultilingualPlaneText in catalog_entries_test checks exactly this for the
// keys and English texts of the program's table.
std::u16string Utf16(std::string_view text) {
  std::u16string out;
  // There is no step in the loop header because characters differ in length; the index moves on
  // inside the body by the size of the character just read. An empty text gives an empty result.
  for (size_t i = 0; i < text.size();) {
    // The cast matters where char is signed: the byte 0xE2 would be negative there, would pass the
    // test "below 0x80" and would be read as a single-byte character.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // Number of continuation bytes that follow the lead byte, tested from the highest range down
    // so that the first hit is the right one. 0x41 gives 0, 0xC3 gives 1, 0xE3, a usual lead byte
    // of kana, gives 2, and 0xF0 gives 3.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // Strips the length marker from the lead byte. The mask 0x3F >> extra is 0x1F, 0x0F or 0x07
    // for one, two or three continuation bytes, which leaves just the payload bits. A single-byte
    // character has no marker and is taken whole.
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    // Each continuation byte adds its low six bits. For "■", stored as E2 96 A0, the lead leaves
    // 0x2; 0x96 brings 0x16 and makes 0x96; 0xA0 brings 0x20 and makes 0x25A0, the code of that
    // character. The continuation bytes are read without a check of the length, which is why the
    // input has to be well-formed.
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    // Steps over the lead byte and its continuation bytes, so the next round starts on a lead byte
    // again: "■" advances the index by 3, a letter by 1.
    i += static_cast<size_t>(extra) + 1;
    // One unit per character, which holds for codes up to 0xFFFF. A higher code would need a pair
    // of units, so a row with such a character, an emoji for instance, would first need this
    // function extended.
    out.push_back(static_cast<char16_t>(code));
  }
  return out;
}

// Fixture for the tests that switch the system language. That setting is shared state which
// outlasts a single test, so it is read before the body and put back after it; otherwise the
// outcome of a later test would depend on the order in which tests run. A test that calls
// SetSystemLanguage belongs on this fixture, while those that merely read the tables use a plain
// TEST.
class ListedRowsTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before the test body, so the language is captured before the body's own
  // SetSystemLanguage replaces it.
  void SetUp() override { saved_ = GetSystemLanguage(); }
  // Runs after the body even when an assertion in it has failed, so a failing test does not leave
  // its language behind for the next one.
  void TearDown() override { SetSystemLanguage(saved_); }

 private:
  // Carries the language from SetUp to TearDown. GoogleTest builds a new fixture object for each
  // test, so the value is not shared between tests, and the initial 0 is overwritten before it is
  // read.
  int32_t saved_ = 0;
};

// Checks the listing against itself, without asking the catalogue: unique keys, texts present just
// where they belong, and the expected number of rows in each area. The other tests build on this.
// TheCatalogueHoldsNoKeyBeyondTheRows, for one, compares plain counts, which would mean little if
// a row were listed twice.
TEST(ListedRows, EachAreaListsItsRowsOnce) {
  // The empty braces set each counter to zero; a local array without them would start with
  // indeterminate values.
  int per_area[kAreaCount] = {};
  // string_view orders and compares by content, not by address, so two separate literals with the
  // same bytes are recognised as the same key. The views stay valid because they point at
  // literals.
  std::set<std::string_view> keys;
  for (const Row& row : kRows) {
    // The enumerator is used directly as the index, so a row's area must be one of the ten real
    // ones. The row is counted before the duplicate check, so a repeated row shows up in its
    // area's number as well.
    ++per_area[row.area];
    // insert reports in second whether the key was new. It is false for a key already seen in any
    // area, since one set serves the whole table, and the message then names the repeated key.
    EXPECT_TRUE(keys.insert(row.key).second) << "listed twice: " << row.key;
    // Both sides are truth values, so the check works in both directions: a kGiven row without a
    // text fails, and so does a kSame or kRendered row that carries one. A text on those rows
    // would never be compared and would mislead a reader.
    EXPECT_EQ(row.text != nullptr, row.english == kGiven) << row.key;
  }
  // Comparing area by area shows where a row was lost or filed wrongly: moving one row from one
  // area to another keeps the total but fails twice, one area being short by one and the other
  // over by one. The number in the message is the enumerator's value, so "area 3" is
  // kGameDataFiles with 46 expected rows.
  for (int area = 0; area < kAreaCount; ++area) EXPECT_EQ(per_area[area], kRowsPerArea[area]) << "area " << area;
}

// Japanese answers with the key itself, narrow and wide, for every row.
TEST_F(ListedRowsTest, JapaneseAnswersEveryRowWithItsKey) {
  // Has to come before the lookups, because the catalogue answers in the language in force at the
  // time of the call. The fixture puts the earlier language back afterwards.
  SetSystemLanguage(kSystemLanguageJapanese);
  // The row's kind and its text play no part here: in Japanese a kGiven row is expected to answer
  // with its key just as a kSame row is.
  for (const Row& row : kRows) {
    // EXPECT_STREQ compares the characters. EXPECT_EQ on two C string pointers would compare
    // addresses and could fail for equal texts.
    EXPECT_STREQ(MessageCatalog::TextUtf8(row.key), row.key);
    // The wide answer is wrapped in a std::u16string for the same reason, so that contents are
    // compared. The expected side is computed from the row's key by this test's own Utf16, and the
    // key is added to the message because the wide strings alone are hard to read in a report.
    EXPECT_EQ(std::u16string(MessageCatalog::Text(row.key)), Utf16(row.key)) << row.key;
  }
}

// English answers with the row's text, the key itself, or a rendering of the key in English
// that keeps its conversions (the caller passes the Japanese text's arguments) and line breaks.
TEST_F(ListedRowsTest, EnglishAnswersEveryRowWithItsText) {
  // Set once for the whole loop; nothing in the loop changes it, so the narrow and the wide
  // lookups below answer in the same language.
  SetSystemLanguage(kSystemLanguageEnglish);
  for (const Row& row : kRows) {
    // Copied into a string of its own because another lookup follows before the checks use it.
    // They then do not depend on how long the catalogue keeps the text it returned.
    const std::string narrow = MessageCatalog::TextUtf8(row.key);
    // Ties the wide answer to the narrow one before the switch, for all three kinds. The cases
    // below therefore need to look at the narrow text alone: whatever they establish holds for the
    // wide text too.
    EXPECT_EQ(std::u16string(MessageCatalog::Text(row.key)), Utf16(narrow)) << row.key;
    // The kind in the row, not the look of the answer, decides what is demanded, so a row that
    // changes its kind in the table is at once held to the other rule.
    switch (row.english) {
      // The strictest case for a translation: spacing, punctuation and line breaks count, so "Seed
      // Load  %d" must come back with both of its spaces. A change of wording in the program's
      // table has to be repeated in the row.
      case kGiven:
        // The left side is a std::string, so this compares contents although the row holds a plain
        // pointer. That is also why the pointer must not be null.
        EXPECT_EQ(narrow, row.text) << row.key;
        break;
      // Here the English answer is the Japanese key unchanged, so no script check is made:
      // "公式サイトのURLには接続できません" is expected to stay Japanese.
      case kSame:
        // The key serves as the expected text, so no second copy has to be kept in the row; its
        // text pointer is null and is not touched in this case.
        EXPECT_EQ(narrow, row.key);
        break;
      // No exact text is known to the test, so the checks below fence the answer in from several
      // sides. Each one covers something the others let through: a present and non-empty answer,
      // its script, its arguments, its line breaks and its marks. They are non-fatal, so one row
      // can report several problems in a single run.
      case kRendered:
        // This comparison is made for renderings because nothing else pins their wording; in the
        // other two cases the exact text already excludes any other answer.
        EXPECT_NE(narrow, MessageCatalog::kMissUtf8) << row.key;
        // Needed beside the checks below. An empty answer holds no Japanese writing, no
        // conversions and no line breaks, so for a simple key such as "エラー" it would pass all of
        // them.
        EXPECT_FALSE(narrow.empty()) << row.key;
        // Finds text left untranslated in whole or in part. Japanese brackets count as well as
        // letters, as TellRenderingsApart shows with "【ERROR】", so a rendering has to replace "【"
        // and "】" along with the words.
        EXPECT_FALSE(HoldsJapaneseWriting(narrow)) << row.key << " => " << narrow;
        // The arguments are passed by position, so a missing, added or swapped conversion would
        // make the formatter read an argument as the wrong type. "【%s】タイプ %d データ番号%d 項目%d(Max%d種)"
        // demands "%s" followed by four "%d". This is stricter than the rule in
        // catalog_entries_test, which lets an English text drop trailing arguments: here the lists
        // must be equal, widths and flags included.
        EXPECT_EQ(Conversions(narrow), Conversions(row.key)) << row.key << " => " << narrow;
        // The number, order and kind of the breaks must agree; where they fall within the
        // sentences is left open. The key that compares the versions of the game data and
        // Ostel.exe has five "\r\n", for example, so its rendering needs five as well and may not
        // use a lone "\n" for one of them.
        EXPECT_EQ(LineBreaks(narrow), LineBreaks(row.key)) << row.key << " => " << narrow;
        // A read-only mark reads "[RO]" in English; a "[%]" in a name stays as text.
        if (std::string_view(row.key).find("[読]") != std::string_view::npos) {
          // Concerns keys such as "[読]文章表示の内容". The mark is looked for anywhere in the text, not
          // just at its start. The check goes one way: an answer with "[RO]" whose key lacks the
          // Japanese mark is not reported.
          EXPECT_NE(narrow.find("[RO]"), std::string::npos) << row.key << " => " << narrow;
        }
        if (std::string_view(row.key).find("[%]") != std::string_view::npos) {
          // The comparison of conversions cannot guard this mark, because "[%]" is no conversion
          // and leaves no trace in either list. Without this check a rendering of "ウィンドウ拡大率[%]"
          // could lose its unit unnoticed.
          EXPECT_NE(narrow.find("[%]"), std::string::npos) << row.key << " => " << narrow;
        }
        break;
    }
  }
}

// The program's table holds the listed rows and nothing else.
TEST(ListedRows, TheCatalogueHoldsNoKeyBeyondTheRows) {
  // The listed keys are gathered for lookup by content. Since this test reads the program's table
  // directly and asks for no translation, the language does not matter and no fixture is needed.
  std::set<std::string_view> keys;
  // Repeated keys would collapse silently in this set; EachAreaListsItsRowsOnce is the place that
  // reports them.
  for (const Row& row : kRows) keys.insert(row.key);
  // Counted by hand while walking the entries, so that the loop below serves both checks:
  // membership and number.
  int entries = 0;
  // Goes from the program's table to the rows, the opposite direction to the two language tests,
  // which start from the rows and cannot notice an extra entry in the table.
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) {
    // count gives 0 or 1 for a set, so it reads as "is listed". A non-fatal check lets the loop go
    // on, and a single run names all the unlisted keys.
    EXPECT_TRUE(keys.count(entry.key)) << "not a listed row: " << entry.key;
    ++entries;
  }
  // Membership alone would also hold for a table with entries missing, so the number has to match
  // too. As long as no key is repeated on either side, an equal count with every entry listed
  // means that both hold the same keys. The table's own uniqueness is checked in
  // catalog_entries_test.
  EXPECT_EQ(entries, static_cast<int>(std::size(kRows)));
}

// Where the program writes each key: file:line of every literal equal to it.
std::map<std::string, std::vector<std::string>> KeyPlaces() {
  // Filled by the reader of the sources while it works and turned into test failures below, once
  // the map is complete.
  std::vector<std::string> errors;
  // Keyed by the text of the literal, whatever it is: the map holds the other strings of the
  // program too, not just message keys. The callers pick out the ones they need by looking up a
  // row's key.
  std::map<std::string, std::vector<std::string>> places;
  // A literal's text is what the compiler would make of it, with neighbouring pieces joined and
  // escapes resolved. It can therefore be compared with a row's key even if the source splits a
  // long message over several lines.
  for (const program_source::Literal& literal : program_source::ProgramLiterals(errors)) {
    places[literal.text].push_back(literal.file + ":" + std::to_string(literal.line));
  }
  // A source that could not be read properly would look like a source without any keys: shown rows
  // would seem unwritten, and unshown rows would pass. Reporting the errors makes the running test
  // fail for the real reason. ADD_FAILURE does not stop the function, so the map is still
  // returned.
  for (const std::string& error : errors) ADD_FAILURE() << error;
  // Texts that occur nowhere have no entry at all, so a caller must look up with find and treat a
  // miss as "written nowhere".
  return places;
}

// Rests on the order of Area: the seven areas from kStartUp to kTextSoundPicturesMap come before
// kUnusedMessages and are shown, the remaining three are not. An area inserted at the wrong place
// would silently get the opposite source check.
bool Shown(Area area) { return area < kUnusedMessages; }

// Rows of the shown areas that the program never writes, each with what it lacks. A row that
// becomes written must leave this list.
const std::map<std::string_view, const char*> kShownRowsNotWritten = {
    {"シード読込 %d", "playback tells a seed mismatch and the end of the record, never the seed it reads"},
    {"公式サイトのURLには接続できません", "no download host is refused by its name"},
    {"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\nコモンイベントファイルが読み込めません、起動を中止します。",
     "the common-event load shows an unknown format byte as a damaged file, and compares no editing version"},
    {"「このイベント」のID番号のイベントが見つかりません。", "no database command looks up the running event by its id"},
};

// Rows no operation shows that the program still writes, each in the one file that may: the
// reports of a damaged file that could not be moved aside and of a screenshot that could not be
// saved (which would otherwise claim success), and a font face that is used as a name and never
// looked up.
const std::multimap<std::string_view, std::string_view> kUnshownRowsWritten = {
    {"ファイル %s が改竄されたか、破損している可能性があります。\nロードを中止します。", "engine/shell/save_manager.cpp"},
    {"ファイル %s が改竄されたか、破損している可能性があります。\nロードを中止します。", "engine/data/scrambled_file.cpp"},
    {"スクリーンショットの保存に失敗しました.", "engine/game/hot_keys.cpp"},
    {"ＭＳ ゴシック", "media/font/system_glyph_source.cpp"},
};

// Every row of the areas that show texts is written where the program shows it; the rows no
// operation shows are written nowhere, but for the named places.
TEST(ListedRows, ShownRowsAreWrittenAndUnshownRowsAreNot) {
  // Built once before the loop, because it reads the program's sources; the 705 rows are then
  // simple lookups in it.
  const std::map<std::string, std::vector<std::string>> places = KeyPlaces();
  // Used solely to check the two exception lists just below; the main loop goes over the rows
  // themselves.
  std::set<std::string_view> keys;
  for (const Row& row : kRows) keys.insert(row.key);
  // The loop over the rows looks exceptions up by a row's key, so an entry with a misspelled or
  // outdated key would never be reached and would stay in the list unnoticed. This catches it. The
  // reason stored with each key is there for the reader and is not used by the check.
  for (const auto& [key, why] : kShownRowsNotWritten) EXPECT_TRUE(keys.count(key)) << "not a row: " << key;
  // The same guard for the second list. A key that is listed with two files is simply checked
  // twice. The file names are not verified here; a wrong one shows up in the comparison at the end
  // of the loop.
  for (const auto& [key, file] : kUnshownRowsWritten) EXPECT_TRUE(keys.count(key)) << "not a row: " << key;
  for (const Row& row : kRows) {
    // The key is turned into a std::string for this lookup, and the match is exact: a source
    // literal that merely contains the key, or differs in one space, does not count as writing it.
    const auto found = places.find(row.key);
    // Makes a miss and an empty list the same thing, so the code below needs no special case for
    // keys found nowhere. The map is const, so operator[], which would insert, is not available.
    const std::vector<std::string> at = found == places.end() ? std::vector<std::string>() : found->second;
    // The two kinds of area have opposite rules, and each consults its own exception list:
    // kShownRowsNotWritten for shown rows, kUnshownRowsWritten for the others.
    if (Shown(row.area)) {
      // An equality of two truth values, so it fails in both directions. A shown row that is
      // written nowhere must be in the exception list, and a listed one must really be unwritten.
      // If some source began to write "シード読込 %d", the left side would turn false while the right
      // stayed true, and the failure would ask for the entry to be removed.
      EXPECT_EQ(at.empty(), kShownRowsNotWritten.count(row.key) == 1) << row.key;
      // For a shown row it is enough to be written somewhere; how often and in which files is left
      // open, so the file comparison below is skipped.
      continue;
    }
    // A multiset, so that repeated use counts: the same text written twice in one file gives two
    // entries and does not match a list that names the file once.
    std::multiset<std::string> files;
    // Cuts the line number off, so an exception stays valid when code above the literal moves.
    // "f.cpp:4" becomes "f.cpp". Searching for the last colon leaves any colon within the path
    // itself alone.
    for (const std::string& place : at) files.insert(place.substr(0, place.rfind(':')));
    // Stays empty for a row without an exception. The comparison below then demands that the key
    // is written nowhere, so no separate case is needed for it.
    std::multiset<std::string> allowed;
    // Yields the range of entries for this key, and an empty range, with both ends equal, if there
    // is none. A multimap is used because one text may be permitted in more than one file.
    const auto [first, last] = kUnshownRowsWritten.equal_range(row.key);
    // The names are copied into strings so that both sides of the comparison have the same type.
    for (auto it = first; it != last; ++it) allowed.insert(std::string(it->second));
    // The two collections must be equal, not just overlap: a use in another file fails, and so
    // does an exception whose file no longer writes the text. The order in which the sources were
    // read does not matter, as multisets are sorted. For the "ロードを中止します。" message about a damaged
    // file this means one literal in save_manager.cpp and one in scrambled_file.cpp.
    EXPECT_EQ(files, allowed) << row.key;
  }
}

// The reader finds literals as the compiler joins them, and nothing in comments, characters or
// raw strings.
TEST(ListedRowsCheckers, ProgramLiteralsAreReadAsTheCompilerJoinsThem) {
  const std::string source =
      "// \"in a comment\"\n"
      "const char c = '\"';\n"
      "auto r = R\"x(\"raw\")x\";\n"
      "/* \"block\" */ Show(\"ab\"\n"
      "     \"c\\n\", \"d\");\n";
  // Handed to the reader as the place for its complaints and checked at the end, since a reader
  // that gives up halfway could still return literals that look right.
  std::vector<std::string> errors;
  // Works on a text in memory, so the reader can be tested without the program's files; "f.cpp" is
  // just the name given for this source.
  const std::vector<program_source::Literal> found = program_source::LiteralsOf(source, "f.cpp", errors);
  // ASSERT rather than EXPECT, because the lines below index the first two elements and must not
  // run if there are fewer. The count itself shows that the comments, the character constant and
  // the raw string contributed nothing.
  ASSERT_EQ(found.size(), 2u);
  // The pieces "ab" and "c\n" stand next to each other with nothing but white space between them,
  // so they form one literal. The source text holds a backslash and an 'n', and the result holds a
  // real line break: escapes are resolved, which is what makes the comparison with a row's key
  // possible.
  EXPECT_EQ(found[0].text, "abc\n");
  EXPECT_EQ(found[0].line, 4);
  // The comma ends the joining, so "d" is a literal of its own although it follows on the same
  // line.
  EXPECT_EQ(found[1].text, "d");
  // Shows that lines are still counted correctly after a literal that ran across a line break.
  EXPECT_EQ(found[1].line, 5);
  // Ordinary comments, character constants and raw strings must not be reported as errors, since
  // KeyPlaces turns each error into a failure of the test that called it.
  EXPECT_TRUE(errors.empty());
}

// Tests the helpers that judge kRendered rows. If one of them found nothing at all, its comparison
// would hold for any text and the rows would pass without being checked, so each is shown examples
// with a known answer.
TEST(ListedRowsCheckers, TellRenderingsApart) {
  // Seven percent sequences in the text and five results: "%%" is matched and dropped, and "[%]"
  // is not matched because ']' is no kind letter. "% s" is kept, since a space is a valid flag.
  // Width and precision stay in the spelling, so "%5d" is not reduced to "%d".
  EXPECT_EQ(Conversions("V%d-%.2i:%5d(%s) 100%% [%] % s"),
            (std::vector<std::string>{"%d", "%.2i", "%5d", "%s", "% s"}));
  // Mixes the two kinds and ends with a break, which shows that a "\r\n" is counted once rather
  // than as two breaks and that a break in the last position is not lost.
  EXPECT_EQ(LineBreaks("a\r\nb\nc\r\n"), (std::vector<std::string>{"CRLF", "LF", "CRLF"}));
  // A single Japanese word is enough, even if the rest of the text is plain English, so a
  // half-translated rendering is found.
  EXPECT_TRUE(HoldsJapaneseWriting("[RO] テスト"));
  // The letters are Latin here, so the answer comes from the brackets alone.
  EXPECT_TRUE(HoldsJapaneseWriting("【ERROR】"));
  // A symbol taken over from a key counts as Japanese writing too, which makes a rendering replace
  // "★" instead of copying it.
  EXPECT_TRUE(HoldsJapaneseWriting("★x"));
  // Half-width katakana has codes apart from the full-width letters and therefore needs an example
  // of its own; many of the keys, such as "[読]ﾈｯﾄ/接続速度", use it.
  EXPECT_TRUE(HoldsJapaneseWriting("ｱ"));
  // The opposite case: arrows lie outside ASCII as well but are accepted, as are the ASCII
  // asterisk, brackets and tilde. A check that refused anything beyond ASCII would fail here.
  EXPECT_FALSE(HoldsJapaneseWriting("NumKey * ← → [RO] (-1~1)"));
}

}  // namespace listed_rows_test
