/*
 * Gives callers and the Direct3D device a shared vocabulary: numeric codes, plain records and one
 * compile-time function that builds four-character format codes. A caller fills a record or picks
 * a state code and passes it through an interface method. The device checks it, copies it and
 * later turns it into OpenGL state when a draw is issued. State codes double as indices into the
 * device's tables (256 render states, 33 stage states, 14 sampler states), so a new code must stay
 * below those sizes. Several records are filled by position, so their member order matters as much
 * as their names.
 */
#pragma once
// The values, codes and records the Direct3D 9 declarations of this folder pass, as the device
// back end uses them. Format codes and result codes keep the numbers the back end's log lines
// quote.
#include <cstdint>

namespace platform::d3d9 {

using HRESULT = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using D3DCOLOR = uint32_t;
using D3DFORMAT = uint32_t;

inline constexpr HRESULT S_OK = 0;
// The failure codes have their top bit set, so as signed 32-bit values they are negative while
// S_OK is 0: 0x80004005 becomes -2147467259. The cast goes through an unsigned literal because the
// number does not fit a positive int32_t.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Answered when a size exceeds what the context can hold as well as when a creation fails, so it
// does not always mean that memory ran out.
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
// Once a device is lost, TestCooperativeLevel and Present answer this; the draw calls do not check
// for it.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);

// Creation compares the caller's number with this one for equality, so any other version gets no
// Direct3D object.
inline constexpr UINT D3D_SDK_VERSION = 32;

// Formats.
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
// Format names list channels from the highest bits down. In little-endian memory the bytes of this
// one run B, G, R, A, which is why the back end transfers it as GL_BGRA.
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
// Five- and six-bit channels are widened by value * 255 / maximum and narrowed by dropping low
// bits. Red 16 widens to 16 * 255 / 31 = 131, and 131 >> 3 gives 16 again.
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
// The single alpha bit is the top bit of the eight-bit alpha: 127 packs to 0 and 128 to 1, which
// read back as 0 and 255.
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_L16 = 81;
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// Element sizes of index buffers, 2 and 4 bytes. They have no record in the back end's table of
// surface formats, so a texture or surface cannot be made with them.
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
// Puts the first character in the lowest byte, so the code reads as text in little-endian memory:
// 'D', 'X', 'T', '1' gives 0x31545844. Each character passes through uint8_t first, since a
// negative char would otherwise spread its sign over the higher bytes.
constexpr D3DFORMAT FourCharacterCode(char a, char b, char c, char d) {
  return static_cast<D3DFORMAT>(static_cast<uint8_t>(a)) | static_cast<D3DFORMAT>(static_cast<uint8_t>(b)) << 8 |
         static_cast<D3DFORMAT>(static_cast<uint8_t>(c)) << 16 | static_cast<D3DFORMAT>(static_cast<uint8_t>(d)) << 24;
}
// A 4 x 4 block takes 8 bytes here and 16 in DXT3 and DXT5. Sizes round up to whole blocks, so a 5
// x 5 surface holds 2 x 2 blocks, 32 bytes.
inline constexpr D3DFORMAT D3DFMT_DXT1 = FourCharacterCode('D', 'X', 'T', '1');
// DXT2 and DXT4 have codes but no record in the OpenGL back end's format table, so creating a
// resource with them is refused.
inline constexpr D3DFORMAT D3DFMT_DXT2 = FourCharacterCode('D', 'X', 'T', '2');
inline constexpr D3DFORMAT D3DFMT_DXT3 = FourCharacterCode('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT4 = FourCharacterCode('D', 'X', 'T', '4');
inline constexpr D3DFORMAT D3DFMT_DXT5 = FourCharacterCode('D', 'X', 'T', '5');

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
// SetTexture looks at this type before it casts the base interface to a concrete texture class, so
// a texture class must report its own type truthfully.
enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5
};
// The order counts: creation calls refuse a pool by testing for a value above D3DPOOL_SYSTEMMEM.
// System-memory resources have no OpenGL object, so they cannot be bound for drawing and reach the
// default pool through the update calls.
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
// The numbers index a cube texture's surfaces, stored as level * 6 + face: negative Y of level 2
// is surface 2 * 6 + 3 = 15.
enum D3DCUBEMAP_FACES : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5
};
// The value is itself the number of samples a pixel; counts from 2 to 16 are passed by casting the
// number, and 0 means an ordinary surface.
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
// Magnification and minification take point, linear or anisotropic, never none; the mip filter
// takes none, point or linear, where none means that no level is chosen by distance.
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
inline constexpr DWORD D3DUSAGE_DMAP = 0x4000;
inline constexpr DWORD D3DUSAGE_QUERY_LEGACYBUMPMAP = 0x8000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
inline constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x20000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
inline constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;
inline constexpr DWORD D3DUSAGE_QUERY_WRAPANDMIP = 0x200000;
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;
// Unlocking a surface outside system memory normally writes the locked copy back to its texture;
// this flag skips that write, so changes made under it are lost.
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
// The back end's vertex and index buffers ignore this flag and the next. Their bytes are copied
// out when a draw is called, so a later lock cannot disturb a queued draw.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
// Without this flag a texture in the default pool cannot be locked.
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr DWORD D3DPRESENT_INTERVAL_ONE = 0x1;
// The one interval that presents without waiting; the OpenGL swap chain treats any other value as
// a wait of one.
inline constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
inline constexpr DWORD D3DPMISCCAPS_TSSARGTEMP = 0x400;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
// Render states the back end sets at this level.
inline constexpr DWORD D3DRS_ZENABLE = 7;
// Depth and culling: depth tests and writes reach draws while a depth surface at least the
// target's size is bound; culling drops the faces whose corners turn the named way on screen.
inline constexpr DWORD D3DRS_ZWRITEENABLE = 14, D3DRS_ZFUNC = 23;
inline constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
inline constexpr DWORD D3DRS_DITHERENABLE = 26;

// Drawing: pre-transformed vertices and the first texture stages.
enum D3DPRIMITIVETYPE : uint32_t {
  // Lists use 1, 2 or 3 vertices a primitive, while strips and fans share them: 10 triangles need
  // 30 vertices as a list but 12 as a strip. Only lists are queued and merged, since joining two
  // strips would draw extra primitives between them.
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6
};
// Parts of a vertex follow a fixed order: position, normal, diffuse, specular, then coordinate
// sets. XYZRHW with DIFFUSE and TEX1 (0x144) takes 16 + 4 + 8 = 28 bytes, and a stride below that
// is refused.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
// The set count is a number in bits 8 to 11, not a flag for each set: 0x200 means two sets.
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DRS_ALPHATESTENABLE = 15;
inline constexpr DWORD D3DRS_SRCBLEND = 19;
inline constexpr DWORD D3DRS_DESTBLEND = 20;
inline constexpr DWORD D3DRS_ALPHAREF = 24;
inline constexpr DWORD D3DRS_ALPHAFUNC = 25;
inline constexpr DWORD D3DRS_ALPHABLENDENABLE = 27;
inline constexpr DWORD D3DRS_TEXTUREFACTOR = 60;
inline constexpr DWORD D3DRS_BLENDOP = 171;
inline constexpr DWORD D3DRS_SCISSORTESTENABLE = 174;
// While this is 0, the colour factors and operation also serve alpha, and the three alpha states
// below are kept without effect.
inline constexpr DWORD D3DRS_SEPARATEALPHABLENDENABLE = 206;
inline constexpr DWORD D3DRS_SRCBLENDALPHA = 207;
inline constexpr DWORD D3DRS_DESTBLENDALPHA = 208;
inline constexpr DWORD D3DRS_BLENDOPALPHA = 209;
inline constexpr DWORD D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3;
inline constexpr DWORD D3DTSS_ALPHAOP = 4, D3DTSS_ALPHAARG1 = 5, D3DTSS_ALPHAARG2 = 6;
inline constexpr DWORD D3DTSS_TEXCOORDINDEX = 11, D3DTSS_RESULTARG = 28;
inline constexpr DWORD D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                       D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_SUBTRACT = 10,
                       D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13, D3DTOP_BLENDFACTORALPHA = 14,
                       D3DTOP_BLENDCURRENTALPHA = 16;
// The low values choose a source, and 0x10 and 0x20 are modifiers added to it: 0x12 is one minus
// the texture's value.
inline constexpr DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
                       D3DTA_SPECULAR = 4, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;
inline constexpr DWORD D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3, D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6;
inline constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3;
inline constexpr DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
                       D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
                       D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
                       D3DBLEND_SRCALPHASAT = 11;
inline constexpr DWORD D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4,
                       D3DBLENDOP_MAX = 5;
// The values run without gaps because the alpha test uses them as indices into its table of
// comparison texts.
inline constexpr DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
                       D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;

// Right and bottom are exclusive, so a width is right - left. Surface locks and copies refuse an
// empty rectangle, while a clear skips it.
struct RECT {
  int32_t left, top, right, bottom;
};
struct POINT {
  int32_t x, y;
};

struct D3DDISPLAYMODE {
  UINT width, height, refresh_rate;
  D3DFORMAT format;
};

struct D3DDISPLAYMODEEX {
  UINT size;
  UINT width, height, refresh_rate;
  D3DFORMAT format;
  UINT scan_line_ordering;
};

struct D3DPRESENT_PARAMETERS {
  UINT back_buffer_width, back_buffer_height;
  // A format the device cannot make does not fail device creation; the back buffer falls back to
  // D3DFMT_X8R8G8B8.
  D3DFORMAT back_buffer_format;
  UINT back_buffer_count;
  D3DMULTISAMPLE_TYPE multisample_type;
  DWORD multisample_quality;
  D3DSWAPEFFECT swap_effect;
  // The window presented into when Present is given 0 for its own.
  uintptr_t device_window;
  BOOL windowed;
  BOOL enable_auto_depth_stencil;
  D3DFORMAT auto_depth_stencil_format;
  DWORD flags;
  UINT full_screen_refresh_rate;
  UINT presentation_interval;
};

// The capabilities the back end reads.
struct D3DCAPS9 {
  DWORD primitive_misc_caps;
  DWORD texture_caps;
  DWORD stretch_rect_filter_caps;
  DWORD max_texture_width, max_texture_height;
  DWORD max_primitive_count;
  DWORD max_vertex_index;
  DWORD max_texture_blend_stages;
  DWORD max_anisotropy;
  // The smallest of the context's draw buffers, its colour attachments and 4; setting a render
  // target at this index or above is refused.
  DWORD num_simultaneous_rts;
  DWORD vertex_shader_version;  // 0xFFFEmmnn
  DWORD pixel_shader_version;   // 0xFFFFmmnn
  // Fixed-function vertex processing: the lights a draw may have on at once, and what the
  // texture-coordinate processing offers beyond the vertices' own sets (D3DVTXPCAPS_ bits).
  DWORD max_active_lights;
  DWORD vertex_processing_caps;
  // The texture addressing modes the samplers take (D3DPTADDRESSCAPS_ bits).
  DWORD texture_address_caps;
};
inline constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1, D3DPTADDRESSCAPS_MIRROR = 0x2, D3DPTADDRESSCAPS_CLAMP = 0x4,
                       D3DPTADDRESSCAPS_BORDER = 0x8, D3DPTADDRESSCAPS_MIRRORONCE = 0x20;
inline constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1, D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8,
                       D3DVTXPCAPS_POSITIONALLIGHTS = 0x10, D3DVTXPCAPS_LOCALVIEWER = 0x20;

struct D3DADAPTER_IDENTIFIER9 {
  char driver[512];
  char description[512];
};

struct D3DSURFACE_DESC {
  D3DFORMAT format;
  D3DRESOURCETYPE type;
  DWORD usage;
  D3DPOOL pool;
  D3DMULTISAMPLE_TYPE multisample_type;
  DWORD multisample_quality;
  UINT width, height;
};

struct D3DLOCKED_RECT {
  // In system memory this is the whole surface's row even for a partial lock; in other pools it is
  // the locked rectangle's own row. Locking 10 pixels of a 100-pixel-wide, 4-byte surface gives
  // 400 or 40. For block formats it spans a row of blocks.
  int32_t pitch;
  void* bits;
};

struct D3DVOLUME_DESC {
  D3DFORMAT format;
  D3DRESOURCETYPE type;
  DWORD usage;
  D3DPOOL pool;
  UINT width, height, depth;
};

// A box of texels: left, top and front inclusive, right, bottom and back exclusive.
struct D3DBOX {
  // Front and back come after bottom, so a box filled by position is {left, top, right, bottom,
  // front, back}.
  UINT left, top, right, bottom, front, back;
};

// A locked box: `row_pitch` bytes from one row to the next, `slice_pitch` from one slice to the
// next.
struct D3DLOCKED_BOX {
  // Both pitches are those of the whole texture, whatever the box. With 8 x 4 slices of 4-byte
  // texels they are 32 and 128, so a box at left 1, top 2, front 1 starts at byte 128 + 64 + 4 =
  // 196.
  int32_t row_pitch;
  int32_t slice_pitch;
  void* bits;
};

// Setting render target 0 resets this to the whole target with depths 0 to 1, so a custom viewport
// must be set after the target. Clears are confined to it too.
struct D3DVIEWPORT9 {
  DWORD x, y, width, height;
  float min_z, max_z;
};


// Shader objects, fixed-function lighting, material and transforms (3D and model drawing).
inline constexpr DWORD D3DRS_LIGHTING = 137, D3DRS_AMBIENT = 139, D3DRS_DIFFUSEMATERIALSOURCE = 145,
                       D3DRS_SPECULARMATERIALSOURCE = 146, D3DRS_SHADEMODE = 9, D3DRS_CULLMODE = 22;
// Fog start, end and density and the depth bias are floats passed as their bit patterns: 1.0 is
// 0x3F800000, not 1.
inline constexpr DWORD D3DRS_FILLMODE = 8, D3DRS_SPECULARENABLE = 29, D3DRS_FOGENABLE = 28, D3DRS_FOGCOLOR = 34,
                       D3DRS_FOGTABLEMODE = 35, D3DRS_FOGSTART = 36, D3DRS_FOGEND = 37, D3DRS_FOGDENSITY = 38,
                       D3DRS_RANGEFOGENABLE = 48, D3DRS_FOGVERTEXMODE = 140, D3DRS_COLORVERTEX = 141,
                       D3DRS_LOCALVIEWER = 142, D3DRS_NORMALIZENORMALS = 143, D3DRS_AMBIENTMATERIALSOURCE = 147,
                       D3DRS_EMISSIVEMATERIALSOURCE = 148, D3DRS_DEPTHBIAS = 195;
inline constexpr DWORD D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
inline constexpr DWORD D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;
inline constexpr DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
inline constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
inline constexpr DWORD D3DTSS_TEXTURETRANSFORMFLAGS = 24, D3DTSS_COLORARG0 = 26, D3DTSS_ALPHAARG0 = 27;
// The count sits in the low byte with PROJECTED as a flag beside it: 259 is three coordinates,
// projected.
inline constexpr DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
                       D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256;
// Texture stage i uses D3DTS_TEXTURE0 + i. A transform never set reads as the identity.
enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_WORLD = 256 };
// Untransformed vertices (world, view and projection applied by the device), their normals,
// and the sizes of texture coordinate sets (two bits a set from bit 16: 0 two floats, 1 three,
// 2 four, 3 one).
inline constexpr DWORD D3DFVF_XYZ = 0x002, D3DFVF_POSITION_MASK = 0x400E, D3DFVF_NORMAL = 0x010,
                       D3DFVF_PSIZE = 0x020, D3DFVF_TEXCOUNT_MASK = 0xF00;
// Texture-coordinate generation asked for in the high word of D3DTSS_TEXCOORDINDEX.
inline constexpr DWORD D3DTSS_TCI_MASK = 0xFFFF0000u;
// The temporary register of the texture stages, an argument and a result.
inline constexpr DWORD D3DTA_TEMP = 5;
inline constexpr DWORD D3DTOP_ADDSIGNED = 8, D3DTOP_ADDSIGNED2X = 9, D3DTOP_ADDSMOOTH = 11,
                       D3DTOP_BLENDTEXTUREALPHAPM = 15, D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
                       D3DTOP_MODULATECOLOR_ADDALPHA = 19, D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
                       D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21, D3DTOP_DOTPRODUCT3 = 24, D3DTOP_MULTIPLYADD = 25,
                       D3DTOP_LERP = 26;
// The bias is a float's bits. D3DSAMP_MAXMIPLEVEL names the most detailed level allowed, 0 being
// the largest, and is capped at the texture's last level when applied.
inline constexpr DWORD D3DSAMP_BORDERCOLOR = 4, D3DSAMP_MIPFILTER = 7, D3DSAMP_MIPMAPLODBIAS = 8,
                       D3DSAMP_MAXMIPLEVEL = 9, D3DSAMP_MAXANISOTROPY = 10, D3DSAMP_SRGBTEXTURE = 11,
                       D3DSAMP_ELEMENTINDEX = 12, D3DSAMP_DMAPOFFSET = 13;
inline constexpr DWORD D3DTADDRESS_BORDER = 4;
inline constexpr DWORD D3DTEXF_ANISOTROPIC = 3;
// The four samplers a vertex shader reads.
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// The rest of the interface's render states, stage states and values that the stand-in knows by
// name: most of them it takes only at the value a new device holds.
inline constexpr DWORD D3DRS_LASTPIXEL = 16, D3DRS_STENCILENABLE = 52, D3DRS_STENCILFAIL = 53,
                       D3DRS_STENCILZFAIL = 54, D3DRS_STENCILPASS = 55, D3DRS_STENCILFUNC = 56,
                       D3DRS_STENCILREF = 57, D3DRS_STENCILMASK = 58, D3DRS_STENCILWRITEMASK = 59, D3DRS_WRAP0 = 128,
                       D3DRS_CLIPPING = 136, D3DRS_VERTEXBLEND = 151, D3DRS_CLIPPLANEENABLE = 152,
                       D3DRS_POINTSIZE = 154, D3DRS_POINTSIZE_MIN = 155, D3DRS_POINTSPRITEENABLE = 156,
                       D3DRS_POINTSCALEENABLE = 157, D3DRS_POINTSCALE_A = 158, D3DRS_POINTSCALE_B = 159,
                       D3DRS_POINTSCALE_C = 160, D3DRS_MULTISAMPLEANTIALIAS = 161, D3DRS_MULTISAMPLEMASK = 162,
                       D3DRS_PATCHEDGESTYLE = 163, D3DRS_DEBUGMONITORTOKEN = 165, D3DRS_POINTSIZE_MAX = 166,
                       D3DRS_INDEXEDVERTEXBLENDENABLE = 167, D3DRS_COLORWRITEENABLE = 168, D3DRS_TWEENFACTOR = 170,
                       D3DRS_POSITIONDEGREE = 172, D3DRS_NORMALDEGREE = 173, D3DRS_SLOPESCALEDEPTHBIAS = 175,
                       D3DRS_ANTIALIASEDLINEENABLE = 176, D3DRS_MINTESSELLATIONLEVEL = 178,
                       D3DRS_MAXTESSELLATIONLEVEL = 179, D3DRS_ADAPTIVETESS_X = 180, D3DRS_ADAPTIVETESS_Y = 181,
                       D3DRS_ADAPTIVETESS_Z = 182, D3DRS_ADAPTIVETESS_W = 183,
                       D3DRS_ENABLEADAPTIVETESSELLATION = 184, D3DRS_TWOSIDEDSTENCILMODE = 185,
                       D3DRS_CCW_STENCILFAIL = 186, D3DRS_CCW_STENCILZFAIL = 187, D3DRS_CCW_STENCILPASS = 188,
                       D3DRS_CCW_STENCILFUNC = 189, D3DRS_COLORWRITEENABLE1 = 190, D3DRS_COLORWRITEENABLE2 = 191,
                       D3DRS_COLORWRITEENABLE3 = 192, D3DRS_BLENDFACTOR = 193, D3DRS_SRGBWRITEENABLE = 194,
                       D3DRS_WRAP8 = 198;
inline constexpr DWORD D3DZB_USEW = 2, D3DSHADE_PHONG = 3, D3DSTENCILOP_KEEP = 1, D3DWRAPCOORD_0 = 1;
// The two BOTH values set both factors at once, ignoring the destination state, so they are
// accepted only as a source factor. BOTHSRCALPHA blends with source alpha and one minus source
// alpha.
inline constexpr DWORD D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13, D3DBLEND_BLENDFACTOR = 14,
                       D3DBLEND_INVBLENDFACTOR = 15, D3DBLEND_SRCCOLOR2 = 16;
inline constexpr DWORD D3DTADDRESS_MIRRORONCE = 5;
inline constexpr DWORD D3DTEXF_PYRAMIDALQUAD = 6, D3DTEXF_GAUSSIANQUAD = 7;
inline constexpr DWORD D3DTOP_PREMODULATE = 17, D3DTOP_BUMPENVMAP = 22, D3DTA_CONSTANT = 6;
// The four matrix entries are codes 7 to 10; the middle two are reached by adding to the first.
// The device accepts only 0 for these states.
inline constexpr DWORD D3DTSS_BUMPENVMAT00 = 7, D3DTSS_BUMPENVMAT11 = 10, D3DTSS_BUMPENVLSCALE = 22,
                       D3DTSS_BUMPENVLOFFSET = 23, D3DTSS_CONSTANT = 32;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;

struct D3DCOLORVALUE {
  float r, g, b, a;
};
struct D3DVECTOR {
  float x, y, z;
};
// Vectors are rows multiplied from the left, so translation lies in m[3][0] to m[3][2] and world
// comes before view in a product.
struct D3DMATRIX {
  float m[4][4];
};
// 104 bytes, as the device keeps a light.
struct D3DLIGHT9 {
  D3DLIGHTTYPE type;
  D3DCOLORVALUE diffuse, specular, ambient;
  D3DVECTOR position, direction;
  // Theta and phi are the full angles of a spot's inner and outer cones, in radians, with 0 <=
  // theta <= phi <= pi. The shaders receive cosines of the half angles: a 60 degree cone gives cos
  // 30, about 0.866.
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
// One element of a vertex declaration; a list ends with an element of stream 0xFF and type
// D3DDECLTYPE_UNUSED.
struct D3DVERTEXELEMENT9 {
  uint16_t stream, offset;
  uint8_t type, method, usage, usage_index;
};
// The float types hold one more float than their number, and type 0 is a single float. D3DCOLOR
// reads as B, G, R, A bytes scaled to 0 to 1, while UBYTE4 keeps its values, so 255 stays 255.0.
enum : uint8_t {
  D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3, D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_UNUSED = 17,
};
// Usage and usage index together name the shader input: TEXCOORD with index 2 feeds in_texcoord2.
enum : uint8_t {
  D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2, D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7, D3DDECLUSAGE_COLOR = 10,
};
// Reading a declaration stops at stream 0xFF, so a caller's list must end with this element.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// 17 words.
struct D3DMATERIAL9 {
  // Ambient comes before specular here, the reverse of D3DLIGHT9, which matters when either is
  // filled by position.
  D3DCOLORVALUE diffuse, ambient, specular, emissive;
  float power;
};

}  // namespace platform::d3d9
