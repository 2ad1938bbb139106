// Coroutines: a coroutine is a thread state (vm_new_thread_state) that runs
// a function in steps. vm_resume runs it until the function returns or a
// command in it yields; vm_yield is what such a command returns.
#pragma once

#include <cstdint>

struct qvVmState;

// Resumes the coroutine L with the nargs values on top of its stack.
//
// A coroutine that has not started (no active call) must hold a function
// below the arguments: it is called with them. A suspended one continues
// after its yield, the arguments becoming the results of the yielding
// command's call.
//
// Returns 0 when the coroutine yielded or ended: its values (the yielded
// ones, or the function's results) are then the values of L from L->base
// to L->top, for the resumer to take off. Otherwise an error code:
// ERR_DEADRESUME (1636) for a coroutine that has ended or failed or holds
// no function, ERR_NONSUSPENDEDRESUME (1637) for one that is running or
// resuming another, ERR_STACK for resumes nested more than 200 deep or a
// bad count; those leave the coroutine as it was. Any other code is the
// error that ended the coroutine: it is dead from then on.
int32_t vm_resume(qvVmState* L, int32_t nargs);

// Suspends the running coroutine with its last nresults values as the
// yielded values (the count is clamped to the values of the frame); the
// command returns the result, -3. Raises ERR_BADYIELD (1632) when a
// metamethod or a command-level call (vm_call) stands between the
// coroutine and the command, ERR_CYIELD (1633) when the command was not
// called by a script function (a coroutine whose function is the command
// itself). After a raise that returned the result is that code.
int32_t vm_yield(qvVmState* L, int32_t nresults);
