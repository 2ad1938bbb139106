// The clipboard under the test X server: one display window to own it, the
// driver's pump as the platform's event poll (a read waits in it for the
// owner's answer, and a client reading from us is served by it), and xclip
// as the other client, offering files or reading what we offer. The
// clipboard is one per server, so the cases hold its lock.
#pragma once

#include "support/x11_fixture.h"

#include "platform/x11/x11_selection.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

class X11ClipboardTest : public X11Test {
 protected:
  static int pump(qvVmState *state, int, int *out_code) { return x11_handle_events(state, out_code); }

  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lock_clipboard();
    if (HasFatalFailure()) return;
    qvPlatformServices services = *os_services();
    services.event_poll = pump;
    os_install_services(&services);
    display_ = add_display(30, 30, 100, 80);
    ASSERT_EQ(open_window(display_), 0);
    clipboard_ = XInternAtom(inspector_, "CLIPBOARD", False);
  }

  void TearDown() override {
    for (qvBackgroundProcess &child : children_) qv_stop_process(&child);
    children_.clear();
    x11_reset_selection_settings();
    X11Test::TearDown();
  }

  // Waits until a client other than our window owns the clipboard; false
  // after the limit.
  bool other_owner(int limit_ms = 20000) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    while (ms_since(start) < limit_ms) {
      Window owner = XGetSelectionOwner(inspector_, clipboard_);
      if (owner != None && owner != window_of(display_)) return true;
      usleep(5000);
    }
    return false;
  }

  // An xclip that takes the clipboard with the file as `type` and serves it
  // until the teardown; fails the case when it has not taken it in time.
  void offer_file(const std::string &type, const std::string &file) {
    children_.push_back(qv_start_process({"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file}));
    ASSERT_GT(children_.back().pid, 0);
    if (!other_owner()) FAIL() << "xclip did not take the clipboard";
  }

  // The same with the bytes written to a file of the case.
  void offer(const std::string &type, const std::string &content) {
    offer_file(type, files_.write("offer" + std::to_string(children_.size()), content));
  }

  // Pumps until the client has ended (it reads what we serve): its exit
  // status, or -1 after the limit.
  int finish_client(qvBackgroundProcess *child, std::string *output, int limit_ms = 20000) {
    qvTimeVal start;
    os_get_monotonic_time(&start);
    for (;;) {
      int code = 0;
      x11_handle_events(nullptr, &code);
      int status = -1;
      if (qv_poll_process(child, output, &status)) return status;
      if (ms_since(start) > limit_ms) {
        qv_stop_process(child);
        return -1;
      }
      usleep(1000);
    }
  }

  int run_client(const std::vector<std::string> &args, std::string *output) {
    qvBackgroundProcess child = qv_start_process(args);
    return finish_client(&child, output);
  }

  TestDisplay *display_ = nullptr;
  Atom clipboard_ = None;
  // Clients that serve an offer: stopped at the teardown.
  std::vector<qvBackgroundProcess> children_;
  qvTempDir files_;
};
