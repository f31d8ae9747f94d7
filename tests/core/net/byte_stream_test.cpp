// Both transports behind the one stream: what the HTTP and WebSocket layers above rely on.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/src/net/byte_stream.hpp"
#include "sim/dxtrade/test_certs.hpp"

namespace pelbrook::net {
namespace {

using namespace std::chrono_literals;

// Two ends of one loopback connection, plain or TLS, with the TLS handshake done.
struct Pair {
    // Binding the acceptor to port 0 lets the system pick a free loopback port. The synchronous
    // connect can return before accept runs because the listening socket finishes the TCP
    // handshake on its own. That lets one thread set up both ends.
    explicit Pair(bool tls) {
        tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        tcp::socket client_socket(ioc);
        client_socket.connect(acceptor.local_endpoint());
        tcp::socket server_socket = acceptor.accept();
        // Plain transport: each socket is wrapped as it is, and no handshake is needed.
        if (!tls) {
            client.emplace(std::move(client_socket));
            server.emplace(std::move(server_socket));
            return;
        }
        // The server presents the simulator's certificate chain and key. The client trusts only
        // the test CA and verifies its peer, so the handshake fails unless that chain leads back
        // to the CA.
        const auto identity = sim::trusted_identity();
        server_tls.use_certificate_chain(asio::buffer(identity.certificate_chain_pem));
        server_tls.use_private_key(asio::buffer(identity.private_key_pem), asio::ssl::context::pem);
        const auto ca = sim::test_ca_pem();
        client_tls.add_certificate_authority(asio::buffer(ca));
        client_tls.set_verify_mode(asio::ssl::verify_peer);
        client.emplace(std::move(client_socket), client_tls);
        server.emplace(std::move(server_socket), server_tls);
        // Each handshake needs bytes from the other end, so both are started before the context
        // runs. Doing one synchronously on this single thread would stall. `shaken` reaches 2 only
        // when both ends complete.
        int shaken = 0;
        client->tls()->async_handshake(asio::ssl::stream_base::client, [&](ErrorCode ec) {
            EXPECT_FALSE(ec) << ec.message();
            ++shaken;
        });
        server->tls()->async_handshake(asio::ssl::stream_base::server, [&](ErrorCode ec) {
            EXPECT_FALSE(ec) << ec.message();
            ++shaken;
        });
        // run_for caps the wait at 10 seconds. It leaves the context stopped once the work runs
        // out, and restart is needed so that tests can call run_for again on the same context.
        ioc.run_for(10s);
        ioc.restart();
        EXPECT_EQ(shaken, 2);
    }

    // The context is declared first, so it is destroyed last. The streams in the optionals are
    // torn down before the TLS contexts and the context they were built on.
    asio::io_context ioc;
    asio::ssl::context client_tls{asio::ssl::context::tls_client};
    asio::ssl::context server_tls{asio::ssl::context::tls_server};
    std::optional<ByteStream> client;
    std::optional<ByteStream> server;
};

// Every test loops over both entries, so each check runs once per transport and names the
// transport in its failure messages.
const struct {
    const char* name;
    bool tls;
} transports[] = {{"plain", false}, {"TLS", true}};

// The buffer count is three times kMaxPieces. The byte count `n` must equal the total length of
// the texts, and empty pieces add nothing to it.
TEST(ByteStream, AWriteOfMorePiecesThanOneWriteTakesArrivesWholeAndInOrder) {
    for (const auto& t : transports) {
        Pair pair(t.tls);
        // Empty pieces among them, as the HTTP serializer's buffer sequences have.
        std::vector<std::string> texts;
        std::vector<asio::const_buffer> pieces;
        std::string expected;
        for (int i = 0; i < 3 * static_cast<int>(ByteStream::kMaxPieces); ++i) {
            texts.push_back(i % 5 == 0 ? std::string() : fmt::format("piece{};", i));
            expected += texts.back();
        }
        // The buffers are taken only after `texts` stops growing. A push_back that reallocates the
        // vector can move the strings, and that would leave earlier buffers pointing at freed
        // storage.
        for (const auto& text : texts) pieces.push_back(asio::buffer(text));
        bool written = false;
        asio::async_write(*pair.client, pieces, [&](ErrorCode ec, std::size_t n) {
            EXPECT_FALSE(ec) << t.name << ": " << ec.message();
            EXPECT_EQ(n, expected.size()) << t.name;
            written = true;
        });
        // Read through a sequence that starts with an empty piece.
        std::string head(7, '\0');
        // `head` takes the first 7 bytes and `rest` takes the remainder, so the two together ask
        // for exactly `expected.size()` bytes.
        std::string rest(expected.size() - head.size(), '\0');
        const std::array<asio::mutable_buffer, 3> into{asio::mutable_buffer(), asio::buffer(head), asio::buffer(rest)};
        bool read = false;
        asio::async_read(*pair.server, into, [&](ErrorCode ec, std::size_t n) {
            EXPECT_FALSE(ec) << t.name << ": " << ec.message();
            EXPECT_EQ(n, expected.size()) << t.name;
            read = true;
        });
        // The write and the read run together on one context, so the reader drains the socket
        // while the writer fills it.
        pair.ioc.run_for(10s);
        EXPECT_TRUE(written && read) << t.name;
        // Rejoining the two receive buffers proves that the bytes arrived in their original order,
        // across both the split writes and the split reads.
        EXPECT_EQ(head + rest, expected) << t.name;
    }
}

TEST(ByteStream, TheTeardownRunsEachTransportsOwnClosingHandshake) {
    // What a WebSocket stream over ByteStream calls once the close frames are exchanged.
    for (const auto& t : transports) {
        Pair pair(t.tls);
        // would_block is a nonzero error code used as a sentinel. If a teardown handler never
        // runs, the EXPECT_FALSE below fails instead of passing silently.
        ErrorCode client_done = asio::error::would_block;
        ErrorCode server_done = asio::error::would_block;
        async_teardown(boost::beast::role_type::client, *pair.client, [&](ErrorCode ec) { client_done = ec; });
        async_teardown(boost::beast::role_type::server, *pair.server, [&](ErrorCode ec) { server_done = ec; });
        pair.ioc.run_for(10s);
        EXPECT_FALSE(client_done) << t.name << ": " << client_done.message();
        EXPECT_FALSE(server_done) << t.name << ": " << server_done.message();
        // After teardown, both ends must have closed their underlying TCP socket, over TLS as well
        // as over the plain transport.
        EXPECT_FALSE(pair.client->socket().is_open()) << t.name;
        EXPECT_FALSE(pair.server->socket().is_open()) << t.name;
    }
}

}  // namespace
}  // namespace pelbrook::net
