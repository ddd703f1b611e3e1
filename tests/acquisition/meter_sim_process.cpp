/*
 * Starts the simulator with pipes as its standard input and output, and takes the first line it
 * prints as the port path. Commands then go down the input pipe until the destructor asks it to
 * quit and removes the folder. A start that fails leaves the port path empty instead of throwing.
 */
#include "meter_sim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

MeterSimProcess::MeterSimProcess(const std::vector<std::string>& options) {
  char folder[] = "/tmp/meter-sim-XXXXXX";
  if (!mkdtemp(folder)) return;
  folder_ = folder;
  const std::string link = folder_ + "/port";

  int input[2], output[2];
  if (pipe(input) != 0) return;
  if (pipe(output) != 0) return;
  std::vector<std::string> args = {METER_SIM_PATH, "--link", link};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    close(input[1]);
    close(output[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffers copied from the
    // test process.
    _exit(127);
  }
  close(input[0]);
  // While the parent held this end open, the read below would never see the end of output if the
  // child died.
  close(output[1]);
  toChild_ = input[1];
  // The first line of its output is the port.
  std::string line;
  pollfd p{output[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
    char c = 0;
    if (read(output[0], &c, 1) != 1) break;
    line += c;
  }
  close(output[0]);
  if (line.size() > 1 && line.back() == '\n') portPath_ = line.substr(0, line.size() - 1);
}

MeterSimProcess::~MeterSimProcess() {
  if (toChild_ >= 0) {
    Command("quit");
    close(toChild_);
  }
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Zero means still running after about a second (100 waits of 10 ms). A child already reaped
    // in the loop gives -1 here and is not killed.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (!folder_.empty()) {
    // The link has to go first, since rmdir removes only empty folders.
    unlink((folder_ + "/port").c_str());
    rmdir(folder_.c_str());
  }
}

void MeterSimProcess::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (toChild_ >= 0 && write(toChild_, text.data(), text.size()) < 0) {
    close(toChild_);
    toChild_ = -1;
  }
}
