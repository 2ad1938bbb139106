// A stack of command libraries for a test, built the way the program builds
// its own: the libraries come from the program's table by their names in
// start-up's order ("string", "dos", "brush", ...), start-up's order decides
// the order they register in whatever order a test names them, the
// program's wiring is in place before the first one registers, and teardown
// frees them in the order of the program's shutdown.
//
//     qvCommandCall cc;
//     qvLibraryStack libs;  // after the helper: it frees with the helper's VM
//     ASSERT_EQ(libs.add(cc, {"display", "bgpic", "brush"}), 0);
//     ...
//     libs.free_all();      // in TearDown; the destructor does it otherwise
//
// A test that means a partial stack names only the libraries it wants; one
// that means a stand-in library gives a table of its own entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "command_call.h"
#include "runtime/startup/startup.h"

class qvLibraryStack {
 public:
  qvLibraryStack() = default;
  ~qvLibraryStack();
  qvLibraryStack(const qvLibraryStack &) = delete;
  qvLibraryStack &operator=(const qvLibraryStack &) = delete;

  // Installs the program's wiring (again: nothing changes) and registers the
  // program's libraries of these names into the helper's VM as start-up
  // registers them. 0, or the code of the first registration that failed;
  // the libraries registered before it stay on the stack. A name the
  // program does not have is a test failure. Later calls add to the stack,
  // on the same VM.
  int32_t add(qvCommandCall &cc, std::initializer_list<const char *> names);
  // The same with the test's own entries (`count` of them, named as
  // start-up names libraries) in place of the program's, and without the
  // program's wiring.
  int32_t add(qvCommandCall &cc, const qvLibraryEntry *table, int count, std::initializer_list<const char *> names);

  // Frees the libraries on the stack in the program's shutdown order, then
  // those that shutdown leaves alone, last registered first. The stack is
  // empty afterwards; calling it again does nothing.
  void free_all();

  // Whether the library of that name is on the stack.
  bool has(const char *name) const;

  // The program's wiring alone, for a test that needs what it installs (the
  // picture codecs) and no library.
  static void install_wiring();

 private:
  int32_t register_named(qvCommandCall &cc, const qvLibraryEntry *(*find)(const char *, const void *),
                         const void *table, std::initializer_list<const char *> names);

  qvVmState *L_ = nullptr;
  std::vector<const qvLibraryEntry *> registered_;
};
