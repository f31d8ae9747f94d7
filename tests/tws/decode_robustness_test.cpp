/*
 * Drives the message decoder and its field reader with stored server messages, every truncation
 * and single-byte mutation of them, oversized counts, field edge cases, text escapes, and files
 * from the fuzz directory. Most checks only require that decoding returns a value or an error; the
 * sanitizer build turns any out-of-bounds read into a failure. The kept-input test compares each
 * input to a one-line expected outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/tws/vectors.hpp"
#include "tws/src/messages.hpp"
#include "tws/src/wire.hpp"

namespace {

// Stored server messages loaded with vector_payload; each must decode whole before its cuts and
// mutations are tried.
const std::vector<std::string> server_vectors = {
    "open_order_submitted.hex",
    "order_status_submitted.hex",
    "order_status_cancelled.hex",
    "position.hex",
    "position_end.hex",
    "next_valid_id.hex",
    "managed_accounts.hex",
    "err_notice_2104.hex",
    "err_order_202.hex",
    "open_order_end.hex",
    "account_summary.hex",
    "account_summary_end.hex",
    "pnl.hex",
    "symbol_samples.hex",
    "contract_data.hex",
    "contract_data_end.hex",
    "execution_data.hex",
    "commission_report.hex",
};

// Messages whose decoder reads every field, so any shorter cut must fail. For the other vectors a
// cut may still decode, so only the absence of a crash is checked for them.
const std::set<std::string> every_field_read = {
    "open_order_submitted.hex",
    "order_status_submitted.hex",
    "position.hex",
    "account_summary.hex",
    "pnl.hex",
    "symbol_samples.hex",
    "contract_data.hex",
    "execution_data.hex",
    "commission_report.hex",
};

// Every cut of every server message, and every byte replaced by a few troublemakers, must
// decode or fail cleanly (the sanitizer build turns any stray read into a failure).
TEST(DecodeRobustness, TruncatedAndMutatedMessagesNeverCrash) {
    for (const auto& file : server_vectors) {
        auto payload = vector_payload(file);
        ASSERT_FALSE(payload.empty()) << file;
        // Checking the whole payload first means a failed cut is blamed on the cut, not on a
        // broken vector.
        ASSERT_TRUE(tws::decode_message(payload).has_value()) << file;
        // Cuts run from the empty payload up to one byte short of the whole.
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            auto truncated = tws::decode_message(std::string_view(payload).substr(0, cut));
            // Messages whose every field is read are never whole when cut short.
            if (every_field_read.contains(file)) {
                EXPECT_FALSE(truncated.has_value()) << file << " cut at " << cut;
            }
        }
        for (std::size_t at = 0; at < payload.size(); ++at) {
            // The replacements cover the field separator, a letter, a minus sign, a digit and a
            // high byte. Results are ignored; only a crash or a sanitizer report fails the test.
            for (char replacement : {'\0', 'x', '-', '9', '\xff'}) {
                auto mutated = payload;
                mutated[at] = replacement;
                (void)tws::decode_message(mutated);
            }
        }
    }
}

// Each payload declares a huge or negative count with no data behind it, and the decoder must
// reject it instead of making room for that many entries.
TEST(DecodeRobustness, HugeCountsAreRefusedNotAllocated) {
    struct Case {
        std::string name;
        std::vector<std::string> fields;
    };
    for (const auto& c : {
             Case{"symbol samples", {"79", "1", "2000000000"}},
             Case{"negative samples", {"79", "1", "-5"}},
             Case{"derivatives", {"79", "1", "1", "1", "A", "STK", "X", "USD", "99999999"}},
         }) {
        std::string payload;
        for (const auto& f : c.fields) payload += f + '\0';
        EXPECT_FALSE(tws::decode_message(payload).has_value()) << c.name;
    }
}

// Each case repeats its field three times, so decimal, opt_dbl and dbl each read their own copy.
// For "2147483647", decimal gives nullopt while opt_dbl gives the number; an empty field gives
// nullopt for both and is still accepted.
TEST(DecodeRobustness, FieldReaderRules) {
    struct Case {
        std::string field;
        std::optional<double> decimal;
        std::optional<double> opt_dbl;
        bool plain_ok;
    };
    for (const auto& c : {
             Case{"", std::nullopt, std::nullopt, true},
             Case{"100", 100.0, 100.0, true},
             Case{"0.25", 0.25, 0.25, true},
             Case{"1.0E-4", 1.0e-4, 1.0e-4, true},
             Case{"2147483647", std::nullopt, 2147483647.0, true},
             Case{"9223372036854775807", std::nullopt, 9223372036854775807.0, true},
             Case{"1.7976931348623157E308", std::nullopt, std::nullopt, true},
             Case{"Infinity", std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity(), true},
             Case{"12,5", std::nullopt, std::nullopt, false},
             Case{"abc", std::nullopt, std::nullopt, false},
         }) {
        std::string payload = c.field + '\0' + c.field + '\0' + c.field + '\0';
        tws::FieldReader r(payload);
        auto decimal = r.decimal();
        auto opt = r.opt_dbl();
        r.dbl();
        EXPECT_EQ(r.ok(), c.plain_ok) << c.field;
        // The decimal and optional results are compared only where plain dbl accepts the field.
        if (c.plain_ok) {
            EXPECT_EQ(decimal, c.decimal) << c.field;
            EXPECT_EQ(opt, c.opt_dbl) << c.field;
        }
    }

    // One past the largest 32-bit int must leave the reader not ok.
    std::string ints = std::string("2147483648") + '\0';
    tws::FieldReader too_big(ints);
    too_big.i32();
    EXPECT_FALSE(too_big.ok());

    // Reading a string from an empty payload, which has no terminated field, must fail.
    tws::FieldReader empty("");
    empty.str();
    EXPECT_FALSE(empty.ok());
}

TEST(DecodeRobustness, UnicodeEscapesInTexts) {
    struct Case {
        std::string in, out;
    };
    // Valid escapes in either hex case become UTF-8, and a surrogate pair becomes one four-byte
    // sequence. A lone first half is replaced rather than copied, while short, non-hex or
    // trailing-backslash escapes pass through unchanged.
    for (const auto& c :
         {Case{"plain", "plain"}, Case{"\\u00e9t\\u00E9", "\xc3\xa9t\xc3\xa9"},
          Case{"\\u20ac 5", "\xe2\x82\xac 5"}, Case{"\\u12", "\\u12"}, Case{"\\uzzzz", "\\uzzzz"},
          Case{"end\\", "end\\"}, Case{"\\ud83d\\ude00!", "\xf0\x9f\x98\x80!"},
          Case{"\\ud83d alone", "\xef\xbf\xbd alone"}}) {
        EXPECT_EQ(tws::unescape_unicode(c.in), c.out) << c.in;
    }
}

// Reads the whole file as binary into a string, embedded NULs included.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fuzzer's seeds decode cleanly.
TEST(DecodeRobustness, FuzzSeedsDecodeCleanly) {
    // Every corpus file is decoded and its result discarded; directory_iterator throws if the
    // directory is missing, which fails the test.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TWS_FUZZ_DIR) / "corpus"))
        (void)tws::decode_message(read_bytes(entry.path()));
}

// What one payload decodes to, in one line: "message N" (the index of its kind) or "error: TEXT".
std::string outcome(const std::string& bytes) {
    const auto decoded = tws::decode_message(bytes);
    if (!decoded) return "error: " + decoded.error().message;
    // Uses the variant index of the decoded kind, so reordering the message variant's alternatives
    // changes every expected line.
    return "message " + std::to_string(decoded->index());
}

// Inputs that once broke the decoder, kept from fuzzing: each NAME beside NAME.expected, the one
// line it must now decode to (see outcome).
TEST(DecodeRobustness, KeptCrashInputsGiveTheirOutcome) {
    const auto dir = std::filesystem::path(TWS_FUZZ_DIR) / "crashes";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        // Skips hidden files and the expected-outcome files themselves.
        if (name.starts_with('.') || entry.path().extension() == ".expected") continue;
        ++inputs;
        auto expected_path = entry.path();
        expected_path += ".expected";
        // An input without its expected file is reported as a failure, not skipped.
        if (!std::filesystem::exists(expected_path)) {
            ADD_FAILURE() << name << " has no " << expected_path.filename() << " saying what it decodes to";
            continue;
        }
        std::ifstream expected_file(expected_path);
        std::string expected;
        // Only the first line of the expected file is compared.
        std::getline(expected_file, expected);
        EXPECT_EQ(outcome(read_bytes(entry.path())), expected) << name;
    }
    // With no inputs present, the test reports itself skipped rather than passing with nothing
    // checked.
    if (inputs == 0) GTEST_SKIP() << "no crash inputs kept in " << dir.string();
}

}  // namespace
