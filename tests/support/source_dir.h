#pragma once
// The project's source folder, for tests that read checked-in files (golden images, sources).
namespace testsupport {

const char* SourceDir();

}  // namespace testsupport
