// Drag and drop: the decoding of dropped URI lists, and a small XDND
// source on the inspection connection that drags a file onto a display
// window, with and without an "OnDropFile" handler.
#include "support/x11_fixture.h"

#include "platform/platform_services.h"
#include "platform/x11/x11_selection.h"

#include <X11/Xatom.h>

#include <string>

namespace {

// A decoded list up to and including its closing second NUL.
std::string decoded(const std::string &uri_list, bool latin1 = false) {
  char *list = x11_decode_uri_list(uri_list.data(), uri_list.size(), latin1);
  if (list == nullptr) return "(none)";
  size_t length = 0;
  while (list[length] != '\0') length += std::strlen(list + length) + 1;
  std::string result(list, length + 1);
  os_free(list);
  return result;
}

TEST(UriList, DecodesFileNames) {
  using namespace std::string_literals;
  const struct {
    std::string uris;
    std::string names;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\n", "/tmp/a b.txt\0\0"s},
      {"file:///a\r\nfile:///b%2fc%2F\r\n", "/a\0/b/c/\0\0"s},
      {"file:///no/end", "/no/end\0\0"s},
      // Empty lines would end the list early: they are left out.
      {"\r\n\r\nfile:///c\r\n\n", "/c\0\0"s},
      // A "%" without two hex digits stays as it is, also at the very end.
      {"file:///x%zz%4g%", "/x%zz%4g%\0\0"s},
      {"file:///y%4", "/y%4\0\0"s},
      // A decoded NUL ends its name; the line's rest is dropped.
      {"file:///a%00hidden\r\nfile:///b\r\n", "/a\0/b\0\0"s},
      // Only a leading "file://" is taken off.
      {"http://host/p\r\nxfile:///q\r\n", "http://host/p\0xfile:///q\0\0"s},
      {"", "\0"s},
  };
  for (const auto &c : cases) EXPECT_EQ(decoded(c.uris), c.names) << c.uris;
}

TEST(UriList, Latin1ModeConvertsEachName) {
  using namespace std::string_literals;
  os_services_reset();
  EXPECT_EQ(decoded("file:///caf%C3%A9\r\nfile:///\xC3\xBC\r\n", true), "/caf\xE9\0/\xFC\0\0"s);
}

// Whatever another client offers, the list ends inside its allocation.
TEST(UriList, AnyBytesGiveAWellFormedList) {
  os_services_reset();
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char alphabet[] = {'%', '0', '9', 'a', 'F', 'g', '\r',   '\n',  '\0',
                           'f', 'i', 'l', 'e', ':', '/', '\xC3', '\xA9'};
  for (int round = 0; round < 3000; ++round) {
    std::string input(next() % 48, ' ');
    for (char &c : input) c = alphabet[next() % sizeof alphabet];
    for (bool latin1 : {false, true}) {
      char *list = x11_decode_uri_list(input.data(), input.size(), latin1);
      ASSERT_NE(list, nullptr);
      size_t at = 0;
      while (list[at] != '\0') {
        at += std::strlen(list + at) + 1;
        ASSERT_LE(at, input.size() + 1) << round;  // the closing NUL fits the length + 2 bytes
      }
      os_free(list);
    }
  }
}

// The XDND messages a source sends, and what comes back.
class DragAndDrop : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display_ = add_display(40, 40, 160, 120);
    ASSERT_EQ(open_window(display_), 0);
    source_ = XCreateSimpleWindow(inspector_, DefaultRootWindow(inspector_), 0, 0, 10, 10, 0, 0, 0);
    uri_list_ = atom("text/uri-list");
    XSync(inspector_, False);
  }

  void TearDown() override {
    if (inspector_ != nullptr && source_ != 0) XDestroyWindow(inspector_, source_);
    X11Test::TearDown();
  }

  Atom atom(const char *name) { return XInternAtom(inspector_, name, False); }

  void send(const char *type, long l1, long l2, long l3, long l4) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_of(display_);
    message.xclient.message_type = atom(type);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(source_);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    XSendEvent(inspector_, window_of(display_), False, NoEventMask, &message);
    XFlush(inspector_);
  }

  // Pumps the driver and serves the source's side until a message of the
  // type reaches the source, at most five seconds. Dropped names posted
  // meanwhile are kept.
  bool source_receives(const char *type, XClientMessageEvent *out) {
    Atom wanted = atom(type);
    qvTimeVal start;
    os_get_monotonic_time(&start);
    while (ms_since(start) < 5000) {
      int code = 0;
      x11_handle_events(nullptr, &code);
      take_drops();
      XEvent event;
      while (XPending(inspector_) > 0) {
        XNextEvent(inspector_, &event);
        if (event.type == SelectionRequest) serve(event.xselectionrequest);
        if (event.type == ClientMessage && event.xclient.message_type == wanted) {
          *out = event.xclient;
          return true;
        }
      }
      usleep(2000);
    }
    return false;
  }

  void serve(const XSelectionRequestEvent &request) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = request.requestor;
    answer.xselection.selection = request.selection;
    answer.xselection.target = request.target;
    answer.xselection.time = request.time;
    answer.xselection.property = None;
    if (request.target == uri_list_) {
      XChangeProperty(inspector_, request.requestor, request.property, uri_list_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(offered_.data()), static_cast<int>(offered_.size()));
      answer.xselection.property = request.property;
    }
    XSendEvent(inspector_, request.requestor, False, NoEventMask, &answer);
    XFlush(inspector_);
  }

  // Takes the posted drop events with their name lists.
  void take_drops() {
    qvInputEvent event;
    for (int n = 0; rt_read_event(nullptr, n, &event, 1) != 0; ++n) {
      if (event.type != X11_EVENT_DROP_FILE) {
        os_free(event.payload);
        continue;
      }
      const char *list = static_cast<const char *>(event.payload);
      size_t length = 0;
      while (list[length] != '\0') length += std::strlen(list + length) + 1;
      drops_.emplace_back(list, length + 1);
      os_free(event.payload);
    }
    rt_drop_events(nullptr, -1, 1);
  }

  void enter_with_types(Atom first, Atom second, Atom third, bool more) {
    send("XdndEnter", (5L << 24) | (more ? 1 : 0), static_cast<long>(first), static_cast<long>(second),
         static_cast<long>(third));
  }

  void position(void) {
    send("XdndPosition", 0, (50L << 16) | 50, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  }

  TestDisplay *display_ = nullptr;
  Window source_ = 0;
  Atom uri_list_ = None;
  std::string offered_;
  std::vector<std::string> drops_;
};

TEST_F(DragAndDrop, WithoutAHandlerTheDropIsRefused) {
  enter_with_types(atom("text/plain"), uri_list_, None, false);
  position();
  XClientMessageEvent status{};
  ASSERT_TRUE(source_receives("XdndStatus", &status));
  EXPECT_EQ(status.data.l[0], static_cast<long>(window_of(display_)));
  EXPECT_EQ(status.data.l[1] & 1, 0);
  EXPECT_EQ(status.data.l[4], 0);
}

TEST_F(DragAndDrop, ADroppedFileIsPostedOnceWithItsName) {
  display_->fields.drop_handler = 1;
  XSetSelectionOwner(inspector_, atom("XdndSelection"), source_, CurrentTime);
  offered_ = "file:///tmp/a%20b.txt\r\n";
  enter_with_types(atom("text/plain"), uri_list_, None, false);
  position();
  XClientMessageEvent status{};
  ASSERT_TRUE(source_receives("XdndStatus", &status));
  EXPECT_EQ(status.data.l[1] & 1, 1);
  EXPECT_EQ(status.data.l[4], static_cast<long>(atom("XdndActionCopy")));

  send("XdndDrop", 0, CurrentTime, 0, 0);
  XClientMessageEvent finished{};
  ASSERT_TRUE(source_receives("XdndFinished", &finished));
  EXPECT_EQ(finished.data.l[0], static_cast<long>(window_of(display_)));
  EXPECT_EQ(finished.data.l[1] & 1, 1);
  pump_for(50);
  take_drops();
  using namespace std::string_literals;
  ASSERT_EQ(drops_.size(), 1u);
  EXPECT_EQ(drops_[0], "/tmp/a b.txt\0\0"s);
  EXPECT_EQ(display_->fields.window->accepted_drop_type, static_cast<Atom>(None));
}

TEST_F(DragAndDrop, ManyTypesAreReadFromTheTypeList) {
  display_->fields.drop_handler = 1;
  const long types[] = {static_cast<long>(atom("text/plain")), static_cast<long>(atom("STRING")),
                        static_cast<long>(atom("TEXT")), static_cast<long>(uri_list_)};
  XChangeProperty(inspector_, source_, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(types), 4);
  enter_with_types(atom("text/plain"), atom("STRING"), atom("TEXT"), true);
  position();
  XClientMessageEvent status{};
  ASSERT_TRUE(source_receives("XdndStatus", &status));
  EXPECT_EQ(status.data.l[1] & 1, 1);

  // A drag that offers no list of URIs is refused, and its drop finished
  // at once.
  enter_with_types(atom("text/plain"), None, None, false);
  position();
  ASSERT_TRUE(source_receives("XdndStatus", &status));
  EXPECT_EQ(status.data.l[1] & 1, 0);
  send("XdndDrop", 0, CurrentTime, 0, 0);
  XClientMessageEvent finished{};
  ASSERT_TRUE(source_receives("XdndFinished", &finished));
  EXPECT_EQ(finished.data.l[1] & 1, 0);
  EXPECT_TRUE(drops_.empty());
}

}  // namespace
