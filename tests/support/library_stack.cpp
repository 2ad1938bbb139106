/*
 * Registers chosen libraries on one VM and frees them again. Both add overloads pass a lookup
 * function and its data to register_named, which checks the names, then walks rt_library_order and
 * records each entry it registers. free_all works through that record by rt_library_free_order,
 * and the destructor calls it too.
 */
#include "library_stack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "program/program_libraries.h"
#include "program/program_wiring.h"
#include "quorvanta/error_codes.h"

namespace {

struct qvOwnTable {
  const qvLibraryEntry *entries;
  int count;
};

const qvLibraryEntry *find_in_program(const char *name, const void *) { return qv_program_library(name); }

const qvLibraryEntry *find_in_own(const char *name, const void *data) {
  const qvOwnTable *table = static_cast<const qvOwnTable *>(data);
  for (int i = 0; i < table->count; i++)
    if (std::strcmp(table->entries[i].name, name) == 0) return &table->entries[i];
  return nullptr;
}

bool named(std::initializer_list<const char *> names, const char *name) {
  for (const char *n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

bool known_to_startup(const char *name) {
  for (const char *n : rt_library_order)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

}  // namespace

qvLibraryStack::~qvLibraryStack() { free_all(); }

void qvLibraryStack::install_wiring() { qv_install_program_wiring(); }

int32_t qvLibraryStack::add(qvCommandCall &cc, std::initializer_list<const char *> names) {
  qv_install_program_wiring();
  return register_named(cc, find_in_program, nullptr, names);
}

int32_t qvLibraryStack::add(qvCommandCall &cc, const qvLibraryEntry *table, int count,
                            std::initializer_list<const char *> names) {
  // Only this pair is local to the call; the stack keeps pointers into the caller's table, which
  // must last until free_all.
  const qvOwnTable own{table, count};
  return register_named(cc, find_in_own, &own, names);
}

int32_t qvLibraryStack::register_named(qvCommandCall &cc, const qvLibraryEntry *(*find)(const char *, const void *),
                                       const void *table, std::initializer_list<const char *> names) {
  // All entries are freed with the one L_, so the VM may change only while the stack is empty.
  if (!registered_.empty() && L_ != cc.state()) {
    ADD_FAILURE() << "a library stack grows on one VM";
    return ERR_WRONGUSAGE;
  }
  L_ = cc.state();
  // Names are checked before the first registration, so a bad one registers nothing. A name absent
  // from rt_library_order is refused even if the table has it, because the loop below would never
  // reach it.
  for (const char *name : names) {
    if (!known_to_startup(name) || find(name, table) == nullptr) {
      ADD_FAILURE() << "no library \"" << name << "\" to register";
      return ERR_WRONGUSAGE;
    }
    if (has(name)) {
      ADD_FAILURE() << "library \"" << name << "\" is on the stack already";
      return ERR_WRONGUSAGE;
    }
  }
  for (const char *name : rt_library_order) {
    if (!named(names, name)) continue;
    const qvLibraryEntry *entry = find(name, table);
    // An entry without a registration function stays off the stack: has() answers false for it and
    // its free_all is not called.
    if (entry->reg == nullptr) continue;
    const int32_t rc = cc.add_library(entry->reg);
    // A library whose registration failed may hold part of what it made.
    registered_.push_back(entry);
    if (rc != 0) return rc;
  }
  return 0;
}

void qvLibraryStack::free_all() {
  if (registered_.empty()) return;
  // The member is emptied before the entries' free functions run, so a further call returns at
  // once.
  std::vector<const qvLibraryEntry *> left = registered_;
  registered_.clear();
  auto free_entry = [this](const qvLibraryEntry *entry) {
    if (entry->free_all != nullptr) entry->free_all(L_);
  };
  for (int i = 0; i < rt_library_free_count; i++) {
    for (auto it = left.begin(); it != left.end(); ++it) {
      if (std::strcmp((*it)->name, rt_library_free_order[i]) != 0) continue;
      free_entry(*it);
      // The erase invalidates the iterator, so the loop must be left here.
      left.erase(it);
      break;
    }
  }
  for (auto it = left.rbegin(); it != left.rend(); ++it) free_entry(*it);
  L_ = nullptr;
}

bool qvLibraryStack::has(const char *name) const {
  for (const qvLibraryEntry *entry : registered_)
    if (std::strcmp(entry->name, name) == 0) return true;
  return false;
}
