// Microbenchmarks of the costs a scripted session is made of: reading an
// integer, building the list, walking it and printing a traverse.
//
// Each runs many times in one process, so all but the build on fresh memory
// measure a warm heap: nodes in slots that earlier iterations used, their
// pages long since touched. A fresh run of rollnodes pays for the first
// touch of every page as well, which BM_BuildOnFreshMemory shows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/diagnostics.h"
#include "console/input.h"
#include "console/output.h"
#include "rollnodes/list.h"
#include "rollnodes/node_pool.h"

const char console::program_name[] = "micro_bench";

namespace {

constexpr int list_length = 1'000'000;

// Roll numbers spread over the whole range at random, as in the sessions:
// neither their length nor their sign can be predicted.
std::vector<console::integer> random_rolls() {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> roll(-32768, 32767);
  std::vector<console::integer> rolls(list_length);
  for (auto& r : rolls) r = static_cast<console::integer>(roll(random));
  return rolls;
}

const std::vector<console::integer> rolls = random_rolls();

console::integer roll(int i) { return rolls[static_cast<std::size_t>(i)]; }

void build(rollnodes::List& list, int length) {
  for (int i = 0; i < length; ++i) rollnodes::append(list, roll(i));
}

void BM_ReadInteger(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < list_length; ++i) text += std::to_string(roll(i)) + '\n';
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  for (auto _ : state) {
    lseek(fileno(file), 0, SEEK_SET);
    console::Input input(fileno(file));
    long sum = 0;
    for (auto r = input.read_integer(); r.is_number(); r = input.read_integer()) sum += r.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * list_length);
  std::fclose(file);
}
BENCHMARK(BM_ReadInteger)->Unit(benchmark::kMillisecond);

// Every slot was used by the iteration before: no fresh memory is touched.
void BM_BuildOnWarmSlots(benchmark::State& state) {
  for (auto _ : state) {
    rollnodes::List list;
    build(list, list_length);
    rollnodes::release_all(list);
  }
  state.SetItemsProcessed(state.iterations() * list_length);
}
BENCHMARK(BM_BuildOnWarmSlots)->Unit(benchmark::kMillisecond);

// Each iteration builds into a pool of its own whose blocks are new mappings,
// given back at its end, so every page is touched for the first time, as in
// a fresh run of rollnodes.
void BM_BuildOnFreshMemory(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  for (auto _ : state) {
    rollnodes::NodePool pool;
    rollnodes::node_index last = rollnodes::no_node;
    for (int i = 0; i < list_length; ++i) {
      const rollnodes::node_index at = pool.allocate();
      pool[at] = {roll(i), last, rollnodes::no_node};
      last = at;
    }
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations() * list_length);
}
BENCHMARK(BM_BuildOnFreshMemory)->Unit(benchmark::kMillisecond);

// The same walk a traverse makes, with nothing printed.
void BM_WalkWholeList(benchmark::State& state) {
  rollnodes::List list;
  build(list, list_length);
  for (auto _ : state) {
    long sum = 0;
    for (auto p = list.start; p != rollnodes::no_node; p = rollnodes::node_at(p).next) {
      sum += rollnodes::node_at(p).info;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * list_length);
  rollnodes::release_all(list);
}
BENCHMARK(BM_WalkWholeList)->Unit(benchmark::kMillisecond);

void BM_PrintTraverse(benchmark::State& state) {
  rollnodes::List list;
  build(list, list_length);
  const int null_device = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    console::Output out(null_device, [](const console::IoFailure&) { std::abort(); });
    out.print("\n\nTravers\n\n");
    for (auto p = list.start; p != rollnodes::no_node; p = rollnodes::node_at(p).next) {
      out.print_integer_line(rollnodes::node_at(p).info);
    }
  }
  state.SetItemsProcessed(state.iterations() * list_length);
  close(null_device);
  rollnodes::release_all(list);
}
BENCHMARK(BM_PrintTraverse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
