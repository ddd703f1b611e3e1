// The package check installs through scripts/dpkg-when-free.sh, so that another apt or dpkg run
// holding dpkg's lock makes it wait instead of fail, for a bounded time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbe = "ivx-lock-probe";

struct Result {
  int status = -1;
  std::string output;
  double seconds = 0;
};

Result Shell(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  Result result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    result.output.append(buffer, n);
  }
  result.status = ::pclose(pipe);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

bool Installed() {
  return Shell(std::string("dpkg-query -W -f='${Status}' ") + kProbe).output ==
         "install ok installed";
}

// A process that holds dpkg's frontend lock, as apt does while it runs, for the given time.
pid_t HoldLock(int seconds) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open("/var/lib/dpkg/lock-frontend", O_RDWR | O_CREAT, 0640);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::sleep(static_cast<unsigned>(seconds));
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool locked = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return locked ? child : -1;
}

TEST(DpkgWhenFree, WaitsWhileAnotherProcessHoldsTheLockAndGivesUpAfterTheBound) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  const fs::path dir = fs::temp_directory_path() / ("ivx_dpkg_" + std::to_string(::getpid()));
  fs::create_directories(dir / "probe" / "DEBIAN");
  std::ofstream(dir / "probe" / "DEBIAN" / "control")
      << "Package: " << kProbe << "\nVersion: 1\nArchitecture: all\n"
      << "Maintainer: Induvantix tests <dev@induvantix.org>\nDescription: lock probe\n";
  const std::string deb = (dir / "probe.deb").string();
  ASSERT_EQ(Shell("dpkg-deb --build '" + (dir / "probe").string() + "' '" + deb + "'").status, 0);
  const std::string install = std::string(DPKG_WHEN_FREE) + " -i '" + deb + "'";

  // Held far longer than the bound, however slow dpkg starts on a busy machine: dpkg's own
  // message, and nothing installed. The holder is ended right after.
  pid_t holder = HoldLock(60);
  ASSERT_GT(holder, 0);
  const Result refused = Shell("DPKG_LOCK_WAIT=1 " + install);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("locked by another process"), std::string::npos) << refused.output;
  EXPECT_GE(refused.seconds, 1.0);
  EXPECT_FALSE(Installed());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  // Released within the bound: installed once the lock is free.
  holder = HoldLock(2);
  ASSERT_GT(holder, 0);
  const Result waited = Shell(install);
  EXPECT_EQ(waited.status, 0) << waited.output;
  EXPECT_GE(waited.seconds, 1.0);
  EXPECT_TRUE(Installed());
  ::waitpid(holder, nullptr, 0);

  EXPECT_EQ(Shell(std::string(DPKG_WHEN_FREE) + " --purge " + kProbe).status, 0);
  EXPECT_FALSE(Installed());
  fs::remove_all(dir);
}

}  // namespace
