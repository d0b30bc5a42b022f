// Mapping a named file read-only and handing its bytes to a processor.
#ifndef DOVAN_UNIXFILEMAP_H
#define DOVAN_UNIXFILEMAP_H

#include <stddef.h>

// Called once with the file's complete contents, valid only during the call.
typedef void (*FILEMAP_PROCESSOR)(const void *data, size_t size, const char *name, void *arg);

// Returns 1 when the processor was called, 0 when the file could not be
// opened, examined or mapped, or is not a regular file (each reported on
// standard error).
int filemap(const char *name, FILEMAP_PROCESSOR processor, void *arg);

#endif
