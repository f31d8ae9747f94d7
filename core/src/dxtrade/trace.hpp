#pragma once

#include <ostream>
#include <string_view>

namespace pelbrook::dxtrade {

// Where the connector's diagnostic lines go. Debug lines are written only while tracing is on
// (PELBROOK_DEBUG); each line is written whole, newline included, so threads do not interleave.
struct Trace {
    bool debug = false;
    std::ostream* out = nullptr;

    // Standard error, tracing as the process's debug switch says.
    static Trace standard();

    void line(std::string_view text) const;
    void debug_line(std::string_view text) const {
        if (debug) line(text);
    }
};

}  // namespace pelbrook::dxtrade
