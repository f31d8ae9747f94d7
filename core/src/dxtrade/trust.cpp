#include "core/src/dxtrade/trust.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "core/src/dxtrade/roots.hpp"

namespace pelbrook::dxtrade {

namespace {

std::string openssl_reason() {
    const unsigned long code = ::ERR_get_error();
    ::ERR_clear_error();
    if (code == 0) return "no certificate found";
    char text[256];
    ::ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Adds every certificate of a PEM text to the store.
std::expected<void, std::string> add_pem(X509_STORE* store, std::string_view pem) {
    std::unique_ptr<BIO, decltype(&::BIO_free)> bio(::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                    ::BIO_free);
    if (!bio) return std::unexpected(openssl_reason());
    int added = 0;
    while (X509* certificate = ::PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        const int stored = ::X509_STORE_add_cert(store, certificate);
        ::X509_free(certificate);
        if (stored != 1) return std::unexpected(openssl_reason());
        ++added;
    }
    // The loop ends at the end of the text, which OpenSSL reports as an error to forget.
    ::ERR_clear_error();
    if (added == 0) return std::unexpected("no certificate found");
    return {};
}

}  // namespace

std::expected<void, std::string> trust_embedded_roots(SSL_CTX* context, std::string_view extra_roots_pem) {
    X509_STORE* store = ::SSL_CTX_get_cert_store(context);
    if (auto added = add_pem(store, embedded_root_certificates()); !added) return added;
    if (!extra_roots_pem.empty()) return add_pem(store, extra_roots_pem);
    return {};
}

}  // namespace pelbrook::dxtrade
