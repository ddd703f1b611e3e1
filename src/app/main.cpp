#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "acquisition/device_discovery.h"
#include "chart/chart_image_formats.h"
#include "chart_convert.h"
#include "command_line.h"
#include "file_modes.h"
#include "list_ports.h"
#include "platform/process.h"
#include "recorder.h"
#include "records/atomic_file.h"
#include "system_locale.h"
#include "window_main.h"

namespace {

// What was printed must have arrived: a full disk or a closed pipe is a failure, not a success.
int FinishStandardOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return code;
  std::fprintf(stderr, "induvantix: cannot write to standard output: %s\n",
               ErrorReason(errno != 0 ? errno : EIO).c_str());
  return code == 0 ? 1 : code;
}

// Prints text on stdout and then finishes it. A text longer than stdout's buffer is partly
// written before the last flush: the reason of a failure there must not be lost.
int PrintStandardOutput(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF) {
    std::fprintf(stderr, "induvantix: cannot write to standard output: %s\n",
                 ErrorReason(errno != 0 ? errno : EIO).c_str());
    return 1;
  }
  return FinishStandardOutput(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto cl = ParseCommandLine(args, error);
  if (!cl) {
    std::fprintf(stderr, "induvantix: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  switch (cl->mode) {
    case CommandLine::Mode::Help:
      return PrintStandardOutput(UsageText());
    case CommandLine::Mode::Version:
      std::puts("induvantix 3.03");
      return FinishStandardOutput(0);
    case CommandLine::Mode::Record:
      return RunRecord(*cl, argc, argv, std::cerr, StandardErrorIsTerminal());
    case CommandLine::Mode::Convert:
      if (const ChartImageFormat* image = ChartImageFormatOf(cl->convertOut)) {
        return RunConvertChart(cl->convertIn, cl->convertOut, *image, cl->imageWidth,
                               cl->imageHeight, cl->clockTime, SystemLocaleSeparators(), std::cerr,
                               argc, argv);
      }
      return RunConvert(cl->convertIn, cl->convertOut, SystemLocaleSeparators(), std::cerr,
                        cl->unit.value_or(FieldUnit::MilliTesla));
    case CommandLine::Mode::Stats:
      return RunStats(cl->statsIn, cl->statsWhole, std::cout, std::cerr,
                      cl->unit.value_or(FieldUnit::MilliTesla), cl->limits);
    case CommandLine::Mode::ListPorts:
      return FinishStandardOutput(
          RunListPorts(*CreateSystemDeviceDiscovery(), cl->port, std::cout));
    case CommandLine::Mode::Window:
      return RunWindow(*cl, argc, argv);
  }
}
