#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pelbrook::sim::testing {

// pelbrook-sim as a child process, with its standard input, output and error on pipes.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The next line of standard output (without its newline), or nothing within `limit`.
    std::optional<std::string> output_line(std::chrono::milliseconds limit);
    // Standard error as far as it came within `limit`, once it holds `wanted`.
    std::string error_until(const std::string& wanted, std::chrono::milliseconds limit);
    void write(const std::string& text);
    void close_input();
    void signal(int number);
    // The exit status, or nothing when it did not end normally within `limit`.
    std::optional<int> exit_status(std::chrono::milliseconds limit);

private:
    std::optional<std::string> take_line();
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
    bool reaped_ = false;
};

}  // namespace pelbrook::sim::testing
