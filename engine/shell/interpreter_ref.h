#pragma once
// InterpreterRef: what keeps an interpreter across frames without owning it (the scene record's
// running interpreter, the message windows, the downloader). It resolves to nothing once the
// interpreter it names is gone, so a stale one is never followed.
#include <memory>

#include "engine/data/service_types.h"

namespace engine {

class InterpreterRef {
 public:
  InterpreterRef() = default;
  InterpreterRef(const InterpreterHandle& interpreter) : interpreter_(interpreter) {}  // NOLINT

  // The interpreter while it exists; null once it is gone or when none was named.
  InterpreterHandle Resolve() const { return interpreter_.lock(); }
  bool Refers() const { return !interpreter_.expired(); }
  void Clear() { interpreter_.reset(); }

 private:
  std::weak_ptr<EventInterpreter> interpreter_;
};

}  // namespace engine
