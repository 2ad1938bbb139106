// The start-up phase trace: with QUORVANTA_TRACE_STARTUP set, each phase on
// the way to the first frame is written to stderr once, as
// "startup: <phase> <microseconds since the process started>". The start
// is the variable's value when it is a CLOCK_MONOTONIC time in nanoseconds
// (a benchmark passes the time it started the program), else the kernel's
// start time of the process (10 ms steps). Any thread may write: the
// start-up thread usually writes "x connected" while the main thread goes
// on with its own phases, so that one comes out of order with the others.
// The line "frame-extents probe: <ms>" gives only the part of the probe's
// wait the main thread waited for: the request goes out on the start-up
// thread, and its 100 ms run beside the rest of the start-up.
#pragma once

// Writes the phase unless tracing is off or the phase was written before
// (`phase` must stay valid: call sites pass literals).
void x11_trace_startup(const char *phase);

// True when QUORVANTA_TRACE_STARTUP is set.
bool x11_tracing_startup(void);
