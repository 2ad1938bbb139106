// Presents through shared memory (x11_shm.h).
#include "platform/x11/x11_shm.h"

#include "platform/dynlib/desktop_libs.h"
#include "platform/x11/x11_library.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// A rectangle of the segment the server may read until it has processed
// the put request numbered `serial`.
struct qvX11ShmBusy {
  int x1, y1, x2, y2;
  unsigned long serial;
};

struct qvX11Shm {
  qvX11Window *window;
  bool refused;  // no segment could be made or attached: plain puts until the window closes
  XShmSegmentInfo info;
  XImage *image;
  int display_width;  // the display's size the segment was made for
  int display_height;
  // The rectangles put since the server was last known to have processed
  // them, oldest first, none inside a later one.
  std::vector<qvX11ShmBusy> busy;
};

namespace {

// The segments of the open windows (a handful): main thread only.
std::vector<qvX11Shm *> segments;

// The rectangles a segment keeps track of before it waits for all of them.
constexpr size_t kBusyLimit = 256;

qvX11Shm *segment_of(const qvX11Window *window) {
  for (qvX11Shm *shm : segments)
    if (shm->window == window) return shm;
  return nullptr;
}

const qvXextApi &xext() { return dynlib_optional.xext_api; }

bool local_connection(Display *display) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr *>(&address), &length) != 0) return false;
  return address.ss_family == AF_UNIX;
}

// Asked once a window, at its first present.
bool usable(Display *display) {
  const char *off = std::getenv("QV_X11_NO_SHM");
  return (off == nullptr || off[0] == '\0') && local_connection(display) && os_ensure_xext_bound() &&
         xext().XShmQueryExtension(display);
}

// The image and this process's mapping go; the record stays.
void unmap(qvX11Shm *shm) {
  if (shm->info.shmaddr != nullptr) shmdt(shm->info.shmaddr);
  shm->info.shmaddr = nullptr;
  if (shm->image != nullptr) {
    shm->image->data = nullptr;
    XDestroyImage(shm->image);
  }
  shm->image = nullptr;
}

// A segment of the window's size, attached by the server: false on failure
// (the caller then puts the plain way until the window closes).
bool create(qvX11Window *window, qvX11Shm *shm, int width, int height) {
  shm->info = XShmSegmentInfo{};
  shm->info.shmid = -1;
  shm->image = xext().XShmCreateImage(window->display, window->visual, static_cast<unsigned>(window->depth), ZPixmap,
                                      nullptr, &shm->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (shm->image == nullptr) return false;
  const size_t size = static_cast<size_t>(shm->image->bytes_per_line) * static_cast<size_t>(shm->image->height);
  shm->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shm->info.shmid < 0) {
    unmap(shm);
    return false;
  }
  void *address = shmat(shm->info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void *>(-1)) {
    shmctl(shm->info.shmid, IPC_RMID, nullptr);
    unmap(shm);
    return false;
  }
  shm->info.shmaddr = static_cast<char *>(address);
  shm->image->data = shm->info.shmaddr;
  shm->info.readOnly = True;
  qvX11ErrorRecord errors{};
  errors.quiet = true;
  qvX11ErrorRecord *previous = x11_collect_protocol_errors(&errors);
  const Bool sent = xext().XShmAttach(window->display, &shm->info);
  xlib.XSync(window->display, False);
  x11_collect_protocol_errors(previous);
  // Attached or refused, the segment is marked for removal at once: it goes
  // with its last detach, also when this process or the server is killed.
  shmctl(shm->info.shmid, IPC_RMID, nullptr);
  if (!sent || errors.count != 0) {
    unmap(shm);
    return false;
  }
  return true;
}

bool overlap(const qvX11ShmBusy &a, const qvX11ShmBusy &b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// Forgets the rectangles whose puts the server is known to have processed.
void forget_read(qvX11Shm *shm, unsigned long processed) {
  std::erase_if(shm->busy, [processed](const qvX11ShmBusy &b) { return b.serial <= processed; });
}

// Returns once the server has processed the put numbered `serial`: the
// events and replies read so far may already say so (each moves Xlib's
// count of processed requests on), else one round trip does. Nothing else
// is read first: the puts ask for no event, so the socket seldom holds an
// answer, and the round trip reads whatever is there anyway.
void wait_for_put(Display *display, qvX11Shm *shm, unsigned long serial) {
  if (LastKnownRequestProcessed(display) < serial) xlib.XSync(display, False);
  forget_read(shm, LastKnownRequestProcessed(display));
}

// Makes room in the segment for `put`: only a rectangle the server may
// still read is waited for, and only until its own put is processed.
void wait_for_overlaps(Display *display, qvX11Shm *shm, const qvX11ShmBusy &put) {
  forget_read(shm, LastKnownRequestProcessed(display));
  unsigned long newest = 0;
  for (const qvX11ShmBusy &b : shm->busy)
    if (overlap(b, put)) newest = std::max(newest, b.serial);
  if (newest != 0) wait_for_put(display, shm, newest);
  // A long list of separate rectangles (many small puts, none read back
  // yet) costs a scan at every put: one round trip empties it.
  if (shm->busy.size() >= kBusyLimit) wait_for_put(display, shm, shm->busy.back().serial);
}

// Adds the put to the list; an earlier rectangle inside it goes, since a
// later put that meets the earlier one meets this one and waits longer.
void remember(qvX11Shm *shm, const qvX11ShmBusy &put) {
  std::erase_if(shm->busy, [&put](const qvX11ShmBusy &b) {
    return put.x1 <= b.x1 && put.y1 <= b.y1 && b.x2 <= put.x2 && b.y2 <= put.y2;
  });
  shm->busy.push_back(put);
}

}  // namespace

bool x11_shm_put(qvX11Window *window, const qvX11DisplayFields *fields, const uint8_t *pixels, int row_length,
                 int bytes, int source_x, int source_y, int x, int y, int width, int height,
                 unsigned long *put_serial) {
  qvX11Connection *connection = window->connection;
  if (connection == nullptr || x11_connection_lost(connection) || x < 0 || y < 0) return false;
  qvX11Shm *shm = segment_of(window);
  if (shm == nullptr) {
    shm = new (std::nothrow) qvX11Shm{};
    if (shm == nullptr) return false;
    shm->window = window;
    // The answer is kept with the window: a server without the extension
    // (or a remote one) is not asked again at every present.
    shm->refused = !usable(window->display);
    segments.push_back(shm);
  }
  if (shm->refused) return false;
  if (shm->image != nullptr && (shm->display_width != fields->width || shm->display_height != fields->height ||
                                x + width > shm->image->width || y + height > shm->image->height)) {
    // A resized display: the old segment goes (the server lets go with the
    // detach, after any put still reading it).
    xext().XShmDetach(window->display, &shm->info);
    unmap(shm);
  }
  if (shm->image == nullptr) {
    const int segment_width = std::max(x + width, fields->offset_x + fields->width);
    const int segment_height = std::max(y + height, fields->offset_y + fields->height);
    // A segment that cannot be made now would fail again at every present.
    if (!create(window, shm, segment_width, segment_height)) {
      shm->refused = true;
      return false;
    }
    shm->display_width = fields->width;
    shm->display_height = fields->height;
    shm->busy.clear();
  }
  XImage *image = shm->image;
  if (image->bits_per_pixel != bytes * 8) return false;
  qvX11ShmBusy put{x, y, x + width, y + height, 0};
  wait_for_overlaps(window->display, shm, put);
  const size_t row_bytes = static_cast<size_t>(width) * bytes;
  for (int row = 0; row < height; ++row) {
    std::memcpy(image->data + static_cast<size_t>(y + row) * image->bytes_per_line + static_cast<size_t>(x) * bytes,
                pixels + (static_cast<size_t>(source_y + row) * row_length + source_x) * bytes, row_bytes);
  }
  // No completion event: the server's progress is read from the serials of
  // whatever else arrives, and a put that must wait makes a round trip.
  xext().XShmPutImage(window->display, window->window, window->gc, image, x, y, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), False);
  // The put's own number, read after it: a change of the GC goes out first
  // as a request of its own.
  put.serial = NextRequest(window->display) - 1;
  *put_serial = put.serial;
  remember(shm, put);
  return true;
}

void x11_shm_release(qvX11Window *window) {
  qvX11Shm *shm = segment_of(window);
  if (shm == nullptr) return;
  segments.erase(std::find(segments.begin(), segments.end(), shm));
  if (shm->image != nullptr && window->display != nullptr && !x11_connection_lost(window->connection))
    xext().XShmDetach(window->display, &shm->info);
  unmap(shm);
  delete shm;
}
