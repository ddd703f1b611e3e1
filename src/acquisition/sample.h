#pragma once

// One reading as it travels from the meter connection to a record.
struct TSample {
  double DateTime = 0;  // local date-time as an OLE Automation date (days since 30 Dec 1899)
  double Value[3] = {0, 0, 0};  // flux density of axes X, Y, Z in mT; axes the probe lacks are 0
};
static_assert(sizeof(TSample) == 32, "a sample is four packed doubles");
