#include "engine/shell/save_manager.h"

namespace engine {

SaveState::SaveState() = default;
SaveState::~SaveState() = default;
void SaveState::ResetParts() {}
VariableSaveSection* SaveState::variables() { return nullptr; }
void SaveState::WriteSections(BinaryCursor&) {}
bool SaveState::ReadSections(BinaryCursor&) { return false; }

int SaveFileLayer::CreateTemporary(const std::string&, const std::string&, std::string&) { return -1; }
bool SaveFileLayer::WriteAll(int, const uint8_t*, size_t) { return false; }
bool SaveFileLayer::Sync(int) { return false; }
bool SaveFileLayer::Close(int) { return false; }
bool SaveFileLayer::Rename(const std::string&, const std::string&) { return false; }
bool SaveFileLayer::SyncFolder(const std::string&) { return false; }
void SaveFileLayer::Remove(const std::string&) {}
int64_t SaveFileLayer::FreeBytes(const std::string&) { return -1; }

SaveFileLayer& GetSaveFileLayer() {
  static SaveFileLayer layer;
  return layer;
}
void SetSaveFileLayer(SaveFileLayer*) {}

SaveManager::SaveManager() = default;
SaveManager::~SaveManager() = default;
std::string SaveManager::SlotFileName(int32_t, const std::string& base_name) { return base_name; }
bool SaveManager::Save(int32_t, bool, const std::string&) { return false; }
bool SaveManager::Load(int32_t, bool, bool, const std::string&) { return false; }
bool SaveManager::CheckHeader() { return false; }
bool SaveManager::CommitPendingLoad() { return false; }
void SaveManager::DiscardPendingLoad() { pending_.reset(); }
int32_t SaveManager::ReadSlotNumber(int32_t, int32_t, const std::string&) { return 0; }
std::string SaveManager::ReadSlotText(int32_t, int32_t, const std::string&) { return std::string(); }
void SaveManager::WriteSlotNumber(int32_t, int32_t, int32_t, const std::string&) {}
void SaveManager::WriteSlotText(int32_t, int32_t, const std::string&, const std::string&) {}
void SaveManager::Reset() {}
SaveState& SaveManager::CachedState(const std::string& path) {
  std::unique_ptr<SaveState>& entry = cache_[path];
  if (entry == nullptr) entry = std::make_unique<SaveState>();
  return *entry;
}
bool SaveManager::MarkedLoaded(const std::string&) const { return false; }
bool SaveManager::MarkedMissing(const std::string&) const { return false; }
bool SaveManager::WriteImage(SaveState&, const std::string&) { return false; }
bool SaveManager::ReadImage(const std::string&, SaveState&, bool&) { return false; }
std::string SaveManager::FullPath(const std::string& name) const { return name; }

}  // namespace engine
