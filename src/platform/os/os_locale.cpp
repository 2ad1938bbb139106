// The language and country tables behind the LANGUAGE_ and COUNTRY_
// constants, and the user's language and country from LANG.
#include "platform/os/os_system.h"

#include <cstdlib>
#include <cstring>

namespace {

// The rows hold their texts rather than their addresses: tables of
// addresses are relocated, and so written, at every start of the program.
struct qvOsLanguageRow {
  char code[3];      // ISO 639-1
  char native[24];   // empty for most rows
  char english[32];  // the LANGUAGE_ constant's suffix in lower case
  int id;
};

struct qvOsCountryRow {
  char code2[3];  // ISO 3166-1 alpha-2 ("UK" is a second row for id 0)
  char code3[4];  // alpha-3 (Greece: "GRE")
  int id;
  char suffix[32];  // the COUNTRY_ constant's name after "COUNTRY_"
};

#include "platform/os/os_locale_tables.inc"

constexpr int kLanguageCount = static_cast<int>(sizeof kLanguageRows / sizeof kLanguageRows[0]);
constexpr int kCountryCount = static_cast<int>(sizeof kCountryRows / sizeof kCountryRows[0]);

const qvOsLanguageRow *language_by_id(int id) {
  for (const qvOsLanguageRow &row : kLanguageRows)
    if (row.id == id) return &row;
  return nullptr;
}

const qvOsCountryRow *country_by_id(int id) {
  for (const qvOsCountryRow &row : kCountryRows)
    if (row.id == id) return &row;
  return nullptr;
}

// A language's own name for itself, NULL when the row has none.
const char *native_name(const qvOsLanguageRow &row) { return row.native[0] != '\0' ? row.native : nullptr; }

// The two letters at `text`, or false when there are fewer.
bool two_letters(const char *text, char out[3]) {
  if (text[0] == '\0' || text[1] == '\0') return false;
  out[0] = text[0];
  out[1] = text[1];
  out[2] = '\0';
  return true;
}

}  // namespace

int os_language_id_of_code(const char *code) {
  for (const qvOsLanguageRow &row : kLanguageRows)
    if (std::strcmp(row.code, code) == 0) return row.id;
  return OS_LANGUAGE_UNKNOWN;
}

int os_country_id_of_code(const char *code) {
  bool two = std::strlen(code) == 2;
  for (const qvOsCountryRow &row : kCountryRows)
    if (std::strcmp(two ? row.code2 : row.code3, code) == 0) return row.id;
  return OS_COUNTRY_UNKNOWN;
}

int os_get_language_id(void) {
  const char *lang = std::getenv("LANG");
  char code[3];
  if (lang == nullptr || !two_letters(lang, code)) return OS_LANGUAGE_UNKNOWN;
  return os_language_id_of_code(code);
}

int os_get_country_id(void) {
  const char *lang = std::getenv("LANG");
  if (lang == nullptr) return OS_COUNTRY_UNKNOWN;
  const char *underscore = std::strchr(lang, '_');
  char code[3];
  if (underscore == nullptr || !two_letters(underscore + 1, code)) return OS_COUNTRY_UNKNOWN;
  return os_country_id_of_code(code);
}

int os_get_language_info(int id, const char **out_code, const char **out_english) {
  const qvOsLanguageRow *row = language_by_id(id);
  if (row == nullptr) return 0;
  if (out_code != nullptr) *out_code = row->code;
  if (out_english != nullptr) *out_english = row->english;
  return 1;
}

int os_get_country_info(int id, const char **out_code2, const char **out_code3) {
  const qvOsCountryRow *row = country_by_id(id);
  if (row == nullptr) return 0;
  if (out_code2 != nullptr) *out_code2 = row->code2;
  if (out_code3 != nullptr) *out_code3 = row->code3;
  return 1;
}

const char *os_get_language_native_name(int id) {
  const qvOsLanguageRow *row = language_by_id(id);
  return row != nullptr ? native_name(*row) : nullptr;
}

const char *os_get_language_english_name(int id) {
  const qvOsLanguageRow *row = language_by_id(id);
  return row != nullptr ? row->english : nullptr;
}

int os_language_count(void) { return kLanguageCount; }

int os_country_count(void) { return kCountryCount; }

int os_language_row(int row, const char **out_code, const char **out_native, const char **out_english) {
  if (row < 0 || row >= kLanguageCount) return -1;
  const qvOsLanguageRow &r = kLanguageRows[row];
  if (out_code != nullptr) *out_code = r.code;
  if (out_native != nullptr) *out_native = native_name(r);
  if (out_english != nullptr) *out_english = r.english;
  return r.id;
}

int os_country_row(int row, const char **out_code2, const char **out_code3, const char **out_suffix) {
  if (row < 0 || row >= kCountryCount) return -1;
  const qvOsCountryRow &r = kCountryRows[row];
  if (out_code2 != nullptr) *out_code2 = r.code2;
  if (out_code3 != nullptr) *out_code3 = r.code3;
  if (out_suffix != nullptr) *out_suffix = r.suffix;
  return r.id;
}
