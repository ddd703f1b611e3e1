// Loaded with LD_PRELOAD into the program: removing an extended attribute that the file does not
// have fails with ENODATA, as FUSE file systems answer, where ext4 and tmpfs report success for a
// missing access ACL. Any other call goes to the system.
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

extern "C" int fremovexattr(int fd, const char* name) {
  if (::fgetxattr(fd, name, nullptr, 0) < 0 && errno == ENODATA) return -1;
  return static_cast<int>(::syscall(SYS_fremovexattr, fd, name));
}
