#pragma once

// A connection's bytes, over plain TCP or over TLS on TCP, behind one type. The HTTP and
// WebSocket layers above it are then compiled once rather than once per transport: their
// templates are the heaviest code in the build, and each transport doubled them.

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace pelbrook::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using TlsStream = boost::beast::ssl_stream<tcp::socket>;

class ByteStream {
public:
    using executor_type = asio::any_io_executor;
    using IoHandler = asio::any_completion_handler<void(ErrorCode, std::size_t)>;
    using DoneHandler = asio::any_completion_handler<void(ErrorCode)>;

    // Plain TCP.
    explicit ByteStream(tcp::socket socket);
    // TLS on TCP; the handshake is the owner's to do on `tls()`.
    ByteStream(tcp::socket socket, asio::ssl::context& context);

    executor_type get_executor();
    // The TCP connection, under the TLS layer if there is one.
    tcp::socket& socket();
    // The TLS layer, or null for a plain connection.
    TlsStream* tls();
    // Ends the connection at once, without the closing handshakes: what is pending completes
    // with operation_aborted.
    void close();

    // At most this many pieces of a buffer sequence go into one read or write; a read or write
    // of some bytes may stop short of the whole sequence, and its caller goes on from there.
    static constexpr std::size_t kMaxPieces = 16;

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(ErrorCode, std::size_t)>(
            [this](auto handler, const MutableBuffers& b) {
                start_read(Pieces<asio::mutable_buffer>(b), IoHandler(std::move(handler)));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(ErrorCode, std::size_t)>(
            [this](auto handler, const ConstBuffers& b) {
                start_write(Pieces<asio::const_buffer>(b), IoHandler(std::move(handler)));
            },
            token, buffers);
    }

    // The closing handshake a WebSocket stream runs on its transport: the TLS close, or TCP's
    // shutdown and drain.
    void start_teardown(boost::beast::role_type role, DoneHandler handler);

private:
    // The first non-empty pieces of a buffer sequence, as one buffer sequence of fixed size.
    template <class Buffer>
    struct Pieces {
        template <class Sequence>
        explicit Pieces(const Sequence& sequence) {
            for (auto it = asio::buffer_sequence_begin(sequence), end = asio::buffer_sequence_end(sequence);
                 it != end && count < kMaxPieces; ++it) {
                Buffer piece(*it);
                if (piece.size() > 0) items[count++] = piece;
            }
        }
        const Buffer* begin() const { return items.data(); }
        const Buffer* end() const { return items.data() + count; }

        std::array<Buffer, kMaxPieces> items{};
        std::size_t count = 0;
    };

    void start_read(Pieces<asio::mutable_buffer> buffers, IoHandler handler);
    void start_write(Pieces<asio::const_buffer> buffers, IoHandler handler);

    std::variant<tcp::socket, TlsStream> stream_;
};

// Found by a WebSocket stream over ByteStream when it closes.
template <class Handler>
void async_teardown(boost::beast::role_type role, ByteStream& stream, Handler&& handler) {
    stream.start_teardown(role, ByteStream::DoneHandler(std::forward<Handler>(handler)));
}

// Found by the layers above when they abandon a connection.
void beast_close_socket(ByteStream& stream);

}  // namespace pelbrook::net
