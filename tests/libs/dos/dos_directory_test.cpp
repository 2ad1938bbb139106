// Directory objects over real directories (compared with find) and over
// trees linked into the applet, ReadDirectory and DirectoryItems.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "dos_tree_fixture.h"
#include "libs/dos/files/dos_directory.h"
#include "runtime/options/config.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Calls the directory commands as a script would and checks the listings, counts and error codes
// they give. One fixture builds a small real tree that find can count too; the other hands over an
// in-memory tree whose files are byte ranges of a stand-alone file. A directory object keeps a
// read position, so the order of next, rewind and count calls matters in these cases. Counting the
// process's descriptors shows whether a dropped iterator closed its directory; the count includes
// the one used for counting, so only two such counts can be compared.
int open_descriptor_count() {
  int n = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

// The tree under d holds four files (a, b, sub/c, sub/deeper/e) and two directories (sub,
// sub/deeper). Each file has a different length, from 1 to 4 bytes, so a size identifies its file.
class DosDirectoryTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    std::filesystem::create_directories(path("d/sub/deeper"));
    put("d/a", "1");
    put("d/b", "22");
    put("d/sub/c", "333");
    put("d/sub/deeper/e", "4444");
  }
  std::string d() const { return path("d"); }
  // find's count of one type below the directory.
  std::string find_count(const std::string &dir, const char *type) const {
    // -mindepth 1 leaves out the directory itself. find does not follow links here, so a symbolic
    // link counts neither as f nor as d.
    std::string out = run("find '" + dir + "' -mindepth 1 -type " + type + " | wc -l");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Reads from the current position to the end and leaves the object there, so a second call needs
  // a rewind first. The names are sorted because a real directory lists them in no fixed order.
  std::vector<std::string> names_of(void *h) {
    std::vector<std::string> names;
    for (;;) {
      qvCallResult r = cc.call("NextDirectoryEntry", h);
      EXPECT_EQ(r.code, 0);
      // The end of the listing is a successful call without results, not an error code.
      if (r.size() == 0) break;
      names.push_back(r[0].tab()["name"].str());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DosDirectoryTest, OpenErrorsNameThePath) {
  qvCallResult file = cc.call("OpenDirectory", nil, path("d/a"));
  EXPECT_EQ(file.code, ERR_NOTADIR);
  EXPECT_EQ(last_error_name(), path("d/a"));
  qvCallResult missing = cc.call("OpenDirectory", nil, path("none"));
  EXPECT_EQ(missing.code, ERR_LOCK2);
  EXPECT_EQ(last_error_name(), path("none"));
  EXPECT_EQ(cc.call("CloseDirectory", 7).code, ERR_FINDDIR);
  EXPECT_EQ(cc.call("NextDirectoryEntry", 7).code, ERR_FINDDIR);
}

TEST_F(DosDirectoryTest, ListsEntriesWithAttributesUntilRewound) {
  void *h = cc.call("OpenDirectory", nil, d()).pointer(0);
  qvCallResult first = cc.call("NextDirectoryEntry", h);
  ASSERT_EQ(first.code, 0);
  // One entry has been read already, so the full list below proves that the rewind went back to
  // the start.
  ASSERT_EQ(cc.call("RewindDirectory", h).code, 0);
  EXPECT_EQ(names_of(h), (std::vector<std::string>{"a", "b", "sub"}));
  // Reading past the end stays harmless: each further call again succeeds with no result.
  EXPECT_EQ(cc.call("NextDirectoryEntry", h).size(), 0u);
  EXPECT_EQ(cc.call("NextDirectoryEntry", h).size(), 0u);
  ASSERT_EQ(cc.call("RewindDirectory", h).code, 0);
  qvCallResult again = cc.call("NextDirectoryEntry", h);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].tab()["name"], first[0].tab()["name"]);
  ASSERT_EQ(cc.call("RewindDirectory", h).code, 0);
  // The order is unknown, so each entry is checked by its name. A directory has no size field,
  // while a file's size is its byte count.
  for (int i = 0; i < 3; i++) {
    const qvCallResult entry = cc.call("NextDirectoryEntry", h);
    const qvCallTable &t = entry[0].tab();
    if (t["name"].str() == "b") {
      EXPECT_EQ(t["type"].num(), 0);
      EXPECT_EQ(t["size"].num(), 2);
    } else if (t["name"].str() == "sub") {
      EXPECT_EQ(t["type"].num(), 1);
      EXPECT_TRUE(t["size"].is_nil());
    }
    EXPECT_EQ(t["time"].str().size(), 20u);
  }
  ASSERT_EQ(cc.call("CloseDirectory", h).code, 0);

  // Without "recursive" the sub-directory is hidden from the listing itself, not just left
  // unentered.
  void *files_only = cc.call("OpenDirectory", nil, d(), qvCallTable{{"recursive", false}}).pointer(0);
  EXPECT_EQ(names_of(files_only), (std::vector<std::string>{"a", "b"}));
}

// "recursive" is read by the script's truth: False (0) and the empty string
// list files only; any other value, the string "0" and a table among them,
// lists the sub-directory too.
TEST_F(DosDirectoryTest, TheRecursiveOptionFollowsTheScriptsTruth) {
  struct Row {
    qvCallValue value;
    bool directories;
  } rows[] = {{0, false}, {false, false}, {"", false}, {1, true}, {"0", true}, {qvCallTable{{1, 1}}, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.value));
    const qvCallResult r = cc.call("OpenDirectory", nil, d(), qvCallTable{{"recursive", row.value}});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(names_of(r.pointer(0)),
              row.directories ? (std::vector<std::string>{"a", "b", "sub"}) : (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(cc.call("CloseDirectory", r[0]).code, 0);
  }
}

TEST_F(DosDirectoryTest, CountsMatchFind) {
  void *h = cc.call("OpenDirectory", nil, d()).pointer(0);
  // Moves the position past the first entry, so that the checks after the count can tell whether
  // counting disturbs it.
  const std::string first = cc.call("NextDirectoryEntry", h)[0].tab()["name"].str();
  qvCallResult r = cc.call("CountDirectoryEntries", h, 3, true);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(std::to_string(static_cast<int>(r.num(0))), find_count(d(), "f"));
  EXPECT_EQ(std::to_string(static_cast<int>(r.num(1))), find_count(d(), "d"));
  // Counting leaves the object rewound: the next entry is the first one again, not the second. A
  // caller in the middle of a listing loses its place.
  EXPECT_EQ(cc.call("NextDirectoryEntry", h)[0].tab()["name"].str(), first);
  // Without further arguments only the files directly in d count (a and b). Mode 1 counts
  // directories (sub), and mode 2 gives one sum, here 4 files + 2 directories = 6 with recursion.
  // Mode 3 above returns both numbers separately.
  EXPECT_EQ(cc.call("CountDirectoryEntries", h).num(0), 2);
  EXPECT_EQ(cc.call("CountDirectoryEntries", h, 1).num(0), 1);
  EXPECT_EQ(cc.call("CountDirectoryEntries", h, 2, true).num(0), 6);
  EXPECT_EQ(cc.call("CountDirectoryEntries", h, 4).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CountDirectoryEntries", h, -1).code, ERR_WRONGUSAGE);
}

// A link back to the walk's root is counted as a directory and not entered.
TEST_F(DosDirectoryTest, CountDoesNotFollowLinksUpTheWalk) {
  // The link d/sub/up leads to d, so entering it would never end. The command counts it as a third
  // directory while find sees two, hence the 1 taken off below.
  std::filesystem::create_directory_symlink("..", path("d/sub/up"));
  void *h = cc.call("OpenDirectory", nil, d()).pointer(0);
  qvCallResult r = cc.call("CountDirectoryEntries", h, 3, true);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(std::to_string(static_cast<int>(r.num(0))), find_count(d(), "f"));
  EXPECT_EQ(std::to_string(static_cast<int>(r.num(1)) - 1), find_count(d(), "d"));
}

TEST_F(DosDirectoryTest, ReadDirectoryFillsSortedTables) {
  // Adds a name that sorts between a and b, which makes three files and one directory.
  put("d/a1", "");
  qvCallResult r = cc.call("ReadDirectory", d(), qvCallTable{}, qvCallTable{});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 3);
  EXPECT_EQ(r.num(1), 1);
  // The tables come back through globals, since arguments are copies.
  cc.set_global("files", qvCallTable{});
  cc.set_global("dirs", qvCallTable{});
  qvVmState *L = cc.state();
  // Calls the function on the VM stack directly: the function goes first, then its three
  // arguments. The tables pushed are the globals' own, so what the command stores in them can be
  // read back afterwards.
  vm_get_global(L, "readdirectory");
  vm_push_string(L, path("d").c_str());
  vm_get_global(L, "files");
  vm_get_global(L, "dirs");
  vm_call(L, 3, 0);
  const qvCallValue files = cc.global("files");
  EXPECT_EQ(files.tab()[0].str(), "a");
  EXPECT_EQ(files.tab()[1].str(), "a1");
  EXPECT_EQ(files.tab()[2].str(), "b");
  // The slot after the last name reads as an empty string, in both tables, so a script can loop
  // until it meets one.
  EXPECT_EQ(files.tab()[3].str(), "");
  EXPECT_EQ(cc.global("dirs").tab()[0].str(), "sub");
  EXPECT_EQ(cc.global("dirs").tab()[1].str(), "");
  EXPECT_EQ(cc.call("ReadDirectory", path("none"), qvCallTable{}, qvCallTable{}).code, ERR_LOCK2);
  EXPECT_EQ(cc.call("ReadDirectory", d(), 1, qvCallTable{}).code, ERR_TABEXPECTED);
}

TEST_F(DosDirectoryTest, DirectoryItemsReleasesItsLockWhenDropped) {
  qvVmState *L = cc.state();
  const int before = open_descriptor_count();
  const int top = vm_get_top(L);
  vm_get_global(L, "directoryitems");
  vm_push_string(L, d().c_str());
  vm_call(L, 1, 1);
  // The call uses up the copy, so the iterator itself stays on the stack and keeps its directory
  // open for the descriptor check.
  vm_push_copy(L, -1);
  vm_call(L, 0, 2);
  EXPECT_EQ(vm_type_of(L, -2), VM_TSTRING);
  EXPECT_EQ(vm_type_of(L, -1), VM_TTABLE);
  EXPECT_GT(open_descriptor_count(), before);
  // Drops the iterator together with its results; only then can the collection forced by the zero
  // threshold release the directory.
  vm_set_top(L, top);
  vm_set_gc_threshold_kb(L, 0);
  EXPECT_EQ(open_descriptor_count(), before);
  EXPECT_EQ(cc.call("DirectoryItems", path("none")).code, ERR_LOCK2);
}

// Records that directory monitoring made are not listed by these commands.
TEST_F(DosDirectoryTest, MonitorRecordsAreRefused) {
  void *h = cc.call("OpenDirectory", nil, d()).pointer(0);
  qvDirectory *record;
  ASSERT_EQ(dos_get_directory({0, h}, &record), 0);
  int marker = 0;
  // The address only has to be non-null: the commands below refuse any record whose monitor field
  // is set.
  record->monitor = &marker;
  for (const char *command : {"NextDirectoryEntry", "RewindDirectory", "CountDirectoryEntries"})
    EXPECT_EQ(cc.call(command, h).code, ERR_WRONGUSAGE) << command;
  EXPECT_EQ(cc.call("GetDirectoryEntry", h, "x").code, ERR_WRONGUSAGE);
  // Cleared before marker goes out of scope, so no record keeps a pointer to a dead local. The
  // same handle then lists again.
  record->monitor = nullptr;
  EXPECT_EQ(cc.call("NextDirectoryEntry", h).code, 0);
}

TEST_F(DosDirectoryTest, EntryNamesOfRealDirectories) {
  void *h = cc.call("OpenDirectory", nil, d()).pointer(0);
  // For a real directory the name is only joined to the path; x/y does not exist and is still
  // accepted. A name that is too long fails instead of being cut.
  EXPECT_EQ(cc.call("GetDirectoryEntry", h, "x/y").str(0), d() + "/x/y");
  EXPECT_EQ(cc.call("GetDirectoryEntry", h, std::string(1100, 'n')).code, ERR_MEM);
}

// Sets up a 20-byte source file in place of the applet and registers a configuration that names
// it. Entries of a linked tree give an offset and a size in that file.
class DosLinkedDirectoryTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    source_ = put("applet", "0123456789ABCDEFGHIJ");
    std::memset(&config_, 0, sizeof config_);
    std::strcpy(config_.applet_path, source_.c_str());
    vm_registry_set_pointer(cc.state(), "clargs", &config_);
  }
  void TearDown() override {
    rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0);
    // The libraries are freed while "clargs" still points to the configuration; the pointer is
    // withdrawn afterwards.
    DosTest::TearDown();
    vm_registry_set_pointer(cc.state(), "clargs", nullptr);
  }
  // Opens a linked directory as the preload does.
  qvCallResult open_linked(int id, qvDirEntry *tree) {
    // The "__direntries" option is meant for the preload phase, so the attribute is on for this
    // one call only and scripts run without it.
    rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 1);
    qvCallResult r = cc.call("OpenDirectory", id, "", qvCallTable{{"__direntries", static_cast<void *>(tree)}});
    rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0);
    return r;
  }
  // Builds a new tree for each call, since the directory object takes it over and frees it. It has
  // two files and two directories; "two" starts at offset 10 and is 5 bytes long.
  qvDirEntry *sample_tree() {
    return build_tree({tree_file("one.txt", 4, 3), tree_dir("sub", {tree_file("two", 10, 5), tree_dir("e", {})})});
  }
  std::string source_;
  qvConfig config_;
};

TEST_F(DosLinkedDirectoryTest, ListsTheTree) {
  ASSERT_EQ(open_linked(5, sample_tree()).code, 0);
  qvCallResult a = cc.call("NextDirectoryEntry", 5);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].tab()["name"].str(), "one.txt");
  EXPECT_EQ(a[0].tab()["size"].num(), 3);
  EXPECT_EQ(a[0].tab()["flags"].num(), 15);
  EXPECT_EQ(a[0].tab()["type"].num(), 0);
  qvCallResult b = cc.call("NextDirectoryEntry", 5);
  EXPECT_EQ(b[0].tab()["name"].str(), "sub");
  EXPECT_EQ(b[0].tab()["type"].num(), 1);
  EXPECT_EQ(cc.call("NextDirectoryEntry", 5).size(), 0u);
  qvCallResult counts = cc.call("CountDirectoryEntries", 5, 3, true);
  EXPECT_EQ(counts.num(0), 2);
  EXPECT_EQ(counts.num(1), 2);
  EXPECT_EQ(cc.call("NextDirectoryEntry", 5)[0].tab()["name"].str(), "one.txt");

  EXPECT_EQ(cc.call("GetDirectoryEntry", 5, "sub").str(0), ":::5,sub");
  // Names in a linked tree match without regard to case, and a backslash separates like a slash.
  // The returned name can be opened as a file: offset 10, length 5 of the source reads "ABCDE".
  qvCallResult file = cc.call("GetDirectoryEntry", 5, "SUB\\two");
  ASSERT_EQ(file.code, 0);
  void *f = open(file.str(0));
  EXPECT_EQ(cc.call("ReadString", f).str(0), "ABCDE");
  // Unlike with a real directory, the entry must exist in the tree.
  qvCallResult missing = cc.call("GetDirectoryEntry", 5, "sub/none");
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(last_error_name(), "sub/none");
}

// A ":::" object lists a part of another object's tree, which stays alive
// while it does.
TEST_F(DosLinkedDirectoryTest, SubDirectoryObjectsOutliveTheirOwner) {
  ASSERT_EQ(open_linked(5, sample_tree()).code, 0);
  void *h = cc.call("OpenDirectory", nil, ":::5,sub").pointer(0);
  ASSERT_EQ(cc.call("CloseDirectory", 5).code, 0);
  EXPECT_EQ(cc.call("NextDirectoryEntry", h)[0].tab()["name"].str(), "two");
  EXPECT_EQ(cc.call("NextDirectoryEntry", h)[0].tab()["name"].str(), "e");
  EXPECT_EQ(cc.call("NextDirectoryEntry", h).size(), 0u);
  // Reopening an id frees the old tree unless someone still lists it.
  ASSERT_EQ(open_linked(6, sample_tree()).code, 0);
  void *g = cc.call("OpenDirectory", nil, ":::6,sub/e").pointer(0);
  // Replaces the tree of id 6 while g still lists the empty directory e of the previous one, which
  // must therefore stay valid.
  ASSERT_EQ(open_linked(6, sample_tree()).code, 0);
  EXPECT_EQ(cc.call("NextDirectoryEntry", g).size(), 0u);

  // These lack a path, have an id that is no number, name no entry, or name a file. A well-formed
  // name with an unknown id fails differently, with ERR_FINDDIR.
  for (const char *bad : {":::6", ":::x,sub", ":::6,none", ":::6,one.txt"}) {
    EXPECT_EQ(cc.call("OpenDirectory", nil, bad).code, ERR_READFILE) << bad;
    EXPECT_EQ(last_error_name(), bad);
  }
  EXPECT_EQ(cc.call("OpenDirectory", nil, ":::9,sub").code, ERR_FINDDIR);
}

TEST_F(DosLinkedDirectoryTest, ScriptsCannotHandOverTrees) {
  // A real pointer from the library, so the refusal below does not come from passing a value of
  // the wrong type.
  void *other = cc.call("OpenDirectory", nil, dir).pointer(0);
  EXPECT_EQ(cc.call("OpenDirectory", nil, "d", qvCallTable{{"__direntries", other}}).code, ERR_WRONGUSAGE);
  qvCallResult empty = cc.call("OpenDirectory", nil, "d", qvCallTable{{"__emptydir", 1}});
  ASSERT_EQ(empty.code, 0);
  EXPECT_EQ(cc.call("NextDirectoryEntry", empty.pointer(0)).size(), 0u);
  EXPECT_EQ(cc.call("CountDirectoryEntries", empty.pointer(0), 2, true).num(0), 0);
}

}  // namespace
