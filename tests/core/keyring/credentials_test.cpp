// Runs inside a user namespace of its own (see CMakeLists.txt), so the keyrings it reaches are
// private to the test.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <keyutils.h>

#include <gtest/gtest.h>

#include "core/src/config.hpp"

namespace pelbrook {
namespace {

// The credential store must never be the user's own: refuse to run outside a private user
// namespace (ctest starts this binary under `unshare -r`).
bool in_private_user_namespace() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    return count != "4294967295";
}

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_private_user_namespace())
            GTEST_FAIL() << "not in a private user namespace: the case must not reach the real keyrings";
    }
};

key_serial_t store_keyring() {
    const long keyring = ::keyctl_get_persistent(-1, KEY_SPEC_PROCESS_KEYRING);
    return keyring >= 0 ? static_cast<key_serial_t>(keyring) : KEY_SPEC_USER_KEYRING;
}

void store_directly(const std::string& description, const std::string& secret) {
    ASSERT_GE(::add_key("user", description.c_str(), secret.data(), secret.size(), store_keyring()), 0);
}

// How many keys in the store's keyring carry `description`.
int count_keys(const std::string& description) {
    void* buffer = nullptr;
    const long size = ::keyctl_read_alloc(store_keyring(), &buffer);
    if (size < 0) return -1;
    const auto* ids = static_cast<const key_serial_t*>(buffer);
    int count = 0;
    for (long i = 0; i < size / static_cast<long>(sizeof(key_serial_t)); ++i) {
        char* text = nullptr;
        if (::keyctl_describe_alloc(ids[i], &text) < 0) continue;
        const std::string desc(text);
        std::free(text);
        // "type;uid;gid;perm;description"
        if (desc.substr(desc.rfind(';') + 1) == description) ++count;
    }
    std::free(buffer);
    return count;
}

// A login never entered is the user's to enter, not a keyring fault: the message says how.
TEST_F(CredentialStoreTest, AMissingLoginSaysToEnterIt) {
    const Error no_login = Error::config("No stored login — press Esc and enter your login");
    EXPECT_EQ(load_credentials(), std::unexpected(no_login)) << "nothing stored";
    store_directly("pelbrook:username", "alice");
    EXPECT_EQ(load_credentials(), std::unexpected(no_login)) << "only a user name stored";
}

TEST_F(CredentialStoreTest, ReadsBackExactlyWhatWasSaved) {
    const std::vector<Credentials> cases = {
        {"alice", "s3cret"},
        {" spaced user ", "pass with trailing newline\n"},
        {"j\xC3\xBCrgen", "\xF0\x9F\x94\x91;=\"'\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        ASSERT_TRUE(save_credentials(c.username, c.password).has_value());
        auto loaded = load_credentials();
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(*loaded, c);
    }
}

TEST_F(CredentialStoreTest, SavingAgainReplacesBothEntries) {
    ASSERT_TRUE(save_credentials("first", "one").has_value());
    ASSERT_TRUE(save_credentials("second", "two").has_value());
    EXPECT_EQ(load_credentials(), (Credentials{"second", "two"}));
    EXPECT_EQ(count_keys("pelbrook:username"), 1);
    EXPECT_EQ(count_keys("pelbrook:password"), 1);
}

TEST_F(CredentialStoreTest, AStoredSecretThatIsNotTextIsRefused) {
    store_directly("pelbrook:username", "alice");
    store_directly("pelbrook:password", "\xFF\xFE");
    auto loaded = load_credentials();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message().rfind("Failed to load password from keyring: ", 0), 0u)
        << loaded.error().message();
}

TEST_F(CredentialStoreTest, AFailedPasswordSaveKeepsTheUsernameWritten) {
    // The kernel refuses an empty secret for a key of this type.
    auto saved = save_credentials("alice", "");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message().rfind("Failed to save password to keyring: ", 0), 0u)
        << saved.error().message();
    EXPECT_EQ(count_keys("pelbrook:username"), 1);
}

}  // namespace
}  // namespace pelbrook
