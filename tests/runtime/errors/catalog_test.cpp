// Message catalogs: the text format with its escapes and continuations, the
// IFF format with its checks and bounded strings, the search by language
// in real folders, linked directory trees, the runtime catalog replacing
// message texts (only with matching conversion specifiers), and the
// platform hooks.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "platform/platform_services.h"
#include "runtime/errors/catalog.h"
#include "runtime/errors/error_messages.h"
#include "runtime/runtime_services.h"
#include "runtime/text/charset.h"
#include "support/temp_dir.h"

namespace {

// ---------------------------------------------------------------- building catalog files

void put_be32(std::string &out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

struct IffEntry {
  uint32_t id;
  std::string text;     // written as it is (add the NUL yourself)
  uint32_t length = 0;  // stated length; 0: the text's size
  bool pad = true;      // pad the text with zeros to a multiple of 4
};

// "FORM" size "CTLG" "FVER" chunk, then "STRS" with the entries.
std::string iff_catalog(const std::vector<IffEntry> &entries, const char *first_chunk = "FVER") {
  // Long enough that every catalog built here is taken as IFF.
  std::string version = "$VER: Quorvanta.catalog 9.1 (24.12.2024) written by the catalog tests";
  version += '\0';
  if (version.size() % 2) version += '\0';
  std::string strs;
  for (const IffEntry &e : entries) {
    put_be32(strs, e.id);
    put_be32(strs, e.length ? e.length : static_cast<uint32_t>(e.text.size()));
    strs += e.text;
    while (e.pad && strs.size() % 4) strs += '\0';
  }
  std::string body = "CTLG";
  body += first_chunk;
  put_be32(body, static_cast<uint32_t>(version.size()));
  body += version;
  body += "STRS";
  put_be32(body, static_cast<uint32_t>(strs.size()));
  body += strs;
  std::string file = "FORM";
  put_be32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

struct CatalogCloser {
  void operator()(qvCatalog *c) const { rt_catalog_close(c); }
};
using CatalogPtr = std::unique_ptr<qvCatalog, CatalogCloser>;

CatalogPtr from_bytes(const std::string &bytes) {
  return CatalogPtr(rt_catalog_from_memory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

const char kDefault[] = "<default>";

std::string get(qvCatalog *catalog, int id) { return rt_catalog_get(catalog, id, kDefault); }

// ---------------------------------------------------------------- fixture

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *lang = std::getenv("LANG");
    if (lang) saved_lang_ = lang;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    ASSERT_FALSE(tmp_.path.empty());
    dir_ = tmp_.path;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("LANG", "de_DE.UTF-8", 1);
    rt_set_text_mode(RT_ENCODING_UTF8);
    os_services_reset();
    rt_reset_error_state();
    rt_reset_catalog_state();
  }

  void TearDown() override {
    rt_reset_catalog_state();
    rt_reset_error_state();
    os_services_reset();
    rt_services_reset();
    os_set_program_path("");
    rt_set_text_mode(RT_ENCODING_UTF8);
    if (saved_lang_)
      setenv("LANG", saved_lang_->c_str(), 1);
    else
      unsetenv("LANG");
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    tmp_.remove();
  }

  // Writes a file below the temporary directory, making its folders.
  void write_file(const std::string &relative, const std::string &bytes) const { tmp_.write(relative, bytes); }

  CatalogPtr open(const char *name, const qvDirEntry *tree = nullptr) {
    return CatalogPtr(rt_catalog_open(nullptr, name, tree));
  }

  static std::string format(int32_t code) {
    char buffer[1024];
    rt_format_error(code, buffer, sizeof buffer);
    return buffer;
  }

  qvTempDir tmp_;
  std::string dir_;
  std::string saved_cwd_;
  std::optional<std::string> saved_lang_;
};

// ---------------------------------------------------------------- text catalogs

TEST_F(CatalogTest, TextCatalogLinesEscapesAndContinuations) {
  struct Case {
    const char *file;
    int id;
    const char *expected;
  };
  const Case cases[] = {
      // Empty and blank lines hold no string.
      {"\nWort\n", 0, "Wort"},
      {"  \t \r\n\nerste\nzweite", 1, "zweite"},
      {"erste\nzweite", 2, kDefault},
      // Leading blanks stay; a comment ends the string; a line holding only
      // a comment is a string of its own, an empty one.
      {"   eingerückt", 0, "   eingerückt"},
      {"Text;Kommentar\nweiter", 0, "Text"},
      {"; Kopf\nerste", 0, kDefault},
      {"; Kopf\nerste", 1, "erste"},
      // Escapes.
      {"a\\tb\\nc\\rd", 0, "a\tb\nc\rd"},
      {"\\101\\102C", 0, "ABC"},
      {"\\\\ \\\" \\' \\;", 0, "\\ \" ' ;"},
      {"x\\qy", 0, "x\\y"},
      {"x\\äy", 0, "x\\y"},  // the whole character goes
      {"ende\\", 0, "ende\\"},
      // A backslash at the end of a line joins the next one (LF or CR LF).
      {"eins \\\nzwei\ndrei", 0, "eins zwei"},
      {"eins \\\nzwei\ndrei", 1, "drei"},
      {"eins \\\r\nzwei\r\ndrei\r\n", 0, "eins zwei"},
      {"eins \\\r\nzwei\r\ndrei\r\n", 1, "drei"},
      // Carriage returns are dropped; a byte-order mark is skipped.
      {"a\rb\r\n", 0, "ab"},
      {"\xEF\xBB\xBFHallo", 0, "Hallo"},
  };
  for (const Case &c : cases) {
    CatalogPtr cat = from_bytes(c.file);
    ASSERT_NE(cat, nullptr) << c.file;
    EXPECT_EQ(get(cat.get(), c.id), c.expected) << c.file << " #" << c.id;
  }
}

TEST_F(CatalogTest, TextCatalogWithoutStringsIsRefused) {
  for (const char *file : {"", "\n\n", " \t\r\n  ", "\xEF\xBB\xBF"}) EXPECT_EQ(from_bytes(file), nullptr) << file;
}

TEST_F(CatalogTest, TextCatalogInLatin1ModeIsConvertedAndCached) {
  CatalogPtr cat = from_bytes("Größe\n");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 0), "Größe");
  rt_set_text_mode(RT_ENCODING_LATIN1);
  const char *first = rt_catalog_get(cat.get(), 0, kDefault);
  EXPECT_STREQ(first,
               "Gr\xF6\xDF"
               "e");
  EXPECT_EQ(rt_catalog_get(cat.get(), 0, kDefault), first);
  rt_set_text_mode(RT_ENCODING_UTF8);
  EXPECT_EQ(get(cat.get(), 0), "Größe");
}

// ---------------------------------------------------------------- IFF catalogs

TEST_F(CatalogTest, IffCatalogByIdInBothTextModes) {
  std::string ue = "\xFC";  // ISO-8859-1
  CatalogPtr cat = from_bytes(iff_catalog(
      {{7, std::string("sieben") + '\0'}, {2, "Gr" + ue + "n" + '\0'}, {900, std::string("neunhundert") + '\0'}}));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 7), "sieben");
  EXPECT_EQ(get(cat.get(), 2), "Grün");
  EXPECT_EQ(get(cat.get(), 900), "neunhundert");
  EXPECT_EQ(get(cat.get(), 3), kDefault);
  EXPECT_EQ(get(cat.get(), -1), kDefault);
  const char *first = rt_catalog_get(cat.get(), 2, kDefault);
  EXPECT_EQ(rt_catalog_get(cat.get(), 2, kDefault), first);
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(get(cat.get(), 2), "Gr" + ue + "n");
}

TEST_F(CatalogTest, IffStringsAreTakenWithinTheirStatedLength) {
  // The last string has no NUL and no padding and ends the file: the text
  // is copied within its length (a read beyond would trip the sanitizer).
  CatalogPtr cat =
      from_bytes(iff_catalog({{1, std::string("ab\0cd", 5)}, {2, "ohne Ende"}, {3, "abcd"}, {4, "x", 0, false}}));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 1), "ab");
  EXPECT_EQ(get(cat.get(), 3), "abcd");
  EXPECT_EQ(get(cat.get(), 4), "x");
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(get(cat.get(), 4), "x");
  EXPECT_EQ(get(cat.get(), 2), "ohne Ende");
}

TEST_F(CatalogTest, IffWalkStopsAtTheEndMarkerAndAtOverlongEntries) {
  // An entry whose stated length runs past the end stops the walk.
  std::string bytes = iff_catalog({{1, std::string("eins") + '\0'}, {2, "zz", 0xFFFFFFF0u}, {3, "drei"}});
  CatalogPtr cat = from_bytes(bytes);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 1), "eins");
  EXPECT_EQ(get(cat.get(), 2), kDefault);
  EXPECT_EQ(get(cat.get(), 3), kDefault);

  // An id of 0xFFFFFFFF ends the entries.
  cat = from_bytes(iff_catalog({{1, "eins"}, {0xFFFFFFFFu, ""}, {3, "drei"}}));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 1), "eins");
  EXPECT_EQ(get(cat.get(), 3), kDefault);

  // Truncated in the middle of an entry header.
  bytes = iff_catalog({{1, "eins"}, {2, "zwei"}});
  bytes.resize(bytes.size() - 10);
  cat = from_bytes(bytes);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 1), "eins");
  EXPECT_EQ(get(cat.get(), 2), kDefault);
}

TEST_F(CatalogTest, MalformedIffFilesAreRefused) {
  std::vector<IffEntry> entries = {{0, "Text"}, {1, "mehr Text"}, {2, "und noch mehr"}};
  ASSERT_NE(from_bytes(iff_catalog(entries)), nullptr);
  // The first chunk after the form type must be "FVER".
  EXPECT_EQ(from_bytes(iff_catalog(entries, "CSET")), nullptr);
  // Another form type.
  std::string other = iff_catalog(entries);
  std::memcpy(&other[8], "ILBM", 4);
  EXPECT_EQ(from_bytes(other), nullptr);
  // No "STRS" chunk; "STRS" at an odd offset does not count; a "STRS" id
  // without room for its length.
  std::string no_strs = iff_catalog(entries);
  size_t at = no_strs.find("STRS");
  no_strs[at] = 'X';
  EXPECT_EQ(from_bytes(no_strs), nullptr);
  std::string odd = "FORM";
  put_be32(odd, 200);
  odd += "CTLGFVER";
  put_be32(odd, 1);
  odd += "xSTRS" + std::string(120, '\0');
  EXPECT_EQ(from_bytes(odd), nullptr);
  std::string cut = iff_catalog({});
  cut.resize(cut.find("STRS") + 6);
  cut.insert(16, std::string(100, 'p'));  // long enough to be taken as IFF
  EXPECT_EQ(from_bytes(cut), nullptr);
}

TEST_F(CatalogTest, ShortFormFilesAreTextCatalogs) {
  // 100 bytes that begin with "FORM" are not taken as IFF.
  std::string bytes = "FORM" + std::string(96, 'a');
  CatalogPtr cat = from_bytes(bytes);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 0), bytes);
}

// ---------------------------------------------------------------- the search

TEST_F(CatalogTest, SearchFollowsTheLanguageAndTheFolderOrder) {
  write_file("Catalogs/deutsch/app.catalog", "nativ\n");
  CatalogPtr cat = open("app.catalog");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 0), "nativ");

  // The English name comes before the native one; "Catalogs" before
  // "catalogs".
  write_file("catalogs/german/app.catalog", "klein\n");
  EXPECT_EQ(get(open("app.catalog").get(), 0), "nativ");
  write_file("Catalogs/german/app.catalog", "englisch\n");
  EXPECT_EQ(get(open("app.catalog").get(), 0), "englisch");

  write_file("catalogs/deutsch/only.catalog", "klein nativ\n");
  EXPECT_EQ(get(open("only.catalog").get(), 0), "klein nativ");
  EXPECT_EQ(open("missing.catalog"), nullptr);
  EXPECT_EQ(open(nullptr), nullptr);
}

TEST_F(CatalogTest, NoCatalogForEnglishOrWithoutLanguage) {
  write_file("Catalogs/english/app.catalog", "english\n");
  write_file("Catalogs/german/app.catalog", "deutsch\n");
  ASSERT_NE(open("app.catalog"), nullptr);
  for (const char *lang : {"en_GB.UTF-8", "C", "POSIX", "xx_XX"}) {
    setenv("LANG", lang, 1);
    EXPECT_EQ(open("app.catalog"), nullptr) << lang;
  }
  unsetenv("LANG");
  EXPECT_EQ(open("app.catalog"), nullptr);
}

TEST_F(CatalogTest, LanguageWithoutNativeNameUsesItsEnglishName) {
  setenv("LANG", "ru_RU.UTF-8", 1);
  write_file("catalogs/russian/app.catalog", "russisch\n");
  EXPECT_EQ(get(open("app.catalog").get(), 0), "russisch");
}

TEST_F(CatalogTest, CurrentDirectoryComesBeforeTheProgramDirectory) {
  write_file("prog/catalogs/german/app.catalog", "Programm\n");
  EXPECT_EQ(open("app.catalog"), nullptr);
  os_set_program_path((dir_ + "/prog/quorvanta").c_str());
  EXPECT_EQ(get(open("app.catalog").get(), 0), "Programm");
  write_file("catalogs/deutsch/app.catalog", "hier\n");
  EXPECT_EQ(get(open("app.catalog").get(), 0), "hier");
}

// ---------------------------------------------------------------- linked directory trees

struct TreeLog {
  std::vector<std::string> paths;
  std::string answer_for;  // the path that exists
  std::string file;        // its virtual file name
};
TreeLog g_tree;

int fake_tree_lookup(qvVmState *, const qvDirEntry *, const char *path, char *buffer, size_t size) {
  g_tree.paths.push_back(path);
  if (g_tree.answer_for != path) return ERR_READFILE;
  std::snprintf(buffer, size, "%s", g_tree.file.c_str());
  return 0;
}

TEST_F(CatalogTest, LinkedTreeIsSearchedByEnglishThenNativeName) {
  auto *tree = reinterpret_cast<const qvDirEntry *>(&g_tree);  // passed through untouched
  write_file("Catalogs/deutsch/app.catalog", "Ordner\n");
  write_file("linked.catalog", "verlinkt\n");

  // Without a lookup no tree holds anything, and the folders are not searched.
  EXPECT_EQ(open("app.catalog", tree), nullptr);

  g_tree = TreeLog{{}, "deutsch/app.catalog", dir_ + "/linked.catalog"};
  qvRuntimeServices services = *rt_services();
  services.catalog_tree_lookup = fake_tree_lookup;
  rt_install_services(&services);
  CatalogPtr cat = open("app.catalog", tree);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(get(cat.get(), 0), "verlinkt");
  EXPECT_EQ(g_tree.paths, (std::vector<std::string>{"german/app.catalog", "deutsch/app.catalog"}));

  g_tree.answer_for = "nowhere";
  EXPECT_EQ(open("app.catalog", tree), nullptr);
}

// ---------------------------------------------------------------- the runtime catalog

// Message 3 is "Cannot read file %s !", 13 "Out of memory!", 15 "Not enough
// arguments!", 218 "String or number expected in argument %d!".
TEST_F(CatalogTest, RuntimeIffCatalogReplacesMessagesWithMatchingSpecifiers) {
  write_file("Catalogs/deutsch/Quorvanta.catalog",
             iff_catalog({{3, std::string("Kann Datei %s nicht lesen!") + '\0'},
                          {13, std::string("Kein Speicher!") + '\0'},
                          {15, std::string("Zu wenige Argumente %s%s%n") + '\0'},
                          {218, std::string("Argument %s: Text oder Zahl erwartet!") + '\0'},
                          {5000, std::string("jenseits") + '\0'}}));
  ASSERT_EQ(rt_open_runtime_catalog(nullptr), 1);
  ASSERT_NE(rt_runtime_catalog(), nullptr);

  rt_set_error_name("/x/a.png");
  EXPECT_EQ(format(ERR_READFILE), "Kann Datei a.png nicht lesen!");
  EXPECT_EQ(format(ERR_MEM), "Kein Speicher!");
  // Texts whose specifiers differ from the built-in ones are ignored.
  EXPECT_EQ(format(ERR_MISSINGPARAMTR), "Not enough arguments!");
  rt_set_error_arg(2);
  EXPECT_EQ(format(ERR_STRORNUM), "String or number expected in argument 2!");

  rt_close_runtime_catalog();
  EXPECT_EQ(rt_runtime_catalog(), nullptr);
  EXPECT_EQ(format(ERR_MEM), "Out of memory!");
}

TEST_F(CatalogTest, RuntimeTextCatalogReplacesMessagesById) {
  // Line n is message n; comment lines hold empty strings and replace nothing.
  std::string text = "; Quorvanta, deutsch\n";
  for (int id = 1; id <= 15; id++) {
    if (id == 3)
      text += "Datei %s ist \\\n nicht lesbar!\n";
    else if (id == 13)
      text += "Speicher\\tvoll \\\"\\101\\\"\n";
    else if (id == 15)
      text += "Zu wenige %s%s%n\n";
    else
      text += ";\n";
  }
  write_file("Catalogs/deutsch/Quorvanta.catalog", "\xEF\xBB\xBF" + text);
  ASSERT_EQ(rt_open_runtime_catalog(nullptr), 1);
  rt_set_error_name("/x/a.png");
  EXPECT_EQ(format(ERR_READFILE), "Datei a.png ist  nicht lesbar!");
  EXPECT_EQ(format(ERR_MEM), "Speicher\tvoll \"A\"");
  EXPECT_EQ(format(ERR_MISSINGPARAMTR), "Not enough arguments!");
  EXPECT_STREQ(rt_get_message(0), "No error occurred!");
  EXPECT_EQ(rt_apply_catalog_messages(rt_runtime_catalog()), 2);
}

TEST_F(CatalogTest, RuntimeCatalogFollowsTheTextMode) {
  write_file("Catalogs/deutsch/Quorvanta.catalog", iff_catalog({{13, std::string("Speicher \xFC"
                                                                                 "bervoll") +
                                                                         '\0'}}));
  ASSERT_EQ(rt_open_runtime_catalog(nullptr), 1);
  EXPECT_EQ(format(ERR_MEM), "Speicher übervoll");
  rt_set_text_mode(RT_ENCODING_LATIN1);
  rt_refresh_runtime_catalog();
  EXPECT_EQ(format(ERR_MEM),
            "Speicher \xFC"
            "bervoll");
}

TEST_F(CatalogTest, NoRuntimeCatalogLeavesTheBuiltInTexts) {
  write_file("Catalogs/deutsch/Quorvanta.catalog", iff_catalog({{13, "Kein Speicher!"}}, "CSET"));
  EXPECT_EQ(rt_open_runtime_catalog(nullptr), 0);
  EXPECT_EQ(rt_runtime_catalog(), nullptr);
  EXPECT_EQ(format(ERR_MEM), "Out of memory!");
  // Opening touched no error record.
  EXPECT_STREQ(rt_error_args().name, "");
}

// ---------------------------------------------------------------- platform hooks

TEST_F(CatalogTest, PlatformHooksForwardHere) {
  qvPlatformServices hooks = *os_services();
  hooks.open_catalog = rt_platform_catalog_open;
  hooks.catalog_string = rt_platform_catalog_string;
  hooks.close_catalog = rt_platform_catalog_close;
  os_install_services(&hooks);

  write_file("Catalogs/german/app.catalog", "eins\nzwei\n");
  void *cat = os_open_catalog(nullptr, "app.catalog", nullptr);
  ASSERT_NE(cat, nullptr);
  EXPECT_STREQ(os_get_catalog_string(cat, 1, kDefault), "zwei");
  EXPECT_STREQ(os_get_catalog_string(cat, 2, kDefault), kDefault);
  EXPECT_STREQ(os_get_catalog_string(nullptr, 0, kDefault), kDefault);
  os_close_catalog(cat);
  EXPECT_EQ(os_open_catalog(nullptr, "none.catalog", nullptr), nullptr);
}

}  // namespace
