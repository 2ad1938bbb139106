// The virtual machine and the platform layer keep small headers of their own
// with the codes they use. Until they include the generated header, every
// name they define must carry the value that the generated header gives it.
//
// All three headers define the same names in the global namespace, so each
// is included into a namespace of its own here (their <cstdint> comes first,
// outside). Nothing else in this file may include the generated header.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace generated {
#include "quorvanta/error_codes.h"
}
namespace vm_side {
#include "vm/vm_errors.h"
}
namespace os_side {
#include "platform/os_errors.h"
}

namespace {

namespace fs = std::filesystem;

// The three headers build side by side; the test below checks every name.
static_assert(vm_side::ERR_MEM == generated::ERR_MEM && os_side::ERR_MEM == generated::ERR_MEM);
static_assert(vm_side::ERR_USERABORT == generated::ERR_USERABORT && os_side::ERR_USERABORT == generated::ERR_USERABORT);

// name -> value of every "ERR_NAME = number" in a header's text.
std::map<std::string, long> defined_codes(const fs::path &path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, long> codes;
  static const std::regex definition(R"(\b(ERR_[A-Z0-9_]+)\s*=\s*(\d+)\s*;)");
  for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it) {
    codes[(*it)[1].str()] = std::stol((*it)[2].str());
  }
  return codes;
}

TEST(ErrorHeaders, LayerHeadersAgreeWithTheGeneratedOne) {
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  std::map<std::string, long> all = defined_codes(root / "include" / "quorvanta" / "error_codes.h");
  ASSERT_EQ(all.size(), 659u);
  EXPECT_EQ(all["ERR_MEM"], generated::ERR_MEM);
  EXPECT_EQ(all["ERR_TEXTCONVERT2"], generated::ERR_TEXTCONVERT2);

  for (const char *layer : {"src/vm/vm_errors.h", "src/platform/os_errors.h"}) {
    std::map<std::string, long> codes = defined_codes(root / layer);
    EXPECT_FALSE(codes.empty()) << layer << ": no ERR_ definitions found";
    for (const auto &[name, value] : codes) {
      auto it = all.find(name);
      if (it == all.end()) {
        ADD_FAILURE() << layer << " defines " << name << ", which is no built-in code";
      } else {
        EXPECT_EQ(value, it->second) << layer << ": " << name;
      }
    }
  }
}

}  // namespace
