/*
 * Runs a generator script into a fresh temporary directory and compares each committed file with
 * the one written there. A failed run or a missing file ends the check at once, while a difference
 * in content lets the loop go on to the next file.
 */
#include "generated_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "run_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

std::string qv_source_root() { return QV_SOURCE_DIR; }

void qv_expect_generator_output(const std::string& script, const std::vector<std::string>& committed,
                                bool nothing_else) {
  const fs::path root = qv_source_root();
  qvTempDir fresh;
  ASSERT_FALSE(fresh.path.empty());
  const std::string program = (root / "tools" / script).string();
  qvProcessResult run = qv_run_process({"python3", program, "--out", fresh.path});
  ASSERT_EQ(run.status, 0) << program << "\n" << run.err;
  for (const std::string& file : committed) {
    // Only the base name counts: a committed a/b.inc is looked for as b.inc directly in the output
    // directory.
    const std::string name = fs::path(file).filename().string();
    ASSERT_TRUE(fs::exists(fresh.file(name))) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
    EXPECT_TRUE(fresh.read(name) == qv_read_file((root / file).string()))
        << file << " differs from what tools/" << script << " writes now; run it again and commit the result";
  }
  if (nothing_else) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fresh.path)) count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, committed.size());
  }
}
