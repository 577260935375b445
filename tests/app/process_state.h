#pragma once
// What one end-to-end run hands the next in the same test process: its environment, working
// folder, open descriptors, child processes, signal handling and mask, file mode mask, and the
// entries of the run's temporary folder. CTest runs the end-to-end program in shards, each a part
// of the runs in a shuffled order; process_state_guard.cpp checks after every run that none of
// this changed, so that a run that leaves something behind fails itself, whatever runs next.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace process_state {

struct ProcessState {
  std::vector<std::string> environment;      // "NAME=value", sorted
  std::string working_folder;
  std::map<int, std::string> descriptors;    // each open descriptor and what it refers to
  std::vector<std::string> children;         // "pid command state" of each child process
  std::vector<std::string> signal_handling;  // "signal handler flags" of each signal not at its default
  std::string blocked_signals;               // the calling thread's mask
  mode_t file_mode_mask = 0;
  std::vector<std::string> temporary_entries;  // every path under TMPDIR, relative, sorted
};

ProcessState Take();

// One line for each difference, naming what changed; none when the two are alike.
std::vector<std::string> Changes(const ProcessState& before, const ProcessState& after);

}  // namespace process_state
