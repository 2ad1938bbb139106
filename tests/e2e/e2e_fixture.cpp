/*
 * Starts the player and the assembler as child processes and turns their results into qvRunResult.
 * Both e2e_run variants fill in their options and hand over to run_with, which adds the shared
 * ones. SetUp has to set dir_ before assemble, run or make_dir build on it; a typical test
 * assembles text made by e2e_applet and passes the returned path to run. e2e_run_in_process calls
 * the entry directly instead, so that run shares the test process's working directory.
 */
#include "e2e_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_process.h"
#include "runtime/applet/decl_records.h"

namespace {

qvRunResult run_with(const std::string& program, const std::vector<std::string>& args, qvProcessOptions options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // No display: nothing in these runs may need one.
  options.no_display = true;
  qvProcessResult r = qv_run_process(argv, options);
  return {r.status, std::move(r.out), std::move(r.err)};
}

}  // namespace

qvRunResult e2e_run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& path) {
  qvProcessOptions options;
  options.cwd = cwd;
  options.path = path;
  return run_with(program, args, options);
}

qvRunResult e2e_run_signalled(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                              int signal, const std::string& when) {
  qvProcessOptions options;
  options.cwd = cwd;
  options.signal = signal;
  options.signal_when = when;
  return run_with(program, args, options);
}

void qvE2ETest::SetUp() {
  ASSERT_FALSE(tmp_.path.empty());
  dir_ = tmp_.path;
}

void qvE2ETest::TearDown() { tmp_.remove(); }

std::string qvE2ETest::write_file(const std::string& name, const std::string& text) { return tmp_.write(name, text); }

std::string qvE2ETest::assemble(const std::string& name, const std::string& source) {
  std::string src = write_file(name + ".qvs", source);
  std::string out = dir_ + "/" + name + ".qva";
  qvRunResult r = e2e_run(QV_QVASM, {src, "-o", out}, dir_);
  // EXPECT rather than ASSERT, which needs a void function; the path is returned even after a
  // failure.
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

qvRunResult qvE2ETest::run(const std::vector<std::string>& args) { return e2e_run(QV_PLAYER, args, dir_); }

std::vector<std::string> qvE2ETest::list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

std::string qvE2ETest::make_dir(const std::string& name) {
  std::string path = dir_ + "/" + name;
  // An existing directory is no error, so a test may ask for the same name repeatedly.
  std::filesystem::create_directories(path);
  return path;
}

qvAsmDecl e2e_hidden_display() {
  qvAsmDecl display;
  display.kind = RT_DECL_DISPLAY;
  display.id = 1;
  display.display.flags = 0x800;
  return display;
}

// The directives are glued straight onto ".applet": " compressed" extends that line, while text
// starting with a newline, such as "\n.decl ...", opens lines of its own.
std::string e2e_applet(const std::string& body, const std::string& directives) {
  return ".applet" + directives +
         "\n"
         ".display 1 flags=0x800\n"
         ".section 27 0 0 0 1  0 0 0 1  0 0 0 100  0 0 0 0  \"main\" 0 \"main\" 0\n"
         ".source \"main\"\n" +
         body + "\nRETURN r0 1\n";
}

// The program's entry (src/main.cpp, built into the tests under this name).
int qv_program_main(int argc, char** argv);

int e2e_run_in_process(std::vector<std::string> args) {
  // The pointers refer into args, which this function owns by value, so they stay valid and
  // writable during the call. The closing null is not counted in argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The run moves into the applet's directory, which goes with the test.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
  const int result = qv_program_main(static_cast<int>(args.size()), argv.data());
  // If the process stayed in a directory that is then deleted, a later getcwd would fail.
  if (chdir(cwd) != 0) return -1;
  return result;
}
