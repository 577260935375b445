/*
 * Finds the font files that tests may use and hands them to the platform's font set. The list
 * comes from an environment variable or, failing that, from the package manager, and both go
 * through the same line splitting and suffix filter. The list is rebuilt on each call.
 */
#include "tests/support/font_packages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gdi/font_system.h"

namespace testsupport {

std::vector<std::string> PackageFontFiles() {
  std::vector<std::string> files;
  std::string listing;
  // A variable that is set but empty counts as unset.
  if (const char* listed = std::getenv("OSTEL_FONT_FILES"); listed != nullptr && listed[0] != 0) {
    listing = listed;
    std::replace(listing.begin(), listing.end(), ':', '\n');
  } else if (FILE* pipe = popen("dpkg -L fonts-dejavu-core fonts-ipafont-gothic fonts-ipafont-mincho "
                                "fonts-nanum fonts-wqy-microhei 2>/dev/null", "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) listing.append(buffer, n);
    pclose(pipe);
  }
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    // The last line may lack a newline.
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    const auto ends_with = [&](const char* suffix) {
      const std::string s = suffix;
      return line.size() > s.size() && line.compare(line.size() - s.size(), s.size(), s) == 0;
    };
    if (ends_with(".ttf") || ends_with(".ttc") || ends_with(".otf")) files.push_back(line);
  }
  // Sorting brings equal paths together, which std::unique needs to drop duplicates.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::string PackageFontFile(const std::string& file_name) {
  for (const std::string& file : PackageFontFiles()) {
    // The slash makes the whole file name match, so "Sans.ttf" does not find "DejaVuSans.ttf". The
    // size test keeps the subtraction from wrapping.
    if (file.size() > file_name.size() &&
        file.compare(file.size() - file_name.size() - 1, std::string::npos, "/" + file_name) == 0) {
      return file;
    }
  }
  return {};
}

void UsePackageFonts() {
  const std::vector<std::string> files = PackageFontFiles();
  platform::SetFontSetFiles(&files);
}

}  // namespace testsupport
