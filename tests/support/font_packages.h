#pragma once
// The font files of the font packages the project installs (scripts/packages.txt), so that
// tests see those fonts and no others, whatever else the machine has.
#include <string>
#include <vector>

namespace testsupport {

// From OSTEL_FONT_FILES when set (as ctest and scripts/test set it), else from the package
// manager's lists.
std::vector<std::string> PackageFontFiles();
// The full path of the package font file with this file name ("DejaVuSans.ttf"), or empty.
std::string PackageFontFile(const std::string& file_name);
// Makes the platform's font set exactly the package files (private files stay).
void UsePackageFonts();

}  // namespace testsupport
