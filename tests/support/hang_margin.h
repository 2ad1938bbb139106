// How many times longer a watchdog that only tells a hang from progress
// waits in this build. Under ThreadSanitizer every open of a sound device
// is about twenty times slower than in the other builds: libasound loads
// and unloads its configuration's functions at each open, and the
// sanitizer walks every loaded module at each load and unload.
#pragma once

#if defined(__SANITIZE_THREAD__)
constexpr int kQvHangMarginFactor = 10;
#else
constexpr int kQvHangMarginFactor = 1;
#endif
