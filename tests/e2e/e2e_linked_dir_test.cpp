// Directories linked into an applet, opened by the preload from their
// declarations, listed and read by a script in the real program (built
// with the leak checker: a leak makes the error output non-empty).
#include <fstream>
#include <iterator>

#include "asm/qvapplet.h"
#include "asm/qvasm.h"
#include "e2e_fixture.h"
#include "quorvanta/error_codes.h"
#include "run_process.h"
#include "runtime/applet/decl_records.h"

namespace {

const std::string kLinkedBytes = "linked file bytes\n";

// Prints the fields of NextDirectoryEntry(1).
std::string print_next_entry(const char* second_field) {
  return "GETGLOBAL r0 k\"nextdirectoryentry\"\nLOADK r1 k1\nCALL r0 2 2\n"
         "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"name\"\nGETTABLE r3 r0 k\"" +
         std::string(second_field) + "\"\nGETTABLE r4 r0 k\"flags\"\nCALL r1 4 1\n";
}

const std::string kBody =
    ".maxstack 20\n" + print_next_entry("size") + print_next_entry("type") +
    // ConsolePrint(GetDirectoryEntry(1, "sub"))
    "GETGLOBAL r1 k\"consoleprint\"\nGETGLOBAL r2 k\"getdirectoryentry\"\nLOADK r3 k1\nLOADK r4 k\"sub\"\n"
    "CALL r2 3 2\nCALL r1 2 1\n"
    // StringToFile(FileToString(GetDirectoryEntry(1, "Sub\\F.bin")), "copy")
    "GETGLOBAL r1 k\"stringtofile\"\nGETGLOBAL r2 k\"filetostring\"\nGETGLOBAL r3 k\"getdirectoryentry\"\n"
    "LOADK r4 k1\nLOADK r5 k\"Sub\\\\F.bin\"\nCALL r3 3 2\nCALL r2 2 2\nLOADK r3 k\"copy\"\nCALL r1 3 1\n"
    // OpenDirectory(2, ":::1,sub"); CloseDirectory(1); ConsolePrint(NextDirectoryEntry(2).name)
    "GETGLOBAL r1 k\"opendirectory\"\nLOADK r2 k2\nLOADK r3 k\":::1,sub\"\nCALL r1 3 1\n"
    "GETGLOBAL r1 k\"closedirectory\"\nLOADK r2 k1\nCALL r1 2 1\n"
    "GETGLOBAL r0 k\"nextdirectoryentry\"\nLOADK r1 k2\nCALL r0 2 2\n"
    "GETGLOBAL r1 k\"consoleprint\"\nGETTABLE r2 r0 k\"name\"\nCALL r1 2 1\n"
    // ConsolePrint(Exists("linked.txt"), Exists("LINKED.TXT"), Exists("missing"))
    "GETGLOBAL r1 k\"consoleprint\"\nGETGLOBAL r2 k\"exists\"\nLOADK r3 k\"linked.txt\"\nCALL r2 2 2\n"
    "GETGLOBAL r3 k\"exists\"\nLOADK r4 k\"LINKED.TXT\"\nCALL r3 2 2\n"
    "GETGLOBAL r4 k\"exists\"\nLOADK r5 k\"missing\"\nCALL r4 2 2\nCALL r1 4 1\n";

class qvLinkedDirTest : public qvE2ETest {
 protected:
  // An applet with a linked directory {a.txt, sub/{f.bin}} declared as
  // directory 1, further declarations, and the chunk of `body`.
  std::string pack(const std::string& name, const std::string& body, const std::vector<qvAsmDecl>& more = {}) {
    qvAppletPacker p;
    qvasm_put_version(p, 9, 1);
    const int32_t offset = qvasm_pool_add(p, kLinkedBytes);
    qvAsmDecl dir;
    dir.kind = RT_DECL_DIRECTORY;
    dir.id = 1;
    dir.value = 1;
    const int32_t size = static_cast<int32_t>(kLinkedBytes.size());
    dir.tree = {{.name = "a.txt", .directory = false, .offset = offset, .size = 7, .children = {}},
                {.name = "sub",
                 .directory = true,
                 .offset = 0,
                 .size = 0,
                 .children = {{.name = "f.bin", .directory = false, .offset = offset, .size = size, .children = {}}}}};
    std::vector<qvAsmDecl> decls{dir, e2e_hidden_display()};
    decls.insert(decls.end(), more.begin(), more.end());
    qvasm_put_linked_files(p, {{.name = "linked.txt", .data = kLinkedBytes, .mode = 0, .size_field = {}}});
    qvasm_put_decls(p, decls);
    qvasm_put_chunk(p, qvasm_bytes(body + "\nRETURN r0 1\n"));
    const std::vector<uint8_t> image = qvasm_applet_image(p);
    return write_file(name, std::string(image.begin(), image.end()));
  }
};

TEST_F(qvLinkedDirTest, ScriptsListAndReadTheLinkedTree) {
  qvRunResult r = run(quiet_run(pack("dirs.qva", kBody)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a.txt 7 15\nsub 1 15\n:::1,sub\nf.bin\n1 1 0\n");
  const std::string source = write_file("source", kLinkedBytes);
  EXPECT_EQ(qv_run_process({"cmp", source, dir_ + "/copy"}).status, 0);
}

// The tree is freed once: by the directory object after a success, by the
// declarations when a later one ends the start-up.
TEST_F(qvLinkedDirTest, TreesAreFreedOnceWhateverHappensLater) {
  // A file and a directory on disk that do not exist, each declared after
  // the linked directory.
  const struct {
    int32_t kind;
    const char* name;
    const char* message;
  } cases[] = {{RT_DECL_FILE, "no-such-file", "no-such-file"},
               {RT_DECL_DIRECTORY, "no-such-dir", "Error locking no-such-dir!"}};
  for (const auto& c : cases) {
    qvAsmDecl later;
    later.kind = c.kind;
    later.id = 3;
    later.name = c.name;
    qvRunResult r = run(quiet_run(pack(std::string(c.name) + ".qva", "", {later})));
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(qvLinkedDirTest, TemporaryFilesAreGoneAfterTheRun) {
  const std::string temp = make_dir("temp");
  const std::string body =
      ".maxstack 8\nGETGLOBAL r0 k\"gettempfilename\"\nCALL r0 1 1\nGETGLOBAL r0 k\"gettempfilename\"\nCALL r0 1 "
      "1\n";
  std::vector<std::string> args = quiet_run(pack("temp.qva", body));
  args.insert(args.end(), {"-TEMPDIR", temp});
  qvRunResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(list_dir(temp).empty());
}

}  // namespace
