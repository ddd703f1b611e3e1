#pragma once

#include <iosfwd>
#include <string>

class TRSth;

// A recording's elapsed time as "hh:mm:ss", the hours going on past a day; a part of a second is
// dropped.
std::string ElapsedTime(double seconds);

// The progress line of --record on err: rewritten in place on a terminal, otherwise one line per
// change of the meter's state.
class RecordingProgress {
 public:
  RecordingProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  void Show(const TRSth& acquisition, long samples, double seconds);
  // Ends the line being rewritten, so that what follows starts on a line of its own.
  void Finish();
  // Says a line of its own; on a terminal it takes the place of the progress line, which the next
  // Show draws again below it.
  void Note(const std::string& line);

 private:
  std::ostream& err_;
  bool terminal_;
  bool shown_ = false;
  std::string lastState_;
};
