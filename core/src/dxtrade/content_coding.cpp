/*
 * Reverses HTTP content codings on a whole response body held in memory. decode_content splits the
 * header into lower-case coding names and rejects any it does not know. It then undoes the codings
 * last-first, handing each stage's output to the next. Every decoder (zlib for gzip and deflate,
 * brotli, zstd) writes through one fixed 16 KiB piece and appends with append_within, so each
 * stage's limit is checked before its output string grows past it. Failures come back as a text
 * reason, not an exception.
 */
#include "core/src/dxtrade/content_coding.hpp"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

using Decoded = std::expected<std::string, std::string>;

// Output is produced in pieces of this size, so the limit is checked before memory grows past it.
constexpr std::size_t kCodingPiece = 16 * 1024;

// zstd frames may ask for a window of up to 2 GiB; 8 MiB is what web servers are allowed to use.
constexpr int kZstdWindowLogMax = 23;

std::unexpected<std::string> coding_failure(std::string_view coding, std::string_view why) {
    return std::unexpected(fmt::format("{} content is {}", coding, why));
}

// Appends one piece of output, or tells that the limit is passed.
bool append_within(std::string& out, const void* piece, std::size_t size, std::size_t limit) {
    // Written as a subtraction so no sum can overflow; out.size() never exceeds limit because only
    // this function appends to it. With limit 100 and 90 bytes held, a 16-byte piece fails, since
    // 16 > 10.
    if (size > limit - out.size()) return false;
    out.append(static_cast<const char*>(piece), size);
    return true;
}

std::unexpected<std::string> over_limit(std::size_t limit) {
    return std::unexpected(fmt::format("decoded content is larger than {} bytes", limit));
}

// A zlib stream starts with a two-byte header: method 8 (deflate), the pair a multiple of 31.
bool starts_zlib_stream(std::string_view in) {
    if (in.size() < 2) return false;
    const unsigned first = static_cast<unsigned char>(in[0]);
    const unsigned second = static_cast<unsigned char>(in[1]);
    // The common header 0x78 0x9C passes: the low nibble of 0x78 is 8, and 120 * 256 + 156 = 30876
    // = 31 * 996.
    return (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
}

// gzip, or deflate: a zlib stream, or (as some servers send it) raw deflate data.
Decoded inflate_coding(std::string_view coding, std::string_view in, std::size_t limit) {
    // For gzip, 15 + 32 lets zlib tell gzip from zlib by the header; -15 is raw deflate.
    const int window_bits = coding != "deflate" ? 15 + 32 : starts_zlib_stream(in) ? 15 : -15;
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) {
        return coding_failure(coding, "not decodable (no memory)");
    }
    // Made only after a successful init, so inflateEnd runs on every later return and never on a
    // stream that was not set up.
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> end(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    std::array<unsigned char, kCodingPiece> piece;
    std::string out;
    for (;;) {
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = piece.size() - stream.avail_out;
        // Output is appended before the status is judged, so the bytes produced by the final call
        // are kept.
        if (!append_within(out, piece.data(), produced, limit)) return over_limit(limit);
        if (status == Z_STREAM_END) return out;
        // All input is present from the start, so a buffer error with none left means the stream
        // ended early. Any other status but Z_OK counts as corrupt.
        if (status == Z_BUF_ERROR && stream.avail_in == 0) return coding_failure(coding, "cut off");
        if (status != Z_OK) return coding_failure(coding, "corrupt");
    }
}

Decoded brotli_coding(std::string_view in, std::size_t limit) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return coding_failure("br", "not decodable (no memory)");
    std::size_t available_in = in.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::array<std::uint8_t, kCodingPiece> piece;
    std::string out;
    for (;;) {
        std::size_t available_out = piece.size();
        std::uint8_t* next_out = piece.data();
        const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        if (!append_within(out, piece.data(), piece.size() - available_out, limit)) return over_limit(limit);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // The whole body is given at once, so asking for more input means it was truncated.
        // NEEDS_MORE_OUTPUT just loops to drain the decoder into a fresh piece.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return coding_failure("br", "cut off");
        if (result == BROTLI_DECODER_RESULT_ERROR) return coding_failure("br", "corrupt");
    }
}

Decoded zstd_coding(std::string_view in, std::size_t limit) {
    const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) return coding_failure("zstd", "not decodable (no memory)");
    // 2^23 bytes is the 8 MiB window; a frame asking for more is refused and reported as corrupt.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax);
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    std::array<unsigned char, kCodingPiece> piece;
    std::string out;
    for (;;) {
        ZSTD_outBuffer output{piece.data(), piece.size(), 0};
        const std::size_t still_due = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(still_due)) return coding_failure("zstd", "corrupt");
        if (!append_within(out, piece.data(), output.pos, limit)) return over_limit(limit);
        const bool input_used = input.pos == input.size;
        // A zero return means the current frame is fully decoded and flushed. The loop goes on
        // while input remains, so concatenated frames are all read.
        if (input_used && still_due == 0) return out;
        // With all input used and room left in the piece, the decoder had nothing more to give
        // although the frame is unfinished. A full piece instead loops to drain what is buffered.
        if (input_used && output.pos < output.size) return coding_failure("zstd", "cut off");
    }
}

// Splits at commas, trims spaces and tabs, drops empty items, lower-cases the rest and maps x-gzip
// to gzip: " GZIP, ,X-Gzip " gives gzip, gzip.
std::vector<std::string> coding_names(std::string_view encodings) {
    std::vector<std::string> names;
    while (!encodings.empty()) {
        const auto comma = encodings.find(',');
        std::string_view name = encodings.substr(0, comma);
        encodings = comma == std::string_view::npos ? std::string_view() : encodings.substr(comma + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.empty()) continue;
        std::string lower(name);
        std::ranges::transform(lower, lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(lower == "x-gzip" ? "gzip" : std::move(lower));
    }
    return names;
}

}  // namespace

std::expected<std::string, std::string> decode_content(std::string_view encodings, std::string body,
                                                       std::size_t limit) {
    const auto names = coding_names(encodings);
    for (const auto& name : names) {
        // Every name is checked before any decoding, so an unknown coding fails even when the body
        // is empty.
        if (name != "identity" && name != "gzip" && name != "deflate" && name != "br" && name != "zstd") {
            return std::unexpected(fmt::format("unsupported Content-Encoding \"{}\"", name));
        }
    }
    // An empty body (a redirect, a 204) says nothing about its coding.
    if (body.empty()) return body;
    // Codings are listed in the order they were applied, so they are undone from the last: for
    // "gzip, br" the brotli layer comes off first, then gzip. Each stage gets the full limit for
    // its own output.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        Decoded decoded = *name == "br"         ? brotli_coding(body, limit)
                          : *name == "zstd"     ? zstd_coding(body, limit)
                          : *name == "identity" ? Decoded(std::move(body))
                                                : inflate_coding(*name, body, limit);
        if (!decoded) return decoded;
        body = std::move(*decoded);
    }
    return body;
}

}  // namespace pelbrook::dxtrade
