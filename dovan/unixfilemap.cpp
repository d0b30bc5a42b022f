// The POSIX reader that maps a named file read-only and passes its bytes, in
// one piece, to the caller's processor.
#include "unixfilemap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Handed to the processor for an empty file, which is not mapped: the data
// pointer is never null, and with a size of 0 its byte is never read.
static const char emptyFile[1] = {0};

int filemap(const char *name, FILEMAP_PROCESSOR processor, void *arg) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) {
    perror(name);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) < 0) {
    perror(name);
    close(fd);
    return 0;
  }
  if ((st.st_mode & S_IFMT) != S_IFREG) {
    close(fd);
    fprintf(stderr, "%s: not a regular file\n", name);
    return 0;
  }
  size_t nbytes = (size_t)st.st_size;
  if (nbytes == 0) {
    processor(emptyFile, 0, name, arg);
    close(fd);
    return 1;
  }
  void *p = mmap(NULL, nbytes, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    perror(name);
    close(fd);
    return 0;
  }
  // The mapping outlives the descriptor: entities nested far down do not
  // hold one open per level.
  close(fd);
  // The parser reads the document once from start to end: the kernel may read
  // ahead far and drop pages behind. Only a hint; a refusal changes nothing.
  // Populating the whole mapping at once and asking for huge pages measured
  // no faster with the file in the page cache, where the kernel already maps
  // large pieces per fault, and populating waits for a file that is not in it
  // to be read whole before the parse starts.
  (void)posix_madvise(p, nbytes, POSIX_MADV_SEQUENTIAL);
  processor(p, nbytes, name, arg);
  munmap(p, nbytes);
  return 1;
}
