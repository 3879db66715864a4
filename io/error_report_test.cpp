// io/error_report_test.cpp: the exact wording of every stream failure.
#include "io/error_report.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support/skips.h"
#include "test_support/streams.h"

namespace {

TEST(ReportReadError, TellsAReadErrorFromAnEndOfInput) {
  SKIP_WITHOUT_FAULT_STREAMS();
  memory_stream truncated;
  memory_stream failing({1, 2, 3}, {.read_bytes = 0});
  memory_stream untouched({1});
  // Reading the empty `truncated` stream sets only its end-of-file indicator, while `failing` sets
  // its error indicator. The two reports below therefore take different branches.
  EXPECT_EQ(std::getc(truncated.get()), EOF);
  EXPECT_EQ(std::getc(failing.get()), EOF);

  EXPECT_EQ(capture_output([&] { report_read_error(truncated.get()); }).err,
            "Unexpected end of input file\n");
  EXPECT_EQ(capture_output([&] { report_read_error(failing.get()); }).err,
            "Input file read error: Input/output error\n");
  // Neither indicator set: the wording keeps its underscores.
  EXPECT_EQ(capture_output([&] { report_read_error(untouched.get()); }).err,
            "Input file_read_error\n");
}

TEST(ReportReadError, PutsTheErrorIndicatorBeforeEndOfInput) {
  SKIP_WITHOUT_FAULT_STREAMS();
  memory_stream both({}, {.write_bytes = 0});
  EXPECT_EQ(std::putc(1, both.get()), EOF);  // sets the error indicator
  EXPECT_EQ(std::getc(both.get()), EOF);     // and end of input
  ASSERT_TRUE(std::ferror(both.get()) && std::feof(both.get()));
  // errno is fixed here so the system's text is known, whatever the failed putc left in it.
  errno = EIO;
  EXPECT_EQ(capture_output([&] { report_read_error(both.get()); }).err,
            "Input file read error: Input/output error\n");
}

TEST(ReportWriteError, AddsTheSystemTextOnlyWhenTheStreamHasAnError) {
  SKIP_WITHOUT_FAULT_STREAMS();
  memory_stream full({}, {.write_bytes = 0});
  memory_stream fine;
  // The failed putc sets the error indicator of `full`, so its report appends the system's text.
  // `fine` has no indicator set and gets the bare line.
  EXPECT_EQ(std::putc(1, full.get()), EOF);
  EXPECT_EQ(capture_output([&] { report_write_error(full.get()); }).err,
            "Output file write error: No space left on device\n");
  EXPECT_EQ(capture_output([&] { report_write_error(fine.get()); }).err,
            "Output file write error\n");
}

TEST(ReportSeekError, NamesTheFile) {
  EXPECT_EQ(capture_output([] { report_seek_error("Input"); }).err, "Input file seek error\n");
  EXPECT_EQ(capture_output([] { report_seek_error("Output"); }).err, "Output file seek error\n");
}

TEST(ReportRunOfSix, PrintsTheInternalErrorOnStandardOutputAndGivesThree) {
  // Starting from -1 shows that the call really wrote the status.
  int status = -1;
  const captured_output printed = capture_output([&] { status = report_run_of_six(); });
  EXPECT_EQ(status, 3);
  // The run-of-six error goes to standard output, unlike the stream failures, and standard error
  // stays empty.
  EXPECT_EQ(printed.out, "Internal encoding error - runlength>=6\n");
  EXPECT_EQ(printed.err, "");
}

// This test has no fault-stream skip, because the end of an empty stream is enough to set an
// indicator. The report must leave end-of-file set and the error indicator clear.
TEST(Reporters, LeaveTheStreamIndicatorsAlone) {
  memory_stream truncated;
  EXPECT_EQ(std::getc(truncated.get()), EOF);
  capture_output([&] { report_read_error(truncated.get()); });
  EXPECT_TRUE(std::feof(truncated.get()));
  EXPECT_FALSE(std::ferror(truncated.get()));
}

}  // namespace
