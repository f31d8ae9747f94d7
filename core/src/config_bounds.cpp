// A scan of the configuration text ahead of the TOML parser. It knows only enough TOML to skip
// strings and comments; everything else is the parser's business.
#include "core/src/config_bounds.hpp"

#include <fmt/format.h>

namespace pelbrook {
namespace {

class DepthScan {
public:
    explicit DepthScan(std::string_view text) : text_(text) {}

    std::optional<std::string> run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') {
                skip_comment();
            } else if (c == '"' || c == '\'') {
                skip_string(c);
            } else {
                if (auto problem = structure(c)) return problem;
                ++at_;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> structure(char c) {
        switch (c) {
            case '\n':
                ++line_;
                dots_ = 0;
                break;
            case '[':
            case '{':
                dots_ = 0;
                if (++depth_ > max_config_nesting) {
                    return fmt::format("nesting deeper than {} levels at line {}", max_config_nesting, line_);
                }
                break;
            case ']':
            case '}':
                dots_ = 0;
                if (depth_ > 0) --depth_;
                break;
            case '=':
            case ',': dots_ = 0; break;
            case '.':
                // A value holds at most one dot outside strings (a float or a time); more are the
                // parts of a dotted key or table name.
                if (++dots_ >= max_config_key_parts) {
                    return fmt::format("a dotted key with more than {} parts at line {}",
                                       max_config_key_parts, line_);
                }
                break;
            default: break;
        }
        return std::nullopt;
    }

    void skip_comment() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }

    // A basic ("...", """...""") or literal ('...', '''...''') string; an unterminated one runs to
    // the end of its line (single-line) or of the text (multi-line).
    void skip_string(char quote) {
        const bool multi_line = text_.substr(at_, 3) == closing(quote);
        at_ += multi_line ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && quote == '"') {
                const bool line_end = at_ + 1 < text_.size() && text_[at_ + 1] == '\n';
                // Only a multi-line string goes on past a backslash at the end of a line.
                if (line_end && !multi_line) return;
                if (line_end) ++line_;
                at_ += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi_line) return;
                ++line_;
            }
            if (c == quote && (!multi_line || text_.substr(at_, 3) == closing(quote))) {
                at_ += multi_line ? 3 : 1;
                // A multi-line string may end with up to two more quotes that belong to it.
                while (multi_line && at_ < text_.size() && text_[at_] == quote) ++at_;
                return;
            }
            ++at_;
        }
    }

    static std::string_view closing(char quote) { return quote == '"' ? "\"\"\"" : "'''"; }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    int depth_ = 0;
    int dots_ = 0;
};

}  // namespace

std::optional<std::string> check_config_depth(std::string_view text) { return DepthScan(text).run(); }

}  // namespace pelbrook
