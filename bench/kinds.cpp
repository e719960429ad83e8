// bench_kinds: the tool made to go on with one kind of drain after its
// judgement, whatever the judgement would choose, to measure the choice
// against each fixed kind; "said" runs the judgement's own choice and names
// it on standard error.
//
//   bench_kinds bits|pairs|words|shut_in|said [-expand] [pbmfile] > mask.pbm
#include <cstdio>
#include <cstring>

#include "mask/fill.hpp"
#include "mask/run.hpp"

namespace {

const char* const names[] = {"bits", "pairs", "words", "shut_in"};

void say_kind(int kind) {
  std::fprintf(stderr, "bench_kinds: %s\n", names[kind]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_kinds bits|pairs|words|shut_in|said [-expand] [pbmfile]\n");
    return 2;
  }
  for (int kind = 0; kind < 4; ++kind)
    if (std::strcmp(argv[1], names[kind]) == 0) fill_seams::drain_kind = kind;
  if (std::strcmp(argv[1], "said") == 0) {
    fill_seams::kind_hook = say_kind;
  } else if (fill_seams::drain_kind < 0) {
    std::fprintf(stderr, "bench_kinds: no kind '%s'\n", argv[1]);
    return 2;
  }
  argv[1] = argv[0];
  run_bordermask(argc - 1, argv + 1);
}
