#pragma once

#include <array>
#include <optional>

#include "records/field_limits.h"
#include "records/field_units.h"

// How the window shows the field: the unit, an optional relative reading and the limits. Records
// and files keep the meter's values in mT; only what a user reads goes through this. The panel,
// the chart, its value tip and the statistics dialog share one of these, so that they always
// agree. Pure logic, no widgets.
struct FieldDisplay {
  FieldUnit unit = FieldUnit::MilliTesla;
  // While set, the reading per channel (X, Y, Z, |B|, in mT) that "Zero" took: what is shown is
  // the difference from it.
  std::optional<std::array<double, 4>> reference;
  // Checked against the measured values, never against the differences: a magnet passes or fails
  // on its field, whatever the user zeroed.
  FieldLimits limits;

  bool Relative() const { return reference.has_value(); }
  bool operator==(const FieldDisplay&) const = default;

  // A measured value of a channel (mT) as shown: minus the channel's reference while the reading
  // is relative, then in the unit. An unreadable value stays NaN-or-marker and must not be shown
  // as a number: check IsReadable on the measured value first.
  double Shown(double milliTesla, FieldChannel channel) const {
    const double relative =
        reference ? milliTesla - (*reference)[static_cast<std::size_t>(channel)] : milliTesla;
    return FromMilliTesla(relative, unit);
  }
};
