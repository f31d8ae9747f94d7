/*
 * Implements ByteStream by dispatching each operation over a variant holding either a bare TCP
 * socket or a TLS stream on one, so both transports share one executor, one close and one teardown
 * path.
 */
#include "core/src/net/byte_stream.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace pelbrook::net {

// in_place_type builds the socket alternative directly from the moved socket.
ByteStream::ByteStream(tcp::socket socket) : stream_(std::in_place_type<tcp::socket>, std::move(socket)) {}

ByteStream::ByteStream(tcp::socket socket, asio::ssl::context& context)
    : stream_(std::in_place_type<TlsStream>, std::move(socket), context) {}

ByteStream::executor_type ByteStream::get_executor() { return socket().get_executor(); }

tcp::socket& ByteStream::socket() {
    // For TLS, the TCP socket is the stream's next layer, so the executor and close both act on
    // the connection underneath.
    if (auto* tls = std::get_if<TlsStream>(&stream_)) return tls->next_layer();
    return std::get<tcp::socket>(stream_);
}

TlsStream* ByteStream::tls() { return std::get_if<TlsStream>(&stream_); }

void ByteStream::close() {
    ErrorCode ignored;
    // Close errors are dropped, because the connection is being abandoned either way.
    socket().close(ignored);
}

void ByteStream::start_read(Pieces<asio::mutable_buffer> buffers, IoHandler handler) {
    // The visit calls the held stream's own async_read_some with the gathered pieces and the
    // erased handler.
    std::visit([&](auto& stream) { stream.async_read_some(buffers, std::move(handler)); }, stream_);
}

void ByteStream::start_write(Pieces<asio::const_buffer> buffers, IoHandler handler) {
    std::visit([&](auto& stream) { stream.async_write_some(buffers, std::move(handler)); }, stream_);
}

void ByteStream::start_teardown(boost::beast::role_type role, DoneHandler handler) {
    // The teardown posts its completion to the handler's executor, and an erased handler's
    // executor cannot be asked to run later: the stream's own executor is the one it runs on.
    auto bound = asio::bind_executor(get_executor(), std::move(handler));
    std::visit(
        [&](auto& stream) {
            using boost::beast::websocket::async_teardown;
            // The call is unqualified after the using-declaration, so argument lookup can also
            // pick an overload for the held stream's type.
            async_teardown(role, stream, std::move(bound));
        },
        stream_);
}

// The layers above close a ByteStream through this function, which skips the TLS and TCP closing
// handshakes.
void beast_close_socket(ByteStream& stream) { stream.close(); }

}  // namespace pelbrook::net
