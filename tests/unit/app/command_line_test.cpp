// The program's own command line, run as a process: what reaches standard output and
// standard error, and the exit status, before any browser starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/browser_args.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args` (already quoted for the shell) in an empty environment
// whose home is `home`.
Outcome run_program(const std::string& args, const std::filesystem::path& home) {
  const auto err_file = home / "stderr.txt";
  std::string cmd = "env -i NO_COLOR=1 HOME='" + home.string() + "' " VELKO_BIN_DIR "/velko " + args + " 2>'" +
                    err_file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  Outcome r;
  if (!p) return r;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream f(err_file);
  std::stringstream ss;
  ss << f.rdbuf();
  r.err = ss.str();
  return r;
}

TEST(CommandLine, VersionHelpAndRefusalsExitBeforeStartUp) {
  TempDir home;
  struct Case {
    const char* args;
    int status;
    std::string out;       // exact
    const char* err_part;  // nullptr: empty
  } cases[] = {
      {"--version", 0, "velko " + std::string(kVersion) + "\n", nullptr},
      {"'hello world'", 2, "", "velko: \"hello world\" nem webcím"},
      {"https://example.com/ weather", 2, "", "velko: \"weather\" nem webcím"},
      {"--bogus", 2, "", "velko: ismeretlen kapcsoló: --bogus"},
      {"--version --help", 2, "", "csak egyedül állhat"},
      {"''", 2, "", "velko: \"\" nem webcím"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run_program(c.args, home.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.err_part) {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  Outcome help = run_program("--help", home.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Használat: velko ", 0), 0u) << help.out;
  EXPECT_EQ(help.out.find('\n'), help.out.size() - 1) << "one line";
  EXPECT_EQ(help.err, "");
  // None of these made a profile: they end before start-up.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "velko"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local"));
}

}  // namespace
}  // namespace velko
