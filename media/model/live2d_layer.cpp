// The 2D-animation layer's start-up and end, the loader of its optional core library and the
// set-up of its shader archive.
#include "media/model/live2d_layer.h"

#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/file/archive_codec.h"
#include "media/graphics/graphics_state.h"
#include "media/model/live2d_framework.h"
#include "platform/dynlib/shared_library.h"

namespace ZiDiv {

namespace live2d_layer_detail {

int g_started = 0;
Live2DIdTable* g_id_table = nullptr;
ArchiveState g_archive{};
// Holds the unpacked shader archive that g_archive is opened on, so it must not be freed before
// that record is terminated.
void* g_shader_block = nullptr;
platform::SharedLibrary* g_core = nullptr;
Live2DCoreApi g_api{};

// Row i fills g_api.entries[i], so the order of the rows is the index order of the function table.
// The look-up uses the plain name, while the log line shows the decorated stdcall form with the
// argument bytes after the @.
const Live2DCoreEntryName kEntries[kLive2DCoreEntryCount] = {
    {"csmGetVersion", u"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetLatestMocVersion", u"Error : Live2D API _csmGetLatestMocVersion@0\t\t\tを取得できませんでした\n"},
    {"csmGetMocVersion", u"Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetLogFunction", u"Error : Live2D API _csmGetLogFunction@0\t\t\t\tを取得できませんでした\n"},
    {"csmSetLogFunction", u"Error : Live2D API _csmSetLogFunction@4\t\t\t\tを取得できませんでした\n"},
    {"csmReviveMocInPlace", u"Error : Live2D API _csmReviveMocInPlace@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetSizeofModel", u"Error : Live2D API _csmGetSizeofModel@4\t\t\t\tを取得できませんでした\n"},
    {"csmInitializeModelInPlace", u"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n"},
    {"csmUpdateModel", u"Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmReadCanvasInfo", u"Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterCount", u"Error : Live2D API _csmGetParameterCount@4\t\t\tを取得できませんでした\n"},
    {"csmGetParameterIds", u"Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterMinimumValues", u"Error : Live2D API _csmGetParameterMinimumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterMaximumValues", u"Error : Live2D API _csmGetParameterMaximumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterDefaultValues", u"Error : Live2D API _csmGetParameterDefaultValues@4\tを取得できませんでした\n"},
    {"csmGetParameterValues", u"Error : Live2D API _csmGetParameterValues@4\t\t\tを取得できませんでした\n"},
    {"csmGetPartCount", u"Error : Live2D API _csmGetPartCount@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartIds", u"Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartOpacities", u"Error : Live2D API _csmGetPartOpacities@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartParentPartIndices", u"Error : Live2D API _csmGetPartParentPartIndices@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableCount", u"Error : Live2D API _csmGetDrawableCount@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIds", u"Error : Live2D API _csmGetDrawableIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableConstantFlags", u"Error : Live2D API _csmGetDrawableConstantFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableDynamicFlags", u"Error : Live2D API _csmGetDrawableDynamicFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableTextureIndices", u"Error : Live2D API _csmGetDrawableTextureIndices@4\tを取得できませんでした\n"},
    {"csmGetDrawableDrawOrders", u"Error : Live2D API _csmGetDrawableDrawOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableRenderOrders", u"Error : Live2D API _csmGetDrawableRenderOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableOpacities", u"Error : Live2D API _csmGetDrawableOpacities@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableMaskCounts", u"Error : Live2D API _csmGetDrawableMaskCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableMasks", u"Error : Live2D API _csmGetDrawableMasks@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexCounts", u"Error : Live2D API _csmGetDrawableVertexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexPositions", u"Error : Live2D API _csmGetDrawableVertexPositions@4\tを取得できませんでした\n"},
    {"csmGetDrawableVertexUvs", u"Error : Live2D API _csmGetDrawableVertexUvs@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndexCounts", u"Error : Live2D API _csmGetDrawableIndexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndices", u"Error : Live2D API _csmGetDrawableIndices@4\t\t\tを取得できませんでした\n"},
    {"csmResetDrawableDynamicFlags", u"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n"},
};

}  // namespace live2d_layer_detail

using namespace live2d_layer_detail;

const Live2DCoreEntryName* GetLive2DCoreEntryNames() { return kEntries; }
int Live2D_IsStarted() { return g_started; }
// Tells only that the library is held: it is already 1 while the entries are being looked up.
int Live2D_IsCoreLibraryLoaded() { return g_core != nullptr ? 1 : 0; }
// The entries become null when the library is unloaded, so a pointer copied out of here must not
// be used after Live2D_Shutdown.
const Live2DCoreApi& GetLive2DCoreApi() { return g_api; }
const ArchiveState& GetLive2DShaderArchive() { return g_archive; }
const void* GetLive2DShaderBlock() { return g_shader_block; }

// The cast relies on the handle header lying at the start of Live2DModelHandleData. The scales
// start at 1 and value6 at -1, so a merely zeroed record would not be a fresh one.
int Live2D_InitModelRecord(HandleHeader* record) {
  Live2DModelHandleData* data = reinterpret_cast<Live2DModelHandleData*>(record);
  data->value1 = 0;
  data->value2 = 0;
  data->scale1 = 1.0f;
  data->scale2 = 1.0f;
  data->value5 = 0;
  data->value6 = -1;
  return 0;
}

int Live2D_FreeModelRecord(HandleHeader* record) {
  Live2DModelHandleData* data = reinterpret_cast<Live2DModelHandleData*>(record);
  // A record that never got a model is fine, since null is ignored. The pointer is cleared
  // afterwards because the call nulls only its own copy.
  Live2D_DeleteFrameworkObject(data->model);
  data->model = nullptr;
  return 0;
}

// Sets up the handle type, the shared JSON values, the id table and then the back end. A failure
// of the handle type or the back end goes through Live2D_Shutdown, which copes with a half-built
// layer because its releases skip null pointers. A second call on a started layer returns 0 and
// changes nothing.
int Live2D_Startup() {
  if (g_started == 1) return 0;
  if (InitHandleType(HandleType::Live2DModel, sizeof(Live2DModelHandleData), 0x8000, Live2D_InitModelRecord,
                     Live2D_FreeModelRecord, u"Live2DModel") != 0) {
    // A type that cannot be set up leaves nothing the layer could hold models in.
    Live2D_Shutdown();
    return -1;
  }
  Live2D_CreateJsonSingletons();
  g_id_table = Live2D_CreateIdTable();
  if (Live2D_StartBackEnd() != 0) {
    Live2D_Shutdown();
    return -1;
  }
  // Set last, so Live2D_IsStarted reports 1 only after the back end has succeeded.
  g_started = 1;
  return 0;
}

// The graphics API must be settled before this runs, because it selects the shader pack. On
// failure the library may stay loaded, and Live2D_Startup undoes that.
int Live2D_StartBackEnd() {
  if (Live2D_LoadCoreLibrary() != 0) return -1;
  Live2DShaderPack pack{};
  switch (GetGraphicsApiType()) {
    case kGraphicsApiDirect3D11:
      pack = GetLive2DShaderPackD3D11();
      break;
    case kGraphicsApiDirect3D9:
      pack = GetLive2DShaderPackD3D9();
      break;
    default:
      // No shader code for the software renderer; the caller's failure path frees the library.
      return -1;
  }
  return Live2D_SetupShaderCode(pack.decoded, pack.text, pack.size) < 0 ? -1 : 0;
}

// After a -1 for a missing entry the library stays loaded, and another call would return 0 at
// once. The caller therefore has to unload it before trying again, as the failure path of
// Live2D_Startup does.
int Live2D_LoadCoreLibrary() {
  if (g_core != nullptr) return 0;
  g_core = platform::LoadSharedLibrary(u"Live2DCubismCore.dll");
  if (g_core == nullptr) return -1;
  LogAddUtf16Text(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < kLive2DCoreEntryCount; ++i)
    g_api.entries[i] = platform::FindSharedLibraryEntry(g_core, kEntries[i].name);
  // Only the first missing entry in table order is logged, even when several are absent.
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    if (g_api.entries[i] == nullptr) {
      LogAddUtf16Text(kEntries[i].missing_line);
      return -1;
    }
  }
  return 0;
}

int Live2D_UnloadCoreLibrary() {
  if (g_core != nullptr) {
    platform::FreeSharedLibrary(g_core);
    g_core = nullptr;
  }
  // Clears the function pointers with the library, as they would otherwise point into unloaded
  // code.
  g_api = Live2DCoreApi{};
  return 0;
}

// Turns the pack into an open archive: Base64 text to compressed bytes, then to g_shader_block,
// then to g_archive. A null decoded pointer skips the Base64 step.
int Live2D_SetupShaderCode(int32_t* decoded, char* pack, size_t pack_size) {
  if (pack == nullptr) return -1;
  // Decoding overwrites the pack itself, so the flag must outlive a shutdown: a later start finds
  // the bytes already decoded and must not decode them again.
  if (decoded != nullptr && *decoded == 0) {
    *decoded = 1;
    const size_t text_length = strnlen(pack, pack_size);
    // Source and destination can be the same buffer because Base64 shrinks: four characters become
    // three bytes, so 8000 characters give 6000.
    if (DecodeBase64Block(pack, text_length, pack, pack_size) < 0) return -1;
  }
  // Without a destination the call only reports the unpacked size, which the real pass below must
  // match exactly.
  const int64_t size = DecompressArchiveLz(pack, pack_size, nullptr, 0);
  if (size <= 0) return -1;
  // Tagged with the layer's own source name in the allocation dump.
  g_shader_block = AllocTrackedMemory(static_cast<size_t>(size), "DxLive2DCubism4", __LINE__);
  if (g_shader_block == nullptr) return -1;
  bool opened = DecompressArchiveLz(pack, pack_size, g_shader_block, static_cast<size_t>(size)) == size;
  if (opened) {
    InitArchiveRecord(&g_archive);
    opened = OpenArchiveMemory(&g_archive, g_shader_block, static_cast<size_t>(size), 0, 0, nullptr, nullptr) == 0;
  }
  // A short unpacking and an archive that does not open both end here, so a failed set-up leaves
  // no block behind.
  if (!opened) {
    FreeTrackedMemory(g_shader_block);
    g_shader_block = nullptr;
    return -1;
  }
  return 0;
}

// The handle type stays set up and the layer stays started, unlike after Live2D_Shutdown.
int Live2D_DeleteAllModels() { return DeleteAllHandlesOfType(HandleType::Live2DModel, nullptr); }

int Live2D_Shutdown() {
  // The models go first, while the core library, the shared values and the id table still exist.
  DeleteAllHandlesOfType(HandleType::Live2DModel, nullptr);
  TerminateHandleType(HandleType::Live2DModel);
  Live2D_UnloadCoreLibrary();
  Live2D_ReleaseJsonSingletons();
  Live2D_DeleteIdTable(g_id_table);
  // The table was passed by value, so the global is cleared here; a repeated shutdown then passes
  // null, which is ignored.
  g_id_table = nullptr;
  Live2D_ReleaseFrameworkSingletons();
  // The archive was opened on g_shader_block, so its record is ended before that memory is freed.
  TerminateArchiveRecord(&g_archive);
  if (g_shader_block != nullptr) {
    FreeTrackedMemory(g_shader_block);
    g_shader_block = nullptr;
  }
  g_started = 0;
  return 0;
}

}  // namespace ZiDiv
