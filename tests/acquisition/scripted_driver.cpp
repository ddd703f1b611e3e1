/*
 * Stands in for the driver: it logs calls other than Read as text and answers reads from script_.
 * Entries from 0 up are bytes, and negative ones mark a timeout, an unplugging or a pause. Time
 * passes only on the virtual clock, and Present decides whether the device answers. Reads are only
 * counted, so the log stays short enough to compare whole.
 */
#include "scripted_driver.h"

FtStatus ScriptedDriver::CountDevices(std::uint32_t& count) {
  Calls.push_back("CountDevices");
  count = Present ? Devices : 0;
  return FtOk;
}

FtStatus ScriptedDriver::CreateDeviceInfoList(std::uint32_t& count) {
  Calls.push_back("CreateDeviceInfoList");
  // Does not look at Present, unlike CountDevices, which the meter calls first.
  count = Devices;
  return FtOk;
}

FtStatus ScriptedDriver::GetDeviceInfoList(std::uint32_t& count) {
  Calls.push_back("GetDeviceInfoList");
  count = Devices;
  return FtOk;
}

FtStatus ScriptedDriver::OpenByDescription(const char* description, FtHandle& handle) {
  Calls.push_back(std::string("Open ") + description);
  if (!OpenSucceeds || !Present) return FtDeviceNotFound;
  handle = Handle;
  return FtOk;
}

FtStatus ScriptedDriver::ResetDevice(FtHandle) {
  Calls.push_back("Reset");
  return FtOk;
}

FtStatus ScriptedDriver::SetDataCharacteristics(FtHandle, std::uint8_t wordLength,
                                                std::uint8_t stopBits, std::uint8_t parity) {
  Calls.push_back("SetDataCharacteristics " + std::to_string(wordLength) + " " +
                  std::to_string(stopBits) + " " + std::to_string(parity));
  return FtOk;
}

FtStatus ScriptedDriver::SetBaudRate(FtHandle, std::uint32_t baud) {
  Calls.push_back("SetBaudRate " + std::to_string(baud));
  return FtOk;
}

FtStatus ScriptedDriver::SetFlowControl(FtHandle, std::uint16_t flow, std::uint8_t xon,
                                        std::uint8_t xoff) {
  Calls.push_back("SetFlowControl " + std::to_string(flow) + " " + std::to_string(xon) + " " +
                  std::to_string(xoff));
  return FtOk;
}

FtStatus ScriptedDriver::SetTimeouts(FtHandle, std::uint32_t readMs, std::uint32_t writeMs) {
  Calls.push_back("SetTimeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
  return FtOk;
}

FtStatus ScriptedDriver::Read(FtHandle, std::uint8_t& byte, std::uint32_t& received) {
  ++Reads;
  received = 0;
  if (!Present) return FtIoError;
  // A pause is stored as PauseBase minus its length: for 1000 ms the entry is PauseBase - 1000,
  // and the subtraction gives 1000 back. Pauses in a row pass within one read, without counting as
  // a timeout.
  while (!script_.empty() && script_.front() <= PauseBase) {
    clock_.SleepMs(PauseBase - script_.front());
    script_.pop_front();
  }
  // An empty script stays silent for good, each read costing 3000 ms whatever SetTimeouts was
  // given. The result is FtOk with nothing received, so callers must look at received.
  if (script_.empty() || script_.front() == Timeout) {
    if (!script_.empty()) script_.pop_front();
    clock_.SleepMs(3000);
    return FtOk;
  }
  const int next = script_.front();
  script_.pop_front();
  if (next == Unplug) {
    // From here on reads, writes and status queries fail until a test sets Present again.
    Present = false;
    return FtIoError;
  }
  byte = static_cast<std::uint8_t>(next);
  received = 1;
  return FtOk;
}

FtStatus ScriptedDriver::Write(FtHandle, std::uint8_t byte, std::uint32_t& written) {
  Calls.push_back(std::string("Write ") + static_cast<char>(byte));
  written = 1;
  // The answer goes to the end of the script, behind any bytes not yet read.
  if (Present && OnRequest) Feed(OnRequest());
  return Present ? FtOk : FtIoError;
}

FtStatus ScriptedDriver::GetStatus(FtHandle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                                   std::uint32_t& events) {
  Calls.push_back("GetStatus");
  txQueue = events = 0;
  // Counts the bytes up to the first mark: two bytes, a timeout and another byte give 2.
  rxQueue = 0;
  while (rxQueue < script_.size() && script_[rxQueue] >= 0) ++rxQueue;
  return Present ? FtOk : FtIoError;
}

FtStatus ScriptedDriver::Purge(FtHandle, std::uint32_t mask) {
  // Only logged; the script keeps its unread bytes, unlike a real purge.
  Calls.push_back("Purge " + std::to_string(mask));
  return FtOk;
}

FtStatus ScriptedDriver::Close(FtHandle) {
  Calls.push_back("Close");
  return FtOk;
}
