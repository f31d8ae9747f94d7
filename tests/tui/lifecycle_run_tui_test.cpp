#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tui/recording_broker.hpp"
#include "tui/src/run.hpp"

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

    // Waits until the terminal has received `text` (keys typed before the program switched the
    // terminal to raw mode would be read as a line, so tests type only once the screen is up).
    void wait_for(const std::string& text) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return output_.find(text) != std::string::npos; });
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

}  // namespace
}  // namespace pelbrook::tui
