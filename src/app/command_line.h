#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mqtt/broker_url.h"
#include "records/field_limits.h"
#include "records/field_units.h"

// The program's command line. Without arguments the program searches for the meter by its USB
// description and shows its window.
struct CommandLine {
  enum class Mode { Window, Record, Convert, Stats, ListPorts, Help, Version };
  Mode mode = Mode::Window;
  int simulateAxes = 0;                   // 1 or 3: the built-in simulated meter; 0: a real one
  std::string port;                       // a serial port instead of the search by description
  std::optional<BrokerUrl> remote;        // --port mqtt[s]://HOST/PREFIX/SERIAL: a published meter
  std::string remoteMeter;                // ... and its SERIAL (remote's prefix is PREFIX)
  std::vector<std::string> loadFiles;     // record files to load at start (window mode)
  std::string recordOut;                  // --record OUT
  std::optional<double> durationSeconds;  // --duration SECONDS; none: until SIGINT/SIGTERM
  std::string convertIn, convertOut;      // --convert IN OUT
  int imageWidth = 0, imageHeight = 0;    // --size WxH of a chart image; 0: the default size
  bool clockTime = false;                 // --clock-time: a chart image's time axis in clock time
  std::string statsIn;                    // --stats IN
  bool statsWhole = false;                // --whole: every sample, not only the stored view
  std::optional<FieldUnit> unit;          // --unit U: the values of --stats and of a .csv in U
  std::optional<FieldLimits> limits;      // --limits LIMITS for --record and --stats, in mT
  std::optional<BrokerUrl> publish;       // --publish URL: readings and status to a broker
  int publishQos = 0;                     // --publish-qos 0|1
  std::string publishPasswordFile;        // --publish-password-file FILE
  std::string publishCa, publishCert, publishKey;  // --publish-ca, --publish-cert, --publish-key
};

// Parses argv; on a malformed command line returns nothing and sets error to a one-line reason.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// The text that --help prints.
std::string UsageText();
