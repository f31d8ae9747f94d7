#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbrook::dxtrade {

// Whether a request chain that began at `first` may follow the server's redirect to `next`.
// An https session follows only to https. A plain-http session (loopback only) follows only
// within its own origin — same scheme, host and port — so a login posted in clear text is
// never re-posted to another server.
bool may_follow_redirect(std::string_view first, std::string_view next);

// Whether `a` and `b` are one origin (scheme, host and port; default ports filled in).
bool same_origin(std::string_view a, std::string_view b);

// The method of the request that follows a redirect of `status`, as browsers do it: 303 turns
// every request into GET, 301 and 302 turn POST into GET, and the others keep the method.
// A request turned into GET loses its body.
std::string method_after_redirect(long status, std::string_view method);

}  // namespace pelbrook::dxtrade
