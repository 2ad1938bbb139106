// Resource declarations written by the packer and read back by the loader:
// the version gates of the optional fields, every payload kind, the linked
// names, and freeing.
#include "applet_test_fixture.h"

namespace {

using applet_test::AppletTest;

// Packs declarations for a chosen compiler version, loads the image through a real file and
// compares the resulting list with what went in. The parameterized tests pack the same values for
// several versions, and only the expected results differ: a field the version lacks must come back
// as its default. Declarations keep their order, so a later one also shows whether an earlier one
// was read to its exact end. Other tests cover payloads that form lists or trees, and the chunk
// names that point at linked data inside the applet file.
struct BrushCase {
  int major, minor;
  bool has_scale, has_display;
};

class DeclBrush : public AppletTest, public ::testing::WithParamInterface<BrushCase> {};

// 5.1 ends after the hardware byte; 5.3 adds scaling; 6.0 adds the display
// id. A layout read one field too long or too short shows in every later
// value, so a second declaration follows the first.
TEST_P(DeclBrush, OptionalFieldsFollowTheCompilerVersion) {
  const BrushCase &c = GetParam();
  // Every optional field is set whatever the version, so a zero in the result means the field was
  // not carried, not that it was never given.
  qvAsmDecl brush;
  brush.kind = RT_DECL_BRUSH;
  brush.id = 7;
  brush.name = "pic.png";
  brush.value = -1;
  brush.flags = 0x5;
  brush.line = 42;
  brush.loader = "png";
  brush.load = {.width = 10, .height = 20, .x = -3, .y = 4, .alpha = 128};
  brush.load.hardware = 1;
  brush.load.scale_width = 300;
  brush.load.scale_height = 200;
  brush.load.smooth = 1;
  brush.load.display = 2;
  qvAsmDecl sample;
  sample.kind = RT_DECL_SAMPLE;
  sample.id = 3;
  sample.name = "snd.wav";
  // Having data is what makes this declaration linked; the brush above has only a name and comes
  // back with linked 0.
  sample.data = std::string("RIFFDATA");
  ASSERT_EQ(load_packed(c.major, c.minor, [&](qvAppletPacker &p) { qvasm_put_decls(p, {brush, sample}); }), 0);

  ASSERT_EQ(decl_count(), 2);
  qvResourceDecl *d = decl(0);
  EXPECT_EQ(d->kind, RT_DECL_BRUSH);
  EXPECT_EQ(d->id, 7);
  EXPECT_STREQ(d->file_name, "pic.png");
  EXPECT_EQ(d->linked, 0);
  EXPECT_EQ(d->value, -1);
  EXPECT_EQ(d->flags, 0x5);
  EXPECT_EQ(d->source_line, 42);
  // The loader name is tied to the major version: 5.1 and 5.3 give an empty string although "png"
  // was set.
  EXPECT_STREQ(d->loader, c.major >= 6 ? "png" : "");
  EXPECT_STREQ(d->container, config_->applet_path);
  auto *o = static_cast<qvLoadOptionsDecl *>(d->payload);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->width, 10);
  EXPECT_EQ(o->height, 20);
  EXPECT_EQ(o->x, -3);
  EXPECT_EQ(o->y, 4);
  EXPECT_EQ(o->global_alpha, 128);
  EXPECT_EQ(o->hardware, 1);
  // With 5.1 the three scaling fields read 0, with 5.3 they read 300, 200 and 1; the display id
  // stays 0 until 6.0, where it reads 2.
  EXPECT_EQ(o->scale_width, c.has_scale ? 300 : 0);
  EXPECT_EQ(o->scale_height, c.has_scale ? 200 : 0);
  EXPECT_EQ(o->smooth_scale, c.has_scale ? 1 : 0);
  EXPECT_EQ(o->display_id, c.has_display ? 2 : 0);

  qvResourceDecl *s = decl(1);
  EXPECT_EQ(s->kind, RT_DECL_SAMPLE);
  EXPECT_EQ(s->id, 3);
  EXPECT_STREQ(s->file_name, "snd.wav");
  EXPECT_EQ(s->linked, 1);
  EXPECT_EQ(s->data_size, 8);
  char name[2048];
  ASSERT_TRUE(rt_linked_file_name(config_, s, name, sizeof name));
  // data_offset counts from the start of the applet file, so the eight bytes found there must be
  // the packed data itself.
  EXPECT_EQ(read_file(config_->applet_path).substr(static_cast<size_t>(s->data_offset), 8), "RIFFDATA");
  // The name is built as offset, colon, size, star, file name, question mark, container path. The
  // size is 8, the length of RIFFDATA.
  EXPECT_EQ(std::string(name), ":::chunk" + std::to_string(s->data_offset) + ":8*snd.wav?" + config_->applet_path);
}

INSTANTIATE_TEST_SUITE_P(Versions, DeclBrush,
                         ::testing::Values(BrushCase{5, 1, false, false}, BrushCase{5, 3, true, false},
                                           BrushCase{6, 0, true, true}),
                         [](const auto &info) {
                           // googletest allows only letters, digits and underscores in these
                           // suffixes, so version 5.1 becomes V5_1.
                           return "V" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
                         });

// Builds one display with values in every group of version-dependent fields. Those compared for a
// version gate differ from the defaults, for example fill style 2 against 1 and menu 4 against -1;
// a value equal to its default could not show whether it was read.
qvAsmDecl display_decl() {
  qvAsmDecl d;
  d.kind = RT_DECL_DISPLAY;
  d.id = 2;
  d.value = -1;
  qvAsmDisplay &v = d.display;
  v.bgpic = 5;
  v.x = 11;
  v.y = 12;
  v.width = 800;
  v.height = 600;
  v.color = 0x112233;
  v.flags = 0x200 | 0x2;
  v.scale_width = 1600;
  v.scale_height = 1200;
  // One drag region of five numbers; the last of them, 5, is what the loader returns as the
  // region's height.
  v.drag = {{1, 2, 3, 4, 5}};
  v.title = "Second";
  v.fill_style = 2;
  v.end_color = 0x445566;
  v.angle = 45;
  v.texture_brush = 9;
  v.texture_x = 10;
  v.texture_y = 11;
  v.gradient.style = 3;
  // Stop positions are whole numbers in millionths, so 1000000 is the end of the gradient,
  // position 1.0.
  v.gradient.stops = {{0xFF0000, 0}, {0x0000FF, 1000000}};
  v.name_a = "a";
  v.orientation = 1;
  v.monitor = 2;
  v.menu = 4;
  v.mode = 2;
  v.desktop = 1;
  v.screen_width = 1024;
  v.screen_height = 768;
  v.screen_depth = 24;
  v.hide_title_bar = 1;
  v.backfill.type = 4;
  v.backfill.brush = 3;
  v.backfill.x = 7;
  v.backfill.y = 8;
  v.backfill.start_color = 1;
  v.backfill.end_color = 2;
  v.backfill.scale_picture = 1;
  v.backfill.smooth = 1;
  v.x_server = ":1";
  v.name_b = "b";
  v.name_c = "c";
  v.name_d = "d";
  // A fixed-point number with 16 fraction bits: 3 * 65536 / 2 is 98304, which the loader turns
  // into 1.5.
  v.scale_factor = 3 * 65536 / 2;
  v.flags2 = 0x40;
  v.immersive = 1;
  v.palette = 6;
  v.fill_pen = 3;
  return d;
}

// A version together with the last group of fields it carries. The groups are cumulative: a level
// of 2 also expects what levels 0 and 1 hold.
struct DisplayCase {
  int major, minor;
  int fields;  // 0 up to the title, 1 up to the texture, 2 up to name D, 3 everything
};

class DeclDisplay : public AppletTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DeclDisplay, DefinitionEndsWhereTheVersionEnds) {
  const DisplayCase &c = GetParam();
  qvAsmDecl key;  // read after the display: catches a layout of the wrong length
  key.kind = RT_DECL_KEYDOWN;
  key.id = 99;
  key.name = "esc";
  ASSERT_EQ(load_packed(c.major, c.minor, [&](qvAppletPacker &p) { qvasm_put_decls(p, {display_decl(), key}); }), 0);
  ASSERT_EQ(decl_count(), 2);
  EXPECT_STREQ(decl(1)->file_name, "esc");
  EXPECT_EQ(decl(1)->id, 99);

  auto *def = static_cast<qvDisplayDecl *>(decl(0)->payload);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->bgpic, 5);
  EXPECT_EQ(def->x, 11);
  EXPECT_EQ(def->width, 800);
  EXPECT_EQ(def->color, 0x112233);
  EXPECT_EQ(def->flags, 0x202u);
  EXPECT_EQ(def->scale_height, 1200);
  ASSERT_EQ(def->drag_region_count, 1);
  EXPECT_EQ(def->drag_regions[0].height, 5);
  EXPECT_EQ(def->size_region_count, 0);
  EXPECT_STREQ(def->title, "Second");
  // Unread fields keep the defaults of a display definition.
  EXPECT_EQ(def->fill_style, c.fields >= 1 ? 2 : 1);
  // End colour and angle sit in the gradient struct but arrive with the earlier texture group,
  // while the gradient's style and stops come one level later. Version 4.7 therefore reads the end
  // colour 0x445566 and still shows the default style 2 with no stops.
  EXPECT_EQ(def->gradient.endcolor, c.fields >= 1 ? 0x445566u : 0u);
  EXPECT_EQ(def->gradient.angle, c.fields >= 1 ? 45 : 0);
  EXPECT_EQ(def->texture_y, c.fields >= 1 ? 11 : 0);
  EXPECT_EQ(def->gradient.style, c.fields >= 2 ? 3 : 2);
  EXPECT_EQ(def->gradient.stop_count, c.fields >= 2 ? 2 : 0);
  EXPECT_EQ(def->menu, c.fields >= 2 ? 4 : -1);
  EXPECT_EQ(def->mode.screen_depth, c.fields >= 2 ? 24 : 0);
  EXPECT_EQ(def->mode.backfill.type, c.fields >= 2 ? 4 : 0);
  EXPECT_EQ(def->mode.backfill.smooth_scale, c.fields >= 2 ? 1 : 0);
  EXPECT_STREQ(def->x_server, c.fields >= 2 ? ":1" : "");
  EXPECT_STREQ(def->name_c, c.fields >= 2 ? "c" : "");
  // Below the last level the scale factor must be 1.0 and not 0, so a zeroed struct would fail
  // here.
  EXPECT_DOUBLE_EQ(def->scale_factor, c.fields >= 3 ? 1.5 : 1.0);
  EXPECT_EQ(def->flags2, c.fields >= 3 ? 0x40u : 0u);
  EXPECT_EQ(def->fill_pen, c.fields >= 3 ? 3 : 0);
}

// 4.6 and 4.7 stand directly on either side of the first gate. The other two are only bracketed:
// the second group starts after 4.7 and no later than 7.0, the last one after 7.0 and no later
// than 9.1.
INSTANTIATE_TEST_SUITE_P(Versions, DeclDisplay,
                         ::testing::Values(DisplayCase{4, 6, 0}, DisplayCase{4, 7, 1}, DisplayCase{7, 0, 2},
                                           DisplayCase{9, 1, 3}),
                         [](const auto &info) {
                           return "V" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor);
                         });

TEST_F(AppletTest, PaletteColoursFollowOnlyForTheirOwnSource) {
  qvAsmDecl own;
  own.kind = RT_DECL_PALETTE;
  own.id = 1;
  // The source decides whether colours follow. Depth 3 means 2 to the power of 3, so exactly eight
  // colours are given; this palette comes first, so a wrong count would also upset the one after
  // it.
  own.palette = {.source = -984, .pen = 2, .depth = 3, .colors = {1, 2, 3, 4, 5, 6, 7, 0xFFFFFF}};
  qvAsmDecl predefined;
  predefined.kind = RT_DECL_PALETTE;
  predefined.id = 2;
  predefined.palette = {.source = -996, .pen = -1, .depth = 5, .colors = {}};
  ASSERT_EQ(load_packed(9, 1, [&](qvAppletPacker &p) { qvasm_put_decls(p, {own, predefined}); }), 0);
  auto *a = static_cast<qvPaletteDecl *>(decl(0)->payload);
  EXPECT_EQ(a->depth, 3);
  EXPECT_EQ(a->transparent_pen, 2);
  ASSERT_EQ(a->color_count, 8);
  EXPECT_EQ(a->colors[7], 0xFFFFFFu);
  auto *b = static_cast<qvPaletteDecl *>(decl(1)->payload);
  EXPECT_EQ(b->source, -996);
  // The depth of 5 is kept, yet no 32 colours are expected: for this source the count must be 0
  // whatever the depth says.
  EXPECT_EQ(b->color_count, 0);
  EXPECT_EQ(b->depth, 5);
}

TEST_F(AppletTest, MenuTreeKeepsItsLevels) {
  qvAsmDecl menu;
  menu.kind = RT_DECL_MENU;
  menu.id = 1;
  qvAsmMenuItem file{.name = "File", .id = "", .hotkey = "", .flags = 0, .children = {}};
  file.children = {{.name = "Open", .id = "open", .hotkey = "o", .flags = 1, .children = {}},
                   {.name = "", .id = "", .hotkey = "", .flags = 2, .children = {}}};
  qvAsmMenuItem help{.name = "Help", .id = "help", .hotkey = "", .flags = 0, .children = {}};
  // The list takes copies, so the children have to be attached to file before this line.
  menu.menu = {file, help};
  ASSERT_EQ(load_packed(9, 1, [&](qvAppletPacker &p) { qvasm_put_decls(p, {menu}); }), 0);
  auto *top = static_cast<qvMenuItem *>(decl(0)->payload);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->name, "File");
  // Empty strings come back as null pointers: the id here, and the name of the second child below.
  // Code that reads menu items has to expect null in these fields.
  EXPECT_EQ(top->id, nullptr);
  ASSERT_NE(top->children, nullptr);
  EXPECT_STREQ(top->children->name, "Open");
  EXPECT_STREQ(top->children->id, "open");
  EXPECT_STREQ(top->children->hotkey, "o");
  ASSERT_NE(top->children->next, nullptr);
  EXPECT_EQ(top->children->next->name, nullptr);
  EXPECT_EQ(top->children->next->flags, 2);
  EXPECT_EQ(top->children->next->next, nullptr);
  // Siblings hang on next and submenus on children, so Help is reached from File directly and not
  // through File's two entries.
  ASSERT_NE(top->next, nullptr);
  EXPECT_STREQ(top->next->id, "help");
  EXPECT_EQ(top->next->children, nullptr);
  EXPECT_EQ(top->next->next, nullptr);
}

TEST_F(AppletTest, LinkedDirectoriesCarryTheirTree) {
  // Neither name nor tree is given. It must still load as linked, with a null payload, so a null
  // payload alone does not mean that the directory lies on disk.
  qvAsmDecl empty;
  empty.kind = RT_DECL_DIRECTORY;
  empty.id = 1;
  empty.value = 1;
  qvAsmDecl full;
  full.kind = RT_DECL_CATALOG;
  full.id = 2;
  qvAsmDirEntry sub{.name = "sub", .directory = true, .offset = 0, .size = 0, .children = {}};
  sub.children = {{.name = "x.catalog", .directory = false, .offset = 100, .size = 20, .children = {}}};
  // sub is copied into the tree here, after its own child was added above; a child added later
  // would not be packed.
  full.tree = {{.name = "a.txt", .directory = false, .offset = 10, .size = 5, .children = {}}, sub};
  qvAsmDecl on_disk;  // a name: no tree follows
  on_disk.kind = RT_DECL_DIRECTORY;
  on_disk.id = 3;
  on_disk.name = "data/";
  ASSERT_EQ(load_packed(9, 1, [&](qvAppletPacker &p) { qvasm_put_decls(p, {empty, full, on_disk}); }), 0);
  ASSERT_EQ(decl_count(), 3);
  EXPECT_EQ(decl(0)->linked, 1);
  EXPECT_EQ(decl(0)->payload, nullptr);  // present and empty
  EXPECT_EQ(decl(0)->value, 1);
  auto *tree = static_cast<qvDirEntry *>(decl(1)->payload);
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(tree->name, "a.txt");
  EXPECT_EQ(tree->offset, 10);
  EXPECT_EQ(tree->size, 5);
  ASSERT_NE(tree->next, nullptr);
  EXPECT_EQ(tree->next->is_directory, 1);
  ASSERT_NE(tree->next->children, nullptr);
  EXPECT_STREQ(tree->next->children->name, "x.catalog");
  EXPECT_EQ(decl(2)->linked, 0);
  EXPECT_STREQ(decl(2)->file_name, "data/");
}

TEST_F(AppletTest, OtherPayloadsRoundTrip) {
  qvAsmDecl bg;
  bg.kind = RT_DECL_BGPIC;
  bg.id = 1;
  bg.bgpic = {.fill_style = 2,
              .fill_color = 0x10,
              .end_color = 0x20,
              .angle = 90,
              .texture_brush = 3,
              .texture_x = 4,
              .texture_y = 5,
              .gradient = {},
              .scale_width = 6,
              .scale_height = 7,
              .smooth = 1,
              .fill_pen = 8};
  // Positions and border are in millionths here as well: 250000 reads back as 0.25 and the border
  // of 100000 as 0.1. The centre is not set, and its default must arrive as 0.5.
  bg.bgpic.gradient.stops = {{0xABCDEF, 250000}};
  bg.bgpic.gradient.border = 100000;
  qvAsmDecl anim;
  anim.kind = RT_DECL_ANIM;
  anim.id = 2;
  anim.load = {.width = 1, .height = 2, .x = 5, .y = 6, .alpha = -1, .frames = 3, .frames_per_row = 4};
  anim.load.from_disk = 1;
  anim.load.skip_loop_frames = 1;
  anim.load.deinterlace = 1;
  qvAsmDecl button;
  button.kind = RT_DECL_BUTTON;
  button.id = 3;
  button.button[0] = 10;
  button.button[1] = 20;
  button.button[2] = 30;
  // A negative height checks that button fields keep their sign.
  button.button[3] = -40;
  qvAsmDecl plugin;
  plugin.kind = RT_DECL_PLUGIN;
  plugin.id = 0;
  plugin.name = "jpg";
  plugin.value = 2;
  // A tag holds either a number or a string. The first has no string, so its string must be null
  // and its number 90; the second reads back as text.
  plugin.tags = {{.key = "Quality", .string = std::nullopt, .number = 90}, {.key = "Name", .string = "a b"}};
  qvAsmDecl icon;
  icon.kind = RT_DECL_ICON;
  icon.id = 4;
  qvAsmIconEntry brushes;
  // The two entries use different layouts: type 3 refers to brushes by id, type 44 carries image
  // references with file names. Putting type 3 first shows that the reader finds the start of the
  // next entry.
  brushes.type = 3;
  brushes.flags = 0x3;
  brushes.brush = 11;
  brushes.selected_brush = 12;
  qvAsmIconEntry files;
  files.type = 44;
  files.flags = 0x1;
  files.image = {.name = "i.png", .data = std::string("IMG"), .loader = "png", .adapter = ""};
  // Linking is decided for each image, not for the entry: the first image has data and comes back
  // linked, this one has none and comes back with linked 0.
  files.selected = {.name = "s.png", .data = std::nullopt, .loader = "", .adapter = ""};
  icon.icons = {brushes, files};
  qvAsmDecl font;
  font.kind = RT_DECL_FONT;
  font.id = 5;
  font.name = "sans.ttf";
  font.value = 12;
  ASSERT_EQ(load_packed(9, 1,
                        [&](qvAppletPacker &p) {
                          qvasm_put_decls(p, {bg, anim, button, plugin, icon, font});
                        }),
            0);
  ASSERT_EQ(decl_count(), 6);

  auto *b = static_cast<qvBGPicDecl *>(decl(0)->payload);
  EXPECT_EQ(b->fill_style, 2);
  EXPECT_EQ(b->gradient.startcolor, 0x10u);
  EXPECT_EQ(b->gradient.endcolor, 0x20u);
  EXPECT_EQ(b->gradient.angle, 90);
  EXPECT_EQ(b->texture_y, 5);
  ASSERT_EQ(b->gradient.stop_count, 1);
  EXPECT_EQ(b->gradient.stops[0].color, 0xABCDEFu);
  EXPECT_DOUBLE_EQ(b->gradient.stops[0].position, 0.25);
  EXPECT_DOUBLE_EQ(b->gradient.border, 0.1);
  EXPECT_DOUBLE_EQ(b->gradient.centerx, 0.5);
  EXPECT_EQ(b->smooth_scale, 1);
  EXPECT_EQ(b->fill_pen, 8);

  auto *a = static_cast<qvLoadOptionsDecl *>(decl(1)->payload);
  EXPECT_EQ(a->from_disk, 1);
  EXPECT_EQ(a->frames, 3);
  EXPECT_EQ(a->frames_per_row, 4);
  EXPECT_EQ(a->y, 6);
  EXPECT_EQ(a->global_alpha, -1);
  EXPECT_EQ(a->deinterlace, 1);

  auto *btn = static_cast<qvButtonDecl *>(decl(2)->payload);
  EXPECT_EQ(btn->x, 10);
  EXPECT_EQ(btn->height, -40);

  EXPECT_STREQ(decl(3)->file_name, "jpg");
  auto *tag = static_cast<qvRequireTag *>(decl(3)->payload);
  ASSERT_NE(tag, nullptr);
  EXPECT_STREQ(tag->key, "Quality");
  EXPECT_EQ(tag->string, nullptr);
  EXPECT_DOUBLE_EQ(tag->number, 90);
  ASSERT_NE(tag->next, nullptr);
  EXPECT_STREQ(tag->next->string, "a b");

  auto *entry = static_cast<qvIconDeclEntry *>(decl(4)->payload);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->image_brush, 11);
  EXPECT_EQ(entry->selected_brush, 12);
  ASSERT_NE(entry->next, nullptr);
  const qvIconDeclEntry *f = entry->next;
  EXPECT_STREQ(f->image.name, "i.png");
  EXPECT_EQ(f->image.linked, 1);
  EXPECT_STREQ(f->image.loader, "png");
  EXPECT_STREQ(f->selected.name, "s.png");
  EXPECT_EQ(f->selected.linked, 0);
  char name[2048];
  // The image brings its own offset and size, so the name points at the three bytes of IMG; the
  // path in it is that of the applet just loaded.
  ASSERT_TRUE(rt_linked_image_name(config_, decl(4), &f->image, name, sizeof name));
  EXPECT_EQ(std::string(name), ":::chunk" + std::to_string(f->image.data_offset) + ":3*i.png?" + config_->applet_path);

  // A font has no payload struct; its number travels in the declaration's own value field.
  EXPECT_EQ(decl(5)->payload, nullptr);
  EXPECT_EQ(decl(5)->value, 12);
}

// The linked-applet offset moves every chunk name of linked data.
TEST_F(AppletTest, LinkedFileNamesAddTheLinkedOffset) {
  // Built by hand without the loader. Zeroing leaves container empty, which the first name below
  // depends on.
  qvResourceDecl d{};
  d.data_offset = 100;
  d.data_size = 7;
  char file_name[] = "x.png";
  d.file_name = file_name;
  rt_copy_string(config_->applet_path, sizeof config_->applet_path, "/prog");
  // This is a run-wide option; TearDown resets the run options, so later tests do not inherit it.
  rt_run_options()->linked_offset = 5000;
  char name[256];
  ASSERT_TRUE(rt_linked_file_name(config_, &d, name, sizeof name));
  // 5000 plus the data offset 100 gives 5100. With no container set, the path is taken from the
  // configuration.
  EXPECT_STREQ(name, ":::chunk5100:7*x.png?/prog");
  rt_copy_string(d.container, sizeof d.container, "/other.qva");
  ASSERT_TRUE(rt_linked_file_name(config_, &d, name, sizeof name));
  // Once the declaration names its own container, that path replaces the configured one; the
  // offset is added as before.
  EXPECT_STREQ(name, ":::chunk5100:7*x.png?/other.qva");
  // The full name has 31 characters, so a buffer of 10 cannot hold it. The call must report
  // failure, since a cut name would point at the wrong data.
  EXPECT_FALSE(rt_linked_file_name(config_, &d, name, 10));
}

}  // namespace
