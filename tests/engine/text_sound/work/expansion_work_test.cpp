// How many bytes the text expansion takes from the allocator, counted by the operator new of
// this program: a reference to a value longer than the room left must not copy the value, so
// that an expansion's memory traffic is bounded by the bound, not by the values it names.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/engine_test_environment.h"

OSTEL_ENGINE_TEST_ENVIRONMENT();

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocated{0};
}  // namespace

// The replacements of the allocation functions: malloc and free behind a count.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocated.fetch_add(size, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace expansion_work_test {

constexpr size_t kMiB = size_t{1} << 20;

std::string Times(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() + unit.size() <= bytes) text += unit;
  return text;
}

class ExpansionWork : public events_test_support::InterpreterTest {
 protected:
  // The bytes allocated while `text` is expanded in common event 0, the second time: the
  // expansion keeps its working buffers from the first.
  static size_t Allocated(const std::string& text) {
    engine::TextExpansionSettings settings;
    settings.common_event_id = 0;
    EXPECT_EQ(engine::ExpandTextCodes(text, settings).size(), text.size() + kMiB) << "not cut at the bound";
    g_allocated = 0;
    g_counting = true;
    const std::string expanded = engine::ExpandTextCodes(text, settings);
    g_counting = false;
    return g_allocated;
  }
};

// Texts whose references name values of 8 MiB (a common event's text slot, a system string, a
// database cell and a data name, each read where it is kept), a megabyte of references to one
// (in a second pass), or values that codes read through and swallow: each expansion takes from
// the allocator its result, of at most its bound, and no more than 4 KiB besides. Copying the
// values would take 8 MiB a reference.
TEST_F(ExpansionWork, ReferencesToLongValuesCopyOnlyWhatFits) {
  engine::VariableStore& store = engine::GetVariableStore();
  const std::string eight(8 * kMiB, 'a');
  store.SetString(15000005, nullptr, eight);
  store.SetString(9900020, nullptr, eight);
  store.SetString(1000000001, nullptr, eight);  // user database type 0, data 0, item 1 (a text)
  store.SetString(3000002, nullptr, Times("\\cself[5]", kMiB));
  store.SetString(3000003, nullptr, std::string(9 * kMiB / 10, ' ') + "x");
  const struct {
    const char* name;
    std::string text;
    int32_t name_mode;  // 1: the data names of type 0 are their first texts
  } cases[] = {
      {"a message of 14 bytes", "\\udb[0:0]\\s[2]", 0},
      {"a system string", Times("\\sysS[20]", 4096), 0},
      {"a database cell", Times("\\udb[0:0:1]", 4096), 0},
      {"a data name", Times("\\udb[0:0]", 4096), 1},
      {"codes reading through values", Times("\\s[\\cself[5]", 4096), 0},
      {"numbers read through values", Times("\\s[\\s[3]", 4096), 0},
  };
  for (const auto& c : cases) {
    engine::UserDatabase().type_data[0].name_mode = c.name_mode;
    EXPECT_LE(Allocated(c.text), c.text.size() + kMiB + 4096) << c.name;
  }
}

}  // namespace expansion_work_test
