#pragma once
// A path in the temporary folder that belongs to this process alone, so that two benchmark runs
// on one machine never write, read or remove each other's files.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench_support {

inline std::filesystem::path ProcessTempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
}

}  // namespace bench_support
