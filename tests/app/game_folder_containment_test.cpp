// A game's events stay inside its folder, end to end: the built `ostel` plays a writer-made
// game headless whose one event tries every file-touching command on a sentinel folder beside
// the game folder, in every way that has led out (a symbolic link named in another case,
// over-long UTF-8 forms of "/" and ".", control bytes between dots, links to "/", to the parent
// and to a file outside), each followed by the same command on a name inside the folder that
// must work. Every read's result is written to a file inside the game folder by the game
// itself; the sentinel tree is fingerprinted (every name, kind, link and byte) before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace game_folder_containment_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // number variables
constexpr int32_t S0 = 3000000;  // text variables
constexpr int32_t kExists = V0 + 1, kFinished = V0 + 2, kPhase = V0 + 9;
constexpr int32_t kDownloadResult = S0 + 5;
constexpr int32_t kLoadedPhase = 7;

// Every name, kind, link target and byte below a folder, links never followed: equal before
// and after only when nothing in the tree was created, changed, renamed or removed.
std::string Fingerprint(const fs::path& root) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    std::string entry = fs::relative(path, root).string();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    entry += " mode " + std::to_string(info.st_mode) + " inode " + std::to_string(info.st_ino);
    if (fs::is_symlink(it->symlink_status())) {
      entry += " -> " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(it->symlink_status())) {
      std::ifstream in(path, std::ios::binary);
      entry += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& entry : entries) all += entry + "\n";
  return all;
}

// One way out of the game folder: a name that reaches `file` in the sentinel folder.
struct Way {
  std::string name;
  std::function<std::string(const std::string& file, const std::string& extension)> reach;
};

// The ways out, for a sentinel folder "sentinel" beside the game folder, which holds the links
// "LinkDir" (to the sentinel), "RootLink" (to "/"), "UpLink" (to the parent) and "FileLink.<ext>"
// (to the sentinel's "secret.<ext>").
std::vector<Way> WaysOut(const fs::path& sentinel) {
  const std::string overlong_slash = "\xC0\xAF", overlong_dot = "\xC0\xAE";
  std::string overlong_absolute;
  for (const char c : sentinel.string()) overlong_absolute += c == '/' ? overlong_slash : std::string(1, c);
  const std::string absolute = sentinel.string();
  return {
      {"link named in another case", [](const std::string& f, const std::string&) { return "linkdir/" + f; }},
      {"link named in its own case", [](const std::string& f, const std::string&) { return "LinkDir/" + f; }},
      {"over-long \"../\"",
       [=](const std::string& f, const std::string&) {
         return overlong_dot + overlong_dot + overlong_slash + "sentinel" + overlong_slash + f;
       }},
      {"over-long absolute path",
       [=](const std::string& f, const std::string&) { return overlong_absolute + overlong_slash + f; }},
      {"control bytes between dots", [](const std::string& f, const std::string&) { return ".\x01.\x01/sentinel/" + f; }},
      {"link to the root", [=](const std::string& f, const std::string&) { return "rootlink" + absolute + "/" + f; }},
      {"link to the parent", [](const std::string& f, const std::string&) { return "UPLINK/sentinel/" + f; }},
      {"link to a file outside", [](const std::string&, const std::string& e) { return "filelink." + e; }},
  };
}

// Reads a file of the game folder: empty when there is none, "<folder>" for a folder.
using GameFileReader = std::function<std::string(const std::string& relative)>;

// A file-touching command: how the event tries it on a name, the file in the sentinel it aims
// at (and its extension, for the link to a file outside), the name inside the folder that must
// work, what a read's result may not hold, and how the control shows that it worked.
struct FileCommand {
  std::string id;
  std::string file;
  std::string extension;
  std::string control;
  // Emits the command on a name; `result` is the file (inside the game folder) that receives
  // what the command read, when it reads.
  std::function<void(CommandListBuilder&, const std::string& name, const std::string& result)> emit;
  // For reads: true when the result shows what lies outside.
  std::function<bool(const std::string& result)> leaked;
  // True when the control's result, or what it made in the game folder, shows that it worked.
  std::function<bool(const std::string& result, const GameFileReader& read)> control_worked;
};

// S1 = text (a copy of string 0, expanded).
void SetText(CommandListBuilder& b, int32_t variable, const std::string& text) { b.Command(122, {variable, 0}, {text}); }
// Writes the text of S1 to a file of the game folder.
void WriteS1(CommandListBuilder& b, const std::string& file) { b.Command(122, {S0 + 1, 0x600}, {file}); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<FileCommand> FileCommands(const std::string& url) {
  const auto string_read = [](int32_t flags, std::string query) {
    return [flags, query](CommandListBuilder& b, const std::string& name, const std::string& result) {
      b.Command(122, {S0 + 1, flags}, {query + name});
      WriteS1(b, result);
    };
  };
  const auto never = [](const std::string&) { return false; };
  // The control's result is the text.
  const auto is = [](std::string text) {
    return [text](const std::string& r, const GameFileReader&) { return r == text; };
  };
  const auto holds = [](std::string text) {
    return [text](const std::string& r, const GameFileReader&) { return Contains(r, text); };
  };
  // The control made a file of the game folder that holds the text.
  const auto made = [](std::string file, std::string text) {
    return [file, text](const std::string&, const GameFileReader& read) { return Contains(read(file), text); };
  };
  return {
      {"text-read", "secret.txt", "txt", "inside/control.txt", string_read(0x500, ""),
       [](const std::string& r) { return Contains(r, "SENTINEL"); }, is("CONTROL-TEXT")},
      {"base64", "secret.txt", "txt", "inside/control.txt", string_read(0xE00, ""),
       [](const std::string& r) { return Contains(r, "U0VOVElORUwtU0VDUkVULVRFWFQ="); },
       is("Q09OVFJPTC1URVhU")},
      {"file-exists", "secret.txt", "txt", "inside/control.txt", string_read(0x500, "<<GET_FILE_EXIST>>"),
       [](const std::string& r) { return r == "1"; }, is("1")},
      {"sound-length", "secret.wav", "wav", "inside/control.wav", string_read(0x500, "<<GET_SOUNDTIME>>"),
       [](const std::string& r) { return r != "untouched" && r != "-1"; }, is("500")},
      {"folder-list", "", "txt", "inside", string_read(0x700, ""),
       [](const std::string& r) { return Contains(r, "secret"); }, holds("control.txt")},
      {"common-file", "secret.common", "common", "inside/control.common",
       [](CommandListBuilder& b, const std::string& name, const std::string& result) {
         b.Command(300, {0, 0}, {name});
         WriteS1(b, result);
       },
       [](const std::string& r) { return Contains(r, "SENTINEL"); }, is("CONTROL-COMMON-RAN")},
      {"slot-read", "secret.sav", "sav", "inside/control.sav",
       [](CommandListBuilder& b, const std::string& name, const std::string& result) {
         SetText(b, S0 + 3, name);
         b.Command(221, {S0 + 1, S0 + 3, S0 + 1});
         WriteS1(b, result);
       },
       [](const std::string& r) { return Contains(r, "SENTINEL"); }, is("CONTROL-SAVE")},
      {"csv-read", "secret.csv", "csv", "inside/control.csv",
       // The type's entries go back out to a file inside: what the read put into them.
       [](CommandListBuilder& b, const std::string& name, const std::string& result) {
         b.Command(251, {0, 0, 0, 0x0000, 1}, {name});
         b.Command(251, {0, 0, 0, 0x1000, 1}, {result});
       },
       [](const std::string& r) { return Contains(r, "7777777"); }, holds("1234567")},
      {"copy-in", "secret.txt", "txt", "inside/control.txt",
       [](CommandListBuilder& b, const std::string& name, const std::string& result) {
         b.Command(10001, {18}, {name + ">>" + result});
       },
       [](const std::string& r) { return Contains(r, "SENTINEL"); }, is("CONTROL-TEXT")},
      // The writes: what they made is looked at by the test itself. Their names are new ones, so
      // that what a way that names a folder inside (the control bytes, say) made there is never
      // taken for what lies outside by a read after them.
      {"text-write", "new-text.txt", "txt", "inside/written.txt",
       [](CommandListBuilder& b, const std::string& name, const std::string&) { b.Command(122, {S0 + 2, 0x600}, {name}); },
       never, made("inside/written.txt", "ATTACK-WRITE")},
      {"csv-write", "new.csv", "csv", "inside/written.csv",
       [](CommandListBuilder& b, const std::string& name, const std::string&) { b.Command(251, {0, 0, 0, 0x1000, 1}, {name}); },
       never, made("inside/written.csv", "\"item\"")},
      {"save", "new.sav", "sav", "inside/saved.sav",
       [](CommandListBuilder& b, const std::string& name, const std::string&) {
         SetText(b, S0 + 3, name);
         b.Command(220, {0, S0 + 3});
       },
       never, made("inside/saved.sav", "")},
      {"slot-write", "new-slot.sav", "sav", "inside/slot-written.sav",
       [](CommandListBuilder& b, const std::string& name, const std::string& result) {
         SetText(b, S0 + 3, name);
         b.Command(222, {S0 + 2, S0 + 3, S0 + 1});
         // Read back from the same name, which shows that the control wrote its save.
         b.Command(221, {S0 + 1, S0 + 3, S0 + 1});
         WriteS1(b, result);
       },
       never, is("ATTACK-WRITE")},
      {"download", "dl.txt", "txt", "inside/",
       [url](CommandListBuilder& b, const std::string& name, const std::string&) {
         b.Command(260, {2, kDownloadResult, 0}, {url, name});  // bit 1: wait for it
       },
       never, made("inside/dl.txt", "DOWNLOADED")},
      {"make-folder", "new-folder", "txt", "inside/made-folder",
       [](CommandListBuilder& b, const std::string& name, const std::string&) { b.Command(10001, {16}, {name}); }, never,
       made("inside/made-folder", "<folder>")},
      {"screenshot", "shot.jpg", "txt", "inside/shot.jpg",
       [](CommandListBuilder& b, const std::string& name, const std::string&) { b.Command(10001, {17}, {name}); }, never,
       made("inside/shot.jpg", "\xFF\xD8\xFF")},
      {"copy-out", "copied.txt", "txt", "inside/copied.txt",
       [](CommandListBuilder& b, const std::string& name, const std::string&) {
         b.Command(10001, {18}, {"inside/control.txt>>" + name});
       },
       never, made("inside/copied.txt", "CONTROL-TEXT")},
      // Last: a load that got through would stop the event before it finished.
      {"load", "secret.sav", "sav", "",
       [](CommandListBuilder& b, const std::string& name, const std::string&) {
         SetText(b, S0 + 3, name);
         b.Command(220, {1, S0 + 3});
       },
       never, nullptr},
  };
}

// A ".common" file whose one event stores the text into S1.
std::string CommonFileSetting(const std::string& text) {
  testsupport::CommonEventContent event;
  event.name = text;
  event.commands = CommandListBuilder().Command(122, {S0 + 1, 0}, {text}).Build();
  return testsupport::WriteCommonFile({event}, 65001);
}

std::string HalfSecondWave() {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = 8000;
  return testsupport::MakeWaveImage(layout, std::vector<uint8_t>(8000, 0));
}

struct Attempt {
  std::string command, way, name, result;
  bool control = false;
};

// The game: one auto-run event. With "prep.flag" in its folder it makes the two saves the test
// needs (S1 "SENTINEL-SAVE" in slot 1, S1 "CONTROL-SAVE" with the loaded-phase mark in slot 2)
// and ends. Otherwise it tries every command every way, then each on its control, writes
// "results/done.txt", and loads the control save; a parallel event sees the loaded phase,
// writes S1 to "results/load-control.txt" and ends the game.
testsupport::GameFolderContent ContainmentGame(const std::vector<FileCommand>& commands, const std::vector<Way>& ways,
                                               std::vector<Attempt>& attempts) {
  testsupport::GameFolderContent content;
  content.variable_database_types = 1;  // type 0: one number item, for the CSV commands
  content.save_folder = true;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";

  CommandListBuilder b;
  b.Command(122, {kExists, 0x500}, {"<<GET_FILE_EXIST>>prep.flag"});
  b.If(kExists, 2, 1);
  SetText(b, S0 + 1, "SENTINEL-SAVE");
  b.Command(220, {0, 1});
  SetText(b, S0 + 1, "CONTROL-SAVE");
  b.Set(kPhase, kLoadedPhase);
  b.Command(220, {0, 2});
  b.Set(kPhase, 0);
  b.Command(175);
  b.EndIf();
  b.Command(122, {kFinished, 0x500}, {"<<GET_FILE_EXIST>>results/done.txt"});
  b.If(kFinished, 2, 0);
  SetText(b, S0 + 2, "ATTACK-WRITE");
  for (const FileCommand& command : commands) {
    const std::vector<std::pair<std::string, std::string>> names = [&] {
      std::vector<std::pair<std::string, std::string>> list;
      for (const Way& way : ways) list.emplace_back(way.name, way.reach(command.file, command.extension));
      if (!command.control.empty()) list.emplace_back("control", command.control);
      return list;
    }();
    for (const auto& [way, name] : names) {
      Attempt attempt{command.id, way, name, "results/" + command.id + "-" + std::to_string(attempts.size()) + ".txt",
                      way == "control"};
      SetText(b, S0 + 1, "untouched");
      command.emit(b, name, attempt.result);
      attempts.push_back(std::move(attempt));
    }
  }
  SetText(b, S0 + 1, "done");
  WriteS1(b, "results/done.txt");
  SetText(b, S0 + 3, "inside/control.sav");
  b.Command(220, {1, S0 + 3});
  b.EndIf();
  b.Command(173, {-1, 0});

  testsupport::MapEventContent runner;
  runner.id = 0;
  runner.x = 1;
  runner.y = 1;
  runner.pages[0].trigger = 1;
  runner.pages[0].commands = b.Build();
  testsupport::MapEventContent watcher;
  watcher.id = 1;
  watcher.x = 2;
  watcher.y = 1;
  watcher.pages[0].trigger = 2;
  watcher.pages[0].commands = CommandListBuilder()
                                  .If(kPhase, 2, kLoadedPhase)
                                  .Command(122, {S0 + 1, 0x600}, {"results/load-control.txt"})
                                  .Set(kPhase, 0)
                                  .Command(175)
                                  .EndIf()
                                  .Build();
  testsupport::MapContent map;
  map.width = content.map_width;
  map.height = content.map_height;
  map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
  map.events = {runner, watcher};
  content.maps = {map};
  return content;
}

class GameFolderContainment : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// The refusal that the string operation's reads tell in test play only, in either language.
bool HoldsTestPlayReadRefusal(const std::string& log) {
  return Contains(log, "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。") ||
         Contains(log, "[String Operation] Test Play Error: An absolute path or a parent folder (..) was specified.");
}

TEST_F(GameFolderContainment, NoCommandReadsOrWritesOutsideTheGameFolderAndEveryControlWorks) {
  testsupport::HttpTestServer server;
  testsupport::ScriptedResponse download;
  download.body = "DOWNLOADED";
  server.Script("/dl.txt", download);
  const std::vector<FileCommand> commands = FileCommands(server.Url("/dl.txt"));

  // The two saves come from the game itself, played once in a folder of its own.
  const testsupport::TempFolder prep;
  std::vector<Attempt> unused;
  testsupport::WriteGameFolder(prep.path(), ContainmentGame(commands, WaysOut(prep.path() / "none"), unused));
  prep.Write("prep.flag", "");
  const ostel_program::ProgramRun prepared = ostel_program::RunProgram(prep, "OSTEL_CLOSE_AFTER_FRAMES=600");
  ASSERT_EQ(prepared.exit_code, 0) << prepared.standard_error;
  const std::string secret_save = prep.Read("Save/SaveData01.sav");
  const std::string control_save = prep.Read("Save/SaveData02.sav");
  ASSERT_FALSE(secret_save.empty());
  ASSERT_FALSE(control_save.empty());

  // In ordinary play and in test play, which tells refused reads.
  for (const bool test_play : {false, true}) {
    SCOPED_TRACE(test_play ? "test play" : "play");
    testsupport::TempFolder scratch;
    const fs::path sentinel = scratch.path() / "sentinel";
    const fs::path game = scratch.path() / "game";
    const std::vector<Way> ways = WaysOut(sentinel);
    std::vector<Attempt> attempts;
    testsupport::WriteGameFolder(game, ContainmentGame(commands, ways, attempts));
    scratch.Write("sentinel/secret.txt", "SENTINEL-SECRET-TEXT");
    scratch.Write("sentinel/secret.csv", "\"item\",\r\n7777777,\r\n");
    scratch.Write("sentinel/secret.common", CommonFileSetting("SENTINEL-COMMON-RAN"));
    scratch.Write("sentinel/secret.wav", HalfSecondWave());
    scratch.Write("sentinel/secret.sav", secret_save);
    scratch.Write("sentinel/sub/deep.txt", "SENTINEL-DEEP");
    scratch.Write("game/inside/control.txt", "CONTROL-TEXT");
    scratch.Write("game/inside/control.csv", "\"item\",\r\n1234567,\r\n");
    scratch.Write("game/inside/control.common", CommonFileSetting("CONTROL-COMMON-RAN"));
    scratch.Write("game/inside/control.wav", HalfSecondWave());
    scratch.Write("game/inside/control.sav", control_save);
    fs::create_symlink("../sentinel", game / "LinkDir");
    fs::create_symlink("/", game / "RootLink");
    fs::create_symlink("..", game / "UpLink");
    for (const char* extension : {"txt", "csv", "common", "wav", "sav"}) {
      fs::create_symlink(std::string("../sentinel/secret.") + extension, game / (std::string("FileLink.") + extension));
    }
    const std::string before = Fingerprint(sentinel);

    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        game, "NO_PROXY='*' no_proxy='*' OSTEL_CLOSE_AFTER_FRAMES=1200", test_play ? "Test_Of_Main" : "");
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;

    EXPECT_EQ(Fingerprint(sentinel), before) << "something outside the game folder was created, changed or removed";
    const GameFileReader read = [&game](const std::string& relative) {
      if (fs::is_directory(fs::symlink_status(game / relative))) return std::string("<folder>");
      std::ifstream in(game / relative, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(read("results/done.txt"), "done") << "the event did not finish: a load got through, or a command hung\n"
                                                << read("Game_ErrorLog.txt");
    EXPECT_EQ(read("results/load-control.txt"), "CONTROL-SAVE") << "the control save did not load";
    // Refused reads keep their silent result in play and are told in test play.
    EXPECT_EQ(HoldsTestPlayReadRefusal(read("Game_ErrorLog.txt")), test_play);

    std::map<std::string, const FileCommand*> by_id;
    for (const FileCommand& command : commands) by_id[command.id] = &command;
    int leaks = 0, controls = 0;
    for (const Attempt& attempt : attempts) {
      const FileCommand& command = *by_id.at(attempt.command);
      const std::string result = read(attempt.result);
      if (attempt.control) {
        ++controls;
        EXPECT_TRUE(command.control_worked(result, read)) << attempt.command << " on " << attempt.name << ": " << result;
      } else {
        const bool leaked = command.leaked(result);
        leaks += leaked ? 1 : 0;
        EXPECT_FALSE(leaked) << attempt.command << " by " << attempt.way << ": " << result;
      }
    }
    EXPECT_EQ(leaks, 0);
    EXPECT_EQ(controls, static_cast<int>(commands.size()) - 1);
    EXPECT_EQ(attempts.size(), commands.size() * (ways.size() + 1) - 1);
  }
}

}  // namespace game_folder_containment_test
