#include "engine/shell/save_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/runtime_random.h"
#include "engine/data/save_text.h"
#include "engine/data/scrambled_file.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "media/file/plain_stream.h"

namespace engine {
namespace save_manager_detail {

constexpr uint8_t kUtf8Mark = 0x55;
constexpr int kSeedOffsets[3] = {0, 3, 9};
constexpr int kSumOffset = 2;
constexpr int kUtf8Offset = 6;
constexpr int kZeroOffset = 8;
constexpr int32_t kRoomAfterImage = 100;

SaveFileLayer* layer_in_use = nullptr;

// The saves under way: copied from the game, built, written and renamed into place.
std::atomic<int> saves_under_way{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

struct SaveUnderWay {
  SaveUnderWay() { saves_under_way.fetch_add(1); }
  ~SaveUnderWay() { saves_under_way.fetch_sub(1); }
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;
};

std::string Text(const char* japanese) { return MessageCatalog::TextUtf8(japanese); }

void Report(const std::string& message, const std::string& detail, const std::string& location) {
  GetDataServices().ReportError(message, detail, location);
}

std::string Location() {
  DataServices& data = GetDataServices();
  return data.ErrorLocation();
}

// A damaged save is moved aside with ".broken" (and "x" while that name is taken) and reported
// as replaced; a file that cannot be renamed (a read-only folder, a member of an archive) keeps
// its name, and the report says only that the load stopped.
void ReportDamaged(const std::string& path) {
  if (!RenameGameFileWithSuffix(path, ".broken").empty()) {
    Report(Text("セーブデータが破損しています、.brokenファイルに置き換えました"), path, std::string());
  } else {
    Report(FillMessage(Text("ファイル %s が改竄されたか、破損している可能性があります。\nロードを中止します。"), {path}),
           std::string(), std::string());
  }
}

// The report of a save file that leads out of the game folder (a link to a file elsewhere), as
// the save command gives for a folder that does.
void ReportOutsideGameFolder(const std::string& name) {
  Report(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name, Location());
}

// A name that stays inside the game folder as written: no drive, no "..", not absolute. Such a
// name leads out only through a link on the way.
bool WrittenInside(const std::string& name) {
  return name.find(':') == std::string::npos && name.find("..") == std::string::npos && !name.empty() &&
         name[0] != '/' && name[0] != '\\';
}

// Frees the save cursor's image and puts its position back, however the read or write ends.
struct CursorImage {
  CursorImage() = default;
  ~CursorImage() {
    BinaryCursor& cursor = SaveCursor();
    cursor.Release();
    cursor.position = 0;
    cursor.measure_only = false;
  }
  CursorImage(const CursorImage&) = delete;
  CursorImage& operator=(const CursorImage&) = delete;
};

// The buffer a save builds its image in, kept from one save to the next: a save reuses the
// pages of the last one instead of zeroing a fresh buffer each time. It holds as much as the
// largest save made.
std::vector<uint8_t>& KeptImageBuffer() {
  static std::vector<uint8_t> kept;
  return kept;
}

// Takes the save cursor's image back into the kept buffer when a save ends, however it ends.
// Declared after the CursorImage of the save, so that it runs first.
struct KeepImageBuffer {
  KeepImageBuffer() = default;
  ~KeepImageBuffer() { KeptImageBuffer() = std::move(SaveCursor().buffer()); }
  KeepImageBuffer(const KeepImageBuffer&) = delete;
  KeepImageBuffer& operator=(const KeepImageBuffer&) = delete;
};

// Saves are files of the game folder: every path below (absolute, or relative to the game
// folder) is resolved inside it and opened through it, following no link on the way.

// While a save writes its file, the folder it writes into, opened once when the save has found
// its path: every step below that names that folder goes through this descriptor, so the
// folder is neither looked for again nor swapped for another between the steps.
struct SaveFolder {
  std::string folder;       // as the steps name it, with its final "/"
  std::string target;       // the save's path as the steps name it
  std::string target_leaf;  // the save's name in the folder as found on disk
  int descriptor = -1;      // opened for reading, as a folder
};

thread_local SaveFolder* save_folder = nullptr;

SaveFolder* HeldFolder(const std::string& folder) {
  return save_folder != nullptr && save_folder->folder == folder ? save_folder : nullptr;
}

// The folder at the path, opened inside the game folder; -1 when it leads out.
int OpenGameFolderAt(const std::string& folder, int flags) {
  if (const SaveFolder* held = HeldFolder(folder)) {
    return ::openat(held->descriptor, ".", flags | O_DIRECTORY | O_CLOEXEC);
  }
  const std::shared_ptr<const ZiDiv::ConfinedFolder> game = GameFolder();
  const std::optional<std::string> checked = game->Resolve(folder);
  if (!checked) {
    errno = EACCES;
    return -1;
  }
  return game->Open(*checked, flags | O_DIRECTORY);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder descriptor for one step: the held folder of the save, or a folder opened for the
// step alone and closed with this object; -1 when it leads out.
class StepFolder {
 public:
  // The folder at the path.
  explicit StepFolder(const std::string& folder) {
    if (const SaveFolder* held = HeldFolder(folder)) {
      descriptor_ = held->descriptor;
      return;
    }
    descriptor_ = OpenGameFolderAt(folder, O_PATH);
    owned_ = true;
  }
  // The folder that holds the file at the path, and the file's name there. In the held folder
  // the save's own path takes the name found on disk; the other names there are the save's
  // temporaries, named exactly.
  StepFolder(const std::string& path, std::string* leaf) {
    if (const SaveFolder* held = HeldFolder(FolderOf(path))) {
      descriptor_ = held->descriptor;
      *leaf = path == held->target ? held->target_leaf : StemOf(path);
      return;
    }
    const std::shared_ptr<const ZiDiv::ConfinedFolder> game = GameFolder();
    const std::optional<std::string> checked = game->Resolve(path);
    if (!checked || checked->empty()) {
      errno = EACCES;
      return;
    }
    descriptor_ = game->OpenParent(*checked, leaf);
    owned_ = true;
  }
  ~StepFolder() {
    if (owned_ && descriptor_ >= 0) ::close(descriptor_);
  }
  StepFolder(const StepFolder&) = delete;
  StepFolder& operator=(const StepFolder&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  bool owned_ = false;
};

// Holds the folder of a save's checked path (relative to the game folder) for the save's
// steps; holds nothing when the folder cannot be opened, and the steps then find it each.
class SaveFolderHold {
 public:
  SaveFolderHold(const std::string& path, const std::string& checked) {
    const size_t slash = checked.rfind('/');
    const std::string inside = slash == std::string::npos ? std::string() : checked.substr(0, slash);
    held_.descriptor = GameFolder()->Open(inside, O_RDONLY | O_DIRECTORY);
    if (held_.descriptor < 0) return;
    held_.folder = FolderOf(path);
    held_.target = path;
    held_.target_leaf = slash == std::string::npos ? checked : checked.substr(slash + 1);
    save_folder = &held_;
  }
  ~SaveFolderHold() {
    if (save_folder == &held_) save_folder = nullptr;
    if (held_.descriptor >= 0) ::close(held_.descriptor);
  }
  SaveFolderHold(const SaveFolderHold&) = delete;
  SaveFolderHold& operator=(const SaveFolderHold&) = delete;

 private:
  SaveFolder held_;
};

// Six letters and digits that name a temporary file.
std::string TemporarySuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return suffix;
}

}  // namespace save_manager_detail

// ---------------------------------------------------------------------------------------------
// SaveState

SaveState::SaveState() {
  system_state.saved_image = 0;
  MakeSections();
}

void SaveState::MakeSections() {
  for (std::unique_ptr<SaveSectionState>& part : sections_) part.reset();
  ShellNeighbours& neighbours = GetShellNeighbours();
  for (int k = 0; k < kSaveSectionKinds; ++k) {
    sections_[static_cast<size_t>(k)] = neighbours.MakeSaveSection(static_cast<SaveSectionId>(k), variable_database);
  }
  // The slot-variable commands read and write this state's own system values.
  if (VariableSaveSection* variables = this->variables()) variables->UseSystemState(system_state);
}

SaveState::~SaveState() = default;

void SaveState::ResetParts() {
  system_state = SystemState();
  system_state.saved_image = 0;
  Database empty;
  MoveDatabaseContents(empty, variable_database);
  MakeSections();
}

VariableSaveSection* SaveState::variables() {
  return dynamic_cast<VariableSaveSection*>(section(SaveSectionId::kVariables));
}

void SaveState::WriteSections(BinaryCursor& cursor) {
  if (SaveSectionState* map = section(SaveSectionId::kMap)) map->Write(cursor);
  system_state.WriteSaveSection(cursor);
  if (SaveSectionState* variables = section(SaveSectionId::kVariables)) variables->Write(cursor);
  if (SaveSectionState* party = section(SaveSectionId::kParty)) party->Write(cursor);
  if (SaveSectionState* pictures = section(SaveSectionId::kPictures)) {
    pictures->Write(cursor);
  } else {
    cursor.WriteInt16(0);  // no pictures
  }
  WriteDatabaseSaveSection(variable_database);
  system_state.saved_image = 1;
  InputReplay::WriteSaveSection(cursor);
}

bool SaveState::ReadSections(BinaryCursor& cursor) {
  replay_stored_ = false;
  if (SaveSectionState* map = section(SaveSectionId::kMap)) {
    if (!map->Read(cursor, live_load)) return false;
  }
  if (!system_state.ReadSaveSection(cursor)) return false;
  if (SaveSectionState* variables = section(SaveSectionId::kVariables)) {
    if (!variables->Read(cursor, live_load)) return false;
  }
  if (SaveSectionState* party = section(SaveSectionId::kParty)) {
    if (!party->Read(cursor, live_load)) return false;
  }
  if (SaveSectionState* pictures = section(SaveSectionId::kPictures)) {
    if (!pictures->Read(cursor, live_load)) return false;
  } else {
    // Without the pictures' own reader only an image without pictures can be read.
    int16_t count = 0;
    if (!cursor.ReadInt16(count)) return false;
    if (count != 0) {
      cursor.overrun = true;
      return false;
    }
  }
  if (!variable_database.ReadSaveSection()) return false;
  replay_stored_ = cursor.position < cursor.size() && cursor.data()[cursor.position] == 1;
  return replay.ReadSaveSection(cursor);
}

void CopySystemState(const SystemState& from, SystemState& to) {
  BinaryCursor image;
  image.Attach(from.SaveSectionBytes());
  image.utf8 = 1;
  const SaveTextForm form_before = SaveImageTextForm();
  SaveImageTextForm() = SaveTextForm{};
  to.ReadSaveSection(image);
  SaveImageTextForm() = form_before;
  // A read keeps the running game's speed and frame skip; the copy takes them, so that a save
  // writes the live ones.
  to.speed_factor = from.speed_factor;
  to.frame_skip = from.frame_skip;
}

void CopyDatabaseContents(const Database& from, Database& to) {
  to.type_data = from.type_data;
  to.ForgetTextBytes();
  to.types = from.types;
  to.type_index = from.type_index;
  to.data_index = from.data_index;
  to.item_index = from.item_index;
}

void MoveDatabaseContents(Database& from, Database& to) {
  to.type_data = std::move(from.type_data);
  to.ForgetTextBytes();
  from.ForgetTextBytes();
  to.types = std::move(from.types);
  to.type_index = std::move(from.type_index);
  to.data_index = std::move(from.data_index);
  to.item_index = std::move(from.item_index);
}

// ---------------------------------------------------------------------------------------------
// The POSIX file layer

int SaveFileLayer::CreateTemporary(const std::string& folder, const std::string& stem, std::string& temp_path) {
  using namespace save_manager_detail;
  const StepFolder at(folder);
  if (at.get() < 0) return -1;
  int file = -1;
  // A new save is readable as any file the process makes.
  for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
    const std::string name = "." + stem + "." + TemporarySuffix();
    file = ::openat(at.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file >= 0) {
      temp_path = folder + name;
      // An end at once before the rename removes it.
      ZiDiv::RememberPassingFile(file);
    }
    if (file < 0 && errno != EEXIST) break;
  }
  return file;
}

void SaveFileLayer::RemoveLeftTemporaries(const std::string& folder, const std::string& stem) {
  // CreateTemporary's names: "." and the stem, ".", then six letters or digits.
  const std::string prefix = "." + stem + ".";
  const int at = save_manager_detail::OpenGameFolderAt(folder, O_RDONLY);
  DIR* listing = at >= 0 ? ::fdopendir(at) : nullptr;
  if (listing == nullptr) {
    if (at >= 0) ::close(at);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
      left.push_back(name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : left) Remove(folder + name);
}

bool SaveFileLayer::WriteAll(int file, const uint8_t* bytes, size_t size) {
  // A few megabytes a call, so that a signal that must end the player at once is answered
  // between two of them, however long the save.
  constexpr size_t kPiece = size_t{4} << 20;
  while (size > 0) {
    const ssize_t written = ::write(file, bytes, std::min(size, kPiece));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool SaveFileLayer::Sync(int file) { return ::fsync(file) == 0; }
bool SaveFileLayer::Close(int file) { return ::close(file) == 0; }
bool SaveFileLayer::Rename(const std::string& from, const std::string& to) {
  using namespace save_manager_detail;
  std::string from_name, to_name;
  const StepFolder from_folder(from, &from_name);
  if (from_folder.get() < 0) return false;
  const StepFolder to_folder(to, &to_name);
  return to_folder.get() >= 0 && ZiDiv::LeavePassingFile(from_folder.get(), from_name.c_str(), [&] {
           return ::renameat(from_folder.get(), from_name.c_str(), to_folder.get(), to_name.c_str()) == 0;
         });
}

bool SaveFileLayer::SyncFolder(const std::string& folder) {
  if (const save_manager_detail::SaveFolder* held = save_manager_detail::HeldFolder(folder)) {
    return ::fsync(held->descriptor) == 0;
  }
  const int handle = save_manager_detail::OpenGameFolderAt(folder, O_RDONLY);
  if (handle < 0) return false;
  const bool synced = ::fsync(handle) == 0;
  ::close(handle);
  return synced;
}

void SaveFileLayer::Remove(const std::string& path) {
  std::string name;
  const save_manager_detail::StepFolder folder(path, &name);
  if (folder.get() >= 0) {
    ZiDiv::LeavePassingFile(folder.get(), name.c_str(), [&] { return ::unlinkat(folder.get(), name.c_str(), 0) == 0; });
  }
}

int64_t SaveFileLayer::FreeBytes(const std::string& folder) {
  struct statvfs info {};
  const save_manager_detail::SaveFolder* held = save_manager_detail::HeldFolder(folder);
  if ((held != nullptr ? ::fstatvfs(held->descriptor, &info) : ::statvfs(folder.c_str(), &info)) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

SaveFileLayer& GetSaveFileLayer() {
  static SaveFileLayer posix;
  return save_manager_detail::layer_in_use != nullptr ? *save_manager_detail::layer_in_use : posix;
}

void SetSaveFileLayer(SaveFileLayer* layer) { save_manager_detail::layer_in_use = layer; }

// ---------------------------------------------------------------------------------------------
// SaveManager

SaveManager::SaveManager() = default;
SaveManager::~SaveManager() = default;

std::string SaveManager::SlotFileName(int32_t slot, const std::string& base_name) {
  if (slot == 0) return base_name;
  char number[16];
  std::snprintf(number, sizeof number, "%.2i", slot);
  return base_name + number + ".sav";
}

std::string SaveManager::FullPath(const std::string& name) const {
  std::string path = GetExecutableFolderUtf8() + name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void SaveManager::Reset() {
  cache_.clear();
  loaded_.clear();
  missing_.clear();
}

SaveState& SaveManager::CachedState(const std::string& path) {
  std::unique_ptr<SaveState>& entry = cache_[path];
  if (entry == nullptr) entry = std::make_unique<SaveState>();
  return *entry;
}

bool SaveManager::MarkedLoaded(const std::string& path) const {
  auto found = loaded_.find(path);
  return found != loaded_.end() && found->second;
}

bool SaveManager::MarkedMissing(const std::string& path) const {
  auto found = missing_.find(path);
  return found != missing_.end() && found->second;
}

bool SaveManager::RefusedWhileGameDataUnread(const std::string& path, bool every_time) {
  using namespace save_manager_detail;
  // Without the game's own "Game.dat" its title is not known: nothing tells whether a save is
  // this game's or another's, and a save written now would carry a title that is not the game's.
  if (!GetBasicData().unreadable) return false;
  if (every_time || told_unread_.insert(path).second) {
    Report(Text("【セーブエラー】"),
           Text("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), path);
  }
  return true;
}

int SaveUnderWay() { return save_manager_detail::saves_under_way.load() != 0 ? 1 : 0; }

bool SaveManager::Save(int32_t slot, bool copy_live, const std::string& base_name) {
  using namespace save_manager_detail;
  if (ReplayMode != 0) return true;
  const save_manager_detail::SaveUnderWay under_way;
  const std::string name = SlotFileName(slot, base_name);
  // Only names inside the game folder are written (an absolute path, a drive, ".." or a link
  // that leads out are refused); test play says why.
  const std::optional<std::string> checked = CheckedGamePath(name);
  if (!checked && WrittenInside(name)) {
    ReportOutsideGameFolder(name);
    return false;
  }
  if (!checked) {
    if (TestPlayRunning()) {
      Report(Text("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             Text("ゲームフォルダ外部にはファイル出力できません。"), Location());
    }
    return false;
  }
  const std::string path = FullPath(name);
  if (RefusedWhileGameDataUnread(path, copy_live)) return false;
  SaveState& state = CachedState(path);
  if (copy_live) {
    for (int k = 0; k < kSaveSectionKinds; ++k) {
      if (SaveSectionState* part = state.section(static_cast<SaveSectionId>(k))) part->CopyFromLive();
    }
    CopySystemState(GetSystemState(), state.system_state);
    CopyDatabaseContents(VariableDatabase(), state.variable_database);
  }
  if (!WriteImage(state, path, *checked)) return false;
  GetSystemState().last_slot = slot;
  loaded_[path] = true;
  missing_[path] = false;
  return true;
}

bool SaveManager::WriteImage(SaveState& state, const std::string& path, const std::string& checked) {
  using namespace save_manager_detail;
  BinaryCursor& cursor = SaveCursor();
  CursorImage release;
  const std::string title = GetBasicData().texts.empty() ? std::string() : GetBasicData().texts[0];
  auto write_pass = [&] {
    cursor.overrun = false;
    cursor.position = kSaveHeaderBytes;
    cursor.WriteByte(kSaveImageMarker);
    WriteSaveTextInt16(cursor, title);
    cursor.WriteInt16(static_cast<int16_t>(kSaveVersion));
    state.WriteSections(cursor);
    cursor.WriteByte(kSaveImageMarker);
  };
  cursor.Release();
  cursor.measure_only = true;
  write_pass();
  const int32_t n = cursor.position;
  // The kept buffer holds the bytes of an earlier save; only bytes past its size come zeroed.
  // None of them reaches the file: the write pass stores every byte it passes (the cursor
  // moves only by writing), the header is drawn whole below, and a pass that ends short of
  // the measured size leaves zeros after it, as in a fresh buffer.
  const KeepImageBuffer keep;
  std::vector<uint8_t> buffer = std::move(KeptImageBuffer());
  buffer.resize(static_cast<size_t>(n + kRoomAfterImage));
  cursor.Attach(std::move(buffer));
  cursor.measure_only = false;
  write_pass();
  if (cursor.overrun) return false;
  uint8_t* image = cursor.data();
  if (cursor.position < n) std::fill(image + cursor.position, image + n, uint8_t{0});

  // Scramble: three seed bytes from the runtime generator seeded with the time.
  RuntimeRandom& random = MainRuntimeRandom();
  random.Seed(static_cast<uint32_t>(Services().clock->WallTime()));
  uint8_t seeds[3] = {0, 0, 0};
  for (int round = 0; round < 2 && seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0; ++round) {
    for (uint8_t& seed : seeds) seed = static_cast<uint8_t>((random.Draw() >> 4) & 0xFF);
  }
  uint8_t sum = 0;
  CheckDataFile(image, kSaveHeaderBytes, n, 3, seeds, -3, &sum, path);
  for (int i = 0; i < kSaveHeaderBytes; ++i) image[i] = static_cast<uint8_t>((random.Draw() >> 8) & 0xFF);
  for (int k = 0; k < 3; ++k) image[kSeedOffsets[k]] = seeds[k];
  image[kSumOffset] = sum;
  image[kZeroOffset] = 0;
  image[kUtf8Offset] = kUtf8Mark;

  // The game folder becomes the current folder and the save's folders are made in it. The
  // steps below go through the game folder's descriptor, so a folder that cannot be entered
  // changes nothing for them.
  CreateGameFolders(checked);
  const bool entered = ::chdir(GetExecutableFolderUtf8().c_str()) == 0;
  (void)entered;
  const SaveFolderHold hold(path, checked);
  SaveFileLayer& files = GetSaveFileLayer();
  const std::string folder = FolderOf(path);
  const int64_t free_bytes = files.FreeBytes(folder);
  if (free_bytes >= 0 && free_bytes < static_cast<int64_t>(n) - kSaveTrailingAllowance) {
    Report(Text("セーブ処理エラー：ハードディスク容量が足りませんでした"),
           Text("不要なデータを削除して、ファイル容量を増やしてください"), std::string());
    return false;
  }

  // A new file beside the target, renamed over it once its bytes are on the disk: an
  // interrupted save leaves the previous one whole.
  std::string temp_path;
  files.RemoveLeftTemporaries(folder, StemOf(path));
  const int file = files.CreateTemporary(folder, StemOf(path), temp_path);
  bool written = file >= 0;
  if (written) {
    written = files.WriteAll(file, image, static_cast<size_t>(n)) && files.Sync(file);
    written = files.Close(file) && written;
    written = written && files.Rename(temp_path, path);
    if (!written) files.Remove(temp_path);
  }
  if (!written) {
    Report(Text("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
           std::string());
    return false;
  }
  files.SyncFolder(folder);
  return true;
}

bool SaveManager::CheckHeader() {
  using namespace save_manager_detail;
  BinaryCursor& cursor = SaveCursor();
  std::string title;
  int16_t version = 0;
  if (!ReadSaveTextInt16(cursor, title, SaveEscapes::kKeep) || !cursor.ReadInt16(version)) {
    cursor.overrun = true;
    return false;
  }
  SaveImageTextForm().version = version;
  const std::string own_title = GetBasicData().texts.empty() ? std::string() : GetBasicData().texts[0];
  const char* detail = nullptr;
  std::string detail_text;
  if (title != own_title) {
    detail_text = FillMessage(
        Text("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"), {title});
    detail = detail_text.c_str();
  } else if (version > kSaveVersion) {
    detail_text = Text("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
                       "読み込めないためセーブファイル名を変更します。");
    detail = detail_text.c_str();
  }
  if (detail == nullptr) return true;
  const std::string renamed = RenameGameFileWithSuffix(last_file_, ".anotherGame");
  Report(Text("【セーブエラー】"), detail_text,
         FillMessage(Text("ファイル 「%s」 を削除して下さい"), {renamed.empty() ? last_file_ : renamed}));
  return false;
}

// Reads and checks a whole image into state. Nothing outside state and the manager's maps
// changes, apart from the renames and reports of a damaged or foreign file.
bool SaveManager::ReadImage(const std::string& path, SaveState& state, bool& sum_failed) {
  sum_failed = false;
  std::vector<uint8_t> bytes;
  const FileLoad loaded = LoadGameFile(path, bytes);
  missing_[path] = loaded == FileLoad::kCannotOpen;
  if (loaded == FileLoad::kCannotOpen) return false;
  // A file there that cannot be read whole (longer than any whole-file read takes, or a read cut
  // short) is a damaged save, not a missing one.
  if (loaded != FileLoad::kLoaded) {
    save_manager_detail::ReportDamaged(path);
    return false;
  }
  return ParseImage(std::move(bytes), path, state, &sum_failed);
}

bool SaveManager::ParseImage(std::vector<uint8_t> bytes, const std::string& path, SaveState& state,
                             bool* sum_failed) {
  using namespace save_manager_detail;
  if (sum_failed != nullptr) *sum_failed = false;
  BinaryCursor& cursor = SaveCursor();
  CursorImage release;
  const int32_t n = static_cast<int32_t>(bytes.size());
  uint8_t seeds[3] = {0, 0, 0};
  uint8_t check = 0;
  bool utf8 = false;
  if (n >= kSaveHeaderBytes) {
    for (int k = 0; k < 3; ++k) seeds[k] = bytes[static_cast<size_t>(kSeedOffsets[k])];
    check = bytes[kSumOffset];
    utf8 = bytes[kUtf8Offset] == kUtf8Mark;
    CheckDataFile(bytes.data(), kSaveHeaderBytes, n, 3, seeds, 0, nullptr, path);
  }
  cursor.Attach(std::move(bytes));
  cursor.overrun = false;
  cursor.measure_only = false;
  cursor.position = kSaveHeaderBytes;
  cursor.utf8 = utf8 ? 1 : 0;
  SaveImageTextForm().utf8 = utf8;
  SaveImageTextForm().version = kSaveVersion;

  // An image that ends before a marker, or holds a wrong one, is damaged as one whose
  // sections run short.
  uint8_t marker = 0;
  if (!cursor.ReadByte(marker) || marker != kSaveImageMarker) {
    ReportDamaged(path);
    return false;
  }
  if (!CheckHeader()) {
    if (cursor.overrun) ReportDamaged(path);
    return false;
  }

  if (!state.ReadSections(cursor) || cursor.overrun || cursor.position < n - kSaveTrailingAllowance ||
      !cursor.ReadByte(marker) || marker != kSaveImageMarker) {
    cursor.overrun = true;
    ReportDamaged(path);
    return false;
  }
  if (seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0) {
    if (DataByteSum(cursor.data(), kSaveHeaderBytes, cursor.position) != check) {
      // Renames the file, reports the tampered file and ends the program.
      if (sum_failed != nullptr) *sum_failed = true;
      CheckDataFile(cursor.data(), kSaveHeaderBytes, cursor.position, 0, seeds, 3, &check, path);
      return false;
    }
  }
  return true;
}

bool SaveManager::Load(int32_t slot, bool apply_live, bool as_replay, const std::string& base_name) {
  using namespace save_manager_detail;
  const std::string name = SlotFileName(slot, base_name);
  const std::string path = FullPath(name);
  if (RefusedWhileGameDataUnread(path, apply_live || as_replay)) return false;
  if (!apply_live && !as_replay) {
    if (MarkedLoaded(path)) return true;
    if (MarkedMissing(path)) return false;
  }
  last_file_ = path;
  // A slot file that is a link out of the game folder is refused as a folder that leads out.
  if (!CheckedGamePath(name)) {
    ReportOutsideGameFolder(name);
    missing_[path] = true;
    return false;
  }

  if (apply_live) {
    // A load into the running game is read and checked whole into a state of its own; the
    // frame step applies it once no interpreter runs.
    auto staging = std::make_unique<SaveState>();
    staging->live_load = true;
    bool sum_failed = false;
    if (!ReadImage(path, *staging, sum_failed)) return false;
    if (staging->variable_database.TypeCount() == 0) {
      Report(Text("可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断"), Location(),
             std::string());
      return false;
    }
    staging->system_state.saved_image = 1;
    pending_ = std::move(staging);
    pending_slot_ = slot;
    return true;
  }

  SaveState& state = CachedState(path);
  state.ResetParts();
  bool sum_failed = false;
  if (!ReadImage(path, state, sum_failed)) {
    if (!sum_failed) state.ResetParts();
    loaded_[path] = false;
    return false;
  }
  state.system_state.saved_image = 1;
  loaded_[path] = true;
  if (as_replay) {
    GetSceneState().scene_index = 0;
    ReplayMode = 1;
    ReplayEnded = 0;
    GetInputReplay() = state.replay;
  }
  return true;
}

void SaveManager::DiscardPendingLoad() { pending_.reset(); }

bool SaveManager::CommitPendingLoad() {
  if (pending_ == nullptr) return false;
  std::unique_ptr<SaveState> staged = std::move(pending_);
  ShellNeighbours& steps = GetShellNeighbours();
  SceneState& scene = GetSceneState();
  scene.running_interpreter.Clear();
  steps.StopMusicAndSound();
  ReleaseGraphicCells();
  steps.ReleaseAllGraphs();
  scene.CreateScreens();
  scene.restart_byte = 1;
  steps.ClearFontCacheAndReloadIcons();
  if (TestPlayRunning()) steps.ReloadCommonEvents();
  steps.ClearSoundRequests();
  LoadDatabases(true);
  BuildDatabaseNameIndex();

  // The parts in the image's order; the system state goes between the map and the variables.
  if (SaveSectionState* map = staged->section(SaveSectionId::kMap)) map->CommitToLive();
  SystemState& system = GetSystemState();
  system = std::move(staged->system_state);
  const int32_t frame_skip = std::clamp(GetGameIniSettings().frame_skip, 0, 2);
  system.frame_skip = frame_skip;
  system.speed_factor = frame_skip == 0 ? 1.0f : frame_skip == 1 ? 0.5f : 0.25f;
  if (SaveSectionState* variables = staged->section(SaveSectionId::kVariables)) variables->CommitToLive();
  if (SaveSectionState* party = staged->section(SaveSectionId::kParty)) party->CommitToLive();
  if (SaveSectionState* pictures = staged->section(SaveSectionId::kPictures)) pictures->CommitToLive();
  MoveDatabaseContents(staged->variable_database, VariableDatabase());

  steps.RefreshLoadedWorld();
  scene.LoadTransitionGraphic(system.transition_graphic, system.transition_value, system.transition_byte);
  steps.SetFontFaces(system.font_faces);
  if (!TestPlayRunning()) scene.overlay_toggle = -10;
  if (staged->replay_stored()) GetInputReplay() = staged->replay;
  system.last_slot = pending_slot_;
  Reset();
  return true;
}

int32_t SaveManager::ReadSlotNumber(int32_t slot, int32_t variable_id, const std::string& base_name) {
  if (slot < 0) return 0;
  if ((variable_id >= 1100000 && variable_id <= 1199999) || (variable_id >= 1600000 && variable_id <= 1699999)) {
    return 0;
  }
  if (!Load(slot, false, false, base_name)) return 0;
  VariableSaveSection* variables = CachedState(FullPath(SlotFileName(slot, base_name))).variables();
  return variables != nullptr ? variables->GetNumber(variable_id) : 0;
}

std::string SaveManager::ReadSlotText(int32_t slot, int32_t variable_id, const std::string& base_name) {
  if (slot < 0) return MessageCatalog::TextUtf8("ERROR -1番目以下のデータを読みに行っています");
  if (variable_id >= 1600000 && variable_id <= 1699999) return std::string();
  if (!Load(slot, false, false, base_name)) return std::string();
  VariableSaveSection* variables = CachedState(FullPath(SlotFileName(slot, base_name))).variables();
  return variables != nullptr ? variables->GetString(variable_id) : std::string();
}

namespace save_manager_detail {

bool SlotWriteIgnored(int32_t id) {
  return (id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999);
}

}  // namespace save_manager_detail

void SaveManager::WriteSlotNumber(int32_t slot, int32_t variable_id, int32_t value, const std::string& base_name) {
  if (save_manager_detail::SlotWriteIgnored(variable_id)) return;
  if (RefusedWhileGameDataUnread(FullPath(SlotFileName(slot, base_name)), false)) return;
  SaveState& state = SlotStateForWrite(slot, base_name);
  if (VariableSaveSection* variables = state.variables()) variables->SetNumber(variable_id, value);
  Save(slot, false, base_name);
}

void SaveManager::WriteSlotText(int32_t slot, int32_t variable_id, const std::string& text,
                                const std::string& base_name) {
  if (save_manager_detail::SlotWriteIgnored(variable_id)) return;
  if (RefusedWhileGameDataUnread(FullPath(SlotFileName(slot, base_name)), false)) return;
  SaveState& state = SlotStateForWrite(slot, base_name);
  if (VariableSaveSection* variables = state.variables()) variables->SetString(variable_id, text);
  Save(slot, false, base_name);
}

SaveState& SaveManager::SlotStateForWrite(int32_t slot, const std::string& base_name) {
  Load(slot, false, false, base_name);
  const std::string path = FullPath(SlotFileName(slot, base_name));
  SaveState& state = CachedState(path);
  if (!MarkedLoaded(path)) state.ResetParts();
  return state;
}

}  // namespace engine
