#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// meter-sim running as a child process, its port reached through a symbolic link in a fresh
// temporary folder. Commands go to its standard input.
class MeterSimProcess {
 public:
  explicit MeterSimProcess(const std::vector<std::string>& options);
  ~MeterSimProcess();
  MeterSimProcess(const MeterSimProcess&) = delete;
  MeterSimProcess& operator=(const MeterSimProcess&) = delete;

  // The port path printed by the simulator; empty when it did not start.
  const std::string& PortPath() const { return portPath_; }
  void Command(const std::string& line);

 private:
  std::string folder_;
  std::string portPath_;
  pid_t pid_ = -1;
  int toChild_ = -1;
};
