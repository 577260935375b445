// SHA-256 of a byte string, for names that must become file names of one length whatever their
// own (the window classes' lock files), through libcrypto.
#include <openssl/evp.h>

#include <string>

#include "platform/win32/window_internal.h"

namespace platform::window_system_detail {

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace platform::window_system_detail
