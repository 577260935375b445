#pragma once
// Results of the outside tools (ffmpeg, sox, convert, ...) that make and decode test fixtures,
// kept in the folder OSTEL_TOOL_CACHE names so that each distinct fixture is made once: the test
// programs, their shards and the build stages of one run all make the same movies and sounds.
//
// A result is found by a SHA-256 over the command as written (with its placeholders, not the
// paths put in them), the identity of every program the command starts (its path on PATH, size
// and modification time), the extension of every input and output file and the bytes of every
// input. A result found is copied to the outputs (or returned) without starting any process; a
// command run is stored only when it succeeded, under a unique name first and then renamed into
// place, so that processes running side by side never read a half-written entry. Without
// OSTEL_TOOL_CACHE (or with it empty) every call runs its command.
//
// Commands name their files by placeholders: {in0}, {in1}, ... for `inputs` and {out0}, {out1},
// ... for `outputs`, each replaced by the path in single quotes.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Runs `command` through the shell (std::system) to make `outputs` from `inputs`, or copies a
// stored result of the same command over the same input bytes; true when the command exited with
// status 0 and made every output (or a stored result was copied).
bool MakeWithTool(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                  const std::vector<std::filesystem::path>& outputs);

// MakeWithTool with the command's standard output and error thrown away.
bool MakeQuietlyWithTool(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs);

// Runs `command` through the shell and returns what it wrote to its standard output, or the
// stored output of the same command over the same input bytes; `ok` receives whether the command
// exited with status 0 (or a stored output was found).
std::string ToolOutput(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                       bool* ok = nullptr);

}  // namespace testsupport
