#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace testsupport::temp_folder_detail {

// The folders alive in this process. A process that ends through exit() while a folder is
// alive (a death test's child, which runs the test again and never returns from it) removes
// them when its statics end. A forked child inherits the list but leaves its parent's
// folders alone.
class LiveFolders {
 public:
  ~LiveFolders() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [owner, path] : folders_) {
      std::error_code ignored;
      if (owner == getpid()) std::filesystem::remove_all(path, ignored);
    }
  }
  void Add(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.emplace_back(getpid(), path);
  }
  void Remove(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < folders_.size(); ++i) {
      if (folders_[i].second == path) {
        folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<pid_t, std::filesystem::path>> folders_;
};

LiveFolders& Live() {
  static LiveFolders folders;
  return folders;
}

}  // namespace testsupport::temp_folder_detail

namespace testsupport {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  temp_folder_detail::Live().Add(path_);
}

TempFolder::~TempFolder() {
  temp_folder_detail::Live().Remove(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(std::string_view relative, std::string_view bytes) const {
  std::filesystem::path full = path_ / std::filesystem::path(std::string(relative));
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full;
}

std::string TempFolder::Read(std::string_view relative) const {
  std::ifstream in(path_ / std::filesystem::path(std::string(relative)), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
