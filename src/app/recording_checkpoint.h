#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The local date and time now as "yyyymmdd-hhmmss", for names of files kept in the state folder.
std::string LocalTimeStamp();

// Where a --record run whose file is written only at its end (.txt, .xlsx) keeps its recording
// meanwhile: a record file in the state folder, named after OUT, the start time and the process,
// so that a later run can tell a checkpoint left by a killed run from one of a run still going.
std::string CheckpointPath(const std::string& folder, const std::string& out);

// The checkpoints in folder whose run has ended: kill -9, a power cut or an out-of-memory kill
// left them behind. Sorted by name.
std::vector<std::string> LeftCheckpoints(const std::string& folder);

// Says on err where the checkpoints are that runs in the user's state folder left behind.
void ReportLeftCheckpoints(std::ostream& err);
