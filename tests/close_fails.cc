// Preloaded into a program under test (LD_PRELOAD): closing standard output
// fails with EIO, as on a file system that reports a lost write only when
// the file is closed (NFS, a full quota). The descriptor is closed all the
// same, as close(2) does even when it reports a failure.
#include <dlfcn.h>

#include <cerrno>

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const Close real_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const int result = real_close(fd);
  if (fd != 1 || result != 0) return result;
  errno = EIO;
  return -1;
}
