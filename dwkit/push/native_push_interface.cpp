/*
 * Hashes a token one way, so it can be compared without being stored.
 */
#include "dwkit/push/native_push_interface.h"

#include "dwkit/runtime/text/text.h"

namespace dw::push {

std::string accessTokenDigest(std::string_view token) {
  return rt::sha256Hex(token);
}

}  // namespace dw::push
