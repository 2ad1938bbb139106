// StringRequest through the platform's own requesters, with GTK not bound:
// the question goes to the console and the answer comes from standard
// input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "libs/system/lib_system.h"
#include "libs/system/library_services.h"
#include "libs/system/system_requesters.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/platform_services.h"
#include "runtime/registry/registry.h"
#include "support/command_call.h"
#include "support/library_stack.h"
#include "vm/vm.h"

namespace {

// Swaps the process's standard input for a pipe with a prepared line and its standard output for a
// temporary file, makes one StringRequest call, and puts both back before checking the results.
TEST(ConsoleRequester, StringRequestReadsTheAnswerFromStandardInput) {
  os_unbind_optional_libraries();
  os_services_reset();
  vm_words_reset();
  rt_reset_registries();
  lib_services_reset();
  qvCommandCall cc;
  qvLibraryStack libs;
  ASSERT_EQ(libs.add(cc, {"system"}), 0);

  std::fflush(stdout);
  const int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The six bytes fit into the pipe, so this write needs no reader yet; closing the write end then
  // gives end of file after the line.
  ASSERT_EQ(write(fds[1], "hello\n", 6), 6);
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  FILE *captured = std::tmpfile();
  dup2(fileno(captured), STDOUT_FILENO);
  qvCallResult r = cc.call("StringRequest", "Title", "Your name?");
  // Text still buffered must go to the temporary file before descriptor 1 is the real output
  // again.
  std::fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_in, STDIN_FILENO);
  close(saved_out);
  close(saved_in);
  std::fclose(captured);

  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.str(0), "hello");
  EXPECT_TRUE(r[1].boolean_value());
  libs.free_all();
  rt_reset_registries();
}

}  // namespace
