/*
 * Turns a Windows library name into a Linux one and loads, searches and frees the library through
 * the dynamic loader, with one process-wide folder that, when set, replaces the loader's own
 * search.
 */
#include "platform/dynlib/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace platform {

namespace shared_library_detail {

std::string g_folder;

}  // namespace shared_library_detail

void LinuxLibraryName(const char16_t* file_name, char* out, int out_size) {
  if (out == nullptr || out_size < 1) return;
  std::string base;
  for (const char16_t* at = file_name; at != nullptr && *at != 0; ++at) {
    if (*at == u'/' || *at == u'\\') {
      // Each separator discards what came before it, so "C:\tools\Codec.DLL" leaves "Codec.DLL"
      // and ends as "libCodec.so".
      base.clear();
      continue;
    }
    // Names are ASCII; anything else cannot name an installed library and is kept as '?'.
    base.push_back(*at < 0x80 ? static_cast<char>(*at) : '?');
  }
  if (base.size() > 4) {
    std::string tail = base.substr(base.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".dll") base.resize(base.size() - 4);
  }
  const std::string name = "lib" + base + ".so";
  // One byte is kept for the terminator: with an out_size of 8, "libName.so" is cut to "libName".
  const size_t length = name.size() < static_cast<size_t>(out_size) ? name.size() : static_cast<size_t>(out_size) - 1;
  name.copy(out, length);
  out[length] = '\0';
}

SharedLibrary* LoadSharedLibrary(const char16_t* file_name) {
  if (file_name == nullptr) return nullptr;
  char name[512];
  LinuxLibraryName(file_name, name, sizeof(name));
  const std::string& folder = shared_library_detail::g_folder;
  // dlopen searches only for a name without a slash, so putting the folder in front turns the
  // search off.
  const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
  return static_cast<SharedLibrary*>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* FindSharedLibraryEntry(SharedLibrary* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

int FreeSharedLibrary(SharedLibrary* module) {
  if (module != nullptr) dlclose(module);
  return 0;
}

void SetSharedLibraryFolderForTest(const char* folder) {
  shared_library_detail::g_folder = folder != nullptr ? folder : "";
}

}  // namespace platform
