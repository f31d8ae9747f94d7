#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bench/bench_support.hpp"
#include "bench/screen_model.hpp"

namespace pelbrook::bench {

// pelbrook-tui on a pseudo-terminal of `width` x `height` with `home` as HOME and `config` as its
// configuration; everything it writes goes into a screen model. Destroying it quits the program.
class PtyProgram {
public:
    PtyProgram(const std::string& path, const std::filesystem::path& home,
               const std::filesystem::path& config, std::size_t width, std::size_t height);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return pid_; }
    void type(std::string_view keys) const;

    // Waits until the screen shows `text`; the time the output that showed it was read, or
    // nothing after `limit`.
    std::optional<Clock::time_point> wait_for(const std::string& text,
                                              Clock::duration limit = std::chrono::seconds(20));
    std::size_t bytes();
    // Frames begun (synchronized-output openings) so far.
    std::size_t frames();
    // The symbol of the quote line (the selected row's).
    std::string quoted_symbol();

private:
    void read_output();

    std::size_t height_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ScreenModel screen_;
    std::size_t bytes_ = 0;
    std::size_t frames_ = 0;
    Clock::time_point fed_at_;
};

}  // namespace pelbrook::bench
