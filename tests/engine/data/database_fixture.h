#pragma once
// A temporary game folder whose data root the database readers use, with writers for a
// database's ".dat" and ".project" files and the recording services.
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/database_writer.h"
#include "tests/support/temp_folder.h"

namespace data_test_support {

class DatabaseFolder {
 public:
  DatabaseFolder() { engine::SetDataRoot(folder.path().string() + "/Data/"); }
  ~DatabaseFolder() {
    engine::SetDataRoot("Data/");
    engine::UserDatabase() = engine::Database();
    engine::VariableDatabase() = engine::Database();
    engine::SystemDatabase() = engine::Database();
    engine::VariableDatabaseLookup() = engine::VariableDatabaseTables();
    engine::DatabaseErrorFlag() = 0;
  }

  // Writes "Data/<base>.dat" and "Data/<base>.project".
  void Write(const std::string& base, const testsupport::DbDatContent& dat,
             const std::vector<testsupport::DbTypeDefinition>& project) {
    folder.Write("Data/" + base + ".dat", testsupport::WriteDatabaseDat(dat));
    folder.Write("Data/" + base + ".project",
                 testsupport::WriteDatabaseProject(project, dat.format != 0xC0, dat.code_page));
  }

  testsupport::TempFolder folder;
  RecordedServices services;
};

// A type block with -2, the name mode, the kinds and the entries.
inline testsupport::DbTypeBlockContent Block(std::vector<int32_t> kinds,
                                             std::vector<testsupport::DbEntryContent> entries,
                                             int32_t name_mode = 0) {
  testsupport::DbTypeBlockContent block;
  block.name_mode = name_mode;
  block.kinds = std::move(kinds);
  block.entries = std::move(entries);
  return block;
}

// A definition with the names, as many defaults as given.
inline testsupport::DbTypeDefinition Definition(std::string name, std::vector<std::string> items,
                                                std::vector<std::string> data,
                                                std::vector<int32_t> defaults = {}) {
  testsupport::DbTypeDefinition type;
  type.name = std::move(name);
  type.item_names = std::move(items);
  type.data_names = std::move(data);
  type.item_defaults = std::move(defaults);
  return type;
}

}  // namespace data_test_support
