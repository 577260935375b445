#pragma once
// Movie frames as YUV, a full-size Y plane and a plane of U, V pairs (U first): 4:2:0, half the
// size both ways (the rounded-up halves for an odd width or height), and the other samplings a
// decoder may deliver, handed to graphs as a 32-bit XRGB picture or as a Y-plane and a UV-plane
// graph. Every form takes the colours of the video range (Y from 16 to 235).
#include <cstdint>

namespace ZiDiv {

struct TheoraDecoder;

// One frame into 32-bit XRGB (blue, green, red, 255). Chroma of exactly half the Y size both
// ways goes through the 14-bit tables, any other through the float formula, each pixel with
// the chroma sample of its block (2 x 2 for odd 4:2:0 sizes, 2 x 1, 1 x 1 or 4 x 1 for the
// other samplings, as the plane sizes give them).
void ConvertYuv420ToXrgb(const uint8_t* y_plane, int y_pitch, const uint8_t* uv_plane,
                         int uv_pitch, int y_width, int y_height, int uv_width, int uv_height,
                         uint8_t* target, int target_pitch);

// Makes the plane graphs whose handle field is -1 and fills both; 0, or -1 when a graph
// cannot be had. With the chroma of the rounded-up half size of an odd width or height, the Y
// graph covers the whole chroma blocks: one column or row more, repeating the Y plane's last.
int TransferMoviePlanes(const uint8_t* y_plane, int y_width, int y_height, int y_pitch,
                        const uint8_t* uv_plane, int uv_width, int uv_height, int uv_pitch,
                        int32_t* y_graph, int32_t* uv_graph, int async);

// 1 when the frame due was taken from the stock in the wanted forms; 0 when nothing was
// wanted or no frame could be had (the thread ended, ran out of data, or gave none within the
// bounded wait).
int UpdateTheoraFrameImage(TheoraDecoder* decoder, int want_image, int want_planes,
                           int want_surface, int async);

}  // namespace ZiDiv
