// The requesters on the console, for runs without GTK or without an X
// server: questions on standard output, answers read line by line from
// standard input. Typed text is taken as UTF-8 (the console's encoding)
// and handed back in the script's encoding. The end of the input answers
// like an empty line, so that no question is asked forever.
#include "platform/os/os_system.h"
#include "platform/os/os_thread.h"
#include "platform/platform_services.h"
#include "platform/requester/requester_block.h"

#include "quorvanta/error_codes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineSize = 1024;

// One line without its end (at most 1023 bytes kept): false at the end of
// the input with nothing read.
bool read_line(std::string *line) {
  std::fflush(stdout);
  line->clear();
  bool any = false;
  for (;;) {
    char c;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return any;
    any = true;
    if (c == '\n') break;
    if (c != '\r' && line->size() < kLineSize - 1) line->push_back(c);
  }
  return true;
}

bool all_digits(const std::string &text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A whole number typed alone, or -1.
long typed_number(const std::string &text) {
  if (text.empty() || text.size() > 9 || !all_digits(text)) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

// Characters of a text in the script's encoding.
size_t character_count(const char *text) {
  size_t count = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (os_latin1_mode() || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A typed text in the script's encoding (os_free it), or NULL.
char *to_script(const std::string &typed) { return x11_from_gtk_text(typed.c_str()); }

// Asks for a number from 1 to `count` until one is typed: 1..count, or 0
// at the end of the input (or, with `empty_ends`, for an empty line).
int ask_choice(int count, bool empty_ends) {
  std::string line;
  for (;;) {
    os_console_printf("Your choice: ");
    if (!read_line(&line)) return 0;
    if (line.empty() && empty_ends) return 0;
    long number = typed_number(line);
    if (number >= 1 && number <= count) return static_cast<int>(number);
    os_console_printf("Invalid choice. Valid choices between 1 and %d, try again.\n", count);
  }
}

}  // namespace

std::vector<std::string> x11_split_bar_list(const char *text) {
  std::vector<std::string> parts;
  if (text == nullptr) return parts;
  const char *start = text;
  for (;;) {
    const char *bar = std::strchr(start, '|');
    if (bar == nullptr) {
      parts.emplace_back(start);
      return parts;
    }
    parts.emplace_back(start, static_cast<size_t>(bar - start));
    start = bar + 1;
  }
}

int x11_split_file_name(const char *name, char **out_directory, char **out_names) {
  const char *slash = std::strrchr(name, '/');
  size_t directory_length = slash != nullptr ? static_cast<size_t>(slash - name) + 1 : 0;
  size_t file_length = std::strlen(name) - directory_length;
  *out_directory = static_cast<char *>(os_alloc(directory_length + 1, 0));
  *out_names = static_cast<char *>(os_alloc(file_length + 2, 0));
  if (*out_directory == nullptr || *out_names == nullptr) {
    os_free(*out_directory);
    os_free(*out_names);
    *out_directory = nullptr;
    *out_names = nullptr;
    return ERR_MEM;
  }
  std::memcpy(*out_directory, name, directory_length);
  (*out_directory)[directory_length] = '\0';
  std::memcpy(*out_names, name + directory_length, file_length);
  (*out_names)[file_length] = '\0';
  (*out_names)[file_length + 1] = '\0';
  return 0;
}

void x11_console_system_request(qvRequestBlock *block) {
  os_console_printf("%s\n", block->text != nullptr ? block->text : "");
  block->index = 0;
  block->result = 1;
  if (block->button_type != 4 || block->buttons == nullptr || std::strchr(block->buttons, '|') == nullptr) return;
  std::vector<std::string> buttons = x11_split_bar_list(block->buttons);
  int count = static_cast<int>(buttons.size());
  for (int i = 0; i < count; ++i) os_console_printf("(%d) %s\n", i + 1, buttons[static_cast<size_t>(i)].c_str());
  int chosen = ask_choice(count, false);
  // The last button answers 0, the others their number.
  block->index = chosen == count ? 0 : chosen;
}

int x11_console_file_request(qvRequestBlock *block, bool path_request) {
  bool may_be_new = path_request ? block->mode == X11_PATH_CREATE : block->save != 0;
  std::string line;
  block->result = 0;
  for (;;) {
    os_console_printf("%s: ", block->title != nullptr ? block->title : "");
    if (!read_line(&line) || line.empty()) return 0;
    char *name = to_script(line);
    if (name == nullptr) return ERR_MEM;
    struct stat info {};
    bool exists = stat(line.c_str(), &info) == 0;
    bool directory = exists && S_ISDIR(info.st_mode);
    bool retry = false;
    if (!exists && !may_be_new) {
      os_console_printf("%s does not exist, try again.\n", name);
      retry = true;
    } else if (exists && !path_request && directory) {
      os_console_printf("%s is a directory, try again.\n", name);
      retry = true;
    } else if (exists && path_request && !directory) {
      os_console_printf("%s is not a directory, try again.\n", name);
      retry = true;
    } else if (exists && !path_request && block->save) {
      os_console_printf("%s does already exist. Overwrite? (y/n) ", name);
      std::string answer;
      bool answered = read_line(&answer);
      retry = !(answered && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'));
      if (!answered) {
        os_free(name);
        return 0;
      }
    }
    if (retry) {
      os_free(name);
      continue;
    }
    if (path_request) {
      block->text_result = name;
    } else {
      int error = x11_split_file_name(name, &block->directory, &block->names);
      os_free(name);
      if (error != 0) return error;
      block->count = 1;
    }
    block->result = 1;
    return 0;
  }
}

int x11_console_string_request(qvRequestBlock *block) {
  std::string line;
  block->result = 0;
  block->text_result = nullptr;
  for (;;) {
    os_console_printf("%s: ", block->text != nullptr ? block->text : "");
    if (!read_line(&line)) return 0;
    char *text = to_script(line);
    if (text == nullptr) return ERR_MEM;
    if (block->max_chars > 0 && character_count(text) > static_cast<size_t>(block->max_chars)) {
      os_console_printf("String too long, %d characters max. Try again.\n", block->max_chars);
      os_free(text);
      continue;
    }
    if (block->string_type == X11_STRING_NUMBERS && !all_digits(line)) {
      os_console_printf("Only numbers accepted, try again.\n");
      os_free(text);
      continue;
    }
    block->text_result = text;
    block->result = 1;
    return 0;
  }
}

void x11_console_list_request(qvRequestBlock *block) {
  os_console_printf("%s\n", block->text != nullptr ? block->text : "");
  int count = 0;
  for (const char *choice = block->choices; choice != nullptr && *choice != '\0'; choice += std::strlen(choice) + 1) {
    os_console_printf("(%d) %s\n", ++count, choice);
  }
  int chosen = ask_choice(count, true);
  block->index = chosen - 1;
  block->result = chosen > 0 ? 1 : 0;
}

void x11_console_font_request(qvRequestBlock *block) {
  qvFontResult *out = block->font_result;
  *out = qvFontResult{};
  block->result = 0;
  std::string line;
  os_console_printf("Enter font name: ");
  if (!read_line(&line) || line.empty()) return;
  char *name = to_script(line);
  if (name == nullptr) return;
  std::snprintf(out->name, sizeof out->name, "%s", name);
  os_free(name);
  out->weight = 80;  // regular
  for (;;) {
    os_console_printf("Enter font size: ");
    if (!read_line(&line)) break;
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      out->size = std::atoi(line.c_str());
      break;
    }
    os_console_printf("Error. Invalid size specified.\n");
  }
  block->result = 1;
}

void x11_console_color_request(qvRequestBlock *block) {
  block->color = -1;
  block->result = 0;
  std::string line;
  for (;;) {
    os_console_printf("Enter RGB color in a hexadecimal notation: ");
    if (!read_line(&line) || line.empty()) return;
    if (line[0] != '#') {
      os_console_printf("Error. Color must be prefixed with a '#' character.\n");
      continue;
    }
    if (line.size() != 7) {
      os_console_printf("Error. Color must use be 6 characters (two per red, green, blue).\n");
      continue;
    }
    block->color = static_cast<int32_t>(std::strtol(line.c_str() + 1, nullptr, 16));
    block->result = 1;
    return;
  }
}
