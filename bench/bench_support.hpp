#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pelbrook::bench {

using Clock = std::chrono::steady_clock;

// Ends the benchmark with the reason on standard error.
[[noreturn]] void die(const std::string& why);

double ms(Clock::duration d);
double median(std::vector<double> values);

// Runs this program again under `unshare -r` unless it already has a user namespace of its own,
// so a login the measured program stores goes to private keyrings.
void enter_private_user_namespace(char** argv);

}  // namespace pelbrook::bench
