// The text layer's services table and its defaults.
#include "text/text_services.h"

#include "quorvanta/error_codes.h"

namespace {

int32_t no_pen_image(const qvDisplay *, const qvBGPic *, int32_t, int32_t, int32_t, const uint32_t *, int32_t,
                     qvImage *) {
  return ERR_UNSUPPORTEDFEAT;
}

constexpr qvTextServices kDefaults = {no_pen_image};

qvTextServices services_in_force = kDefaults;

}  // namespace

void text_install_services(const qvTextServices *given) {
  if (given == nullptr) given = &kDefaults;
  services_in_force.make_pen_image =
      given->make_pen_image != nullptr ? given->make_pen_image : kDefaults.make_pen_image;
}

const qvTextServices *text_services(void) { return &services_in_force; }

const qvTextServices *text_default_services(void) { return &kDefaults; }

void text_services_reset(void) { text_install_services(nullptr); }
