// read_some() and write_all() over scripted system calls: the failures real
// descriptors give only by chance (EINTR, EAGAIN, a write taking nothing, an
// error after part of a write).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "console/platform_io.h"
#include "console/posix_calls.h"

namespace console {

// These overloads stand in console itself, not in the unnamed namespace below: gtest finds PrintTo
// by argument-dependent lookup, which searches the namespace of the printed type.
void PrintTo(const IoFailure& f, std::ostream* os) {
  if (f.cause == IoFailure::Cause::no_progress) *os << "no progress";
  else *os << "errno " << f.code;
}

void PrintTo(const ReadOutcome& r, std::ostream* os) {
  if (r.kind == ReadOutcome::Kind::data) *os << r.size << " bytes";
  else if (r.kind == ReadOutcome::Kind::end_of_input) *os << "end";
  else PrintTo(r.failure, os);
}

// The count is printed for a failure too, since a failed write still tells how many bytes went out
// before it.
void PrintTo(const WriteOutcome& w, std::ostream* os) {
  *os << w.size << " bytes written";
  if (w.kind == WriteOutcome::Kind::failed) {
    *os << ", then ";
    PrintTo(w.failure, os);
  }
}

namespace {

// One scripted call: a byte count (the bytes a read gives or a write takes),
// or -1 with an errno.
struct Step {
  ssize_t result;
  // Read only when result is negative; the default lets a successful step be written as {4}.
  int error = 0;
};
Step fails(int error) { return {-1, error}; }

// The call table holds plain function pointers, which can carry no state, so the script and the
// records are globals that start() resets for each case.
std::deque<Step> script;
std::vector<short> polled;    // the events of every poll, in order
std::deque<int> poll_errors;  // what each poll fails with; 0 or none: ready
std::string written;

// An empty script must not reach front(), which would be undefined. The failure recorded here
// doesn't stop the test, so the caller also gets EIO, an error the cases expect to be final, where
// EAGAIN would invite another call.
Step next_step() {
  if (script.empty()) {
    ADD_FAILURE() << "a call beyond the script";
    return fails(EIO);
  }
  const Step step = script.front();
  script.pop_front();
  return step;
}

ssize_t scripted_read(int, void* data, std::size_t size) {
  const Step step = next_step();
  if (step.result < 0) {
    errno = step.error;
    return -1;
  }
  // Converted only after the negative case has returned, as -1 would become a huge count. The cap
  // at size keeps the fill inside the caller's buffer.
  const auto n = std::min(static_cast<std::size_t>(step.result), size);
  std::fill_n(static_cast<char*>(data), n, 'r');
  return static_cast<ssize_t>(n);
}

ssize_t scripted_write(int, const void* data, std::size_t size) {
  const Step step = next_step();
  if (step.result < 0) {
    errno = step.error;
    return -1;
  }
  const auto n = std::min(static_cast<std::size_t>(step.result), size);
  // Only the bytes taken are recorded, so a caller that resumes at the wrong offset leaves a gap
  // or a repeat in `written`.
  written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

int scripted_poll(pollfd* fds, nfds_t, int) {
  // Recorded before the outcome is chosen, so a poll that fails counts as well: one EINTR and its
  // retry leave two entries.
  polled.push_back(fds[0].events);
  const int error = poll_errors.empty() ? 0 : poll_errors.front();
  if (!poll_errors.empty()) poll_errors.pop_front();
  if (error != 0) {
    errno = error;
    return -1;
  }
  fds[0].revents = fds[0].events;
  return 1;
}

const PosixCalls scripted{scripted_read, scripted_write, scripted_poll};

struct Scripted {
  // Also becomes the test's name suffix, so it must be unique within its suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Step> steps;
  std::vector<int> poll_errors;
  std::vector<short> polls;  // expected
};

// Must run before the call under test: the globals outlive a case, and steps left by a failed one
// would otherwise feed the next.
void start(const Scripted& c) {
  script.assign(c.steps.begin(), c.steps.end());
  polled.clear();
  poll_errors.assign(c.poll_errors.begin(), c.poll_errors.end());
  written.clear();
}

struct ReadCase {
  Scripted calls;
  ReadOutcome expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.calls.name; }

class ReadSomeTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSomeTest, Outcome) {
  const ReadCase& c = GetParam();
  start(c.calls);
  char buffer[16];
  EXPECT_EQ(read_some(scripted, 0, buffer, sizeof buffer), c.expected);
  EXPECT_EQ(polled, c.calls.polls);
  // Catches a call that gave up early, even if its outcome happens to match.
  EXPECT_TRUE(script.empty()) << "calls left unmade";
}

// A signal during the read is reported, but one during the poll is retried. In
// InterruptedPollIsRetried the read gives EAGAIN, the first poll EINTR, the second is ready, and
// the next read gives 1 byte: two POLLIN entries.
INSTANTIATE_TEST_SUITE_P(
    Calls, ReadSomeTest,
    testing::Values(
        ReadCase{{"InterruptedReadIsReported", {fails(EINTR)}, {}, {}},
                 ReadOutcome::interrupted_by_signal()},
        ReadCase{{"NotReadyPollsThenReads", {fails(EAGAIN), {2}}, {}, {POLLIN}},
                 ReadOutcome::bytes(2)},
        ReadCase{
            {"WouldBlockWaitsToo", {fails(EWOULDBLOCK), fails(EAGAIN), {1}}, {}, {POLLIN, POLLIN}},
            ReadOutcome::bytes(1)},
        ReadCase{{"InterruptedPollIsRetried", {fails(EAGAIN), {1}}, {EINTR}, {POLLIN, POLLIN}},
                 ReadOutcome::bytes(1)},
        ReadCase{{"ZeroBytesIsTheEnd", {{0}}, {}, {}}, ReadOutcome::end()},
        ReadCase{{"ReadErrorIsAFailureNotTheEnd", {fails(EIO)}, {}, {}},
                 ReadOutcome::failed_with(IoFailure::system(EIO))},
        ReadCase{{"DirectoryIsAFailure", {fails(EISDIR)}, {}, {}},
                 ReadOutcome::failed_with(IoFailure::system(EISDIR))},
        ReadCase{{"FailedPollIsAFailure", {fails(EAGAIN)}, {ENOMEM}, {POLLIN}},
                 ReadOutcome::failed_with(IoFailure::system(ENOMEM))}),
    [](const auto& info) { return std::string(info.param.calls.name); });

struct WriteCase {
  Scripted calls;
  WriteOutcome expected;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.calls.name; }

class WriteAllTest : public testing::TestWithParam<WriteCase> {};

// Ten different characters, so that a lost, repeated or misplaced piece changes the text.
const std::string text = "0123456789";

TEST_P(WriteAllTest, Outcome) {
  const WriteCase& c = GetParam();
  start(c.calls);
  EXPECT_EQ(write_all(scripted, 1, text.data(), text.size()), c.expected);
  // Holds for failures too: in PartialThenErrorSaysHowMuch 5 bytes are taken before ENOSPC, so
  // `written` must be "01234".
  EXPECT_EQ(written, text.substr(0, c.expected.size)) << "bytes lost or repeated";
  EXPECT_EQ(polled, c.calls.polls);
  EXPECT_TRUE(script.empty()) << "calls left unmade";
}

// The steps of a full write add up to 10, the size of `text`: 4, 1 and 5 take "0123", "4" and
// "56789". A write that takes 0 bytes ends as stalled, with no poll and no further try. When the
// poll fails, its own errno is reported, not the EAGAIN that led to it.
INSTANTIATE_TEST_SUITE_P(
    Calls, WriteAllTest,
    testing::Values(WriteCase{{"PartialWritesContinue", {{4}, {1}, {5}}, {}, {}},
                              WriteOutcome::all(10)},
                    WriteCase{{"InterruptedWriteIsRetried", {{4}, fails(EINTR), {6}}, {}, {}},
                              WriteOutcome::all(10)},
                    WriteCase{{"NotReadyPollsThenWrites", {{3}, fails(EAGAIN), {7}}, {}, {POLLOUT}},
                              WriteOutcome::all(10)},
                    WriteCase{{"WriteOfNothingIsAFailure", {{3}, {0}}, {}, {}},
                              WriteOutcome::failed_after(3, IoFailure::stalled())},
                    WriteCase{{"PartialThenErrorSaysHowMuch", {{5}, fails(ENOSPC)}, {}, {}},
                              WriteOutcome::failed_after(5, IoFailure::system(ENOSPC))},
                    WriteCase{{"BrokenPipeIsAFailure", {fails(EPIPE)}, {}, {}},
                              WriteOutcome::failed_after(0, IoFailure::system(EPIPE))},
                    WriteCase{{"FailedPollIsAFailure", {{2}, fails(EAGAIN)}, {EBADF}, {POLLOUT}},
                              WriteOutcome::failed_after(2, IoFailure::system(EBADF))}),
    [](const auto& info) { return std::string(info.param.calls.name); });

}  // namespace
}  // namespace console
