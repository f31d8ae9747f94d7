#pragma once

#include <termios.h>

namespace term {

// While armed, SIGINT, SIGTERM, SIGHUP, SIGSEGV and SIGABRT first put the terminal back (the
// restore sequence written to `output_fd`, the saved modes set on `input_fd`, both async-signal-
// safe) and then take their previous course: the earlier handler if there was one, otherwise the
// default action. Signals that were ignored stay ignored.
void arm_fatal_signal_restore(int input_fd, int output_fd, const termios& saved);
// Puts the previous handlers back.
void disarm_fatal_signal_restore();

// The ending signals (SIGTERM, SIGHUP, SIGINT) can be handed to a thread that finishes the exit,
// e.g. to write out what it held back: while a descriptor is given and the restore is armed, the
// handler puts the terminal back, sends every later write to the screen's descriptor to
// /dev/null, writes the signal's number as one byte to `fd` and returns. The thread that reads it
// ends the process with end_with_signal(). A second ending signal takes its course at once.
void hand_ending_signals_to(int fd);
void stop_handing_ending_signals();
// Ends the process as `sig` would have with its default action.
[[noreturn]] void end_with_signal(int sig);

// What the terminal is sent to leave the program's screen: default style, end of any half-written
// synchronized frame, visible cursor, main screen.
inline constexpr char restore_sequence[] = "\x1b[0m\x1b[?2026l\x1b[?25h\x1b[?1049l";

}  // namespace term
