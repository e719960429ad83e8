// The tool's run called in a child process of the tests, for command lines
// that no shell can give it.
#include "mask/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where execve allows an empty argument vector (argc 0), the slot after its
// terminating null is the first environment string: the run must read
// standard input, as with no arguments, and never take that string for a
// file name.
TEST(Run, EmptyArgumentVectorReadsStandardInput) {
  char in_path[] = "/tmp/bordermask-run-in-XXXXXX";
  char out_path[] = "/tmp/bordermask-run-out-XXXXXX";
  char err_path[] = "/tmp/bordermask-run-err-XXXXXX";
  int in = mkstemp(in_path), out = mkstemp(out_path), err = mkstemp(err_path);
  ASSERT_TRUE(in >= 0 && out >= 0 && err >= 0);
  const std::string image = "P1 3 3\n000 010 000\n";
  ASSERT_EQ(write(in, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  lseek(in, 0, SEEK_SET);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    char environment[] = "HOME=/nonexistent";
    char* argv[] = {nullptr, environment, nullptr};
    run_bordermask(0, argv);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(err_path), "");
  EXPECT_EQ(slurp(out_path), std::string("P4\n3 3\n\0@\0", 10));
  for (int fd : {in, out, err}) close(fd);
  for (const char* path : {in_path, out_path, err_path}) unlink(path);
}

}  // namespace
