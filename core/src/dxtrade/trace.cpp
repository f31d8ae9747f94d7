#include "core/src/dxtrade/trace.hpp"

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
    *out << whole << std::flush;
}

}  // namespace pelbrook::dxtrade
