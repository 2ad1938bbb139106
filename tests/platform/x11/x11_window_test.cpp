// Display windows: opening, their window-manager properties, shapes,
// pointers, the screen saver, grabs and closing.
#include "support/x11_fixture.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_library.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

// Opens display windows through the driver and judges them mostly over a second connection, the
// inspector, which reads properties, attributes and pixels as any other client would. Requests on
// two connections have no common order, so tests sync the connection that made a change before
// asking on the other. Cases that alter server settings or library handles put them back
// themselves, because these are shared beyond one window. The shape cases work on plain memory and
// need no window. This comparison stands outside the unnamed namespace because comparing vectors
// of rectangles finds it only through the namespace of its argument type.
bool operator==(const qvX11ShapeRect &a, const qvX11ShapeRect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

namespace {

using X11Window = X11Test;

// First word of _MOTIF_WM_HINTS: this bit says that the second word, the functions, is to be
// obeyed.
constexpr long kMotifFunctionsFlag = 1;

// Looks through the direct children of the root window. That finds a top-level window only while
// no window manager has put it into a frame. An empty list leaves the pointer null with a count of
// 0, and the search then ends as not found.
bool has_child(Display *display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    found = std::find(children, children + count, window) != children + count;
  }
  if (children != nullptr) XFree(children);
  return found;
}

using X11WindowTimed = X11Window;

TEST_F(X11WindowTimed, A320x200WindowOpensViewableAndCloses) {
  TestDisplay *display = add_display(40, 50, 320, 200);
  ASSERT_EQ(open_window(display, 0), 0);
  // Kept in a variable because the id is still needed after the close, to ask the server whether
  // the window is gone.
  Window window = window_of(display);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  // A separate program as witness: it sees what the server holds, not what the driver believes.
  std::string info = qv_run_process({"xwininfo", "-display", server_, "-id", id}).out;
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 320"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 200"), std::string::npos) << info;
  // No window manager: no frame, zero borders.
  EXPECT_EQ(display->fields.border[0] + display->fields.border[1], 0);
  // Showing a window that is shown already does not wait for a map.
  qvTimeVal start;
  os_get_monotonic_time(&start);
  // Mapping a mapped window brings no MapNotify, so a driver that waited for one here would run
  // into its time limit.
  x11_show_hide_display(as_display(display), 0);
  EXPECT_LT(ms_since(start), 1000.0);

  x11_close_display(as_display(display));
  XSync(inspector_, False);
  EXPECT_FALSE(has_child(inspector_, window));
  EXPECT_EQ(x11_open_window_of(as_display(display)), nullptr);
  x11_close_display(as_display(display));  // a closed display is left alone
}

TEST_F(X11Window, PropertiesForTheWindowManager) {
  XInternAtom(inspector_, "WM_DELETE_WINDOW", False);  // a fresh server may not have it yet
  XSync(inspector_, False);
  TestDisplay *display = add_display(10, 10, 200, 100);
  ASSERT_EQ(open_window(display), 0);
  Window window = window_of(display);

  Atom type = None;
  // The property holds the drag-and-drop protocol version, 5, although its type is ATOM.
  EXPECT_EQ(long_property(inspector_, window, "XdndAware", &type), std::vector<long>{5});
  EXPECT_EQ(type, XA_ATOM);
  // The icon waits for the pump's first idle after the window's first
  // picture.
  EXPECT_TRUE(long_property(inspector_, window, "_NET_WM_ICON").empty());
  // True stands for an idle pass, so the window is finished at once, however young it is.
  x11_finish_windows(true);
  XSync(display->fields.window->display, False);  // the icon's pieces before the inspector's query
  std::vector<long> icon = long_property(inspector_, window, "_NET_WM_ICON", &type);
  EXPECT_EQ(type, XA_CARDINAL);
  // Each image takes two words for width and height and one per pixel: 258 for 16x16, 578 for
  // 24x24, 1026 for 32x32, 2306 for 48x48 and 65538 for 256x256, together 69706.
  ASSERT_EQ(icon.size(), 69706u);
  EXPECT_EQ(icon[0], 16);
  EXPECT_EQ(icon[1], 16);
  EXPECT_EQ(icon[2 + 256], 24);  // the 24x24 image follows the 16x16 one
  // Counted from the end: the last image starts at 69706 - 65536 - 2 = 4168, and its first word is
  // the width.
  EXPECT_EQ(icon[69706 - 65536 - 2], 256);
  // Not sizeable: no resize, no maximize.
  std::vector<long> motif = long_property(inspector_, window, "_MOTIF_WM_HINTS");
  // 0x13 is 1 + 2 + 16. The 1 means all functions except those named, here resize (2) and maximize
  // (16).
  EXPECT_EQ(motif, (std::vector<long>{kMotifFunctionsFlag, 0x13, 0, 0, 0}));
  EXPECT_TRUE(long_property(inspector_, window, "_NET_WM_STATE").empty());

  Atom *protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(inspector_, window, &protocols, &count));
  ASSERT_EQ(count, 1);
  // True asks only for an atom that exists already, so this lookup cannot create the name it
  // checks.
  EXPECT_EQ(protocols[0], XInternAtom(inspector_, "WM_DELETE_WINDOW", True));
  XFree(protocols);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(inspector_, window, &hints, &supplied));
  // A window of fixed size gets equal least and greatest sizes, here 200 by 100, which keeps the
  // window manager from resizing it.
  EXPECT_EQ(hints.flags & (PPosition | PMinSize | PMaxSize), PPosition | PMinSize | PMaxSize);
  EXPECT_EQ(hints.min_width, 200);
  EXPECT_EQ(hints.max_height, 100);

  XTextProperty name{};
  ASSERT_TRUE(XGetWMName(inspector_, window, &name));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(name.value), name.nitems), "quorvanta test");
  XFree(name.value);
}

// Every property of a window as name, type, format and bytes.
std::vector<std::string> all_properties(Display *display, Window window) {
  std::vector<std::string> out;
  int count = 0;
  Atom *names = XListProperties(display, window, &count);
  for (int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads at most 4096 units of 32 bits, that is 16384 bytes; anything longer would be compared
    // by its beginning only.
    XGetWindowProperty(display, window, names[i], 0, 4096, False, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    char *name = XGetAtomName(display, names[i]);
    char *type_name = type != None ? XGetAtomName(display, type) : nullptr;
    // Only format 8 counts its items in bytes. Xlib returns other formats as shorts or longs, so
    // those properties are compared by name, type and format, without their content.
    const size_t bytes = format == 8 ? items : 0;
    out.push_back(std::string(name) + " " + (type_name != nullptr ? type_name : "-") + " " + std::to_string(format) +
                  " " + std::string(reinterpret_cast<char *>(data), bytes));
    XFree(name);
    if (type_name != nullptr) XFree(type_name);
    if (data != nullptr) XFree(data);
  }
  if (names != nullptr) XFree(names);
  // The server promises no order of properties; sorted, the lists of two windows can be compared
  // directly.
  std::sort(out.begin(), out.end());
  return out;
}

// A plain title is written without Xlib's text conversion, and the window
// gets exactly the properties that conversion would have given it; other
// titles still go through it.
TEST_F(X11Window, PlainTitlesGetTheSamePropertiesAsXlibWrites) {
  // The driver calls Xlib through its binding, which its start-up thread
  // may not have made yet on a busy machine: the inspector's windows have
  // no connection of the driver's to wait for.
  ASSERT_EQ(x11_bind_xlib(), 0);
  Window direct = XCreateSimpleWindow(inspector_, DefaultRootWindow(inspector_), 0, 0, 8, 8, 0, 0, 0);
  Window converted = XCreateSimpleWindow(inspector_, DefaultRootWindow(inspector_), 0, 0, 8, 8, 0, 0, 0);
  // The empty title is the edge case: the name properties must still be there, with no bytes in
  // them.
  for (const char *title : {"Quorvanta demo", "", "a ~ [b] {c} 0123456789"}) {
    x11_set_plain_title(inspector_, direct, title, XInternAtom(inspector_, "WM_LOCALE_NAME", False));
    // Without arguments and hints this writes just the two names, the client machine and the
    // locale, the same set expected of the direct path.
    Xutf8SetWMProperties(inspector_, converted, title, title, nullptr, 0, nullptr, nullptr, nullptr);
    XSync(inspector_, False);
    const std::vector<std::string> written = all_properties(inspector_, direct);
    EXPECT_EQ(written, all_properties(inspector_, converted)) << title;
    // The fixed count keeps two equally empty lists from passing.
    EXPECT_EQ(written.size(), 4u) << title;  // name, icon name, machine, locale
  }
  XDestroyWindow(inspector_, direct);
  XDestroyWindow(inspector_, converted);

  TestDisplay *display = add_display(0, 0, 64, 48);
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the next letter is an e. The arrow lies outside Latin-1 and rules out the plain path.
  std::snprintf(display->fields.title, sizeof display->fields.title, "%s",
                "Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x86\x92 x");
  ASSERT_EQ(open_window(display, 0), 0);
  XTextProperty text{};
  ASSERT_TRUE(XGetWMName(inspector_, window_of(display), &text));
  // Not Latin-1 throughout: compound text, which reads back as the title.
  EXPECT_NE(text.encoding, XA_STRING);
  char **list = nullptr;
  int count = 0;
  // A positive result counts characters that could not be converted and only a negative one is an
  // error, hence "at least Success".
  ASSERT_GE(Xutf8TextPropertyToTextList(inspector_, &text, &list, &count), Success);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0], display->fields.title);
  XFreeStringList(list);
  XFree(text.value);
}

// The icon, the clipboard notices and the pointer poll come with the pump's
// first idle, or with the first pass 50 ms after the window opened.
TEST_F(X11Window, WindowsAreFinishedAtTheFirstIdleOrLater) {
  TestDisplay *display = add_display(0, 0, 64, 48);
  ASSERT_EQ(open_window(display, 0), 0);
  Window window = window_of(display);
  // False means the pump is not idle, so only the window's age can count.
  x11_finish_windows(false);  // opened just now: not yet
  EXPECT_TRUE(long_property(inspector_, window, "_NET_WM_ICON").empty());
  // Ten milliseconds past the 50 after which a pass finishes the window even without an idle.
  usleep(60000);
  x11_finish_windows(false);
  // The icon goes in pieces: all of them before the inspector's query.
  XSync(display->fields.window->display, False);
  EXPECT_EQ(long_property(inspector_, window, "_NET_WM_ICON").size(), X11_ICON_WORDS);

  // Closed before its first idle: nothing is sent to the gone window, and
  // reopened it is finished again.
  x11_close_display(as_display(display));
  x11_finish_windows(true);
  ASSERT_EQ(open_window(display, 0), 0);
  x11_finish_windows(true);
  XSync(display->fields.window->display, False);
  EXPECT_EQ(long_property(inspector_, window_of(display), "_NET_WM_ICON").size(), X11_ICON_WORDS);
  // A request to the destroyed window would come back as an X error and be counted here.
  EXPECT_EQ(x11_driver.error_count, 0);
}

TEST_F(X11Window, MotifHintsFollowTheDisplayFlags) {
  struct Row {
    uint32_t flags;
    std::vector<long> hints;
  };
  // The second word of the hints is a sum of 2 resize, 4 move, 8 minimize, 16 maximize and 32
  // close, and 1 turns it into a list of what is forbidden. So 0x3B (1 + 2 + 8 + 16 + 32) leaves
  // only moving, 5 (1 + 4) forbids just that, and a lone 1 forbids nothing. The borderless row has
  // 3 in the first word because the decorations word counts as well, and its 0 asks for none.
  const Row rows[] = {
      {X11_DISP_SIZEABLE, {1, 1, 0, 0, 0}},
      {X11_DISP_NOHIDE | X11_DISP_NOCLOSE, {1, 0x3B, 0, 0, 0}},
      {X11_DISP_FIXED | X11_DISP_SIZEABLE, {1, 5, 0, 0, 0}},
      {X11_DISP_BORDERLESS, {3, 0x13, 0, 0, 0}},
  };
  for (const Row &row : rows) {
    TestDisplay *display = add_display(0, 0, 64, 48, row.flags);
    ASSERT_EQ(open_window(display, 0), 0);
    EXPECT_EQ(long_property(inspector_, window_of(display), "_MOTIF_WM_HINTS"), row.hints) << std::hex << row.flags;
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(inspector_, window_of(display), &hints, &supplied);
    // A sizeable window must carry no size limits, or the window manager would hold it at its
    // first size.
    long expected = (row.flags & X11_DISP_SIZEABLE) ? PPosition : PPosition | PMinSize | PMaxSize;
    EXPECT_EQ(hints.flags & (PPosition | PMinSize | PMaxSize), expected);
  }
}

TEST_F(X11Window, BorderlessAtMonitorSizeIsFullScreenForTheWindowManager) {
  lock_server_input();  // the window covers the whole screen
  int width = DisplayWidth(inspector_, DefaultScreen(inspector_));
  int height = DisplayHeight(inspector_, DefaultScreen(inspector_));
  Atom fullscreen = XInternAtom(inspector_, "_NET_WM_STATE_FULLSCREEN", False);
  Atom above = XInternAtom(inspector_, "_NET_WM_STATE_ABOVE", False);

  TestDisplay *whole = add_display(0, 0, width, height, X11_DISP_BORDERLESS);
  ASSERT_EQ(open_window(whole, 0), 0);
  EXPECT_EQ(long_property(inspector_, window_of(whole), "_NET_WM_STATE"),
            std::vector<long>{static_cast<long>(fullscreen)});
  x11_close_display(as_display(whole));

  // One pixel narrower than the screen is enough to lose the full-screen state, so only the
  // always-on-top flag shows.
  TestDisplay *smaller = add_display(0, 0, width - 1, height, X11_DISP_BORDERLESS | X11_DISP_ALWAYSONTOP);
  ASSERT_EQ(open_window(smaller, 0), 0);
  EXPECT_EQ(long_property(inspector_, window_of(smaller), "_NET_WM_STATE"),
            std::vector<long>{static_cast<long>(above)});
}

TEST_F(X11Window, FrameExtentsAreReadAsFourCardinals) {
  TestDisplay *display = add_display(0, 0, 50, 50);
  ASSERT_EQ(open_window(display, 0), 0);
  Window window = window_of(display);
  Atom extents = XInternAtom(inspector_, "_NET_FRAME_EXTENTS", False);
  // Xlib takes 32-bit property items as an array of long, also where a long has 64 bits. The order
  // is left, right, top, bottom, so horizontal becomes 1 + 2 = 3 and vertical 3 + 4 = 7.
  const long four[] = {1, 2, 3, 4};
  XChangeProperty(inspector_, window, extents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(four), 4);
  XSync(inspector_, False);
  int32_t left, top, horizontal, vertical;
  Display *own = display->fields.window->display;
  x11_read_frame_extents(own, window, &left, &top, &horizontal, &vertical);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(horizontal, 3);
  EXPECT_EQ(vertical, 7);

  // Only three of the four values: the property is incomplete, and all results must be zero, not
  // partly filled.
  XChangeProperty(inspector_, window, extents, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(four), 3);
  XSync(inspector_, False);
  x11_read_frame_extents(own, window, &left, &top, &horizontal, &vertical);
  EXPECT_EQ(left + top + horizontal + vertical, 0);

  display->fields.flags = X11_DISP_BORDERLESS;
  // A leftover value, to show that a borderless display has its border reset and not merely left
  // alone.
  display->fields.border[0] = 9;
  EXPECT_EQ(x11_determine_border_sizes(as_display(display)), 0);
  EXPECT_EQ(display->fields.border[0], 0);
}

// Mask rows of 8 pixels, one byte each.
qvX11Plane mask_of(const std::vector<uint8_t> &rows) {
  // The plane points into the vector's own storage, so the vector must outlive it; callers keep
  // theirs in a named variable.
  return qvX11Plane{rows.data(), 8, static_cast<int32_t>(rows.size()), 1};
}

std::vector<qvX11ShapeRect> rectangles(const qvX11Plane &plane, bool is_mask) {
  qvX11ShapeRect *rects = nullptr;
  size_t count = 0;
  EXPECT_EQ(x11_shape_rectangles(&plane, is_mask, &rects, &count), 0);
  // Copied into a vector so that the driver's array can be freed here. No rectangles give an empty
  // vector.
  std::vector<qvX11ShapeRect> got(rects, rects + count);
  os_free(rects);
  return got;
}

TEST(X11Shape, MaskRunsMergeIntoRectangles) {
  std::vector<uint8_t> two_squares = {0xC3, 0xC3, 0x00};
  // 0xC3 is 11000011: each row has runs at columns 0-1 and 6-7. The two equal rows join into
  // rectangles of height 2, and the zero row adds none.
  EXPECT_EQ(rectangles(mask_of(two_squares), true), (std::vector<qvX11ShapeRect>{{0, 0, 2, 2}, {6, 0, 2, 2}}));
  std::vector<uint8_t> same_rows = {0x3C, 0x3C, 0x3C, 0x3C};
  EXPECT_EQ(rectangles(mask_of(same_rows), true), (std::vector<qvX11ShapeRect>{{2, 0, 4, 4}}));
  std::vector<uint8_t> empty = {0, 0};
  EXPECT_TRUE(rectangles(mask_of(empty), true).empty());
  // An alpha channel: every nonzero byte is inside.
  std::vector<uint8_t> alpha = {0, 9, 9, 0, 0, 9, 9, 0};
  // Four bytes per row, two rows: columns 1 and 2 are set in both, which gives one rectangle at
  // (1, 0) of 2 by 2. The value 9 shows that faint pixels count too.
  EXPECT_EQ(rectangles(qvX11Plane{alpha.data(), 4, 2, 4}, false), (std::vector<qvX11ShapeRect>{{1, 0, 2, 2}}));
}

TEST_F(X11Window, MaskedWindowIsShaped) {
  TestDisplay *display = add_display(0, 0, 8, 3);
  std::vector<uint8_t> rows = {0xC3, 0xC3, 0x00};
  qvX11Plane mask = mask_of(rows);
  ASSERT_EQ(open_window(display, 0, &mask), 0);
  EXPECT_NE(display->fields.window->shape_region, 0u);
}

TEST_F(X11Window, TransparentWindowShowsColoursTimesItsAlpha) {
  lock_server_input();  // read back: no other window may cover it
  TestDisplay *display = add_display(1200, 900, 4, 4);
  std::vector<uint8_t> alpha(16, 128);
  // Index 5 is row 1, column 1 of the 4x4 plane, the second of the two pixels drawn below; its
  // neighbour at index 4 keeps 128.
  alpha[5] = 255;
  qvX11Plane plane{alpha.data(), 4, 4, 4};
  qvX11Connection *connection = nullptr;
  ASSERT_EQ(x11_get_connection("", &connection), 0);
  int result = open_window(display, 0, nullptr, &plane);
  // Without a 32-bit visual on this server the open has to fail cleanly, with its error code and
  // no display left in the window; nothing more can be drawn.
  if (connection->argb_visual == nullptr) {
    EXPECT_EQ(result, 1436);
    EXPECT_EQ(display->fields.window->display, nullptr);
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(display->fields.window->depth, 32);
  qvX11Buffer *bitmap = x11_alloc_buffer(2, 1);
  const uint32_t red_green[2] = {0xFF0000, 0x00FF00};
  std::memcpy(bitmap->pixels, red_green, sizeof red_green);
  x11_blt_bitmap(bitmap, 0, 0, as_display(display), 0, 1, 2, 1, 0, 0, nullptr, nullptr, 0);
  x11_free_buffer(bitmap);
  XSync(display->fields.window->display, False);
  XImage *image = XGetImage(inspector_, window_of(display), 0, 1, 2, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  // The colours are stored already multiplied: 0xFF times 128/255 is 0x80, with the alpha 0x80 in
  // the top byte.
  EXPECT_EQ(static_cast<uint32_t>(XGetPixel(image, 0, 0)), 0x80800000u);  // half alpha: half red
  EXPECT_EQ(static_cast<uint32_t>(XGetPixel(image, 1, 0)), 0xFF00FF00u);  // full alpha
  XDestroyImage(image);
}

TEST_F(X11Window, CustomPointerGetsOneCursorPerConnection) {
  std::vector<uint32_t> pixels(16 * 16, 0xFF00FF00);
  qvX11Pointer *pointer = nullptr;
  ASSERT_EQ(x11_create_pointer(pixels.data(), 0, 3, 4, &pointer, 16, 16), 0);
  TestDisplay *first = add_display(0, 0, 40, 40, 0, "");
  // Another display name for the second window, so that it gets a connection of its own; the check
  // below makes sure of that.
  TestDisplay *second = add_display(50, 0, 40, 40, 0, server_.c_str());
  ASSERT_EQ(open_window(first, 0), 0);
  ASSERT_EQ(open_window(second, 0), 0);
  ASSERT_NE(first->fields.window->connection, second->fields.window->connection);

  x11_set_pointer(as_display(first), pointer, 2);
  EXPECT_EQ(x11_pointer_cursor_count(pointer), 1);
  Cursor shown = first->fields.window->shown_pointer;
  EXPECT_NE(shown, None);
  // The same pointer on the same connection reuses its cursor, so the count stays at 1. The second
  // window raises it because a cursor is made for each connection.
  x11_set_pointer(as_display(first), pointer, 2);
  EXPECT_EQ(x11_pointer_cursor_count(pointer), 1);
  x11_set_pointer(as_display(second), pointer, 2);
  EXPECT_EQ(x11_pointer_cursor_count(pointer), 2);

  x11_hide_pointer(as_display(first));
  x11_show_pointer(as_display(first));
  // Hiding must not forget the pointer: showing brings back the very same cursor.
  EXPECT_EQ(first->fields.window->shown_pointer, shown);
  x11_set_pointer(as_display(first), nullptr, X11_POINTER_BUSY);
  EXPECT_EQ(first->fields.window->shown_pointer,
            x11_connection_cursor(first->fields.window->connection, X11_CURSOR_BUSY));
  x11_set_pointer(as_display(first), nullptr, X11_POINTER_DEFAULT);
  EXPECT_EQ(first->fields.window->shown_pointer, None);
  x11_free_pointer(pointer);

  // Without the Xcursor library there are no custom pointers.
  void *xcursor = dynlib_optional.xcursor;
  // Clearing the handle stands in for a missing library. It is shared by the whole process, so it
  // is put back at the end.
  dynlib_optional.xcursor = nullptr;
  EXPECT_EQ(x11_create_pointer(pixels.data(), 0, 0, 0, &pointer, 16, 16), 1438);
  // The variable still held the address freed above, so null here proves that the failing call
  // sets its result.
  EXPECT_EQ(pointer, nullptr);
  dynlib_optional.xcursor = xcursor;
}

TEST_F(X11Window, DisablingTheBlankerTwiceAndEnablingOnceRestoresTheServer) {
  lock_server_input();
  int timeout, interval, prefer, allow;
  // The screen saver belongs to the whole server; these values are put back at the end of the
  // test.
  XGetScreenSaver(inspector_, &timeout, &interval, &prefer, &allow);
  XSetScreenSaver(inspector_, 600, 30, PreferBlanking, AllowExposures);
  XSync(inspector_, False);
  TestDisplay *display = add_display(0, 0, 20, 20);
  ASSERT_EQ(open_window(display, 0), 0);
  // Through the plain server settings, as without the screen-saver extension.
  os_ensure_xss_bound();
  // Taken after the binding, so the handle restored later is the one the binding produced.
  void *xss = dynlib_optional.xss;
  dynlib_optional.xss = nullptr;
  qvX11Window *window = display->fields.window;
  x11_set_screensaver(window, 0);
  // The second call must not save the settings again: it would remember the timeout of 0, and
  // enabling would then bring back 0 in place of 600.
  x11_set_screensaver(window, 0);
  XSync(window->display, False);  // the driver's requests before the inspector's query
  int now_timeout, now_interval, now_prefer, now_allow;
  XGetScreenSaver(inspector_, &now_timeout, &now_interval, &now_prefer, &now_allow);
  EXPECT_EQ(now_timeout, 0);
  EXPECT_EQ(now_prefer, DontPreferBlanking);
  x11_set_screensaver(window, 1);
  XSync(window->display, False);
  XGetScreenSaver(inspector_, &now_timeout, &now_interval, &now_prefer, &now_allow);
  EXPECT_EQ(now_timeout, 600);
  EXPECT_EQ(now_interval, 30);
  EXPECT_EQ(now_prefer, PreferBlanking);
  dynlib_optional.xss = xss;
  XSetScreenSaver(inspector_, timeout, interval, prefer, allow);
  XSync(inspector_, False);
}

TEST_F(X11Window, TwoFullScreenDisplaysHoldNoGrab) {
  // Input grabs are one per server, so no other test may hold one meanwhile.
  lock_server_input();
  TestDisplay *first = add_display(0, 0, 100, 100);
  first->fields.fullscreen = 1;
  ASSERT_EQ(open_window(first, 1), 0);
  EXPECT_EQ(first->fields.window->grabbed, 1);
  TestDisplay *second = add_display(100, 0, 100, 100);
  second->fields.fullscreen = 1;
  ASSERT_EQ(open_window(second, 1), 0);
  // The first window gives up its grab when the second opens, and the second takes none; either
  // grab would keep input from the other window.
  EXPECT_EQ(first->fields.window->grabbed, 0);
  EXPECT_EQ(second->fields.window->grabbed, 0);
  // A full-screen window is override-redirect: no window manager moves it.
  XWindowAttributes attributes{};
  XGetWindowAttributes(inspector_, window_of(second), &attributes);
  EXPECT_TRUE(attributes.override_redirect);
}

TEST_F(X11Window, IconImagesTakeTheAppletsOwnPictures) {
  // Static, so the lambda below can use it without a capture; only a lambda without captures
  // converts to the plain function pointer of the slot.
  static std::vector<uint32_t> own(32 * 32, 0x80123456);
  qvX11Services x11 = qv_x11_services_in_force();
  // Only width 32 gets a picture. For the other sizes null is returned, and the list still comes
  // out with all five images.
  x11.neighbours.applet_icon = [](int width, int) -> const uint32_t * { return width == 32 ? own.data() : nullptr; };
  qvX11ServicesScope installed(x11);
  EXPECT_TRUE(x11_applet_has_icons());
  qvIconImage *images = x11_build_icon_images();
  ASSERT_NE(images, nullptr);
  int sizes[5], n = 0;
  for (qvIconImage *image = images; image != nullptr; image = image->next) {
    // Checked before the write, so a longer list ends the test and does not run past the array.
    ASSERT_LT(n, 5);
    sizes[n++] = image->width;
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->transparentpen, -1);
    if (image->width == 32) {
      EXPECT_EQ(image->pixels[5], 0x80123456u);
    }
  }
  EXPECT_EQ(n, 5);
  EXPECT_EQ(sizes[0], 16);
  EXPECT_EQ(sizes[4], 256);
  x11_free_icon_images(images);
  // The window icon carries it too.
  const long *property = x11_window_icon_property();
  // Skips the 16x16 image (2 + 256), the 24x24 image (2 + 576) and the two size words of the 32x32
  // one: index 838 is its first pixel.
  size_t offset = 2 + 256 + 2 + 576 + 2;
  // The property keeps each pixel in a long; the cast compares the low 32 bits, whatever a 64-bit
  // long holds above them.
  EXPECT_EQ(static_cast<uint32_t>(property[offset]), 0x80123456u);
}

}  // namespace
