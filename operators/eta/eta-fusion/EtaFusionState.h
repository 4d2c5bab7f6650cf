// The state types of the fusion etaFused::EtaFused: the keys and values of its maps.
//
// Strings are stop, journey and journey-pattern references compared by code points. Shape id -1
// means no shape. A timestamp whose seconds and nanoseconds are both 0 is "not set".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "operators/eta/common/EtaTime.h"
#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused {

inline constexpr FLQ::int64 noJourneyShape = -1;

// A stop-to-stop link: the stopRef values of its two stops.
struct VjLinkKey {
  FLQ::ustring beginStop;
  FLQ::ustring endStop;
  friend bool operator==(const VjLinkKey&, const VjLinkKey&) = default;
};

// The identity of a travel record within a link or a stop: dated journey and producing method.
struct EtaRecordKey {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::uint32 methodId = 0;
  friend bool operator==(const EtaRecordKey&, const EtaRecordKey&) = default;
};

// The journey pattern of a record or a vehicle as the small number the operator gives each
// journeyPatternRef it meets (EtaFused::patternKey): records compare it with their vehicle's on
// every walk, and a number keeps the hundred records of a link in fewer cache lines than a string.
// Numbers are given once and never reused, so two numbers are equal exactly when their references
// are: every comparison decides as on the references themselves.
using PatternKey = FLQ::uint32;

// One kept travel record (per link) or stop entry (per stop): jpId its journey pattern. Times are
// the record's begin and end times; expires counts whole seconds from eTime.
struct EtaRecordValue {
  PatternKey jpId = 0;
  FLQ::int64 spId = noJourneyShape;
  FLQ::uint32 expires = 0;
  FLQ::timestamp bTime;
  FLQ::timestamp eTime;
  FLQ::float32 confidence = 0;
};

// e.eTime + e.expires seconds lies before `now`; an eTime not set counts from time zero.
inline bool expired(const EtaRecordValue& e, const FLQ::timestamp& now) {
  return now > plusSeconds(e.eTime, e.expires);
}

// The current shape of one journey pattern and, once its stop list has arrived, its stops in list
// order with their offsets (metres). links[i] is the link from stop i to stop i + 1, kept beside
// the stops so that a computation looks links up without building keys.
struct JourneyPatternValue {
  FLQ::int64 spId = noJourneyShape;
  FLQ::uint64 spTime = 0;
  std::vector<std::pair<FLQ::ustring, FLQ::float64>> offsets;
  std::vector<VjLinkKey> links;

  // Replaces the stops by those of `stops.location`, in list order.
  void copyOffsets(const com::orvik::qrl::pendar::lumo::main::JourneyStopShape& stops);
  void clearOffsets() {
    offsets.clear();
    links.clear();
  }
};

// The latest position of one vehicle, with its counts of on-route and off-route positions since
// its journey, journey pattern or shape last changed.
struct VehicleRecordValue {
  FLQ::timestamp recordTime;
  FLQ::ustring vjId;
  FLQ::ustring jpId;
  PatternKey jpKey = 0;  // patternKey(jpId)
  FLQ::int64 spId = noJourneyShape;
  FLQ::float64 offset = 0;
  FLQ::ustring dFrame;
  FLQ::uint32 offRoute = 0;
  FLQ::uint32 onRoute = 0;
};

// One weighed record: its weight and its travel time (seconds). The higher weight sorts first.
struct TravelTimeInfo {
  FLQ::float64 confidence = 0;
  FLQ::float64 travelTime = 0;
  friend bool operator<(const TravelTimeInfo& a, const TravelTimeInfo& b) {
    return a.confidence > b.confidence;
  }
};

struct VjLinkKeyHash {
  std::size_t operator()(const VjLinkKey& k) const noexcept {
    std::size_t h = std::hash<FLQ::ustring>()(k.beginStop);
    return h * 1000003u ^ std::hash<FLQ::ustring>()(k.endStop);
  }
};

struct EtaRecordKeyHash {
  std::size_t operator()(const EtaRecordKey& k) const noexcept {
    return std::hash<FLQ::ustring>()(k.datedVehicleJourneyRef) * 31u + k.methodId;
  }
};

// The records of one link or one stop by (journey, method). Held contiguously, so that a walk
// weighing a hundred records of a link reads them in one sweep rather than chasing hash nodes, with
// a hash index for the intake. Iteration order is unspecified: erasing moves the last entry into
// the erased one's place.
class EtaRecordMap {
 public:
  using Entry = std::pair<EtaRecordKey, EtaRecordValue>;

  // The entry of `key`, inserted with a default value when absent; second is true when inserted.
  std::pair<EtaRecordValue*, bool> tryEmplace(const EtaRecordKey& key) {
    auto [it, inserted] = index_.try_emplace(key, static_cast<std::uint32_t>(entries_.size()));
    if (inserted) entries_.emplace_back(key, EtaRecordValue());
    return {&entries_[it->second].second, inserted};
  }
  EtaRecordValue& operator[](const EtaRecordKey& key) { return *tryEmplace(key).first; }
  // The entry of `key`; throws std::out_of_range when absent.
  const EtaRecordValue& at(const EtaRecordKey& key) const {
    return entries_[index_.at(key)].second;
  }

  // Removes entry i, moving the last entry into its place.
  void eraseAt(std::size_t i) {
    index_.erase(entries_[i].first);
    if (i + 1 != entries_.size()) {
      entries_[i] = std::move(entries_.back());
      index_[entries_[i].first] = static_cast<std::uint32_t>(i);
    }
    entries_.pop_back();
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry& entry(std::size_t i) { return entries_[i]; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<EtaRecordKey, std::uint32_t, EtaRecordKeyHash> index_;
};

using JourneyPatternMap = std::unordered_map<FLQ::ustring, JourneyPatternValue>;
using LinkRecordMap = std::unordered_map<VjLinkKey, EtaRecordMap, VjLinkKeyHash>;
using StopRecordMap = std::unordered_map<FLQ::ustring, EtaRecordMap>;
using VehicleMap = std::unordered_map<FLQ::ustring, VehicleRecordValue>;

}  // namespace etaFused
