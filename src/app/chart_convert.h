#pragma once

#include <iosfwd>
#include <string>

#include "core/locale_separators.h"

// --convert IN OUT.png|OUT.svg: the chart of the record file IN in its stored view, drawn without a
// display. width and height 0 give the default size. Returns the exit code; a failure writes one
// line to err and leaves OUT as it was.
int RunConvertChart(const std::string& in, const std::string& out, int width, int height,
                    const LocaleSeparators& locale, std::ostream& err, int& argc, char** argv);
