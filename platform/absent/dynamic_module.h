#pragma once
// Run-time loading of optional outside libraries.
//
// The media layer resolves optional libraries and their entry points by name and skips each
// call whose entry is missing. On Linux none of the libraries it asks for exist, so every
// load reports the module missing and every entry lookup reports null: the callers' own
// fallback paths run, exactly as on a machine without the library.
namespace platform {

struct DynamicModule;  // never defined: no module is ever handed out

// Loads a library by its file name; null when it cannot be loaded (always, here).
DynamicModule* LoadDynamicModule(const char* file_name);

// Finds an entry point by name; null when the module is null or has no such entry.
void* FindDynamicEntry(DynamicModule* module, const char* entry_name);

// Releases a module; null is accepted and does nothing.
void FreeDynamicModule(DynamicModule* module);

}  // namespace platform
