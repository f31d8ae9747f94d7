/*
 * Gives GoogleTest PrintTo overloads in namespace term, found by argument-dependent lookup, so
 * failing comparisons of keys, rects and styles print their fields. An unset colour prints as -1.
 */
#pragma once

#include <ostream>

#include "term/src/key.hpp"
#include "term/src/rect.hpp"
#include "term/src/style.hpp"

// Readable failure messages for the terminal layer's values.
namespace term {

inline void PrintTo(const KeyEvent& event, std::ostream* os) { *os << describe(event); }

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "Rect{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

inline void PrintTo(const Style& s, std::ostream* os) {
    *os << "Style{fg=" << (s.fg ? static_cast<int>(*s.fg) : -1)
        << ", bg=" << (s.bg ? static_cast<int>(*s.bg) : -1) << ", mods=" << static_cast<int>(s.modifiers)
        << "}";
}

}  // namespace term
