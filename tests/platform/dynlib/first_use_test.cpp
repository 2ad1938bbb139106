// FreeType, libpng, libjpeg, zlib and Xlib bound on their first use: every record
// filled from its soname, a library that cannot be opened or lacks a
// function reported once, and binding again once it is reachable.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/dynlib/first_use.h"
#include "platform/dynlib/first_use_freetype.h"
#include "platform/dynlib/first_use_jpeg.h"
#include "platform/dynlib/first_use_png.h"
#include "platform/dynlib/first_use_zlib.h"
#include "platform/x11/x11_library.h"
#include "quorvanta/error_codes.h"

namespace {

// The tests bind shared libraries through os_ensure_library_bound and inspect the records of
// function pointers it fills. Each Library row ties an id to its soname and to the address and
// byte size of its record, so the parameterized cases can run the same checks on all five.
// Failures are provoked with os_first_use_library_file, which substitutes another file name for an
// id until nullptr restores the usual one.
struct Library {
  const char *name;
  qvFirstUseLibrary id;
  const char *soname;
  const void *record;
  size_t size;
};

const Library kLibraries[] = {
    {"FreeType", QV_DYNLIB_FREETYPE, "libfreetype.so.6", &dynlib_freetype, sizeof dynlib_freetype},
    {"Png", QV_DYNLIB_PNG, "libpng16.so.16", &dynlib_png, sizeof dynlib_png},
    {"Jpeg", QV_DYNLIB_JPEG, "libjpeg.so.62", &dynlib_jpeg, sizeof dynlib_jpeg},
    {"Zlib", QV_DYNLIB_ZLIB, "libz.so.1", &dynlib_zlib, sizeof dynlib_zlib},
    {"Xlib", QV_DYNLIB_X11, "libX11.so.6", &xlib, sizeof xlib},
};

// GoogleTest finds this overload by the argument's type and prints the soname instead of the
// struct's raw bytes.
void PrintTo(const Library &library, std::ostream *out) { *out << library.soname; }

bool all_filled(const Library &library) {
  // Reads the record as a plain array of pointers. That holds only while its members are all
  // pointer-sized; any other kind of field would make the null check meaningless.
  const auto *slots = static_cast<void *const *>(library.record);
  for (size_t i = 0; i < library.size / sizeof(void *); i++)
    if (slots[i] == nullptr) return false;
  return true;
}

class FirstUseBinding : public ::testing::TestWithParam<Library> {
 protected:
  // The override is process-wide, so it is undone even when a test stops early at an ASSERT.
  void TearDown() override { os_first_use_library_file(GetParam().id, nullptr); }
};

}  // namespace

TEST_P(FirstUseBinding, FillsEveryFunctionOfTheRecord) {
  ASSERT_EQ(os_ensure_library_bound(GetParam().id), 0);
  EXPECT_TRUE(all_filled(GetParam()));
  EXPECT_EQ(os_ensure_library_bound(GetParam().id), 0);
}

TEST_P(FirstUseBinding, AMissingLibraryIsReportedOnceAndBindsAgainOnceReachable) {
  const Library &library = GetParam();
  os_first_use_library_file(library.id, "libqv_nowhere.so.9");
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_ensure_library_bound(library.id), ERR_OPENLIB);
  // The second attempt fails again but must not print again.
  EXPECT_EQ(os_ensure_library_bound(library.id), ERR_OPENLIB);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = std::string("Cannot open library ") + library.soname + ": ";
  EXPECT_EQ(said.find(line), 0u) << said;
  // Searching from offset 1 skips the message found at the start, so a match would be a repeat.
  EXPECT_EQ(said.find(line, 1), std::string::npos) << said;
  // The line begins with the usual soname, while the rest names the file actually tried.
  EXPECT_NE(said.find("libqv_nowhere.so.9"), std::string::npos) << said;

  os_first_use_library_file(library.id, nullptr);
  ASSERT_EQ(os_ensure_library_bound(library.id), 0);
  EXPECT_TRUE(all_filled(library));
}

// The suffix is the plain name because test names may not contain the dots of a soname.
INSTANTIATE_TEST_SUITE_P(Libraries, FirstUseBinding, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.name); });

// A library that opens but lacks a function is refused whole.
TEST(FirstUseBindingFunctions, ALibraryWithoutAFunctionIsRefused) {
  // zlib opens without trouble but has no libpng functions, so the failure comes from the symbol
  // lookup.
  os_first_use_library_file(QV_DYNLIB_PNG, "libz.so.1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_ensure_library_bound(QV_DYNLIB_PNG), ERR_OPENLIB);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("function png_create_read_struct not found"), std::string::npos) << said;
  // This test has no fixture to restore the file name, so it does so itself.
  os_first_use_library_file(QV_DYNLIB_PNG, nullptr);
  ASSERT_EQ(os_ensure_library_bound(QV_DYNLIB_PNG), 0);
  EXPECT_NE(dynlib_png.png_create_read_struct, nullptr);
}
