// libFuzzer target for the dos library's name handling: the wildcard
// pattern-list matcher (compared with the plain recursive matcher while
// that one's worst case stays small, since it is exponential in the stars),
// the date text reader, the path splitters and joiner, and Run's splitting
// of a command into program and arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/dos/dos_pattern_reference.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_pattern.h"
#include "libs/dos/process/dos_process.h"

namespace {

// The plain matcher tries each run of stars at every later position of the
// name, and each try walks the rest of the pattern and the name: at most
// C(name + stars, stars) tries. A four-star pattern of 355 bytes took it 16 s
// on a 256-byte name, so the comparison is bounded by that count of steps,
// not by the stars alone.
constexpr double kReferenceStepsAllowed = 1 << 22;

bool reference_is_cheap(const std::string &pattern, const std::string &name) {
  size_t stars = 0;
  for (size_t i = 0; i < pattern.size(); i++)
    if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*')) stars++;
  if (stars > 4) return false;
  double tries = 1;
  for (size_t k = 1; k <= stars; k++) tries = tries * static_cast<double>(name.size() + k) / static_cast<double>(k);
  return tries * static_cast<double>(pattern.size() + name.size() + 1) <= kReferenceStepsAllowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  // "pattern list \n name": names and patterns hold no NUL in practice, but
  // the matcher takes lengths and must not care.
  const size_t cut = input.find('\n');
  const std::string list = input.substr(0, cut);
  const std::string name = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const bool listed = dos_match_pattern_list(list, name);
  if (list.find(';') == std::string::npos) {
    const bool single = dos_match_pattern(list, name);
    if (listed != (!list.empty() && single)) std::abort();
    if (reference_is_cheap(list, name) && single != dos_plain_match(list, 0, name, 0)) std::abort();
  }

  const std::string text = input.substr(0, input.find('\0'));
  qvOsDateTime t;
  if (dos_parse_date(text.c_str(), &t) && (t.day < 1 || t.day > 31 || t.month < 0 || t.month > 11 || t.hour > 23))
    std::abort();

  const std::string_view file = dos_file_part(input);
  const std::string_view path = dos_path_part(input);
  if (file.size() > input.size() || path.size() > input.size()) std::abort();
  std::string joined(path);
  if (dos_join_path(joined, file, DOS_PATH_MAX) && joined.size() > DOS_PATH_MAX) std::abort();

  // The program and the argument text are pieces of the command: neither
  // is longer, and the arguments never start with a space.
  std::string program, arguments;
  if (dos_split_command(input, &program, &arguments) == 0) {
    if (program.size() + arguments.size() > input.size()) std::abort();
    if (!arguments.empty() && arguments[0] == ' ') std::abort();
    if (input.find(program) == std::string::npos || input.find(arguments) == std::string::npos) std::abort();
  } else if (input.empty() || input[0] != '"' || input.find('"', 1) != std::string::npos) {
    std::abort();
  }
  return 0;
}
