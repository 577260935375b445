#pragma once
// Writing a rectangle of the draw target or of a graph to an image file. Save types: 0 BMP,
// 1 JPEG (quality; the sampling flag is taken and not used), 2 PNG (compression level),
// 3 DDS; any other type writes nothing. 0, or -1 when nothing was written.

namespace ZiDiv {

int SaveDrawScreenRectW(int x1, int y1, int x2, int y2, const char16_t* file_name, int type,
                        int jpeg_quality, int jpeg_sampling, int png_level);
int SaveDrawScreenRect(int x1, int y1, int x2, int y2, const char* file_name, int type,
                       int jpeg_quality, int jpeg_sampling, int png_level);
int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const char* file_name, int quality,
                         int sampling);
int SaveGraphRectW(int graph, int x1, int y1, int x2, int y2, const char16_t* file_name,
                   int type, int jpeg_quality, int jpeg_sampling, int png_level);
int SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char* file_name, int type,
                  int jpeg_quality, int jpeg_sampling, int png_level);
int SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2, const char* file_name,
                       int png_level);

// Makes a room of the whole-graph DDS save fail as if memory ran out: -1 none, 0 the array of
// face-level records, k > 0 the copy of the k-th face level.
void FailGraphSaveRoomForTest(int room);

}  // namespace ZiDiv
