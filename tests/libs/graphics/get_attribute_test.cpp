// GetAttribute over the types whose libraries this VM has: displays,
// pictures, clip regions, memory blocks, files, directories, timers, event
// handlers, intervals, timeouts and fonts (a font object's and the
// display's current font).
#include <unistd.h>

#include <string>

#include "graphics_fixture.h"
#include "libs/dos/files/dos_directory.h"
#include "libs/dos/lib_dos.h"
#include "libs/event/lib_event.h"
#include "libs/memblock/lib_memblock.h"
#include "libs/string/lib_string.h"
#include "libs/system/lib_system.h"
#include "libs/system/library_services.h"
#include "libs/text/lib_text.h"
#include "platform/os/os_timer_internal.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/file_modes.h"
#include "runtime/registry/object_attributes.h"

namespace {

// Asks GetAttribute about one object type after another and compares the answers with what the
// test set up or with start values. The attribute fixture adds libraries to the graphics fixture
// and offers get(), which passes type, object and attribute on; the font fixture adds the string
// and text libraries to that. The cases create objects with their own commands, read attributes
// back, and probe missing objects and attributes a type does not have, which give different
// errors. The function here does nothing and is registered as a command, so that timeouts and
// event handlers have a function value to hold.
int32_t no_op(qvVmState *) { return 0; }

class qvAttributeTest : public qvGraphicsTest {
 protected:
  void SetUp() override {
    qvGraphicsTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"event", "memblock", "dos", "system"}), 0);
    // No palette library on the stack: the display rows report the pens'
    // start values.
    qvLibraryServices services = *lib_services();
    services.drawing_pens = nullptr;
    lib_install_services(&services);
    cc.add("noop", no_op);
  }
  void TearDown() override {
    // Undoes the table installed in SetUp, so the missing pens do not carry over into later tests.
    lib_services_reset();
    qvGraphicsTest::TearDown();
  }
  template <class... A>
  qvCallResult get(A &&...args) {
    // The arguments keep their own types, because event handlers are looked up by a string and
    // other objects by a number.
    return cc.call("GetAttribute", std::forward<A>(args)...);
  }
};

TEST_F(qvAttributeTest, DisplayRowsReadTheCurrentOrANamedDisplay) {
  struct Row {
    int32_t attribute;
    double value;
  };
  // Start values of a new 640 x 480 display. With scaling off, the scaled size reads the same as
  // the real one.
  const Row rows[] = {
      {ATTR_WIDTH, 640},       {ATTR_HEIGHT, 480},    {ATTR_LAYERS, 0},          {ATTR_LAYERSON, 0},
      {ATTR_DOUBLEBUFFER, 0},  {ATTR_MODE, 1},        {ATTR_SCALEMODE, 0},       {ATTR_SCALEWIDTH, 640},
      {ATTR_SCALEHEIGHT, 480}, {ATTR_MAXIMIZED, 0},   {ATTR_MENU, -1},           {ATTR_POINTER, -1},
      {ATTR_PEN, 1},           {ATTR_PALETTEMODE, 1}, {ATTR_DITHERMODE, 0},      {ATTR_SHADOWPEN, 2},
      {ATTR_BORDERPEN, 3},     {ATTR_BULLETPEN, 1},   {ATTR_TRANSPARENTPEN, -1},
  };
  for (const Row &r : rows) {
    // Object 0 means the current display. The fixture selected display 1, so this row and the next
    // must agree.
    EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 0, r.attribute).num(0), r.value) << r.attribute;
    EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 1, r.attribute).num(0), r.value) << r.attribute;
  }
  qvCallResult taskbar = get(ATTR_TYPE_DISPLAY, 0, ATTR_HOSTTASKBAR);
  ASSERT_EQ(taskbar.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(taskbar.num(i), 0);
  qvCallResult device = get(ATTR_TYPE_DISPLAY, 0, ATTR_OUTPUTDEVICE);
  ASSERT_EQ(device.size(), 3u);
  // The first two values are the type and id of the object that receives the drawing: here display
  // 1 itself.
  EXPECT_EQ(device.num(0), ATTR_TYPE_DISPLAY);
  EXPECT_EQ(device.num(1), 1);
  EXPECT_EQ(device.num(2), 0);
  EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 0, ATTR_ADAPTER).str(0), "inbuilt");
  // The display exists and only the attribute is wrong; the next lookup fails on the display, with
  // its own code.
  EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 0, 1000).code, ERR_UNKNOWNATTR);
  qvCallResult missing = get(ATTR_TYPE_DISPLAY, 9, ATTR_WIDTH);
  EXPECT_EQ(missing.code, ERR_FINDDISPLAY);
  // A count concerns the whole type, so object 0 does not name a display here.
  EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 0, ATTR_COUNT).num(0), 1);
}

TEST_F(qvAttributeTest, PicturesAndClipRegions) {
  ASSERT_EQ(cc.call("CreateBGPic", 2, 100, 50).code, 0);
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 2, ATTR_WIDTH).num(0), 100);
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 2, ATTR_HEIGHT).num(0), 50);
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 2, ATTR_TRANSPARENTPEN).num(0), -1);
  // A picture without a palette answers with an empty table and not with an error.
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 2, ATTR_PALETTE).values[0].tab().size(), 0u);
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 2, ATTR_CLIPREGION).num(0), -1);
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 3, ATTR_WIDTH).code, ERR_FINDBGPIC);
  // The display's own picture and the new one.
  EXPECT_EQ(get(ATTR_TYPE_BGPIC, 0, ATTR_COUNT).num(0), 2);

  ASSERT_EQ(cc.call("CreateClipRegion", 1, 14, 5, 6, 20, 10).code, 0);
  // The last four arguments of CreateClipRegion come back unchanged as position and size.
  EXPECT_EQ(get(ATTR_TYPE_CLIPREGION, 1, ATTR_XPOS).num(0), 5);
  EXPECT_EQ(get(ATTR_TYPE_CLIPREGION, 1, ATTR_YPOS).num(0), 6);
  EXPECT_EQ(get(ATTR_TYPE_CLIPREGION, 1, ATTR_WIDTH).num(0), 20);
  EXPECT_EQ(get(ATTR_TYPE_CLIPREGION, 1, ATTR_HEIGHT).num(0), 10);
  // Position and size are answered for a clip region, but depth is not an attribute of this type.
  EXPECT_EQ(get(ATTR_TYPE_CLIPREGION, 1, ATTR_DEPTH).code, ERR_UNKNOWNATTR);
}

TEST_F(qvAttributeTest, MemoryFilesAndTimers) {
  ASSERT_EQ(cc.call("AllocMem", 1, 100).code, 0);
  EXPECT_EQ(get(ATTR_TYPE_MEMORY, 1, ATTR_SIZE).num(0), 100);
  EXPECT_EQ(get(ATTR_TYPE_MEMORY, 0, ATTR_COUNT).num(0), 1);
  EXPECT_EQ(get(ATTR_TYPE_MEMORY, 2, ATTR_SIZE).code, ERR_FINDMEMBLK);

  const std::string path = std::string(::testing::TempDir()) + "attr_file.txt";
  ASSERT_EQ(cc.call("OpenFile", 1, path.c_str(), RT_FILE_MODE_WRITE).code, 0);
  EXPECT_EQ(get(ATTR_TYPE_FILE, 1, ATTR_ADAPTER).str(0), "inbuilt");
  EXPECT_EQ(get(ATTR_TYPE_FILE, 1, ATTR_MODE).num(0), RT_FILE_MODE_WRITE);
  EXPECT_EQ(get(ATTR_TYPE_FILE, 1, ATTR_WIDTH).code, ERR_UNKNOWNATTR);
  // The file is closed before it is deleted, so the test leaves neither an open file nor one on
  // disk.
  ASSERT_EQ(cc.call("CloseFile", 1).code, 0);
  unlink(path.c_str());

  ASSERT_EQ(cc.call("StartTimer", 1).code, 0);
  // Only a lower bound is checked, since the time since the start varies from run to run.
  EXPECT_GE(get(ATTR_TYPE_TIMER, 1, ATTR_ELAPSE).num(0), 0);
}

// A directory held through a lock names its adapter; a linked directory
// (here an empty one, as the preload opens them) has none.
TEST_F(qvAttributeTest, DirectoriesNameTheirAdapter) {
  const std::string dir = std::string(::testing::TempDir());
  ASSERT_EQ(cc.call("OpenDirectory", 1, dir.c_str()).code, 0);
  ASSERT_EQ(cc.call("OpenDirectory", 2, "", qvCallTable{{"__emptydir", true}}).code, 0);
  EXPECT_EQ(get(DOS_OBJECT_DIRECTORY, 1, ATTR_ADAPTER).str(0), "inbuilt");
  EXPECT_EQ(get(DOS_OBJECT_DIRECTORY, 1, ATTR_WIDTH).code, ERR_UNKNOWNATTR);
  // Directory 2 exists, so this is a usage error; directory 3 below is not found at all.
  EXPECT_EQ(get(DOS_OBJECT_DIRECTORY, 2, ATTR_ADAPTER).code, ERR_WRONGUSAGE);
  const qvCallResult missing = get(DOS_OBJECT_DIRECTORY, 3, ATTR_ADAPTER);
  EXPECT_EQ(missing.code, ERR_FINDDIR);
  // The linked directory counts too, although it has no adapter to name.
  EXPECT_EQ(get(DOS_OBJECT_DIRECTORY, 0, ATTR_COUNT).num(0), 2);
}

TEST_F(qvAttributeTest, HandlersIntervalsAndTimeouts) {
  // Intervals and timeouts have no count: the lookup answers first.
  EXPECT_EQ(get(ATTR_TYPE_TIMEOUT, 2, ATTR_COUNT).code, ERR_FINDTIMEOUT);
  EXPECT_EQ(get(ATTR_TYPE_INTERVAL, 2, ATTR_DURATION).code, ERR_FINDINTERVAL);
  // An existing timeout answers ATTRCOUNT as an unknown attribute.
  ASSERT_EQ(os_install_timer_signal(), 0);
  ASSERT_EQ(cc.call("SetTimeout", 1, cc.global("noop"), 5000).code, 0);
  EXPECT_EQ(get(ATTR_TYPE_TIMEOUT, 1, ATTR_COUNT).code, ERR_UNKNOWNATTR);
  EXPECT_EQ(get(ATTR_TYPE_TIMEOUT, 1, ATTR_DURATION).num(0), 5000);
  // The timeout is removed before the timer system is freed, so none is still pending at that
  // point.
  ASSERT_EQ(cc.call("ClearTimeout", 1).code, 0);
  os_free_timer_system();

  // Without a handler the answer is the number 0; once one is installed it is a function value.
  EXPECT_EQ(get(ATTR_TYPE_EVENTHANDLER, "OnKeyDown", ATTR_FUNCTION).num(0), 0);
  ASSERT_EQ(cc.call("InstallEventHandler", qvCallTable{{"onkeydown", cc.global("noop")}}).code, 0);
  // The handler was installed as "onkeydown" and is found as "OnKeyDown", so case does not matter
  // in event names. Only the kind of the value is compared, not which function it is.
  EXPECT_EQ(get(ATTR_TYPE_EVENTHANDLER, "OnKeyDown", ATTR_FUNCTION).values[0].kind, cc.global("noop").kind);
  qvCallResult unknown = get(ATTR_TYPE_EVENTHANDLER, "NoSuchEvent", ATTR_FUNCTION);
  EXPECT_EQ(unknown.code, ERR_UNKNOWNTAG);
  // The unknown name is kept in the error arguments, spelled as the caller gave it.
  EXPECT_STREQ(rt_error_args().name, "NoSuchEvent");
}

// The font engine is started here, after the text library is registered, so OpenFont has it ready.
class qvFontAttributeTest : public qvAttributeTest {
 protected:
  void SetUp() override {
    qvAttributeTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"string", "text"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
  }
};

TEST_F(qvFontAttributeTest, FontObjectsAndTheDisplaysCurrentFont) {
  ASSERT_EQ(cc.call("OpenFont", 1, "topaz", 8).code, 0);
  struct Row {
    int32_t attribute;
    double value;
  };
  // Ascender 6 and descender 2 add up to the size of 8.
  const Row rows[] = {
      {ATTR_FONTASCENDER, 6},        {ATTR_FONTDESCENDER, 2}, {ATTR_FONTSIZE, 8},
      {ATTR_FONTSCALABLE, 0},        {ATTR_FONTDEPTH, 1},     {ATTR_FONTTYPE, 0},
      {ATTR_FONTTRANSPARENTPEN, -1},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(get(ATTR_TYPE_FONT, 1, r.attribute).num(0), r.value) << r.attribute;
    // The default font is topaz 8 too.
    EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 0, r.attribute).num(0), r.value) << r.attribute;
  }
  EXPECT_EQ(get(ATTR_TYPE_FONT, 1, ATTR_FONTNAME).str(0), "topaz");
  // OpenFont made a separate object and selected nothing; the display answers from its own current
  // font.
  EXPECT_EQ(get(ATTR_TYPE_DISPLAY, 1, ATTR_FONTNAME).str(0), "topaz");
  EXPECT_EQ(get(ATTR_TYPE_FONT, 1, ATTR_FONTPALETTE).values[0].tab().size(), 0u);
  // Width is known for displays and pictures but refused for a font object.
  EXPECT_EQ(get(ATTR_TYPE_FONT, 1, ATTR_WIDTH).code, ERR_UNKNOWNATTR);
  EXPECT_EQ(get(ATTR_TYPE_FONT, 0, ATTR_COUNT).num(0), 1);
  EXPECT_EQ(get(ATTR_TYPE_FONT, 2, ATTR_FONTSIZE).code, ERR_FINDFONT2);
}

}  // namespace
