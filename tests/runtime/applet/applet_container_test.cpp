// The applet container and its section stream: header strings, the default
// display sections, display-mode settings, include lines, linked files,
// constants and labels, the icon block, and the "QVZ" container.
#include <sys/stat.h>

#include "applet_test_fixture.h"
#include "runtime/applet/applet_reader.h"
#include "runtime/runtime_services.h"

namespace {

using applet_test::AppletTest;
using applet_test::constant;
using applet_test::linked_file;

// Gives the payload of a section that holds one 32-bit number, high byte first. A negative value
// goes in as two's complement, so be32(-5) is FF FF FF FB, and the position section below relies
// on that.
std::vector<uint8_t> be32(int64_t v) {
  qvAsmBytes b;
  b.be32(v);
  return b.data;
}

// Tag 11 stands twice in the list, and the load reads the strings in order, so the 300 T's replace
// "Title" instead of being joined to it. The 0xFF that opens the version string comes out as '$'.
TEST_F(AppletTest, HeaderStringsVersionAndChunk) {
  qvAsmApplet a;
  a.major = 8;
  a.minor = 3;
  a.strings = {{11, "Title"},
               {12,
                "\xFF"
                "VER: 1.0"},
               {13, "(c) me"},
               {14, "Author"},
               {15, "About"},
               {34, "com.x"},
               {11, std::string(300, 'T')}};
  a.chunk = applet_test::small_chunk();
  ASSERT_EQ(load(qvasm_pack_applet(a)), 0);
  EXPECT_EQ(applet_->applet_loaded, 1);
  EXPECT_EQ(config_->is_applet, 1);
  EXPECT_EQ(applet_->version_major, 8);
  EXPECT_EQ(applet_->version_minor, 3);
  EXPECT_EQ(std::string(applet_->title), std::string(255, 'T'));  // cut to its field
  EXPECT_STREQ(applet_->version, "$VER: 1.0");
  EXPECT_STREQ(applet_->copyright, "(c) me");
  EXPECT_STREQ(applet_->author, "Author");
  EXPECT_STREQ(applet_->description, "About");
  EXPECT_STREQ(applet_->identifier, "com.x");
  // The size is asserted first, because the next line builds a vector from chunk up to chunk +
  // chunk_size and would read past the buffer if the size were wrong.
  ASSERT_EQ(applet_->chunk_size, static_cast<int32_t>(a.chunk.size()));
  EXPECT_EQ(std::vector<uint8_t>(applet_->chunk, applet_->chunk + applet_->chunk_size), a.chunk);
  EXPECT_EQ(applet_->decls, nullptr);  // no display section: no default display yet
}

// Old compilers wrote ISO-8859-1; so does section 35 with 0.
TEST_F(AppletTest, OldVersionsAndSection35SwitchToLatin1) {
  // Version 6.9 is loaded with no section at all, so the version number alone has to bring about
  // the switch.
  ASSERT_EQ(load_packed(6, 9, [](qvAppletPacker &) {}), 0);
  EXPECT_EQ(rt_text_mode(), RT_ENCODING_LATIN1);

  // The text mode is global and the load above has just left it at Latin-1, so it is put back
  // before the second half of the test.
  rt_set_text_mode(RT_ENCODING_UTF8);
  int switches = 0;
  // A hook is a plain function pointer, so its lambda can capture nothing. It reaches the local
  // count through this static pointer, which is set anew on each run.
  static int *counter;
  counter = &switches;
  qvAppletHooks hooks{};
  hooks.switch_to_latin1 = [](qvVmState *, qvConfig *, qvApplet *) { (*counter)++; };
  {
    // Starts from the services in place and exchanges only the applet hooks, so the loader finds
    // its other services unchanged.
    qvRuntimeServices services = *rt_services();
    services.applet = hooks;
    rt_install_services(&services);
  }
  rt_free_applet(applet_);
  // The payload decides, not the presence of the section: 1 leaves the text mode alone and the
  // hook uncalled, while 0 in the next load calls it once. Version 9.0 makes no switch of its own,
  // so the count comes from section 35 alone.
  ASSERT_EQ(load_packed(9, 0, [](qvAppletPacker &p) { qvasm_put_section(p, 35, {1}); }), 0);
  EXPECT_EQ(switches, 0);
  rt_free_applet(applet_);
  ASSERT_EQ(load_packed(9, 0, [](qvAppletPacker &p) { qvasm_put_section(p, 35, {0}); }), 0);
  EXPECT_EQ(switches, 1);
}

// Sends the display sections one after another and expects them to gather in a single declaration
// with id 1. The title comes once before the display is there and once after, so both ways of
// storing it are passed through.
TEST_F(AppletTest, DefaultDisplaySectionsBuildDisplayOne) {
  ASSERT_EQ(load_packed(9, 1,
                        [](qvAppletPacker &p) {
                          qvAsmBytes title;
                          title.pstr("Early");
                          qvasm_put_section(p, 4, title.data);                // before the display exists
                          qvasm_put_section(p, 3, {0x01, 0x40, 0x00, 0xF0});  // 320 x 240
                          qvasm_put_section(p, 5, be32(0x00FF00));
                          // The position is eight bytes, x and then y, both signed: -5 has to come
                          // back as -5 and not as a huge unsigned number.
                          std::vector<uint8_t> pos = be32(-5);
                          std::vector<uint8_t> y = be32(6);
                          pos.insert(pos.end(), y.begin(), y.end());
                          qvasm_put_section(p, 6, pos);
                          qvasm_put_section(p, 18, {1});
                          qvasm_put_section(p, 19, {0});  // zero: no flag
                          qvasm_put_section(p, 20, {1});
                          qvasm_put_section(p, 24, {1});
                          qvasm_put_section(p, 25, {1});
                          qvasm_put_section(p, 30, {1});
                          // The scale section is ten bytes: a byte, the width and the height as
                          // 32-bit numbers, and a closing byte. The order matters, since the
                          // reader has only the position of each byte to go by.
                          std::vector<uint8_t> scale = {1};
                          for (auto v : {be32(800), be32(600)}) scale.insert(scale.end(), v.begin(), v.end());
                          scale.push_back(1);
                          qvasm_put_section(p, 28, scale);
                          qvasm_put_section(p, 29, {});
                          // pstr appends to the buffer. Without the clear, the payload would still
                          // begin with "Early" and the second title would not be the one read.
                          title.data.clear();
                          title.pstr("Late");
                          qvasm_put_section(p, 4, title.data);
                        }),
            0);
  // Asserted before decl(0) is used, and it also shows that the later sections changed the display
  // and did not each add one.
  ASSERT_EQ(decl_count(), 1);
  qvResourceDecl *d = decl(0);
  EXPECT_EQ(d->kind, RT_DECL_DISPLAY);
  EXPECT_EQ(d->id, 1);
  EXPECT_EQ(d->value, -1);
  auto *def = static_cast<qvDisplayDecl *>(d->payload);
  EXPECT_EQ(def->width, 320);
  EXPECT_EQ(def->height, 240);
  EXPECT_EQ(def->color, 0x00FF00);
  EXPECT_EQ(def->x, -5);
  EXPECT_EQ(def->y, 6);
  // The bits add up to 0x5BB. The comparison is for equality, so a flag set by section 19 in spite
  // of its zero payload would fail here too.
  EXPECT_EQ(def->flags, 0x400u | 0x1 | 0x2 | 0x10 | 0x8 | 0x20 | 0x100 | 0x80);
  EXPECT_EQ(def->scale_width, 800);
  EXPECT_EQ(def->scale_height, 600);
  EXPECT_STREQ(def->title, "Late");
  EXPECT_EQ(config_->display_locked, 1);
}

// A title read before there is a display has to be kept until one is made. Section 30 makes the
// display here although its payload is 0: the value settles the flag, not whether the display is
// created.
TEST_F(AppletTest, FirstDisplaySectionTakesTheTitleSoFar) {
  ASSERT_EQ(load_packed(9, 1,
                        [](qvAppletPacker &p) {
                          qvAsmBytes title;
                          title.pstr("Mine");
                          qvasm_put_section(p, 4, title.data);
                          qvasm_put_section(p, 30, {0});
                        }),
            0);
  ASSERT_EQ(decl_count(), 1);
  EXPECT_STREQ(static_cast<qvDisplayDecl *>(decl(0)->payload)->title, "Mine");
  rt_free_applet(applet_);
  // The second load brings no title. It must get the default "Quorvanta", and not the "Mine" that
  // the load before it had stored.
  ASSERT_EQ(load_packed(9, 1, [](qvAppletPacker &p) { qvasm_put_section(p, 18, {0}); }), 0);
  EXPECT_STREQ(static_cast<qvDisplayDecl *>(decl(0)->payload)->title, "Quorvanta");
}

// The display sections change the last declaration when that is a display,
// and never write a display definition into another kind's payload.
TEST_F(AppletTest, DisplaySectionsNeverTouchOtherKindsPayloads) {
  qvAsmDecl brush;
  brush.kind = RT_DECL_BRUSH;
  brush.id = 9;
  brush.load.width = 77;
  qvAsmDecl display = {};
  display.kind = RT_DECL_DISPLAY;
  display.id = 3;
  ASSERT_EQ(load_packed(9, 1,
                        [&](qvAppletPacker &p) {
                          // Makes the first declaration, a display of 16 by 32. The brush that
                          // follows then becomes the last one in the list.
                          qvasm_put_section(p, 3, {0x00, 0x10, 0x00, 0x20});
                          qvasm_put_decls(p, {brush});
                          // The last declaration is now a brush, so the new size has to go to the
                          // display made earlier, which changes from 16 x 32 to 48 x 64.
                          qvasm_put_section(p, 3, {0x00, 0x30, 0x00, 0x40});
                          qvasm_put_decls(p, {display});
                          // By now the last declaration is the display with id 3, so the flag
                          // belongs there, and the first display must stay without it.
                          qvasm_put_section(p, 18, {1});
                        }),
            0);
  ASSERT_EQ(decl_count(), 3);
  auto *first = static_cast<qvDisplayDecl *>(decl(0)->payload);
  EXPECT_EQ(first->width, 0x30);
  EXPECT_EQ(first->height, 0x40);
  // A payload's type follows from the declaration's kind, so a display size written here would
  // land in the brush's load options. The width of 77 shows that it did not.
  EXPECT_EQ(static_cast<qvLoadOptionsDecl *>(decl(1)->payload)->width, 77);
  auto *last = static_cast<qvDisplayDecl *>(decl(2)->payload);
  EXPECT_EQ(last->flags & 0x1, 0x1u);
  EXPECT_EQ(first->flags & 0x1, 0u);
}

// These sections fill the applet settings and not a declaration. Almost every field gets a value
// of its own, so that two fields exchanged by the reader would be noticed.
TEST_F(AppletTest, ModeSettingsAndFlags) {
  ASSERT_EQ(load_packed(9, 1,
                        [](qvAppletPacker &p) {
                          qvasm_put_section(p, 7, {});
                          qvasm_put_section(p, 16, {2});
                          qvasm_put_backfill(p, {.type = 4,
                                                 .start_color = 1,
                                                 .end_color = 2,
                                                 .brush = 3,
                                                 .x = 4,
                                                 .y = 5,
                                                 .scale_picture = 1,
                                                 .smooth = 1});
                          qvasm_put_section(p, 21, {1});
                          // Two 16-bit numbers, high byte first: 0x0400 is 1024 and 0x0300 is 768.
                          qvasm_put_section(p, 22, {0x04, 0x00, 0x03, 0x00});
                          qvasm_put_section(p, 23, {16});
                          // 0x18 shares no bit with the 0x100 of section 36. If the two sections
                          // were merged, the result would be 0x118 and the check at the end would
                          // fail.
                          std::vector<uint8_t> flags = be32(0x18);
                          // Nine more bytes make the payload 13 long for this version. If the
                          // reader took fewer or more, it would look for the next section tag in
                          // the wrong place.
                          for (int i = 0; i < 9; i++) flags.push_back(0);  // from major 6: BE32, BE32, byte
                          qvasm_put_section(p, 32, flags);
                          qvasm_put_section(p, 36, be32(0x100));
                        }),
            0);
  const qvAppletSettings *s = rt_applet_settings();
  EXPECT_EQ(s->mode.desktop, 1);
  EXPECT_EQ(s->mode.mode, 2);
  EXPECT_EQ(s->mode.backfill.type, 4);
  EXPECT_EQ(s->mode.backfill.brush_id, 3);
  EXPECT_EQ(s->mode.backfill.y, 5);
  EXPECT_EQ(s->mode.backfill.end_color, 2);
  EXPECT_EQ(s->mode.backfill.smooth_scale, 1);
  EXPECT_EQ(s->hide_title_bar, 1);
  EXPECT_EQ(s->mode.screen_width, 1024);
  EXPECT_EQ(s->mode.screen_height, 768);
  EXPECT_EQ(s->mode.screen_depth, 16);
  EXPECT_EQ(s->flags, 0x100u);  // the last flags section wins
}

// The same line is written in the three forms, and all of them have to end up in one list in the
// order of the stream. The entries can be told apart only by their place in it.
TEST_F(AppletTest, IncludeLineTablesOfAllThreeForms) {
  qvAsmIncludeLine line{.first = 10, .last = 20, .first_included = 1, .included = "inc.qvs", .holding = "main.qvs"};
  ASSERT_EQ(load_packed(9, 1,
                        [&](qvAppletPacker &p) {
                          qvasm_put_include_lines(p, 8, {line});
                          qvasm_put_include_lines(p, 27, {line});
                          qvasm_put_include_lines(p, 33, {line});
                        }),
            0);
  const qvIncludeLine *a = applet_->include_lines;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->first_line, 10);
  EXPECT_EQ(a->last_line, 20);
  EXPECT_EQ(a->first_included_line, 1);
  EXPECT_STREQ(a->included_file, "inc.qvs");
  // The form of section 8 yields the applet's own path as the holding file, although the line
  // given to the packer names main.qvs. The other two forms keep that name.
  EXPECT_STREQ(a->holding_file, config_->applet_path);
  const qvIncludeLine *b = a->next;
  ASSERT_NE(b, nullptr);
  const qvIncludeLine *c = b->next;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->next, nullptr);
  for (const qvIncludeLine *l : {b, c}) {
    EXPECT_EQ(l->last_line, 20);
    EXPECT_STREQ(l->included_file, "inc.qvs");
    EXPECT_STREQ(l->holding_file, "main.qvs");
  }
}

TEST_F(AppletTest, LinkedFilesByTheirThreeSizeFields) {
  std::vector<qvAsmLinkedFile> files = {linked_file("inplace.txt", "hello", 0), linked_file("gone.txt", "", -2),
                                        linked_file("pooled.bin", "POOL", -1)};
  ASSERT_EQ(load_packed(9, 1, [&](qvAppletPacker &p) { qvasm_put_linked_files(p, files); }), 0);
  std::string bytes = read_file(config_->applet_path);
  const qvLinkedFile *a = applet_->linked_files;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "inplace.txt");
  EXPECT_EQ(a->size, 5);
  // The offset counts from the start of the applet file, not from the start of a section, so
  // reading the file at that place must give the data itself.
  EXPECT_EQ(bytes.substr(static_cast<size_t>(a->offset), 5), "hello");
  EXPECT_STREQ(a->container, config_->applet_path);
  const qvLinkedFile *b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "pooled.bin");
  EXPECT_EQ(b->size, 4);
  EXPECT_EQ(bytes.substr(static_cast<size_t>(b->offset), 4), "POOL");
  EXPECT_EQ(b->next, nullptr);
}

// Records each hook call as a line of text, so one vector shows the values and also the order in
// which the constants and the labels were handed over.
TEST_F(AppletTest, ConstantsAndLabelsReachTheHooks) {
  static std::vector<std::string> seen;
  // The vector is static so that the captureless hooks can reach it. It therefore outlives the
  // test and has to be emptied in case the test is repeated in the same process.
  seen.clear();
  qvAppletHooks hooks{};
  hooks.define_constant = [](qvVmState *, const qvAppletConstant *c) -> int32_t {
    // A constant is text when its string pointer is set and a number otherwise. std::to_string
    // writes six decimals, which is why 3.5 is expected as "3.500000".
    seen.push_back(std::string(c->name) + "=" + (c->string ? c->string : std::to_string(c->number)));
    return 0;
  };
  hooks.set_labels = [](qvVmState *, const qvAppletLabel *first) -> int32_t {
    // The hook gets the head of a linked list and not a single label, so it has to walk the list
    // itself.
    for (const qvAppletLabel *l = first; l; l = l->next)
      seen.push_back(std::string(l->name) + ":" + std::to_string(l->value));
    return 0;
  };
  {
    qvRuntimeServices services = *rt_services();
    services.applet = hooks;
    rt_install_services(&services);
  }
  // Longer than the 65535 characters that are kept, so that the load has to cut the string and
  // still find the sections after it.
  std::string long_string(70000, 'x');
  ASSERT_EQ(load_packed(9, 1,
                        [&](qvAppletPacker &p) {
                          qvasm_put_constants(p, {constant("pi", 3.5), constant("s", std::string("text")),
                                                  constant("big", long_string)});
                          qvasm_put_labels(p, {{"start", 1}, {"loop", 2}});
                          qvasm_put_labels(p, {{"only", 3}});
                        }),
            0);
  // Three constants, two labels of the first section and one of the second make six. The size is
  // asserted because the lines below index the vector.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "pi=3.500000");
  EXPECT_EQ(seen[1], "s=text");
  EXPECT_EQ(seen[2].size(), 4 + 65535u);  // "big=" and the string cut to its limit
  EXPECT_EQ(seen[3], "start:1");
  EXPECT_EQ(seen[5], "only:3");
  // The record keeps the constants and the labels of the last section.
  ASSERT_NE(applet_->labels, nullptr);
  EXPECT_STREQ(applet_->labels->name, "only");
  EXPECT_EQ(applet_->labels->next, nullptr);
  ASSERT_NE(applet_->constants, nullptr);
  EXPECT_DOUBLE_EQ(applet_->constants->number, 3.5);
}

// An error returned by the hook must stop the load and come back unchanged as the loader's own
// result.
TEST_F(AppletTest, ConstantHookErrorEndsTheLoad) {
  qvAppletHooks hooks{};
  hooks.define_constant = [](qvVmState *, const qvAppletConstant *) -> int32_t { return ERR_CSTDOUBLEDEF; };
  {
    qvRuntimeServices services = *rt_services();
    services.applet = hooks;
    rt_install_services(&services);
  }
  EXPECT_EQ(load_packed(9, 1, [](qvAppletPacker &p) { qvasm_put_constants(p, {constant("a", 1.0)}); }),
            ERR_CSTDOUBLEDEF);
}

// Icons go to fixed places in the table by size and flags. 20 x 20 has no place and is passed
// over, and the icons behind it must still be read correctly.
TEST_F(AppletTest, IconBlockFillsTheIconTable) {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_chunk(p, applet_test::small_chunk());
  qvasm_put_icons(p,
                  {{.width = 20, .height = 20, .flags = 0, .data = "skipped"},
                   {.width = 32, .height = 32, .flags = 1, .data = "THIRTYTWO-S"},
                   {.width = 16, .height = 16, .flags = 2, .data = "SIXTEEN"}},
                  3);
  ASSERT_EQ(load(qvasm_applet_image(p)), 0);
  for (int i = 0; i < RT_ICON_COUNT; i++) {
    if (i != 12 && i != 0) {
      EXPECT_EQ(applet_->icons[i].path, nullptr) << i;
    }
  }
  const qvAppletIcon &s32 = applet_->icons[12];
  EXPECT_STREQ(s32.name, "ic32x32s");
  ASSERT_NE(s32.path, nullptr);
  // The flag value 1 picks the place whose name ends in "s", while the value 2 of the 16 x 16 icon
  // sets the selected field. The two must not be mixed up.
  EXPECT_EQ(s32.selected, 0);
  std::string bytes = read_file(config_->applet_path);
  size_t at = bytes.find("THIRTYTWO-S");
  // The path describes a piece of a file: the offset, the length, the size in pixels and, after
  // the question mark, the file. The data "THIRTYTWO-S" is 11 bytes long, hence ":11*32x32".
  EXPECT_EQ(std::string(s32.path), ":::chunk" + std::to_string(at) + ":11*32x32?" + config_->applet_path);
  ASSERT_NE(applet_->icons[0].path, nullptr);
  EXPECT_EQ(applet_->icons[0].selected, 1);
}

// Two files are in play after the load. applet_path names the inflated temporary file, where
// linked data is read, and container_path still names the file that was opened. Every offset is
// right for one of them only, so each check reads the file that belongs to it.
TEST_F(AppletTest, CompressedAppletLoadsThroughATemporaryFile) {
  qvAppletPacker p;
  qvasm_put_version(p, 9, 1);
  qvasm_put_string(p, 11, "Packed");
  qvasm_put_linked_files(p, {linked_file("in.txt", "linked bytes", 0)});
  qvAsmDecl brush;
  brush.kind = RT_DECL_BRUSH;
  brush.name = "b.png";
  brush.data = std::string("BRUSHDATA");
  qvasm_put_decls(p, {brush});
  qvasm_put_chunk(p, applet_test::small_chunk());
  qvasm_put_icons(p, {{.width = 48, .height = 48, .flags = 0, .data = "ICON48"}});
  std::vector<uint8_t> qvz = qvasm_applet_qvz(p);
  ASSERT_FALSE(qvz.empty());
  ASSERT_EQ(load(qvz, "packed.qva"), 0);
  const std::string container = path("packed.qva");

  EXPECT_STREQ(applet_->title, "Packed");
  ASSERT_EQ(rt_temp_file_count(), 1);
  std::string temp = config_->applet_path;
  EXPECT_NE(temp, container);
  std::string inflated = read_file(temp);
  // The length of 4 is given because the magic ends in a zero byte, which a plain C string would
  // drop.
  EXPECT_EQ(inflated.substr(0, 4), std::string("QVA\0", 4));
  EXPECT_STREQ(rt_applet_settings()->container_path, container.c_str());
  // Linked data lies in the inflated applet; icons in the container.
  ASSERT_NE(applet_->linked_files, nullptr);
  EXPECT_STREQ(applet_->linked_files->container, temp.c_str());
  EXPECT_EQ(inflated.substr(static_cast<size_t>(applet_->linked_files->offset), 12), "linked bytes");
  char name[2048];
  ASSERT_TRUE(rt_linked_file_name(config_, decl(0), name, sizeof name));
  EXPECT_EQ(inflated.substr(static_cast<size_t>(decl(0)->data_offset), 9), "BRUSHDATA");
  EXPECT_NE(std::string(name).find("?" + temp), std::string::npos);
  // The icon block is not part of the compressed stream, so its offset is searched in the packed
  // file and the path ends in the container's name.
  const qvAppletIcon &icon = applet_->icons[3];
  ASSERT_NE(icon.path, nullptr);
  std::string packed = read_file(container);
  EXPECT_EQ(std::string(icon.path), ":::chunk" + std::to_string(packed.find("ICON48")) + ":6*48x48?" + container);

  // The temporary file has to last as long as the applet's data may be read from it. It is deleted
  // only by this call, after which stat must fail.
  rt_delete_temp_files();
  struct stat st;
  EXPECT_NE(stat(temp.c_str(), &st), 0);
}

TEST_F(AppletTest, LoaderChangesIntoTheAppletsDirectoryWhenAllowed) {
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // With no_chdir at 0 the loader may change the working directory of the whole process, so the
  // test notes where it was and goes back.
  rt_run_options()->no_chdir = 0;
  // The result is kept and checked only after the chdir back. A failing ASSERT returns at once and
  // would leave the tests that follow in the applet's directory.
  int32_t rc = load_packed(9, 1, [](qvAppletPacker &) {});
  char during[PATH_MAX];
  ASSERT_NE(getcwd(during, sizeof during), nullptr);
  ASSERT_EQ(chdir(before), 0);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(during), dir_);
  ASSERT_NE(rt_applet_settings()->previous_dir, nullptr);
  EXPECT_STREQ(rt_applet_settings()->previous_dir, before);
}

TEST_F(AppletTest, ProgressAndScriptNameAfterTheLoad) {
  static int32_t decls_seen;
  static std::string script;
  // A value that no declaration count can have, so a hook that is never called shows up as -1
  // instead of passing for a count.
  decls_seen = -1;
  qvAppletHooks hooks{};
  hooks.progress = [](int32_t count) -> int32_t {
    // The hook is given the number of declarations, here two. Its return value ends the load, and
    // the caller gets that same code.
    decls_seen = count;
    return ERR_USERABORT;
  };
  hooks.set_script_name = [](qvVmState *, const char *name, int32_t) { script = name; };
  {
    qvRuntimeServices services = *rt_services();
    services.applet = hooks;
    rt_install_services(&services);
  }
  // Only the config's switch is turned on. The console has a quiet switch of its own, so the
  // output must stay empty; the next test opens both.
  config_->quiet = 0;
  testing::internal::CaptureStdout();
  qvAsmDecl d;
  d.kind = RT_DECL_KEYDOWN;
  d.name = "a";
  int32_t rc = load_packed(9, 1, [&](qvAppletPacker &p) { qvasm_put_decls(p, {d, d}); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ERR_USERABORT);
  EXPECT_EQ(decls_seen, 2);
  EXPECT_EQ(script, ":none:");
  EXPECT_EQ(out, "");  // the console is quiet in these tests
}

TEST_F(AppletTest, ProgressLineNamesTheApplet) {
  rt_console_set_quiet(0);
  config_->quiet = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(load_packed(9, 1, [](qvAppletPacker &) {}), 0);
  std::string applet_line = testing::internal::GetCapturedStdout();
  // The same applet record takes both loads, so it is freed in between.
  rt_free_applet(applet_);
  testing::internal::CaptureStdout();
  // This file holds a packed applet too, but the line printed for script.bin speaks of opening a
  // script.
  ASSERT_EQ(load(qvasm_pack_applet(qvAsmApplet{}), "script.bin"), 0);
  std::string script_line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(applet_line, "Loading applet test.qva...done\n");
  EXPECT_EQ(script_line, "Opening script script.bin...done\n");
}

TEST(AppletHeaderString, CopiesConvertsAndStopsAtTheEnd) {
  // The length 11 is needed because of the zero bytes inside: "Grüße" in Latin-1 with its zero is
  // 6 bytes, "raw" with 0xFC and a zero is 5. The literal is split before the 'e' because it is a
  // hex digit and would otherwise be taken into the escape \xDF.
  const std::string bytes = std::string(
                                "Gr\xFC\xDF"
                                "e\0raw\xFC\0",
                                11) +
                            std::string(300, 'x');
  const auto *begin = reinterpret_cast<const uint8_t *>(bytes.data());
  const uint8_t *cursor = begin;
  const uint8_t *end = begin + bytes.size();
  char field[256];
  rt_read_header_string(&cursor, end, field, 0);
  EXPECT_STREQ(field,
               "Gr\xC3\xBC\xC3\x9F"
               "e");
  // The cursor counts the bytes read and not those written: five characters and the zero make 6,
  // though the converted text takes 7 bytes in the field.
  EXPECT_EQ(cursor, begin + 6);
  // With 1 as the last argument the bytes are copied as they are, so 0xFC stays a single byte.
  // With 0 they are converted from Latin-1 to UTF-8.
  rt_read_header_string(&cursor, end, field, 1);
  EXPECT_STREQ(field, "raw\xFC");
  rt_read_header_string(&cursor, end, field, 1);  // no terminator before the end
  EXPECT_EQ(std::string(field), std::string(255, 'x'));
  // Of the 300 characters 255 fit into the field. The cursor goes to the end all the same, so the
  // part that was cut off is not read as the next string.
  EXPECT_EQ(cursor, end);
  const std::string wide(200, '\xE9');  // 400 bytes in UTF-8: cut on a character boundary
  const auto *w = reinterpret_cast<const uint8_t *>(wide.data());
  rt_read_header_string(&w, w + wide.size(), field, 0);
  // Each character takes two bytes, so 127 of them fill 254. The field has room for one byte more,
  // but that would be half a character.
  EXPECT_EQ(std::strlen(field), 254u);
}

}  // namespace
