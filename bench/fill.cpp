// bench_fill: the tool's fill of a page already in memory, as a Google
// Benchmark: the vote, the seeds, the drain and the mask's rows, through the
// library's mask_page, the call that the Python module makes once it has
// packed its array. No reading, no writing: the page is read once, and its
// mask rows are copied to a buffer of their own.
//
//   bench_fill PBMFILE... [--benchmark_... options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mask/library.hpp"

namespace {

struct Rows {
  std::vector<unsigned char> bytes;
  std::size_t row_bytes;
};

void keep_row(void* context, int row, const unsigned char* bits) {
  auto& rows = *static_cast<Rows*>(context);
  std::memcpy(rows.bytes.data() + static_cast<std::size_t>(row) * rows.row_bytes, bits,
              rows.row_bytes);
}

void mask_pages(benchmark::State& state, const bordermask::Page* page, bool expand) {
  Rows rows{std::vector<unsigned char>(page->row_bytes() * page->rows()), page->row_bytes()};
  for (auto _ : state) {
    bordermask::Outcome masked = bordermask::mask_page(*page, expand, keep_row, &rows);
    if (!masked.ok()) state.SkipWithError(masked.message.c_str());
    benchmark::DoNotOptimize(rows.bytes.data());
  }
  state.counters["pixels"] = static_cast<double>(page->cols()) * page->rows();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<bordermask::Page> pages(argc > 1 ? argc - 1 : 0);
  for (int i = 1; i < argc; ++i) {
    std::FILE* input = std::fopen(argv[i], "rb");
    bordermask::Outcome read =
        input != nullptr ? bordermask::read_page(input, pages[i - 1])
                         : bordermask::Outcome{bordermask::Outcome::failed, "cannot be opened"};
    if (input != nullptr) std::fclose(input);
    if (!read.ok()) {
      std::fprintf(stderr, "bench_fill: %s: %s\n", argv[i], read.message.c_str());
      return 1;
    }
    for (bool expand : {false, true})
      benchmark::RegisterBenchmark(
          (std::string(expand ? "fill_expand/" : "fill/") + argv[i]).c_str(), mask_pages,
          &pages[i - 1], expand)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
