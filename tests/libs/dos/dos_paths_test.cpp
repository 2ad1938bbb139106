// The commands on names: paths, file information and attributes, creating
// directories, renaming, temporary files, the environment. Dates are
// compared in UTC with the reference tools' C-locale texts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "runtime/startup/startup.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// Calls the library's path, file information, renaming and environment commands and compares their
// results with fixed values or with what stat, date and realpath print. The fixture moves the
// process to UTC and remembers the time zone and working directory, since both are process-wide
// and some tests change the directory; teardown puts them back. Files are made in the temporary
// directory through the base fixture, and chunk_of builds names that refer to a piece inside such
// a file.
class DosPathTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    const char *tz = std::getenv("TZ");
    saved_tz_ = tz != nullptr ? tz : "";
    // An unset TZ and an empty one are different states, so the flag decides between setenv and
    // unsetenv at teardown.
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library takes over a changed TZ here, so that local time conversions in this process
    // give UTC.
    tzset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    // The tests that change into the temporary directory rely on this step to leave it before the
    // base teardown runs.
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    DosTest::TearDown();
  }
  // A reference tool's output in UTC and the C locale, without the newline.
  static std::string tool(const std::string &command) {
    std::string out = run("TZ=UTC LC_ALL=C " + command);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string chunk_of(const std::string &file, const char *inner) const {
    char name[4096];
    // The 3 is the size that GetFileAttributes reports for such a chunk, even when the file around
    // it is longer.
    EXPECT_EQ(vfs_make_chunk_name(inner, name, sizeof name, 0, 3, 0, file.c_str()), 1);
    return name;
  }

  std::string saved_tz_;
  bool had_tz_ = false;
  std::string saved_cwd_;
};

struct TextCase {
  const char *command;
  std::vector<qvCallValue> args;
  const char *result;
};

TEST_F(DosPathTest, SplitsAndJoinsPaths) {
  // FullPath adds a slash only where the left part is not empty and does not already end in a
  // separator, and it keeps a backslash as it is. For FilePart and PathPart a colon separates too,
  // and PathPart keeps the separator: "dev:name" splits into "dev:" and "name", which join to the
  // input again.
  const TextCase cases[] = {
      {"FullPath", {"a", "b"}, "a/b"},     {"FullPath", {"a/", "b"}, "a/b"},
      {"FullPath", {"", "b"}, "b"},        {"FullPath", {"a", "b", "c"}, "a/b/c"},
      {"FullPath", {"a\\", "b"}, "a\\b"},  {"FilePart", {"d/"}, ""},
      {"FilePart", {"/a/b.txt"}, "b.txt"}, {"FilePart", {"dev:x/y"}, "y"},
      {"FilePart", {"dev:name"}, "name"},  {"PathPart", {"name"}, ""},
      {"PathPart", {"/a/b/c"}, "/a/b/"},   {"PathPart", {"a\\b"}, "a\\"},
      {"PathPart", {"dev:name"}, "dev:"},  {"MakeHostPath", {"a\\b"}, "a/b"},
      {"GetAsset", {"x/y"}, "x/y"},
  };
  for (const TextCase &c : cases) {
    qvCallResult r = cc.call_values(c.command, c.args);
    ASSERT_EQ(r.code, 0) << c.command << " " << c.args[0].text;
    EXPECT_EQ(r.str(0), c.result) << c.command << " " << c.args[0].text;
  }
  EXPECT_EQ(cc.call("IsAbsolutePath", "/x").num(0), 1);
  EXPECT_EQ(cc.call("IsAbsolutePath", "x").num(0), 0);
  EXPECT_EQ(cc.call("IsAbsolutePath", "").code, ERR_WRONGUSAGE);
  // FilePart looks at the name inside the chunk, while the four commands in the loop below refuse
  // a chunk name as wrong usage.
  const std::string chunk = chunk_of(put("f", "abc"), "in/x.txt");
  EXPECT_EQ(cc.call("FilePart", chunk).str(0), "x.txt");
  for (const char *command : {"PathPart", "MakeHostPath", "CanonizePath", "IsAbsolutePath"})
    EXPECT_EQ(cc.call(command, chunk).code, ERR_WRONGUSAGE) << command;
}

// Results that would pass their bound fail instead of naming another path.
TEST_F(DosPathTest, OverlongResultsFail) {
  const std::string long_part(1100, 'p');
  EXPECT_EQ(cc.call("FullPath", "a", long_part).code, ERR_MEM);
  // The longest result is 1023 bytes: 1022 + 1 for the slash + 1 is 1024 and fails, 1021 + 1 + 1
  // is 1023 and passes.
  EXPECT_EQ(cc.call("FullPath", std::string(1022, 'a'), "b").code, ERR_MEM);
  EXPECT_EQ(cc.call("FullPath", std::string(1021, 'a'), "b").str(0).size(), 1023u);
  EXPECT_EQ(cc.call("MakeHostPath", long_part).code, ERR_MEM);
  EXPECT_EQ(cc.call("CanonizePath", "/" + std::string(200, 'q') + "/" + long_part).code, ERR_MEM);

  // A 490-byte directory and a 30-byte new name: 521 bytes, past Rename's 511.
  std::string deep = dir;
  while (deep.size() < 490) deep += "/" + std::string(std::min<size_t>(200, 489 - deep.size()), 'd');
  // The loop lands on 490 exactly, because its last round adds a slash and 489 - size letters.
  // Components stop at 200 letters to stay under the usual limit of 255 bytes for one file name.
  // The check fails if the temporary directory is already longer than 490.
  ASSERT_EQ(deep.size(), 490u);
  std::filesystem::create_directories(deep);
  tmp.write(deep.substr(dir.size() + 1) + "/old", "x");
  EXPECT_EQ(cc.call("Rename", deep + "/old", std::string(30, 'n')).code, ERR_RENAME);
  // The listing shows that the old file is still there and that no file with a shortened name was
  // made beside it.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(deep)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"old"});
}

TEST_F(DosPathTest, CanonizePathAgreesWithRealpath) {
  std::filesystem::create_directories(path("x/y"));
  // The relative names in the list resolve against the working directory, both in the command and
  // in realpath.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const std::string &p : {path("x/missing/f"), std::string("x/missing/f"), std::string("x/y"),
                               path("x/y/../missing"), std::string("nothing/at/all"), std::string("x\\y")}) {
    qvCallResult r = cc.call("CanonizePath", p);
    ASSERT_EQ(r.code, 0) << p;
    // CanonizePath takes a backslash as a separator but realpath sees an ordinary character, so
    // the reference gets slashes first. The -m option lets realpath accept components that do not
    // exist.
    std::string reference = p;
    for (char &c : reference)
      if (c == '\\') c = '/';
    EXPECT_EQ(r.str(0), tool("realpath -m '" + reference + "'")) << p;
  }
  EXPECT_EQ(cc.call("CanonizePath", "").code, ERR_WRONGUSAGE);
}

TEST_F(DosPathTest, FileInformation) {
  const std::string f = put("f", "12345");
  // A fixed mode makes the flags independent of the umask; 515 below is the value that belongs to
  // 0640.
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  EXPECT_EQ(cc.call("FileSize", f).num(0), 5);
  // FileSize answers -1 for a directory, a missing file and an empty name instead of failing,
  // whereas IsDirectory fails on a missing path.
  EXPECT_EQ(cc.call("FileSize", dir).num(0), -1);
  EXPECT_EQ(cc.call("FileSize", path("none")).num(0), -1);
  EXPECT_EQ(cc.call("FileSize", "").num(0), -1);
  EXPECT_EQ(cc.call("IsDirectory", dir).num(0), 1);
  EXPECT_EQ(cc.call("IsDirectory", f).num(0), 0);
  EXPECT_EQ(cc.call("IsDirectory", path("none")).code, ERR_STAT);
  EXPECT_EQ(cc.call("Exists", "").num(0), 0);
  EXPECT_EQ(cc.call("Exists", f).num(0), 1);
  EXPECT_EQ(cc.call("Exists", path("none")).num(0), 0);
  EXPECT_EQ(cc.call("HaveVolume", "").num(0), 0);
  EXPECT_EQ(cc.call("HaveVolume", "/").num(0), 1);

  qvCallResult a = cc.call("GetFileAttributes", f);
  ASSERT_EQ(a.code, 0);
  const qvCallTable &t = a[0].tab();
  EXPECT_EQ(t["type"].num(), 0);
  EXPECT_EQ(t["size"].num(), 5);
  EXPECT_EQ(t["flags"].num(), 515);
  // stat gives the seconds since the epoch and date prints them in the command's format, such as
  // 01-Jan-2020 10:00:00.
  EXPECT_EQ(t["time"].str(), tool("date -d @$(stat -c %Y " + f + ") '+%d-%b-%Y %H:%M:%S'"));
  EXPECT_EQ(t["lastaccesstime"].str(), tool("date -d @$(stat -c %X " + f + ") '+%d-%b-%Y %H:%M:%S'"));
  EXPECT_EQ(t["path"].str(), f);
  EXPECT_EQ(t["virtual"].num(), 0);
  qvCallResult d = cc.call("GetFileAttributes", dir);
  EXPECT_EQ(d[0].tab()["type"].num(), 1);
  EXPECT_TRUE(d[0].tab()["size"].is_nil());

  // For a chunk the table describes the piece: its size is 3 although the file holds 5 bytes, and
  // its path is the chunk name itself.
  const std::string chunk = chunk_of(f, "inner.bin");
  qvCallResult c = cc.call("GetFileAttributes", chunk);
  ASSERT_EQ(c.code, 0);
  EXPECT_EQ(c[0].tab()["virtual"].num(), 1);
  EXPECT_EQ(c[0].tab()["path"].str(), chunk);
  EXPECT_EQ(c[0].tab()["size"].num(), 3);
  EXPECT_EQ(cc.call("GetFileAttributes", path("none")).code, ERR_READFILE);

  void *h = open(f);
  qvCallResult o = cc.call("FileAttributes", h);
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(o[0].tab()["streaming"].num(), 0);
  EXPECT_EQ(o[0].tab()["noseek"].num(), 0);
  EXPECT_EQ(o[0].tab()["size"].num(), 5);
  EXPECT_EQ(o[0].tab()["flags"].num(), 515);
}

TEST_F(DosPathTest, SetsAttributesAndDates) {
  const std::string f = put("f", "x");
  const std::string before_access = tool("stat -c %X " + f);
  // Setting one of the two times must leave the other alone, so each call is followed by a look at
  // both. The month is read without regard to case, and 10:00 UTC on that day is 1577836800 +
  // 36000 = 1577872800.
  ASSERT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"time", "01-jan-2020 10:00:00"}}).code, 0);
  EXPECT_EQ(tool("stat -c %Y " + f), "1577872800");
  EXPECT_EQ(tool("stat -c %X " + f), before_access);
  ASSERT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"lastaccesstime", "02-Feb-2021 03:04:05"}}).code, 0);
  EXPECT_EQ(tool("stat -c %X " + f), tool("date -d '2021-02-02 03:04:05' +%s"));
  EXPECT_EQ(tool("stat -c %Y " + f), "1577872800");
  // In turn: a day past 31, an unknown month, hour 24, minute 60, a day of one digit, a letter in
  // the seconds, and no text at all.
  for (const char *bad : {"32-Jan-2020 10:00:00", "01-Jam-2020 10:00:00", "01-Jan-2020 24:00:00",
                          "01-Jan-2020 10:60:00", "1-Jan-2020 10:00:00", "01-Jan-2020 10:00:0x", ""})
    EXPECT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"time", bad}}).code, ERR_INVALIDDATE) << bad;
  ASSERT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"flags", 65536}}).code, 0);
  EXPECT_EQ(tool("stat -c %a " + f), "644");
  ASSERT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"flags", 1 + 2 + 8}}).code, 0);
  EXPECT_EQ(tool("stat -c %a " + f), "700");
  EXPECT_EQ(cc.call("SetFileAttributes", f, qvCallTable{{"flags", "x"}}).code, ERR_NUMTABLEARG);
  // Even an empty table, which asks for no change, fails when the file is missing.
  qvCallResult missing = cc.call("SetFileAttributes", path("none"), qvCallTable{});
  EXPECT_EQ(missing.code, ERR_LOCK2);
  EXPECT_EQ(last_error_name(), path("none"));
}

TEST_F(DosPathTest, MakesDirectoriesAndRenames) {
  ASSERT_EQ(cc.call("MakeDirectory", path("a/b/c")).code, 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("a/b/c")));
  ASSERT_EQ(cc.call("MakeDirectory", path("a/b/c")).code, 0);
  put("file", "x");
  // A regular file stands where a directory is needed. The error names the whole path that was
  // asked for, not the component that failed.
  qvCallResult r = cc.call("MakeDirectory", path("file/sub/deeper"));
  EXPECT_EQ(r.code, ERR_CREATEDIR);
  EXPECT_EQ(last_error_name(), path("file/sub/deeper"));
  EXPECT_EQ(cc.call("MakeDirectory", "").code, ERR_WRONGUSAGE);

  std::filesystem::create_directories(path("d"));
  put("d/old", "1");
  // Rename uses only the last part of the new name and keeps the file in its old directory: d/old
  // with x/new becomes d/new, and x is not created.
  ASSERT_EQ(cc.call("Rename", path("d/old"), "x/new").code, 0);
  EXPECT_EQ(get("d/new"), "1");
  EXPECT_FALSE(std::filesystem::exists(path("x")));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(cc.call("Rename", "file", "other/renamed").code, 0);
  EXPECT_EQ(get("renamed"), "x");
  EXPECT_EQ(cc.call("Rename", "none", "x").code, ERR_RENAME);
  EXPECT_EQ(cc.call("Rename", "", "x").code, ERR_WRONGUSAGE);
}

TEST_F(DosPathTest, TemporaryFilesGoAtShutdown) {
  qvCallResult r = cc.call("GetTempFileName");
  ASSERT_EQ(r.code, 0);
  const std::string name = r.str(0);
  EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("quorvanta.", 0), 0u);
  // The prefix "quorvanta." has 10 characters, which leaves 6 for the part that varies. The file
  // already exists at this point, empty and readable by its owner alone.
  EXPECT_EQ(std::filesystem::path(name).filename().string().size(), 16u);
  EXPECT_EQ(tool("stat -c '%a %s' " + name), "600 0");
  EXPECT_EQ(std::filesystem::path(name).parent_path(), std::filesystem::temp_directory_path());
  dos_free_all(cc.state());
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(DosPathTest, EnvironmentAndDirectories) {
  // The second result of GetEnv tells an unset variable from an empty one, as the text is empty
  // for both.
  unsetenv("QV_T");
  qvCallResult unset = cc.call("GetEnv", "QV_T");
  EXPECT_EQ(unset.str(0), "");
  EXPECT_EQ(unset.num(1), 0);
  ASSERT_EQ(cc.call("SetEnv", "QV_T", "1 2").code, 0);
  // A child process sees the variable, so SetEnv changes the real environment of this process.
  EXPECT_EQ(qv_run_process({"printenv", "QV_T"}).out, "1 2\n");
  EXPECT_EQ(cc.call("GetEnv", "QV_T").num(1), 1);
  EXPECT_EQ(cc.call("SetEnv", "A=B", "x").code, ERR_SETENV);
  ASSERT_EQ(cc.call("UnsetEnv", "QV_T").code, 0);
  EXPECT_EQ(cc.call("GetEnv", "QV_T").num(1), 0);

  const std::string start = cc.call("GetStartDirectory").str(0);
  qvCallResult bad = cc.call("ChangeDirectory", "nosuch");
  EXPECT_EQ(bad.code, ERR_CHANGEDIR);
  EXPECT_EQ(last_error_name(), "nosuch");
  char message[256];
  // The message takes the directory from the last error name, so it is formatted before another
  // command can replace that name.
  rt_format_error(bad.code, message, sizeof message);
  EXPECT_STREQ(message, "Error changing directory to nosuch!");
  ASSERT_EQ(cc.call("ChangeDirectory", dir).code, 0);
  EXPECT_EQ(cc.call("GetCurrentDirectory").str(0), dir);
  // The start directory keeps its value after the working directory has changed.
  EXPECT_EQ(cc.call("GetStartDirectory").str(0), start);
  EXPECT_EQ(cc.call("GetVolumeName", "").code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetVolumeInfo", dir, 1).num(0), 0);
}

}  // namespace
