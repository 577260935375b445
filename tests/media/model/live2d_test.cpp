// The 2D-animation layer: its framework objects, the loader of the core library (over stand-in
// libraries built for the tests) and its shader archive, on the software and device paths.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/heap.h"
#include "media/core/memory.h"
#include "media/model/live2d_framework.h"
#include "media/model/live2d_layer.h"
#include "platform/dynlib/shared_library.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/model/live2d_pack_source.h"
#include "tests/media/model/model_fixture.h"

namespace live2d_test {

using namespace ZiDiv;
using model_fixture::UseGraphicsApi;

// ---- framework objects ----

TEST(Live2DString, HashesAndInlineLimit) {
  struct Case {
    std::string text;
    int32_t hash;
    bool inline_text;
  };
  const Case cases[] = {
      {"", 0, true},
      {"abc", 98274, true},
      {"\xC3\xA9", -2758, true},
      {std::string(62, 'x'), D_csmString::HashOf(std::string(62, 'x').c_str(), 62), true},
      {std::string(63, 'x'), D_csmString::HashOf(std::string(63, 'x').c_str(), 63), false},
      // The one byte 0xFF sums to -1, which is kept as -2.
      {"\xFF", -2, true},
  };
  for (const Case& c : cases) {
    // An independent model of the hash: sum of signed byte i times 31^i modulo 2^32.
    uint32_t model = 0, power = 1;
    for (unsigned char byte : c.text) {
      model += static_cast<uint32_t>(static_cast<int8_t>(byte)) * power;
      power *= 31u;
    }
    if (model == 0xFFFFFFFFu) model = 0xFFFFFFFEu;
    const uint64_t before = GetTrackedAllocTotal();
    D_csmString s(c.text.c_str());
    EXPECT_EQ(s.Length(), static_cast<int>(c.text.size()));
    EXPECT_EQ(s.Hash(), c.hash) << c.text;
    EXPECT_EQ(static_cast<uint32_t>(s.Hash()), model) << c.text;
    EXPECT_EQ(s.IsInline(), c.inline_text) << c.text.size();
    EXPECT_EQ(std::string(s.Chars()), c.text);
    // A 63-byte text takes a block of 64 bytes; shorter ones take none.
    EXPECT_EQ(GetTrackedAllocTotal() - before, c.inline_text ? 0u : 64u) << c.text.size();
  }
  D_csmString empty("");
  empty.MakeEmpty();
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_EQ(empty.Hash(), 0);
}

TEST(Live2DString, CopiesOwnTheirOwnBlocks) {
  const int blocks = GetTrackedAllocCount();
  {
    const std::string long_text(100, 'q');
    auto* original = new D_csmString(long_text.c_str());
    D_csmString copy(*original);
    D_csmString assigned;
    assigned.AssignString(*original);
    EXPECT_NE(copy.Chars(), original->Chars());
    delete original;
    EXPECT_EQ(std::string(copy.Chars()), long_text);
    EXPECT_EQ(std::string(assigned.Chars()), long_text);
    EXPECT_TRUE(copy.MatchesUtf8(long_text.c_str()));
    EXPECT_FALSE(copy.MatchesUtf8(std::string(100, 'r').c_str()));
    // The cached copies follow a change of the text.
    EXPECT_EQ(std::string(copy.NarrowCopy()), long_text);
    EXPECT_EQ(std::u16string(copy.WideCopy()), std::u16string(100, u'q'));
    copy.AssignText("short");
    EXPECT_EQ(std::string(copy.NarrowCopy()), "short");
    EXPECT_EQ(std::u16string(copy.WideCopy()), u"short");
  }
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The narrow copy in the current narrow format (here Shift-JIS, 2 bytes for each 3 of UTF-8) and
// the wide copy in UTF-16: inline below 63 bytes and 127 units, allocating nothing; from there on
// in one block of the copy's own size with its terminator; made once and kept.
TEST(Live2DString, CopiesAreInTheCurrentFormatsInlineBelowTheirLimitsAndInABlockOfTheirSizeAbove) {
  const CharCodeFormat narrow_before = GetCharCodeFormat();
  SetCharCodeFormat(kCharCodeShiftJis);
  auto repeat = [](const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  const std::string a = "\xE3\x81\x82";  // U+3042, 0x82 0xA0 in Shift-JIS
  struct Case {
    std::string text;
    std::string narrow;         // the expected bytes
    uint64_t narrow_block;      // bytes the narrow copy allocates
    size_t wide_units;          // every unit the same
    char16_t wide_unit;
    uint64_t wide_block;
  };
  const Case cases[] = {
      {std::string(62, 'x'), std::string(62, 'x'), 0, 62, u'x', 0},
      {std::string(63, 'x'), std::string(63, 'x'), 64, 63, u'x', 0},
      {repeat(a, 21), repeat("\x82\xA0", 21), 0, 21, u'\u3042', 0},
      {repeat(a, 32), repeat("\x82\xA0", 32), 65, 32, u'\u3042', 0},
      {std::string(126, 'y'), std::string(126, 'y'), 127, 126, u'y', 0},
      {std::string(127, 'y'), std::string(127, 'y'), 128, 127, u'y', 256},
      {repeat(a, 127), repeat("\x82\xA0", 127), 255, 127, u'\u3042', 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    D_csmString s(c.text.c_str());
    uint64_t before = GetTrackedAllocTotal();
    const char* narrow = s.NarrowCopy();
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(GetTrackedAllocTotal() - before, c.narrow_block);
    EXPECT_EQ(std::string(narrow), c.narrow);
    before = GetTrackedAllocTotal();
    const char16_t* wide = s.WideCopy();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(GetTrackedAllocTotal() - before, c.wide_block);
    EXPECT_EQ(std::u16string(wide), std::u16string(c.wide_units, c.wide_unit));
    // Asked again, the copies are the ones made, and nothing more is allocated.
    before = GetTrackedAllocTotal();
    EXPECT_EQ(s.NarrowCopy(), narrow);
    EXPECT_EQ(s.WideCopy(), wide);
    EXPECT_EQ(GetTrackedAllocTotal(), before);
  }
  SetCharCodeFormat(narrow_before);
}

TEST(Live2DJson, SharedValuesAndTheirOperations) {
  const int blocks = GetTrackedAllocCount();
  Live2D_CreateJsonSingletons();
  Live2DJsonSingletons& json = GetLive2DJsonSingletons();
  ASSERT_NE(json.true_value, nullptr);
  ASSERT_NE(json.error_value, nullptr);
  EXPECT_STREQ(json.true_value->TextFormChars(0, 0), "true");
  EXPECT_STREQ(json.false_value->TextFormChars(0, 0), "false");
  EXPECT_STREQ(json.null_value->TextFormChars(0, 0), "D_JsonNullValue");
  EXPECT_TRUE(json.error_value->IsStringKind());
  EXPECT_TRUE(json.error_value->IsErrorKind());
  EXPECT_TRUE(json.error_value->IsSharedValue());
  EXPECT_TRUE(json.null_value->IsNullKind());
  EXPECT_TRUE(json.true_value->MatchesBoolean(true));
  EXPECT_FALSE(json.false_value->MatchesBoolean(true));
  EXPECT_EQ(json.true_value->EmptyTextList(), json.empty_text_list);
  EXPECT_EQ(json.empty_text_list->Size(), 0);
  // The error value keeps its text until a mismatch replaces it.
  EXPECT_EQ(json.true_value->ErrorValueA(0), json.error_value);
  EXPECT_STREQ(json.error_value->TextFormChars(0, 0), "ERROR");
  EXPECT_EQ(json.null_value->MismatchErrorValue(0), json.error_value);
  EXPECT_STREQ(json.error_value->TextFormChars(0, 0), "D_JsonError:type mismatch");
  EXPECT_EQ(json.false_value->ErrorValueB(0), json.error_value);
  EXPECT_STREQ(json.error_value->TextFormChars(0, 0), "D_JsonError:type mismatch");
  // A string value matches the same bytes only.
  const D_csmString same("D_JsonError:type mismatch"), other("D_JsonError:type mismatcH");
  EXPECT_TRUE(json.error_value->MatchesString(same));
  EXPECT_FALSE(json.error_value->MatchesString(other));
  EXPECT_TRUE(json.error_value->MatchesChars("D_JsonError:type mismatch"));
  EXPECT_FALSE(json.true_value->MatchesChars("true"));
  EXPECT_EQ(json.true_value->EchoWordA(17), 17);
  EXPECT_EQ(json.true_value->ZeroWord(), 0);
  Live2D_ReleaseJsonSingletons();
  Live2D_ReleaseJsonSingletons();
  EXPECT_EQ(json.true_value, nullptr);
  Live2DIdTable* table = Live2D_CreateIdTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count, 0);
  Live2D_DeleteIdTable(table);
  Live2D_DeleteIdTable(nullptr);
  Live2D_ReleaseFrameworkSingletons();
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The slots of the JSON values by their names, each asked of the true, false, error and null
// values and of a plain string value "abc": the base behaviour and each class's overrides.
TEST(Live2DJson, EverySlotAnswersAsItsClassSays) {
  const int blocks = GetTrackedAllocCount();
  Live2D_CreateJsonSingletons();
  {
    Live2DJsonSingletons& json = GetLive2DJsonSingletons();
    D_JsonString plain(D_csmString("abc"));
    D_JsonValue* values[5] = {json.true_value, json.false_value, json.error_value, json.null_value, &plain};
    const D_csmString abc("abc"), abd("abd");
    struct Row {
      const char* slot;
      std::string (*ask)(D_JsonValue*);
      std::vector<std::string> expected;  // true, false, error, null, "abc"
    };
    static const D_csmString* g_abc;
    static const D_csmString* g_abd;
    g_abc = &abc;
    g_abd = &abd;
    const Row rows[] = {
        {"TextForm", [](D_JsonValue* v) { return std::string(v->TextForm(0, 0).Chars()); },
         {"true", "false", "ERROR", "D_JsonNullValue", "abc"}},
        {"TextFormNarrow", [](D_JsonValue* v) { return std::string(v->TextFormNarrow(1, 2)); },
         {"true", "false", "ERROR", "D_JsonNullValue", "abc"}},
        {"TextFormWide",
         [](D_JsonValue* v) {
           std::string out;
           for (const char16_t* c = v->TextFormWide(1, 2); *c != 0; ++c) out.push_back(static_cast<char>(*c));
           return out;
         },
         {"true", "false", "ERROR", "D_JsonNullValue", "abc"}},
        {"EchoWordA", [](D_JsonValue* v) { return std::to_string(v->EchoWordA(-7)); }, {"-7", "-7", "-7", "-7", "-7"}},
        {"EchoFloat", [](D_JsonValue* v) { return std::to_string(v->EchoFloat(2.5f)); },
         {"2.500000", "2.500000", "2.500000", "2.500000", "2.500000"}},
        {"BooleanOrGiven", [](D_JsonValue* v) { return std::string(v->BooleanOrGiven(false) ? "1" : "0"); },
         {"1", "0", "0", "0", "0"}},
        {"ZeroWord", [](D_JsonValue* v) { return std::to_string(v->ZeroWord()); }, {"0", "0", "0", "0", "0"}},
        {"EchoWordB", [](D_JsonValue* v) { return std::to_string(v->EchoWordB(9)); }, {"9", "9", "9", "9", "9"}},
        {"EchoWordC", [](D_JsonValue* v) { return std::to_string(v->EchoWordC(11)); }, {"11", "11", "11", "11", "11"}},
        {"EmptyTextList",
         [](D_JsonValue* v) { return std::string(v->EmptyTextList() == GetLive2DJsonSingletons().empty_text_list ? "1" : "0"); },
         {"1", "1", "1", "1", "1"}},
        {"IsErrorKind", [](D_JsonValue* v) { return std::string(v->IsErrorKind() ? "1" : "0"); }, {"0", "0", "1", "0", "0"}},
        {"IsNullKind", [](D_JsonValue* v) { return std::string(v->IsNullKind() ? "1" : "0"); }, {"0", "0", "0", "1", "0"}},
        {"IsBooleanKind", [](D_JsonValue* v) { return std::string(v->IsBooleanKind() ? "1" : "0"); }, {"1", "1", "0", "0", "0"}},
        {"IsKindA", [](D_JsonValue* v) { return std::string(v->IsKindA() ? "1" : "0"); }, {"0", "0", "0", "0", "0"}},
        {"IsStringKind", [](D_JsonValue* v) { return std::string(v->IsStringKind() ? "1" : "0"); }, {"0", "0", "1", "0", "1"}},
        {"IsKindB", [](D_JsonValue* v) { return std::string(v->IsKindB() ? "1" : "0"); }, {"0", "0", "0", "0", "0"}},
        {"IsKindC", [](D_JsonValue* v) { return std::string(v->IsKindC() ? "1" : "0"); }, {"0", "0", "0", "0", "0"}},
        {"MatchesBoolean", [](D_JsonValue* v) { return std::string(v->MatchesBoolean(false) ? "1" : "0"); },
         {"0", "1", "0", "0", "0"}},
        {"MatchesWordA", [](D_JsonValue* v) { return std::string(v->MatchesWordA(0) ? "1" : "0"); }, {"0", "0", "0", "0", "0"}},
        {"MatchesWordB", [](D_JsonValue* v) { return std::string(v->MatchesWordB(0) ? "1" : "0"); }, {"0", "0", "0", "0", "0"}},
        {"MatchesChars", [](D_JsonValue* v) { return std::string(v->MatchesChars("abc") ? "1" : "0"); },
         {"0", "0", "0", "0", "1"}},
        {"MatchesString (same bytes, other bytes)",
         [](D_JsonValue* v) {
           return std::string(v->MatchesString(*g_abc) ? "1" : "0") + (v->MatchesString(*g_abd) ? "1" : "0");
         },
         {"00", "00", "00", "00", "10"}},
        {"IsSharedValue", [](D_JsonValue* v) { return std::string(v->IsSharedValue() ? "1" : "0"); }, {"1", "1", "1", "1", "0"}},
        {"ErrorWithText (answer is the shared error value)",
         [](D_JsonValue* v) {
           return std::string(v->ErrorWithText("ERROR") == GetLive2DJsonSingletons().error_value ? "1" : "0");
         },
         {"1", "1", "1", "1", "1"}},
    };
    for (const Row& row : rows)
      for (int i = 0; i < 5; ++i) EXPECT_EQ(row.ask(values[i]), row.expected[static_cast<size_t>(i)]) << row.slot << " of value " << i;
  }
  Live2D_ReleaseJsonSingletons();
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The id table's delete destroys and frees each id in the slots below its count, passing over
// empty slots; a slot at or past the count is not the table's to free.
TEST(Live2DFramework, DeletingTheIdTableFreesEachIdBelowItsCount) {
  const int blocks = GetTrackedAllocCount();
  Live2DIdTable* table = Live2D_CreateIdTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks + 1);
  EXPECT_EQ(table->slots[0], nullptr);
  EXPECT_EQ(table->slots[kLive2DIdSlots - 1], nullptr);
  // Each id's name is longer than the inline buffer: its destruction frees a block of its own.
  auto make_id = [](const char* name) { return new (ZIDIV_ALLOC(sizeof(D_csmString))) D_csmString(name); };
  const std::string long_name(70, 'n');
  table->slots[0] = make_id(long_name.c_str());
  table->slots[2] = make_id(long_name.c_str());
  D_csmString* outside = make_id(long_name.c_str());
  table->slots[3] = outside;
  table->count = 3;
  EXPECT_EQ(GetTrackedAllocCount(), blocks + 1 + 3 * 2);
  Live2D_DeleteIdTable(table);
  EXPECT_EQ(GetTrackedAllocCount(), blocks + 2);
  outside->~D_csmString();
  ZIDIV_FREE(outside);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The two further singletons: nothing in the player sets them, but when set, their release frees
// them (the other one through its own destructor) and empties both pointers; a second release
// does nothing.
TEST(Live2DFramework, TheFurtherSingletonsAreReleasedOnceAndEmptied) {
  class Marked : public D_FrameworkObject {
   public:
    explicit Marked(int* destroyed) : destroyed_(destroyed) {}
    ~Marked() override { ++*destroyed_; }

   private:
    int* destroyed_;
  };
  const int blocks = GetTrackedAllocCount();
  int destroyed = 0;
  Live2DFrameworkSingletons& singletons = GetLive2DFrameworkSingletons();
  singletons.render_state_manager =
      new (ZIDIV_ALLOC(sizeof(Live2DRenderStateManager))) Live2DRenderStateManager();
  singletons.other = new (ZIDIV_ALLOC(sizeof(Marked))) Marked(&destroyed);
  ASSERT_EQ(GetTrackedAllocCount(), blocks + 2);
  Live2D_ReleaseFrameworkSingletons();
  EXPECT_EQ(singletons.render_state_manager, nullptr);
  EXPECT_EQ(singletons.other, nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
  Live2D_ReleaseFrameworkSingletons();
  EXPECT_EQ(destroyed, 1);
  // A null model object is nothing to delete.
  Live2D_DeleteFrameworkObject(nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// ---- the layer ----

std::string LibraryFolder(const char* form) { return std::string(OSTEL_CORE_LIBRARY_FOLDERS) + "/core_" + form; }

// 1 while the stand-in library of that folder is loaded in the process.
bool Loaded(const char* form) {
  void* handle = dlopen((LibraryFolder(form) + "/libLive2DCubismCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::string Utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* at = text; *at != 0; ++at) {
    const char32_t c = *at;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

const std::string kLoadedLine = "Live2DCubismCore.dll の読み込みに成功しました";

class Live2DLayer : public testing::Test {
 protected:
  void TearDown() override {
    Live2D_Shutdown();
    platform::SetSharedLibraryFolderForTest(nullptr);
    UseGraphicsApi(kGraphicsApiSoftware);
  }
  int StartWith(const char* form, int api) {
    platform::SetSharedLibraryFolderForTest(form != nullptr ? LibraryFolder(form).c_str() : "/nonexistent");
    UseGraphicsApi(api);
    return Live2D_Startup();
  }
  std::string Log() { return log_.Read(); }
  log_folder::LogFolder log_;
};

TEST_F(Live2DLayer, WithoutTheLibraryTheStartFailsQuietlyAndEndsEverything) {
  const int blocks = GetTrackedAllocCount();
  EXPECT_EQ(StartWith(nullptr, kGraphicsApiDirect3D11), -1);
  EXPECT_EQ(Log().find("Live2D"), std::string::npos);
  EXPECT_EQ(GetHandleManager(HandleType::Live2DModel)->initialised, 0);
  EXPECT_EQ(Live2D_DeleteAllModels(), -1);
  EXPECT_EQ(Live2D_Shutdown(), 0);
  EXPECT_EQ(Live2D_Shutdown(), 0);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

TEST_F(Live2DLayer, AMissingEntryLogsOnlyTheFirstMissingName) {
  struct Case {
    const char* form;
    int first_missing;
  };
  for (const Case& c : {Case{"without_masks", 29}, Case{"empty", 0}}) {
    SCOPED_TRACE(c.form);
    const size_t before = Log().size();
    EXPECT_EQ(StartWith(c.form, kGraphicsApiDirect3D11), -1);
    const std::string added = Log().substr(before);
    // Each text ends its own line (the log ends lines with CR LF).
    const size_t loaded = added.find(kLoadedLine + "\r\n");
    ASSERT_NE(loaded, std::string::npos) << added;
    std::string expected_line = Utf8(GetLive2DCoreEntryNames()[c.first_missing].missing_line);
    expected_line.pop_back();
    expected_line += "\r\n";
    const size_t missing = added.find(expected_line);
    EXPECT_NE(missing, std::string::npos) << added;
    EXPECT_GT(missing, loaded);
    // Only that one line.
    size_t errors = 0;
    for (size_t at = added.find("Error : Live2D API"); at != std::string::npos; at = added.find("Error : Live2D API", at + 1))
      ++errors;
    EXPECT_EQ(errors, 1u);
    EXPECT_FALSE(Loaded(c.form));
    EXPECT_EQ(Live2D_IsCoreLibraryLoaded(), 0);
  }
}

// Every name is looked up before the first missing one is reported, and the unload clears them.
TEST_F(Live2DLayer, TheLoadLooksUpEveryEntryBeforeReportingAMissingOne) {
  platform::SetSharedLibraryFolderForTest(LibraryFolder("without_masks").c_str());
  EXPECT_EQ(Live2D_LoadCoreLibrary(), -1);
  EXPECT_EQ(Live2D_IsCoreLibraryLoaded(), 1);
  for (int i = 0; i < kLive2DCoreEntryCount; ++i)
    EXPECT_EQ(GetLive2DCoreApi().entries[i] == nullptr, i == 29) << GetLive2DCoreEntryNames()[i].name;
  EXPECT_EQ(Live2D_UnloadCoreLibrary(), 0);
  EXPECT_FALSE(Loaded("without_masks"));
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) EXPECT_EQ(GetLive2DCoreApi().entries[i], nullptr) << i;
}

// A second load of a loaded library does nothing: no second line, and one unload lets it go.
TEST_F(Live2DLayer, ALoadedLibraryIsNotLoadedAgain) {
  platform::SetSharedLibraryFolderForTest(LibraryFolder("complete").c_str());
  EXPECT_EQ(Live2D_LoadCoreLibrary(), 0);
  EXPECT_EQ(Live2D_LoadCoreLibrary(), 0);
  const std::string log = Log();
  const size_t first = log.find(kLoadedLine);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(kLoadedLine, first + 1), std::string::npos) << log;
  EXPECT_EQ(Live2D_UnloadCoreLibrary(), 0);
  EXPECT_FALSE(Loaded("complete"));
}

TEST_F(Live2DLayer, ACompleteLibraryStartsOnTheDeviceAndOpensItsShaderArchive) {
  const int blocks = GetTrackedAllocCount();
  const Live2DShaderPack d3d9 = GetLive2DShaderPackD3D9();
  const std::string d3d9_before(d3d9.text, d3d9.size);
  EXPECT_EQ(StartWith("complete", kGraphicsApiDirect3D11), 0);
  EXPECT_EQ(Live2D_IsStarted(), 1);
  EXPECT_TRUE(Loaded("complete"));
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) EXPECT_NE(GetLive2DCoreApi().entries[i], nullptr) << i;
  EXPECT_EQ(*GetLive2DShaderPackD3D11().decoded, 1);
  EXPECT_EQ(*d3d9.decoded, 0);
  EXPECT_EQ(std::string(d3d9.text, d3d9.size), d3d9_before);
  EXPECT_NE(GetLive2DShaderBlock(), nullptr);
  EXPECT_NE(GetLive2DShaderArchive().memory_mode, 0);
  EXPECT_EQ(GetHandleManager(HandleType::Live2DModel)->limit, 32768);
  // The shader block carries the layer's source name, the framework's five shared values and
  // its id table the framework's.
  // (The dump keeps a name's last 17 characters.)
  auto field = [](std::string name) { return "file:" + name.substr(name.size() > 17 ? name.size() - 17 : 0) + " "; };
  int layer_blocks = 0, framework_blocks = 0, other_blocks = 0;
  for (const std::string& line : FormatTrackedMemoryDump()) {
    if (line.find(field("DxLive2DCubism4")) != std::string::npos) ++layer_blocks;
    if (line.find(field("DiZarAVirLive2DCubism4")) != std::string::npos) ++framework_blocks;
    if (line.find("_framework.cpp") != std::string::npos || line.find("_layer.cpp") != std::string::npos)
      ++other_blocks;
  }
  EXPECT_EQ(layer_blocks, 1);
  EXPECT_EQ(framework_blocks, 6);
  EXPECT_EQ(other_blocks, 0);
  // A second start finds the layer started.
  EXPECT_EQ(Live2D_Startup(), 0);
  size_t lines = 0;
  const std::string log = Log();
  for (size_t at = log.find(kLoadedLine); at != std::string::npos; at = log.find(kLoadedLine, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
  // A model handle: its record starts with the creation values; deleting it frees its object.
  const HandleValue handle = CreateHandle(HandleType::Live2DModel, 0, -1);
  auto* record = reinterpret_cast<Live2DModelHandleData*>(GetHandleRecord(handle));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value6, -1);
  EXPECT_EQ(record->scale1, 1.0f);
  void* block = ZIDIV_ALLOC(sizeof(D_FrameworkObject));
  record->model = new (block) D_FrameworkObject();
  EXPECT_EQ(Live2D_DeleteAllModels(), 0);
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(Live2D_Shutdown(), 0);
  EXPECT_EQ(Live2D_Shutdown(), 0);
  EXPECT_FALSE(Loaded("complete"));
  EXPECT_EQ(GetLive2DShaderBlock(), nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
  // A later start decodes the pack's LZ image again, not its text.
  EXPECT_EQ(StartWith("complete", kGraphicsApiDirect3D11), 0);
  EXPECT_NE(GetLive2DShaderBlock(), nullptr);
}

TEST_F(Live2DLayer, ACompleteLibraryOnTheSoftwareRendererLogsItsLoadAloneAndIsFreed) {
  EXPECT_EQ(StartWith("complete", kGraphicsApiSoftware), -1);
  const std::string log = Log();
  const size_t loaded = log.find(kLoadedLine);
  ASSERT_NE(loaded, std::string::npos);
  // The success line is the layer's only line.
  EXPECT_EQ(log.find("Live2D", loaded + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Live2D"), loaded) << log;
  EXPECT_FALSE(Loaded("complete"));
  EXPECT_EQ(Live2D_IsStarted(), 0);
  EXPECT_EQ(GetHandleManager(HandleType::Live2DModel)->initialised, 0);
}

TEST_F(Live2DLayer, ATypeThatCannotBeRegisteredFailsTheStartBeforeTheLibraryLoads) {
  ASSERT_EQ(InitHandleType(HandleType::Live2DModel, sizeof(HandleHeader), 4, nullptr, nullptr, u"Live2DModel"), 0);
  EXPECT_EQ(StartWith("complete", kGraphicsApiDirect3D11), -1);
  EXPECT_EQ(Log().find(kLoadedLine), std::string::npos);
  EXPECT_FALSE(Loaded("complete"));
  EXPECT_EQ(Live2D_IsStarted(), 0);
}

TEST_F(Live2DLayer, OnTheOlderDeviceTheStartDecodesTheOlderPackOnly) {
  const Live2DShaderPack d3d11 = GetLive2DShaderPackD3D11();
  const int32_t d3d11_flag = *d3d11.decoded;
  const std::string d3d11_before(d3d11.text, d3d11.size);
  // The older pack is decoded in place for the whole process; it is put back at the end, so that
  // the other tests find it as the program starts.
  const Live2DShaderPack d3d9 = GetLive2DShaderPackD3D9();
  const int32_t d3d9_flag = *d3d9.decoded;
  const std::string d3d9_before(d3d9.text, d3d9.size);
  EXPECT_EQ(StartWith("complete", kGraphicsApiDirect3D9), 0);
  EXPECT_EQ(Live2D_IsStarted(), 1);
  EXPECT_EQ(*d3d9.decoded, 1);
  EXPECT_NE(GetLive2DShaderBlock(), nullptr);
  EXPECT_NE(GetLive2DShaderArchive().memory_mode, 0);
  // The other device's pack is neither decoded nor marked.
  EXPECT_EQ(*d3d11.decoded, d3d11_flag);
  EXPECT_EQ(std::string(d3d11.text, d3d11.size), d3d11_before);
  Live2D_Shutdown();
  std::memcpy(d3d9.text, d3d9_before.data(), d3d9.size);
  *d3d9.decoded = d3d9_flag;
}

// A pack whose text decodes into something that is no archive: the set-up fails, the block it
// took goes back, and the pack stays marked as decoded (its text is no longer Base64).
TEST_F(Live2DLayer, APackThatIsNoArchiveFailsTheSetUpAndGivesItsBlockBack) {
  struct Case {
    const char* name;
    bool text_encoded;  // a Base64 text with its flag, or an LZ image already decoded (no flag)
  };
  for (const Case& c : {Case{"encoded text", true}, Case{"decoded image", false}}) {
    SCOPED_TRACE(c.name);
    testsupport::Bytes not_an_archive(301);
    for (size_t i = 0; i < not_an_archive.size(); ++i) not_an_archive[i] = static_cast<uint8_t>(i * 7 + 3);
    const testsupport::Bytes image = testsupport::EncodeArchiveLz(not_an_archive);
    std::vector<char> pack;
    if (c.text_encoded) {
      const std::string text = testsupport::EncodeBase64Block(image);
      pack.assign(text.begin(), text.end());
    } else {
      pack.assign(image.begin(), image.end());
    }
    pack.push_back('\0');
    int32_t flag = 0;
    const int blocks = GetTrackedAllocCount();
    EXPECT_EQ(Live2D_SetupShaderCode(c.text_encoded ? &flag : nullptr, pack.data(), pack.size()), -1);
    EXPECT_EQ(flag, c.text_encoded ? 1 : 0);
    EXPECT_EQ(GetLive2DShaderBlock(), nullptr);
    EXPECT_EQ(GetLive2DShaderArchive().memory_mode, 0);
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
  }
}

// With no flag, the text is taken as decoded already: an LZ image of an archive opens as it is.
TEST_F(Live2DLayer, APackGivenWithoutAFlagIsOpenedWithoutTextDecoding) {
  testsupport::ArchiveWriteOptions options;
  options.keyed = true;
  const testsupport::Bytes image =
      testsupport::EncodeArchiveLz(testsupport::WriteArchive(live2d_pack_source::PackFiles("d3d9"), options));
  std::vector<char> pack(image.begin(), image.end());
  EXPECT_EQ(Live2D_SetupShaderCode(nullptr, pack.data(), pack.size()), 0);
  EXPECT_NE(GetLive2DShaderBlock(), nullptr);
  EXPECT_NE(GetLive2DShaderArchive().memory_mode, 0);
  // The LZ image is read where it lies, not decoded as text.
  EXPECT_EQ(std::memcmp(pack.data(), image.data(), image.size()), 0);
}

TEST_F(Live2DLayer, AModelRecordStartsWithItsCreationValuesAndGoesWholeWithoutAnObject) {
  ASSERT_EQ(StartWith("complete", kGraphicsApiDirect3D11), 0);
  const int blocks = GetTrackedAllocCount();
  const HandleValue handle = CreateHandle(HandleType::Live2DModel, 0, -1);
  auto* record = reinterpret_cast<Live2DModelHandleData*>(GetHandleRecord(handle));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value1, 0);
  EXPECT_EQ(record->value2, 0);
  EXPECT_EQ(record->scale1, 1.0f);
  EXPECT_EQ(record->scale2, 1.0f);
  EXPECT_EQ(record->value5, 0);
  EXPECT_EQ(record->value6, -1);
  EXPECT_EQ(record->model, nullptr);
  // A record without a model object is freed alone, and its handle no longer names it.
  EXPECT_EQ(Live2D_DeleteAllModels(), 0);
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The log line of each entry point of the core library, by its exported name, as the log must
// read when that entry is the first one missing.
TEST(Live2DCoreEntries, EachEntryHasItsNameAndItsMissingLineInTableOrder) {
  struct Row {
    const char* name;
    const char* line;
  };
  const Row rows[] = {
      {"csmGetVersion", "Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n"},
      {"csmGetLatestMocVersion", "Error : Live2D API _csmGetLatestMocVersion@0\t\t\tを取得できませんでした\n"},
      {"csmGetMocVersion", "Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n"},
      {"csmGetLogFunction", "Error : Live2D API _csmGetLogFunction@0\t\t\t\tを取得できませんでした\n"},
      {"csmSetLogFunction", "Error : Live2D API _csmSetLogFunction@4\t\t\t\tを取得できませんでした\n"},
      {"csmReviveMocInPlace", "Error : Live2D API _csmReviveMocInPlace@8\t\t\t\tを取得できませんでした\n"},
      {"csmGetSizeofModel", "Error : Live2D API _csmGetSizeofModel@4\t\t\t\tを取得できませんでした\n"},
      {"csmInitializeModelInPlace", "Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n"},
      {"csmUpdateModel", "Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n"},
      {"csmReadCanvasInfo", "Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\n"},
      {"csmGetParameterCount", "Error : Live2D API _csmGetParameterCount@4\t\t\tを取得できませんでした\n"},
      {"csmGetParameterIds", "Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした\n"},
      {"csmGetParameterMinimumValues", "Error : Live2D API _csmGetParameterMinimumValues@4\tを取得できませんでした\n"},
      {"csmGetParameterMaximumValues", "Error : Live2D API _csmGetParameterMaximumValues@4\tを取得できませんでした\n"},
      {"csmGetParameterDefaultValues", "Error : Live2D API _csmGetParameterDefaultValues@4\tを取得できませんでした\n"},
      {"csmGetParameterValues", "Error : Live2D API _csmGetParameterValues@4\t\t\tを取得できませんでした\n"},
      {"csmGetPartCount", "Error : Live2D API _csmGetPartCount@4\t\t\t\t\tを取得できませんでした\n"},
      {"csmGetPartIds", "Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n"},
      {"csmGetPartOpacities", "Error : Live2D API _csmGetPartOpacities@4\t\t\t\tを取得できませんでした\n"},
      {"csmGetPartParentPartIndices", "Error : Live2D API _csmGetPartParentPartIndices@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableCount", "Error : Live2D API _csmGetDrawableCount@4\t\t\t\tを取得できませんでした\n"},
      {"csmGetDrawableIds", "Error : Live2D API _csmGetDrawableIds@4\t\t\t\tを取得できませんでした\n"},
      {"csmGetDrawableConstantFlags", "Error : Live2D API _csmGetDrawableConstantFlags@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableDynamicFlags", "Error : Live2D API _csmGetDrawableDynamicFlags@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableTextureIndices", "Error : Live2D API _csmGetDrawableTextureIndices@4\tを取得できませんでした\n"},
      {"csmGetDrawableDrawOrders", "Error : Live2D API _csmGetDrawableDrawOrders@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableRenderOrders", "Error : Live2D API _csmGetDrawableRenderOrders@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableOpacities", "Error : Live2D API _csmGetDrawableOpacities@4\t\t\tを取得できませんでした\n"},
      {"csmGetDrawableMaskCounts", "Error : Live2D API _csmGetDrawableMaskCounts@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableMasks", "Error : Live2D API _csmGetDrawableMasks@4\t\t\t\tを取得できませんでした\n"},
      {"csmGetDrawableVertexCounts", "Error : Live2D API _csmGetDrawableVertexCounts@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableVertexPositions", "Error : Live2D API _csmGetDrawableVertexPositions@4\tを取得できませんでした\n"},
      {"csmGetDrawableVertexUvs", "Error : Live2D API _csmGetDrawableVertexUvs@4\t\t\tを取得できませんでした\n"},
      {"csmGetDrawableIndexCounts", "Error : Live2D API _csmGetDrawableIndexCounts@4\t\tを取得できませんでした\n"},
      {"csmGetDrawableIndices", "Error : Live2D API _csmGetDrawableIndices@4\t\t\tを取得できませんでした\n"},
      {"csmResetDrawableDynamicFlags", "Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n"},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kLive2DCoreEntryCount));
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    EXPECT_STREQ(GetLive2DCoreEntryNames()[i].name, rows[i].name) << i;
    EXPECT_EQ(Utf8(GetLive2DCoreEntryNames()[i].missing_line), rows[i].line) << rows[i].name;
  }
}

TEST(Live2DShaderPacks, TheEmbeddedPacksAreTheGeneratorsOutput) {
  std::ifstream file(std::string(OSTEL_SOURCE_ROOT) + "/media/model/live2d_shader_packs.inc", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, live2d_pack_source::BuildShaderPackSource());
}

TEST(Live2DLibraryName, WindowsNamesMapToLinuxLibraries) {
  struct Case {
    const char16_t* windows;
    const char* linux_name;
  };
  for (const Case& c : {Case{u"Live2DCubismCore.dll", "libLive2DCubismCore.so"}, Case{u"dir\\Core.DLL", "libCore.so"},
                        Case{u"a/b/plain", "libplain.so"}}) {
    char out[64];
    platform::LinuxLibraryName(c.windows, out, sizeof(out));
    EXPECT_STREQ(out, c.linux_name);
  }
}

}  // namespace live2d_test
