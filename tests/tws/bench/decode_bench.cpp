#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tests/tws/vectors.hpp"
#include "tws/src/messages.hpp"

// Decoded messages per second for a stream of OpenOrder + OrderStatus frames, cut from one
// buffer the way the reader thread cuts them.
static void DecodeOrderStream(benchmark::State& state) {
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        stream += load_vector("open_order_submitted.hex");
        stream += load_vector("order_status_submitted.hex");
    }
    std::int64_t decoded = 0;
    for (auto _ : state) {
        std::string_view rest(stream);
        while (rest.size() >= 4) {
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(rest[i]);
            auto message = tws::decode_message(rest.substr(4, length));
            benchmark::DoNotOptimize(message);
            rest.remove_prefix(4 + length);
            ++decoded;
        }
    }
    state.SetItemsProcessed(decoded);
}
BENCHMARK(DecodeOrderStream);
