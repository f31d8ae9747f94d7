#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tws/src/messages.hpp"

// Feeds arbitrary bytes to the decoder twice: as one payload, and as a stream of
// length-prefixed frames the way the reader thread cuts them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)tws::decode_message(bytes);
    (void)tws::decode_server_hello(bytes);
    while (bytes.size() >= 4) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
        bytes.remove_prefix(4);
        if (length > bytes.size()) break;
        (void)tws::decode_message(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return 0;
}
