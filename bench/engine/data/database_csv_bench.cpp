// CSV import of 10,000 rows into a database type against only reading the same file's bytes.
// Compare the bytes-per-second figures of the pair.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "bench/support/temp_path.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"

namespace database_csv_bench {

constexpr int32_t kRows = 10000;

// A type of (number, text, number, text) and its CSV file, in a game folder of the run's own in
// the temporary folder (a game reads and writes its CSV files only inside its game folder).
struct CsvFile {
  CsvFile() {
    database.type_data.emplace_back();
    database.type_data[0].item_kinds = {1000, 2000, 1001, 2001};
    database.types.emplace_back();
    database.types[0].item_names = {"HP", "Name", "MP", "Note"};
    database.SetDataCount(0, kRows);
    for (int32_t r = 0; r < kRows; ++r) {
      database.type_data[0].entries[static_cast<size_t>(r)].numbers = {r * 7, r % 300};
      database.type_data[0].entries[static_cast<size_t>(r)].texts = {"名前" + std::to_string(r),
                                                                    "a note, with a comma"};
    }
    std::filesystem::create_directories(folder);
    if (chdir(folder.c_str()) != 0) return;
    engine::SetExecutableFolder(folder.string());
    database.ExportCsv(path, 0, 0, kRows);
    std::error_code missing;
    size = static_cast<int64_t>(std::filesystem::file_size(folder / path, missing));
  }
  ~CsvFile() {
    engine::SetExecutableFolder("");
    if (chdir(std::filesystem::temp_directory_path().c_str()) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  const std::filesystem::path folder = bench_support::ProcessTempPath("ostel_database_csv_bench");

  engine::Database database;
  const std::string path = "bench.csv";
  int64_t size = 0;
};

void BM_ImportCsv(benchmark::State& state) {
  CsvFile file;
  if (file.size == 0) {
    state.SkipWithError("the CSV file was not written");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.database.ImportCsv(file.path, 0, 0, kRows, 1));
  }
  state.SetBytesProcessed(state.iterations() * file.size);
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond);

void BM_ReadBytesPeer(benchmark::State& state) {
  CsvFile file;
  if (file.size == 0) {
    state.SkipWithError("the CSV file was not written");
    return;
  }
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    benchmark::DoNotOptimize(engine::LoadWholeFile(file.path, bytes));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * file.size);
}
BENCHMARK(BM_ReadBytesPeer)->Unit(benchmark::kMillisecond);

}  // namespace database_csv_bench

BENCHMARK_MAIN();
