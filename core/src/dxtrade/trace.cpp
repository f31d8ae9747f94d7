#include "core/src/dxtrade/trace.hpp"

#include <mutex>
#include <string>

#include "core/src/diagnostics.hpp"

namespace pelbrook::dxtrade {

Trace Trace::standard() { return Trace{debug_enabled(), nullptr, true}; }

void Trace::line(std::string_view text) const {
    if (to_diagnostics) {
        diag_line(text);
    } else {
        to_stream(text);
    }
}

void Trace::warning(std::string_view text) const {
    if (to_diagnostics) {
        diag_warning(text);
    } else {
        to_stream(text);
    }
}

void Trace::to_stream(std::string_view text) const {
    if (!out) return;
    std::string whole(printable(text));
    whole.push_back('\n');
    // The order lane and its pre-check lane write from threads of their own, and a caller's
    // stream (a string stream, a file) is not safe to write from two at once.
    static std::mutex writing;
    std::lock_guard lock(writing);
    *out << whole << std::flush;
}

}  // namespace pelbrook::dxtrade
