/*
 * Keeps the list of drawing jobs and relays between them and the display through their callbacks.
 * A job is added with its callbacks and user record, is asked or told things through its query
 * callback, and has its free callback run before its memory goes. Jobs marked synchronous are in
 * the same list, but the busy check and the shutdown pass leave them to their command.
 */
#include "display/window/async_draw.h"

#include <cstdlib>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// The list's free hook. The creator's callback runs first, because it is given values read from
// the job record.
int32_t free_job(qvVmState *, qvAsyncDraw *job) {
  if (job->free != nullptr) job->free(job->user, job->completed);
  std::free(job);
  return 0;
}

qvObjectListOf<qvAsyncDraw, free_job> jobs;

}  // namespace

qvAsyncDraw **disp_async_draw_list(void) { return jobs.head(); }

intptr_t disp_query_async_draw(qvAsyncDraw *job, int32_t op, intptr_t param) {
  return job->query != nullptr ? job->query(op, param, job->user) : 0;
}

// The pointer is only compared, not followed, so it may name a job that is already gone.
bool disp_async_draw_alive(const qvAsyncDraw *job) {
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    if (j == job) return true;
  }
  return false;
}

int32_t disp_add_async_draw(int32_t kind, qvAsyncFrameFn frame, intptr_t creator, qvAsyncFinishFn finish,
                            qvAsyncFreeFn free, qvAsyncQueryFn query, void *user, qvAsyncDraw **out) {
  // Zeroed memory gives finished, completed and synchronous their starting value of 0.
  auto *job = static_cast<qvAsyncDraw *>(std::calloc(1, sizeof(qvAsyncDraw)));
  if (job == nullptr) return ERR_MEM;
  rt_list_init(&job->header, ASYNCDRAW_TYPE, 0, true);
  job->display = disp_globals().current;
  job->kind = kind;
  job->frame = frame;
  job->creator = creator;
  job->finish = finish;
  job->free = free;
  job->query = query;
  job->user = user;
  jobs.append(job);
  if (out != nullptr) *out = job;
  return 0;
}

int32_t disp_find_async_draw(qvObjectRef ref, qvAsyncDraw **out) { return jobs.get(ref, ERR_FINDASYNCDRAW, out); }

int32_t disp_free_async_draw(qvVmState *L, qvObjectRef ref, int32_t completed) {
  qvAsyncDraw *job = nullptr;
  if (int32_t rc = disp_find_async_draw(ref, &job)) return rc;
  // Stored before the free, since free_job hands this field to the creator's callback.
  job->completed = completed;
  return jobs.free(L, job);
}

void disp_free_async_draws(qvVmState *L) {
  bool synchronous = false;
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    // Set in a pass of its own, as both ways of freeing below end in free_job, which passes this
    // field on.
    j->completed = 0;
    if (j->synchronous != 0) synchronous = true;
  }
  if (!synchronous) {
    jobs.free_all(L);
    return;
  }
  // A command's own entry stays for the command to take out.
  for (qvAsyncDraw *j = jobs.first(); j != nullptr;) {
    // Read before the free, which releases j.
    qvAsyncDraw *next = jobs.next(j);
    if (j->synchronous == 0) jobs.free(L, j);
    j = next;
  }
}

bool disp_display_has_async_draws(const qvDisplay *display) {
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    if (j->display == display && j->synchronous == 0) return true;
  }
  return false;
}

void *disp_async_fx_target(void) {
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    if (j->kind != ADF_FX) continue;
    // Stays null if the job has no query callback or does not fill the slot; the search then goes
    // on to the next job.
    void *bitmap = nullptr;
    disp_query_async_draw(j, ADQ_FX_BITMAP, reinterpret_cast<intptr_t>(&bitmap));
    if (bitmap != nullptr) return bitmap;
  }
  return nullptr;
}

void disp_notify_async_draws(int32_t op, void *layer) {
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    // The job is only marked here and stays linked.
    if (disp_query_async_draw(j, op, reinterpret_cast<intptr_t>(layer)) == ERR_INTERNAL) j->finished = 1;
  }
}

bool disp_is_async_draw_object(const void *layer) {
  for (qvAsyncDraw *j = jobs.first(); j != nullptr; j = jobs.next(j)) {
    void *shown = nullptr;
    disp_query_async_draw(j, ADQ_LAYER, reinterpret_cast<intptr_t>(&shown));
    // A job that reports no layer leaves the slot null, and the first test keeps a null argument
    // from matching it.
    if (shown != nullptr && shown == layer) return true;
  }
  return false;
}
