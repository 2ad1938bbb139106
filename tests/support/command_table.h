// Checks of a library's command table against the library's command list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vm/vm.h"

// The names of a table ended by a NULL name, in table order.
inline std::vector<std::string> qv_table_names(const qvCommandEntry* table) {
  std::vector<std::string> names;
  for (const qvCommandEntry* e = table; e->name != nullptr; e++) names.emplace_back(e->name);
  return names;
}

// For a library whose commands are not all built yet: every name of the
// table stands in the full list, each later than the one before it.
inline ::testing::AssertionResult qv_names_in_order(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& order) {
  auto next = order.begin();
  for (const std::string& name : names) {
    next = std::find(next, order.end(), name);
    if (next == order.end())
      return ::testing::AssertionFailure() << name << " is out of order or not a command of the library";
    ++next;
  }
  return ::testing::AssertionSuccess();
}
