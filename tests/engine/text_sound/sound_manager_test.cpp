// The sound manager on a recording sound layer: fades and their volume arithmetic, the sound
// setting's gates, the editor version's volume factor, effect delays and tags, the spare
// entries of sounds played by file name, MIDI entries without a MIDI library, and the refusals
// of damaged or unsafe requests.
#include "engine/text_sound/sound_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/events/error_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/temp_folder.h"

namespace sound_manager_test {

// Records every call; handles count up from 100. A handle plays from its play until its stop
// or until the test ends it.
class RecordingLayer final : public engine::SoundLayer {
 public:
  int32_t LoadFromMemory(const void* image, int64_t size, int keep, int type) override {
    const std::string bytes(static_cast<const char*>(image), static_cast<size_t>(size));
    if (bytes.rfind("BAD", 0) == 0) return -1;
    const int32_t handle = next++;
    loads.push_back({handle, bytes, keep, type});
    return handle;
  }
  int32_t Frequency(int32_t) override { return 44100; }
  void SetFrequency(int32_t hz, int32_t handle) override { frequencies[handle] = hz; }
  void SetVolume(int32_t volume, int32_t handle) override { volumes[handle].push_back(volume); }
  void Play(int32_t handle, int type, int from_top) override {
    plays.push_back({handle, type, from_top});
    playing[handle] = true;
  }
  void Stop(int32_t handle) override {
    stops.push_back(handle);
    playing[handle] = false;
  }
  bool IsPlaying(int32_t handle) override { return playing.count(handle) != 0 && playing[handle]; }
  void Delete(int32_t handle) override {
    deleted.push_back(handle);
    playing[handle] = false;
  }
  int32_t Duplicate(int32_t handle) override {
    duplicates.push_back(handle);
    return next++;
  }
  void SetPositionMs(int64_t ms, int32_t handle) override { positions[handle] = ms; }
  void SetLoopPositionMs(int64_t ms, int32_t handle) override { loop_ms[handle] = ms; }
  void SetLoopPositionSamples(int64_t samples, int32_t handle) override { loop_samples[handle] = samples; }
  void SetLoopStartSamples(int64_t samples, int32_t handle) override { loop_start[handle] = samples; }
  void DeleteAll() override { ++delete_all; }
  int64_t PositionMs(int32_t) override { return 0; }
  int64_t LengthMs(int32_t) override { return 0; }

  struct Load {
    int32_t handle;
    std::string bytes;
    int keep, type;
  };
  struct PlayCall {
    int32_t handle;
    int type, from_top;
    bool operator==(const PlayCall&) const = default;
  };
  int32_t next = 100;
  std::vector<Load> loads;
  std::map<int32_t, int32_t> frequencies;
  std::map<int32_t, std::vector<int32_t>> volumes;
  std::vector<PlayCall> plays;
  std::vector<int32_t> stops, deleted, duplicates;
  std::map<int32_t, bool> playing;
  std::map<int32_t, int64_t> positions, loop_ms, loop_samples, loop_start;
  int delete_all = 0;
};

// The sound lists (types 1 to 3): item 0 the file, items 1 to 3 volume, tempo and loop; each
// with its entries and the ten spare ones.
struct Entry {
  std::string file;
  int32_t volume = 0, tempo = 0, loop = 0;
};

class SoundManagerTest : public testing::Test {
 protected:
  SoundManagerTest() {
    engine::GetGameIniSettings().sound = 3;
    shell_test_support::SetEditorVersion(211);
    shell_test_support::SetFrameRate(60);
    data_test_support::AddType(engine::SystemDatabase(), "maps", {2000}, 1);
  }
  ~SoundManagerTest() override { engine::GetGameIniSettings().sound = 3; }

  // Adds the three lists, writes the files that exist and sizes the manager's tables (unless the
  // test sizes them itself).
  void Lists(const std::vector<Entry>& music, const std::vector<Entry>& background = {},
             const std::vector<Entry>& effects = {}, bool size_tables = true) {
    int32_t type = 1;
    for (const auto* list : {&music, &background, &effects}) {
      data_test_support::AddType(engine::SystemDatabase(), "sounds", {2000, 1000, 1001, 1002},
                                 static_cast<int32_t>(list->size()) + 10);
      for (size_t id = 0; id < list->size(); ++id) {
        const Entry& e = (*list)[id];
        engine::SystemDatabase().SetText(type, static_cast<int32_t>(id), 0, e.file);
        *engine::SystemDatabase().NumberCellAddress(type, static_cast<int32_t>(id), 1) = e.volume;
        *engine::SystemDatabase().NumberCellAddress(type, static_cast<int32_t>(id), 2) = e.tempo;
        *engine::SystemDatabase().NumberCellAddress(type, static_cast<int32_t>(id), 3) = e.loop;
      }
      ++type;
    }
    if (size_tables) manager.InitTables();
  }
  void File(const std::string& name, const std::string& bytes = "sound") { folder.Write("Data/" + name, bytes); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) manager.UpdateFrame();
  }
  int32_t Handle(const std::string& bytes) const {
    for (const auto& load : layer.loads) {
      if (load.bytes == bytes) return load.handle;
    }
    return 0;
  }

  testsupport::TempFolder folder;
  testsupport::GameFolderScope game_folder{folder.path(), "/"};
  data_test_support::RecordedServices services;
  RecordingLayer layer;
  engine::SoundManager manager{layer};
};

TEST_F(SoundManagerTest, CrossFadeRunsFadePlusOneFramesWithTheVolumeLaw) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  Lists({{"a.ogg", 80}, {"b.ogg"}});
  engine::GetSystemState().sound_volumes[0] = 50;
  manager.Play(0, 0, 0, 0, -1);
  Frames(2);
  const int32_t a = Handle("A");
  // Music keeps its data compressed in memory; loops from the top.
  EXPECT_EQ(layer.loads[0].keep, 0);
  EXPECT_EQ(layer.loads[0].type, 2);
  EXPECT_EQ(layer.plays[0], (RecordingLayer::PlayCall{a, 3, 1}));
  // Target 80 x 50 / 100 = 40, times 2.5: 100.
  EXPECT_EQ(layer.volumes[a].back(), 100);

  manager.Play(0, 1, 4, 0, -1);
  const int32_t b = Handle("B");
  Frames(6);
  // Five frames of r = 5..0 over L = 5 for b from 0 to 50 (100 x 50 / 100), a from 40 to 0.
  std::vector<int32_t> in, out;
  for (int r = 5; r >= 0; --r) {
    in.push_back(static_cast<int32_t>(static_cast<int32_t>((5.0 - r) / 5.0 * 50) * 2.5));
    out.push_back(static_cast<int32_t>(static_cast<int32_t>(r / 5.0 * 40) * 2.5));
  }
  std::vector<int32_t> b_volumes(layer.volumes[b].end() - 6, layer.volumes[b].end());
  std::vector<int32_t> a_volumes(layer.volumes[a].end() - 6, layer.volumes[a].end());
  EXPECT_EQ(b_volumes, in);
  EXPECT_EQ(a_volumes, out);
  // a went when the counter reached 0, b keeps playing.
  EXPECT_EQ(layer.deleted, std::vector<int32_t>{a});
  EXPECT_EQ(manager.LoadedHandle(0, 0), 0);
  EXPECT_EQ(manager.background(0).fade_left, -1);
  EXPECT_EQ(engine::GetSystemState().current_music, 1);
  EXPECT_EQ(engine::GetSystemState().sound_text_1, "b.ogg");
}

// Each music entry sets the data's rate from its tempo (below 1 the data's own rate, else the
// rate x tempo / 100 rounded down) and starts silent at its position (from the top when none);
// an entry whose file is missing keeps its stored volume as the target (0 stays 0) with
// nothing playing.
TEST_F(SoundManagerTest, MusicTakesItsEntrysTempoAndPositionAndAMissingFileItsStoredVolume) {
  struct Case {
    const char* name;
    int32_t tempo, position;
    int32_t frequency, saved_tempo;
  };
  const Case cases[] = {
      {"tempo 0 is the data's own rate", 0, 0, -1, 100},
      {"tempo 1", 1, 0, 441, 1},
      {"odd tempo 33", 33, 0, 14553, 33},
      {"tempo 150 from a position", 150, 1234, 66150, 150},
      {"from position 1", 100, 1, 44100, 100},
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    File("m" + std::to_string(i) + ".ogg", "M" + std::to_string(i));
    entries.push_back({"m" + std::to_string(i) + ".ogg", 0, cases[i].tempo, 0});
  }
  entries.push_back({"missing.ogg", 0, 120, 5});
  entries.push_back({"missing2.ogg", 70, 0, 0});
  Lists(entries);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    manager.Play(0, static_cast<int32_t>(i), 0, c.position, -1);
    const int32_t h = Handle("M" + std::to_string(i));
    EXPECT_EQ(layer.frequencies[h], c.frequency);
    EXPECT_EQ(engine::GetSystemState().sound_values_1[1], c.saved_tempo);
    EXPECT_EQ(layer.plays.back(), (RecordingLayer::PlayCall{h, 3, c.position >= 1 ? 0 : 1}));
    EXPECT_EQ(layer.positions.count(h), c.position >= 1 ? 1u : 0u);
    ASSERT_FALSE(layer.volumes[h].empty());
    EXPECT_EQ(layer.volumes[h].front(), 0);
    Frames(2);
  }
  // Missing files: reported, nothing plays, the stored volume is the target.
  const size_t loads = layer.loads.size();
  for (const auto& [id, volume] : {std::pair{5, 0}, std::pair{6, 70}}) {
    SCOPED_TRACE(id);
    manager.Play(0, id, 0, 0, -1);
    EXPECT_EQ(layer.loads.size(), loads);
    EXPECT_EQ(manager.background(0).target_volume, volume);
    EXPECT_EQ(engine::GetSystemState().sound_values_1[0], volume);
  }
  EXPECT_EQ(engine::GetSystemState().sound_values_1, (std::array<int32_t, 3>{70, 0, 0}));
}

// A new volume of the playing music fades from the present one over three frames; a new
// master volume reaches it at the next update; a store during a fade moves only its end.
TEST_F(SoundManagerTest, AVolumeStoreFadesOverThreeFramesAndAMasterStoreOverOne) {
  File("a.ogg", "A");
  Lists({{"a.ogg", 80}});
  engine::GetSystemState().sound_volumes[0] = 50;
  manager.Play(0, 0, 0, 0, -1);
  Frames(2);
  const int32_t a = Handle("A");
  ASSERT_EQ(layer.volumes[a].back(), 100);  // 80 x 50 / 100 = 40, times 2.5
  // The fade-in law over L frames from the start volume: trunc((L - r) / L x target + start x r
  // div L), times the editor version's factor 2.5.
  const auto faded = [](int r, int length, int target, int start) {
    return static_cast<int32_t>(static_cast<int32_t>((length - r) / static_cast<double>(length) * target +
                                                     start * r / length) * 2.5);
  };
  // System value 95 keeps the percentage in the system state and hands it to the manager.
  engine::GetSystemState().sound_values_1[0] = 20;
  manager.SetVolume(0, 20);  // target 20 x 50 / 100 = 10
  Frames(4);
  std::vector<int32_t> expected;
  for (int r = 3; r >= 0; --r) expected.push_back(faded(r, 3, 10, 40));
  EXPECT_EQ(std::vector<int32_t>(layer.volumes[a].end() - 4, layer.volumes[a].end()), expected);
  EXPECT_EQ(manager.background(0).fade_left, -1);
  engine::GetSystemState().sound_volumes[0] = 100;
  manager.ApplyMasterVolume(0);  // target 20 x 100 / 100 = 20
  Frames(2);
  EXPECT_EQ(std::vector<int32_t>(layer.volumes[a].end() - 2, layer.volumes[a].end()),
            (std::vector<int32_t>{faded(1, 1, 20, 10), faded(0, 1, 20, 10)}));
  engine::GetSystemState().sound_values_1[0] = 60;
  manager.SetVolume(0, 60);
  Frames(1);
  engine::GetSystemState().sound_values_1[0] = 40;
  manager.SetVolume(0, 40);  // the running fade keeps its two frames left and ends at 40
  Frames(3);
  EXPECT_EQ(std::vector<int32_t>(layer.volumes[a].end() - 3, layer.volumes[a].end()),
            (std::vector<int32_t>{faded(2, 3, 40, 20), faded(1, 3, 40, 20), faded(0, 3, 40, 20)}));
}

TEST_F(SoundManagerTest, StopWithFadeZeroDeletesAtOnceAndANegativeFadeCountsAsZero) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  Lists({{"a.ogg"}, {"b.ogg"}});
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(0, -1, 0, 0, -1);
  EXPECT_EQ(layer.deleted, std::vector<int32_t>{Handle("A")});
  EXPECT_EQ(manager.LoadedHandle(0, 0), 0);
  // A negative fade is a fade of 0: one frame.
  manager.Play(0, 1, -50, 0, -1);
  EXPECT_EQ(manager.background(0).fade_length, 1);
  const int32_t b = Handle("B");
  manager.Play(0, 65535, -7, 0, -1);  // 65,535 is -1: stop, deleting b at once, no report
  EXPECT_EQ(engine::GetSystemState().current_music, -1);
  EXPECT_EQ(manager.background(0).fade_length, 1);
  EXPECT_EQ(layer.deleted.back(), b);
  EXPECT_TRUE(services.reports.empty());
}

// The MIDI player's calls, in order, as text.
std::vector<std::string>& MidiLog() {
  static std::vector<std::string> log;
  return log;
}

engine::MidiPlayerCalls RecordingMidi() {
  engine::MidiPlayerCalls calls;
  calls.loaded = true;
  calls.play = [](int32_t option, int32_t list, int32_t position, int32_t b, int32_t c) {
    MidiLog().push_back("play " + std::to_string(option) + "," + std::to_string(list) + "," + std::to_string(position) +
                        "," + std::to_string(b) + "," + std::to_string(c));
    return int32_t{0};
  };
  calls.stop = [](int32_t fade) {
    MidiLog().push_back("stop " + std::to_string(fade));
    return int32_t{0};
  };
  calls.pause = [] {
    MidiLog().push_back("pause");
    return int32_t{0};
  };
  calls.restart = [] {
    MidiLog().push_back("restart");
    return int32_t{0};
  };
  calls.set_master_tempo = [](float tempo) {
    MidiLog().push_back("tempo " + std::to_string(static_cast<int>(std::lround(tempo * 100))));
    return int32_t{0};
  };
  calls.set_master_volume = [](int32_t volume) {
    MidiLog().push_back("volume " + std::to_string(volume));
    return int32_t{0};
  };
  calls.add_list_from_memory = [](const void*, int32_t size, int32_t option, int32_t list) {
    MidiLog().push_back("add " + std::to_string(size) + "," + std::to_string(option) + "," + std::to_string(list));
    return int32_t{0};
  };
  calls.delete_list_item = [](int32_t list) {
    MidiLog().push_back("delete " + std::to_string(list));
    return int32_t{0};
  };
  return calls;
}

// A MIDI music with the player present: the list is scanned into its slots, the music starts
// silent (-127) at its tempo with item 3 held to 24, fades in and out by the MIDI volume laws
// with each editor version's adjustment, stops when its fade-out ends, and pauses at volume 0
// until a volume comes back.
TEST_F(SoundManagerTest, MidiMusicFadesByTheMidiVolumeLaws) {
  // The Part's laws over L frames, r frames left, and the editor version's adjustment.
  const auto adjust = [](int version, int m) {
    if (version <= 210) return m <= 0 ? m / 2 : m;
    return m < -110 ? m - (m + 110) / 2 : m;
  };
  const auto fade_in = [](int r, int length, int target) {
    return static_cast<int>(((length - r) / static_cast<double>(length) * target + 0 * r / length - 110.0) * 1.27);
  };
  const auto fade_out = [](int r, int length, int previous) {
    return static_cast<int>((previous - 110) * 1.27 - (length - r) * 127.0 / length);
  };
  for (const int version : {211, 210}) {
    SCOPED_TRACE(version);
    shell_test_support::SetEditorVersion(static_cast<int16_t>(version));
    File("m.mid", "MThd");
    Lists({{"m.mid", 0, 150, 30}});
    MidiLog().clear();
    manager.SetMidiPlayer(RecordingMidi());
    manager.Play(0, 0, 2, 0, -1);
    std::vector<std::string> expected = {"add 4,1,1", "volume -127", "tempo 150", "play 1,1,0,0,24"};
    // From the second round on, the music before was a MIDI music that a stop ended: the player
    // is stopped once more before new music starts.
    if (version == 210) expected.insert(expected.begin() + 1, "stop 0");
    Frames(4);
    for (int r = 3; r >= 0; --r) expected.push_back("volume " + std::to_string(adjust(version, fade_in(r, 3, 100))));
    EXPECT_EQ(MidiLog(), expected);
    EXPECT_TRUE(manager.bgm_is_midi());
    EXPECT_EQ(engine::GetSystemState().sound_values_1, (std::array<int32_t, 3>{100, 150, 0}));

    MidiLog().clear();
    manager.Play(0, -1, 1, 0, -1);
    Frames(3);
    expected.clear();
    for (int r = 2; r >= 0; --r) expected.push_back("volume " + std::to_string(adjust(version, fade_out(r, 2, 100))));
    expected.push_back("stop 0");
    EXPECT_EQ(MidiLog(), expected);

    // A master volume of 0 pauses the player when the fade ends; a volume back restarts it.
    MidiLog().clear();
    engine::GetSystemState().sound_volumes[0] = 0;
    manager.Play(0, 0, 0, 0, -1);
    Frames(1);
    // Its one frame of fade still sends the law's value towards 0 (from a start of 0).
    EXPECT_EQ(MidiLog(), (std::vector<std::string>{"stop 0", "volume -127", "tempo 150", "play 1,1,0,0,24", "pause",
                                                   "volume " + std::to_string(adjust(version, fade_in(1, 1, 0)))}));
    MidiLog().clear();
    engine::GetSystemState().sound_volumes[0] = 100;
    manager.SetVolume(0, 100);
    Frames(1);
    ASSERT_FALSE(MidiLog().empty());
    EXPECT_EQ(MidiLog().front(), "restart");
    manager.Play(0, -1, 0, 0, -1);
    Frames(2);
    manager.SetMidiPlayer(engine::MidiPlayerCalls());
    manager.ResizeTables();
  }
  shell_test_support::SetEditorVersion(211);
  // A tempo of 0 in the list is the file's own rate: 100.
  File("m.mid", "MThd");
  Lists({{"m.mid", 0, 0, 0}});
  MidiLog().clear();
  manager.SetMidiPlayer(RecordingMidi());
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_NE(std::find(MidiLog().begin(), MidiLog().end(), "tempo 100"), MidiLog().end());
  EXPECT_EQ(engine::GetSystemState().sound_values_1[1], 100);
  manager.Play(0, -1, 0, 0, -1);
  Frames(2);
  // A fade of 10 frames passes volumes below -110 that are odd and even distances from it
  // (-139, -127, -114, ...): each takes half its distance back, cut toward zero.
  MidiLog().clear();
  manager.Play(0, 0, 9, 0, -1);
  Frames(11);
  const auto play = std::find(MidiLog().begin(), MidiLog().end(), "play 1,1,0,0,0");
  ASSERT_NE(play, MidiLog().end());
  std::vector<std::string> volumes;
  for (int r = 10; r >= 0; --r) volumes.push_back("volume " + std::to_string(adjust(211, fade_in(r, 10, 100))));
  EXPECT_EQ(std::vector<std::string>(play + 1, MidiLog().end()), volumes);
  EXPECT_EQ(volumes[2], "volume -112");
  manager.Play(0, -1, 0, 0, -1);
  Frames(2);
  manager.SetMidiPlayer(engine::MidiPlayerCalls());
  manager.ResizeTables();
}

// A third background sound asked for while the second fades in: the first, still fading out,
// is released whether or not the third was loaded before, so no sound is left playing that no
// fade or stop reaches any more.
TEST_F(SoundManagerTest, ABackgroundSoundFadingOutIsReleasedWhenAThirdComes) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  File("c.ogg", "C");
  for (const bool preloaded : {false, true}) {
    SCOPED_TRACE(preloaded);
    Lists({}, {{"a.ogg"}, {"b.ogg"}, {"c.ogg"}});
    layer = RecordingLayer();
    manager.Play(1, 0, 0, 0, -1);
    Frames(2);
    const int32_t a = Handle("A");
    if (preloaded) manager.LoadSystemDbSound(1, 2);
    manager.Play(1, 1, 10, 0, -1);
    Frames(2);
    ASSERT_TRUE(layer.IsPlaying(a));
    manager.Play(1, 2, 10, 0, -1);
    EXPECT_FALSE(layer.IsPlaying(a));
    EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), a), layer.deleted.end());
    Frames(12);
    int playing = 0;
    for (const auto& [handle, on] : layer.playing) playing += on ? 1 : 0;
    EXPECT_EQ(playing, 1);
    EXPECT_TRUE(layer.IsPlaying(Handle("C")));
    manager.Play(1, -1, 0, 0, -1);
    manager.ResizeTables();
  }
}

TEST_F(SoundManagerTest, SoundSettingGatesKindsButRecordsMusicIds) {
  File("a.ogg", "A");
  File("s.wav", "S");
  struct Case {
    int32_t setting;
    bool music_plays, effect_plays;
  };
  for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
    SCOPED_TRACE(c.setting);
    layer = RecordingLayer();
    engine::SoundManager fresh(layer);
    engine::SystemDatabase() = engine::Database();
    data_test_support::AddType(engine::SystemDatabase(), "maps", {2000}, 1);
    Lists({{"a.ogg"}}, {}, {{"s.wav"}});
    fresh.InitTables();
    engine::GetSystemState().current_music = -1;
    engine::GetGameIniSettings().sound = c.setting;
    fresh.Play(0, 0, 0, 0, -1);
    fresh.Play(2, 0, 0, 0, 0);
    fresh.UpdateFrame();
    EXPECT_EQ(engine::GetSystemState().current_music, 0);
    EXPECT_EQ(Handle("A") != 0, c.music_plays);
    EXPECT_EQ(Handle("S") != 0, c.effect_plays);
    // A refused request records an id of -1 or more only.
    if (!c.music_plays) {
      fresh.Play(0, -2, 0, 0, -1);
      EXPECT_EQ(engine::GetSystemState().current_music, 0);
      fresh.Play(0, -1, 0, 0, -1);
      EXPECT_EQ(engine::GetSystemState().current_music, -1);
    }
  }
}

TEST_F(SoundManagerTest, EditorVersionChoosesTheVolumeFactorAndEntryVolumeZeroIsFull) {
  File("s.wav", "S");
  for (const auto& [version, expected] : {std::pair{210, 100}, std::pair{211, 250}}) {
    SCOPED_TRACE(version);
    engine::SystemDatabase() = engine::Database();
    data_test_support::AddType(engine::SystemDatabase(), "maps", {2000}, 1);
    layer = RecordingLayer();
    engine::SoundManager fresh(layer);
    Lists({}, {}, {{"s.wav"}});
    fresh.InitTables();
    shell_test_support::SetEditorVersion(static_cast<int16_t>(version));
    fresh.UpdateFrame();
    fresh.Play(2, 0, 0, 0, 0);
    EXPECT_EQ(layer.volumes[Handle("S")], std::vector<int32_t>{expected});
  }
  // An effect master volume of 0 suppresses every effect.
  engine::GetSystemState().sound_volumes[2] = 0;
  const size_t loads = layer.loads.size();
  manager.Play(2, 0, 0, 0, 0);
  EXPECT_EQ(layer.loads.size(), loads);
}

TEST_F(SoundManagerTest, EffectsWaitTheirDelayAndATaggedStopStopsOnlyItsTag) {
  File("s.wav", "S");
  Lists({}, {}, {{"s.wav"}});
  manager.Play(2, 0, 30, 0, 5);  // a duplicate, tag 5, 30 frames later
  manager.Play(2, 0, 0, 0, 6);   // another duplicate, tag 6, at once
  const int32_t s = Handle("S");
  ASSERT_EQ(layer.duplicates, (std::vector<int32_t>{s, s}));
  const int32_t five = s + 1, six = s + 2;
  manager.UpdateFrame();
  EXPECT_EQ(layer.plays, (std::vector<RecordingLayer::PlayCall>{{six, 1, 1}}));
  Frames(29);
  EXPECT_EQ(layer.plays.size(), 1u);
  manager.UpdateFrame();
  EXPECT_EQ(layer.plays.back(), (RecordingLayer::PlayCall{five, 1, 1}));
  // A delayed stop of tag 5 acts after 10 frames and leaves tag 6 alone.
  manager.Play(2, -1, 10, 0, 5);
  Frames(10);
  EXPECT_TRUE(layer.IsPlaying(five));
  manager.UpdateFrame();
  EXPECT_FALSE(layer.IsPlaying(five));
  EXPECT_TRUE(layer.IsPlaying(six));
  EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), five), layer.deleted.end());
  // An ended effect leaves the queue and its duplicate goes.
  layer.playing[six] = false;
  manager.UpdateFrame();
  EXPECT_TRUE(manager.pending_effects().empty());
  EXPECT_EQ(std::count(layer.deleted.begin(), layer.deleted.end(), six), 1);
}

// Playing the current music again sets its base volume back to its entry's, undoing a volume
// store; nothing else changes.
TEST_F(SoundManagerTest, PlayingTheCurrentMusicAgainRestoresItsEntrysBaseVolume) {
  engine::GetSystemState().sound_volumes[0] = 100;
  File("a.ogg");
  Lists({{"a.ogg", 80}});
  manager.Play(0, 0, 0, 0, -1);
  manager.SetVolume(0, 50);
  ASSERT_EQ(manager.background(0).base_volume, 50);
  const size_t plays = layer.plays.size();
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_EQ(manager.background(0).base_volume, 80);
  EXPECT_EQ(manager.RecordedVolume(0), 80);
  EXPECT_EQ(layer.plays.size(), plays);
}

// Stopping the music or the background sound blanks the file name the game reads and saves.
TEST_F(SoundManagerTest, StoppingMusicOrBackgroundSoundBlanksItsSavedFileName) {
  File("a.ogg");
  File("b.ogg");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  for (const int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    manager.Play(kind, 0, 0, 0, -1);
    EXPECT_EQ(manager.PlayingFile(kind), kind == 0 ? "a.ogg" : "b.ogg");
    manager.Play(kind, -1, 10, 0, -1);
    EXPECT_EQ(manager.PlayingFile(kind), "");
  }
}

// An effect whose entry volume times the master volume falls below 1 percent plays at 1
// percent: 1 x 50 / 100 is 0, held at 1, which at factor 2.5 is media volume 2.
TEST_F(SoundManagerTest, AnEffectOfTheSmallestVolumeStaysAtOnePercent) {
  engine::GetSystemState().sound_volumes[2] = 50;
  File("s.wav");
  Lists({}, {}, {{"s.wav", 1}});
  manager.Play(2, 0, 0, 0, 0);
  const int32_t h = manager.LoadedHandle(2, 0);
  ASSERT_NE(h, 0);
  ASSERT_FALSE(layer.volumes[h].empty());
  EXPECT_EQ(layer.volumes[h].back(), 2);
  engine::GetSystemState().sound_volumes[2] = 100;
}

// Releasing the stopped sounds (a map change) keeps an effect that waits its delay: it still
// starts when the delay ends.
TEST_F(SoundManagerTest, ReleasingStoppedSoundsKeepsAnEffectWaitingItsDelay) {
  File("s.wav");
  Lists({}, {}, {{"s.wav"}});
  manager.Play(2, 0, 30, 0, 0);
  const int32_t h = manager.LoadedHandle(2, 0);
  ASSERT_NE(h, 0);
  manager.ReleaseLoadedSounds(0);
  EXPECT_EQ(manager.LoadedHandle(2, 0), h);
  EXPECT_EQ(std::count(layer.deleted.begin(), layer.deleted.end(), h), 0);
  Frames(31);
  ASSERT_FALSE(layer.plays.empty());
  EXPECT_EQ(layer.plays.back(), (RecordingLayer::PlayCall{h, 1, 1}));
}

TEST_F(SoundManagerTest, OggLoopCommentsBecomeLoopPointsUnlessTheEntryGivesAPosition) {
  std::string header = "OggS....vorbis LOOPSTART=100\x01LOOPLENGTH=200 loopstart=7";
  File("a.ogg", header);
  File("b.ogg", header + "x");
  Lists({{"a.ogg"}, {"b.ogg", 0, 0, 500}});
  manager.Play(0, 0, 0, 0, -1);
  const int32_t a = Handle(header);
  EXPECT_EQ(layer.loop_samples[a], 100);
  EXPECT_EQ(layer.loop_start[a], 300);
  manager.Play(0, 1, 0, 0, -1);
  const int32_t b = Handle(header + "x");
  EXPECT_EQ(layer.loop_ms[b], 500);
  EXPECT_EQ(layer.loop_start.count(b), 0u);
}

// With no position in the entry and no loop comments in the file (a WAVE file whose own loop the
// sound layer read at loading, say), the music and the background sound go back to the start:
// the loop position is set to 0 ms, and the turning point is left as the file gave it.
TEST_F(SoundManagerTest, WithoutEntryPositionOrLoopCommentsPlaybackLoopsBackToTheStart) {
  File("m.wav", "RIFF....WAVEsmpl");
  File("s.wav", "RIFF....WAVEsmpl.");
  Lists({{"m.wav"}}, {{"s.wav"}});
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(1, 0, 0, 0, -1);
  for (const int32_t h : {Handle("RIFF....WAVEsmpl"), Handle("RIFF....WAVEsmpl.")}) {
    SCOPED_TRACE(h);
    ASSERT_EQ(layer.loop_ms.count(h), 1u);
    EXPECT_EQ(layer.loop_ms[h], 0);
    EXPECT_EQ(layer.loop_samples.count(h), 0u);
    EXPECT_EQ(layer.loop_start.count(h), 0u);
  }
}

TEST_F(SoundManagerTest, LoopCommentScanTable) {
  const std::string pad(995, '.');
  struct Case {
    std::string image;
    int32_t start, length;
  };
  const Case cases[] = {
      {"LOOPSTART=5 LOOPSTART=9", 9, 0},                  // the last wins
      {"loopstart=5 LOOPLENGTH=12", 0, 12},               // case-sensitive
      {"LOOPSTART=x", 0, 0},                              // no digits: 0
      {pad + "LOOPSTART=123456", 123456, 0},              // a key starting before byte 1,000 runs on
      {pad + "xxxxxLOOPSTART=4", 0, 0},                   // one starting after it is not seen
      {"LOOPSTART=99999999999999", 2147483647, 0},        // saturates
      {"LOOPLENGTH=", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.substr(c.image.size() > 30 ? c.image.size() - 30 : 0));
    const engine::OggLoopComments found =
        engine::ReadOggLoopComments(reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size());
    EXPECT_EQ(found.start, c.start);
    EXPECT_EQ(found.length, c.length);
  }
}

TEST_F(SoundManagerTest, FileRequestsUseTheSpareRingAndTheirExtraLines) {
  File("BGM/x.ogg", "X");
  Lists({{"a.ogg"}});
  // Three lines: volume 80 and tempo 120 replace the arguments.
  const int32_t id = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg\r\n80\n120");
  EXPECT_EQ(id, 1);  // one entry of the game, then the first spare one
  EXPECT_EQ(manager.RecordedVolume(0), 80);
  EXPECT_EQ(engine::SystemDatabase().GetText(1, 1, 0), "BGM/x.ogg");
  EXPECT_EQ(engine::SystemDatabase().GetNumber(1, 1, 1), 80);
  EXPECT_EQ(engine::SystemDatabase().GetNumber(1, 1, 2), 120);
  manager.Play(0, id, 0, 0, -1);
  const int32_t x = Handle("X");
  EXPECT_EQ(layer.frequencies[x], 44100 * 120 / 100);
  EXPECT_EQ(manager.background(0).target_volume, 80);
  // The same file again: nothing to start, the volume moves over fade + 1 frames.
  EXPECT_EQ(manager.PlayFile(0, 30, 0, 50, 100, 0, "BGM/x.ogg"), engine::kSoundNothingToStart);
  EXPECT_EQ(manager.background(0).fade_length, 31);
  EXPECT_EQ(manager.background(0).target_volume, 50);
  EXPECT_EQ(layer.frequencies[x], 44100);  // the new tempo, 100
  EXPECT_EQ(layer.plays.size(), 1u);
  // Eleven requests of one kind come round to the first spare entry again.
  int32_t last = 0;
  for (int i = 0; i < 10; ++i) last = manager.PlayFile(2, 0, 0, 100, 100, 0, "se" + std::to_string(i) + ".wav");
  EXPECT_EQ(last, 9);
  EXPECT_EQ(manager.PlayFile(2, 0, 0, 100, 100, 0, "again.wav"), 0);
  // Only the newest spare entry keeps its name.
  EXPECT_EQ(engine::SystemDatabase().GetText(3, 9, 0), "");
  EXPECT_EQ(engine::SystemDatabase().GetText(3, 0, 0), "again.wav");
  EXPECT_EQ(engine::SystemDatabase().GetNumber(3, 0, 1), 100);  // the request's volume and tempo
  EXPECT_EQ(engine::SystemDatabase().GetNumber(3, 0, 2), 100);
  // Four lines: the fourth replaces the loop value.
  File("BGS/y.ogg", "Y");
  EXPECT_EQ(manager.PlayFile(1, 0, 7, 100, 100, 0, "BGS/y.ogg\n70\n90\n3"), 0);
  EXPECT_EQ(engine::SystemDatabase().GetNumber(2, 0, 1), 70);
  EXPECT_EQ(engine::SystemDatabase().GetNumber(2, 0, 2), 90);
  EXPECT_EQ(engine::SystemDatabase().GetNumber(2, 0, 3), 3);
  // A first line shorter than two characters.
  EXPECT_EQ(manager.PlayFile(1, 0, 0, 100, 100, 0, "a\n50"), -1);
}

// The background sound's own file again keeps playing and only fades; a background sound
// ending in ".mid" is an ordinary sound file; a start position loads the file afresh; an effect
// whose spare entry is taken while it plays can still be stopped.
TEST_F(SoundManagerTest, FileRequestsKeepTheirSoundOrLoadItAfresh) {
  File("BGS/rain.ogg", "RAIN");
  File("BGS/wind.mid", "WIND");
  File("BGM/x.ogg", "X");
  File("SE/hit.wav", "HIT");
  Lists({{"a.ogg"}}, {{"b.ogg"}}, {{"c.wav"}});
  const int32_t rain = manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/rain.ogg");
  manager.Play(1, rain, 0, 0, -1);
  const int32_t rain_handle = Handle("RAIN");
  ASSERT_NE(rain_handle, 0);
  EXPECT_EQ(manager.PlayFile(1, 9, 0, 40, 150, 0, "BGS/rain.ogg"), engine::kSoundNothingToStart);
  EXPECT_EQ(manager.background(1).fade_length, 10);
  EXPECT_EQ(manager.background(1).target_volume, 40);
  EXPECT_EQ(manager.background(1).tempo, 150);
  EXPECT_EQ(engine::GetSystemState().sound_values_2[0], 40);
  EXPECT_EQ(engine::GetSystemState().sound_values_2[1], 150);
  EXPECT_EQ(layer.frequencies[rain_handle], 44100 * 150 / 100);
  EXPECT_EQ(layer.plays.size(), 1u);
  EXPECT_EQ(layer.loads.size(), 1u);

  // ".mid" for a background sound goes to the sound layer like any other file.
  manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/wind.mid");
  EXPECT_NE(Handle("WIND"), 0);

  // A start position deletes the loaded handle of that file and loads it again.
  const int32_t first = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg");
  manager.Play(0, first, 0, 0, -1);
  const int32_t old_x = Handle("X");
  manager.PlayFile(0, 0, 0, 100, 100, 500, "BGM/x.ogg");
  EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), old_x), layer.deleted.end());
  EXPECT_EQ(manager.LoadedHandle(0, first), 0);  // no entry keeps the deleted handle
  int x_loads = 0;
  for (const auto& load : layer.loads) x_loads += load.bytes == "X" ? 1 : 0;
  EXPECT_EQ(x_loads, 2);

  // Ten more effect requests take the playing effect's spare entry; a stop still reaches it.
  const int32_t hit = manager.PlayFile(2, 0, 0, 100, 100, 0, "SE/hit.wav");
  manager.Play(2, hit, 0, 0, 0);
  manager.UpdateFrame();
  const int32_t hit_handle = manager.LoadedHandle(2, hit);
  ASSERT_TRUE(layer.IsPlaying(hit_handle));
  for (int i = 0; i < 10; ++i) manager.PlayFile(2, 0, 0, 100, 100, 0, "SE/none" + std::to_string(i) + ".wav");
  EXPECT_NE(manager.LoadedHandle(2, hit), hit_handle);
  manager.StopSounds(-1);
  EXPECT_FALSE(layer.IsPlaying(hit_handle));
}

// True when `text` begins with `head` and ends with `tail` (the middle holds a path).
bool Framed(const std::string& text, const std::string& head, const std::string& tail) {
  return text.size() >= head.size() + tail.size() && text.rfind(head, 0) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SoundManagerTest, InitializeStopsBackgroundAndEmptiesTheTables) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(1, 0, 0, 0, -1);
  EXPECT_EQ(manager.PlayFile(0, 0, 0, 100, 100, 0, "INITIALIZE"), engine::kSoundNothingToStart);
  EXPECT_EQ(engine::GetSystemState().current_music, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
  EXPECT_TRUE(engine::GetSystemState().sound_text_2.empty());
  EXPECT_EQ(manager.LoadedHandle(0, 0), 0);
  EXPECT_GE(layer.delete_all, 1);
  // Any other spelling is an ordinary file name (here a missing one, reported).
  services.reports.clear();
  manager.PlayFile(0, 0, 0, 100, 100, 0, "initialize");
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "音声ファイル読み込みエラー");
  ASSERT_EQ(services.details.size(), 1u);
  EXPECT_TRUE(Framed(services.details[0], "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「", "initialize」が見つかりません\n")) << services.details[0];
}

// A MIDI music moved to volume 0 glides down by the fade-in law towards 0 in every frame of its
// fade and pauses only when the fade ends; moved back up, the player restarts and glides up. Both
// ways a game moves it: the music volume value (three frames) and its own file asked for again.
TEST_F(SoundManagerTest, MidiMusicMovedToVolumeZeroGlidesDownThenPauses) {
  shell_test_support::SetEditorVersion(211);
  // The law over L frames with r left, from start towards target, and the adjustment above 210.
  const auto law = [](int r, int length, int start, int target) {
    const int m = static_cast<int>(((length - r) / static_cast<double>(length) * target + start * r / length - 110.0) * 1.27);
    return "volume " + std::to_string(m < -110 ? m - (m + 110) / 2 : m);
  };
  struct Case {
    int start;   // the music's volume
    int fade;    // the move's fade frames; -1 moves by the volume value
  };
  for (const Case c : {Case{100, -1}, Case{73, -1}, Case{100, 4}, Case{73, 5}}) {
    SCOPED_TRACE(c.start * 100 + c.fade);
    File("BGM/m.mid", "MThd");
    Lists({{"a.ogg"}});
    manager.SetMidiPlayer(RecordingMidi());
    const int32_t id = manager.PlayFile(0, 0, 0, c.start, 100, 0, "BGM/m.mid");
    manager.Play(0, id, 0, 0, -1);
    ASSERT_TRUE(manager.bgm_is_midi());
    Frames(2);
    MidiLog().clear();
    int length = 3;
    if (c.fade < 0) {
      manager.SetVolume(0, 0);
    } else {
      length = c.fade + 1;
      ASSERT_EQ(manager.PlayFile(0, c.fade, 0, 0, 100, 0, "BGM/m.mid"), engine::kSoundNothingToStart);
      MidiLog().erase(MidiLog().begin(), MidiLog().begin() + 2);  // the file's slot and the tempo
    }
    Frames(length + 1);
    std::vector<std::string> expected;
    for (int r = length; r >= 1; --r) expected.push_back(law(r, length, c.start, 0));
    expected.push_back("pause");
    EXPECT_EQ(MidiLog(), expected);
    // Worked by hand for the first case: (100 - 110) x 1.27 = -12.7, then 66 and 33 of 100 left.
    if (c.start == 100 && c.fade < 0) {
      EXPECT_EQ(expected, (std::vector<std::string>{"volume -12", "volume -55", "volume -97", "pause"}));
    }
    MidiLog().clear();
    manager.SetVolume(0, 50);
    Frames(4);
    expected = {"restart", law(3, 3, 0, 50), law(2, 3, 0, 50), law(1, 3, 0, 50), law(0, 3, 0, 50)};
    EXPECT_EQ(MidiLog(), expected);
    manager.Play(0, -1, 0, 0, -1);
    Frames(2);
    manager.SetMidiPlayer(engine::MidiPlayerCalls());
    manager.ResizeTables();
  }
}

TEST_F(SoundManagerTest, MidiIsSilentWithoutTheLibraryButABackgroundMidiIsReported) {
  File("m.mid", "MThd");
  Lists({{"m.mid"}}, {{"m.mid"}}, {{"m.mid"}});
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_EQ(manager.MidiEntryState(0), 1);
  EXPECT_TRUE(layer.loads.empty());
  EXPECT_TRUE(services.reports.empty());
  EXPECT_EQ(engine::GetSystemState().current_music, 0);
  manager.Play(1, 0, 0, 0, -1);
  manager.Play(2, 0, 0, 0, 0);
  EXPECT_EQ(services.reports, (std::vector<std::string>{"音声ファイル読み込みエラー  BGSにMIDIが設定されています",
                                                         "音声ファイル読み込みエラー　SEにMIDIが設定されています"}));
  // Ids far past the MIDI table read as no MIDI entry: reported as unreadable, no crash.
  services.reports.clear();
  services.details.clear();
  services.locations.clear();
  manager.Play(0, 5000, 0, 0, -1);
  EXPECT_EQ(manager.MidiEntryState(5000), 0);
  EXPECT_EQ(services.reports, std::vector<std::string>{"サウンドデータを正常に読み込めませんでした"});
  // The detail is the entry's file name (none here) and the report has no location; no music
  // is current afterwards and the saved file name is empty.
  EXPECT_EQ(services.details, std::vector<std::string>{""});
  EXPECT_EQ(services.locations, std::vector<std::string>{""});
  EXPECT_EQ(engine::GetSystemState().current_music, -1);
  EXPECT_TRUE(engine::GetSystemState().sound_text_1.empty());
  // The music's base volume, which a volume store scales, is 0 as well.
  EXPECT_EQ(manager.background(0).base_volume, 0);
}

TEST_F(SoundManagerTest, UnsafeOrMissingRequestsAreRefusedWithAReport) {
  folder.Write("secret.ogg", "SECRET");
  Lists({{"../secret.ogg"}, {""}});
  // A list entry that leaves the data folder upward is not read.
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_TRUE(layer.loads.empty());
  ASSERT_EQ(services.details.size(), 1u);
  EXPECT_NE(services.details[0].find("../secret.ogg"), std::string::npos);
  EXPECT_TRUE(Framed(services.details[0], "ｼｽﾃﾑDBﾀｲﾌﾟ", "secret.ogg が見つかりません")) << services.details[0];
  // An empty name says so.
  manager.Play(0, 1, 0, 0, -1);
  EXPECT_NE(services.details.back().find("空欄"), std::string::npos);
  EXPECT_TRUE(Framed(services.details.back(), "ｼｽﾃﾑDBﾀｲﾌﾟ",
                     "-1 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"))
      << services.details.back();
  // A file name that leaves the game folder.
  manager.PlayFile(2, 0, 0, 100, 100, 0, "../../etc/passwd");
  EXPECT_TRUE(layer.loads.empty());
  // A request without a name looks for the data folder itself, which is no sound file: the
  // report names the path, with no location.
  services.reports.clear();
  services.details.clear();
  services.locations.clear();
  manager.PlayFile(2, 0, 0, 100, 100, 0, "");
  EXPECT_EQ(services.reports, std::vector<std::string>{"音声ファイル読み込みエラー"});
  EXPECT_EQ(services.details, std::vector<std::string>{"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + engine::DataRoot() + "」が見つかりません\n"});
  EXPECT_EQ(services.locations, std::vector<std::string>{""});
  // Image files are reported before the load is tried; an unreadable sound is silent.
  // The image report carries the running command's location.
  File("pic.png", "BAD image");
  services.reports.clear();
  services.locations.clear();
  engine::EventRunState& run = engine::GetEventRunState();
  const engine::EventRunState before = run;
  run.location_map_event = -1;
  run.location_common_event = 4;
  run.location_line = 9;
  manager.PlayFile(2, 0, 0, 100, 100, 0, "pic.png");
  const std::string location = engine::ErrorLocationText();
  run = before;
  EXPECT_EQ(services.reports, std::vector<std::string>{"音声ファイル読み込みエラー　強制終了の可能性があります"});
  EXPECT_NE(location.find("コモンEv 4 行 9"), std::string::npos) << location;
  EXPECT_EQ(services.locations, std::vector<std::string>{location});
  EXPECT_TRUE(Framed(services.details.back(), "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「", "pic.png」は画像ファイルの可能性があります"))
      << services.details.back();
}

TEST_F(SoundManagerTest, AMissingSoundListIsRefusedWithAReport) {
  // Only the map type exists: no lists at all.
  manager.InitTables();
  EXPECT_EQ(manager.PlayFile(0, 0, 0, 100, 100, 0, "a.ogg"), engine::kSoundNothingToStart);
  EXPECT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(engine::SystemDatabase().TypeCount(), 1);
}

TEST_F(SoundManagerTest, VolumeArithmeticSaturates) {
  File("a.ogg", "A");
  Lists({{"a.ogg", 2000000000}});
  engine::GetSystemState().sound_volumes[0] = 2000000000;
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_EQ(manager.background(0).target_volume, 2147483647);
  Frames(2);
  EXPECT_EQ(layer.volumes[Handle("A")].back(), 2147483647);
  EXPECT_EQ(manager.PlayFile(0, 2147483647, 0, 100, 100, 0, "a.ogg\n99999999999"), 1);
  EXPECT_EQ(manager.RecordedVolume(0), 2147483647);
}

TEST_F(SoundManagerTest, ALoadStopsTheBackgroundAtOnceAndForgetsQueuedEffects) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  File("s.wav", "S");
  Lists({{"a.ogg"}}, {{"b.ogg"}}, {{"s.wav"}});
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(1, 0, 0, 0, -1);
  manager.Play(2, 0, 50, 0, 3);
  manager.StopBackgroundForLoad();
  EXPECT_EQ(engine::GetSystemState().current_music, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
  EXPECT_EQ(manager.LoadedHandle(0, 0), 0);
  EXPECT_EQ(manager.LoadedHandle(1, 0), 0);
  EXPECT_FALSE(layer.IsPlaying(Handle("A")));
  EXPECT_FALSE(layer.IsPlaying(Handle("B")));
  manager.ClearPendingRequests();
  EXPECT_TRUE(manager.pending_effects().empty());
}

TEST_F(SoundManagerTest, AfterALoadTheSavedMusicPlaysAgainFromItsFileOrItsEntry) {
  File("BGM/x.ogg", "X");
  File("b.ogg", "B");
  Lists({{"a.ogg"}, {"a2.ogg"}}, {{"b.ogg"}});
  engine::SystemState& s = engine::GetSystemState();
  // Music played by file name is saved as -3 with its file and values; background sound by id.
  s.current_music = -3;
  s.sound_text_1 = "BGM/x.ogg";
  s.sound_values_1 = {70, 110, 0};
  s.current_sound = 0;
  manager.RestoreAfterLoad();
  const int32_t x = Handle("X");
  EXPECT_EQ(s.current_music, 2);  // the first spare entry after the two of the list
  EXPECT_EQ(engine::SystemDatabase().GetText(1, 2, 0), "BGM/x.ogg");
  EXPECT_EQ(manager.LoadedHandle(0, 2), x);
  EXPECT_EQ(layer.frequencies[x], 44100 * 110 / 100);
  EXPECT_EQ(manager.background(0).target_volume, 70);
  EXPECT_EQ(manager.background(0).fade_length, 21);
  EXPECT_EQ(s.current_sound, 0);
  EXPECT_EQ(manager.background(1).fade_length, 21);
  EXPECT_TRUE(layer.IsPlaying(Handle("B")));
  // A saved file name that is empty stops the kind.
  s.current_music = -3;
  s.sound_text_1.clear();
  manager.RestoreAfterLoad();
  EXPECT_EQ(s.current_music, -1);
  // A save with no music still gets the stop with the restore's fade: the saved -1 is not taken
  // for the id already current.
  manager.Play(0, 0, 0, 0, -1);  // a.ogg is missing: only the fade of one frame is set
  ASSERT_EQ(manager.background(0).fade_length, 1);
  s.current_music = -1;
  manager.RestoreAfterLoad();
  EXPECT_EQ(s.current_music, -1);
  EXPECT_EQ(manager.background(0).fade_length, 21);
  EXPECT_EQ(manager.background(0).target_volume, 0);
}

// Every restore of a music played by file name takes the first spare entry, whatever restores came
// before it since the restart (so the spare entries of the list are never passed), and counts one
// spare entry used: the next music played by file name takes the entry after the ones counted.
TEST_F(SoundManagerTest, EachRestoreTakesTheFirstSpareEntryAndCountsOneUsed) {
  File("BGM/x.ogg", "X");
  File("BGM/y.ogg", "Y");
  File("z.ogg", "Z");
  Lists({{"a.ogg"}, {"a2.ogg"}}, {{"b.ogg"}});
  engine::SystemState& s = engine::GetSystemState();
  const struct {
    const char* file;
    const char* handle;
  } kRestores[] = {{"BGM/x.ogg", "X"}, {"BGM/y.ogg", "Y"}};
  for (const auto& restore : kRestores) {
    SCOPED_TRACE(restore.file);
    s.current_music = -3;
    s.sound_text_1 = restore.file;
    s.sound_values_1 = {100, 100, 0};
    s.current_sound = -1;
    manager.RestoreAfterLoad();
    EXPECT_EQ(s.current_music, 2);
    EXPECT_EQ(engine::SystemDatabase().GetText(1, 2, 0), restore.file);
    EXPECT_EQ(manager.LoadedHandle(0, 2), Handle(restore.handle));
    EXPECT_TRUE(layer.IsPlaying(Handle(restore.handle)));
  }
  // Two spare entries counted: the next music by file name takes the third.
  EXPECT_EQ(manager.PlayFile(0, 0, 0, 100, 100, 0, "z.ogg"), 4);
  EXPECT_EQ(engine::SystemDatabase().GetText(1, 4, 0), "z.ogg");
}

// A background sound takes its entry's values: the target is the entry volume (0 is full) times
// the master, at least 1; the tempo scales the data's rate (0 is its own rate); the loop goes
// back to the entry's position or the file's loop start, with no loop end; a start position
// plays from there, none from the top; it starts silent. The saved values are the entry's as
// stored (0 stays 0).
TEST_F(SoundManagerTest, ABackgroundSoundTakesItsEntrysVolumeTempoLoopAndPosition) {
  const std::string looped = "OggS LOOPSTART=100 LOOPLENGTH=200";
  struct Case {
    const char* name;
    Entry entry;
    int32_t master, position;
    int32_t target, frequency, tempo;
    bool loop_from_file;
  };
  const Case cases[] = {
      {"volume 0 is full, tempo 0 the data's rate", {"c0.ogg", 0, 0, 0}, 50, 0, 50, -1, 100, false},
      {"odd volume and tempo 1 from a position", {"c1.ogg", 33, 1, 250}, 100, 777, 33, 441, 1, false},
      {"master 0 still gives 1, tempo 150", {"c2.ogg", 80, 150, 0}, 0, 1, 1, 66150, 150, false},
      {"the file's loop start, never its end", {"c3.ogg", 61, 0, 0}, 50, 0, 30, -1, 100, true},
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    entries.push_back(cases[i].entry);
    File(cases[i].entry.file, cases[i].loop_from_file ? looped : "C" + std::to_string(i));
  }
  Lists({}, entries);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    engine::GetSystemState().sound_volumes[1] = c.master;
    const int32_t previous_target = manager.background(1).target_volume;
    manager.Play(1, static_cast<int32_t>(i), 6, c.position, -1);
    const int32_t h = manager.LoadedHandle(1, static_cast<int32_t>(i));
    ASSERT_NE(h, 0);
    const engine::SoundManager::Background& b = manager.background(1);
    EXPECT_EQ(engine::GetSystemState().current_sound, static_cast<int32_t>(i));
    EXPECT_EQ(b.current_handle, h);
    EXPECT_EQ(b.previous_volume, previous_target);
    EXPECT_EQ(b.base_volume, c.entry.volume == 0 ? 100 : c.entry.volume);
    EXPECT_EQ(b.target_volume, c.target);
    EXPECT_EQ(b.start_volume, 0);
    EXPECT_EQ(b.fade_length, 7);
    EXPECT_EQ(b.fade_left, 7);
    EXPECT_EQ(b.tempo, c.tempo);
    ASSERT_EQ(layer.frequencies.count(h), 1u);
    EXPECT_EQ(layer.frequencies[h], c.frequency);
    if (c.loop_from_file) {
      EXPECT_EQ(layer.loop_samples[h], 100);
      EXPECT_EQ(layer.loop_ms.count(h), 0u);
    } else {
      EXPECT_EQ(layer.loop_ms[h], c.entry.loop);
      EXPECT_EQ(layer.loop_samples.count(h), 0u);
    }
    EXPECT_EQ(layer.loop_start.count(h), 0u);
    EXPECT_EQ(layer.plays.back(), (RecordingLayer::PlayCall{h, 3, c.position >= 1 ? 0 : 1}));
    EXPECT_EQ(layer.positions.count(h), c.position >= 1 ? 1u : 0u);
    if (c.position >= 1) {
      EXPECT_EQ(layer.positions[h], c.position);
    }
    EXPECT_EQ(layer.volumes[h], std::vector<int32_t>{0});
    EXPECT_EQ(engine::GetSystemState().sound_text_2, c.entry.file);
    EXPECT_EQ(engine::GetSystemState().sound_values_2,
              (std::array<int32_t, 3>{c.entry.volume, c.entry.tempo, c.entry.loop}));
    Frames(8);
  }
  // The same id again does nothing, even with a position.
  const size_t plays = layer.plays.size();
  const int32_t last = manager.LoadedHandle(1, 3);
  manager.Play(1, 3, 0, 500, -1);
  EXPECT_EQ(layer.plays.size(), plays);
  EXPECT_EQ(layer.positions.count(last), 0u);
  EXPECT_EQ(manager.background(1).fade_left, -1);
  // A new sound fades in from 0, also after a fade that started from the volume of the moment.
  File("BGS/y.ogg", "Y");
  manager.Play(1, manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/y.ogg"), 0, 0, -1);
  Frames(2);
  manager.PlayFile(1, 5, 0, 40, 100, 0, "BGS/y.ogg");
  ASSERT_NE(manager.background(1).start_volume, 0);
  manager.Play(1, 0, 6, 0, -1);
  EXPECT_EQ(manager.background(1).start_volume, 0);
}

// A background sound that cannot play: a missing file keeps the id that plays and sets the fade
// towards the entry's volume as stored (0 stays 0); a spare entry nothing was loaded for stops
// the kind over the fade with no report, its base the saved volume.
TEST_F(SoundManagerTest, ABackgroundSoundThatCannotPlayKeepsOrStopsTheKindAsItsCauseSays) {
  File("c.ogg", "C");
  Lists({}, {{"c.ogg", 0, 120, 9}, {"missing.ogg", 0, 90, 4}, {"missing2.ogg", 70, 0, 0}});
  engine::GetSystemState().sound_volumes[1] = 50;
  manager.Play(1, 0, 0, 0, -1);
  Frames(2);
  const int32_t c = Handle("C");
  for (const auto& [id, volume, tempo, loop] : {std::array<int32_t, 4>{1, 0, 90, 4}, std::array<int32_t, 4>{2, 70, 0, 0}}) {
    SCOPED_TRACE(id);
    services.reports.clear();
    manager.Play(1, id, 3, 0, -1);
    EXPECT_EQ(engine::GetSystemState().current_sound, 0);
    EXPECT_EQ(manager.background(1).target_volume, volume);
    EXPECT_EQ(manager.background(1).fade_length, 4);
    EXPECT_EQ(engine::GetSystemState().sound_values_2, (std::array<int32_t, 3>{volume, tempo, loop}));
    EXPECT_EQ(services.reports.size(), 1u);
    Frames(5);
  }
  // c plays on, faded to the missing entry's volume; then a spare entry with no sound.
  manager.Play(1, 0, 0, 0, -1);  // the current id: nothing
  const int32_t target = manager.background(1).target_volume;
  services.reports.clear();
  const int32_t spare = manager.list_count(1) + 4;
  manager.Play(1, spare, 2, 0, -1);
  const engine::SoundManager::Background& b = manager.background(1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
  EXPECT_EQ(b.current_handle, 0);
  EXPECT_EQ(b.previous_handle, c);
  EXPECT_EQ(b.previous_volume, target);
  EXPECT_EQ(b.target_volume, 0);
  EXPECT_EQ(b.start_volume, 0);
  EXPECT_EQ(b.fade_length, 3);
  EXPECT_EQ(b.base_volume, 70);  // the saved volume, that of the last entry asked for
  EXPECT_TRUE(engine::GetSystemState().sound_text_2.empty());
  EXPECT_TRUE(services.reports.empty());
  Frames(4);
  EXPECT_FALSE(layer.IsPlaying(c));
  EXPECT_EQ(manager.LoadedHandle(1, 0), 0);
  // The stop by a spare entry also ends a fade that started from the volume of the moment.
  File("BGS/y.ogg", "Y");
  manager.Play(1, manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/y.ogg"), 0, 0, -1);
  Frames(2);
  manager.PlayFile(1, 5, 0, 40, 100, 0, "BGS/y.ogg");
  ASSERT_NE(manager.background(1).start_volume, 0);
  manager.Play(1, manager.list_count(1) + 7, 2, 0, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
  EXPECT_EQ(manager.background(1).start_volume, 0);
}

// A stop of the background sound: with a fade, the sound fades out from its target and goes
// when the fade ends; with none, a list entry's sound goes at once, while a sound played by file
// name fades over the one frame and goes then. Either way no id, name, handle or target is left.
TEST_F(SoundManagerTest, ABackgroundSoundStopFadesOutOrDeletesAListEntryAtOnce) {
  File("c.ogg", "C");
  File("BGS/y.ogg", "Y");
  Lists({}, {{"c.ogg", 60}});
  engine::GetSystemState().sound_volumes[1] = 50;  // target 30
  const auto stopped = [&](int32_t fade) {
    const engine::SoundManager::Background& b = manager.background(1);
    EXPECT_EQ(engine::GetSystemState().current_sound, -1);
    EXPECT_TRUE(engine::GetSystemState().sound_text_2.empty());
    EXPECT_EQ(b.current_handle, 0);
    EXPECT_EQ(b.previous_volume, 30);
    EXPECT_EQ(b.target_volume, 0);
    EXPECT_EQ(b.start_volume, 0);
    EXPECT_EQ(b.fade_length, fade + 1);
  };
  {
    SCOPED_TRACE("fade 4");
    manager.Play(1, 0, 0, 0, -1);
    Frames(2);
    const int32_t c = Handle("C");
    manager.Play(1, -1, 4, 0, -1);
    stopped(4);
    EXPECT_EQ(manager.background(1).previous_handle, c);
    EXPECT_TRUE(layer.IsPlaying(c));
    layer.volumes[c].clear();
    Frames(5);
    std::vector<int32_t> out;
    for (int r = 5; r >= 1; --r) out.push_back(static_cast<int32_t>(static_cast<int32_t>(r / 5.0 * 30) * 2.5));
    EXPECT_EQ(layer.volumes[c], out);
    EXPECT_TRUE(layer.IsPlaying(c));
    manager.UpdateFrame();  // r = 0: silent and released
    EXPECT_EQ(layer.volumes[c].back(), 0);
    EXPECT_FALSE(layer.IsPlaying(c));
    EXPECT_EQ(manager.LoadedHandle(1, 0), 0);
  }
  {
    SCOPED_TRACE("fade 0, a list entry");
    manager.Play(1, 0, 0, 0, -1);
    Frames(2);
    const int32_t c = manager.LoadedHandle(1, 0);
    manager.Play(1, -1, 0, 0, -1);
    stopped(0);
    EXPECT_FALSE(layer.IsPlaying(c));
    EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), c), layer.deleted.end());
    EXPECT_EQ(manager.LoadedHandle(1, 0), 0);
    EXPECT_EQ(manager.background(1).previous_handle, 0);
    layer.volumes[c].clear();
    Frames(2);
    EXPECT_TRUE(layer.volumes[c].empty());
  }
  {
    SCOPED_TRACE("fade 0, by file name");
    const int32_t y_id = manager.PlayFile(1, 0, 0, 60, 100, 0, "BGS/y.ogg");
    manager.Play(1, y_id, 0, 0, -1);
    Frames(2);
    const int32_t y = Handle("Y");
    // Its own file again: a fade from the volume of the moment.
    EXPECT_EQ(manager.PlayFile(1, 3, 0, 60, 100, 0, "BGS/y.ogg"), engine::kSoundNothingToStart);
    ASSERT_EQ(manager.background(1).start_volume, 30);
    manager.Play(1, -1, 0, 0, -1);
    stopped(0);
    EXPECT_TRUE(layer.IsPlaying(y));
    EXPECT_EQ(manager.background(1).previous_handle, y);
    Frames(2);
    EXPECT_FALSE(layer.IsPlaying(y));
    EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), y), layer.deleted.end());
  }
}

// A load stops music and background sound at once (a fade of one frame) and unloads the entries
// that were current there and then, also those played by file name, which a stop by itself
// would leave to fade over that frame.
TEST_F(SoundManagerTest, ALoadUnloadsTheCurrentSoundsPlayedByFileNameAtOnce) {
  File("BGM/x.ogg", "X");
  File("BGS/y.ogg", "Y");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  const int32_t music = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg");
  manager.Play(0, music, 0, 0, -1);
  const int32_t background = manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/y.ogg");
  manager.Play(1, background, 0, 0, -1);
  Frames(2);
  const int32_t x = Handle("X"), y = Handle("Y");
  ASSERT_TRUE(layer.IsPlaying(x));
  ASSERT_TRUE(layer.IsPlaying(y));
  manager.StopBackgroundForLoad();
  for (const int32_t h : {x, y}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(layer.IsPlaying(h));
    EXPECT_NE(std::find(layer.deleted.begin(), layer.deleted.end(), h), layer.deleted.end());
  }
  EXPECT_EQ(manager.LoadedHandle(0, music), 0);
  EXPECT_EQ(manager.LoadedHandle(1, background), 0);
  EXPECT_TRUE(manager.FilePlayNames().empty());
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(manager.background(kind).fade_length, 1);
    EXPECT_EQ(manager.background(kind).target_volume, 0);
  }
  EXPECT_EQ(engine::GetSystemState().current_music, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
}

// A reload of the game's data sizes the tables for the new lists and leaves the manager as new:
// no fade, handle, queued or replaced effect, MIDI music or file-name entry of before is kept,
// so that no later call of the sound layer names a handle the reload deleted (the media layer
// may give its number to a new sound).
TEST_F(SoundManagerTest, AResizeSizesForTheNewListsAndForgetsEverySoundOfBefore) {
  shell_test_support::SetEditorVersion(210);
  for (const char* name : {"a.ogg", "b.ogg", "c.ogg", "d.ogg", "s.wav", "SE/hit.wav"}) File(name, name);
  File("m.mid", "MThd");
  manager.SetMidiPlayer(RecordingMidi());
  Lists({{"a.ogg", 80, 150}, {"b.ogg", 60, 120}, {"m.mid"}}, {{"c.ogg", 70, 130}, {"d.ogg", 50, 110}}, {{"s.wav"}});
  // Cross-fades running, a MIDI music current, an effect waiting, an effect played by file name
  // whose spare entry was taken while it played.
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(1, 0, 0, 0, -1);
  Frames(2);
  manager.Play(0, 1, 30, 0, -1);
  manager.Play(1, 1, 30, 0, -1);
  Frames(2);
  manager.Play(0, 2, 30, 0, -1);
  const int32_t hit = manager.PlayFile(2, 0, 0, 100, 100, 0, "SE/hit.wav");
  manager.Play(2, hit, 0, 0, 0);
  manager.UpdateFrame();
  for (int i = 0; i < 10; ++i) manager.PlayFile(2, 0, 0, 100, 100, 0, "SE/none" + std::to_string(i) + ".wav");
  manager.Play(2, 0, 50, 0, 3);
  ASSERT_TRUE(manager.bgm_is_midi());
  ASSERT_NE(manager.background(0).previous_handle, 0);
  ASSERT_NE(manager.background(1).current_handle, 0);
  ASSERT_NE(manager.background(1).previous_handle, 0);
  ASSERT_FALSE(manager.pending_effects().empty());
  ASSERT_EQ(manager.volume_factor(), 1.0);
  // The edited data: one more music entry, one less background sound.
  engine::SystemDatabase() = engine::Database();
  data_test_support::AddType(engine::SystemDatabase(), "maps", {2000}, 1);
  Lists({{"a.ogg"}, {"b.ogg"}, {"m.mid"}, {"a.ogg"}}, {{"c.ogg"}}, {{"s.wav"}}, false);
  const int32_t made_before = layer.next;
  EXPECT_EQ(manager.ResizeTables(), 1);
  EXPECT_EQ(manager.list_count(0), 4);
  EXPECT_EQ(manager.list_count(1), 1);
  EXPECT_EQ(manager.volume_factor(), 2.5);
  EXPECT_FALSE(manager.bgm_is_midi());
  EXPECT_TRUE(manager.pending_effects().empty());
  EXPECT_TRUE(manager.FilePlayNames().empty());
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    const engine::SoundManager::Background& b = manager.background(kind);
    EXPECT_EQ(b.previous_handle, 0);
    EXPECT_EQ(b.current_handle, 0);
    EXPECT_EQ(b.fade_left, -1);
    EXPECT_EQ(b.fade_length, -1);
    EXPECT_EQ(b.target_volume, 100);
    EXPECT_EQ(b.tempo, 100);
  }
  // From here on every call names a new handle (or none).
  layer.volumes.clear();
  layer.plays.clear();
  layer.stops.clear();
  layer.deleted.clear();
  layer.frequencies.clear();
  layer.duplicates.clear();
  manager.Play(0, 1, 10, 0, -1);
  manager.Play(1, 0, 10, 0, -1);
  manager.Play(2, 0, 0, 0, 0);
  Frames(12);
  manager.StopSounds(0);
  manager.StopSounds(-1);
  std::vector<int32_t> named(layer.stops.begin(), layer.stops.end());
  named.insert(named.end(), layer.deleted.begin(), layer.deleted.end());
  named.insert(named.end(), layer.duplicates.begin(), layer.duplicates.end());
  for (const auto& play : layer.plays) named.push_back(play.handle);
  for (const auto& [handle, volumes] : layer.volumes) named.push_back(handle);
  for (const auto& [handle, hz] : layer.frequencies) named.push_back(handle);
  for (const int32_t handle : named) EXPECT_TRUE(handle <= 0 || handle >= made_before) << handle;
}

// Two spare entries may name one file and so share its handle: asking for the second while the
// first plays goes on with the playing sound, neither restarted nor silenced by the request, and
// the fade then takes it from 0 to its new target as for any new music.
TEST_F(SoundManagerTest, AnotherEntryOfThePlayingHandleContinuesItWithoutARestart) {
  File("BGM/x.ogg", "X");
  Lists({{"a.ogg"}});
  engine::GetSystemState().sound_volumes[0] = 100;
  const int32_t first = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg");
  const int32_t second = manager.PlayFile(0, 0, 0, 60, 100, 0, "BGM/x.ogg");
  ASSERT_NE(first, second);
  ASSERT_EQ(manager.LoadedHandle(0, first), manager.LoadedHandle(0, second));
  manager.Play(0, first, 0, 0, -1);
  Frames(2);
  const int32_t x = Handle("X");
  const size_t plays = layer.plays.size();
  const size_t volumes = layer.volumes[x].size();
  manager.Play(0, second, 3, 0, -1);
  EXPECT_EQ(engine::GetSystemState().current_music, second);
  EXPECT_EQ(layer.plays.size(), plays);
  EXPECT_EQ(layer.volumes[x].size(), volumes);
  EXPECT_TRUE(layer.IsPlaying(x));
  Frames(4);
  std::vector<int32_t> in;
  for (int r = 4; r >= 1; --r) in.push_back(static_cast<int32_t>(static_cast<int32_t>((4.0 - r) / 4.0 * 60) * 2.5));
  EXPECT_EQ(std::vector<int32_t>(layer.volumes[x].begin() + static_cast<std::ptrdiff_t>(volumes), layer.volumes[x].end()),
            in);
  EXPECT_TRUE(layer.IsPlaying(x));
}

// A request of one line takes the volume argument as the latest file volume; a list that holds
// fewer entries than the spare entry the request takes (its count changed after the tables were
// sized) is lengthened to hold it.
TEST_F(SoundManagerTest, AOneLineRequestRecordsItsVolumeArgumentAndAShortListGrows) {
  File("BGM/x.ogg", "X");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  EXPECT_EQ(manager.PlayFile(0, 0, 0, 70, 100, 0, "BGM/x.ogg"), 1);
  EXPECT_EQ(manager.RecordedVolume(0), 70);
  EXPECT_EQ(manager.PlayFile(1, 0, 0, 45, 100, 0, "BGM/x.ogg"), 1);
  EXPECT_EQ(manager.RecordedVolume(1), 45);
  engine::SystemDatabase().SetDataCount(1, 2);  // entries 0 and 1 only; the next request takes 2
  EXPECT_EQ(manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/y.ogg"), 2);
  EXPECT_EQ(engine::SystemDatabase().DataCount(1), 3);
  EXPECT_EQ(engine::SystemDatabase().GetText(1, 2, 0), "BGM/y.ogg");
}

// The MIDI music playing by file name, asked for again by its name: it is not restarted as a new
// entry; its volume and tempo move (the tempo through the player), a position starts it again
// there, and nothing more is to be started.
TEST_F(SoundManagerTest, TheMidiMusicsOwnFileAgainMovesItsVolumeTempoAndPosition) {
  File("BGM/m.mid", "MThd");
  Lists({{"a.ogg"}});
  manager.SetMidiPlayer(RecordingMidi());
  engine::GetSystemState().sound_volumes[0] = 50;
  const int32_t id = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/m.mid");
  manager.Play(0, id, 0, 0, -1);
  ASSERT_TRUE(manager.bgm_is_midi());
  Frames(2);
  MidiLog().clear();
  EXPECT_EQ(manager.PlayFile(0, 9, 0, 80, 120, 700, "BGM/m.mid"), engine::kSoundNothingToStart);
  // The file goes first to the slot of the spare entry the request takes (the next one).
  EXPECT_EQ(MidiLog(), (std::vector<std::string>{"add 4,1," + std::to_string(id + 2), "tempo 120", "stop 0",
                                                 "play 1," + std::to_string(id + 1) + ",700,0,0"}));
  const engine::SoundManager::Background& b = manager.background(0);
  EXPECT_EQ(b.fade_length, 10);
  EXPECT_EQ(b.start_volume, 50);  // the target of the moment, 100 x 50 / 100
  EXPECT_EQ(b.previous_volume, 50);
  EXPECT_EQ(b.target_volume, 40);
  EXPECT_EQ(b.tempo, 120);
  EXPECT_EQ(engine::GetSystemState().current_music, id);
  EXPECT_EQ(engine::GetSystemState().sound_values_1[0], 40);
  EXPECT_EQ(engine::GetSystemState().sound_values_1[1], 120);
}

// A spare entry that held a MIDI file and then takes another file is no MIDI entry any more: the
// music plays through the sound layer.
TEST_F(SoundManagerTest, ASpareEntryTakenByAnotherFileIsNoMidiEntryAnyMore) {
  File("BGM/m.mid", "MThd");
  File("BGM/x.ogg", "X");
  Lists({{"a.ogg"}});
  const int32_t id = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/m.mid");
  EXPECT_EQ(manager.MidiEntryState(id), 1);
  for (int i = 0; i < 9; ++i) manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/none" + std::to_string(i) + ".ogg");
  ASSERT_EQ(manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg"), id);
  EXPECT_EQ(manager.MidiEntryState(id), 0);
  manager.Play(0, id, 0, 0, -1);
  EXPECT_TRUE(layer.IsPlaying(Handle("X")));
}

// A file name holding any of the four picture endings is reported as a possible picture, and the
// load is still tried: a file that the sound layer takes plays.
TEST_F(SoundManagerTest, EveryPictureEndingIsReportedAndTheLoadStillTried) {
  Lists({}, {}, {{"s.wav"}});
  for (const char* name : {"a.png", "b.PNG", "c.jpg", "d.JPG", "e.png.wav", "f.jpeg"}) {
    SCOPED_TRACE(name);
    File(name, std::string("sound ") + name);
    services.reports.clear();
    const int32_t id = manager.PlayFile(2, 0, 0, 100, 100, 0, name);
    const bool picture = std::string(name) != "f.jpeg";
    EXPECT_EQ(services.reports,
              picture ? std::vector<std::string>{"音声ファイル読み込みエラー　強制終了の可能性があります"}
                      : std::vector<std::string>{});
    EXPECT_NE(manager.LoadedHandle(2, id), 0);
  }
}

// Files by name load as the list entries do: effects decoded whole (keep 1, type 0), music and
// background sound kept compressed (keep 0, type 2); a music file first asks the MIDI player to
// drop an older MIDI of its slot; a file the sound layer refuses leaves no file-name entry.
TEST_F(SoundManagerTest, FilesByNameLoadWithTheirKindsDataTypesAndARefusedOneLeavesNoEntry) {
  File("SE/s.wav", "S");
  File("BGS/b.ogg", "B LOOPSTART=100 LOOPLENGTH=200");
  File("BGM/x.ogg", "X LOOPSTART=100 LOOPLENGTH=200");
  File("BGM/bad.ogg", "BAD");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  manager.SetMidiPlayer(RecordingMidi());
  MidiLog().clear();
  manager.PlayFile(2, 0, 0, 100, 100, 0, "SE/s.wav");
  const int32_t b = manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/b.ogg");
  const int32_t x = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/x.ogg");
  const int32_t bad = manager.PlayFile(0, 0, 0, 100, 100, 0, "BGM/bad.ogg");
  ASSERT_EQ(layer.loads.size(), 3u);
  for (const auto& [bytes, keep, type] : {std::tuple{"S", 1, 0}, std::tuple{"B LOOPSTART=100 LOOPLENGTH=200", 0, 2},
                                      std::tuple{"X LOOPSTART=100 LOOPLENGTH=200", 0, 2}}) {
    SCOPED_TRACE(bytes);
    const auto load = std::find_if(layer.loads.begin(), layer.loads.end(),
                                   [&](const RecordingLayer::Load& l) { return l.bytes == bytes; });
    ASSERT_NE(load, layer.loads.end());
    EXPECT_EQ(load->keep, keep);
    EXPECT_EQ(load->type, type);
  }
  EXPECT_EQ(MidiLog(), (std::vector<std::string>{"delete " + std::to_string(x + 1), "delete " + std::to_string(bad + 1)}));
  for (const std::string& path : manager.FilePlayNames()) EXPECT_EQ(path.find("bad.ogg"), std::string::npos) << path;
  EXPECT_EQ(manager.FilePlayNames().size(), 3u);
  // The music's loop comments become its loop points; the background sound's file is not read for
  // them.
  manager.Play(0, x, 0, 0, -1);
  manager.Play(1, b, 0, 0, -1);
  const int32_t xh = manager.LoadedHandle(0, x), bh = manager.LoadedHandle(1, b);
  EXPECT_EQ(layer.loop_samples[xh], 100);
  EXPECT_EQ(layer.loop_start[xh], 300);
  EXPECT_EQ(layer.loop_samples.count(bh), 0u);
  EXPECT_EQ(layer.loop_ms[bh], 0);
}

TEST_F(SoundManagerTest, ABackgroundSoundFileThatCannotLoadWhileNonePlaysStartsNothingAndKeepsItsValues) {
  File("BGS/rain.ogg", "RAIN");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  // No background sound plays: the missing file's handle 0 is the current one, so the request
  // only moves the stored volume and tempo and asks for no play.
  EXPECT_EQ(manager.PlayFile(1, 4, 0, 40, 150, 0, "BGS/missing.ogg"), engine::kSoundNothingToStart);
  EXPECT_EQ(manager.background(1).fade_length, 5);
  EXPECT_EQ(manager.background(1).target_volume, 40);
  EXPECT_EQ(manager.background(1).tempo, 150);
  EXPECT_EQ(engine::GetSystemState().sound_values_2[0], 40);
  EXPECT_EQ(engine::GetSystemState().sound_values_2[1], 150);
  EXPECT_TRUE(layer.plays.empty());
  // While a background sound plays, the same missing file takes a spare entry to hand to the play.
  const int32_t rain = manager.PlayFile(1, 0, 0, 100, 100, 0, "BGS/rain.ogg");
  ASSERT_GE(rain, 0);
  manager.Play(1, rain, 0, 0, -1);
  ASSERT_NE(manager.background(1).current_handle, 0);
  const int32_t missing = manager.PlayFile(1, 0, 0, 60, 100, 0, "BGS/missing.ogg");
  EXPECT_GE(missing, 0);
  EXPECT_EQ(manager.LoadedHandle(1, missing), 0);
}

// The current music asked for again at a position starts over there, without a new load: a
// music file is stopped, moved and played on from that point, a MIDI music is stopped and played
// from that point in its slot. Without a position it plays on untouched. The current background
// sound asked for again does nothing, position or not.
TEST_F(SoundManagerTest, TheCurrentMusicAskedForAtAPositionStartsOverThereButTheBackgroundSoundPlaysOn) {
  File("a.ogg", "A");
  File("b.ogg", "B");
  Lists({{"a.ogg"}}, {{"b.ogg"}});
  manager.Play(0, 0, 0, 0, -1);
  manager.Play(1, 0, 0, 0, -1);
  Frames(2);
  const int32_t a = Handle("A"), b = Handle("B");
  const size_t loads = layer.loads.size(), plays = layer.plays.size();
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_EQ(layer.plays.size(), plays);
  EXPECT_TRUE(layer.stops.empty());
  manager.Play(0, 0, 0, 1501, -1);
  EXPECT_EQ(layer.loads.size(), loads);
  EXPECT_EQ(layer.stops, std::vector<int32_t>{a});
  EXPECT_EQ(layer.positions[a], 1501);
  ASSERT_EQ(layer.plays.size(), plays + 1);
  EXPECT_EQ(layer.plays.back(), (RecordingLayer::PlayCall{a, 3, 0}));
  manager.Play(1, 0, 0, 1501, -1);
  EXPECT_EQ(layer.plays.size(), plays + 1);
  EXPECT_EQ(layer.positions.count(b), 0u);
  EXPECT_EQ(layer.stops, std::vector<int32_t>{a});
  EXPECT_EQ(engine::GetSystemState().current_music, 0);
  EXPECT_EQ(engine::GetSystemState().current_sound, 0);

  // A MIDI music.
  manager.Play(0, -1, 0, 0, -1);
  Frames(2);
  File("m.mid", "MThd");
  Lists({{"m.mid"}});
  manager.SetMidiPlayer(RecordingMidi());
  manager.Play(0, 0, 0, 0, -1);
  MidiLog().clear();
  manager.Play(0, 0, 0, 0, -1);
  EXPECT_TRUE(MidiLog().empty());
  manager.Play(0, 0, 0, 777, -1);
  EXPECT_EQ(MidiLog(), (std::vector<std::string>{"stop 0", "play 1,1,777,0,0"}));
  manager.Play(0, -1, 0, 0, -1);
  Frames(2);
  manager.SetMidiPlayer(engine::MidiPlayerCalls());
  manager.ResizeTables();
}

// The fades and the effect delays count in frames of the frame step: at 30 frames a second
// each update takes two. A music fade of 10 frames (11 to count) is worked at 11, 9, 7, 5, 3,
// 1 and 0 frames left, then rests; an effect 30 frames late starts at the 16th update, one 7
// frames late at the 5th.
TEST_F(SoundManagerTest, AtThirtyFramesASecondFadesAndEffectDelaysStepTwoFramesAnUpdate) {
  shell_test_support::SetFrameRate(30);
  engine::GetSystemState().sound_volumes[0] = 100;
  File("a.ogg", "A");
  File("s.wav", "S");
  File("t.wav", "T");
  Lists({{"a.ogg"}}, {}, {{"s.wav"}, {"t.wav"}});
  manager.Play(0, 0, 0, 0, -1);
  Frames(2);
  const int32_t a = Handle("A");
  manager.Play(0, -1, 10, 0, -1);
  const size_t before = layer.volumes[a].size();
  std::vector<int32_t> expected;
  // The fade-out law: trunc(trunc(r / L x 100) x 2.5) with L = 11.
  for (const int r : {11, 9, 7, 5, 3, 1, 0}) expected.push_back(static_cast<int32_t>(static_cast<int32_t>(r * 100 / 11.0) * 2.5));
  Frames(7);
  EXPECT_EQ(std::vector<int32_t>(layer.volumes[a].begin() + static_cast<std::ptrdiff_t>(before), layer.volumes[a].end()),
            expected);
  EXPECT_EQ(manager.background(0).fade_left, -1);
  EXPECT_EQ(std::count(layer.deleted.begin(), layer.deleted.end(), a), 1);

  manager.Play(2, 0, 30, 0, 0);
  manager.Play(2, 1, 7, 0, 0);
  const int32_t s = Handle("S"), t = Handle("T");
  Frames(4);
  EXPECT_FALSE(layer.IsPlaying(t));
  Frames(1);
  EXPECT_TRUE(layer.IsPlaying(t));
  Frames(10);
  EXPECT_FALSE(layer.IsPlaying(s));
  Frames(1);
  EXPECT_TRUE(layer.IsPlaying(s));
  shell_test_support::SetFrameRate(60);
}

// A delayed stop that comes due ends that update's pass over the queue: an effect queued after
// it steps its delay one update later. Stop of tag 5 after 2 frames, effect of tag 6 after 3:
// the effect's delay stands still in the third update and it starts in the fifth, not the
// fourth.
TEST_F(SoundManagerTest, ADelayedStopThatComesDueEndsThatUpdatesPassOverTheQueue) {
  File("s.wav", "S");
  Lists({}, {}, {{"s.wav"}});
  manager.Play(2, -1, 2, 0, 5);
  manager.Play(2, 0, 3, 0, 6);
  ASSERT_EQ(manager.pending_effects().size(), 2u);
  const int32_t six = manager.pending_effects()[1].handle;
  Frames(4);
  EXPECT_FALSE(layer.IsPlaying(six));
  EXPECT_EQ(manager.pending_effects().size(), 1u);
  Frames(1);
  EXPECT_TRUE(layer.IsPlaying(six));
}

// A stop by a tag other than 0 stops only the effects queued with that tag; the effects played
// from the list's own handles (tag 0) play on until a stop of tag 0 or -1.
TEST_F(SoundManagerTest, ATaggedStopLeavesTheListsOwnEffectsPlaying) {
  File("s.wav", "S");
  File("t.wav", "T");
  Lists({}, {}, {{"s.wav"}, {"t.wav"}});
  manager.Play(2, 0, 0, 0, 0);
  manager.Play(2, 1, 0, 0, 5);
  Frames(1);
  const int32_t s = Handle("S");
  const int32_t five = manager.pending_effects()[1].handle;
  ASSERT_TRUE(layer.IsPlaying(s));
  ASSERT_TRUE(layer.IsPlaying(five));
  manager.Play(2, -1, 0, 0, 5);
  EXPECT_FALSE(layer.IsPlaying(five));
  EXPECT_TRUE(layer.IsPlaying(s));
  // A list handle played by a tag-6 request (its duplicate stopped) is no tag-6 effect either.
  manager.StopSounds(6);
  EXPECT_TRUE(layer.IsPlaying(s));
  manager.Play(2, -1, 0, 0, 0);
  EXPECT_FALSE(layer.IsPlaying(s));
}

// An effect's tempo scales the rate of its entry's loaded sound (44,100 Hz on the recording
// layer), also when it plays through a duplicate (any tag but 0); a tempo of 0 is the data's own
// rate (-1).
TEST_F(SoundManagerTest, AnEffectsTempoScalesItsEntrysRateAlsoThroughADuplicate) {
  struct Row {
    const char* name;
    int32_t tag, tempo, frequency;
  };
  const Row rows[] = {
      {"list handle, tempo 150", 0, 150, 66150},
      {"duplicate, tempo 150", 3, 150, 66150},
      {"duplicate, tempo 37", -1, 37, 16317},
      {"duplicate, tempo 0", 3, 0, -1},
      {"list handle, tempo 0", 0, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    File("s.wav", "S");
    Lists({}, {}, {{"s.wav", 0, row.tempo}});
    manager.Play(2, 0, 0, 0, row.tag);
    ASSERT_FALSE(manager.pending_effects().empty());
    const int32_t played = manager.pending_effects().back().handle;
    EXPECT_EQ(played != manager.LoadedHandle(2, 0), row.tag != 0);
    ASSERT_EQ(layer.frequencies.count(played), 1u);
    EXPECT_EQ(layer.frequencies[played], row.frequency);
    manager.ResizeTables();
  }
}

// A system effect (the choice window's) plays only when its entry names a file: an entry with
// no file name is skipped without the report a sound request for it would give.
TEST_F(SoundManagerTest, ASystemEffectWithoutAFileNamePlaysNothingAndReportsNothing) {
  File("s.wav", "S");
  Lists({}, {}, {{""}, {"s.wav"}});
  manager.PlaySystemSoundEffect(0);
  manager.PlaySystemSoundEffect(-1);
  Frames(1);
  EXPECT_TRUE(services.reports.empty());
  EXPECT_TRUE(layer.loads.empty());
  EXPECT_TRUE(manager.pending_effects().empty());
  manager.PlaySystemSoundEffect(1);
  Frames(1);
  EXPECT_TRUE(services.reports.empty());
  // Tag -1: a duplicate of the list handle plays.
  EXPECT_EQ(layer.duplicates, std::vector<int32_t>{Handle("S")});
  ASSERT_EQ(manager.pending_effects().size(), 1u);
  EXPECT_TRUE(layer.IsPlaying(manager.pending_effects()[0].handle));
}

// The first sound request scans the music list for MIDI files: a path whose ".mid" or ".MID"
// begins within its last five characters is a MIDI entry when its file opens, and a missing
// one when it does not (reported once, with no location); other names are plain entries. A
// missing MIDI entry then plays nothing and reports nothing more; a MIDI entry is never loaded
// as a sound handle.
TEST_F(SoundManagerTest, TheMidiScanTakesTheLastFiveCharactersAndReportsAMissingFileOnce) {
  struct Row {
    const char* name;
    bool exists;
    int32_t state;
  };
  const Row rows[] = {
      {"a.mid", true, 1},  {"b.MID", true, 1},   {"c.midi", true, 1}, {"d.mid.a", true, 0},
      {"e.Mid", true, 0},  {"f.mid", false, -1}, {"", false, 0},
  };
  std::vector<Entry> music;
  for (const Row& row : rows) {
    music.push_back({row.name});
    if (row.exists) File(row.name, "MThd");
  }
  Lists(music);
  manager.Play(1, -1, 0, 0, -1);  // any first request scans
  for (size_t id = 0; id < std::size(rows); ++id) {
    EXPECT_EQ(manager.MidiEntryState(static_cast<int32_t>(id)), rows[id].state) << rows[id].name;
  }
  EXPECT_EQ(services.reports, std::vector<std::string>{"MIDI読み込みエラー"});
  EXPECT_EQ(services.details, std::vector<std::string>{"[初期化]MIDIファイル Type1-5:f.mid が見つかりません\n"});
  EXPECT_EQ(services.locations, std::vector<std::string>{""});
  manager.Play(0, 5, 0, 0, -1);
  EXPECT_EQ(services.reports.size(), 1u);
  EXPECT_TRUE(layer.loads.empty());
  EXPECT_EQ(engine::GetSystemState().current_music, 5);
  EXPECT_FALSE(manager.LoadSystemDbSoundEntry(0, 0));
  EXPECT_TRUE(layer.loads.empty());
}

// A background sound or an effect whose file name holds ".mid" or ".MID" anywhere is reported
// with its kind's text and the file name, and not loaded; other letter cases are not MIDI.
TEST_F(SoundManagerTest, ABackgroundSoundOrEffectNamingAMidiFileIsReportedByItsKind) {
  struct Row {
    const char* name;
    int32_t kind;
    const char* report;  // none: the file loads
  };
  const Row rows[] = {
      {"x.MID", 1, "音声ファイル読み込みエラー  BGSにMIDIが設定されています"},
      {"x.MID", 2, "音声ファイル読み込みエラー　SEにMIDIが設定されています"},
      {"y.mid.ogg", 1, "音声ファイル読み込みエラー  BGSにMIDIが設定されています"},
      {"z.Mid", 2, nullptr},
      {"z.Mid", 1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " kind " + std::to_string(row.kind));
    File(row.name, "SND");
    Lists({}, {{row.name}}, {{row.name}});
    services.reports.clear();
    services.details.clear();
    const size_t loads = layer.loads.size();
    EXPECT_EQ(manager.LoadSystemDbSoundEntry(row.kind, 0), row.report == nullptr);
    if (row.report != nullptr) {
      EXPECT_EQ(services.reports, std::vector<std::string>{row.report});
      EXPECT_EQ(services.details, std::vector<std::string>{row.name});
      EXPECT_EQ(layer.loads.size(), loads);
    } else {
      EXPECT_TRUE(services.reports.empty());
      EXPECT_EQ(layer.loads.size(), loads + 1);
    }
    manager.ResizeTables();
  }
}

// A MIDI music whose volume is 0 pauses the player once: at its start, and not again when its
// fade ends or in the frames after.
TEST_F(SoundManagerTest, AMidiMusicAtVolumeZeroPausesThePlayerOnce) {
  engine::GetSystemState().sound_volumes[0] = 0;
  File("m.mid", "MThd");
  Lists({{"m.mid"}});
  manager.SetMidiPlayer(RecordingMidi());
  MidiLog().clear();
  manager.Play(0, 0, 2, 0, -1);
  Frames(5);
  EXPECT_EQ(std::count(MidiLog().begin(), MidiLog().end(), "pause"), 1);
  engine::GetSystemState().sound_volumes[0] = 100;
  manager.Play(0, -1, 0, 0, -1);
  Frames(2);
  manager.SetMidiPlayer(engine::MidiPlayerCalls());
  manager.ResizeTables();
}

// A music list entry stopped with no fade is deleted at once and nothing touches its handle
// afterwards: the frames after the stop give it no volume and no second stop.
TEST_F(SoundManagerTest, AMusicStoppedWithoutAFadeIsDeletedAndNotTouchedAgain) {
  File("a.ogg", "A");
  Lists({{"a.ogg", 60}});
  manager.Play(0, 0, 0, 0, -1);
  Frames(2);
  const int32_t a = Handle("A");
  manager.Play(0, -1, 0, 0, -1);
  EXPECT_EQ(std::count(layer.deleted.begin(), layer.deleted.end(), a), 1);
  EXPECT_EQ(manager.LoadedHandle(0, 0), 0);
  EXPECT_EQ(manager.background(0).previous_handle, 0);
  const size_t volumes = layer.volumes[a].size(), stops = layer.stops.size();
  Frames(3);
  EXPECT_EQ(layer.volumes[a].size(), volumes);
  EXPECT_EQ(layer.stops.size(), stops);
  EXPECT_EQ(manager.background(0).fade_left, -1);
}

// A list entry that cannot be read is reported with the exact detail: an empty name asks for
// one with the list type and id; a missing file names its full path, the program folder followed
// by the data folder and the name. Both carry the running command's location.
TEST_F(SoundManagerTest, AnUnreadableListEntryIsReportedWithTypeIdAndFullPathAtTheCommand) {
  Lists({}, {{""}}, {{"se"}, {"gone.wav"}});
  engine::EventRunState& run = engine::GetEventRunState();
  const engine::EventRunState before = run;
  run.location_map_event = -1;
  run.location_common_event = 7;
  run.location_line = 3;
  const std::string location = engine::ErrorLocationText();
  ASSERT_NE(location.find("コモンEv 7 行 3"), std::string::npos) << location;
  EXPECT_FALSE(manager.LoadSystemDbSoundEntry(1, 0));
  EXPECT_FALSE(manager.LoadSystemDbSoundEntry(2, 1));
  run = before;
  EXPECT_EQ(services.reports, (std::vector<std::string>{"音声ファイル読み込みエラー", "音声ファイル読み込みエラー"}));
  EXPECT_EQ(services.details,
            (std::vector<std::string>{
                "ｼｽﾃﾑDBﾀｲﾌﾟ2-0 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
                "ｼｽﾃﾑDBﾀｲﾌﾟ3-1:" + folder.path().string() + "/" + engine::DataRoot() + "gone.wav が見つかりません"}));
  EXPECT_EQ(services.locations, (std::vector<std::string>{location, location}));
  EXPECT_TRUE(layer.loads.empty());
}

// A background sound refused by the sound setting (1: effects only) records its id as music
// does, loading and playing nothing; the ids below -1 are not recorded.
TEST_F(SoundManagerTest, ARefusedBackgroundSoundRecordsItsIdAndPlaysNothing) {
  File("b.ogg", "B");
  Lists({}, {{"b.ogg"}});
  engine::GetGameIniSettings().sound = 1;
  engine::GetSystemState().current_sound = -1;
  manager.Play(1, 0, 0, 0, -1);
  Frames(1);
  EXPECT_EQ(engine::GetSystemState().current_sound, 0);
  EXPECT_TRUE(layer.loads.empty());
  EXPECT_TRUE(layer.plays.empty());
  EXPECT_TRUE(manager.LoadSystemDbSoundEntry(1, 0));
  EXPECT_TRUE(layer.loads.empty());
  manager.Play(1, -5, 0, 0, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, 0);
  manager.Play(1, -1, 0, 0, -1);
  EXPECT_EQ(engine::GetSystemState().current_sound, -1);
}

// Each list's entries load with their kind's data types: music and background sound keep the
// file's data and decode it as they play (keep 0, type 2); effects are decoded whole (keep 1,
// type 0).
TEST_F(SoundManagerTest, EachListsEntriesLoadWithTheirKindsDataTypes) {
  struct Row {
    const char* name;
    int32_t kind;
    int keep, type;
  };
  const Row rows[] = {{"music", 0, 0, 2}, {"background sound", 1, 0, 2}, {"effect", 2, 1, 0}};
  File("a.ogg", "A");
  Lists({{"a.ogg"}}, {{"a.ogg"}}, {{"a.ogg"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t loads = layer.loads.size();
    ASSERT_TRUE(manager.LoadSystemDbSoundEntry(row.kind, 0));
    ASSERT_EQ(layer.loads.size(), loads + 1);
    EXPECT_EQ(layer.loads.back().keep, row.keep);
    EXPECT_EQ(layer.loads.back().type, row.type);
    EXPECT_EQ(manager.LoadedHandle(row.kind, 0), layer.loads.back().handle);
  }
}

}  // namespace sound_manager_test
