// Microbenchmarks of the costs a scripted session is made of: reading an
// integer, building the list, walking it and printing a traverse.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/input.h"
#include "console/output.h"
#include "rollnodes/list.h"

namespace {

constexpr int list_length = 1'000'000;

console::integer roll(int i) { return static_cast<console::integer>((i * 7919LL) % 65536 - 32768); }

void build(rollnodes::node*& start, int length) {
  rollnodes::ListBuilder builder(start);
  for (int i = 0; i < length; ++i) builder.append(new rollnodes::node{roll(i), nullptr, nullptr});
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

void BM_BuildAndReleaseList(benchmark::State& state) {
  for (auto _ : state) {
    rollnodes::node* start = nullptr;
    build(start, list_length);
    rollnodes::release_all(start);
  }
  state.SetItemsProcessed(state.iterations() * list_length);
}
BENCHMARK(BM_BuildAndReleaseList)->Unit(benchmark::kMillisecond);

// A delete past the end walks every node and changes nothing.
void BM_WalkWholeList(benchmark::State& state) {
  rollnodes::node* start = nullptr;
  build(start, list_length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rollnodes::delete_at(start, 0));
  }
  state.SetItemsProcessed(state.iterations() * list_length);
  rollnodes::release_all(start);
}
BENCHMARK(BM_WalkWholeList)->Unit(benchmark::kMillisecond);

void BM_PrintTraverse(benchmark::State& state) {
  rollnodes::node* start = nullptr;
  build(start, list_length);
  const int null_device = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    console::Output out(null_device);
    out.print("\n\nTravers\n\n");
    for (const rollnodes::node* p = start; p != nullptr; p = p->next) {
      out.print("\n");
      out.print_integer(p->info);
      out.print("\n");
    }
  }
  state.SetItemsProcessed(state.iterations() * list_length);
  close(null_device);
  rollnodes::release_all(start);
}
BENCHMARK(BM_PrintTraverse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
