// The DXtrade login in the Linux kernel key retention service.
//
// Each entry is a "user" key described "pelbrook:{entry}" (entries "username" and "password").
// The keys live in the user's persistent keyring, which outlives login sessions and shells (the
// kernel drops it after it has gone unused for /proc/sys/kernel/keys/persistent_keyring_expiry
// seconds, three days by default) and is cleared at reboot. Where the kernel offers no
// persistent keyring the user keyring is used instead, which lasts while the user has a process
// running. Only the keys' possessor may read them: they are reached through a keyring linked
// into this process's own keyring.
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <keyutils.h>

#include <fmt/format.h>

#include "core/src/config.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook {
namespace {

constexpr const char* kKeyType = "user";
constexpr std::string_view kService = "pelbrook";

std::string store_error(int code) {
    if (code == ENOKEY) return "No matching entry found in the kernel keyring";
    return std::error_code(code, std::generic_category()).message();
}

// Nothing stored, or what was stored has run out: the user has a login to enter, not a keyring
// to repair.
bool is_not_stored(int code) { return code == ENOKEY || code == EKEYEXPIRED || code == EKEYREVOKED; }

constexpr std::string_view no_login = "No stored login — press Esc and enter your login";

// An entry of the store: service "pelbrook" and an entry name.
class Entry {
public:
    explicit Entry(std::string_view name) : description_(fmt::format("{}:{}", kService, name)) {}

    // The secret; nothing when none is stored.
    Result<std::optional<std::string>> get_password() const {
        const auto keyring = store_keyring();
        if (!keyring) return fail(keyring.error());
        const long key = ::keyctl_search(*keyring, kKeyType, description_.c_str(), 0);
        if (key < 0 && is_not_stored(errno)) return std::nullopt;
        if (key < 0) return fail(Error::config(store_error(errno)));
        void* buffer = nullptr;
        const long size = ::keyctl_read_alloc(static_cast<key_serial_t>(key), &buffer);
        if (size < 0) return fail(Error::config(store_error(errno)));
        std::string secret(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
        std::free(buffer);
        if (!is_valid_utf8(secret)) return fail(Error::config("The stored secret is not valid UTF-8"));
        return secret;
    }

    // Creates the key or replaces its value; there is never more than one key per description.
    Result<void> set_password(std::string_view secret) const {
        const auto keyring = store_keyring();
        if (!keyring) return fail(keyring.error());
        const key_serial_t key =
            ::add_key(kKeyType, description_.c_str(), secret.data(), secret.size(), *keyring);
        if (key < 0) return fail(Error::config(store_error(errno)));
        return {};
    }

private:
    static Result<key_serial_t> store_keyring() {
        const long persistent = ::keyctl_get_persistent(-1, KEY_SPEC_PROCESS_KEYRING);
        if (persistent >= 0) return static_cast<key_serial_t>(persistent);
        if (errno != EOPNOTSUPP && errno != ENOSYS) return fail(Error::config(store_error(errno)));
        return KEY_SPEC_USER_KEYRING;
    }

    std::string description_;
};

// Opens the store's entry for `name` (service "pelbrook").
Entry get_entry(std::string_view name) { return Entry(name); }

}  // namespace

Result<Credentials> load_credentials() {
    auto username = get_entry("username").get_password();
    if (!username) {
        return fail(Error::config(
            fmt::format("Failed to load username from keyring: {}", username.error().message())));
    }
    auto password = get_entry("password").get_password();
    if (!password) {
        return fail(Error::config(
            fmt::format("Failed to load password from keyring: {}", password.error().message())));
    }
    if (!*username || !*password) return fail(Error::config(std::string(no_login)));
    return Credentials{std::move(**username), std::move(**password)};
}

Result<void> save_credentials(std::string_view username, std::string_view password) {
    if (auto saved = get_entry("username").set_password(username); !saved) {
        return fail(
            Error::config(fmt::format("Failed to save username to keyring: {}", saved.error().message())));
    }
    if (auto saved = get_entry("password").set_password(password); !saved) {
        return fail(
            Error::config(fmt::format("Failed to save password to keyring: {}", saved.error().message())));
    }
    return {};
}

}  // namespace pelbrook
