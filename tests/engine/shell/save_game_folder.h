#pragma once
// The game the save tests write and read: three databases of one number-and-text type (the
// system database with the four types the restart and the loads read), loaded, in a temporary
// game folder that is the executable's, with the title saves carry, on the map scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/database_writer.h"

namespace shell_test_support {

inline void SetUpSaveGame(data_test_support::DatabaseFolder& files, const std::string& title) {
  testsupport::DbDatContent dat;
  dat.types = {data_test_support::Block({1000, 2000}, {{{7}, {"seven"}}, {{8}, {"eight"}}})};
  const std::vector<testsupport::DbTypeDefinition> project = {data_test_support::Definition("V", {"n", "t"}, {"a", "b"})};
  testsupport::DbDatContent system = dat;
  system.types.assign(4, dat.types[0]);
  files.Write("BasicData/SysDataBase", system, std::vector<testsupport::DbTypeDefinition>(4, project[0]));
  files.Write("BasicData/DataBase", dat, project);
  files.Write("BasicData/CDataBase", dat, project);
  EXPECT_TRUE(engine::LoadDatabases(false));
  engine::SetExecutableFolder(files.folder.path().string());
  engine::GetBasicData().texts[0] = title;
  engine::GetSceneState().scene_index = 1;
}

}  // namespace shell_test_support
