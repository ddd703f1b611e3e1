#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "acquisition/device_discovery.h"
#include "chart_convert.h"
#include "command_line.h"
#include "headless.h"
#include "list_ports.h"
#include "window_main.h"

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
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Mode::Version:
      std::puts("induvantix 3.03");
      return 0;
    case CommandLine::Mode::Record:
      return RunRecord(*cl, argc, argv);
    case CommandLine::Mode::Convert:
      if (IsChartImageName(cl->convertOut)) {
        return RunConvertChart(cl->convertIn, cl->convertOut, cl->imageWidth, cl->imageHeight,
                               SystemLocaleSeparators(), std::cerr, argc, argv);
      }
      return RunConvert(cl->convertIn, cl->convertOut, SystemLocaleSeparators(), std::cerr);
    case CommandLine::Mode::Stats:
      return RunStats(cl->statsIn, cl->statsWhole, std::cout, std::cerr);
    case CommandLine::Mode::ListPorts:
      return RunListPorts(*CreateSystemDeviceDiscovery(), cl->port, std::cout);
    case CommandLine::Mode::Window:
      return RunWindow(*cl, argc, argv);
  }
}
