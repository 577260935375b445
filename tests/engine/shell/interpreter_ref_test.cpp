#include "engine/shell/interpreter_ref.h"

#include <gtest/gtest.h>

#include <memory>

namespace interpreter_ref_test {

// A handle that stands for an interpreter (the interpreter itself is not built here); nothing
// reads through it.
engine::InterpreterHandle StandIn() {
  auto token = std::make_shared<int>(0);
  return engine::InterpreterHandle(token, reinterpret_cast<engine::EventInterpreter*>(token.get()));
}

TEST(InterpreterRef, ResolvesToNothingOnceTheInterpreterIsGone) {
  engine::InterpreterRef none;
  EXPECT_FALSE(none.Refers());
  EXPECT_EQ(none.Resolve(), nullptr);

  engine::InterpreterHandle owner = StandIn();
  engine::InterpreterRef ref = owner;
  EXPECT_TRUE(ref.Refers());
  EXPECT_EQ(ref.Resolve(), owner);
  engine::InterpreterRef copy = ref;
  owner.reset();
  EXPECT_FALSE(ref.Refers());
  EXPECT_EQ(ref.Resolve(), nullptr);
  EXPECT_EQ(copy.Resolve(), nullptr);

  owner = StandIn();
  ref = owner;
  ref.Clear();
  EXPECT_EQ(ref.Resolve(), nullptr);
  EXPECT_NE(owner, nullptr);
}

}  // namespace interpreter_ref_test
