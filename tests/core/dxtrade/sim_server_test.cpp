/*
 * Exercises the DxTrade simulator's HTTP side from outside, through libcurl over loopback and
 * through a raw TCP socket. Each test starts its own simulator via start, sends requests with
 * request or with connect_to and send_all, and then checks the Answer it got back together with
 * what the simulator recorded through requests, requests_to and switched_account. Header callbacks
 * collect every response header line, so set_cookies can pick out the Set-Cookie values in order.
 * The frames test at the end checks the Atmosphere length-prefix framing directly, with no server
 * involved.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/dxtrade/frames.hpp"
#include "sim/dxtrade/server.hpp"

namespace pelbrook::sim {
namespace {

// What one exchange returned. Status comes from CURLINFO_RESPONSE_CODE and stays 0 if no response
// arrived. Header lines, including the status line, keep their arrival order with line endings
// stripped. The body is joined from every write callback.
struct Answer {
    long status = 0;
    std::vector<std::string> header_lines;
    std::string body;
};

// libcurl write callback. The body may arrive in several chunks, so each chunk is appended.
// Returning size * count tells curl that every byte was taken; any other value would abort the
// transfer.
size_t collect_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Header callback, called once per header line, including the status line and the blank line that
// ends the headers. Trailing CR and LF are cut, so the blank line becomes empty and is dropped.
size_t collect_header(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * count;
}

// A plain HTTP request to the simulator over loopback.
Answer request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
               const std::string& body = {}) {
    Answer answer;
    // The handle is freed by the unique_ptr on every return path, and a fresh handle per call
    // means no connection is reused between requests.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // CUSTOMREQUEST sends the method verb as given, which lets one helper issue GET, PUT, DELETE
    // and POST.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    // Proxy environment variables are ignored, so loopback traffic goes straight to the simulator.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // A body is attached whenever there is one. A bodiless POST still gets an empty body with an
    // explicit zero size. The explicit size also lets the body hold any bytes, not just a C
    // string.
    if (!body.empty() || method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.header_lines);
    // A transport failure is recorded as a test failure, but the function still returns, with
    // status left at 0 and whatever body arrived.
    auto code = curl_easy_perform(curl.get());
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    // The header list must outlive curl_easy_perform, so it is freed only after the transfer.
    curl_slist_free_all(list);
    return answer;
}

// Returns the Set-Cookie values in the order they were received; 12 is the length of the
// "Set-Cookie: " prefix being cut off. The match is case-sensitive, so a header spelled in
// lowercase would not be counted.
std::vector<std::string> set_cookies(const Answer& answer) {
    std::vector<std::string> cookies;
    for (const auto& line : answer.header_lines) {
        if (line.starts_with("Set-Cookie: ")) cookies.push_back(line.substr(12));
    }
    return cookies;
}

// Reports a failure and returns nullptr when the simulator does not start, so callers ASSERT on
// the pointer before using it.
std::unique_ptr<DxTradeSim> start(DxTradeSimOptions options = {}) {
    auto sim = DxTradeSim::start(std::move(options));
    EXPECT_TRUE(sim);
    return sim ? std::move(*sim) : nullptr;
}

// The login page must carry the configured CSRF token in a meta tag and set exactly two cookies,
// the first of them the session id.
TEST(SimServer, LoginPageCarriesTheCsrfTokenAndSetsCookies) {
    DxTradeSimOptions options;
    options.csrf_token = "token-123";
    auto sim = start(options);
    ASSERT_TRUE(sim);
    auto page = request("GET", sim->base_url(), {});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(R"(<meta name="csrf" content="token-123">)"), std::string::npos);
    auto cookies = set_cookies(page);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_TRUE(cookies[0].starts_with("JSESSIONID="));
}

TEST(SimServer, LoginChecksTheCredentials) {
    struct Case {
        std::string body;
        bool successful;
    };
    // Only the correct username and password succeed. A missing password and a body that is not
    // JSON are still answered with 200 and successful false, and cookies are set exactly when the
    // login succeeds.
    const std::vector<Case> cases = {
        {R"({"password":"pw","username":"alice"})", true},
        {R"({"password":"wrong","username":"alice"})", false},
        {R"({"username":"alice"})", false},
        {"not json", false},
    };
    DxTradeSimOptions options;
    options.username = "alice";
    options.password = "pw";
    auto sim = start(options);
    ASSERT_TRUE(sim);
    for (const auto& c : cases) {
        auto answer =
            request("POST", sim->base_url() + "/api/auth/login", {"Content-Type: application/json"}, c.body);
        EXPECT_EQ(answer.status, 200) << c.body;
        auto value = nlohmann::json::parse(answer.body);
        EXPECT_EQ(value["loginInfoTO"]["successful"], c.successful) << c.body;
        EXPECT_EQ(!set_cookies(answer).empty(), c.successful) << c.body;
    }
}

// The simulator must record the method, the path split from its query, the raw body and the
// headers in the order they were sent.
TEST(SimServer, RecordsEveryRequestWithHeadersInOrder) {
    auto sim = start();
    ASSERT_TRUE(sim);
    request("PUT", sim->base_url() + "/api/marketdata?x=1&y=2", {"X-First: 1", "Cookie: a=b", "X-Last: z"},
            R"({"symbolsToAdd":["AAPL"]})");
    request("POST", sim->base_url() + "/api/accounts/switch?accountId=ACC%202", {});
    auto all = sim->requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].method, "PUT");
    EXPECT_EQ(all[0].path, "/api/marketdata");
    EXPECT_EQ(all[0].query, "x=1&y=2");
    EXPECT_EQ(all[0].body, R"({"symbolsToAdd":["AAPL"]})");
    auto names = all[0].header_names();
    // Curl adds headers of its own, such as Host, so the test finds X-First and checks the two
    // headers after it rather than absolute positions.
    auto first = std::find(names.begin(), names.end(), "X-First");
    ASSERT_NE(first, names.end());
    EXPECT_EQ(*(first + 1), "Cookie");
    EXPECT_EQ(*(first + 2), "X-Last");
    // Header lookup ignores case: "cookie" finds the Cookie header.
    EXPECT_EQ(all[0].header("cookie"), "a=b");
    // The switched account is the accountId query value as sent, still percent-encoded.
    EXPECT_EQ(sim->switched_account(), "ACC%202");
    sim->clear_requests();
    EXPECT_TRUE(sim->requests().empty());
}

TEST(SimServer, ScriptedRepliesReplaceTheDefaults) {
    auto sim = start();
    ASSERT_TRUE(sim);
    sim->set_reply("POST", "/api/orders/single",
                   Reply{503, {{"Set-Cookie", "A=1"}, {"Set-Cookie", "B=2"}, {"X-Sim", "yes"}}, "busy"});
    struct Case {
        std::string method;
        std::string path;
        long status;
        std::string body;
    };
    // A scripted reply overrides only its exact method and path, and the query is ignored when
    // matching. The same path with another method falls back to the default 404, and unscripted
    // routes keep their default bodies.
    const std::vector<Case> cases = {
        {"POST", "/api/orders/single", 503, "busy"},
        {"POST", "/api/orders/single?ignored=1", 503, "busy"},
        {"GET", "/api/orders/single", 404, "Not Found"},
        {"GET", "/api/suggest", 200, R"({"suggests":[]})"},
        {"DELETE", "/api/orders/cancel", 200, "{}"},
        {"GET", "/nowhere", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        auto answer = request(c.method, sim->base_url() + c.path, {});
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(answer.body, c.body) << c.method << " " << c.path;
    }
    auto scripted = request("POST", sim->base_url() + "/api/orders/single", {});
    // Both Set-Cookie headers of the scripted reply arrive separately and in order, so repeated
    // header names are not merged.
    EXPECT_EQ(set_cookies(scripted), (std::vector<std::string>{"A=1", "B=2"}));
}

// A loopback TCP connection to the simulator, written to by hand.
int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address are put in network byte order; INADDR_LOOPBACK is 127.0.0.1.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

void send_all(int fd, std::string_view bytes) {
    // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
    // SIGPIPE, which would kill the test process. A short send counts as a failure and is not
    // retried.
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// The request head plus the first ten body bytes go out first, then the rest 20 ms later. The
// recorded received time must fall between sending that last part and the test seeing the record.
// API requests are held meanwhile, so the record exists before any answer is sent.
TEST(SimServer, StampsARequestWhenItsLastByteArrivedNotWhenItIsAnswered) {
    using Clock = std::chrono::steady_clock;
    auto sim = start();
    ASSERT_TRUE(sim);
    sim->hold_api_requests(true);
    const std::string body = R"({"orderCode":"b1","quantity":1})";
    const int fd = connect_to(sim->port());
    const std::string head = "POST /api/orders/single HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    send_all(fd, head + body.substr(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto last_part = Clock::now();
    send_all(fd, body.substr(10));
    std::vector<RecordedRequest> orders;
    // Polls up to 5000 times at 1 ms, about five seconds, and stops as soon as the order shows up.
    for (int i = 0; i < 5000 && orders.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        orders = sim->requests_to("/api/orders/single");
    }
    const auto seen = Clock::now();
    // Releasing the hold lets the simulator answer, and the recv below waits for that answer.
    sim->hold_api_requests(false);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].body, body);
    EXPECT_GE(orders[0].received, last_part);
    EXPECT_LE(orders[0].received, seen);
    // One byte is left unfilled so the buffer stays zero-terminated for the string_view below.
    char answer[64] = {};
    EXPECT_GT(::recv(fd, answer, sizeof answer - 1, 0), 0);
    EXPECT_TRUE(std::string_view(answer).starts_with("HTTP/1.1 200")) << answer;
    ::close(fd);
}

// The prefix counts UTF-16 units, so UTF-8 sequences of 2, 3 and 4 bytes give 1, 1 and 2, while
// ASCII gives one per byte.
TEST(SimFrames, LengthsCountUtf16CodeUnits) {
    struct Case {
        std::string message;
        std::string framed;
    };
    const std::vector<Case> cases = {
        {"{}", "2|{}"},
        {"\xC3\xA9", "1|\xC3\xA9"},                  // é: one unit
        {"\xE2\x82\xAC", "1|\xE2\x82\xAC"},          // €: one unit
        {"\xF0\x9F\x98\x80", "2|\xF0\x9F\x98\x80"},  // an emoji: a surrogate pair
    };
    for (const auto& c : cases) EXPECT_EQ(atmosphere_message(c.message), c.framed);
    // A frame with a tracking id puts the id first with its own prefix, 36 for its 36 characters.
    // Each message then follows, framed in order, with no separator.
    EXPECT_EQ(atmosphere_frame({"{}", "[1]"}, std::string("6f9619ff-8b86-d011-b42d-00cf4fc964ff")),
              "36|6f9619ff-8b86-d011-b42d-00cf4fc964ff2|{}3|[1]");
    // Keys come out in type, accountId, body order, not sorted.
    EXPECT_EQ(envelope("QUOTE", "A1", nlohmann::json::array()),
              R"({"type":"QUOTE","accountId":"A1","body":[]})");
}

}  // namespace
}  // namespace pelbrook::sim
