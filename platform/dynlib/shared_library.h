#pragma once
// Loading an optional outside library that a user installs: a Windows file name ("Name.dll")
// stands for the Linux library "libName.so", found by the system's usual search (the
// LD_LIBRARY_PATH folders, the folders the dynamic linker knows, /usr/lib and /lib). Entry
// points are looked up by name; freeing unloads the library again.
namespace platform {

struct SharedLibrary;

// Null when no library of that name can be loaded.
SharedLibrary* LoadSharedLibrary(const char16_t* file_name);
// Null when the module is null or exports no such name.
void* FindSharedLibraryEntry(SharedLibrary* module, const char* name);
// Null is accepted. 0.
int FreeSharedLibrary(SharedLibrary* module);

// The Linux file name of a Windows library name: "Name.dll" gives "libName.so" (the folder part
// of the name is dropped; a name without ".dll" keeps its whole last part).
void LinuxLibraryName(const char16_t* file_name, char* out, int out_size);

// For tests: a folder searched in place of the system's search (null: the usual search).
void SetSharedLibraryFolderForTest(const char* folder);

}  // namespace platform
