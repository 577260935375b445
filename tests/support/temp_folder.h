#pragma once
// A fresh temporary folder for one test, removed with everything in it when the object dies.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes a file below the folder (creating its parents) and returns its full path.
  std::filesystem::path Write(std::string_view relative, std::string_view bytes) const;

  // Reads a whole file below the folder; empty when it does not exist.
  std::string Read(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
