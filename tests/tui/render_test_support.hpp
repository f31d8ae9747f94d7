#pragma once

// Renders an App into an in-memory buffer and finds text and styles on the resulting screen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/config.hpp"
#include "core/src/types.hpp"
#include "term/src/buffer.hpp"
#include "term/src/frame.hpp"
#include "tests/tui/recording_broker.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/render.hpp"

namespace pelbrook::tui::testing {

inline Config dxtrade_config() {
    Config config;
    config.broker.base_url = "http://127.0.0.1:9";
    return config;
}

inline App blank_app(Config config = dxtrade_config()) {
    App app;
    app.config = std::move(config);
    return app;
}

// The app as after a session hand-over with a recording broker named `name`.
inline void connect_app(App& app, std::string name = "dxtrade") {
    auto broker = std::make_shared<RecordingBroker>();
    broker->name = name;
    app.handle = broker;
    app.broker_name = std::move(name);
}

inline term::Buffer draw(App& app, std::uint16_t width, std::uint16_t height) {
    term::Buffer buffer(term::Rect{0, 0, width, height});
    term::Frame frame(buffer);
    render(frame, buffer.area(), app);
    return buffer;
}

// Where a text starts on screen, in cells.
struct Spot {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

// The cells of row `y` from column `x` on, as the text a reader sees.
inline std::string text_from(const term::Buffer& buffer, std::uint16_t x, std::uint16_t y) {
    std::string text;
    for (std::uint16_t cx = x; cx < buffer.area().right(); ++cx) text += buffer.get(cx, y)->symbol;
    return text;
}

// The first place (top to bottom, left to right) where `needle` is drawn.
inline std::optional<Spot> find_text(const term::Buffer& buffer, std::string_view needle,
                                     std::uint16_t from_row = 0) {
    const term::Rect area = buffer.area();
    for (std::uint16_t y = from_row; y < area.bottom(); ++y) {
        for (std::uint16_t x = area.left(); x < area.right(); ++x) {
            if (buffer.get(x, y)->is_continuation()) continue;
            if (text_from(buffer, x, y).starts_with(needle)) return Spot{x, y};
        }
    }
    return std::nullopt;
}

// The styles of the cells that `needle` covers at `spot`, one per cell.
inline std::vector<term::Style> styles_at(const term::Buffer& buffer, Spot spot, std::string_view needle) {
    std::vector<term::Style> styles;
    std::size_t consumed = 0;
    for (std::uint16_t x = spot.x; consumed < needle.size() && x < buffer.area().right(); ++x) {
        const term::Cell* cell = buffer.get(x, spot.y);
        consumed += cell->symbol.size();
        styles.push_back(cell->style);
    }
    return styles;
}

// The one style every cell of the first `needle` on screen has, or nothing when it is not drawn
// or its cells differ.
inline std::optional<term::Style> style_of(const term::Buffer& buffer, std::string_view needle,
                                           std::uint16_t from_row = 0) {
    const auto spot = find_text(buffer, needle, from_row);
    if (!spot) return std::nullopt;
    const auto styles = styles_at(buffer, *spot, needle);
    for (const auto& style : styles) {
        if (style != styles.front()) return std::nullopt;
    }
    return styles.front();
}

// The one style of every cell of `needle` in row `y`, or nothing when the row does not show it
// or its cells differ.
inline std::optional<term::Style> style_in_row(const term::Buffer& buffer, std::uint16_t y,
                                               std::string_view needle) {
    const auto spot = find_text(buffer, needle, y);
    if (!spot || spot->y != y) return std::nullopt;
    const auto styles = styles_at(buffer, *spot, needle);
    for (const auto& style : styles) {
        if (style != styles.front()) return std::nullopt;
    }
    return styles.front();
}

// Row `y` without its trailing blanks.
inline std::string row_text(const term::Buffer& buffer, std::uint16_t y) {
    std::string text = buffer.row_text(y);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Every row of the screen, each without its trailing blanks.
inline std::vector<std::string> screen_rows(const term::Buffer& buffer) {
    std::vector<std::string> rows;
    for (std::uint16_t y = 0; y < buffer.area().height; ++y) rows.push_back(row_text(buffer, y));
    return rows;
}

inline std::string printable(const term::Buffer& buffer) {
    std::string text;
    for (std::uint16_t y = 0; y < buffer.area().height; ++y) text += row_text(buffer, y) + "\n";
    return text;
}

// The first row that shows `needle`.
inline std::optional<std::uint16_t> row_of(const term::Buffer& buffer, std::string_view needle) {
    const auto spot = find_text(buffer, needle);
    if (!spot) return std::nullopt;
    return spot->y;
}

inline PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                        std::optional<double> last = std::nullopt) {
    PriceQuote q;
    q.symbol = std::move(symbol);
    q.bid = bid;
    q.ask = ask;
    q.last = last;
    return q;
}

inline Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
    Account a;
    a.id = std::move(id);
    a.account_code = std::move(code);
    a.paper_money = paper;
    return a;
}

}  // namespace pelbrook::tui::testing
