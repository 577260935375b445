#include "platform/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_shader_text.h"
#include "platform/gl/gl_window_image.h"

namespace platform::gl {

struct Context {
  bool headless = false;
  // Headless: the EGL display and context.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext egl = EGL_NO_CONTEXT;
  // With a display: the hidden window the context was made on, and the SDL context.
  SDL_Window* helper = nullptr;
  SDL_GLContext sdl = nullptr;
  bool video_started = false;
  ContextLimits limits{};
};

namespace gl_context_detail {

int g_refused = 0;
int g_block_formats_hidden = 0;
int g_several_textures_for_test = 0;
uint64_t g_draws_sent = 0;  // main thread only, as every call on a context
Context* g_current = nullptr;  // the context current on this thread, on whatever drawable
// The window the current context draws into, 0 for its own hidden window. A context stays on the
// last window it showed a frame in: a switch of drawable makes the driver finish its work first.
WindowHandle g_bound_window = 0;
// The surfaceless display is kept initialised between contexts (ending it unloads the driver, and
// a next context would load it again); it is ended when no headless context is left and the
// program ends, or when asked.
EGLDisplay g_display = EGL_NO_DISPLAY;
std::atomic<int> g_headless_contexts{0};
char g_error[256] = "";

void SetError(const char* text) { std::snprintf(g_error, sizeof g_error, "%s", text); }

bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (extension != nullptr && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

// Reads the limits of the current context; false when it is not at least 3.3 core.
bool ReadLimits(ContextLimits* limits) {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 3 || (major == 3 && minor < 3)) {
    SetError("the OpenGL context is older than 3.3");
    return false;
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits->max_texture_size);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limits->max_3d_texture_size);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &limits->max_draw_buffers);
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &limits->max_color_attachments);
  glGetIntegerv(GL_MAX_SAMPLES, &limits->max_samples);
  limits->clip_control = HasExtension("GL_ARB_clip_control") ? 1 : 0;
  limits->s3tc = g_block_formats_hidden == 0 && HasExtension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
  limits->bptc = HasExtension("GL_ARB_texture_compression_bptc") ? 1 : 0;
  limits->max_anisotropy = 1;
  if ((major > 4 || (major == 4 && minor >= 6)) || HasExtension("GL_ARB_texture_filter_anisotropic") ||
      HasExtension("GL_EXT_texture_filter_anisotropic")) {
    GLfloat largest = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &largest);
    limits->max_anisotropy = largest >= 1.0f ? static_cast<int>(largest) : 1;
  }
  limits->texture_view = (major > 4 || (major == 4 && minor >= 3)) ||
                                 (HasExtension("GL_ARB_texture_view") && HasExtension("GL_ARB_texture_storage"))
                             ? 1
                             : 0;
  limits->mirror_once = (major > 4 || (major == 4 && minor >= 4)) || HasExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
                                HasExtension("GL_EXT_texture_mirror_clamp")
                            ? 1
                            : 0;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::snprintf(limits->renderer, sizeof limits->renderer, "%s",
                renderer != nullptr ? renderer : "OpenGL");
  limits->software_rasteriser =
      std::strstr(limits->renderer, "llvmpipe") != nullptr || std::strstr(limits->renderer, "softpipe") != nullptr ? 1
                                                                                                               : 0;
  return true;
}

// The driver's own threads live as long as its display: the display is ended as the program ends,
// so that none of them is still running while the program's last clean-up looks at its threads.
struct DisplayEnd {
  ~DisplayEnd() { EndIdleDisplays(); }
};

int AddLoadedName(dl_phdr_info* info, size_t, void* names) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    static_cast<std::vector<std::string>*>(names)->emplace_back(info->dlpi_name);
  }
  return 0;
}

// Ending a display unloads the driver it loaded, and the driver's own memory holds the last
// pointers to some of what it allocated: the libraries loaded by then stay mapped for the
// process's life, as they would have without the end.
void KeepLoadedLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(AddLoadedName, &names);
  for (const std::string& name : names) {
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
  }
}

void KeepDisplayUntilExit(EGLDisplay display) {
  static DisplayEnd end;  // made after the first display started, so it is ended before the driver is
  if (g_display == EGL_NO_DISPLAY) KeepLoadedLibraries();
  g_display = display;
}

bool CreateHeadless(Context* context) {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_display == nullptr) {
    SetError("EGL cannot open a platform display");
    return false;
  }
  context->display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (context->display == EGL_NO_DISPLAY || eglInitialize(context->display, &major, &minor) == EGL_FALSE) {
    context->display = EGL_NO_DISPLAY;
    SetError("EGL has no surfaceless display");
    return false;
  }
  KeepDisplayUntilExit(context->display);
  if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
    SetError("EGL offers no OpenGL");
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  context->egl = eglCreateContext(context->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context->egl != EGL_NO_CONTEXT) g_headless_contexts.fetch_add(1);
  if (context->egl == EGL_NO_CONTEXT) {
    SetError("EGL refused an OpenGL 3.3 core context");
    return false;
  }
  if (eglMakeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl) == EGL_FALSE) {
    SetError("the surfaceless context cannot be made current");
    return false;
  }
  return true;
}

bool MakeHelper(Context* context) {
  context->helper = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (context->helper == nullptr) {
    SetError("the window system makes no OpenGL window");
    return false;
  }
  WatchUnlistedWindow(context->helper);
  return true;
}

// The hidden window may have been destroyed from outside the program: it is then made anew
// (the context keeps its objects).
bool RenewHelperIfGone(Context* context) {
  if (IsUnlistedWindowGone(context->helper) == 0) return true;
  ReleaseUnlistedWindow(context->helper);
  return MakeHelper(context);
}

bool CreateWindowed(Context* context) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SetError("the window system does not start");
    return false;
  }
  context->video_started = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  if (!MakeHelper(context)) return false;
  context->sdl = SDL_GL_CreateContext(context->helper);
  if (context->sdl == nullptr) {
    SetError("the window system refused an OpenGL 3.3 core context");
    return false;
  }
  return SDL_GL_MakeCurrent(context->helper, context->sdl) == 0;
}

void Release(Context* context) {
  if (g_current == context) {
    g_current = nullptr;
    g_bound_window = 0;
  }
  if (context->headless) {
    if (context->display != EGL_NO_DISPLAY) {
      eglMakeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context->egl != EGL_NO_CONTEXT) {
        eglDestroyContext(context->display, context->egl);
        g_headless_contexts.fetch_sub(1);
      }
    }
  } else {
    if (context->sdl != nullptr) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(context->sdl);
    }
    if (context->helper != nullptr) ReleaseUnlistedWindow(context->helper);
    if (context->video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  delete context;
}

SDL_Window* SdlWindow(WindowHandle window) {
  return static_cast<SDL_Window*>(NativeWindowOf(window));
}

}  // namespace gl_context_detail

using namespace gl_context_detail;

Context* CreateContext() {
  if (g_refused != 0) {
    SetError("OpenGL contexts are refused");
    return nullptr;
  }
  auto* context = new Context;
  context->headless = IsHeadlessRun() != 0;
  const bool made = context->headless ? CreateHeadless(context) : CreateWindowed(context);
  if (made) g_current = context;
  if (!made || !ReadLimits(&context->limits)) {
    Release(context);
    return nullptr;
  }
  // Depth runs from 0 to 1 after the projection, as on the devices the stand-ins serve.
  if (context->limits.clip_control != 0) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  return context;
}

void DestroyContext(Context* context) {
  if (context == nullptr) return;
  ReleaseWindowImages(context);
  Release(context);
}

int MakeContextCurrent(Context* context) {
  if (context == nullptr) return -1;
  // Drawing goes into framebuffer objects, whichever drawable the context is on; but a window
  // that went away took its drawable along.
  // Another user of the window system (a renderer of another window) may have made its own
  // context current since: that is seen and undone here.
  const bool still_current = context->headless ? eglGetCurrentContext() == context->egl
                                               : SDL_GL_GetCurrentContext() == context->sdl;
  if (context == g_current && still_current && (g_bound_window == 0 || IsWindowAlive(g_bound_window) != 0))
    return 0;
  g_current = context;
  g_bound_window = 0;
  if (context->headless)
    return eglMakeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl) == EGL_TRUE ? 0 : -1;
  if (!RenewHelperIfGone(context)) return -1;
  return SDL_GL_MakeCurrent(context->helper, context->sdl) == 0 ? 0 : -1;
}

int IsHeadlessContext(const Context* context) { return context != nullptr && context->headless ? 1 : 0; }

const ContextLimits& GetContextLimits(const Context* context) { return context->limits; }

const char* LastContextError() { return g_error; }

int BindContextToWindow(Context* context, WindowHandle window) {
  if (context == nullptr || context->headless || IsGlCapableWindow(window) == 0) return -1;
  if (g_current == context && g_bound_window == window && SDL_GL_GetCurrentContext() == context->sdl) return 0;
  SDL_Window* sdl = SdlWindow(window);
  if (sdl == nullptr || SDL_GL_MakeCurrent(sdl, context->sdl) != 0) return -1;
  g_current = context;
  g_bound_window = window;
  return 0;
}

int UnbindContextFromWindow(Context* context) {
  if (context == nullptr) return -1;
  g_current = nullptr;
  g_bound_window = 0;
  return MakeContextCurrent(context);
}

int GetWindowFramebufferSize(WindowHandle window, int* width, int* height) {
  SDL_Window* sdl = SdlWindow(window);
  if (sdl == nullptr) return -1;
  if (IsGlCapableWindow(window) != 0) {
    SDL_GL_GetDrawableSize(sdl, width, height);
  } else {
    SDL_GetWindowSize(sdl, width, height);
  }
  return 0;
}

int SetSwapInterval(Context* context, int interval) {
  if (context == nullptr || context->headless) return -1;
  return SDL_GL_SetSwapInterval(interval) == 0 ? 0 : -1;
}

int SwapWindowBuffers(Context* context, WindowHandle window) {
  if (context == nullptr || context->headless) return -1;
  SDL_Window* sdl = SdlWindow(window);
  if (sdl == nullptr) return -1;
  SDL_GL_SwapWindow(sdl);
  return 0;
}

void CountDrawSent() { ++g_draws_sent; }
uint64_t GetDrawsSent() { return g_draws_sent; }

int SeveralTexturesLimit(const Context* context) {
  if (g_several_textures_for_test > 0) return g_several_textures_for_test;
  return context != nullptr && context->limits.software_rasteriser != 0 ? 1 : kSeveralTextures;
}

void SetSeveralTexturesForTest(int count) { g_several_textures_for_test = count; }

void SetContextsRefusedForTest(int refused) { g_refused = refused; }

void HideBlockFormatsForTest(int hidden) { g_block_formats_hidden = hidden; }

int EndIdleDisplays() {
  if (g_display == EGL_NO_DISPLAY || g_headless_contexts.load() != 0) return 0;
  eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglTerminate(g_display);
  eglReleaseThread();
  g_display = EGL_NO_DISPLAY;
  return 1;
}

}  // namespace platform::gl
