#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelbrook::bench {

// Just enough of a terminal to read the program's screen from its output: cursor moves
// (CSI row;col H), clearing (CSI 2 J) and UTF-8 text, one column per character. Styles and
// modes are passed over. Bytes may arrive cut anywhere.
class ScreenModel {
public:
    ScreenModel(std::size_t width, std::size_t height);

    void feed(std::string_view bytes);
    std::string row(std::size_t y) const;
    // Rebuilds the text of only the rows written since the last look, so checking after every
    // read stays cheap beside what is measured.
    bool shows(std::string_view text);

private:
    void apply_csi(std::string_view params, char final);
    void put(std::string symbol);

    std::size_t width_;
    std::size_t height_;
    std::vector<std::string> cells_;
    std::vector<std::string> rows_;
    std::vector<bool> stale_;
    std::size_t x_ = 0;
    std::size_t y_ = 0;
    std::string pending_;
};

}  // namespace pelbrook::bench
