// Roots are read on demand: a TLS context holding all 140-odd Mozilla roots parsed costs about
// 0.9 MB, while a handshake needs the one or two that issued the server's chain. Each context
// gets a lookup that finds a root by its subject in the embedded text and keeps only what it
// found.
#include "core/src/dxtrade/trust.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/src/dxtrade/roots.hpp"

namespace pelbrook::dxtrade {

namespace {

// One trusted certificate: the hash of its subject and its PEM block.
struct Root {
    unsigned long subject_hash = 0;
    std::string_view pem;
};

using Roots = std::vector<Root>;

// What one context's lookup owns: the extra roots' text and their index.
struct ExtraRoots {
    std::string pem;
    Roots roots;
};

X509* parse_certificate(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&::BIO_free)> bio(
        ::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), ::BIO_free);
    return bio ? ::PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

std::optional<unsigned long> subject_hash(const X509_NAME* name) {
    int ok = 0;
    const unsigned long hash = ::X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (ok != 1) return std::nullopt;
    return hash;
}

// Indexes every certificate block of a PEM text; a block that does not parse is named in the
// error.
std::expected<Roots, std::string> index_roots(std::string_view text) {
    static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view end = "-----END CERTIFICATE-----";
    Roots roots;
    for (std::size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
        const std::size_t stop = text.find(end, at);
        if (stop == std::string_view::npos) return std::unexpected("a certificate block has no end");
        const std::string_view pem = text.substr(at, stop + end.size() - at);
        std::unique_ptr<X509, decltype(&::X509_free)> certificate(parse_certificate(pem), ::X509_free);
        ::ERR_clear_error();
        if (!certificate) {
            return std::unexpected(fmt::format("certificate {} does not parse", roots.size() + 1));
        }
        const auto hash = subject_hash(::X509_get_subject_name(certificate.get()));
        if (!hash)
            return std::unexpected(fmt::format("certificate {} has no readable subject", roots.size() + 1));
        roots.push_back({*hash, pem});
        at = stop + end.size();
    }
    if (roots.empty()) return std::unexpected("no certificate found");
    return roots;
}

// Parsed once per process, on the first TLS connection.
const std::expected<Roots, std::string>& embedded_roots() {
    static const auto roots = index_roots(embedded_root_certificates());
    return roots;
}

// Adds to the store every root of `roots` whose subject is `name`; returns the first, held by
// the store, or null.
X509* add_matching(X509_STORE* store, const Roots& roots, const X509_NAME* name, unsigned long hash) {
    X509* first = nullptr;
    for (const Root& root : roots) {
        if (root.subject_hash != hash) continue;
        X509* certificate = parse_certificate(root.pem);
        if (!certificate) continue;
        if (::X509_NAME_cmp(::X509_get_subject_name(certificate), name) == 0 &&
            ::X509_STORE_add_cert(store, certificate) == 1 && !first) {
            first = certificate;
        }
        ::X509_free(certificate);
    }
    ::ERR_clear_error();
    return first;
}

int find_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found) {
    if (type != X509_LU_X509) return 0;
    const auto hash = subject_hash(name);
    if (!hash) return 0;
    X509_STORE* store = ::X509_LOOKUP_get_store(lookup);
    X509* root = add_matching(store, *embedded_roots(), name, *hash);
    const auto* extra = static_cast<const ExtraRoots*>(::X509_LOOKUP_get_method_data(lookup));
    if (extra) {
        if (X509* extra_root = add_matching(store, extra->roots, name, *hash); !root) root = extra_root;
    }
    if (!root || ::X509_OBJECT_set1_X509(found, root) != 1) return 0;
    // The caller takes its own reference from `found` and never releases the one `found` holds,
    // as with OpenSSL's own directory lookup: the certificate is lent, the store keeps it alive.
    ::X509_free(root);
    return 1;
}

void free_extra_roots(X509_LOOKUP* lookup) {
    delete static_cast<ExtraRoots*>(::X509_LOOKUP_get_method_data(lookup));
    ::X509_LOOKUP_set_method_data(lookup, nullptr);
}

// Lives as long as the process: every lookup of every context points at it.
X509_LOOKUP_METHOD* root_lookup_method() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* made = ::X509_LOOKUP_meth_new("pelbrook embedded roots");
        if (made) {
            ::X509_LOOKUP_meth_set_get_by_subject(made, find_by_subject);
            ::X509_LOOKUP_meth_set_free(made, free_extra_roots);
        }
        return made;
    }();
    return method;
}

}  // namespace

std::expected<void, std::string> trust_embedded_roots(SSL_CTX* context, std::string_view extra_roots_pem) {
    if (!embedded_roots()) return std::unexpected("embedded roots: " + embedded_roots().error());
    std::unique_ptr<ExtraRoots> extra;
    if (!extra_roots_pem.empty()) {
        extra = std::make_unique<ExtraRoots>();
        extra->pem = std::string(extra_roots_pem);
        auto roots = index_roots(extra->pem);
        if (!roots) return std::unexpected(roots.error());
        extra->roots = std::move(*roots);
    }
    X509_LOOKUP_METHOD* method = root_lookup_method();
    X509_LOOKUP* lookup =
        method ? ::X509_STORE_add_lookup(::SSL_CTX_get_cert_store(context), method) : nullptr;
    if (!lookup) return std::unexpected("the trusted roots could not be set up");
    // The store keeps one lookup per method: a second call replaces what the first lent it.
    free_extra_roots(lookup);
    ::X509_LOOKUP_set_method_data(lookup, extra.release());
    return {};
}

}  // namespace pelbrook::dxtrade
