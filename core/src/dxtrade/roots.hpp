#pragma once

#include <string_view>

namespace pelbrook::dxtrade {

// The Mozilla root certificates (PEM, concatenated), embedded into the binary at build time.
// The only trust anchors of the connector's TLS connections; the system store is never read.
std::string_view embedded_root_certificates();

}  // namespace pelbrook::dxtrade
