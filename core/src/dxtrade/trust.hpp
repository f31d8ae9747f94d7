#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace pelbrook::dxtrade {

// Makes `context` verify servers against the embedded Mozilla roots plus `extra_roots_pem`
// (PEM certificates, which only test builds set, to trust their own throw-away CA). The system
// store is never consulted. Fails with the reason when the roots do not load.
std::expected<void, std::string> trust_embedded_roots(SSL_CTX* context, std::string_view extra_roots_pem);

}  // namespace pelbrook::dxtrade
