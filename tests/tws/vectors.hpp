#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Byte-exact wire samples at server version 178, one message per file, as hex.
inline std::string load_vector(const std::string& name) {
    std::ifstream in(std::string(TWS_VECTOR_DIR) + "/" + name);
    std::string line, hex;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        for (char c : line) {
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        }
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The payload of a framed vector (without the 4-byte length).
inline std::string vector_payload(const std::string& name) { return load_vector(name).substr(4); }
