// Checks that committed generator output is what the generator under tools/
// writes now, so that an edit of a script or of its data shows up until the
// outputs are generated again and committed.
#pragma once

#include <string>
#include <vector>

// The checkout the tests were built from.
std::string qv_source_root();

// Runs `python3 tools/<script> --out <fresh directory>` and expects every
// file of `committed` (paths from the checkout's root) to equal the file of
// the same name written now. With `nothing_else`, the script must write no
// other file.
void qv_expect_generator_output(const std::string& script, const std::vector<std::string>& committed,
                                bool nothing_else = false);
