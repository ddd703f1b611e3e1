/*
 * Turns the program's arguments into a CommandLine, or into a one-line reason for refusing them,
 * and holds the text of --help. Parsing has two stages. A loop reads the arguments from left to
 * right, checks each value by itself and stores it; once every option is known, a chain of checks
 * refuses combinations that make no sense, and the first one to fail supplies the reason. The
 * order of the options therefore does not matter, except that --help and --version end the parsing
 * where they stand. The limits are kept as text until the second stage, because the unit they are
 * read in may come after them.
 */
#include "command_line.h"

#include <cmath>
#include <set>

#include "chart/chart_image_formats.h"
#include "records/record_formats.h"

namespace {

// std::stod stops at the first character it cannot use, so comparing used with the length refuses
// trailing text: "90s" sets used to 2 of 3 and fails, while "1e2" gives 100. It throws on text
// without a number and on a value out of range, hence the catch. It also accepts "inf" and "nan",
// which the isfinite test turns away. seconds may have been changed even when the result is false.
bool ParseSeconds(const std::string& text, double& seconds) {
  try {
    std::size_t used = 0;
    seconds = std::stod(text, &used);
    return used == text.size() && std::isfinite(seconds) && seconds > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// "WxH", each side a whole number of pixels from 100 to 8000.
bool ParseImageSize(const std::string& text, int& width, int& height) {
  // The first 'x' divides the text: "800x600" gives 800 and 600, while "800x600x2" leaves "600x2"
  // as the second side, which fails because of its 'x'.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  auto side = [](const std::string& digits, int& out) {
    // std::stoi throws on text without digits and on overflow. Admitting only one to four digits
    // rules out both, and also signs and blanks, which stoi would accept.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    out = std::stoi(digits);
    return out >= 100 && out <= 8000;
  };
  // The width is stored before the height is looked at, so a false result can leave the outputs
  // partly set. The caller drops its whole CommandLine in that case.
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// --port mqtt[s]://HOST[:PORT]/PREFIX/SERIAL: the broker and prefix as --publish takes them, the
// last topic level the meter's serial.
bool ParseRemotePort(const std::string& text, CommandLine& cl, std::string& error) {
  std::string reason;
  std::optional<BrokerUrl> url = ParseBrokerUrl(text, reason);
  if (!url) {
    error = "--port: " + reason;
    return false;
  }
  // The broker URL parser knows nothing of meters, so the serial arrives as the tail of the
  // prefix. A prefix "lab/hall/17" is cut at its last slash: remoteMeter becomes "17" and the
  // prefix "lab/hall".
  const std::size_t slash = url->prefix.rfind('/');
  // A single topic level cannot be both the prefix and the serial, so it is refused rather than
  // taken for one of them.
  if (slash == std::string::npos) {
    error = "--port: " + text +
            " names no meter; a published meter is mqtt://HOST[:PORT]/PREFIX/SERIAL";
    return false;
  }
  cl.remoteMeter = url->prefix.substr(slash + 1);
  url->prefix.resize(slash);
  cl.remote = url;
  return true;
}

bool IsCsv(const std::string& fileName) {
  // A name of no known kind has no format, and counts as not CSV instead of being an error here.
  const RecordFormat* format = RecordFormatOf(fileName);
  return format != nullptr && format->extension == ".csv";
}

}  // namespace

// args must not contain the program's name: the loop starts at index 0 and would take it for a
// record file to load. error is written only when nothing is returned, so it has no meaning after
// a success.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
  CommandLine cl;
  // The chosen modes are collected in separate flags, not in cl.mode, so that two of them given
  // together can still be told apart from one. cl.mode is set from them at the very end.
  bool record = false, convert = false, stats = false, listPorts = false;
  std::optional<std::string> limits;
  // A repeated option is refused rather than letting the last one silently win.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // insert reports false in second when the option is already in the set. Only arguments that
    // the loop itself reaches are counted; values are skipped over by their option, so two equal
    // file names or values are no repetition. The set is also used after the loop to tell a given
    // option from a default.
    if (a.starts_with("--") && !seen.insert(a).second) {
      error = a + " is given twice";
      return std::nullopt;
    }
    // Fetches the option's value and moves i onto it, so that the loop goes on behind it. The
    // value is taken as it is, even if it begins with a dash. a stays bound to the option's own
    // element, so later messages still name the option. A null result means that error is already
    // set and the caller only has to return.
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = a + " needs " + what;
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
      // What follows on the line is not looked at, and the combination checks are skipped; an
      // error further left has already ended the parsing.
      cl.mode = CommandLine::Mode::Help;
      return cl;
    } else if (a == "--version") {
      cl.mode = CommandLine::Mode::Version;
      return cl;
    } else if (a == "--simulate") {
      const std::string* v = value("1 or 3");
      if (!v) return std::nullopt;
      if (*v != "1" && *v != "3") {
        error = "--simulate takes 1 or 3, not " + *v;
        return std::nullopt;
      }
      cl.simulateAxes = *v == "1" ? 1 : 3;
    } else if (a == "--port") {
      const std::string* v = value("a serial port path");
      if (!v) return std::nullopt;
      // The scheme decides between a broker and a serial port. As --port cannot be repeated, at
      // most one of cl.remote and cl.port is set.
      if (v->starts_with("mqtt://") || v->starts_with("mqtts://")) {
        if (!ParseRemotePort(*v, cl, error)) return std::nullopt;
      } else {
        cl.port = *v;
      }
    } else if (a == "--record") {
      const std::string* v = value("an output file");
      if (!v) return std::nullopt;
      cl.recordOut = *v;
      record = true;
    } else if (a == "--duration") {
      const std::string* v = value("a number of seconds");
      if (!v) return std::nullopt;
      double s = 0;
      if (!ParseSeconds(*v, s)) {
        error = "--duration takes a positive number of seconds, not " + *v;
        return std::nullopt;
      }
      cl.durationSeconds = s;
    } else if (a == "--convert") {
      // Two values are needed, so both are checked for before either is taken. With the arguments
      // "--convert a.ivx" alone, i is 0 and the size 2, so 0 + 2 >= 2 refuses them.
      if (i + 2 >= args.size()) {
        error = "--convert needs an input record file and an output file";
        return std::nullopt;
      }
      cl.convertIn = args[++i];
      cl.convertOut = args[++i];
      convert = true;
    } else if (a == "--stats") {
      const std::string* v = value("an input record file");
      if (!v) return std::nullopt;
      cl.statsIn = *v;
      stats = true;
    } else if (a == "--size") {
      const std::string* v = value("WIDTHxHEIGHT");
      if (!v) return std::nullopt;
      // A size that passes has both sides at 100 or more, so a width other than 0 later serves as
      // the sign that --size was given.
      if (!ParseImageSize(*v, cl.imageWidth, cl.imageHeight)) {
        error = "--size takes WIDTHxHEIGHT in pixels, each 100 to 8000, not " + *v;
        return std::nullopt;
      }
    } else if (a == "--unit") {
      const std::string* v = value("a unit");
      if (!v) return std::nullopt;
      cl.unit = ParseFieldUnit(*v);
      if (!cl.unit) {
        error = "--unit takes " + KnownFieldUnits() + ", not " + *v;
        return std::nullopt;
      }
    } else if (a == "--limits") {
      const std::string* v = value("limits such as x=-5..5,magnitude=..50");
      if (!v) return std::nullopt;
      // Whether "x=..50" means mT or another unit is open until the whole line is read, since
      // --unit may still follow.
      limits = *v;
    } else if (a == "--clock-time") {
      cl.clockTime = true;
    } else if (a == "--publish") {
      const std::string* v = value("a broker URL such as mqtt://HOST/PREFIX");
      if (!v) return std::nullopt;
      std::string reason;
      cl.publish = ParseBrokerUrl(*v, reason);
      if (!cl.publish) {
        error = "--publish: " + reason;
        return std::nullopt;
      }
    } else if (a == "--publish-qos") {
      const std::string* v = value("0 or 1");
      if (!v) return std::nullopt;
      if (*v != "0" && *v != "1") {
        error = "--publish-qos takes 0 or 1, not " + *v;
        return std::nullopt;
      }
      cl.publishQos = *v == "1" ? 1 : 0;
    } else if (a == "--publish-password-file" || a == "--publish-ca" || a == "--publish-cert" ||
               a == "--publish-key") {
      // The four options differ only in where the file name goes. The chained conditional yields a
      // reference to the matching string, and the assignment writes through it; a further option
      // added to the condition needs its own arm, or its value would land in publishKey.
      const std::string* v = value("a file");
      if (!v) return std::nullopt;
      (a == "--publish-password-file" ? cl.publishPasswordFile
       : a == "--publish-ca"          ? cl.publishCa
       : a == "--publish-cert"        ? cl.publishCert
                                      : cl.publishKey) = *v;
    } else if (a == "--whole") {
      cl.statsWhole = true;
    } else if (a == "--list-ports") {
      listPorts = true;
    } else if (!a.empty() && a[0] == '-') {
      // This branch must stay behind all the known options. It catches a single dash too, so a
      // record file whose name begins with a dash has to be given with a folder, such as
      // "./-a.ivx".
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      // Whether record files are allowed at all depends on the mode, which is known only after the
      // loop.
      cl.loadFiles.push_back(a);
    }
  }
  if (cl.simulateAxes != 0 && (!cl.port.empty() || cl.remote)) {
    error = "--simulate and --port exclude each other";
    return std::nullopt;
  }
  // Each flag counts as 0 or 1 in the sum, so more than 1 means that at least two modes were asked
  // for. The checks and messages below rely on there being one at most.
  if (record + convert + stats > 1) {
    error = "--record, --convert and --stats exclude each other";
    return std::nullopt;
  }
  if (cl.statsWhole && !stats) {
    error = "--whole only goes with --stats";
    return std::nullopt;
  }
  if (listPorts && (record || convert || stats || cl.simulateAxes != 0 || !cl.loadFiles.empty())) {
    error = "--list-ports only goes with --port";
    return std::nullopt;
  }
  if (listPorts && cl.remote) {
    error = "--list-ports lists serial ports; a meter at a broker is none";
    return std::nullopt;
  }
  // An image is recognised by the output's name alone. The flag is false without --convert, so the
  // two checks below also refuse their options in every other mode.
  const bool image = convert && ChartImageFormatOf(cl.convertOut) != nullptr;
  if (cl.imageWidth != 0 && !image) {
    error = "--size only goes with --convert to a .png or .svg file";
    return std::nullopt;
  }
  if (cl.clockTime && !image) {
    error = "--clock-time only goes with --convert to a .png or .svg file";
    return std::nullopt;
  }
  if (cl.durationSeconds && !record) {
    error = "--duration only goes with --record";
    return std::nullopt;
  }
  // These modes take their files as option values, so a loose argument is a mistake, such as a
  // third file name after --convert. The first one is named.
  if ((record || convert || stats) && !cl.loadFiles.empty()) {
    error = "unexpected argument " + cl.loadFiles.front();
    return std::nullopt;
  }
  if ((convert || stats) && (cl.simulateAxes != 0 || !cl.port.empty() || cl.remote)) {
    error = std::string(convert ? "--convert" : "--stats") + " reads a file and needs no meter";
    return std::nullopt;
  }
  // The other kinds of file store mT, whatever the user reads elsewhere.
  if (cl.unit && !stats && !(record && IsCsv(cl.recordOut)) && !(convert && IsCsv(cl.convertOut))) {
    // With --record or --convert the message can name the file that is in the way; otherwise it
    // lists where --unit is allowed.
    error = record || convert
                ? "--unit only goes with a .csv file; " + (record ? cl.recordOut : cl.convertOut) +
                      " stores mT"
                : "--unit only goes with --stats and with --convert or --record to a .csv file";
    return std::nullopt;
  }
  if (limits) {
    if (!record && !stats) {
      error = "--limits only goes with --record and --stats";
      return std::nullopt;
    }
    std::string reason;
    // With --unit G the text "x=..50" is read as 50 G, and without --unit as 50 mT. This has to
    // come after the checks on --unit, so that only an accepted unit is used.
    cl.limits = ParseFieldLimits(*limits, cl.unit.value_or(FieldUnit::MilliTesla), reason);
    if (!cl.limits) {
      error = "--limits: " + reason;
      return std::nullopt;
    }
    // Only a simulated meter has a number of axes known by now. For a real or a published one
    // simulateAxes is 0, which says nothing about its channels, so the result is ignored then.
    if (const auto missing = cl.limits->MissingFrom(cl.simulateAxes);
        missing && cl.simulateAxes != 0) {
      error = "--limits names " + std::string(FieldChannelName(*missing)) +
              ", but the simulated meter has one axis";
      return std::nullopt;
    }
  }
  // The password and TLS options serve both brokers: the one published to and the one a meter is
  // watched at.
  const bool brokerOptions = seen.contains("--publish-password-file") || !cl.publishCa.empty() ||
                             !cl.publishCert.empty() || !cl.publishKey.empty();
  if (cl.publish && (convert || stats || listPorts)) {
    error = "--publish only goes with --record and the window";
    return std::nullopt;
  }
  // The value cannot show whether the option was given, because 0 is both the default and a
  // permitted choice; the set of seen options can.
  if (seen.contains("--publish-qos") && !cl.publish) {
    error = "--publish-qos only goes with --publish";
    return std::nullopt;
  }
  if (brokerOptions && !cl.publish && !cl.remote) {
    error =
        "--publish-password-file, --publish-ca, --publish-cert and --publish-key only go with "
        "--publish or --port mqtt[s]://...";
    return std::nullopt;
  }
  const bool tls = (cl.publish && cl.publish->tls) || (cl.remote && cl.remote->tls);
  if (!tls && !(cl.publishCa.empty() && cl.publishCert.empty() && cl.publishKey.empty())) {
    error = "--publish-ca, --publish-cert and --publish-key only go with an mqtts:// URL";
    return std::nullopt;
  }
  // The checks above leave at most one of the four flags set, so the order of these lines does not
  // matter. With none set the mode stays Window.
  if (record) cl.mode = CommandLine::Mode::Record;
  if (convert) cl.mode = CommandLine::Mode::Convert;
  if (stats) cl.mode = CommandLine::Mode::Stats;
  if (listPorts) cl.mode = CommandLine::Mode::ListPorts;
  return cl;
}

// The text is fixed and takes nothing from the parser, so a new option, default or permitted value
// has to be entered in both places. The lines are adjacent string literals joined into one, and
// each needs its own "\n".
std::string UsageText() {
  return "Usage: induvantix [--simulate 1|3 | --port PATH|URL] [FILE.ivx ...]\n"
         "       induvantix --record OUT [--duration SECONDS]\n"
         "                  [--simulate 1|3 | --port PATH|URL] [--limits LIMITS]\n"
         "                  [--unit U] [--publish URL ...]\n"
         "       induvantix --convert IN.ivx OUT [--size WxH] [--clock-time] [--unit U]\n"
         "       induvantix --stats IN.ivx [--whole] [--limits LIMITS] [--unit U]\n"
         "       induvantix --list-ports [--port PATH]\n"
         "\n"
         "Companion program of the Induvantix USB magnetic flux density meter.\n"
         "\n"
         "  --simulate 1|3      use the built-in simulated one- or three-axis meter\n"
         "  --port PATH         use this serial port instead of searching for the meter\n"
         "  --port mqtt://[USER@]HOST[:PORT]/PREFIX/SERIAL, or mqtts://...\n"
         "                      with the window and --record: watch the meter that another\n"
         "                      instance publishes there (--publish), read-only, as if it\n"
         "                      were attached. Messages that do not read are dropped and\n"
         "                      counted. The password and TLS options below serve it too\n"
         "  FILE.ivx ...        load these record files at start\n"
         "  --record OUT        record without a window and write OUT (.ivx, .txt, .xlsx or\n"
         "                      .csv) when the duration is over, on Ctrl+C or on SIGTERM,\n"
         "                      SIGHUP, SIGQUIT or SIGPIPE. While recording, .ivx is rewritten\n"
         "                      every 5 s and .csv gets every sample at once (synced each\n"
         "                      second, no limit of 21600 samples), so a crash loses at most\n"
         "                      the last 10 s of .ivx and 2 s of .csv; .txt and .xlsx are\n"
         "                      written at the end and meanwhile checkpointed every 5 s as\n"
         "                      .ivx in $XDG_STATE_HOME/induvantix/ (~/.local/state/\n"
         "                      induvantix/). When OUT cannot be written then, the recording\n"
         "                      is kept as .ivx there and the message says where. A second\n"
         "                      stop signal is absorbed; a third ends the program at once.\n"
         "  --duration SECONDS  how long --record records, counted from the first sample\n"
         "                      (default: until Ctrl+C)\n"
         "  --convert IN OUT    write the record file IN as OUT (.ivx, .txt, .xlsx or .csv),\n"
         "                      or its chart in the stored view as an image (.png or .svg)\n"
         "  --size WxH          with --convert to an image: its size in pixels\n"
         "                      (default: twice the window's chart)\n"
         "  --clock-time        with --convert to an image: the time axis shows the samples'\n"
         "                      time of day (the date at the first label and where it\n"
         "                      changes) instead of the time since the first sample\n"
         "  --stats IN          print statistics of the record file IN's stored view window\n"
         "                      as TAB-separated text: per channel (and the magnitude of\n"
         "                      three axes) count, min and its time, max and its time, mean,\n"
         "                      std (population), rms, peak_to_peak, and the count of\n"
         "                      unreadable, NaN or infinite values left out\n"
         "  --whole             with --stats: over every sample of the record\n"
         "  --unit U            values in U: mT (default), uT (or µT), T, G (1 mT = 10 G) or\n"
         "                      kA/m (the field strength in air, H = B/µ0); with --stats,\n"
         "                      and with --convert or --record to a .csv file, whose columns\n"
         "                      are then named x_U ... magnitude_U. The other files store mT.\n"
         "  --limits LIMITS     limits per channel, in mT or in the --unit given, such as\n"
         "                      \"x=-5..5,magnitude=..50\" (channels x, y, z and magnitude;\n"
         "                      either limit may be left out; a value equal to a limit is\n"
         "                      inside). --record says each excursion outside them on\n"
         "                      stderr when it ends; --stats adds per channel pass or fail,\n"
         "                      the samples and the seconds outside. Exit status 3 when a\n"
         "                      limit was broken; a file not written (status 1) wins.\n"
         "  --publish URL       with the window and --record: publish each reading and\n"
         "                      the meter's status to an MQTT broker; URL is\n"
         "                      mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://... (TLS),\n"
         "                      ports 1883 and 8883 by default. Topics PREFIX/METER/reading\n"
         "                      and PREFIX/METER/status (retained), METER the serial number\n"
         "                      or sim-1, sim-3. Readings wait in a queue of 21600 while the\n"
         "                      broker cannot take them; a broker out of reach neither stops\n"
         "                      the recording nor changes the exit status\n"
         "  --publish-qos 0|1   the readings' MQTT QoS (default 0; 1: at least once)\n"
         "  --publish-password-file FILE\n"
         "                      the broker password is the first line of FILE (else the\n"
         "                      environment variable INDUVANTIX_MQTT_PASSWORD), never in\n"
         "                      the URL; for --publish and --port mqtt[s]://\n"
         "  --publish-ca FILE   mqtts: trust the broker certificate's CA in FILE (default:\n"
         "                      the system's CAs)\n"
         "  --publish-cert FILE, --publish-key FILE\n"
         "                      mqtts: the client certificate and its key\n"
         "  --list-ports        list the serial ports, which one is the meter and whether you\n"
         "                      may open it; exit status 0 when the meter can be opened\n"
         "  --help, --version   print this text or the version and exit\n"
         "\n"
         "Exit status: 0 success, 1 failure (the reason on stderr), 2 a command line not\n"
         "understood or limits on a channel the record or the meter lacks, 3 a limit of\n"
         "--limits was broken.\n";
}
