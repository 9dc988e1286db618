// Writes a scripted rollnodes session to standard output: choice 1 with N
// roll numbers spread over the whole 16-bit range (none of them -1), a
// traverse, 2,000 inserts and 2,000 deletes at positions spread over 1 to
// 30,000, another traverse, and choice 0. With "ends", 1,000 inserts and
// 1,000 deletes at positions spread over -32,768 to 0 follow the others
// before the second traverse: appends, and deletes that find no node. The
// rest of the session is the same as without them.
//
// usage: make_session [N [ends]]   (N defaults to 1,000,000)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr long default_count = 1'000'000;
constexpr int edits = 2'000;
constexpr int highest_position = 30'000;
constexpr int end_edits = 1'000;

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : default_count;
  const bool with_ends = argc > 2 && std::string_view(argv[2]) == "ends";
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> roll(-32768, 32767);
  std::uniform_int_distribution<int> position(1, highest_position);

  std::string out;
  out.reserve(static_cast<std::size_t>(count) * 7 + 64 * 1024);
  auto number = [&out](int value) {
    out += std::to_string(value);
    out += '\n';
  };
  auto fresh_roll = [&] {
    int value;
    do value = roll(random);
    while (value == -1);
    return value;
  };

  number(1);
  for (long i = 0; i < count; ++i) number(fresh_roll());
  number(-1);
  number(4);
  for (int i = 0; i < edits; ++i) {
    number(2);
    number(position(random));
    number(fresh_roll());
    number(3);
    number(position(random));
  }
  std::uniform_int_distribution<int> no_node(-32768, 0);
  for (int i = 0; with_ends && i < end_edits; ++i) {
    number(2);
    number(no_node(random));
    number(fresh_roll());
    number(3);
    number(no_node(random));
  }
  number(4);
  number(0);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
