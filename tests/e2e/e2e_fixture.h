// Running the real program: a fresh temporary directory per test, applets
// assembled there with qvasm, the program started with stdin from
// /dev/null and its output, error output and exit status collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/qvapplet.h"
#include "temp_dir.h"

struct qvRunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The options every run takes unless the case is about them.
inline const std::vector<std::string> kQuietArgs = {"-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"};

// Starts `program` with `args` in `cwd`; with a non-empty `path` the
// program is looked up through that PATH (as a shell would).
qvRunResult e2e_run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& path = "");
// The same, sending `signal` to the program once the file `when` exists.
qvRunResult e2e_run_signalled(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                              int signal, const std::string& when);

class qvE2ETest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes text to a file of the test directory; returns its path.
  std::string write_file(const std::string& name, const std::string& text);
  // Assembles `source` into `<name>.qva`; returns its path.
  std::string assemble(const std::string& name, const std::string& source);
  // Runs the player in the test directory.
  qvRunResult run(const std::vector<std::string>& args);
  // The names in a directory (without "." and "..").
  static std::vector<std::string> list_dir(const std::string& dir);
  std::string make_dir(const std::string& name);

  qvTempDir tmp_;
  std::string dir_;
};

// Display 1 declared hidden: an applet with it opens no window and needs
// no X server.
qvAsmDecl e2e_hidden_display();

// An applet whose main chunk is `body`, with display 1 declared hidden,
// the source "main" and its lines 1-100 mapped to the file "main" (so
// errors report "main:N").
std::string e2e_applet(const std::string& body, const std::string& directives = "");

// Runs the program's entry inside the test process with these arguments
// (the program name first) and moves back to the current directory after
// it; returns the entry's result.
int e2e_run_in_process(std::vector<std::string> args);

// The program's arguments for running `applet` quietly.
inline std::vector<std::string> quiet_run(const std::string& applet) {
  std::vector<std::string> args{applet};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  return args;
}
