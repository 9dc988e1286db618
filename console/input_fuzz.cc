// libFuzzer target: the integer reader against a small model of its rules,
// over input that arrives in reads of sizes the fuzzer picks and that ends
// either normally or with a read error.
//
// The reader is linked with this file's read_some() in place of the
// system's, so one fuzz input fixes every byte and every read's size.
//
// The model reads the input as whole tokens (runs of non-blank bytes): a
// token that is an optional sign and digits within -32768..32767 is a
// number; any other token is bad input. Bad input is known at the first byte
// of the token where what has come so far can no longer begin a number in
// range (or, for a lone sign, at the byte after it); the next read first
// drops the rest of the line from that byte on, line end included. After
// the last token the input ends. A UTF-8 byte-order mark at the very start
// is not input; a UTF-16 one makes every read say so. Where the input ends
// with a read error, the first result that needs a byte past the last one
// is that error instead.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.h"
#include "console/platform_io.h"

namespace {

constexpr std::size_t most_read_sizes = 8;
constexpr std::size_t largest_read_size = 300;

// What the one fake descriptor holds for the current run.
struct Source {
  std::string_view bytes;
  std::vector<std::size_t> read_sizes;
  std::size_t reads = 0;
  bool fails_at_end = false;
} source;

struct ReadFailed {};

void throw_read_failure(const console::IoFailure&) { throw ReadFailed{}; }

enum class Kind { number, bad, end, utf16, utf32, failure };
struct Result {
  Kind kind;
  int value;
  bool operator==(const Result&) const = default;
};

bool is_blank(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }

// The token's value when it is a number in range; Kind::bad otherwise.
Result judge(std::string_view token) {
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) token.remove_prefix(1);
  if (token.empty()) return {Kind::bad, 0};
  for (char c : token) {
    if (c < '0' || c > '9') return {Kind::bad, 0};
  }
  token.remove_prefix(std::min(token.find_first_not_of('0'), token.size()));
  if (token.size() > 5) return {Kind::bad, 0};
  int value = 0;
  for (char c : token) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return {Kind::bad, 0};
  return {Kind::number, value};
}

// Where a token shows itself bad: the offset of the first byte at which the
// token so far is no sign alone and no number in range, or npos when no
// byte of it does.
std::size_t first_bad_byte(std::string_view token) {
  for (std::size_t length = 1; length <= token.size(); ++length) {
    const std::string_view so_far = token.substr(0, length);
    const bool sign_alone = so_far == "-" || so_far == "+";
    if (!sign_alone && judge(so_far).kind == Kind::bad) return length - 1;
  }
  return std::string_view::npos;
}

std::vector<Result> model(std::string_view in, bool fails_at_end) {
  const Result last = {fails_at_end ? Kind::failure : Kind::end, 0};
  constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
  constexpr std::string_view utf16_marks[] = {"\xFF\xFE", "\xFE\xFF"};
  constexpr std::string_view utf32_marks[] = {std::string_view("\xFF\xFE\0\0", 4),
                                              std::string_view("\0\0\xFE\xFF", 4)};
  // Input that may still become a mark makes the reader read on.
  for (std::string_view mark :
       {utf8_mark, utf16_marks[0], utf16_marks[1], utf32_marks[0], utf32_marks[1]}) {
    if (in.size() < mark.size() && mark.starts_with(in) && fails_at_end) return {last};
  }
  for (std::string_view mark : utf32_marks) {
    if (in.starts_with(mark)) return {{Kind::utf32, 0}};
  }
  for (std::string_view mark : utf16_marks) {
    if (in.starts_with(mark)) return {{Kind::utf16, 0}};
  }
  if (in.starts_with(utf8_mark)) in.remove_prefix(utf8_mark.size());

  std::vector<Result> results;
  std::size_t at = 0;
  for (;;) {
    while (at < in.size() && is_blank(in[at])) ++at;
    if (at == in.size()) {
      results.push_back(last);
      return results;
    }
    std::size_t token_end = at;
    while (token_end < in.size() && !is_blank(in[token_end])) ++token_end;
    const std::string_view token = in.substr(at, token_end - at);
    const std::size_t bad_at = first_bad_byte(token);
    if (bad_at == std::string_view::npos && token_end == in.size() && fails_at_end) {
      // The reader looks one byte past a token to see that it has ended.
      results.push_back(last);
      return results;
    }
    const Result result = judge(token);
    results.push_back(result);
    if (result.kind == Kind::number) {
      at = token_end;
      continue;
    }
    const std::size_t rest_of_line = bad_at == std::string_view::npos ? token_end : at + bad_at;
    const std::size_t line_end = in.find('\n', rest_of_line);
    if (line_end == std::string_view::npos && fails_at_end) {
      results.push_back(last);
      return results;
    }
    at = line_end == std::string_view::npos ? in.size() : line_end + 1;
  }
}

std::vector<Result> read_all() {
  auto input = std::make_unique<console::Input>(0, console::FetchHooks{}, throw_read_failure);
  std::vector<Result> results;
  try {
    for (;;) {
      const console::ReadResult r = input->read_integer();
      if (r.is_end()) {
        results.push_back({Kind::end, 0});
        return results;
      }
      if (r.kind == console::ReadResult::Kind::utf16_text) {
        results.push_back({Kind::utf16, 0});
        return results;
      }
      if (r.kind == console::ReadResult::Kind::utf32_text) {
        results.push_back({Kind::utf32, 0});
        return results;
      }
      results.push_back(r.is_number() ? Result{Kind::number, r.value} : Result{Kind::bad, 0});
    }
  } catch (const ReadFailed&) {
    results.push_back({Kind::failure, 0});
  }
  return results;
}

void show(const char* what, const std::vector<Result>& results) {
  std::fprintf(stderr, "%s:", what);
  for (const Result& r : results) {
    if (r.kind == Kind::number) std::fprintf(stderr, " %d", r.value);
    else
      std::fprintf(stderr, " %s",
                   r.kind == Kind::bad     ? "bad"
                   : r.kind == Kind::end   ? "end"
                   : r.kind == Kind::utf16 ? "utf16"
                   : r.kind == Kind::utf32 ? "utf32"
                                           : "failure");
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

namespace console {

ReadOutcome read_some(int, char* data, std::size_t size) {
  if (size == 0) {
    std::fprintf(stderr, "a read of no bytes\n");
    std::abort();
  }
  if (source.bytes.empty()) {
    if (source.fails_at_end) return ReadOutcome::failed_with(IoFailure::system(EIO));
    return ReadOutcome::end();
  }
  const std::size_t chosen = source.read_sizes[source.reads++ % source.read_sizes.size()];
  const std::size_t n = std::min({size, chosen, source.bytes.size()});
  std::memcpy(data, source.bytes.data(), n);
  source.bytes.remove_prefix(n);
  return ReadOutcome::bytes(n);
}

}  // namespace console

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  source = Source{};
  source.fails_at_end = provider.ConsumeBool();
  const auto count = provider.ConsumeIntegralInRange<std::size_t>(1, most_read_sizes);
  for (std::size_t i = 0; i < count; ++i) {
    source.read_sizes.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, largest_read_size));
  }
  const std::string bytes = provider.ConsumeRemainingBytesAsString();
  source.bytes = bytes;

  const std::vector<Result> expected = model(bytes, source.fails_at_end);
  const std::vector<Result> got = read_all();
  if (got != expected) {
    show("expected", expected);
    show("got", got);
    std::abort();
  }
  return 0;
}
