// The system library's information, catalog and preferences commands seen
// from outside: the command line the program was given, how the applet
// came, the catalog progress line, and a preferences file under HOME.
#include <filesystem>

#include "asm/qvapplet.h"
#include "asm/qvasm.h"
#include "e2e_fixture.h"
#include "run_process.h"
#include "runtime/applet/decl_records.h"

namespace {

namespace fs = std::filesystem;

// ConsolePrint of registers r1.. r<n> after a call that left them.
std::string print_regs(int first, int count) {
  std::string s = "GETGLOBAL r20 k\"consoleprint\"\n";
  for (int i = 0; i < count; i++) s += "MOVE r" + std::to_string(21 + i) + " r" + std::to_string(first + i) + "\n";
  return s + "CALL r20 " + std::to_string(count + 1) + " 1\n";
}

class qvSystemInfoE2E : public qvE2ETest {
 protected:
  // Runs the player with HOME, USER and LANG set for the case.
  qvProcessResult run_env(const std::vector<std::string>& args, const std::string& lang = "C") {
    return run_program(QV_PLAYER, args, lang);
  }
  // The same with another program (a player with an applet linked in).
  qvProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& lang) {
    qvProcessOptions o;
    o.cwd = dir_;
    o.env = {"HOME=" + dir_, "USER=tester", "LANG=" + lang};
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return qv_run_process(argv, o);
  }
};

// t, n, one = GetCommandLine(); ConsolePrint(n, one, t[0].arg, t[0].param,
// t[1].arg, t[1].param)
const std::string kCommandLine =
    ".maxstack 30\n"
    "GETGLOBAL r0 k\"getcommandline\"\nCALL r0 1 4\n"
    "GETTABLE r3 r0 k0\nGETTABLE r4 r3 k\"arg\"\nGETTABLE r5 r3 k\"param\"\n"
    "GETTABLE r6 r0 k1\nGETTABLE r7 r6 k\"arg\"\nGETTABLE r8 r6 k\"param\"\n"
    "MOVE r3 r1\nMOVE r6 r2\n" +
    print_regs(3, 1) + print_regs(6, 1) + print_regs(4, 2) + print_regs(7, 2);

TEST_F(qvSystemInfoE2E, CommandLineHandsOnTheOptionsTheProgramDoesNotKnow) {
  std::string app = assemble("app", e2e_applet(kCommandLine));
  qvProcessResult r = run_env({app, "-QUIET", "-NOSOUND", "-foo", "bar", "-baz"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n1\nfoo bar\nbaz \n");
}

TEST_F(qvSystemInfoE2E, CommandLineWithoutUnknownOptionsIsEmpty) {
  std::string body =
      ".maxstack 30\nGETGLOBAL r0 k\"getcommandline\"\nCALL r0 1 4\n"
      "GETGLOBAL r3 k\"tableitems\"\nMOVE r4 r0\nCALL r3 2 2\n" +
      print_regs(3, 1) + print_regs(1, 2);
  qvProcessResult r = run_env({assemble("app", e2e_applet(body)), "-QUIET", "-NOSOUND"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n0 1\n");
}

const std::string kProgramInfo = ".maxstack 30\nGETGLOBAL r0 k\"getprograminfo\"\nCALL r0 1 4\n" + print_regs(0, 3);

TEST_F(qvSystemInfoE2E, ProgramInfoOfAPlainApplet) {
  std::string app = assemble("app", e2e_applet(kProgramInfo));
  qvProcessResult r = run_env({app, "-QUIET", "-NOSOUND"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 " + app + " " + fs::canonical(QV_PLAYER).string() + "\n");
}

TEST_F(qvSystemInfoE2E, ProgramInfoOfALinkedProgram) {
  std::string app = assemble("app", e2e_applet(kProgramInfo));
  std::string program = make_dir("bin") + "/linked";
  qvRunResult link = e2e_run(QV_QVASM, {"--link", QV_PLAYER, app, "-o", program}, dir_);
  ASSERT_EQ(link.status, 0) << link.err;
  qvProcessOptions o;
  o.cwd = dir_;
  qvProcessResult r = qv_run_process({program, "-QUIET", "-NOSOUND"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 " + program + " Nil\n");
}

TEST_F(qvSystemInfoE2E, FileArgumentAsTypedAndAbsolute) {
  std::string body =
      ".maxstack 30\nGETGLOBAL r0 k\"getfileargument\"\nCALL r0 1 2\n"
      "GETGLOBAL r1 k\"getfileargument\"\nLOADBOOL r2 1 0\nCALL r1 2 2\n" +
      print_regs(0, 2);
  assemble("app", e2e_applet(body));
  qvProcessResult r = run_env({"app.qva", "-QUIET", "-NOSOUND"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "app.qva " + fs::canonical(dir_).string() + "/app.qva\n");
}

TEST_F(qvSystemInfoE2E, MissingCatalogSaysFailedWhenNotQuiet) {
  std::string body =
      ".maxstack 30\nGETGLOBAL r0 k\"opencatalog\"\nLOADK r1 k\"none.catalog\"\nCALL r0 2 1\n"
      "GETGLOBAL r0 k\"getcatalogstring\"\nLOADK r1 k1\nLOADK r2 k\"x\"\nCALL r0 3 2\n" +
      print_regs(0, 1);
  qvProcessResult r = run_env({assemble("app", e2e_applet(body)), "-NOSOUND"}, "de_DE.UTF-8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Opening catalog none.catalog...failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nx\n"), std::string::npos) << r.out;
}

TEST_F(qvSystemInfoE2E, CatalogStringsInTheUsersLanguage) {
  write_file("Catalogs/german/app.catalog", "Null\nEins\n");
  std::string body =
      ".maxstack 30\nGETGLOBAL r0 k\"opencatalog\"\nLOADK r1 k\"app.catalog\"\nCALL r0 2 1\n"
      "GETGLOBAL r0 k\"getcatalogstring\"\nLOADK r1 k1\nLOADK r2 k\"x\"\nCALL r0 3 2\n" +
      print_regs(0, 1);
  std::string app = assemble("app", e2e_applet(body));
  // The catalog stays open to the end of the run, which closes it
  // (LeakSanitizer would fail the run otherwise).
  qvProcessResult german = run_env({app, "-QUIET", "-NOSOUND"}, "de_DE.UTF-8");
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.out, "Eins\n");
  EXPECT_EQ(run_env({app, "-QUIET", "-NOSOUND"}, "C").out, "x\n");
}

// The catalog file linked into the applets below.
const std::string kLinkedCatalog = "Null\nEins\n";

qvAsmDirEntry tree_file(const char* name, int32_t offset, size_t size) {
  return {.name = name, .directory = false, .offset = offset, .size = static_cast<int32_t>(size), .children = {}};
}
qvAsmDirEntry tree_dir(const char* name, std::vector<qvAsmDirEntry> children) {
  return {.name = name, .directory = true, .offset = 0, .size = 0, .children = std::move(children)};
}

// ConsolePrint(GetCatalogString(0, "x"), GetCatalogString(1, "y"))
const std::string kCatalogStrings =
    ".maxstack 30\nGETGLOBAL r0 k\"getcatalogstring\"\nLOADK r1 k0\nLOADK r2 k\"x\"\nCALL r0 3 2\n"
    "GETGLOBAL r1 k\"getcatalogstring\"\nLOADK r2 k1\nLOADK r3 k\"y\"\nCALL r1 3 2\n" +
    print_regs(0, 2) + "RETURN r0 1\n";

class qvLinkedCatalogE2E : public qvSystemInfoE2E {
 protected:
  // Writes `name`: an applet with a catalog declaration without a name,
  // linked with the tree that `tree` makes from the offset of the catalog
  // file's bytes, and a chunk printing catalog strings 0 and 1.
  std::string pack(const std::string& name, std::vector<qvAsmDirEntry> (*tree)(int32_t offset)) {
    qvAppletPacker p;
    qvasm_put_version(p, 9, 1);
    qvAsmDecl catalog;
    catalog.kind = RT_DECL_CATALOG;
    catalog.tree = tree(qvasm_pool_add(p, kLinkedCatalog));
    qvasm_put_decls(p, {catalog, e2e_hidden_display()});
    qvasm_put_chunk(p, qvasm_bytes(kCatalogStrings));
    const std::vector<uint8_t> image = qvasm_applet_image(p);
    return write_file(name, std::string(image.begin(), image.end()));
  }
};

// The declaration opens the first catalog file of its tree (depth-first,
// after a file of another kind), and the reader takes it from the user's
// language's folder of the same tree; the run's end closes it
// (LeakSanitizer would fail the run otherwise).
TEST_F(qvLinkedCatalogE2E, UnnamedDeclarationReadsTheTreesCatalog) {
  const std::string app = pack("linked.qva", [](int32_t offset) {
    return std::vector<qvAsmDirEntry>{tree_file("readme.txt", offset, 4),
                                      tree_dir("german", {tree_file("app.catalog", offset, kLinkedCatalog.size())})};
  });
  qvProcessResult german = run_env({app, "-QUIET", "-NOSOUND"}, "de_DE.UTF-8");
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.err, "");
  EXPECT_EQ(german.out, "Null Eins\n");
  // Linked into the program, the applet and its tree start further on in
  // the file.
  const std::string program = make_dir("bin") + "/linked";
  qvRunResult link = e2e_run(QV_QVASM, {"--link", QV_PLAYER, app, "-o", program}, dir_);
  ASSERT_EQ(link.status, 0) << link.err;
  qvProcessResult linked = run_program(program, {"-QUIET", "-NOSOUND"}, "de_DE.UTF-8");
  EXPECT_EQ(linked.err, "");
  EXPECT_EQ(linked.out, "Null Eins\n");
  // An English user has no catalog: the defaults.
  qvProcessResult english = run_env({app, "-QUIET", "-NOSOUND"}, "C");
  EXPECT_EQ(english.err, "");
  EXPECT_EQ(english.out, "x y\n");
}

// Without a catalog file in the tree nothing is opened, so no progress
// line appears even in a run that is not quiet.
TEST_F(qvLinkedCatalogE2E, UnnamedDeclarationWithoutACatalogIsSkipped) {
  const std::string app = pack("none.qva", [](int32_t offset) {
    return std::vector<qvAsmDirEntry>{tree_dir("german", {tree_file("app.txt", offset, kLinkedCatalog.size())})};
  });
  qvProcessResult r = run_env({app, "-NOSOUND"}, "de_DE.UTF-8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("Opening catalog"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("x y\n"), std::string::npos) << r.out;
}

TEST_F(qvSystemInfoE2E, PreferencesLiveUnderHome) {
  // SavePrefs({a = 7}); u = {}; LoadPrefs(u); ConsolePrint(u.a)
  std::string save = ".maxstack 30\nGETGLOBAL r0 k\"saveprefs\"\nNEWTABLE r1 0 0\nSETTABLE r1 k\"a\" k7\nCALL r0 2 1\n";
  std::string load =
      ".maxstack 30\nGETGLOBAL r0 k\"loadprefs\"\nNEWTABLE r1 0 0\nCALL r0 2 1\n"
      "GETTABLE r2 r1 k\"a\"\n" +
      print_regs(2, 1);
  const std::string id = " \n.identifier \"com.example.prefs\"";
  qvProcessResult r = run_env({assemble("save", e2e_applet(save, id)), "-QUIET", "-NOSOUND"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ + "/.quorvantix/preferences/com.example.prefs"));
  r = run_env({assemble("load", e2e_applet(load, id)), "-QUIET", "-NOSOUND"});
  EXPECT_EQ(r.out, "7\n") << r.err;
}

}  // namespace
