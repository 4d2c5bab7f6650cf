// The simple delivery of the SIRI examples (two buses, recorded 2004-12-17T09:30:47-05:00) for
// host tests that send it over and over: the conversion drops a bus's report with the recorded
// time of its last accepted one, so each copy is recorded `copy` milliseconds later.
#pragma once

#include <cstdio>
#include <string>

#include "app/tests/LumoProcess.h"

namespace lumotest {

// Copy 0 is the file as it is; copy 1..999 carries the milliseconds ".001" to ".999".
inline std::string simpleDelivery(int copy = 0) {
  std::string text = readFile(std::string(LUMO_SOURCE_DIR) +
                              "/operators/vehicle/testdata/siri-cen/"
                              "exv_vehicleMonitoring_response_simple.xml");
  if (copy == 0) return text;
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", copy % 1000);
  const std::string from = "09:30:47-05:00</RecordedAtTime>";
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
    text.insert(at + 8, millis);
  }
  return text;
}

}  // namespace lumotest
