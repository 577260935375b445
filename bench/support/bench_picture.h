#pragma once
// The picture the image benchmarks decode: smooth areas, fine detail and varying alpha, drawn
// in the program and written by the media layer's own writers.
#include <string>

namespace bench_support {

// A size x size picture as the bytes of a PNG file (compression 6) or a JPEG file (quality 90).
std::string MakeBenchPictureFile(int size, bool png);

}  // namespace bench_support
