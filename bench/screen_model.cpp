/*
 * Turns a terminal byte stream into a grid of cells holding one UTF-8 character each. feed parses
 * what has arrived; apply_csi moves the cursor or clears the grid, and put writes at the cursor.
 * shows rebuilds the text of changed rows and searches them. A lone escape, an unfinished CSI or a
 * cut UTF-8 sequence at the end of a feed waits in pending_ for more bytes.
 */
#include "bench/screen_model.hpp"

#include <charconv>

namespace pelbrook::bench {

namespace {

// A continuation byte or invalid lead byte counts as one byte, so parsing always moves forward.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// An empty, zero or negative parameter gives fallback. So ";5" in a CSI H puts the cursor on row
// 1, column 5.
int number(std::string_view text, int fallback) {
    int value = fallback;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value > 0 ? value : fallback;
}

}  // namespace

ScreenModel::ScreenModel(std::size_t width, std::size_t height)
    : width_(width), height_(height), cells_(width * height, " "), rows_(height), stale_(height, true) {}

void ScreenModel::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t i = 0;
    while (i < pending_.size()) {
        const unsigned char c = pending_[i];
        if (c == 0x1b) {
            if (i + 1 >= pending_.size()) break;
            // Escapes other than CSI are skipped together with the one byte after them.
            if (pending_[i + 1] != '[') {
                i += 2;
                continue;
            }
            std::size_t end = i + 2;
            while (end < pending_.size() && (pending_[end] < 0x40 || pending_[end] > 0x7e)) ++end;
            if (end >= pending_.size()) break;
            apply_csi(std::string_view(pending_).substr(i + 2, end - i - 2), pending_[end]);
            i = end + 1;
            continue;
        }
        const std::size_t length = utf8_length(c);
        if (i + length > pending_.size()) break;
        // Control bytes below 0x20 are dropped without moving the cursor.
        if (c >= 0x20) put(pending_.substr(i, length));
        i += length;
    }
    pending_.erase(0, i);
}

void ScreenModel::apply_csi(std::string_view params, char final) {
    if (!params.empty() && params.front() == '?') return;
    if (final == 'H') {
        const auto semicolon = params.find(';');
        y_ = static_cast<std::size_t>(number(params.substr(0, semicolon), 1) - 1);
        x_ = semicolon == std::string_view::npos
                 ? 0
                 : static_cast<std::size_t>(number(params.substr(semicolon + 1), 1) - 1);
    } else if (final == 'J' && params == "2") {
        cells_.assign(width_ * height_, " ");
        stale_.assign(height_, true);
    }
}

void ScreenModel::put(std::string symbol) {
    if (x_ < width_ && y_ < height_) {
        cells_[y_ * width_ + x_] = std::move(symbol);
        stale_[y_] = true;
    }
    ++x_;
}

std::string ScreenModel::row(std::size_t y) const {
    std::string text;
    for (std::size_t x = 0; x < width_ && y < height_; ++x) text += cells_[y * width_ + x];
    return text;
}

bool ScreenModel::shows(std::string_view text) {
    bool found = false;
    for (std::size_t y = 0; y < height_; ++y) {
        if (stale_[y]) {
            rows_[y] = row(y);
            stale_[y] = false;
        }
        found = found || rows_[y].find(text) != std::string::npos;
    }
    return found;
}

}  // namespace pelbrook::bench
