#include "core/src/dxtrade/trace.hpp"

#include <iostream>
#include <string>

#include "core/src/state.hpp"

namespace pelbrook::dxtrade {

Trace Trace::standard() { return Trace{debug_enabled(), &std::cerr}; }

void Trace::line(std::string_view text) const {
    if (!out) return;
    std::string whole(text);
    whole.push_back('\n');
    *out << whole << std::flush;
}

}  // namespace pelbrook::dxtrade
