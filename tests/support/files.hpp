#pragma once

// Whole files read and written the way tests need them: bytes as they are, folders made.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pelbrook::testing {

// The bytes of `path`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `text` to `path`, making the folders it lies in first.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace pelbrook::testing
