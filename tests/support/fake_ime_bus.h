#pragma once
// A desktop input method for tests: a private message bus (the system's bus daemon, started for
// the test and ended with it) with an input-method service of the test's own on it. The
// player's bus client finds it through IBUS_ADDRESS. When a client's input context takes the
// focus the first time, and whenever it is reset, the service shows a composition of three
// clauses with twelve candidates; when it takes the focus again it commits the converted text
// and clears both.
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakeImeBus {
 public:
  FakeImeBus();
  ~FakeImeBus();
  FakeImeBus(const FakeImeBus&) = delete;
  FakeImeBus& operator=(const FakeImeBus&) = delete;

  // False when no bus could be started (no daemon on this machine).
  bool Running() const { return !address_.empty(); }
  // For IBUS_ADDRESS.
  const std::string& Address() const { return address_; }

  // What the service shows: the composition's clauses (UTF-8), the clause being converted and
  // the cursor (characters), the candidates, the selected one, the page size, and what it commits.
  static const std::vector<std::string>& Clauses();
  static constexpr int kConvertedClause = 1, kCursor = 3, kSelection = 7, kPageSize = 5;
  static const std::vector<std::string>& Candidates();
  static const char* Committed();

  // The methods called on the service so far, in order ("SetCapabilities" with the capabilities
  // set, as "SetCapabilities 13").
  std::vector<std::string> Calls();

  struct Service;  // the service's thread state

 private:
  void Serve();

  std::string address_;
  int daemon_pid_ = -1;
  std::thread thread_;
  Service* service_ = nullptr;
};

}  // namespace testsupport
