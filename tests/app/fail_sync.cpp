// Loaded with LD_PRELOAD into the program: makes fsync or fdatasync fail with EIO, whichever
// IVX_FAIL_SYNC names, so that a test sees whether the program notices that its data did not
// reach the disk. Any other call goes to the system.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool Fails(const char* call) {
  const char* which = std::getenv("IVX_FAIL_SYNC");
  return which != nullptr && std::strcmp(which, call) == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  if (Fails("fsync")) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (Fails("fdatasync")) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
