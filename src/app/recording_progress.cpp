/*
 * Turns the acquisition's state and sample count into progress text, redrawn on a terminal and
 * otherwise written only when the state changes. shown_ records that an unfinished line is on the
 * terminal, which Note overwrites and Finish ends.
 */
#include "app/recording_progress.h"

#include <cstdio>
#include <ostream>

#include "acquisition/acquisition_thread.h"
#include "app/say.h"

std::string ElapsedTime(double seconds) {
  const long s = static_cast<long>(seconds);
  char text[32];
  // 3725.9 seconds is cut to 3725 and gives 01:02:05.
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

void RecordingProgress::Show(const TRSth& acquisition, long samples, double seconds) {
  std::string state;
  if (acquisition.IsNotResponding()) {
    state = "meter not responding";
  } else if (acquisition.IsOffline()) {
    state = "waiting for the meter";
  } else {
    const int axes = acquisition.GetChannelCount();
    state = "meter online";
    if (axes != 0) state += axes == 1 ? ", one axis" : ", " + std::to_string(axes) + " axes";
  }
  if (terminal_) {
    // The erase sequence clears what a longer earlier line would leave behind; the flush is needed
    // because no newline follows.
    Say(err_, "\r", samples, " samples, ", ElapsedTime(seconds), " recorded, ", state, "\033[K");
    err_.flush();
    shown_ = true;
  } else if (state != lastState_) {
    Say(err_, samples, " samples, ", ElapsedTime(seconds), " recorded, ", state, "\n");
  }
  lastState_ = state;
}

void RecordingProgress::Note(const std::string& line) {
  if (shown_) {
    Say(err_, "\r", line, "\033[K\n");
    shown_ = false;
  } else {
    Say(err_, line, "\n");
  }
}

void RecordingProgress::Finish() {
  if (shown_) err_ << '\n';
  shown_ = false;
}
