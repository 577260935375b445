#pragma once
// One download as bytes, for the downloader's fuzz target and its seeds: the request's
// switches, URL and target, and what a fake transport answers (status, the Content-Length text,
// the body in chunks, how the transfer ends).
//
// Layout: a switch byte (1 text only, 2 result variable, 4 form data, 8 convert), an ending
// byte (0 completed, 1 failed, 2 refused), the status as uint16 little-endian, then the URL, the
// target, the Content-Length text (empty: none) and each body chunk, each as a uint16
// little-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct DownloadExchange {
  uint8_t switches = 0;
  uint8_t ending = 0;
  uint16_t status = 200;
  std::string url;
  std::string target;
  std::string content_length;
  std::vector<std::string> chunks;
};

std::string WriteDownloadExchange(const DownloadExchange& exchange);
// Reads what it can: missing fields stay empty, a cut chunk ends the list.
DownloadExchange ReadDownloadExchange(const uint8_t* data, size_t size);

}  // namespace testsupport
