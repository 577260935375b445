/*
 * Packs one download exchange into a flat byte string and reads it back. Both directions must keep
 * the same field order, since nothing in the bytes names a field.
 */
#include "tests/support/download_exchange.h"

#include <algorithm>

namespace testsupport {

namespace {

// Longer fields are cut to 65535 bytes so that the length fits its two bytes. A size of 300 is
// stored as 0x2C, 0x01.
void PutField(std::string& out, const std::string& field) {
  const size_t size = std::min<size_t>(field.size(), 0xFFFF);
  out.push_back(static_cast<char>(size & 0xFF));
  out.push_back(static_cast<char>(size >> 8));
  out.append(field, 0, size);
}

// Needs at <= size, or the unsigned subtraction wraps. A stated length of 10 with 4 bytes left
// yields those 4, moves at to the end and returns false.
bool TakeField(const uint8_t* data, size_t size, size_t& at, std::string& field) {
  if (size - at < 2) return false;
  const size_t length = data[at] | static_cast<size_t>(data[at + 1]) << 8;
  at += 2;
  const size_t taken = std::min(length, size - at);
  field.assign(reinterpret_cast<const char*>(data + at), taken);
  at += taken;
  return taken == length;
}

}  // namespace

std::string WriteDownloadExchange(const DownloadExchange& exchange) {
  std::string out;
  out.push_back(static_cast<char>(exchange.switches));
  out.push_back(static_cast<char>(exchange.ending));
  out.push_back(static_cast<char>(exchange.status & 0xFF));
  out.push_back(static_cast<char>(exchange.status >> 8));
  PutField(out, exchange.url);
  PutField(out, exchange.target);
  PutField(out, exchange.content_length);
  for (const std::string& chunk : exchange.chunks) PutField(out, chunk);
  return out;
}

DownloadExchange ReadDownloadExchange(const uint8_t* data, size_t size) {
  DownloadExchange exchange;
  if (size < 4) return exchange;
  exchange.switches = data[0];
  exchange.ending = data[1];
  exchange.status = static_cast<uint16_t>(data[2] | data[3] << 8);
  size_t at = 4;
  if (!TakeField(data, size, at, exchange.url) || !TakeField(data, size, at, exchange.target) ||
      !TakeField(data, size, at, exchange.content_length)) {
    // A cut field keeps the bytes it got.
    return exchange;
  }
  std::string chunk;
  while (at < size && TakeField(data, size, at, chunk)) exchange.chunks.push_back(chunk);
  return exchange;
}

}  // namespace testsupport
