#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelbrook::tui {

// Editing helpers shared by the dialogs' text fields. Fields hold UTF-8 text.

// Appends the character `c` in UTF-8.
void append_char(std::string& field, char32_t c);

// Removes the last character (all of its bytes); nothing happens on an empty field.
void remove_last_char(std::string& field);

// The number of characters (code points) in `text`.
std::size_t char_count(std::string_view text);

// `text` without the white space around it.
std::string_view trimmed(std::string_view text);

}  // namespace pelbrook::tui
