#pragma once
// The 2D-animation layer: handle type 20 (Live2DModel), the loader of the optional closed core
// library with its 36 entry points, and the shader archive of the active device back end.
//
// The player never creates a Live2DModel handle and never calls into the core library: what
// runs is the start-up (which loads the library when a user has installed it), the delete-all
// calls of the graphics front end and the end. Results: 0 success, -1 failure.
#include <cstddef>
#include <cstdint>

#include "media/core/handle.h"
#include "media/file/archive_open.h"

namespace ZiDiv {

class D_FrameworkObject;

struct Live2DModelHandleData {
  HandleHeader header;
  int32_t value1;
  int32_t value2;
  float scale1;
  float scale2;
  int32_t value5;
  int32_t value6;
  D_FrameworkObject* model;  // null at creation
};

inline constexpr int kLive2DCoreEntryCount = 36;

struct Live2DCoreApi {
  void* entries[kLive2DCoreEntryCount];
};

// One entry of the core library: its exported name and the log line written when it is missing.
struct Live2DCoreEntryName {
  const char* name;
  const char16_t* missing_line;
};
const Live2DCoreEntryName* GetLive2DCoreEntryNames();

int Live2D_Startup();
int Live2D_Shutdown();
int Live2D_DeleteAllModels();
int Live2D_InitModelRecord(HandleHeader* record);
int Live2D_FreeModelRecord(HandleHeader* record);
int Live2D_StartBackEnd();
int Live2D_LoadCoreLibrary();
int Live2D_UnloadCoreLibrary();
// decoded: the pack's decoded flag, or null when the text is decoded already. The pack is
// pack_size bytes, which bound both decodings.
int Live2D_SetupShaderCode(int32_t* decoded, char* pack, size_t pack_size);

// 1 after a complete start-up.
int Live2D_IsStarted();
// 1 while the core library is loaded.
int Live2D_IsCoreLibraryLoaded();
const Live2DCoreApi& GetLive2DCoreApi();
const ArchiveState& GetLive2DShaderArchive();
const void* GetLive2DShaderBlock();

// The two embedded shader packs (Base64 text of an LZ-packed archive until decoded in place)
// and their decoded flags, which outlive the layer's end.
struct Live2DShaderPack {
  char* text;
  size_t size;
  int32_t* decoded;
};
Live2DShaderPack GetLive2DShaderPackD3D11();
Live2DShaderPack GetLive2DShaderPackD3D9();

}  // namespace ZiDiv
