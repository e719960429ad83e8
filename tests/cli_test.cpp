// The built tool, run as a subprocess: command lines, exit statuses, what
// reaches standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peak_kib = 0;  // the child's peak resident memory
  double seconds = 0;
};

// A folder of this process's own, removed when the process ends.
std::string temp_dir() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/bordermask-cli-XXXXXX";
      path = mkdtemp(pattern);
    }
    ~Folder() {
      std::error_code ignored;
      chmod((path + "/locked.pbm").c_str(), 0644);
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything a descriptor gives until its end, which it then closes.
std::string read_to_end(int fd) {
  std::string bytes;
  char block[1 << 16];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, n);
  close(fd);
  return bytes;
}

// Writes all the bytes to the descriptor, or as many as it takes before it
// fails.
void write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string write_file(const std::string& name, const std::string& bytes) {
  std::string path = temp_dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// How the child's standard output is set up.
enum class Out { captured, dev_full, closed, broken_pipe };
// And its standard input, when it is no pipe.
enum class In { file, closed };

struct Options {
  Out out = Out::captured;
  In in = In::file;
  bool pipe_input = false;      // standard input from a pipe, not a file
  bool hold_input = false;      // the pipe stays open after the input, until the tool ends
  bool ignore_sigpipe = false;  // start the tool with SIGPIPE ignored, as some parents do
  int stdin_fd = -1;            // a descriptor of the caller's as standard input, shared
  int stdout_fd = -1;           // and as standard output
  long address_space_kib = 0;   // a limit on the child's address space, 0 for none
  int seconds = 20;             // a run that takes longer is killed and fails
  std::string argv0 = BORDERMASK_EXE;
  std::string exe = BORDERMASK_EXE;  // the program run
};

// Runs the tool with the arguments and the bytes given as standard input, in
// the directory of the temporary files.
Result run(std::vector<std::string> args, const std::string& input = "", Options options = {}) {
  std::string in_path = write_file("stdin", input);
  std::string out_path = temp_dir() + "/stdout", err_path = temp_dir() + "/stderr";
  int feed[2] = {-1, -1}, drain[2] = {-1, -1};
  if (options.pipe_input && pipe(feed) != 0) ADD_FAILURE() << "no pipe";
  // A pipe whose reading end is closed before the tool writes.
  if (options.out == Out::broken_pipe && pipe(drain) != 0) ADD_FAILURE() << "no pipe";
  if (options.out == Out::broken_pipe) close(drain[0]);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(temp_dir().c_str()) != 0) _exit(126);
    int in = options.stdin_fd >= 0 ? options.stdin_fd
             : options.pipe_input  ? feed[0]
                                   : open(in_path.c_str(), O_RDONLY);
    int out = options.stdout_fd >= 0         ? options.stdout_fd
              : options.out == Out::dev_full ? open("/dev/full", O_WRONLY)
              : options.out == Out::broken_pipe
                  ? drain[1]
                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.pipe_input) close(feed[1]);
    if (options.out == Out::closed) close(1);
    if (options.in == In::closed) close(0);
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.address_space_kib > 0) {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_kib) << 10;
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv{options.argv0.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(options.exe.c_str(), argv.data());
    _exit(127);
  }
  if (options.out == Out::broken_pipe) close(drain[1]);
  if (options.pipe_input) {
    close(feed[0]);
    signal(SIGPIPE, SIG_IGN);  // the tool may stop reading early
    if (!input.empty() && write(feed[1], input.data(), input.size()) < 0) {
    }
    if (!options.hold_input) close(feed[1]);
  }
  Result result;
  int wait_status = 0;
  rusage usage{};
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(options.seconds);
  while (wait4(child, &wait_status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      wait4(child, &wait_status, 0, &usage);
      ADD_FAILURE() << "the tool did not finish within " << options.seconds << " seconds";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.pipe_input && options.hold_input) close(feed[1]);
  result.peak_kib = usage.ru_maxrss;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = options.out == Out::captured ? slurp(out_path) : "";
  result.err = slurp(err_path);
  return result;
}

const std::string usage = "usage: bordermask [-expand] [pbmfile]\n";

// A 7 x 7 white image with a black 3 x 3 square in the middle, and its masks.
const std::string square = "P1 7 7\n0000000 0000000 0011100 0011100 0011100 0000000 0000000\n";
const std::string square_mask =
    std::string("P4\n7 7\n") + std::string(2, '\0') + std::string(3, '\x38') + std::string(2, '\0');
const std::string square_expanded = std::string("P4\n7 7\n") + '\0' + std::string(5, '\x7c') + '\0';

// A name as messages print it, for names whose only escape is a backslash.
std::string printable(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '\\' ? "\\\\" : std::string(1, c);
  return out;
}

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
  // An unknown option is named before the usage line.
  expect_failure(run({"-x"}, square), "bordermask: unknown option '-x'\n" + usage);
  expect_failure(run({"-expandx"}, square), "bordermask: unknown option '-expandx'\n" + usage);
  expect_failure(run({"-\x1b[2J"}, square), "bordermask: unknown option '-\\x1b[2J'\n" + usage);
  expect_failure(run({"square.pbm", "square.pbm"}), usage);
  expect_failure(run({"square.pbm", "-expand"}),
                 usage + "bordermask: options come before the file name\n");
  expect_failure(run({"-expand", "square.pbm", "-x"}),
                 usage + "bordermask: options come before the file name\n");
  expect_failure(run({"square.pbm", "-"}), usage);
  expect_failure(run({"-expand", "square.pbm", "extra"}), usage);
  // The first name is opened before the extra argument is noticed.
  expect_failure(run({"missing.pbm", "square.pbm"}),
                 "bordermask: missing.pbm: No such file or directory\n");
  // Only the first argument can be an option.
  expect_failure(run({"-expand", "-noexpand"}),
                 "bordermask: -noexpand: No such file or directory\n"
                 "bordermask: only one option is read\n");
  // Another name that is no option is only a missing file.
  expect_failure(run({"-expand", "-other"}), "bordermask: -other: No such file or directory\n");
  expect_failure(run({""}), "bordermask: '': No such file or directory\n");
}

// "--" ends the options, as for other utilities: what follows it is the file
// name, however it starts.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  write_file("-scan.pbm", square);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : {Case{{"--", "-scan.pbm"}, square_mask},
                        Case{{"-expand", "--", "-scan.pbm"}, square_expanded},
                        Case{{"--"}, square_mask}, Case{{"-e", "--"}, square_expanded}}) {
    Result r = run(c.args, square);
    EXPECT_EQ(r.status, 0) << c.args.size();
    EXPECT_EQ(r.out, c.out) << c.args.size();
  }
  expect_failure(run({"--", "-expand"}), "bordermask: -expand: No such file or directory\n");
  expect_failure(run({"--", "-scan.pbm", "-expand"}),
                 usage + "bordermask: options come before the file name\n");
}

// Run at a terminal with no file named, the tool says what it waits for, then
// reads the image typed there as it would any other.
TEST(CommandLine, TerminalInputIsAnnounced) {
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  int typed = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(typed, 0);
  const char line[] = "P1 7 7 0000000 0000000 0011100 0011100 0011100 0000000 0000000\n";
  ASSERT_EQ(write(terminal, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
  Result r = run({}, "", {.stdin_fd = typed, .seconds = 5});
  close(typed);
  close(terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, square_mask);
  EXPECT_EQ(r.err, "bordermask: reading a PBM image from standard input (--help for usage)\n");
  // Not at a terminal, nothing is said.
  EXPECT_EQ(run({}, square).err, "");
}

// The library's own options, as the first argument: answered on standard
// output with status 0. Anywhere else they are what they always were.
TEST(CommandLine, VersionAndHelp) {
  Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "bordermask " BORDERMASK_VERSION "\n");
  EXPECT_EQ(version.err, "");
  for (const char* option : {"--help", "-h"}) {
    Result help = run({option});
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  -expand "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  -noexpand "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.substr(help.out.size() - 19), "See bordermask(1).\n");
    EXPECT_EQ(help.err, "");
  }
  // Only whole words: "--vers" and "-help" stay refused options.
  expect_failure(run({"--vers"}, square), "bordermask: unknown option '--vers'\n" + usage);
  expect_failure(run({"-help"}, square), "bordermask: unknown option '-help'\n" + usage);
  expect_failure(run({"-expand", "--version"}),
                 "bordermask: --version: No such file or directory\n"
                 "bordermask: only one option is read\n");
  // Output that cannot be written is a failure here too.
  Result full = run({"--version"}, "", {.out = Out::dev_full});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "bordermask: standard output: No space left on device\n");
}

// A non-blocking standard output that is full for a moment is waited for,
// by --version and --help as by the mask.
TEST(CommandLine, VersionAndHelpWaitForAFullOutput) {
  for (const char* option : {"--version", "--help"}) {
    std::string expected = run({option}).out;
    int drain[2];
    ASSERT_EQ(pipe(drain), 0);
    fcntl(drain[1], F_SETFL, fcntl(drain[1], F_GETFL) | O_NONBLOCK);
    std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(drain[1], filler.data(), filler.size())) > 0;) filled += n;
    std::string err_path = temp_dir() + "/stderr";
    pid_t child = fork();
    if (child == 0) {
      dup2(drain[1], 1);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(drain[0]);
      execl(BORDERMASK_EXE, BORDERMASK_EXE, option, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(drain[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string out = read_to_end(drain[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
    EXPECT_EQ(slurp(err_path), "");
    ASSERT_GE(out.size(), filled);
    EXPECT_EQ(out.substr(filled), expected);
  }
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
                 "only PBM (P1, P4) is read\n"
                 "bordermask: to convert it: convert gray.pgm -threshold 50% pbm:- | bordermask > "
                 "mask.pbm\n");
  expect_failure(run({}, "P1 0 3\n"), "bordermask: standard input: bad header: the width is 0\n");
  expect_failure(run({}, ""), "bordermask: standard input: empty input: not a PBM image\n");
  expect_failure(run({}, "", {.in = In::closed}),
                 "bordermask: standard input: Bad file descriptor\n");
}

// How many pages a format holds, which decides the command that converts it.
enum class Pages { one, frames, document };

// The hint line: the command that converts the source and pipes it into the
// tool, with the tool's options and a file for the mask.
std::string conversion(Pages pages, const std::string& source,
                       const std::string& tool = "bordermask > mask.pbm") {
  if (pages == Pages::document)
    return "bordermask: to convert its first page (one page at a time: -f 2 -l 2 is the "
           "second): pdftoppm -gray -r 300 -f 1 -l 1 " +
           source + " | convert - -threshold 50% pbm:- | " + tool + "\n";
  std::string lead =
      pages == Pages::frames ? "its first page (one page at a time: [1] is the second)" : "it";
  return "bordermask: to convert " + lead + ": convert " + source + " -threshold 50% pbm:- | " +
         tool + "\n";
}

// Images of other formats, given by mistake, are named by their first bytes,
// with the command that converts them; the file name in it is one shell word,
// and a format of several pages is converted a page at a time.
TEST(Input, OtherFormatsGetTheirConversion) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* what;
    Pages pages = Pages::one;
  };
  for (const Case& c : {
           Case{"scan.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG image, not PBM"},
           Case{"photo.jpg", "\xff\xd8\xff\xe0\0\x10JFIF", "a JPEG image, not PBM"},
           Case{"fax.tif", std::string("II*\0\x08\0\0\0", 8), "a TIFF image, not PBM",
                Pages::frames},
           Case{"fax2.tif", std::string("MM\0*\0\0\0\x08", 8), "a TIFF image, not PBM",
                Pages::frames},
           Case{"anim.gif", "GIF89a\x01\0\x01\0", "a GIF image, not PBM", Pages::frames},
           Case{"shot.bmp", "BM\x36\0\0\0", "a BMP image, not PBM"},
           Case{"web.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "a WebP image, not PBM"},
           Case{"paper.pdf", "%PDF-1.7\n", "a PDF document, not PBM", Pages::document},
           Case{"grey.pgm", "P5 1 1 255\n\x7f",
                "not a bitmap: a PGM graymap (P5); only PBM (P1, P4) is read"},
           Case{"colour.ppm", "P3 1 1 1 1 1 1",
                "not a bitmap: a PPM pixmap (P3); only PBM (P1, P4) is read"},
       }) {
    write_file(c.name, c.bytes);
    bool frames = c.pages == Pages::frames;
    std::string file = frames ? "'" + std::string(c.name) + "[0]'" : c.name;
    expect_failure(run({c.name}), "bordermask: " + std::string(c.name) + ": " + c.what + "\n" +
                                      conversion(c.pages, file));
    expect_failure(run({}, c.bytes, {.pipe_input = true}),
                   "bordermask: standard input: " + std::string(c.what) + "\n" +
                       conversion(c.pages, frames ? "'-[0]'" : "-"));
  }
  // A RIFF file of another kind (a WAV sound) is no image.
  expect_failure(run({}, std::string("RIFF\x24\0\0\0WAVEfmt ", 16)),
                 "bordermask: standard input: not a PBM image (bad magic number)\n");
  // Names that a shell would split or expand are quoted; the options given
  // are given again.
  write_file("it's $HOME.png", "\x89PNG\r\n\x1a\n");
  expect_failure(run({"it's $HOME.png"}), "bordermask: it's $HOME.png: a PNG image, not PBM\n" +
                                              conversion(Pages::one, "'it'\\''s $HOME.png'"));
  // ImageMagick reads a leading "@" as a file of names to read.
  write_file("@l.png", "\x89PNG\r\n\x1a\n");
  expect_failure(run({"@l.png"}),
                 "bordermask: @l.png: a PNG image, not PBM\n" + conversion(Pages::one, "./@l.png"));
  write_file("-x.png", "\x89PNG\r\n\x1a\n");
  expect_failure(run({"-e", "-x.png"}),
                 "bordermask: -x.png: a PNG image, not PBM\n" +
                     conversion(Pages::one, "./-x.png", "bordermask -e > mask.pbm"));
  for (const char* name : {"~me.png", "*.png", "a`id`.png", "$(id).png", "back\\slash.png"}) {
    write_file(name, "\x89PNG\r\n\x1a\n");
    expect_failure(
        run({"-expand", name}),
        "bordermask: " + std::string(printable(name)) + ": a PNG image, not PBM\n" +
            conversion(Pages::one, "'" + std::string(name) + "'", "bordermask -expand > mask.pbm"));
  }
  // The program's name is quoted as the file's is: pasted, the line runs no
  // command hidden in it.
  for (const char* program : {"bm$(touch PWNED)", "bm;id", "bm`id`"}) {
    Result r = run({}, "\x89PNG\r\n\x1a\n", {.argv0 = program});
    EXPECT_EQ(r.err, std::string(program) + ": standard input: a PNG image, not PBM\n" + program +
                         ": to convert it: convert - -threshold 50% pbm:- | '" + program +
                         "' > mask.pbm\n");
  }
  // A name that cannot be printed as it is, the file's or the program's,
  // cannot be pasted either: a placeholder and the tool's own name stand in.
  write_file(
      "sc\xe2\x80\x8b"
      "an.png",
      "\x89PNG\r\n\x1a\n");
  expect_failure(run({"sc\xe2\x80\x8b"
                      "an.png"}),
                 "bordermask: sc\\u{200b}an.png: a PNG image, not PBM\n"
                 "bordermask: to convert it, with FILE for its name (it has unprintable "
                 "characters): convert FILE -threshold 50% pbm:- | bordermask > mask.pbm\n");
  write_file("new\nline.tif", std::string("II*\0\x08\0\0\0", 8));
  expect_failure(run({"new\nline.tif"}, "", {.argv0 = "bm\x1b"}),
                 "bm\\x1b: new\\nline.tif: a TIFF image, not PBM\n"
                 "bm\\x1b: to convert its first page (one page at a time: [1] is the second), "
                 "with FILE for its name (it has unprintable characters): convert 'FILE[0]' "
                 "-threshold 50% pbm:- | bordermask > mask.pbm\n");
}

// A header that promises far more than the file holds ends at once, before
// gigabytes are allocated, from a file and from a pipe alike.
TEST(Input, HugeHeaderOnAShortInput) {
  std::string bytes = "P4 100000 100000\n\x01\x02";
  write_file("huge.pbm", bytes);
  expect_failure(run({"huge.pbm"}),
                 "bordermask: huge.pbm: the raster ends early: 1250000000 "
                 "bytes needed, 2 there\n");
  // Through a pipe the length is unknown: the raster is allocated but only
  // its first row is touched before the input runs out.
  expect_failure(run({}, bytes, {.pipe_input = true, .seconds = 5}),
                 "bordermask: standard input: the raster ends early, in row 1 of 100000\n");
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
    Result full = run({}, *input, {.out = Out::dev_full});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "bordermask: standard output: No space left on device\n");
    Result closed = run({}, *input, {.out = Out::closed});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "bordermask: standard output: Bad file descriptor\n");
  }
}

// Through a pipe the length is unknown, so memory follows the bytes that
// arrive, not the size the header promises: each of these ends at once, with
// the row that is missing, and a few megabytes at most.
TEST(Input, PipeMemoryFollowsTheBytesReceived) {
  struct Case {
    std::string bytes;
    const char* err;
  };
  for (const Case& c : {
           Case{"P1\n9 2147483647\n000010011011010000001111",
                "bordermask: standard input: the raster ends early, in row 3 of 2147483647\n"},
           Case{"P4\n1 268435456\n" + std::string(18, '\0'),
                "bordermask: standard input: the raster ends early, in row 19 of 268435456\n"},
           Case{"P4\n8388608 8388608\n\x01",
                "bordermask: standard input: the raster ends early, in row 1 of 8388608\n"},
           Case{"P4\n16384 16384\n" + std::string(1 << 20, '\0'),
                "bordermask: standard input: the raster ends early, in row 513 of 16384\n"},
       }) {
    Result r = run({}, c.bytes, {.pipe_input = true, .seconds = 5});
    expect_failure(r, c.err);
#ifndef BORDERMASK_SANITIZED
    EXPECT_LT(r.peak_kib, 32 << 10) << c.err;
#endif
  }
}

// A header past what any address space holds is refused at once from a pipe
// too, before anything is gathered, however much the writer goes on sending.
TEST(Input, PipeHeaderPastAnyMemory) {
  std::string bytes = "P4\n2147483647 2147483647\n" + std::string(16 << 20, '\0');
  Result r = run({}, bytes, {.pipe_input = true, .seconds = 5});
  expect_failure(r,
                 "bordermask: standard input: an image of 2147483647 x 2147483647 pixels is too "
                 "large to hold in memory\n");
}

// Once the image is complete the mask follows, even while the writer keeps
// the pipe open: nothing past the image is waited for.
TEST(Input, NoWaitPastACompleteImage) {
  std::string raw =
      "P4\n7 7\n" + std::string(2, '\0') + std::string(3, '\x38') + std::string(2, '\0');
  for (const std::string* image : {&square, static_cast<const std::string*>(&raw)}) {
    Result r = run({}, *image, {.pipe_input = true, .hold_input = true, .seconds = 5});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, square_mask);
  }
  // Whole images shorter than any other format's signature.
  for (std::string tiny : {std::string("P4\n1 1\n\x80"), std::string("P1 1 1 1"),
                           std::string("P1\n2 2\n1001"), std::string("P4\n24 1\n\xff\xff\xff")}) {
    Result r = run({}, tiny, {.pipe_input = true, .hold_input = true, .seconds = 5});
    EXPECT_EQ(r.status, 0) << tiny;
    EXPECT_EQ(r.out, run({write_file("tiny.pbm", tiny)}).out) << tiny;
  }
}

// Random images of both encodings; a plain one ends its rows with newlines,
// the last one too, as writers of the format do.
std::string raw_image(int cols, int rows, unsigned seed) {
  std::string bytes = "P4\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
  std::srand(seed);
  for (int i = 0; i < (cols + 7) / 8 * rows; ++i) bytes += static_cast<char>(std::rand() & 0x11);
  return bytes;
}
std::string plain_image(int cols, int rows, unsigned seed) {
  std::string bytes = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
  std::srand(seed);
  for (int r = 0; r < rows; ++r, bytes += '\n')
    for (int c = 0; c < cols; ++c) bytes += std::rand() % 5 == 0 ? '1' : '0';
  return bytes;
}

std::string mask_of(const std::string& image) {
  Result r = run({write_file("one.pbm", image)});
  EXPECT_EQ(r.status, 0);
  return r.out;
}

const std::string end_of_stream = "bordermask: standard input: empty input: not a PBM image\n";

// Images back to back in a file, read by one run each through the same
// descriptor: each run gives its own image's mask and leaves the offset just
// after that image, so that the next run starts at the next one's magic
// number; a run at the end of the file says so and writes nothing.
TEST(Stream, EachRunTakesOneImageOfAFile) {
  using Images = std::vector<std::string>;
  for (const Images& images : {
           Images{raw_image(7, 7, 1), raw_image(3001, 2800, 2), raw_image(9, 3, 3)},
           Images{plain_image(30, 20, 4), raw_image(13, 5, 5), plain_image(1, 1, 6)},
           Images{plain_image(2000, 600, 7), plain_image(3, 2, 8)},
       }) {
    std::string all;
    for (const std::string& image : images) all += image;
    int fd = open(write_file("pages.pbm", all).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    off_t offset = 0;
    for (const std::string& image : images) {
      Result r = run({}, "", {.stdin_fd = fd});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(r.out == mask_of(image)) << "image at " << offset;
      offset += static_cast<off_t>(image.size());
      EXPECT_EQ(lseek(fd, 0, SEEK_CUR), offset);
    }
    expect_failure(run({}, "", {.stdin_fd = fd}), end_of_stream);
    close(fd);
  }
}

// Raw images through a pipe: each run reads its header a byte at a time and
// its raster to the last byte, no further; what is left in the pipe after the
// runs is exactly the images not yet read.
TEST(Stream, EachRunTakesOneRawImageOfAPipe) {
  std::vector<std::string> images = {raw_image(7, 7, 1), raw_image(3001, 2800, 2),
                                     raw_image(9, 3, 3)};
  std::string rest = plain_image(40, 30, 4) + raw_image(8, 8, 5);
  int feed[2];
  ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    for (const std::string& bytes : images) write_all(feed[1], bytes);
    write_all(feed[1], rest);
    close(feed[1]);
  });
  for (const std::string& image : images) {
    Result r = run({}, "", {.stdin_fd = feed[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == mask_of(image));
  }
  std::string left = read_to_end(feed[0]);
  writer.join();
  EXPECT_EQ(left, rest);
}

// A stream of pages, plain and raw, with whitespace and comments between
// them: each page ends at its last pixel, and what follows it up to the next
// page's magic number is its trailer.
struct StreamPage {
  std::string image;
  std::string trailer;
};

std::vector<StreamPage> mixed_pages() {
  auto plain = [](int cols, int rows, unsigned seed) {
    std::string image = plain_image(cols, rows, seed);
    image.pop_back();  // the last line's end goes with the trailer
    return image;
  };
  return {
      {plain(10, 10, 1), "\n# between pages\n\n"},
      {raw_image(300, 200, 2), "  \n"},
      {plain(700, 700, 3), "\n"},
      {"P1\n2 2\n0 1\n1 0", " # last row\n"},
      {raw_image(8, 1, 4), "\n# next page\n"},
      {plain(1000, 40, 5), "\n"},
      {raw_image(9, 3, 6), ""},
      {plain(40, 30, 7), "\r\n# the end\n"},
  };
}

// Each kind of descriptor the pages may come through: the descriptor the
// runs read, and a writer that feeds it the bytes and closes its own end.
struct Feed {
  int read_fd = -1;
  std::function<void(const std::vector<std::string>&)> write;
  bool seekable = false;
  bool terminal = false;
  int held = -1;  // the writer's end, left open until the runs are done
};

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

// A writer to fd of the pieces at once, or one at a time with a pause
// between them, so that a run finds a page only partly there.
std::function<void(const std::vector<std::string>&)> writer_to(int fd, bool paced,
                                                               bool close_after = true) {
  return [fd, paced, close_after](const std::vector<std::string>& pieces) {
    if (paced) {
      for (const std::string& piece : pieces) {
        write_all(fd, piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      write_all(fd, joined(pieces));
    }
    if (close_after) close(fd);
  };
}

Feed file_feed(const std::vector<std::string>& pieces) {
  int fd = open(write_file("pages.pbm", joined(pieces)).c_str(), O_RDONLY | O_CLOEXEC);
  return {fd, [](const std::vector<std::string>&) {}, true};
}

Feed pipe_feed(bool paced) {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {ends[0], writer_to(ends[1], paced)};
}

Feed fifo_feed() {
  std::string path = temp_dir() + "/pages.fifo";
  unlink(path.c_str());
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, writer_to(writer, true)};
}

Feed socket_feed() {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  return {ends[0], writer_to(ends[1], true)};
}

// A pseudo-terminal in raw mode: no line editing, no echo, every byte as it
// comes. The runs read its terminal side, as a program on a terminal does,
// and its master is written; or the other way round. The writer keeps its
// end open; once that is closed, reading the terminal side gives the end of
// the input, and reading the master fails with EIO.
Feed terminal_feed(bool runs_read_master) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  tcgetattr(terminal, &mode);
  cfmakeraw(&mode);
  tcsetattr(terminal, TCSANOW, &mode);
  int read_fd = runs_read_master ? master : terminal,
      write_fd = runs_read_master ? terminal : master;
  Feed feed{read_fd, writer_to(write_fd, true, false)};
  feed.terminal = true;
  feed.held = write_fd;
  return feed;
}

// What the descriptor holds now, without waiting for an end of input.
std::string read_waiting(int fd) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  char block[1 << 16];
  while (poll(&ready, 1, 500) > 0 && (ready.revents & POLLIN) != 0) {
    ssize_t n = read(fd, block, sizeof block);
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Every run masks its own page and leaves the rest exactly: on a file, the
// offset after the page and, for a plain one, its trailer; on any other
// descriptor, the byte after its last pixel, the next run passing over the
// trailer. A run at the end of the input says so and writes nothing: on a
// terminal whose master has closed too, while a master whose terminal side
// has closed fails with EIO.
TEST(Stream, EachRunTakesItsOwnPageOnEveryDescriptor) {
  std::vector<StreamPage> pages = mixed_pages();
  std::vector<std::string> pieces;
  for (const StreamPage& page : pages) pieces.push_back(page.image + page.trailer);
  std::vector<std::string> masks;
  for (const StreamPage& page : pages) masks.push_back(mask_of(page.image));
  const std::string announced =
      "bordermask: reading a PBM image from standard input (--help for usage)\n";
  signal(SIGPIPE, SIG_IGN);
  for (const char* kind :
       {"file", "pipe", "paced pipe", "fifo", "socket", "terminal", "terminal's master"}) {
    SCOPED_TRACE(kind);
    std::string name = kind;
    Feed feed = name == "file"         ? file_feed(pieces)
                : name == "pipe"       ? pipe_feed(false)
                : name == "paced pipe" ? pipe_feed(true)
                : name == "fifo"       ? fifo_feed()
                : name == "socket"     ? socket_feed()
                                       : terminal_feed(name != "terminal");
    ASSERT_GE(feed.read_fd, 0);
    std::thread writer(feed.write, pieces);
    off_t offset = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Result r = run({}, "", {.stdin_fd = feed.read_fd});
      EXPECT_EQ(r.status, 0) << "page " << i + 1 << ": " << r.err;
      EXPECT_EQ(r.err, feed.terminal ? announced : "");
      EXPECT_TRUE(r.out == masks[i]) << "page " << i + 1;
      bool plain = pages[i].image[1] == '1';
      off_t taken =
          static_cast<off_t>(pages[i].image.size() + (plain ? pages[i].trailer.size() : 0));
      if (feed.seekable) {
        EXPECT_EQ(lseek(feed.read_fd, 0, SEEK_CUR), offset + taken);
      }
      offset += static_cast<off_t>(pieces[i].size());
    }
    writer.join();
    if (feed.seekable) {
      expect_failure(run({}, "", {.stdin_fd = feed.read_fd}), end_of_stream);
    } else if (feed.terminal) {
      EXPECT_EQ(read_waiting(feed.read_fd), pages.back().trailer);
      close(feed.held);
      Result r = run({}, "", {.stdin_fd = feed.read_fd});
      // A terminal side that has hung up is no terminal to isatty(3) any more.
      expect_failure(r, name == "terminal" ? end_of_stream
                                           : announced +
                                                 "bordermask: standard input: read error: "
                                                 "Input/output error\n");
    } else {
      EXPECT_EQ(read_to_end(feed.read_fd), pages.back().trailer);
      feed.read_fd = -1;
    }
    if (feed.read_fd >= 0) close(feed.read_fd);
  }
}

// A named file has no next run: any byte after its first image but
// whitespace and comments is said to be lost, and the first is masked all
// the same. Standard input, a file or not, leaves the rest to the next run.
TEST(Input, NamedFileWithMoreImagesSaysSo) {
  const std::string more =
      "bordermask: book.pbm: more images follow the first; only the first is masked\n";
  struct Case {
    std::string after;
    bool warned;
  };
  for (const std::string& image : {square, raw_image(13, 5, 1)}) {
    for (const Case& c :
         {Case{"", false}, Case{"\n\n# the end\n  ", false}, Case{"#", false}, Case{square, true},
          Case{"\n# next\nP4\n8 1\n\x81", true}, Case{"x", true}}) {
      SCOPED_TRACE(image.substr(0, 2) + " then '" + c.after + "'");
      write_file("book.pbm", image + c.after);
      Result named = run({"-expand", "book.pbm"});
      EXPECT_EQ(named.status, 0);
      EXPECT_EQ(named.err, c.warned ? more : "");
      EXPECT_TRUE(named.out == run({"-expand"}, image).out);
      Result unnamed = run({"-expand"}, image + c.after);
      EXPECT_EQ(unnamed.err, "");
    }
  }
}

// A mask is binary: a terminal as standard output is refused before
// anything is read, and nothing reaches it. A file that cannot be opened is
// reported first.
TEST(Output, TerminalIsRefused) {
  Feed terminal = terminal_feed(false);
  int master = terminal.held;
  write_file("square.pbm", square);
  const std::string refused =
      "bordermask: standard output is a terminal; redirect it to a file or a pipe "
      "(bordermask scan.pbm > mask.pbm)\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"square.pbm"}, std::vector<std::string>{"-expand"}}) {
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    write_all(feed[1], square);
    close(feed[1]);
    Result r = run(args, "", {.stdin_fd = feed[0], .stdout_fd = terminal.read_fd});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    // Nothing was read: the image is still in the pipe.
    EXPECT_EQ(read_to_end(feed[0]), square);
  }
  EXPECT_EQ(read_waiting(master), "");
  expect_failure(run({"missing.pbm"}, "", {.stdout_fd = terminal.read_fd}),
                 "bordermask: missing.pbm: No such file or directory\n");
  close(terminal.read_fd);
  close(master);
}

// Whitespace and comments alone are no image, wherever they stand: a loop
// over a stream ends quietly after a last plain page whose trailer a pipe
// could not give back.
TEST(Stream, OnlyWhitespaceAndCommentsAreTheEnd) {
  for (const char* rest : {"\n", " \t\r\n\v\f", "# the end\n", "\n# one\n# two", "#"}) {
    expect_failure(run({}, rest), end_of_stream);
    expect_failure(run({}, rest, {.pipe_input = true}), end_of_stream);
  }
}

// Images that arrive whole through a pipe get the same masks as from files,
// wide and tall ones included.
TEST(Input, PipedImagesMatchFiles) {
  std::string wide = "P4 40000 3\n", tall = "P1 3 40000\n";
  for (int i = 0; i < 3 * 5000; ++i) wide += static_cast<char>(i % 7 == 0 ? 0xf0 : 0);
  for (int i = 0; i < 40000; ++i) tall += i % 11 == 5 ? "010\n" : "000\n";
  for (const std::string* image : {&wide, &tall}) {
    std::string path = write_file("image.pbm", *image);
    Result from_file = run({"-expand", path});
    Result from_pipe = run({"-expand"}, *image, {.pipe_input = true});
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_pipe.status, 0);
    EXPECT_EQ(from_pipe.out, from_file.out);
  }
}

// Every failure is one whole line: a long name keeps its reason, control
// characters in a name are escaped, and a program name that ends in '/' gives
// way to the tool's own.
TEST(Messages, WholeAndOnOneLine) {
  std::string deep;
  while (deep.size() < 1250) deep += "directory/";
  deep += "in.pbm";
  expect_failure(run({deep}), "bordermask: " + deep + ": No such file or directory\n");
  expect_failure(run({"two\nlines.pbm"}),
                 "bordermask: two\\nlines.pbm: No such file or directory\n");
  write_file("bad\x1b[1m\t.pbm", "P1 0 1\n");
  expect_failure(run({"bad\x1b[1m\t.pbm"}),
                 "bordermask: bad\\x1b[1m\\t.pbm: bad header: the width is 0\n");
  expect_failure(run({"missing.pbm"}, "", {.argv0 = "/usr/local/bin/"}),
                 "bordermask: missing.pbm: No such file or directory\n");
  expect_failure(run({"-x"}, "", {.argv0 = "tools/mask\n"}),
                 "mask\\n: unknown option '-x'\nusage: mask\\n [-expand] [pbmfile]\n");
  // The longest program name taken, all control characters: the usage line
  // stays whole however long its lead grows.
  std::string escaped;
  for (int i = 0; i < 255; ++i) escaped += "\\x01";
  expect_failure(run({"-x"}, "", {.argv0 = std::string(255, '\x01')}),
                 escaped + ": unknown option '-x'\nusage: " + escaped + " [-expand] [pbmfile]\n");
  // C1 controls outside UTF-8 are escaped (an 8-bit CSI drives terminals as
  // ESC [ does); valid UTF-8 is kept, C1 characters encoded in it included.
  expect_failure(run({"a\x9b"
                      "2Jb.pbm"}),
                 "bordermask: a\\x9b2Jb.pbm: No such file or directory\n");
  expect_failure(run({"\xc3\xa9t\xc3\xa9 \xe2\x82\xac.pbm"}),
                 "bordermask: \xc3\xa9t\xc3\xa9 \xe2\x82\xac.pbm: No such file or directory\n");
  // Every byte outside valid UTF-8 is escaped, a cut sequence's and a stray
  // Latin-1 letter's alike; so are C1 controls written in UTF-8 (c2 9b, a
  // CSI to a UTF-8 terminal), and a backslash is doubled, so that no two
  // names print alike.
  struct Printed {
    const char* name;
    const char* printed;
  };
  for (const Printed& c :
       {Printed{"cut\xe2\x82.pbm", "cut\\xe2\\x82.pbm"},
        Printed{"\xe9t\xe9.pbm", "\\xe9t\\xe9.pbm"},
        Printed{"a\xc2\x9b"
                "2Jb.pbm",
                "a\\xc2\\x9b2Jb.pbm"},
        Printed{"a\xc2\x85"
                "b.pbm",
                "a\\xc2\\x85b.pbm"},
        Printed{"\xc2\xa0nbsp.pbm", "\xc2\xa0nbsp.pbm"}, Printed{"a\\nb.pbm", "a\\\\nb.pbm"},
        // Characters that show as nothing, or reorder the line on a bidi
        // terminal, are escaped by code point: a zero-width space, a byte
        // order mark, a soft hyphen, the line and paragraph separators, a
        // right-to-left override, a tag.
        Printed{"sc\xe2\x80\x8b"
                "an.pbm",
                "sc\\u{200b}an.pbm"},
        Printed{"\xef\xbb\xbfscan.pbm", "\\u{feff}scan.pbm"},
        Printed{"sc\xc2\xad"
                "an.pbm",
                "sc\\u{ad}an.pbm"},
        Printed{"a\xe2\x80\xa8\xe2\x80\xa9"
                "b.pbm",
                "a\\u{2028}\\u{2029}b.pbm"},
        Printed{"gpj.\xe2\x80\xae"
                "pbm",
                "gpj.\\u{202e}pbm"},
        Printed{"a\xf3\xa0\x80\x81"
                "b.pbm",
                "a\\u{e0001}b.pbm"}}) {
    expect_failure(run({c.name}),
                   "bordermask: " + std::string(c.printed) + ": No such file or directory\n");
  }
  expect_failure(
      run({"-x"}, "",
          {.argv0 = "bm\xc2\x9b"
                    "2J"}),
      "bm\\xc2\\x9b2J: unknown option '-x'\nusage: bm\\xc2\\x9b2J [-expand] [pbmfile]\n");
  // "1 byte", not "1 bytes".
  write_file("short.pbm", "P4 8 1\n");
  expect_failure(run({"short.pbm"}),
                 "bordermask: short.pbm: the raster ends early: 1 byte needed, 0 there\n");
}

// An image read through a pipe gives the same mask as from a file.
TEST(Input, PipedInput) {
  Result r = run({}, square, {.pipe_input = true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, square_mask);
}

// Far less address space than the image needs: "out of memory", status 1
// and nothing written. The sanitizers reserve address space of their own, so
// this runs only in a plain build.
TEST(Memory, AddressSpaceFarBelowTheImage) {
#ifdef BORDERMASK_SANITIZED
  GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
#else
  std::string big = "P4 16384 16384\n" + std::string(2048 * 16384, '\0');
  write_file("big.pbm", big);
  // The image alone is 32 MiB, and its unfilled set as much again.
  for (const char* expand : {"-noexpand", "-expand"})
    expect_failure(run({expand, "big.pbm"}, "", {.address_space_kib = 48 << 10}),
                   "bordermask: out of memory\n");
#endif
}

// Every address-space limit from the least the tool starts with to more than
// the run needs, in small steps, with and without -expand, from a file and
// from a pipe: a run ends with its mask, or with exactly "out of memory".
// Never with an abort or another message.
TEST(Memory, EveryAddressSpaceLimitEndsCleanly) {
#ifdef BORDERMASK_SANITIZED
  GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
#else
  // A white page with black blocks and a frame of noise: the fill's stack
  // grows several times.
  const int side = 1200;
  std::string image = "P4 1200 1200\n";
  for (int r = 0; r < side; ++r)
    for (int b = 0; b < side / 8; ++b)
      image += static_cast<char>((r / 40 + b / 5) % 3 == 0 ? 0xff : (r * 31 + b * 7) % 5 == 0);
  write_file("sweep.pbm", image);
  // The least limit at which the tool gets as far as its command line.
  long start = 1024;
  while (run({"-x"}, "", {.address_space_kib = start}).err !=
         "bordermask: unknown option '-x'\n" + usage)
    start += 256;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"sweep.pbm"}, std::vector<std::string>{"-expand", "sweep.pbm"},
        std::vector<std::string>{"-expand"}}) {
    SCOPED_TRACE(args[0]);
    bool from_pipe = args.back() == "-expand";
    std::string expected = run(args, image, {.pipe_input = from_pipe}).out;
    ASSERT_FALSE(expected.empty());
    int successes = 0;
    for (long limit = start; successes < 4; limit += 128) {
      Result r = run(args, image, {.pipe_input = from_pipe, .address_space_kib = limit});
      SCOPED_TRACE(limit);
      if (r.status == 0) {
        ASSERT_EQ(r.out, expected);
        ++successes;
      } else {
        ASSERT_EQ(r.status, 1);
        ASSERT_EQ(r.err, "bordermask: out of memory\n");
        ASSERT_EQ(r.out, "");
      }
    }
  }
#endif
}

// A reader that goes away: the tool dies of SIGPIPE as filters do, or, when
// SIGPIPE is ignored, reports the broken pipe with status 1. Never status 0.
TEST(Output, PipeClosedEarly) {
  std::string big = "P4 4000 4000\n" + std::string(500 * 4000, '\0');
  for (const std::string* input : {&square, static_cast<const std::string*>(&big)}) {
    Result killed = run({}, *input, {.out = Out::broken_pipe});
    EXPECT_EQ(killed.status, 128 + SIGPIPE);
    Result told = run({}, *input, {.out = Out::broken_pipe, .ignore_sigpipe = true});
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(told.err, "bordermask: standard output: Broken pipe\n");
  }
}

// Pipes that the parent made non-blocking (as Node.js and some event loops
// hand them out), fed and drained slowly: the tool waits for each side and
// leaves the descriptors' flags as they were.
TEST(Descriptors, NonBlockingPipesAreWaitedFor) {
  std::string image = "P4 4000 1000\n";
  for (int i = 0; i < 500 * 1000; ++i) image += static_cast<char>(i % 13 == 0 ? 0x3c : 0);
  std::string expected = run({"-expand", write_file("slow.pbm", image)}).out;
  int feed[2], drain[2];
  ASSERT_EQ(pipe(feed), 0);
  ASSERT_EQ(pipe(drain), 0);
  std::string err_path = temp_dir() + "/stderr";
  pid_t child = fork();
  if (child == 0) {
    dup2(feed[0], 0);
    dup2(drain[1], 1);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    for (int fd : {feed[0], feed[1], drain[0], drain[1], err}) close(fd);
    for (int fd : {0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    execl(BORDERMASK_EXE, BORDERMASK_EXE, "-expand", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(feed[0]);
  close(drain[1]);
  signal(SIGPIPE, SIG_IGN);
  // The header and a few bytes, a pause, then the rest; the tool reads on.
  std::size_t first = 20;
  EXPECT_EQ(write(feed[1], image.data(), first), static_cast<ssize_t>(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (std::size_t done = first; done < image.size();) {
    ssize_t n = write(feed[1], image.data() + done, image.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(feed[1]);
  // A reader that is slow to start: the tool's first writes fill the pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string out = read_to_end(drain[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(err_path);
  EXPECT_EQ(slurp(err_path), "");
  EXPECT_TRUE(out == expected) << out.size() << " bytes written of " << expected.size();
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

// A raw or plain PBM image as text rows, '#' for black and '.' for white.
std::vector<std::string> picture(const std::string& pbm) {
  int cols = 0, rows = 0, length = 0;
  char magic[3] = {};
  if (std::sscanf(pbm.c_str(), "%2s %d %d%n", magic, &cols, &rows, &length) != 3) return {};
  std::vector<std::string> out(rows, std::string(cols, '.'));
  std::size_t row_bytes = (cols + 7) / 8, at = length + 1;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (at + r * row_bytes + c / 8 < pbm.size() &&
          (static_cast<unsigned char>(pbm[at + r * row_bytes + c / 8]) >> (7 - c % 8) & 1))
        out[r][c] = '#';
  return out;
}

// Every text picture in the README (a block whose first line names its
// columns "image", "mask" and "mask with -expand") is what the tool makes of
// its image column.
TEST(Readme, TextPicturesAreTheToolsOutput) {
  std::istringstream readme(slurp(README_PATH));
  std::vector<std::string> lines;
  for (std::string line; std::getline(readme, line);) lines.push_back(line);
  int pictures = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != "```" || lines[i + 1].rfind("image ", 0) != 0) continue;
    const std::string& head = lines[i + 1];
    std::size_t mask_at = head.find("mask"), expand_at = head.find("mask with -expand");
    std::vector<std::string> image, mask, expanded;
    for (std::size_t j = i + 2; j < lines.size() && lines[j] != "```"; ++j) {
      std::size_t width = lines[j].find(' ');
      image.push_back(lines[j].substr(0, width));
      mask.push_back(lines[j].substr(mask_at, width));
      expanded.push_back(lines[j].substr(expand_at, width));
    }
    ASSERT_FALSE(image.empty());
    std::string pbm =
        "P1 " + std::to_string(image[0].size()) + " " + std::to_string(image.size()) + "\n";
    for (const std::string& row : image)
      for (char c : row) pbm += c == '#' ? "1 " : "0 ";
    EXPECT_EQ(picture(run({}, pbm).out), mask) << "the README's mask, line " << i + 2;
    EXPECT_EQ(picture(run({"-expand"}, pbm).out), expanded)
        << "the README's mask with -expand, line " << i + 2;
    ++pictures;
  }
  EXPECT_GT(pictures, 0) << "no text picture found in " << README_PATH;
}

TEST(Whole, SampleImageGivesItsMask) {
  Result r = run({std::string(SAMPLES_DIR) + "/shapes.pbm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(std::string(SAMPLES_DIR) + "/shapes-mask.pbm"));
}

// Every file of the regression corpora (fuzzing seeds, cases the fuzzers
// found, hand-made hostile inputs) ends either with status 0 and a complete raw
// image, or with status 1, one message and nothing on standard output; and it
// ends within a few seconds.
TEST(Corpus, EveryFileEndsCleanly) {
  int files = 0;
  for (const char* dir : {CORPUS_DIRS}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string path = entry.path().string();
      SCOPED_TRACE(path);
      Result r = run({path}, "", {.seconds = 10});
      ++files;
      if (r.status == 0) {
        int cols = 0, rows = 0, length = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "P4\n%d %d\n%n", &cols, &rows, &length), 2);
        EXPECT_EQ(r.out.size(), length + static_cast<std::size_t>((cols + 7) / 8) * rows);
        // Nothing, or the one warning of a file that holds more images.
        if (!r.err.empty()) {
          EXPECT_EQ(r.err, "bordermask: " + path +
                               ": more images follow the first; only the first is masked\n");
        }
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // One line, or two where the second is the conversion hint that
        // other formats get; every line names the program.
        EXPECT_EQ(r.err.rfind("bordermask: ", 0), 0u) << r.err;
        std::size_t second = r.err.find('\n') + 1;
        if (second != r.err.size()) {
          EXPECT_EQ(r.err.rfind("bordermask: to convert it", second), second) << r.err;
        }
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.err.back(), '\n') << r.err;
      }
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
