// io/status.h: what every step of a conversion returns, and the process its
// exit status.
//
// A failure is reported once, where it is found (io/error_report.h), and the
// status then passes up unchanged. The line code (coding/) prints nothing: a
// run of six equal line bits leaves it as status_encoding_error, and the
// writer that asked for the block reports it.
#pragma once

inline constexpr int status_ok = 0;
inline constexpr int status_reported = 1;        // I/O, format or block failure, reported
inline constexpr int status_usage = 2;           // usage text shown, or raw input too big
inline constexpr int status_encoding_error = 3;  // run of six equal line bits
