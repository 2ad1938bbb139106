// The whole run in-process with libraries of the test's own: registration
// order and failure, and the exit status that the normal end carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asm/qvapplet.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "runtime/startup/startup.h"
#include "support/temp_dir.h"
#include "vm/vm.h"

namespace {

// The log of registrations in call order. The stubs push fixed labels, so reg_later logs
// "graphics" whichever slot it is put in.
std::vector<std::string> registered;

// Ends a script the orderly way: the exit code is stored first, then the abort word and
// ERR_USERABORT stop the run. The run then returns 7 and prints no error.
int32_t quit(qvVmState*) {
  rt_set_exit_code(7);
  vm_words.abort.store(1);
  return ERR_USERABORT;
}

// The null pair ends the table. The scripts fetch this command as "quit", in lower case.
const qvCommandEntry quit_table[] = {{"Quit", quit}, {nullptr, nullptr}};

int32_t reg_first(qvVmState* L) {
  registered.push_back("string");
  vm_register_library(L, nullptr, quit_table, 0);
  return 0;
}
// Logs before it fails, so the log proves that it was called.
int32_t reg_failing(qvVmState*) {
  registered.push_back("math");
  return ERR_MEM;
}
int32_t reg_later(qvVmState*) {
  registered.push_back("graphics");
  return 0;
}

// What the declared resources' commands received.
std::vector<std::string> calls;
// Joins the arguments into one text with commas, such as "3,data.txt,1005". A table is logged as
// "{table}", since it has no text of its own. Stack positions count from 1.
int32_t record_call(qvVmState* L) {
  std::string text;
  for (int i = 1; i <= vm_get_top(L); i++) {
    if (i > 1) text += ",";
    text += vm_type_of(L, i) == VM_TTABLE ? "{table}" : vm_to_string(L, i);
  }
  calls.push_back(text);
  return 0;
}
const qvCommandEntry resource_table[] = {
    {"OpenFile", record_call}, {"CreateKeyDown", record_call}, {"OpenMusic", record_call}, {nullptr, nullptr}};
int32_t reg_resources(qvVmState* L) {
  vm_register_library(L, nullptr, resource_table, 0);
  return 0;
}

// Takes the name from the fixed order, so entry and position agree. A null function makes an entry
// that registers nothing.
qvLibraryEntry table_with(int32_t (*second)(qvVmState*), int index) {
  (void)index;
  return {rt_library_order[index], second, nullptr, nullptr};
}

class StartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    registered.clear();
    calls.clear();
    // Kept before the run, because loading an applet changes the current directory and TearDown
    // has to go back.
    start_dir_ = std::filesystem::current_path();
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    for (int i = 0; i < RT_LIBRARY_COUNT; i++) libraries_[i] = table_with(nullptr, i);
  }
  void TearDown() override {
    // The runtime keeps pointers into the table it was given, and libraries_ ends with the
    // fixture, so the table is withdrawn here.
    rt_set_libraries(nullptr, 0);
    rt_reset_startup_state();
    rt_reset_run_options();
    rt_reset_registries();
    rt_reset_vm_services();
    vm_services_reset();
    vm_words_reset();
    // The loader changed into the applet's directory.
    std::filesystem::current_path(start_dir_);
    // Comes after the change back, so the process is not left standing in a deleted directory.
    tmp_.remove();
  }
  // Puts the header in front of the body and a final RETURN behind it, so a test writes only the
  // lines it cares about. The check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::string applet(const std::string& body) {
    std::vector<uint8_t> bytes;
    bool is_applet = false;
    std::string error;
    EXPECT_EQ(
        qvasm_assemble_applet(".applet\n.source \"main\"\n" + body + "\nRETURN r0 1\n", bytes, &is_applet, &error), 0)
        << error;
    std::string path = dir_ + "/app.qva";
    // The stream is a temporary: it is flushed and closed at the end of the statement, before the
    // path is handed to a run.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Runs with the fixture's 25 entries unless a table is given.
  int run(const std::string& path, std::string* out, const qvLibraryEntry* table = nullptr, int count = 0) {
    if (table != nullptr)
      rt_set_libraries(table, count);
    else
      rt_set_libraries(libraries_, RT_LIBRARY_COUNT);
    // -PRINTERROR matters to the tests, which compare the error text captured from standard
    // output.
    std::vector<std::string> args = {"quorvanta", path, "-QUIET", "-PRINTERROR", "-NOSOUND"};
    // These pointers lead into the strings of args, which must outlive the call. The closing null
    // follows main's convention and is not counted in argc.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = rt_run(static_cast<int>(args.size()), argv.data());
    *out = testing::internal::GetCapturedStdout();
    return status;
  }

  qvTempDir tmp_;
  std::string dir_;
  std::filesystem::path start_dir_;
  qvLibraryEntry libraries_[RT_LIBRARY_COUNT];
};

}  // namespace

// The script would end with status 7, so the 0 shows that it never ran. A failed start is visible
// in the output only, not in the status.
TEST_F(StartupRun, AFailingRegistrationStopsTheLaterOnes) {
  libraries_[0].reg = reg_first;
  libraries_[1].reg = reg_failing;
  libraries_[2].reg = reg_later;
  std::string out;
  EXPECT_EQ(run(applet("GETGLOBAL r0 k\"quit\"\nCALL r0 1 1"), &out), 0);
  EXPECT_EQ(registered, (std::vector<std::string>{"string", "math"}));
  EXPECT_EQ(out, "\nError: Out of memory!\n");
}

// Slot 1 has no function and is passed over without an error.
TEST_F(StartupRun, TheNormalEndCarriesTheExitCode) {
  libraries_[0].reg = reg_first;
  libraries_[2].reg = reg_later;
  std::string out;
  EXPECT_EQ(run(applet("GETGLOBAL r0 k\"quit\"\nCALL r0 1 1"), &out), 7);
  EXPECT_EQ(registered, (std::vector<std::string>{"string", "graphics"}));
  EXPECT_EQ(out, "");
  // A clean end without End gives 0; so does an error.
  rt_reset_startup_state();
  EXPECT_EQ(run(applet("LOADK r0 k1"), &out), 0);
  EXPECT_EQ(run(applet("GETGLOBAL r0 k\"absent\"\nCALL r0 1 1"), &out), 0);
  // Looks only for the missing name, so the wording of the message is free to change.
  EXPECT_NE(out.find("absent"), std::string::npos) << out;
}

TEST_F(StartupRun, DeclaredResourcesAreCreatedByTheirCommands) {
  // The commands are found by name, so the slot that registers them does not matter.
  libraries_[5].reg = reg_resources;
  std::string out;
  std::string decls =
      ".decl file 3 file=\"data.txt\"\n"
      ".decl keydown 4 file=\"ESC\"\n"
      ".decl music 5 file=\"song.mod\" loader=\"mine\"\n"
      ".decl warning 0 file=\"100% sure\"\n";
  // A warning calls no command and is printed as it stands. Its "% s" would be taken for a
  // conversion if the text were used as a format.
  EXPECT_EQ(run(applet(decls + "LOADK r0 k1"), &out), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"3,data.txt,1005", "4,ESC", "5,song.mod,{table}"}));
  EXPECT_EQ(out, "*** WARNING 100% sure ***\n");

  // A declaration whose command is not in the program stops the start.
  calls.clear();
  // resource_table has no command for samples, so this declaration fails before the script starts.
  EXPECT_EQ(run(applet(".decl sample 1 file=\"a.wav\" line=9\nLOADK r0 k1"), &out), 0);
  EXPECT_EQ(out, "\nError: This feature is currently not supported on this platform!\n");
}

TEST_F(StartupRun, ListedLibrariesRegisterInTheFixedOrder) {
  // Listed backwards and with only two of the 25: still "string" first.
  const qvLibraryEntry listed[] = {{"graphics", reg_later, nullptr, nullptr}, {"string", reg_first, nullptr, nullptr}};
  std::string out;
  EXPECT_EQ(run(applet("GETGLOBAL r0 k\"quit\"\nCALL r0 1 1"), &out, listed, 2), 7);
  EXPECT_EQ(registered, (std::vector<std::string>{"string", "graphics"}));
  EXPECT_EQ(rt_find_library("math"), nullptr);
  // The lookup returns the caller's own entry and not a copy, so a table must live as long as it
  // is installed.
  EXPECT_EQ(rt_find_library("string"), &listed[1]);
}

// Kinds without a command lie between those that have one, as 12 does between 10 and 13. They give
// null, as does a number below the range.
TEST(StartupOrder, DeclarationCommandsByKind) {
  EXPECT_STREQ(rt_decl_command_name(0), "LoadBGPic");
  EXPECT_STREQ(rt_decl_command_name(8), "OpenFile");
  EXPECT_STREQ(rt_decl_command_name(10), "CreateDisplay");
  EXPECT_EQ(rt_decl_command_name(12), nullptr);
  EXPECT_STREQ(rt_decl_command_name(13), "CreateMenu");
  EXPECT_EQ(rt_decl_command_name(14), nullptr);
  EXPECT_EQ(rt_decl_command_name(17), nullptr);
  EXPECT_STREQ(rt_decl_command_name(21), "CreatePalette");
  EXPECT_EQ(rt_decl_command_name(22), nullptr);
  EXPECT_EQ(rt_decl_command_name(-1), nullptr);
}

TEST(StartupOrder, LibrariesInTheirFixedOrders) {
  EXPECT_STREQ(rt_library_order[0], "string");
  EXPECT_STREQ(rt_library_order[7], "system");
  EXPECT_STREQ(rt_library_order[24], "arexx");
  // Only 20 of the 25 libraries appear in the order of freeing, which is a list of its own and not
  // the registration order reversed.
  EXPECT_EQ(rt_library_free_count, 20);
  EXPECT_STREQ(rt_library_free_order[0], "display");
  EXPECT_STREQ(rt_library_free_order[19], "sound");
}

namespace {
// Sets the name before returning the code; the message is put together from both.
int32_t failing_open(qvVmState*) {
  rt_set_error_name("data.txt");
  return ERR_READFILE;
}
const qvCommandEntry failing_table[] = {{"OpenFile", failing_open}, {nullptr, nullptr}};
int32_t reg_failing_open(qvVmState* L) {
  vm_register_library(L, nullptr, failing_table, 0);
  return 0;
}
}  // namespace

TEST_F(StartupRun, AFailingDeclarationNamesItsCommandAndLine) {
  libraries_[5].reg = reg_failing_open;
  std::string out;
  EXPECT_EQ(run(applet(".decl file 3 file=\"data.txt\" line=9\nLOADK r0 k1"), &out), 0);
  EXPECT_EQ(out, "\nError: Cannot read file data.txt !\n");
  // The position outlives the run. It comes from the declaration, with the command chosen by its
  // kind and the line from line=9, as no script line was running.
  EXPECT_STREQ(rt_error_position().command, "OpenFile");
  EXPECT_EQ(rt_error_position().line, 9);
}
