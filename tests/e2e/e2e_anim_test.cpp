// Anims and sprites that an applet declares: the preload calls LoadAnim and
// LoadSprite with the declarations' options before the main chunk runs,
// their frames wait for the first display and are made when it opens.
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/sprite.h"
#include "display/window/display_open.h"
#include "e2e_fixture.h"
#include "runtime/runtime_services.h"

namespace {

struct AnimsSeen {
  int32_t anim_frames = 0, sprite_frames = 0, anim_width = 0;
  bool deferred_before = false, made_after = false;
  int32_t opened = -1;
};
AnimsSeen anims_seen;

bool all_deferred(const qvAnimFrame* frames, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (frames[k].deferred == nullptr || frames[k].image.rgb != nullptr) return false;
  return count > 0;
}
bool all_made(const qvAnimFrame* frames, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (frames[k].deferred != nullptr || frames[k].image.rgb == nullptr) return false;
  return count > 0;
}

// Runs where the displays open: looks at the declared objects, opens the
// displays as the program does, and looks again.
int32_t inspect_anims(qvVmState* L) {
  qvAnim* anim = nullptr;
  qvSprite* sprite = nullptr;
  if (anim_get(L, qvObjectRef{1, nullptr}, &anim, 0) != 0 || sprite_get(L, qvObjectRef{2, nullptr}, &sprite, 0) != 0)
    return 0;
  anims_seen.anim_frames = anim->count;
  anims_seen.anim_width = anim->width;
  anims_seen.sprite_frames = sprite->count;
  anims_seen.deferred_before = all_deferred(anim->frames, anim->count) && all_deferred(sprite->frames, sprite->count);
  anims_seen.opened = disp_open_initial(L);
  anims_seen.made_after = all_made(anim->frames, anim->count) && all_made(sprite->frames, sprite->count) &&
                          anim->reader == nullptr && sprite->reader == nullptr;
  return anims_seen.opened;
}

TEST_F(qvE2ETest, DeclaredAnimsAndSpritesAreThereBeforeTheScriptAndMadeWhenTheDisplayOpens) {
  const std::string gif = dir_ + "/a.gif";
  const std::string make = "convert -size 12x10 xc:'#FF0000' xc:'#00FF00' xc:'#0000FF' '" + gif + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string decls = "\n.decl anim 1 file=\"a.gif\" value=-1\n.decl sprite 2 file=\"a.gif\" value=-1";
  std::vector<std::string> args{"quorvanta", assemble("anims", e2e_applet("", decls))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  {
    qvRuntimeServices services = *rt_services();
    services.open_displays = inspect_anims;
    rt_install_services(&services);
  }
  anims_seen = AnimsSeen{};
  EXPECT_EQ(e2e_run_in_process(args), 0);
  rt_services_reset();
  EXPECT_EQ(anims_seen.anim_frames, 3);
  EXPECT_EQ(anims_seen.anim_width, 12);
  EXPECT_EQ(anims_seen.sprite_frames, 3);
  EXPECT_TRUE(anims_seen.deferred_before);
  EXPECT_EQ(anims_seen.opened, 0);
  EXPECT_TRUE(anims_seen.made_after);
}

}  // namespace
