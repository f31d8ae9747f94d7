/*
 * Helpers shared by the benchmarks. die reports a reason and exits with status 1. ms and median
 * turn timings into reported figures. enter_private_user_namespace starts the program again under
 * unshare -r when its uid_map shows the initial namespace.
 */
#include "bench/bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pelbrook::bench {

void die(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper middle element when the count is even: {3, 1, 2, 4} sorts to 1, 2, 3, 4, and
    // index 2 gives 3. An empty sample gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

void enter_private_user_namespace(char** argv) {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    // The initial namespace maps every id.
    if (count != "4294967295") return;
    std::vector<char*> command{const_cast<char*>("unshare"), const_cast<char*>("-r")};
    // Copies argv from argv[0] onward, so unshare runs the same program with the same arguments.
    for (char** arg = argv; *arg != nullptr; ++arg) command.push_back(*arg);
    command.push_back(nullptr);
    ::execvp("unshare", command.data());
    // Reached only when execvp fails, because a successful exec never returns.
    die("needs a user namespace of its own (unshare -r)");
}

}  // namespace pelbrook::bench
