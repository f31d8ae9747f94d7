/*
 * Checks trust_embedded_roots, which prepares an OpenSSL client context's certificate store from
 * the embedded root bundle plus any extra PEM roots. The tests look into the store:
 * held_certificates counts what it currently holds, and look_up asks it for a subject the way
 * chain building does. Together they show that roots are not loaded up front but fetched and kept
 * at the first lookup of their subject. Extra roots that are malformed are refused with a readable
 * reason.
 */
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/src/dxtrade/roots.hpp"
#include "core/src/dxtrade/trust.hpp"
#include "sim/dxtrade/test_certs.hpp"

namespace pelbrook::dxtrade {
namespace {

using Context = std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)>;
using Certificate = std::unique_ptr<X509, decltype(&::X509_free)>;

// Each call gives a fresh client context, so cached lookups from one case never carry into
// another.
Context new_context() { return {::SSL_CTX_new(::TLS_client_method()), ::SSL_CTX_free}; }

// Reads only the first certificate in the PEM text; a null result means none parsed. The memory
// BIO reads the caller's buffer in place, so pem must stay alive during the call.
Certificate first_certificate(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&::BIO_free)> bio(
        ::BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), ::BIO_free);
    return {::PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), ::X509_free};
}

// Counts the objects held by the store itself. This stays at zero until a lookup makes the store
// keep a root.
int held_certificates(SSL_CTX* context) {
    return ::sk_X509_OBJECT_num(::X509_STORE_get0_objects(::SSL_CTX_get_cert_store(context)));
}

// Asks the context's store for a certificate by subject, as chain building does.
Certificate look_up(SSL_CTX* context, const X509_NAME* subject) {
    std::unique_ptr<X509_STORE_CTX, decltype(&::X509_STORE_CTX_free)> search(::X509_STORE_CTX_new(),
                                                                             ::X509_STORE_CTX_free);
    // A failed setup returns an empty certificate instead of aborting, leaving the caller's ASSERT
    // to report it.
    if (!search ||
        ::X509_STORE_CTX_init(search.get(), ::SSL_CTX_get_cert_store(context), nullptr, nullptr) != 1) {
        return {nullptr, ::X509_free};
    }
    std::unique_ptr<X509_OBJECT, decltype(&::X509_OBJECT_free)> found(::X509_OBJECT_new(),
                                                                      ::X509_OBJECT_free);
    // Returns 1 only when one of the store's lookup methods produced a certificate with this
    // subject.
    if (::X509_STORE_CTX_get_by_subject(search.get(), X509_LU_X509, subject, found.get()) != 1) {
        return {nullptr, ::X509_free};
    }
    // get0 does not pass ownership. The reference is taken before found frees its object, so the
    // returned pointer stays valid.
    X509* certificate = ::X509_OBJECT_get0_X509(found.get());
    ::X509_up_ref(certificate);
    return {certificate, ::X509_free};
}

TEST(TrustedRoots, ARootIsReadOnlyWhenAChainAsksForItsSubject) {
    struct Case {
        const char* name;
        std::string extra_roots;
        std::string_view wanted_from;
    };
    const std::string test_ca = sim::test_ca_pem();
    // Both sources must behave alike. After setup the store holds nothing. The first lookup of a
    // root's subject returns that exact certificate and leaves one held. A second lookup reuses
    // it, and the count stays at one.
    const Case cases[] = {
        {"an embedded root", "", embedded_root_certificates()},
        {"an extra root", test_ca, test_ca},
    };
    for (const auto& c : cases) {
        const Context context = new_context();
        ASSERT_TRUE(context);
        ASSERT_TRUE(trust_embedded_roots(context.get(), c.extra_roots)) << c.name;
        // Zero shows that nothing was loaded eagerly.
        EXPECT_EQ(held_certificates(context.get()), 0) << c.name;

        const Certificate wanted = first_certificate(c.wanted_from);
        ASSERT_TRUE(wanted) << c.name;
        const Certificate found = look_up(context.get(), ::X509_get_subject_name(wanted.get()));
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(::X509_cmp(found.get(), wanted.get()), 0) << c.name;
        EXPECT_EQ(held_certificates(context.get()), 1) << c.name;

        // A second chain asking for it finds the one already held.
        EXPECT_TRUE(look_up(context.get(), ::X509_get_subject_name(wanted.get()))) << c.name;
        EXPECT_EQ(held_certificates(context.get()), 1) << c.name;
    }
}

TEST(TrustedRoots, ASubjectNoRootHasIsNotFound) {
    const Context context = new_context();
    ASSERT_TRUE(trust_embedded_roots(context.get(), ""));
    // The test CA is trusted only where it is handed over.
    const Certificate stranger = first_certificate(sim::test_ca_pem());
    ASSERT_TRUE(stranger);
    EXPECT_FALSE(look_up(context.get(), ::X509_get_subject_name(stranger.get())));
    // A failed lookup leaves nothing held.
    EXPECT_EQ(held_certificates(context.get()), 0);
}

TEST(TrustedRoots, ExtraRootsThatAreNotCertificatesAreRefused) {
    const std::string test_ca = sim::test_ca_pem();
    // Half of the test CA keeps the BEGIN line but loses the END line.
    const std::string cut = test_ca.substr(0, test_ca.size() / 2);
    struct Case {
        const char* name;
        std::string pem;
        const char* reason;
    };
    // Each kind of bad input gives its own error text, and the parse error names the certificate
    // by position, counting from 1.
    const Case cases[] = {
        {"no certificate", "not a certificate", "no certificate found"},
        {"a block without its end", cut, "a certificate block has no end"},
        {"a block that does not parse", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "certificate 1 does not parse"},
    };
    for (const auto& c : cases) {
        const Context context = new_context();
        const auto trusted = trust_embedded_roots(context.get(), c.pem);
        ASSERT_FALSE(trusted) << c.name;
        EXPECT_EQ(trusted.error(), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace pelbrook::dxtrade
