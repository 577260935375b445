#pragma once
// The end of the program asked from inside a run: a damaged data or save file, a database that
// cannot be read, a restart that has started the program anew. The request unwinds every call
// between it and the top of the run, which then shuts the program down as any end does (every
// thread stopped, "Game.ini" and the logs written) and leaves with the request's exit code.
// Ending the process where the request is made would destroy the process's records while the
// media layer's threads still run on them.
#include <functional>
#include <optional>

namespace engine {

// What RequestProgramEnd throws. Not a std::exception, so that no handler meant for failures
// takes it on the way up.
class ProgramEndRequest {
 public:
  explicit ProgramEndRequest(int code) : code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Asks for the end of the program with the exit code: unwinds to the enclosing
// RunUntilProgramEnd. Main thread only; a run must enclose the call.
[[noreturn]] void RequestProgramEnd(int code);

// Runs `run`: the exit code of the end it asked for, or nothing when it returned.
std::optional<int> RunUntilProgramEnd(const std::function<void()>& run);

}  // namespace engine
