// Compressed answers, made at run time by the real encoders and served by the simulated server.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>

#include "core/src/dxtrade/http.hpp"
#include "tests/core/dxtrade/handle_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using testing::make_client;
using testing::start_sim;

// Checks that the HTTP client undoes every Content-Encoding it asks for, turns corrupt, unknown
// and oversized bodies into Http errors, and caps the decoded size. Bodies are packed here by the
// real zlib, brotli and zstd encoders. fetch_coded sets each body as the simulated server's reply
// and reads it back with a fresh client. kCodings pairs each header value with its encoder, so
// each test runs over all five.
constexpr std::size_t kDecodedLimit = 64 * 1024 * 1024;

// window_bits as zlib takes them: 31 gzip, 15 zlib-wrapped, -15 raw deflate.
std::string zlib_packed(const std::string& text, int window_bits) {
    // deflateBound is the largest output possible, so one deflate with Z_FINISH writes the whole
    // stream and total_out is its exact length.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string brotli_packed(const std::string& text) {
    // size goes in as the worst case and comes back as the bytes actually written, which the
    // resize below keeps.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

std::string zstd_packed(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    // ZSTD_compress returns the frame's length, which trims the bound-sized buffer to it.
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

struct Coding {
    const char* header;
    std::string (*pack)(const std::string&);
};

// Both deflate forms, zlib-wrapped and raw, go out under the one header, so the client must take
// either.
const Coding kCodings[] = {
    {"gzip", [](const std::string& text) { return zlib_packed(text, 31); }},
    {"deflate", [](const std::string& text) { return zlib_packed(text, 15); }},
    {"deflate", [](const std::string& text) { return zlib_packed(text, -15); }},
    {"br", brotli_packed},
    {"zstd", zstd_packed},
};

// Each call makes a new client that advertises all four codings, so every fetch starts from a
// fresh client.
Result<HttpResponse> fetch_coded(sim::DxTradeSim& sim, const std::string& coding, const std::string& body) {
    sim.set_reply("GET", "/coded", {200, {{"Content-Encoding", coding}}, body});
    return make_client().send("GET", sim.base_url() + "/coded",
                              {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, std::nullopt);
}

TEST(HttpContentCoding, DecodesEveryCodingTheClientAsksFor) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    // The 5000 spaces compress well and é adds non-ASCII bytes, so the exact compare catches a
    // decoder that alters them.
    const std::string text = R"({"orders":[)" + std::string(5000, ' ') + R"(],"decoded":"é"})";
    for (const auto& coding : kCodings) {
        const auto answer = fetch_coded(*sim, coding.header, coding.pack(text));
        ASSERT_TRUE(answer) << coding.header << ": " << answer.error().display();
        EXPECT_EQ(answer->body, text) << coding.header;
    }
    // Codings are listed in the order they were applied: "gzip, br" is brotli around gzip and must
    // be undone br first; "GZIP" checks that the name ignores case.
    const struct {
        const char* header;
        std::string body;
    } stacked[] = {
        {"gzip, br", brotli_packed(zlib_packed(text, 31))},
        {"GZIP", zlib_packed(text, 31)},
        {"identity", text},
    };
    for (const auto& c : stacked) {
        const auto answer = fetch_coded(*sim, c.header, c.body);
        ASSERT_TRUE(answer) << c.header << ": " << answer.error().display();
        EXPECT_EQ(answer->body, text) << c.header;
    }
}

TEST(HttpContentCoding, ACorruptOrCutOffBodyIsAnHttpErrorNamingItsCoding) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const std::string text(2000, 'x');
    for (const auto& coding : kCodings) {
        const std::string packed = coding.pack(text);
        // For each coding there are two bodies: 16 0xff bytes that form no valid stream, then the
        // real stream cut at half its length.
        for (const std::string& body : {std::string(16, '\xff'), packed.substr(0, packed.size() / 2)}) {
            const auto answer = fetch_coded(*sim, coding.header, body);
            ASSERT_FALSE(answer) << coding.header;
            EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
            EXPECT_NE(answer.error().message().find(std::string(coding.header) + " content is"),
                      std::string::npos)
                << answer.error().message();
        }
    }
}

TEST(HttpContentCoding, AnUnknownCodingIsAnHttpErrorNamingIt) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    const auto answer = fetch_coded(*sim, "compress", "\x1f\x9d\x90");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
    EXPECT_NE(answer.error().message().find("unsupported Content-Encoding \"compress\""), std::string::npos)
        << answer.error().message();
}

TEST(HttpContentCoding, ABodyThatDecodesPastTheLimitFailsCleanly) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    // limit + 1 zero bytes pack into a small body, so only the decoded size can make this fail.
    const std::string bomb(kDecodedLimit + 1, '\0');
    for (const auto& coding : kCodings) {
        const auto answer = fetch_coded(*sim, coding.header, coding.pack(bomb));
        ASSERT_FALSE(answer) << coding.header;
        EXPECT_EQ(answer.error().kind(), Error::Kind::Http);
        EXPECT_NE(answer.error().message().find("larger than"), std::string::npos)
            << answer.error().message();
    }
    // Exactly the limit still decodes, so the cap is inclusive.
    const std::string at_limit(kDecodedLimit, '\0');
    const auto answer = fetch_coded(*sim, "zstd", zstd_packed(at_limit));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body.size(), kDecodedLimit);
}

}  // namespace
}  // namespace pelbrook::dxtrade
