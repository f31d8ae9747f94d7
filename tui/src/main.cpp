/*
 * Runs startup on the command line; exits with its error code, else zero.
 */
#include "tui/src/startup.hpp"

int main(int argc, char** argv) {
    auto started = pelbrook::tui::startup(argc, argv);
    if (!started) return started.error();
    return 0;
}
