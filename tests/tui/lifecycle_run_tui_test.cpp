#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "term/src/ansi.hpp"
#include "tests/tui/recording_broker.hpp"
#include "tui/src/loop/run.hpp"

namespace pelbrook::tui {
namespace {

// Standard input, output and error on the slave side of a pseudo-terminal for the life of the
// object; everything the program writes to it is collected from the master side.
class PtyScreen {
public:
    PtyScreen() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty failed";
        for (int fd = 0; fd < 3; ++fd) {
            saved_[fd] = ::dup(fd);
            ::dup2(slave_, fd);
        }
        reader_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got <= 0) break;
                {
                    std::lock_guard lock(mutex_);
                    output_.append(buffer, static_cast<std::size_t>(got));
                }
                arrived_.notify_all();
            }
        });
    }
    ~PtyScreen() { finish(); }

    // Waits until the terminal has received `text` at or after byte `from` (keys typed before
    // the program switched the terminal to raw mode would be read as a line, so tests type only
    // once the screen is up).
    void wait_for(const std::string& text, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return output_.find(text, from) != std::string::npos; });
    }

    std::size_t received() {
        std::lock_guard lock(mutex_);
        return output_.size();
    }

    // Gives the terminal a new size, as a window manager does, and sends the signal that tells.
    void resize(std::uint16_t width, std::uint16_t height) const {
        winsize size{};
        size.ws_col = width;
        size.ws_row = height;
        ::ioctl(master_, TIOCSWINSZ, &size);
        ::raise(SIGWINCH);
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Gives the standard descriptors back and returns everything the terminal received.
    const std::string& finish() {
        if (saved_[0] < 0) return output_;
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
            saved_[fd] = -1;
        }
        // With the last slave descriptor closed the master reads end of input.
        ::close(slave_);
        reader_.join();
        ::close(master_);
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    int saved_[3] = {-1, -1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string output_;
};

TEST(RunTuiTest, DiagnosticLinesWaitUntilTheTerminalIsRestored) {
    testing::TempHome home;
    auto script = std::make_shared<testing::BrokerScript>();
    std::promise<void> line_written;
    script->before_answer = [&line_written] {
        const std::string line = "[ws] a diagnostic line\n";
        (void)::write(STDERR_FILENO, line.data(), line.size());
        line_written.set_value();
    };
    script->connect_error = Error::websocket("refused");
    App app = testing::app_for(script);

    std::string output;
    term::IoResult<void> ran;
    {
        PtyScreen screen;
        std::thread keys([&screen, written = line_written.get_future()]() mutable {
            screen.wait_for("press c to connect");
            screen.type("c");
            written.wait();
            screen.type("q");
        });
        ran = run_tui(app);
        keys.join();
        output = screen.finish();
    }
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(app.status, "Disconnected");
    const auto left_screen = output.rfind("\x1b[?1049l");
    const auto line = output.find("[ws] a diagnostic line");
    ASSERT_NE(left_screen, std::string::npos);
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_GT(line, left_screen);
    EXPECT_NE(output.find("DISCONNECTED"), std::string::npos);
}

TEST(RunTuiTest, BrokerNewsReachesTheScreenWithoutAKey) {
    testing::TempHome home;
    auto script = std::make_shared<testing::BrokerScript>();
    Config config = testing::test_config();
    config.tui.refresh_ms = 20;
    App app = testing::app_for(script, config);
    term::IoResult<void> ran;
    {
        PtyScreen screen;
        std::thread user([&screen, &script] {
            screen.wait_for("press c to connect");
            screen.type("c");
            // The push goes through once the program has taken the session over.
            const Account account{.id = "NEWS-1", .paper_money = true};
            while (!script->feed->push(event::Accounts{{account}, account}))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            screen.wait_for("NEWS-1");
            screen.type("q");
        });
        ran = run_tui(app);
        user.join();
    }
    ASSERT_TRUE(ran) << ran.error();
}

TEST(RunTuiTest, AQuietScreenWritesNothingAndAResizeRedrawsAtOnce) {
    testing::TempHome home;
    auto script = std::make_shared<testing::BrokerScript>();
    Config config = testing::test_config();
    // Nothing would draw by time alone within the test: only the resize does.
    config.tui.refresh_ms = 3'600'000;
    App app = testing::app_for(script, config);
    std::size_t before_quiet = 0;
    std::size_t after_quiet = 0;
    std::string output;
    term::IoResult<void> ran;
    {
        PtyScreen screen;
        std::thread user([&] {
            screen.wait_for("press c to connect");
            // The whole first frame, which is written at once.
            screen.wait_for(term::seq::end_synchronized);
            before_quiet = screen.received();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            after_quiet = screen.received();
            screen.resize(100, 30);
            // A new size redraws everything, starting from a cleared screen.
            screen.wait_for(term::seq::clear_screen, after_quiet);
            screen.type("q");
        });
        ran = run_tui(app);
        user.join();
        output = screen.finish();
    }
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(after_quiet, before_quiet) << "an unchanged screen is not written to";
}

}  // namespace
}  // namespace pelbrook::tui
