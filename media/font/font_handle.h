#pragma once
// Font handles: creation from a face or from a font data file image, the default font (the
// value -2 wherever a font is taken) with its built-in 8 x 16 bitmap fallback, settings,
// queries, character images, the rebuild of every font, and the module's start and end.
#include <cstdint>

#include "media/core/async_load.h"
#include "media/font/font_records.h"

namespace ZiDiv {

inline constexpr int kDefaultFontHandle = -2;

// The record of a valid font handle (a pending load finishes first), or null. -2 refreshes
// and gives the default font.
FontHandleData* GetFontHandleData(int handle);
int IsFontHandleValid(int handle);

void CopyFontCreateDefaults(FontCreateParams* params);
int CreateFontToHandle(const char* face, int size, int thickness, int type, int char_set_index,
                       int edge_size, int italic, int requested_handle);
int CreateFontHandleCore(const FontCreateParams* params, const char16_t* face, int size,
                         int thickness, int type, int char_set_index, int edge_size, int italic,
                         int requested_handle, int async);
int SetupFontHandle(const FontCreateParams* params, int handle, const char16_t* face, int size,
                    int thickness, int type, int char_set_index, int edge_size, int italic,
                    int async);

int GetFontSize(int handle);
int GetFontSpacing(int handle);
int GetFontCacheUsesTexture(int handle);
int GetFontHandleSettings(char16_t* face, int* size, int* thickness, int handle, int* type,
                          int* char_set_index, int* edge_size, int* italic);
int GetFontTextFormat(int handle);
int SetFontSpacing(int spacing, int handle);
int SetFontLineSpacing(int line_spacing, int handle);
int SetFontTextFormat(int format, int handle);
int SetFontHandleLostFlag(int handle, int* flag);
// `character` is one character of narrow text in the font's text format.
int RegisterFontCharImage(int handle, const char* character, int graph, int draw_x, int draw_y,
                          int advance);

int GetDefaultFontHandle();
int RefreshDefaultFont();
int DeleteAllFontHandles();
int ResetFontHandles(int for_module_end);
int RecreateAllFonts();
int InitializeFontModule();
int TerminateFontModule();
int IsFontModuleInitialised();

int SetFontCacheUseTexture(int flag);
int SetFontCacheCharCount(int count);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int type);
int SetDefaultFontFace(const char* face, int char_set_index);
int SetDefaultFontSpacing(int spacing);
int SetDefaultFontSettings(const char16_t* face, int size, int thickness, int type,
                           int char_set_index, int edge_size, int italic);

// 1 while the default font is the built-in bitmap font.
int IsDefaultFontBuiltIn();
// The graph of built-in character `index` (0 to 127), or -1.
int GetBuiltInFontGraph(int index);
// The code of U+3000 in the current wide format.
uint32_t GetIdeographicSpaceCode();

// The delete callback of the Font handle type.
int DeleteFontHandleData(HandleHeader* record);
// The edge stamp of edges above 4: a (2 x edge + 1) square palette image, nonzero inside the
// disc of radius edge.
int CreateEdgeDiscImage(FontHandleData* font);

// Asynchronous set-up of a new font handle (made without a pending load; the queued load is
// counted here): `pack` writes the set-up's arguments into a
// parameter block (a null block only measures). Returns the handle, or -1 after deleting it
// when the load cannot be queued. The load ends with FinishFontSetup, which deletes the handle
// when the set-up failed.
using FontSetupPacker = void (*)(uint8_t* block, int* offset, const void* args);
int QueueFontSetup(int handle, AsyncLoadFunction function, FontSetupPacker pack, const void* args);
void FinishFontSetup(int handle, int result);
// The first items of every font set-up's parameter block: the creation settings and the handle.
void PackFontSetupHead(uint8_t* block, int* offset, const FontCreateParams* params, int handle);
int UnpackFontSetupHead(const uint8_t* block, int* offset, FontCreateParams* params);

// Registers the font module with graphics start, end and restore and with the core's
// font-handle delete.
void InstallFontModule();

// For tests: every module setting back to its first state (the module must be ended).
void ResetFontModuleForTest();

}  // namespace ZiDiv
