#pragma once

#include <iosfwd>
#include <string>

#include "core/locale_separators.h"

struct ChartImageFormat;

// --convert IN OUT: the chart of the record file IN in its stored view, drawn without a display as
// format, OUT's kind of image. width and height 0 give the default size; clockTime labels the
// time axis with the samples' time of day. Returns the exit code; a failure writes one line to
// err and leaves OUT as it was.
int RunConvertChart(const std::string& in, const std::string& out, const ChartImageFormat& format,
                    int width, int height, bool clockTime, const LocaleSeparators& locale,
                    std::ostream& err, int& argc, char** argv);
