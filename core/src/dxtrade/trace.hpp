#pragma once

#include <ostream>
#include <string_view>

namespace pelbrook::dxtrade {

// Where the connector's diagnostic lines go: the process's diagnostic log (standard()), or a
// stream of the caller's. Debug lines are written only while tracing is on (PELBROOK_DEBUG); each
// line is written whole, newline included, so threads do not interleave.
struct Trace {
    bool debug = false;
    std::ostream* out = nullptr;
    bool to_diagnostics = false;

    // The process's diagnostic log, tracing as the process's debug switch says.
    static Trace standard();

    // A routine line.
    void line(std::string_view text) const;
    // A problem the user should still see once the screen is gone.
    void warning(std::string_view text) const;
    void debug_line(std::string_view text) const {
        if (debug) line(text);
    }

private:
    void to_stream(std::string_view text) const;
};

}  // namespace pelbrook::dxtrade
