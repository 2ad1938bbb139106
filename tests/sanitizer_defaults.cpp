// The address sanitizer's defaults for every test executable. libjpeg,
// which the program binds at its first use, keeps thread-local data; the
// leak checker's record of such dynamically allocated TLS blocks can be
// wrong under this glibc, and its scan of one then faults at exit and fails
// a test that passed. Without the interception the leak checker does not
// scan those blocks: libjpeg keeps no heap pointer there, and a pointer
// held only there would show as a leak, never hide one.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace {

// The tests of a suite run in one process (cmake/QvTestSuites.cmake); a test
// that changes into a temporary folder and removes it would leave the next
// test in a folder that no longer exists. Each test starts in the folder
// the executable started in, as it would in a process of its own.
class qvStartFolder : public ::testing::EmptyTestEventListener {
 public:
  qvStartFolder() {
    if (getcwd(folder_, sizeof folder_) == nullptr) {
      folder_[0] = '\0';
    }
  }
  void OnTestStart(const ::testing::TestInfo &) override {
    if (folder_[0] != '\0' && chdir(folder_) != 0) {
      ADD_FAILURE() << "cannot return to " << folder_;
    }
  }

 private:
  char folder_[PATH_MAX];
};

const bool qv_start_folder_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new qvStartFolder);
  return true;
}();

}  // namespace
