// The state types of the fusion etaFused::EtaFused: the keys and values of its maps.
//
// Strings are stop, journey and journey-pattern references compared by code points. Shape id -1
// means no shape. A timestamp whose seconds and nanoseconds are both 0 is "not set".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "operators/eta/common/EtaTime.h"
#include "operators/eta/eta-fusion/KeyTable.h"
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

// The dated journey and the journey pattern of a record or a vehicle as the small numbers the
// operator's KeyTables give their references: records compare them with their vehicle's on every
// walk, a number keeps the hundred records of a link in fewer cache lines than a string, and the
// thousands of records of one journey hold one copy of its reference. A number stays its
// reference's while a record or a vehicle holds it, so two numbers are equal exactly when their
// references are: every comparison decides as on the references themselves.
using JourneyKey = KeyTable::Id;
using PatternKey = KeyTable::Id;

// The identity of a travel record within a link or a stop: dated journey and producing method.
struct EtaRecordKey {
  JourneyKey journey = 0;
  FLQ::uint32 methodId = 0;
  friend bool operator==(const EtaRecordKey&, const EtaRecordKey&) = default;
};

// One kept travel record (per link) or stop entry (per stop): jpId its journey pattern. Times are
// the record's begin and end times; expires counts whole seconds from eTime. The two 32-bit fields
// share a word: a city's whole-day timetable is hundreds of thousands of these, thrice.
struct EtaRecordValue {
  PatternKey jpId = 0;
  FLQ::uint32 expires = 0;
  FLQ::int64 spId = noJourneyShape;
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
// the stops so that a computation looks links up without building keys. changed is the input
// serial (EtaFused) of the last change of its shape or stops.
struct JourneyPatternValue {
  FLQ::int64 spId = noJourneyShape;
  FLQ::uint64 spTime = 0;
  std::uint64_t changed = 0;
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
// its journey, journey pattern or shape last changed, and whether that latest position itself lay
// on route. changed is the input serial (EtaFused) of the last position taken, submitted the
// serial at its last submitted forecast (0: none yet).
struct VehicleRecordValue {
  FLQ::timestamp recordTime;
  FLQ::ustring vjId;
  FLQ::ustring jpId;
  JourneyKey vjKey = 0;  // the number of vjId
  PatternKey jpKey = 0;  // the number of jpId
  FLQ::int64 spId = noJourneyShape;
  FLQ::float64 offset = 0;
  FLQ::ustring dFrame;
  FLQ::uint32 offRoute = 0;
  FLQ::uint32 onRoute = 0;
  bool lastOnRoute = false;
  std::uint64_t changed = 0;
  std::uint64_t submitted = 0;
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

// Journey numbers are dense from 0: a multiplicative mix spreads them over the slots.
struct EtaRecordKeyHash {
  std::size_t operator()(const EtaRecordKey& k) const noexcept {
    const std::uint64_t key = std::uint64_t{k.journey} << 32 | k.methodId;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32);
  }
};

// A record as every vehicle weighs it at one mostRecentRecordTime: weight is its producer's
// confidence damped by the age of its end time (0 when the confidence is not positive or NaN),
// travel_s the seconds from its begin to its end time, group its (journey pattern, shape) in
// EtaRecordMap::Aged::groups. A record that does not count (a stop entry whose times are unusable
// or expired) weighs nothing and is in no group's sums.
struct AgedRecord {
  FLQ::float64 weight = 0;
  FLQ::float64 travel_s = 0;
  FLQ::uint32 group = 0;
  bool counts = false;
};

// The sums over the counting records of one journey pattern and shape, before the factors of a
// vehicle: W of their weights, WT of weight x travel time, WT2 of weight x travel time squared; m
// their number.
struct WeightGroup {
  PatternKey jpId = 0;
  FLQ::int64 spId = noJourneyShape;
  FLQ::float64 W = 0, WT = 0, WT2 = 0;
  FLQ::int32 m = 0;
};

// The records of one link or one stop by (journey, method). Held contiguously, so that a walk
// weighing the records of a link reads them in one sweep rather than chasing hash nodes, with a
// hash index for the intake and for a vehicle's own journey: open addressing over the entries'
// positions (4 bytes a slot, at most half of them taken) rather than a node per entry, since a
// city's whole-day timetable makes hundreds of thousands of entries. Iteration order is
// unspecified: erasing moves the last entry into the erased one's place. Every change of the
// entries counts up version(), so that the aged weights (EtaFused::ageLink, ageStop) know when they
// are out of date; changed() is, in a stop's map, the input serial (EtaFused) of the last record
// taken in, which the deletion of expired entries does not change.
class EtaRecordMap {
 public:
  // The weights of the entries as of mostRecentRecordTime `at` and the entries' version
  // `version`; records[i] is entry i's.
  struct Aged {
    FLQ::timestamp at;
    std::uint64_t version = ~std::uint64_t{0};
    std::vector<AgedRecord> records;
    std::vector<WeightGroup> groups;
  };

  // The entry of `key`, inserted with a default value when absent; second is true when inserted.
  std::pair<EtaRecordValue*, bool> tryEmplace(const EtaRecordKey& key) {
    ++version_;
    if (2 * (keys_.size() + 1) > slots_.size())
      rehash(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::size_t s = slotOf(key);
    if (slots_[s] != kFree) return {&values_[slots_[s]], false};
    slots_[s] = static_cast<std::uint32_t>(keys_.size());
    // A link of a whole day's timetable takes its thousands of records one by one: grown by a
    // quarter rather than doubled, its arrays keep less room unused.
    if (values_.size() == values_.capacity()) {
      const std::size_t room = values_.size() + values_.size() / 4 + 4;
      keys_.reserve(room);
      values_.reserve(room);
    }
    keys_.push_back(key);
    values_.emplace_back();
    if (std::find(methods_.begin(), methods_.end(), key.methodId) == methods_.end()) {
      methods_.push_back(key.methodId);
    }
    return {&values_.back(), true};
  }
  EtaRecordValue& operator[](const EtaRecordKey& key) { return *tryEmplace(key).first; }
  // The entry of `key`; throws std::out_of_range when absent.
  const EtaRecordValue& at(const EtaRecordKey& key) const {
    const std::size_t i = find(key);
    if (i == size()) throw std::out_of_range("EtaRecordMap::at: no entry of the key");
    return values_[i];
  }
  // The position of the entry of `key`, or size() when absent.
  std::size_t find(const EtaRecordKey& key) const {
    if (slots_.empty()) return size();
    const std::uint32_t i = slots_[slotOf(key)];
    return i == kFree ? size() : i;
  }

  // Removes entry i, moving the last entry into its place.
  void eraseAt(std::size_t i) {
    ++version_;
    freeSlot(slotOf(keys_[i]));
    const std::size_t last = keys_.size() - 1;
    if (i != last) {
      slots_[slotOf(keys_[last])] = static_cast<std::uint32_t>(i);
      keys_[i] = keys_[last];
      values_[i] = values_[last];
    }
    keys_.pop_back();
    values_.pop_back();
  }

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  const EtaRecordKey& key(std::size_t i) const { return keys_[i]; }
  const EtaRecordValue& value(std::size_t i) const { return values_[i]; }
  std::uint64_t version() const { return version_; }
  std::uint64_t changed() const { return changed_; }
  void setChanged(std::uint64_t serial) { changed_ = serial; }
  // The method ids of every entry the map has held.
  const std::vector<FLQ::uint32>& methods() const { return methods_; }
  Aged& aged() { return aged_; }
  const Aged& aged() const { return aged_; }

 private:
  static constexpr std::uint32_t kFree = ~std::uint32_t{0};

  // The slot holding `key`, or the free slot that ends its probe run. REQUIRES: slots_ not empty.
  std::size_t slotOf(const EtaRecordKey& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = EtaRecordKeyHash()(key) & mask;
    while (slots_[s] != kFree && !(keys_[slots_[s]] == key)) s = (s + 1) & mask;
    return s;
  }
  // Frees slot s and moves the later entries of its run back into the gap where their probe runs
  // pass it, so that no lookup stops short of its entry.
  void freeSlot(std::size_t s) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (s + 1) & mask; slots_[j] != kFree; j = (j + 1) & mask) {
      const std::size_t home = EtaRecordKeyHash()(keys_[slots_[j]]) & mask;
      if (((j - home) & mask) >= ((j - s) & mask)) {
        slots_[s] = slots_[j];
        s = j;
      }
    }
    slots_[s] = kFree;
  }
  // n slots (a power of two), every entry in its place.
  void rehash(std::size_t n) {
    slots_.assign(n, kFree);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      slots_[slotOf(keys_[i])] = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<EtaRecordKey> keys_;
  std::vector<EtaRecordValue> values_;
  std::vector<std::uint32_t> slots_;  // entry positions by hash, kFree where none
  std::vector<FLQ::uint32> methods_;
  std::uint64_t version_ = 0;
  std::uint64_t changed_ = 0;
  Aged aged_;
};

using JourneyPatternMap = std::unordered_map<FLQ::ustring, JourneyPatternValue>;
using LinkRecordMap = std::unordered_map<VjLinkKey, EtaRecordMap, VjLinkKeyHash>;
using StopRecordMap = std::unordered_map<FLQ::ustring, EtaRecordMap>;
using VehicleMap = std::unordered_map<FLQ::ustring, VehicleRecordValue>;

}  // namespace etaFused
