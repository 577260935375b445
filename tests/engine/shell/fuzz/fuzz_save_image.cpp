// A whole save image from arbitrary bytes, read and checked into a staging state: the reader
// must refuse or accept, never read out of bounds, size a list by a count the bytes cannot hold
// or touch the running game. Reports are dropped and renames fail (the file's name leads
// nowhere). A data root with the variable database's project file lets images reach the replay
// record, the end marker and the sum.
//
// An image whose sum fails ends the program. That end runs as the player runs it, in a child
// process forked at the moment the end is asked for: the request unwinds every call of the read
// to the run around it, which leaves with the request's exit code. Anything else (a crash on the
// way, a call that swallows the request, another code) fails this target, in the parent, which
// goes on fuzzing otherwise. A fork costs more than a read, and the end takes the same way out
// of the read whatever the image held, so the first end of a run and every 16th after it run in
// a child; the others return, as a test's end does, and the read goes on.
#include <sanitizer/common_interface_defs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/game/engine.h"
#include "engine/shell/program_end.h"
#include "engine/shell/save_manager.h"
#include "tests/support/database_writer.h"
#include "tests/support/temp_folder.h"

namespace {

// A child's exit codes that no end asks for.
constexpr int kEndReturned = 120;   // the player's end returned to its caller
constexpr int kChildCrashed = 121;  // a sanitizer found a fault in the child
constexpr int kEndsPerChild = 16;

// Reports dropped; the end of the process run in a child by the player's own end.
class EndInAChild final : public engine::DataServices {
 public:
  explicit EndInAChild(engine::DataServices& play) : play_(play) {}
  void ReportError(const std::string&, const std::string&, const std::string&) override {}
  int MessageBox(const std::string&, const std::string&, int) override { return 0; }
  std::string ErrorLocation() override { return std::string(); }
  void EndProcess(int code) override {
    if (ends_++ % kEndsPerChild != 0) return;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // A fault the sanitizer reports in the child ends it with a code of its own.
      __sanitizer_set_death_callback([] { _exit(kChildCrashed); });
      play_.EndProcess(code);
      _exit(kEndReturned);
    }
    if (child < 0) return;  // no child to be had: the read goes on as if the end had returned
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == code) return;
    std::fprintf(stderr, "the end of the program asked with code %d did not end as asked: %s %d\n", code,
                 WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::abort();
  }

 private:
  engine::DataServices& play_;
  long ends_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine* const wired = [] {
    auto* e = new engine::Engine;  // the engine's services and records, for the whole run
    engine::DataServices& play = *engine::Services().data;
    engine::Services().data = new EndInAChild(play);  // kept for the whole run
    engine::GetBasicData().texts[0] = "Fuzz";
    static testsupport::TempFolder folder;
    testsupport::DbTypeDefinition type;
    type.name = "T";
    type.item_names = {"n"};
    folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({type}));
    engine::SetDataRoot(folder.path().string() + "/Data/");
    return e;
  }();
  (void)wired;
  const std::optional<int> ended = engine::RunUntilProgramEnd([&] {
    engine::SaveState staging;
    staging.live_load = true;  // read as a load into the game, which changes maps
    engine::GetSaveManager().ParseImage(std::vector<uint8_t>(data, data + size), "/nonexistent/fuzz.sav", staging);
  });
  // Only a child gets here with an end: the request has unwound the read. It leaves with the
  // code at once, past the fuzzer's own exit handler, which takes any exit during a run for a
  // failure.
  if (ended) _exit(*ended);
  return 0;
}
