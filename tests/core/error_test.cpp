/*
 * Pins the exact display text of each Error constructor, with one case per variant. Each kind has
 * its own prefix. live_account_guard always prints the same sentence and renders its optional
 * paper flag as Some(false), None or Some(true); even a true flag yields the "is not a paper
 * account" wording.
 */
#include "core/src/error.hpp"

#include <gtest/gtest.h>

namespace pelbrook {
namespace {

TEST(ErrorDisplay, EachVariant) {
    const std::pair<Error, const char*> cases[] = {
        {Error::config("Cannot determine home directory"), "config error: Cannot determine home directory"},
        {Error::login("bad password"), "login failed: bad password"},
        {Error::http("status 503"), "HTTP error: status 503"},
        {Error::websocket("closed"), "WebSocket error: closed"},
        {Error::json("unexpected end"), "JSON error: unexpected end"},
        {Error::io("broken pipe"), "IO error: broken pipe"},
        {Error::live_account_guard("U123", false),
         "live account guard: account U123 is not a paper account (paperMoney=Some(false)). Set allow_live = "
         "true to trade on live accounts."},
        {Error::live_account_guard("U9", std::nullopt),
         "live account guard: account U9 is not a paper account (paperMoney=None). Set allow_live = true to "
         "trade on live accounts."},
        {Error::live_account_guard("U9", true),
         "live account guard: account U9 is not a paper account (paperMoney=Some(true)). Set allow_live = "
         "true "
         "to trade on live accounts."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace
}  // namespace pelbrook
