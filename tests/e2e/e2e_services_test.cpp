// The services that start-up wires, seen from outside: string order and
// the text modes, trace lines, file names of ISO-8859-1 applets, files
// linked into the applet, and the catalog's progress texts.
#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

#include "e2e_fixture.h"
#include "run_process.h"

namespace {

const std::string kLatin1 = "\n.section 35 0";  // the applet's strings are ISO-8859-1

std::string call1(const std::string& command, const std::string& arg) {
  return "GETGLOBAL r0 k\"" + command + "\"\nLOADK r1 " + arg + "\nCALL r0 2 1\n";
}

// Prints 1 when `a op b` holds for two constants (op LT or LE), else 0.
std::string print_compare(const std::string& op, const std::string& a, const std::string& b) {
  static int n = 0;
  std::string yes = "yes" + std::to_string(++n), done = "done" + std::to_string(n);
  return "LOADK r1 " + a + "\nLOADK r2 " + b + "\n" + op + " 1 r1 r2\nJMP " + yes + "\nLOADK r3 k0\nJMP " + done +
         "\n" + yes + ": LOADK r3 k1\n" + done + ": GETGLOBAL r0 k\"consoleprint\"\nMOVE r1 r3\nCALL r0 2 1\n";
}

const std::string kAlpha = "k\"\\xCE\\xB1\\xCE\\xB2\"";  // two Greek letters
const std::string kDelta = "k\"\\xCE\\xB4\"";            // one, sorting after them by bytes

}  // namespace

TEST_F(qvE2ETest, LessThanCollatesInUtf8AndComparesBytesInIso88591) {
  const std::string compares = print_compare("LT", "k\"a\"", "k\"B\"") + print_compare("LT", "k\"B\"", "k\"a\"") +
                               print_compare("LE", "k\"B\"", "k\"a\"") + print_compare("LT", kAlpha, kDelta) +
                               print_compare("LT", kDelta, kAlpha);
  qvRunResult utf8 = run(quiet_run(assemble("utf8", e2e_applet(compares))));
  EXPECT_EQ(utf8.out, "1\n0\n1\n1\n0\n");
  EXPECT_EQ(utf8.err, "");
  qvRunResult latin1 = run(quiet_run(assemble("latin1", e2e_applet(compares, kLatin1))));
  EXPECT_EQ(latin1.out, "0\n1\n1\n1\n0\n");
  EXPECT_EQ(latin1.err, "");
}

TEST_F(qvE2ETest, SortWithoutFunctionFollowsCompareStr) {
  // t = {"b", "B", "a", "A"}; Sort(t); ConsolePrint(t[0] .. t[3]);
  // ConsolePrint(CompareStr(t[i], t[i + 1]) for the three neighbours)
  // (the table stays in r0, below every call's registers)
  std::string body =
      ".maxstack 12\nNEWTABLE r0 0 0\nSETTABLE r0 k0 k\"b\"\nSETTABLE r0 k1 k\"B\"\nSETTABLE r0 k2 k\"a\"\n"
      "SETTABLE r0 k3 k\"A\"\nGETGLOBAL r1 k\"sort\"\nMOVE r2 r0\nCALL r1 2 1\n"
      "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k0\nGETTABLE r3 r0 k1\nGETTABLE r4 r0 k2\n"
      "GETTABLE r5 r0 k3\nCALL r1 5 1\n";
  for (int i = 0; i < 3; i++) {
    std::string a = "k" + std::to_string(i), b = "k" + std::to_string(i + 1);
    body += "GETGLOBAL r1 k\"consoleprint\"\nGETGLOBAL r2 k\"comparestr\"\nGETTABLE r3 r0 " + a + "\nGETTABLE r4 r0 " +
            b + "\nCALL r2 3 2\nCALL r1 2 1\n";
  }
  qvRunResult r = run(quiet_run(assemble("sort", e2e_applet(body))));
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string sorted;
  std::getline(lines, sorted);
  EXPECT_EQ(sorted.size(), 7u) << r.out;
  for (const char* item : {"a", "A", "b", "B"}) EXPECT_NE(sorted.find(item), std::string::npos) << r.out;
  for (int i = 0; i < 3; i++) {
    double order = 0;
    EXPECT_TRUE(lines >> order) << r.out;
    EXPECT_LT(order, 0) << r.out;
  }
}

TEST_F(qvE2ETest, TraceLinesOfAnIso88591AppletAreUtf8LikeThePrintedText) {
  std::string body =
      "GETGLOBAL r0 k\"debugoutput\"\nLOADBOOL r1 1 0\nCALL r0 2 1\n" + call1("consoleprint", "k\"caf\\xE9\"");
  qvRunResult r = run(quiet_run(assemble("trace", e2e_applet(body, kLatin1))));
  EXPECT_NE(r.out.find("Now calling consoleprint() with arguments #1=(STRING)\"caf\xC3\xA9\" \n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "caf\xC3\xA9\n") << r.out;
  EXPECT_EQ(r.out.find("caf\xE9"), std::string::npos) << r.out;
}

TEST_F(qvE2ETest, Iso88591FileNamesReachTheDiskAsUtf8) {
  // StringToFile("written", "caf\xE9.txt"); ConsolePrint(FileToString("caf\xE9.txt"))
  std::string body =
      "GETGLOBAL r0 k\"stringtofile\"\nLOADK r1 k\"written\"\nLOADK r2 k\"caf\\xE9.txt\"\nCALL r0 3 1\n"
      "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"filetostring\"\nLOADK r2 k\"caf\\xE9.txt\"\nCALL r1 2 2\n"
      "CALL r0 2 1\n";
  qvRunResult r = run(quiet_run(assemble("names", e2e_applet(body, kLatin1))));
  EXPECT_EQ(r.out, "written\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/caf\xC3\xA9.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/caf\xE9.txt"));
}

TEST_F(qvE2ETest, ChangingIntoTheAppletDirectoryFromARemovedDirectoryNamesIt) {
  if (!qv_have_program("python3")) GTEST_SKIP() << "python3 starts the program in a removed directory";
  std::string app = assemble("app", e2e_applet(call1("consoleprint", "k\"ran\"")));
  std::string gone = make_dir("gone");
  // The launcher enters the directory, removes it and becomes the program.
  std::vector<std::string> args{"python3", "-c",
                                "import os, sys; os.chdir(sys.argv[1]); os.rmdir(sys.argv[1]); "
                                "os.execv(sys.argv[2], sys.argv[2:])",
                                gone, QV_PLAYER};
  std::vector<std::string> player = quiet_run(app);
  args.insert(args.end(), player.begin(), player.end());
  qvProcessOptions options;
  options.no_display = true;
  qvProcessResult r = qv_run_process(args, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nError: Error changing directory to " + dir_ + "!\n");
}

struct qvLinkedCase {
  const char* name;
  std::string body;
  std::string expected;
};

// Test listings show the case's name instead of its bytes.
void PrintTo(const qvLinkedCase& c, std::ostream* os) { *os << c.name; }

class qvLinkedFileTest : public qvE2ETest, public ::testing::WithParamInterface<qvLinkedCase> {};

// The applet carries "data.txt"; a host file of that name lies beside it.
TEST_P(qvLinkedFileTest, LinkedFileComesBeforeTheHostFile) {
  write_file("data.txt", "host file\n");
  std::string app =
      assemble("linked", e2e_applet(".maxstack 8\n" + GetParam().body, "\n.linkfile \"data.txt\" \"hello linked\""));
  qvRunResult r = run(quiet_run(app));
  EXPECT_EQ(r.out, GetParam().expected + "\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, qvLinkedFileTest,
    ::testing::Values(
        qvLinkedCase{"FileToString",
                     "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"filetostring\"\nLOADK r2 k\"data.txt\"\n"
                     "CALL r1 2 2\nCALL r0 2 1\n",
                     "hello linked"},
        qvLinkedCase{"OpenFileReadLine",
                     "GETGLOBAL r0 k\"openfile\"\nLOADK r1 k1\nLOADK r2 k\"data.txt\"\nCALL r0 3 1\n"
                     "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"readline\"\nLOADK r2 k1\nCALL r1 2 2\n"
                     "CALL r0 2 1\n",
                     "hello linked"},
        qvLinkedCase{"FileLines",
                     "GETGLOBAL r1 k\"filelines\"\nLOADK r2 k\"data.txt\"\nCALL r1 2 2\nCALL r1 1 2\n"
                     "GETGLOBAL r0 k\"consoleprint\"\nCALL r0 2 1\n",
                     "hello linked"},
        qvLinkedCase{"MD5",
                     "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"md5\"\nLOADK r2 k\"data.txt\"\nCALL r1 2 2\n"
                     "CALL r0 2 1\n",
                     "81d32e0bce09a3dd52d6434758804849"}),
    [](const ::testing::TestParamInfo<qvLinkedCase>& info) { return std::string(info.param.name); });

TEST_F(qvE2ETest, ProgressTextsComeFromTheCatalog) {
  // A text catalog holds one message a line: "fertig" is message 95.
  std::string catalog;
  for (int id = 0; id < 95; id++) catalog += "m" + std::to_string(id) + "\n";
  catalog += "fertig\n";
  make_dir("Catalogs/german");
  write_file("Catalogs/german/Quorvanta.catalog", catalog);
  std::string app = assemble("app", e2e_applet(call1("consoleprint", "k\"ran\"")));
  qvProcessOptions options;
  options.cwd = dir_;
  options.no_display = true;
  options.env = {"LANG=de_DE.UTF-8", "LC_ALL="};
  qvProcessResult r = qv_run_process({QV_PLAYER, app, "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"}, options);
  EXPECT_NE(r.out.find("app.qva...fertig\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
}

// Stored JSON from other writers may hold half a surrogate pair: high and
// low halves alike read as their own 3-byte code points, a pair as one
// 4-byte character ("default" is the built-in JSON serializer).
TEST_F(qvE2ETest, ReadTableTakesLoneSurrogates) {
  write_file("t.json", "{\"h\": \"\\ud800\", \"l\": \"\\udc00\", \"p\": \"\\ud83d\\ude00\"}");
  std::string body =
      ".maxstack 8\nGETGLOBAL r1 k\"openfile\"\nLOADK r2 k1\nLOADK r3 k\"t.json\"\nCALL r1 3 1\n"
      "GETGLOBAL r1 k\"readtable\"\nLOADK r2 k1\nNEWTABLE r3 0 0\nSETTABLE r3 k\"adapter\" k\"default\"\n"
      "CALL r1 3 2\nMOVE r0 r1\n"
      "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"h\"\nGETTABLE r3 r0 k\"l\"\nGETTABLE r4 r0 k\"p\"\n"
      "CALL r1 4 1\n";
  qvRunResult r = run(quiet_run(assemble("json", e2e_applet(body))));
  EXPECT_EQ(r.out, "\xED\xA0\x80 \xED\xB0\x80 \xF0\x9F\x98\x80\n");
  EXPECT_EQ(r.err, "");
}
