// io/error_report.h: the wording of every stream failure.
//
// A failure is reported once, where it is found, by one of these functions; the
// caller then returns `status_reported` and every caller above passes it up
// unchanged, printing nothing more. The reporters only print: they change no
// stream state and leave the error and end-of-file indicators as they are.
#pragma once

#include <cstdio>

#include "io/status.h"

// Prints `message`, ": ", the system's text for the current errno, and a line feed.
void report_system_error(const char* message);

// A write to `out` did not complete.
void report_write_error(std::FILE* out);

// A read from `in` returned less than was needed. Tells a read error (with the
// system's text) from a plain end of input.
void report_read_error(std::FILE* in);

// A seek failed; `which` is "Input" or "Output".
void report_seek_error(const char* which);

// The line code made a run of six equal line bits, which it never should:
// prints the internal error, on standard output. Returns 3.
[[nodiscard]] int report_run_of_six();
