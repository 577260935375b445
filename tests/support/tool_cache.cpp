#include "tests/support/tool_cache.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "tests/support/image_fixtures.h"

namespace testsupport {

namespace tool_cache_detail {

namespace fs = std::filesystem;

// The folder of stored results; empty when results are not kept.
fs::path CacheFolder() {
  const char* folder = std::getenv("OSTEL_TOOL_CACHE");
  return folder == nullptr ? fs::path() : fs::path(folder);
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The command with every {inN} and {outN} replaced by its quoted path; nullopt when it names a
// file it was not given.
std::optional<std::string> Substituted(const std::string& command, const std::vector<fs::path>& inputs,
                                       const std::vector<fs::path>& outputs) {
  std::string out;
  size_t at = 0;
  while (at < command.size()) {
    const size_t open = command.find('{', at);
    if (open == std::string::npos) break;
    out.append(command, at, open - at);
    const size_t close = command.find('}', open);
    const std::string inside = close == std::string::npos ? std::string() : command.substr(open + 1, close - open - 1);
    const std::vector<fs::path>* files = nullptr;
    size_t digits = 0;
    if (inside.rfind("in", 0) == 0) {
      files = &inputs;
      digits = 2;
    } else if (inside.rfind("out", 0) == 0) {
      files = &outputs;
      digits = 3;
    }
    bool number = files != nullptr && inside.size() > digits && inside.size() - digits <= 3;
    for (size_t i = digits; number && i < inside.size(); ++i) number = std::isdigit(static_cast<unsigned char>(inside[i])) != 0;
    if (!number) {
      out += '{';
      at = open + 1;
      continue;
    }
    const size_t index = std::stoul(inside.substr(digits));
    if (index >= files->size()) return std::nullopt;
    out += Quoted((*files)[index].string());
    at = close + 1;
  }
  if (at < command.size()) out.append(command, at, std::string::npos);
  return out;
}

// The programs a command starts: its first word and the first word after each &&, ||, | and ;
// (written apart from their neighbours, as the tests write them).
std::vector<std::string> ProgramsOf(const std::string& command) {
  std::istringstream words(command);
  std::vector<std::string> programs;
  std::string word;
  bool next_is_program = true;
  while (words >> word) {
    if (word == "&&" || word == "||" || word == "|" || word == ";") {
      next_is_program = true;
      continue;
    }
    if (next_is_program) programs.push_back(word);
    next_is_program = false;
  }
  return programs;
}

// Where the shell finds the program: its name when it holds a slash, else the first executable
// file of that name on PATH; empty when there is none.
fs::path Resolved(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
  }
  return {};
}

class Hasher {
 public:
  Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }
  void Bytes(const void* data, size_t size) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
  }
  // A field as its length and then its bytes, so that no two lists of fields hash alike.
  void Field(const std::string& text) {
    Number(text.size());
    Bytes(text.data(), text.size());
  }
  void Number(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    Bytes(bytes, sizeof(bytes));
  }
  // A file's bytes, led by its size; false when it cannot be read whole.
  bool File(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) return false;
    Number(size);
    char buffer[65536];
    uintmax_t read = 0;
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
      Bytes(buffer, static_cast<size_t>(in.gcount()));
      read += static_cast<uintmax_t>(in.gcount());
    }
    return read == size;
  }
  // The digest in hexadecimal; empty when hashing failed.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kDigits[digest[i] >> 4];
      hex += kDigits[digest[i] & 15];
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
  bool ok_ = false;
};

// The name of the stored result of `kind` ("files" or "stdout"); empty when it cannot be made
// (an input that cannot be read: the command runs and reports what it makes of it).
std::string KeyOf(const std::string& kind, const std::string& command, const std::vector<fs::path>& inputs,
                  const std::vector<fs::path>& outputs) {
  Hasher hash;
  hash.Field("ostel tool result 1");
  hash.Field(kind);
  hash.Field(command);
  for (const std::string& program : ProgramsOf(command)) {
    hash.Field(program);
    const fs::path where = Resolved(program);
    struct stat status {};
    if (where.empty() || stat(where.c_str(), &status) != 0) {
      hash.Field("not found");
      continue;
    }
    std::error_code error;
    const fs::path real = fs::canonical(where, error);
    hash.Field(error ? where.string() : real.string());
    hash.Number(static_cast<uint64_t>(status.st_size));
    hash.Number(static_cast<uint64_t>(status.st_mtim.tv_sec));
    hash.Number(static_cast<uint64_t>(status.st_mtim.tv_nsec));
  }
  hash.Number(outputs.size());
  for (const fs::path& output : outputs) hash.Field(output.extension().string());
  hash.Number(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    hash.Number(i);
    hash.Field(inputs[i].extension().string());
    if (!hash.File(inputs[i])) return {};
  }
  return hash.Hex();
}

// A fresh folder inside the cache for a result being stored.
fs::path UniqueFolder(const fs::path& cache) {
  static std::atomic<uint64_t> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path folder = cache / ("partial." + std::to_string(getpid()) + "." + std::to_string(counter++) + "." +
                                     std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(folder, error)) return folder;
  }
  return {};
}

// Moves the filled folder into place as the entry `key`. When another process stored the same
// entry first, its entry stays and this one is dropped.
void Publish(const fs::path& partial, const fs::path& entry) {
  std::error_code error;
  fs::rename(partial, entry, error);
  if (error) fs::remove_all(partial, error);
}

// Stores the files as the entry `key` (named out0, out1, ...).
void StoreFiles(const fs::path& cache, const std::string& key, const std::vector<fs::path>& outputs) {
  const fs::path partial = UniqueFolder(cache);
  if (partial.empty()) return;
  std::error_code error;
  for (size_t i = 0; i < outputs.size() && !error; ++i) {
    fs::copy_file(outputs[i], partial / ("out" + std::to_string(i)), error);
  }
  if (error) {
    fs::remove_all(partial, error);
    return;
  }
  Publish(partial, cache / key);
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace tool_cache_detail

bool MakeWithTool(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                  const std::vector<std::filesystem::path>& outputs) {
  namespace d = tool_cache_detail;
  namespace fs = std::filesystem;
  const std::optional<std::string> line = d::Substituted(command, inputs, outputs);
  if (!line) {
    std::fprintf(stderr, "tool command names a file it was not given: %s\n", command.c_str());
    return false;
  }
  const fs::path cache = d::CacheFolder();
  std::string key;
  if (!cache.empty()) {
    std::error_code error;
    fs::create_directories(cache, error);
    key = d::KeyOf("files", command, inputs, outputs);
    if (!key.empty() && fs::is_directory(cache / key, error)) {
      bool copied = true;
      for (size_t i = 0; i < outputs.size() && copied; ++i) {
        copied = fs::copy_file(cache / key / ("out" + std::to_string(i)), outputs[i],
                               fs::copy_options::overwrite_existing, error) && !error;
      }
      if (copied) return true;
    }
  }
  if (std::system(line->c_str()) != 0) return false;
  for (const fs::path& output : outputs) {
    if (!fs::is_regular_file(output)) return false;
  }
  if (!key.empty()) d::StoreFiles(cache, key, outputs);
  return true;
}

bool MakeQuietlyWithTool(const std::string& command, const std::vector<std::filesystem::path>& inputs,
                         const std::vector<std::filesystem::path>& outputs) {
  return MakeWithTool(command + " >/dev/null 2>&1", inputs, outputs);
}

std::string ToolOutput(const std::string& command, const std::vector<std::filesystem::path>& inputs, bool* ok) {
  namespace d = tool_cache_detail;
  namespace fs = std::filesystem;
  if (ok != nullptr) *ok = false;
  const std::optional<std::string> line = d::Substituted(command, inputs, {});
  if (!line) {
    std::fprintf(stderr, "tool command names a file it was not given: %s\n", command.c_str());
    return {};
  }
  const fs::path cache = d::CacheFolder();
  std::string key;
  if (!cache.empty()) {
    std::error_code error;
    fs::create_directories(cache, error);
    key = d::KeyOf("stdout", command, inputs, {});
    if (!key.empty() && fs::is_directory(cache / key, error)) {
      if (std::optional<std::string> stored = d::ReadFile(cache / key / "stdout")) {
        if (ok != nullptr) *ok = true;
        return *stored;
      }
    }
  }
  bool ran = false;
  std::string out = RunTool(*line, &ran);
  if (ok != nullptr) *ok = ran;
  if (ran && !key.empty()) {
    const fs::path partial = d::UniqueFolder(cache);
    if (!partial.empty()) {
      if (d::WriteFile(partial / "stdout", out)) {
        d::Publish(partial, cache / key);
      } else {
        std::error_code error;
        fs::remove_all(partial, error);
      }
    }
  }
  return out;
}

}  // namespace testsupport
