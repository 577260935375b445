// A 64 MB download from a loopback server into a file in the game folder (request, worker,
// temporary file, replacement of the target, polled as the frame step polls) against a bare
// libcurl transfer of the same URL written to a file with fwrite, in the same run. Both are
// measured in wall-clock time (the transfer runs on other threads).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/game/engine.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_ini.h"
#include "tests/support/http_test_server.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"
#include "bench/support/brief_run.h"

namespace download_bench {

constexpr size_t kBytes = 64u << 20;

struct Setting {
  Setting() {
    engine::SetExecutableFolder(folder.path().string());
    engine::GetGameIniSettings().proxy = "NO";
    testsupport::ScriptedResponse big;
    big.body.resize(kBytes);
    for (size_t i = 0; i < kBytes; ++i) big.body[i] = static_cast<char>((i * 2654435761u) >> 24);
    server.Script("/big.bin", std::move(big));
  }
  engine::Engine engine;
  testsupport::SilentReports reports;
  testsupport::TempFolder folder;
  testsupport::HttpTestServer server;
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

void BM_DownloaderToFile(benchmark::State& state) {
  Setting& s = Shared();
  engine::Downloader downloader;
  const std::string url = s.server.Url("/big.bin");
  for (auto _ : state) {
    downloader.Start(url, "", false, 0, {}, false, "", false);
    while (downloader.Busy()) {
      downloader.Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (downloader.Published()[5] != 1 || std::filesystem::file_size(s.folder.path() / "big.bin") != kBytes) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_BareLibcurlToFile(benchmark::State& state) {
  Setting& s = Shared();
  const std::string url = s.server.Url("/big.bin");
  const std::string path = (s.folder.path() / "bare.bin").string();
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(file);
    if (code != CURLE_OK || std::filesystem::file_size(path) != kBytes) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_DownloaderToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_support::MinTime(2.0));
BENCHMARK(BM_BareLibcurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_support::MinTime(2.0));

}  // namespace download_bench

BENCHMARK_MAIN();
