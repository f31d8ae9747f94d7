// Editing a configuration file's text in place. The TOML parser says where each key and value
// sits; only those bytes change, and the result must read back as the wanted configuration or it
// is not used.
#include "core/src/config_edit.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include <toml++/toml.h>

#include "core/src/config_toml.hpp"

namespace pelbrook {
namespace {

// Thrown inside this file when the text cannot be edited in place.
struct CannotEdit {};

// One splice on the source: the bytes from start up to end give way to text, and start equal to
// end inserts without removing anything.
struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text by lines, with the parser's positions (1-based lines, columns in code points) turned
// into byte offsets.
class Lines {
public:
    // starts_ holds each line's first byte, 0 and then one past every newline, so "a\nb\n" gives
    // 0, 2 and 4.
    explicit Lines(std::string_view text) : text_(text) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') starts_.push_back(i + 1);
        }
        // One CRLF anywhere makes every added line end in CRLF too.
        newline_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    }

    std::string_view newline() const { return newline_; }
    std::string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    // Lines of text; a final newline does not begin another.
    std::size_t count() const { return starts_.size() - (starts_.back() == text_.size() ? 1 : 0); }
    bool ends_with_newline() const { return text_.empty() || text_.back() == '\n'; }

    std::size_t line_start(std::size_t line) const {
        if (line == 0 || line > starts_.size()) throw CannotEdit{};
        return starts_[line - 1];
    }

    // Where the line after `line` begins (the end of the text for the last line).
    std::size_t after_line(std::size_t line) const {
        return line < starts_.size() ? starts_[line] : text_.size();
    }

    std::string_view line(std::size_t line) const {
        const std::size_t start = line_start(line);
        std::string_view text = text_.substr(start, after_line(line) - start);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        return text;
    }

    // Steps over column minus one code points, each a lead byte plus its continuation bytes; in "é
    // = 1" column 3 is byte 3, the '=', since é takes two bytes.
    std::size_t offset(const toml::source_position& position) const {
        std::size_t at = line_start(position.line);
        const std::size_t end = after_line(position.line);
        for (std::size_t column = 1; column < position.column; ++column) {
            if (at >= end) throw CannotEdit{};
            ++at;
            while (at < end && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
        }
        return at;
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
    std::string_view newline_;
};

bool is_table_header(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '[';
}

// True only for an array written as "[[name]]" sections, which sit under headers of their own.
bool is_array_of_tables(const toml::node& node) {
    const auto* array = node.as_array();
    return array != nullptr && !array->empty() && array->is_array_of_tables() &&
           !array->get(0)->as_table()->is_inline();
}

// Gathers edits against the untouched source, one setting at a time, and splices them together in
// finish, so every offset refers to the original text.
class Editor {
public:
    Editor(std::string_view source, const toml::table& root) : lines_(source), root_(root) {}

    void apply(const Setting& setting, const SettingText& before, const SettingText& after) {
        if (after.kind == SettingText::Kind::NotWritten) return;
        // Equal renderings mean the file already holds the wanted value.
        if (after.kind == SettingText::Kind::Value && before == after) return;

        const toml::table* table = &root_;
        if (!setting.table.empty()) {
            const toml::node* node = root_.get(setting.table);
            if (node != nullptr && node->as_table() == nullptr) throw CannotEdit{};
            table = node != nullptr ? node->as_table() : nullptr;
        }
        const std::string line = fmt::format("{} = {}", setting.key, after.text);
        // The section is missing from the file: a value waits for finish to append the section,
        // and an absent one needs nothing.
        if (table == nullptr) {
            if (after.kind == SettingText::Kind::Value)
                missing_tables_[std::string(setting.table)].push_back(line);
            return;
        }
        const auto found = table->find(setting.key);
        if (found == table->end()) {
            if (after.kind == SettingText::Kind::Value) insert(*table, setting.table.empty(), line);
            return;
        }
        const toml::key& key = found->first;
        const toml::node& value = found->second;
        if (after.kind == SettingText::Kind::Absent) {
            remove(*table, key, value);
        } else {
            // Only the value's bytes change, so "refresh_ms = 100  # fast" becomes "refresh_ms =
            // 50  # fast" with key, spacing and comment kept.
            edits_.push_back(
                {lines_.offset(value.source().begin), lines_.offset(value.source().end), after.text});
        }
    }

    // Missing sections go at the end in the map's name order, each after a blank line, with a
    // newline first when the text lacks a final one.
    std::string finish() {
        const std::string_view source = lines_.text();
        for (const auto& [table, keys] : missing_tables_) {
            std::string block = lines_.ends_with_newline() ? "" : std::string(lines_.newline());
            block += fmt::format("{}[{}]{}", lines_.newline(), table, lines_.newline());
            for (const auto& key : keys) block += key + std::string(lines_.newline());
            edits_.push_back({lines_.size(), lines_.size(), std::move(block)});
        }
        // Stable, so additions at one offset keep the order they were made in.
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.start < b.start; });
        std::string out;
        std::size_t at = 0;
        for (const Edit& edit : edits_) {
            // An edit starting before the previous one ended, or a reversed range, means
            // overlapping changes, and the edit is abandoned.
            if (edit.start < at || edit.end < edit.start) throw CannotEdit{};
            out.append(source.substr(at, edit.start - at));
            out += edit.text;
            at = edit.end;
        }
        out.append(source.substr(at));
        return out;
    }

private:
    // Removes the lines of a `key = value` that stands alone on them (a comment after it goes
    // too).
    void remove(const toml::table& table, const toml::key& key, const toml::node& value) {
        if (table.is_inline()) throw CannotEdit{};
        const auto& first = key.source().begin;
        const auto& last = value.source().end;
        const std::size_t start = lines_.line_start(first.line);
        const std::size_t key_at = lines_.offset(first);
        const std::size_t value_end = lines_.offset(last);
        // The value's last line, without its line break, so a multi-line value is removed through
        // its closing line.
        const std::size_t line_end = lines_.line_start(last.line) + lines_.line(last.line).size();
        const std::string_view indent = lines_.text().substr(start, key_at - start);
        // Anything but blanks before the key means it shares its line with other content.
        if (!std::all_of(indent.begin(), indent.end(), is_blank)) throw CannotEdit{};
        const std::string_view rest = lines_.text().substr(value_end, line_end - value_end);
        const auto next = rest.find_first_not_of(" \t");
        if (next != std::string_view::npos && rest[next] != '#') throw CannotEdit{};
        // Drops whole lines, the line break included, so no blank line is left behind.
        edits_.push_back({start, lines_.after_line(last.line), ""});
    }

    // Adds `line` after the last key of `table`, or right after its header when it has none; a
    // top-level key goes before the first table.
    void insert(const toml::table& table, bool top_level, const std::string& line) {
        if (table.is_inline()) throw CannotEdit{};
        const std::string text = line + std::string(lines_.newline());
        if (top_level) {
            // A top-level key has to precede every header or it would belong to the last table, so
            // it goes just above the first line starting with '['.
            std::size_t header = 1;
            while (header <= lines_.count() && !is_table_header(lines_.line(header))) ++header;
            if (header <= lines_.count()) {
                edits_.push_back({lines_.line_start(header), lines_.line_start(header), text});
            } else {
                const std::string lead = lines_.ends_with_newline() ? "" : std::string(lines_.newline());
                edits_.push_back({lines_.size(), lines_.size(), lead + text});
            }
            return;
        }
        std::size_t last = table.source().begin.line;
        // A table whose start is not a header line gives no known place to add a key.
        if (last == 0 || !is_table_header(lines_.line(last))) throw CannotEdit{};
        for (auto&& [key, value] : table) {
            const auto* sub_table = value.as_table();
            // Subtables with headers and "[[...]]" arrays are skipped, as their lines are not this
            // table's key lines; a multi-line value counts through its last line.
            if ((sub_table != nullptr && !sub_table->is_inline()) || is_array_of_tables(value)) continue;
            last = std::max<std::size_t>(last, value.source().end.line);
        }
        const std::size_t at = lines_.after_line(last);
        const bool needs_newline = at == lines_.size() && !lines_.ends_with_newline();
        edits_.push_back({at, at, (needs_newline ? std::string(lines_.newline()) : "") + text});
    }

    Lines lines_;
    const toml::table& root_;
    std::vector<Edit> edits_;
    std::map<std::string, std::vector<std::string>> missing_tables_;
};

}  // namespace

// Gives up at once when the hotkeys or [keys] differ; otherwise the edited text must read back,
// through as_saved, as the target, or the caller writes the whole file instead.
std::optional<std::string> edit_config_text(std::string_view source, const Config& existing,
                                            const Config& target) {
    if (existing.hotkeys != target.hotkeys || existing.keys != target.keys) return std::nullopt;
    std::string edited;
    try {
        // A parse error or CannotEdit yields nothing; any other exception leaves the function.
        const toml::table root = toml::parse(source);
        Editor editor(source, root);
        for (const Setting& setting : config_settings()) {
            editor.apply(setting, setting.render(existing), setting.render(target));
        }
        edited = editor.finish();
    } catch (const CannotEdit&) {
        return std::nullopt;
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    auto reread = parse_config(edited);
    // The reread also catches an edit that parses but puts a key in the wrong table.
    if (!reread || reread->as_saved() != target.as_saved()) return std::nullopt;
    return edited;
}

}  // namespace pelbrook
