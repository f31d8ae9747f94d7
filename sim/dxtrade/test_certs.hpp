#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "sim/dxtrade/server.hpp"

// Throw-away certificates generated into the build tree for the TLS tests. Only targets that
// link pelbrook_sim_dxtrade_test_certs see PELBROOK_TEST_CERT_DIR.
namespace pelbrook::sim {

inline std::string read_test_cert(const std::string& name) {
    // Appended piece by piece: GCC 12 misreads a chain of `+` here as an overrun (-Warray-bounds).
    std::string path = PELBROOK_TEST_CERT_DIR;
    path += '/';
    path += name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The CA that the test build trusts.
inline std::string test_ca_pem() { return read_test_cert("ca.pem"); }
// A CA nobody trusts.
inline std::string rogue_ca_pem() { return read_test_cert("rogue_ca.pem"); }
// localhost and 127.0.0.1, issued by the test CA.
inline TlsIdentity trusted_identity() { return {read_test_cert("server.pem"), read_test_cert("server.key")}; }
// wrong.invalid, issued by the test CA.
inline TlsIdentity wrong_host_identity() {
    return {read_test_cert("wrong_host.pem"), read_test_cert("wrong_host.key")};
}
// localhost and 127.0.0.1, issued by the rogue CA.
inline TlsIdentity rogue_identity() {
    return {read_test_cert("rogue_server.pem"), read_test_cert("rogue_server.key")};
}

}  // namespace pelbrook::sim
