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

// Appends a type with the kinds, item names and defaults and as many entries as given (made as
// SetDataCount makes them: defaults in their number slots, no data names of its own).
inline void AddType(engine::Database& database, const std::string& name, std::vector<int32_t> kinds,
                    int32_t entries, std::vector<std::string> item_names = {},
                    std::vector<int32_t> defaults = {}, int32_t mode = 0) {
  engine::DatabaseTypeData block;
  block.item_kinds = std::move(kinds);
  block.entries.clear();
  block.name_mode = mode;
  database.type_data.push_back(block);
  engine::DatabaseType type;
  type.name = name;
  type.item_names = std::move(item_names);
  type.item_defaults = std::move(defaults);
  type.data_names.clear();
  database.types.push_back(type);
  database.SetDataCount(database.TypeCount() - 1, entries);
}

}  // namespace data_test_support
