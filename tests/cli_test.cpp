// The built tool, run as a subprocess: command lines, exit statuses, what
// reaches standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string temp_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/bordermask-cli-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string write_file(const std::string& name, const std::string& bytes) {
  std::string path = temp_dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// How the child's standard output is set up.
enum class Out { captured, dev_full, closed };

// Runs the tool with the arguments, standard input from the bytes given, in
// the directory of the temporary files. A run that takes more than 20 seconds
// is killed and fails the test.
Result run(std::vector<std::string> args, const std::string& input = "",
           Out out_mode = Out::captured) {
  std::string in_path = write_file("stdin", input);
  std::string out_path = temp_dir() + "/stdout", err_path = temp_dir() + "/stderr";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(temp_dir().c_str()) != 0) _exit(126);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = out_mode == Out::dev_full
                  ? open("/dev/full", O_WRONLY)
                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (out_mode == Out::closed) close(1);
    std::vector<char*> argv{const_cast<char*>(BORDERMASK_EXE)};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(BORDERMASK_EXE, argv.data());
    _exit(127);
  }
  Result result;
  int wait_status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &wait_status, 0);
      ADD_FAILURE() << "the tool did not finish within 20 seconds";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = out_mode == Out::captured ? slurp(out_path) : "";
  result.err = slurp(err_path);
  return result;
}

const std::string usage = "usage: bordermask [-expand] [pbmfile]\n";

// A 7 x 7 white image with a black 3 x 3 square in the middle, and its masks.
const std::string square = "P1 7 7\n0000000 0000000 0011100 0011100 0011100 0000000 0000000\n";
const std::string square_mask =
    std::string("P4\n7 7\n") + std::string(2, '\0') + std::string(3, '\x38') + std::string(2, '\0');
const std::string square_expanded = std::string("P4\n7 7\n") + '\0' + std::string(5, '\x7c') + '\0';

void expect_failure(const Result& r, const std::string& err) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err);
}

TEST(CommandLine, NoArgumentsReadsStandardInput) {
  Result r = run({}, square);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, square_mask);
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, ExpandAloneReadsStandardInputAndExpands) {
  for (const char* option : {"-expand", "-e", "--expand"}) {
    Result r = run({option}, square);
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, square_expanded) << option;
  }
}

TEST(CommandLine, FileNamesWithAndWithoutNoexpand) {
  write_file("square.pbm", square);
  for (auto args : {std::vector<std::string>{"-noexpand", "square.pbm"},
                    std::vector<std::string>{"square.pbm"}, std::vector<std::string>{"-"}}) {
    Result r = run(args, args[0] == "-" ? square : "");
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, square_mask) << args[0];
  }
}

TEST(CommandLine, RefusedLines) {
  write_file("square.pbm", square);
  expect_failure(run({"-x"}, square), usage);
  expect_failure(run({"--"}, square), usage);
  expect_failure(run({"-expandx"}, square), usage);
  expect_failure(run({"square.pbm", "square.pbm"}), usage);
  expect_failure(run({"square.pbm", "-expand"}), usage);
  expect_failure(run({"-expand", "square.pbm", "extra"}), usage);
  // The first name is opened before the extra argument is noticed.
  expect_failure(run({"missing.pbm", "square.pbm"}),
                 "bordermask: missing.pbm: No such file or directory\n");
  // Only the first argument can be an option.
  expect_failure(run({"-expand", "-noexpand"}),
                 "bordermask: -noexpand: No such file or directory\n");
  expect_failure(run({""}), "bordermask: : No such file or directory\n");
}

TEST(Input, FilesThatCannotBeRead) {
  mkdir((temp_dir() + "/folder").c_str(), 0755);
  expect_failure(run({"folder"}), "bordermask: folder: Is a directory\n");
  write_file("locked.pbm", square);
  chmod((temp_dir() + "/locked.pbm").c_str(), 0);
  if (geteuid() != 0)
    expect_failure(run({"locked.pbm"}), "bordermask: locked.pbm: Permission denied\n");
}

TEST(Input, BadImagesNameTheirSource) {
  write_file("gray.pgm", "P5 1 1 255\n\x7f");
  expect_failure(run({"gray.pgm"}),
                 "bordermask: gray.pgm: not a bitmap: a PGM graymap (P5); "
                 "only PBM (P1, P4) is read\n");
  expect_failure(run({}, "P1 0 3\n"), "bordermask: standard input: bad header: the width is 0\n");
  expect_failure(run({}, ""), "bordermask: standard input: empty input: not a PBM image\n");
}

// A header that promises far more than the file holds ends at once, before
// gigabytes are allocated, from a file and from a pipe alike.
TEST(Input, HugeHeaderOnAShortInput) {
  std::string bytes = "P4 100000 100000\n\x01\x02";
  write_file("huge.pbm", bytes);
  expect_failure(run({"huge.pbm"}),
                 "bordermask: huge.pbm: the raster ends early: 1250000000 "
                 "bytes needed, 2 there\n");
  Result piped = run({"-"}, bytes);  // standard input is a regular file here too
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "");
}

TEST(Output, SameSizeAndAllBlackWhenNothingIsCleared) {
  // White wins the vote, but every seed position is black.
  Result r = run({}, "P1 7 1\n1010101\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "P4\n7 1\n\xfe");
}

TEST(Output, UnwritableStandardOutputFails) {
  std::string big = "P4 4000 4000\n" + std::string(500 * 4000, '\0');
  for (const std::string* input : {&square, static_cast<const std::string*>(&big)}) {
    Result full = run({}, *input, Out::dev_full);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "bordermask: standard output: No space left on device\n");
    Result closed = run({}, *input, Out::closed);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "bordermask: standard output: Bad file descriptor\n");
  }
}

TEST(Whole, ExpansionOfTheEndToEndCases) {
  // The 5 x 5 square with an enclosed white centre: the mask is the whole
  // square, and expanded it covers everything.
  std::string holed = "P1 7 7 0000000 0111110 0111110 0110110 0111110 0111110 0000000";
  std::string holed_mask = std::string("P4\n7 7\n") + '\0' + std::string(5, '\x7c') + '\0';
  std::string all_black = "P1 7 7 " + std::string(49, '1');
  std::string zeros = std::string("P4\n7 7\n") + std::string(7, '\0');
  std::string ones = std::string("P4\n7 7\n") + std::string(7, '\xfe');
  struct Case {
    const std::string* image;
    const std::string* plain;
    const std::string* expanded;
  };
  for (auto c : {Case{&square, &square_mask, &square_expanded}, Case{&holed, &holed_mask, &ones},
                 Case{&all_black, &zeros, &zeros}}) {
    EXPECT_EQ(run({}, *c.image).out, *c.plain);
    EXPECT_EQ(run({"-noexpand"}, *c.image).out, *c.plain);
    EXPECT_EQ(run({"-expand"}, *c.image).out, *c.expanded);
  }
}

TEST(Whole, SampleImageGivesItsMask) {
  Result r = run({std::string(SAMPLES_DIR) + "/shapes.pbm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(std::string(SAMPLES_DIR) + "/shapes-mask.pbm"));
}

}  // namespace
