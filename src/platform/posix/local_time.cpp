/*
 * Converts between seconds since 1970 and calendar fields through the C library.
 */
#include "platform/local_time.h"

namespace platform {

void ToLocalTime(std::time_t seconds, std::tm& local) {
  ::localtime_r(&seconds, &local);
}

std::time_t FromUtcTime(std::tm& utc) {
  return ::timegm(&utc);
}

}  // namespace platform
