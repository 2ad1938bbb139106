// The read-ahead buffer of host files: byte-wise and small reads are served
// from it, so that they cost a copy instead of a call into the host stream.
// Every other host operation first gives the unread bytes back (the host
// position moves back to the logical one). Internal to the file layer.
#pragma once

#include <cstddef>

struct qvVfsFile;

// Buffered reads of a host file; fall back to direct reads when the file
// cannot be buffered (a standard stream, or no memory for the buffer).
int vfs_buffer_getc(qvVfsFile *file);
size_t vfs_buffer_read(qvVfsFile *file, void *buffer, size_t count);
// Gives the unread bytes back to the host file before any other operation
// on it: 1, or 0 when the host could not move back.
int vfs_buffer_sync(qvVfsFile *file);
// True while buffered bytes wait (the file is not at its end then).
bool vfs_buffer_pending(const qvVfsFile *file);
// Frees the buffer (closing).
void vfs_buffer_free(qvVfsFile *file);
