// The older device's decode surfaces of Theora movies: plain surfaces of the device in 32-bit
// XRGB, written through a lock, which the movie-frame copy stretches into a movie's graph.
#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/movie/theora_decoder.h"

namespace ZiDiv {
namespace d3d9_movie_surface_detail {

using namespace platform::d3d9;

void* CreateSurface(int width, int height) {
  if (D3D9Api_IsDeviceCreated() == 0 || width <= 0 || height <= 0) return nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Api_CreateOffscreenPlainSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height), D3DFMT_X8R8G8B8,
                                          D3DPOOL_DEFAULT, &surface, nullptr) != S_OK) {
    return nullptr;
  }
  return surface;
}

int WriteSurface(void* surface, const uint8_t* pixels, int pitch, int width, int height) {
  auto* s = static_cast<IDirect3DSurface9*>(surface);
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRect(s, &locked, nullptr, 0) != S_OK) return -1;
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch,
                pixels + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(width) * 4);
  }
  return D3D9Api_SurfaceUnlockRect(s) == S_OK ? 0 : -1;
}

void ReleaseSurface(void* surface) { static_cast<IDirect3DSurface9*>(surface)->Release(); }

const MovieSurfaceDevice kSurfaces{CreateSurface, WriteSurface, ReleaseSurface};

}  // namespace d3d9_movie_surface_detail

void Graphics_D3D9_OfferMovieSurfaces(int offer) {
  SetMovieSurfaceDevice(offer != 0 ? &d3d9_movie_surface_detail::kSurfaces : nullptr);
  // Movie graphs are made drawable while the device copies its decode surfaces into them.
  GetGraphicsSystemState().movie_surface_copy = offer != 0 ? 1 : 0;
}

}  // namespace ZiDiv
