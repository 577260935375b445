#pragma once
// The graphics system's process-wide state, the back-end tables and the platform dispatch.
//
// GraphicsApiType names the back end chosen when graphics start: 2 the device table in the
// Direct3D 11 slot, 1 the table in the Direct3D 9 slot, 0 the software renderer. Every
// operation that needs a device goes through a Graphics_Platform_ function, which calls the
// same entry of the chosen table and returns its result; in software mode it returns 0 and does
// nothing. A device back end fills every entry of its table; an entry found empty is a fault,
// reported as -1 (platform_dispatch.h). The software renderer is not behind the tables: the
// front end tests for a device and calls it itself.
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct BASEIMAGE;
struct BufferHandleData;
struct GraphOrigImage;
struct GraphHandleData;
struct GraphFilterBackend;
struct LightDescription;

inline constexpr int kGraphicsApiSoftware = 0;
inline constexpr int kGraphicsApiDirect3D9 = 1;
inline constexpr int kGraphicsApiDirect3D11 = 2;

// What a device back end offers: every entry is filled, with a routine that does nothing only
// where nothing is that entry's whole work on the back end.
struct GraphicsBackend {
  // Bytes of the texture-object block that each texture piece of an image gets.
  int texture_object_size;
  // Starts the device and fills the capabilities of GraphicsSystemState; 0 or -1 with
  // everything released.
  int (*try_start_device)();
  int (*after_start_device)();
  int (*setup_device_state)();
  int (*shutdown)();
  int (*is_device_created)();
  // Creates or releases the textures of every piece of an image. `async` (creation, transfer
  // and fill) is non-zero when the caller runs on a loader thread: the back end then hands its
  // device calls to the main thread.
  int (*create_orig_image_textures)(GraphOrigImage* image, int async);
  int (*release_orig_image_textures)(GraphOrigImage* image);
  // 1 when the colour and alpha images (base format codes) must be decoded before their
  // transfer into the image's textures.
  int (*select_texture_format)(const GraphOrigImage* image, int image_code, int alpha_code);
  // Writes the rectangle of the image (and alpha image) into the graph's textures at the
  // destination (in graph coordinates, or in image coordinates with image_coordinates).
  int (*blt_image_to_texture)(const IntRect* source_rect, int dest_x, int dest_y,
                              GraphHandleData* graph, const BASEIMAGE* image,
                              const BASEIMAGE* alpha, int blend_graph, int color_key_option,
                              int image_coordinates, int async);
  // Fills a drawable image; 2 when it cannot.
  int (*fill_image)(GraphOrigImage* image, int red, int green, int blue, int alpha, int async);
  // Copies a rectangle of a graph (or, with a null source, of the draw target) at a surface
  // and mip level into another graph.
  int (*blt_image_to_image)(const IntRect* source_rect, int dest_x, int dest_y,
                            GraphHandleData* source, int source_surface, int source_mip,
                            GraphHandleData* dest);
  int (*clear_draw_screen)(const IntRect* rect);
  int (*present_frame)();
  int (*lock_draw_target)(const IntRect* rect, BASEIMAGE* out);
  int (*unlock_draw_target)();
  // A rectangle of a graph on the device read back; unlock_draw_target ends it.
  int (*lock_graph)(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out);
  // A face (surface) and mip level of a graph on the device read back whole (rect null) or in
  // part, in the level's pixels; unlock_draw_target ends it.
  int (*lock_graph_surface)(GraphHandleData* graph, int surface, int mip, const IntRect* rect, BASEIMAGE* out);
  // A rectangle of the back screen read back, whatever drawing goes to; unlock_draw_target ends
  // it. The rectangle must lie on the screen.
  int (*lock_back_screen)(const IntRect* rect, BASEIMAGE* out);
  int (*apply_draw_color)();
  int (*set_additive_color)(int red, int green, int blue);
  int (*set_draw_filter_mode)(int mode);
  int (*set_texture_address_mode_uv)(int mode_u, int mode_v, int sampler);
  int (*set_fog_enable)(int on);
  int (*set_fog_mode)(int mode);
  int (*set_fog_color)(uint32_t color);
  int (*set_fog_start_end)(float start, float end);
  int (*flush_vertices)(int async);
  int (*set_max_anisotropy_all)(int value);
  int (*release_transfer_pools)();
  // A Shader handle's device object made from its code; `async` set when it runs for the
  // handle's pending load on a loader thread (the device calls are then handed to the main one).
  int (*create_user_shader)(int handle, int kind, const void* code, int size, int option, int async);
  int (*release_user_shader)(void* record);
  int (*release_buffer_handle_object)(void* record);
  int (*release_shader_constant_buffer_handle)(void* record);
  int (*release_shadow_map_textures)(void* record);
  // The shaders' constants of the three shadow-map slots: matrices, and bias, gradation and
  // the lights' switches.
  int (*update_shadow_map_vs_constants)();
  int (*update_shadow_map_ps_constants)();
  int (*supported_shader_version)();
  // The graph filters on the device (graph_filter.h).
  const GraphFilterBackend* graph_filter;
  // Draw targets: the sub back buffer the front screen is shown from (create != 0 makes it),
  // the clip rectangle of the draw area, a graph in a render-target slot, and the binding of
  // the draw target with its depth target again.
  int (*ensure_sub_back_buffer)(int create);
  int (*apply_draw_area)(const IntRect* area);
  int (*set_shader_render_target)(int slot, int graph, int surface, int mip);
  int (*apply_draw_target_depth)();
  // Image draws of a graph on the device: at a position (the ints for the inside test, the
  // floats as the position; integer 1 from int-position draws), stretched between two
  // corners, and turned about a centre by a scale and an angle with turn flags.
  int (*draw_image)(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent,
                    int integer);
  int (*draw_image_stretched)(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2,
                              float yf2, GraphHandleData* graph, int transparent, int integer);
  int (*draw_image_rotated)(int x, int y, float xf, float yf, double scale, double angle,
                            GraphHandleData* graph, int transparent, int turn_x, int turn_y);
  // The fast turn: the sine and cosine given, about the float centre.
  int (*draw_image_rotated_fast)(float xf, float yf, float scale, float sine, float cosine,
                                 GraphHandleData* graph, int transparent, int turn_x, int turn_y);
  // A graph onto four corners: top-left, top-right, bottom-left, bottom-right.
  int (*draw_image_quad)(const float corners[8], GraphHandleData* graph, int transparent);
  // Quads of a one-texture graph: 16 floats a quad, x, y, u, v of its four corners.
  int (*draw_image_quad_batch)(const float* quads, int quad_count, GraphHandleData* graph,
                               int transparent);
  // Untextured shapes on the device, in packed screen colours.
  int (*draw_filled_box)(int x1, int y1, int x2, int y2, uint32_t colour);
  int (*draw_box_outline)(int x1, int y1, int x2, int y2, uint32_t colour);
  int (*draw_line_segment)(int x1, int y1, int x2, int y2, uint32_t colour);
  int (*draw_triangle)(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
  int (*draw_circle)(int cx, int cy, int r, uint32_t colour, int fill);
  int (*draw_oval)(int cx, int cy, int rx, int ry, uint32_t colour, int fill);
  // A quadrangle of float corners in order around it, filled or outlined; rings of a thickness.
  int (*draw_quad_shape)(const float corners[8], uint32_t colour, int fill);
  int (*draw_thick_circle)(int cx, int cy, int r, uint32_t colour, int thickness);
  int (*draw_thick_oval)(int cx, int cy, int rx, int ry, uint32_t colour, int thickness);
  // 2D vertices of 28 bytes (x, y, z, rhw, colour, u, v) in a primitive type (1 points, 2 line
  // list, 3 line strip, 4 triangle list, 5 triangle strip, 6 fan), textured by draw tile
  // `tile` of the graph, or untextured with a null graph. With `depth_and_fog` the list draws
  // with the 3D depth settings and the fog of the draw settings.
  int (*draw_vertex_list_2d)(const void* vertices, int count, int primitive_type,
                             GraphHandleData* graph, int flags, int depth_and_fog, int tile);
  // The blend (pattern) graph of the image draws, with its kind (0 cross-fade, 1 border, 2
  // mask) and values; a null graph ends blending.
  int (*set_blend_image_settings)(GraphHandleData* blend, int kind, const int values[2]);
  // The draw target on the device: binds a graph (the record, its surface 0), the screen
  // (null record) or a mask or shadow-map target to slot 0 with its depth target; the previous
  // graph's record comes along so that a multisampled one can be resolved as drawing leaves it.
  int (*set_draw_targets)(int target, int previous_surface, int previous_mip, GraphHandleData* graph,
                          GraphHandleData* previous_graph, void* shadow_map);
  // Whether drawing goes to a graph with an alpha channel (blend mode 0 then writes alpha).
  int (*update_draw_target_flag)();
  // What follows a change of draw target on the device (the front screen's present timer).
  int (*after_set_draw_target)(int target);
  // Sends the transform of 2D or 3D drawing (the draw settings' matrices) to the device.
  int (*apply_projection_matrix)();
  // The mask screen on the device: its two textures made at a size, carried over from the
  // previous ones after a growth (old width and height), kept aside before a growth, and
  // released; a masked draw's bracket over a rectangle; the whole mask sent (the flag it was
  // filled with), the mask target bound or unbound as mask use changes, a rectangle of the
  // mask sent.
  int (*create_mask_textures)(int width, int height);
  int (*carry_over_mask_textures)(int old_width, int old_height);
  int (*keep_old_mask_textures)();
  int (*release_mask_textures)();
  int (*begin_masked_draw)(const IntRect* rect);
  int (*end_masked_draw)(const IntRect* rect);
  int (*fill_mask_texture)(int flag);
  int (*enable_mask_target)();
  int (*update_mask_texture)(const IntRect* rect);
  // Releases every device object before the device is made again.
  int (*release_device_objects)();
  // Sends the whole cached device state again.
  int (*reapply_device_state)();
  // Rebuilds the device and everything on it (the front end's rebuild hands over).
  int (*rebuild_graph_system)(int change_size, int width, int height, int color_bits, int refresh);
  // Looks whether the device was lost and, when it was, rebuilds it (window activation asks).
  int (*check_device_lost)();
  // Puts the main window's swap chain into (1) or out of (0) its full-screen state (window
  // activation in full screen with a display-mode change asks).
  int (*set_fullscreen_state)(int fullscreen);
  // Lighting on the device: the switch, device light `index` on or off, and its parameters.
  int (*set_lighting)(int on);
  int (*set_light_enable)(int index, int on);
  int (*set_light_state)(int index, const LightDescription* light);
  // The state cache's world and view matrices (4x4, row vectors) and its texture-coordinate
  // transform (switch, matrix, stage or -1 for the first four stages) (device_transforms.h).
  int (*cache_world_matrix)(const float matrix[16]);
  int (*cache_view_matrix)(const float matrix[16]);
  int (*set_texture_transform)(int enable, const float matrix[16], int stage);
  // Elements first to first + count - 1 of a vertex or index buffer handle (the record's system
  // copy already holds them) written into its device buffer.
  int (*set_vertex_buffer_handle_data)(BufferHandleData* record, int first, const void* elements, int count);
  int (*set_index_buffer_handle_data)(BufferHandleData* record, int first, const void* elements, int count);
  // 0 when a graph (its record, or null for none) can be the depth target, -1 when it cannot.
  int (*check_draw_target_image)(int handle, GraphHandleData* graph);
  // One pixel of the draw target read back, as 0xFFRRGGBB; -1 when it cannot be read.
  int (*get_pixel)(int x, int y);
  // The camera's view and the world matrix (4x4, row vectors) set by the front end's setters.
  int (*set_view_matrix)(const float matrix[16]);
  int (*set_world_matrix)(const float matrix[16]);
  // The base shader the current states select worked out again; the same, with the blend and
  // the shader constants sent again at the next draw.
  int (*refresh_shader_index)();
  int (*invalidate_shader_state)();
  // A movie's decoded frame surface copied into a graph's texture.
  int (*copy_movie_frame_to_image)(int movie, int graph);
  // Work textures (transfer objects) idle for a while let go; the message pump asks each pass.
  int (*release_idle_work_textures)();
  // Whether dialog boxes may show over the device's full-screen frames.
  int (*set_dialog_box_mode)(int enable);
};

// Installs the table of a slot (kGraphicsApiDirect3D11 or kGraphicsApiDirect3D9); null
// empties it. Takes effect at the next start. The Direct3D 11 slot starts empty; the Direct3D 9
// slot holds a table whose device start finds no library and fails.
void SetGraphicsBackend(int api_type, const GraphicsBackend* table);
// The table of the chosen back end, or null in software mode.
const GraphicsBackend* GetActiveGraphicsBackend();

struct GraphicsSystemState {
  int started;
  int ending;
  int device_in_use;
  int software_requested;     // hardware drawing allowed, stored inverted
  int direct3d11_disallowed;
  int api_type;               // GraphicsApiType
  // Held while the system starts and while a screen is presented: a device operation is under
  // way, and the window's inactive wait must not hold the program inside it.
  int busy;
  int gdi_dialog_mode;
  // The device capabilities the chosen back end fills in.
  int native_subtract;
  // The device blends alpha with factors of its own (the older device reports it; nothing reads it).
  int separate_alpha_blend;
  int square_textures_only;
  int power_of_two_required;
  int non_power_of_two_conditional;
  int max_texture_width;
  int max_texture_height;
  int max_texture_size;       // the smaller of the two
  int render_target_count;
  int no_half_pixel_offset;
  int vertex_color_bgra;      // vertex colours in B8G8R8A8 order
  int max_vertex_index;
  int max_primitive_count;
  // The device copies Theora frames that it decodes into surfaces of its own into graphs.
  int movie_surface_copy;
  // What the device back end reports of itself: the adapter's description and its own name.
  char16_t device_name[128];
  char16_t backend_name[32];
  // The desktop rectangle of the display a full screen shows on (left, top, right, bottom), as
  // the device back end found it when it started in full screen.
  int fullscreen_display_rect[4];
  // The multisampling of the screen and its depth buffer (count 1 or 0: none).
  int screen_multisample_count;
  int screen_multisample_quality;
  // The screen.
  int screen_width;
  int screen_height;
  int screen_color_bits;
  int screen_refresh;
  // The Direct3D 9 back end keeps to the plain variant (back-end request 1; request 2 is 9Ex).
  int d3d9_ex_disabled;
};

GraphicsSystemState& GetGraphicsSystemState();
int GetGraphicsApiType();
// 1 while the graphics system is started.
int IsGraphicsStarted();
// 1 when a device drives the screen (graphs are hardware images).
int IsHardwareImageMode();

// The screen mode. Before the library is initialised it stores the size and bits (0 means 16)
// and tells the software renderer the screen format; -1 for bits other than 8, 16 and 32 or
// a size below 1. Afterwards the mode cannot be changed here: -1.
int SetScreenMode(int width, int height, int color_bits, int refresh_rate);
int GetScreenSize(int* width, int* height, int* color_bits);

// Switches, legal only before the media library is initialised (-1 afterwards).
int SetHardwareDrawBeforeInit(int flag);
int SetAllowDirect3D11(int flag);
int SetUseHardwareBeforeInit(int flag);
int SetGraphicsBackendRequest(int request);
// The Direct3D 9 back end's own choice before start, installed with the back end: with a flag it
// allows hardware drawing, keeps Direct3D 11 from being tried and says whether its Ex variant is
// tried (1) or not (0). A request for Direct3D 9 (1) or 9Ex (2) goes through it.
void SetDirect3D9Selection(int (*select)(int use_ex));
// Before initialisation: whether hardware drawing is allowed; afterwards whether a device is
// in use.
int IsHardwareDrawing();
int GetNoHalfPixelOffset();
// Whether GDI output (dialog boxes) may show over the device: stored, and on the Direct3D 9
// device its dialog-box mode is switched off and, with the flag, on again.
int SetUseGdiDialogMode(int flag);
int GetUseGdiDialogMode();
// The device's dialog-box mode: the Direct3D 9 device's alone (0 with nothing done on others).
int Graphics_Platform_SetDialogBoxMode(int flag);
// The vertical-blank object: never made here, so null.
void* GetDirectDraw7Object();
// 200, 300, 400 or 500 for the shader model of the device back end; 0 in software mode.
int GetSupportedShaderVersion();

// ---- the dispatch ----
int Graphics_Platform_IsDeviceCreated();
int Graphics_Platform_SelectBackend();
int Graphics_Platform_AfterStartDevice();
int Graphics_Platform_SetupDeviceState();
int Graphics_Platform_End();
int Graphics_Platform_CreateOrigImageTextures(GraphOrigImage* image, int async);
int Graphics_Platform_ReleaseOrigImageTextures(GraphOrigImage* image);
int Graphics_Platform_SelectTextureFormat(const GraphOrigImage* image, int image_code,
                                          int alpha_code);
int Graphics_Platform_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y,
                                        GraphHandleData* graph, const BASEIMAGE* image,
                                        const BASEIMAGE* alpha, int blend_graph,
                                        int color_key_option, int image_coordinates, int async);
int Graphics_Platform_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha,
                                int async);
int Graphics_Platform_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y,
                                      GraphHandleData* source, int source_surface, int source_mip,
                                      GraphHandleData* dest);
int Graphics_Platform_ClearDrawScreen(const IntRect* rect);
int Graphics_Platform_PresentFrame();
int Graphics_Platform_LockDrawTarget(const IntRect* rect, BASEIMAGE* out);
// A face and mip level of a graph read back (see lock_graph_surface); -1 without the entry.
int Graphics_Platform_LockGraphSurface(GraphHandleData* graph, int surface, int mip, const IntRect* rect,
                                       BASEIMAGE* out);
int Graphics_Platform_UnlockDrawTarget();
// The back screen read back (see lock_back_screen); -1 without a device.
int Graphics_Platform_LockBackScreen(const IntRect* rect, BASEIMAGE* out);
int Graphics_Platform_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out);
// 1 when the back end reads back every face and level of a graph.
int Graphics_Platform_CanLockGraphLevels();
int Graphics_Platform_LockGraphLevel(GraphHandleData* graph, int face, int level, const IntRect* rect,
                                     BASEIMAGE* out);
int Graphics_Platform_ApplyDrawColor();
int Graphics_Platform_SetAdditiveColor(int red, int green, int blue);
int Graphics_Platform_SetDrawFilterMode(int mode);
int Graphics_Platform_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler);
int Graphics_Platform_SetFogEnable(int on);
int Graphics_Platform_SetFogMode(int mode);
int Graphics_Platform_SetFogColor(uint32_t color);
int Graphics_Platform_SetFogStartEnd(float start, float end);
int Graphics_Platform_SetLighting(int on);
int Graphics_Platform_SetLightEnable(int index, int on);
int Graphics_Platform_SetLightState(int index, const LightDescription* light);
int Graphics_Platform_FlushVertices(int async);
int Graphics_Platform_SetMaxAnisotropyAll(int value);
int Graphics_Platform_ReleaseTransferPools();
int Graphics_Platform_CreateUserShader(int handle, int kind, const void* code, int size,
                                       int option, int async);
int Graphics_Platform_ReleaseUserShader(void* record);
int Graphics_Platform_ReleaseBufferHandleObject(void* record);
int Graphics_Platform_ReleaseShaderConstantBufferHandle(void* record);
int Graphics_Platform_ReleaseShadowMapTextures(void* record);
int Graphics_Platform_UpdateShadowMapVSConstants();
int Graphics_Platform_UpdateShadowMapPSConstants();
int Graphics_Platform_EnsureSubBackBuffer(int create);
int Graphics_Platform_ApplyDrawArea(const IntRect* area);
int Graphics_Platform_SetShaderRenderTarget(int slot, int graph, int surface, int mip);
int Graphics_Platform_ApplyDrawTargetDepth();
int Graphics_Platform_GetPixel(int x, int y);
int Graphics_Platform_SetViewMatrix(const float matrix[16]);
int Graphics_Platform_SetWorldMatrix(const float matrix[16]);
int Graphics_Platform_RefreshShaderIndex();
int Graphics_Platform_InvalidateShaderState();
int Graphics_Platform_CopyMovieFrameToImage(int movie, int graph);
int Graphics_Platform_ReleaseIdleWorkTextures();
int Graphics_Platform_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph,
                                int transparent, int integer);
int Graphics_Platform_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1,
                                         float xf2, float yf2, GraphHandleData* graph,
                                         int transparent, int integer);
int Graphics_Platform_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3,
                                            uint32_t colour, int fill);
int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill);
int Graphics_Platform_DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill);
int Graphics_Platform_DrawQuadShape(const float corners[8], uint32_t colour, int fill);
int Graphics_Platform_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness);
int Graphics_Platform_DrawThickOval(int cx, int cy, int rx, int ry, uint32_t colour,
                                    int thickness);
int Graphics_Platform_DrawVertexList2D(const void* vertices, int count, int primitive_type,
                                       GraphHandleData* graph, int flags, int depth_and_fog, int tile);
int Graphics_Platform_SetBlendImageSettings(GraphHandleData* blend, int kind, const int values[2]);
int Graphics_Platform_DrawImageQuad(const float corners[8], GraphHandleData* graph,
                                    int transparent);
int Graphics_Platform_DrawImageQuadBatch(const float* quads, int quad_count,
                                         GraphHandleData* graph, int transparent);
int Graphics_Platform_DrawImageRotatedFast(float xf, float yf, float scale, float sine,
                                           float cosine, GraphHandleData* graph, int transparent,
                                           int turn_x, int turn_y);
int Graphics_Platform_DrawImageRotated(int x, int y, float xf, float yf, double scale,
                                       double angle, GraphHandleData* graph, int transparent,
                                       int turn_x, int turn_y);

// Draw targets, the 2D transform and the mask screen on the device (target_dispatch.cpp).
int Graphics_Platform_SetDrawTargets(int target, int previous_surface, int previous_mip,
                                     GraphHandleData* graph, GraphHandleData* previous_graph,
                                     void* shadow_map);
int Graphics_Platform_CheckDrawTargetImage(int handle, GraphHandleData* graph);
int Graphics_Platform_SetVertexBufferHandleData(BufferHandleData* record, int first, const void* elements,
                                                int count);
int Graphics_Platform_SetIndexBufferHandleData(BufferHandleData* record, int first, const void* elements,
                                               int count);
int Graphics_Platform_UpdateDrawTargetFlag();
int Graphics_Platform_ApplyProjectionMatrix();
int Graphics_Platform_CreateMaskTextures(int width, int height);
int Graphics_Platform_CarryOverMaskTextures(int old_width, int old_height);
int Graphics_Platform_KeepOldMaskTextures();
int Graphics_Platform_ReleaseMaskTextures();
int Graphics_Platform_BeginMaskedDraw(const IntRect* rect);
int Graphics_Platform_EndMaskedDraw(const IntRect* rect);
int Graphics_Platform_FillMaskTexture(int flag);
int Graphics_Platform_EnableMaskTarget();
int Graphics_Platform_UpdateMaskTexture(const IntRect* rect);

// The model layer's deferred draw: graphics flush it before every state change.
extern int ModelPendingDrawFlag;
void SetModelFlushPendingDraw(int (*flush)());
// Flushes the back end's batch and the pending model draw.
void FlushPendingDrawing();

// For tests: puts the switches, the screen and the tables back to their start values.
void ResetGraphicsSystemStateForTest();

}  // namespace ZiDiv
