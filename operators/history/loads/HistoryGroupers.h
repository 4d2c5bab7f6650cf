// The two history groupers: the rows of one stored journey (one batchRef) become one JourneyTimes.
// Both are CountedGroups kinds (operators/common/CountedGroups.h: algorithm, the five settings
// initialCollection, groupPort, resetGroups, punctuationPort, initialGroups, the error log of
// groups dropped short at a punctuation, threads). State: journeyAttribute, jouneys.
//
//   JourneyShapeHistory::historyDBLoader::JourneyHistory (initial load): also counts completed
//     journeys (state `count`, from the setting initialCount, never reset) and logs each with
//     CountParam {count} under the settings logSource and logKey (BQRZW0024I), before the record.
//   JourneyShapeHistory::historyDBQuery::HistoryQueryResult (notified queries): drops a journey
//     that an earlier answer brought, a re-read: a row whose batchRef is not above the highest
//     batchRef completed for its shape before the last punctuation (each answer ends with one).
//     Trajectories are stored one at a time in id order, so a journey stored later always has a
//     higher id, and the answers to two notices that started from the same update id overlap
//     exactly in their first journeys. Within one answer rows group as above. Each re-read journey
//     is counted in nRereadJourneys and traced. State after the base's: `takenUpTo` (shape →
//     highest batchRef of earlier answers). Answers must not interleave (the query operator runs
//     serialized).
#pragma once

#include <mutex>

#include "operators/common/CountedGroups.h"
#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/Map.h"

namespace JourneyShapeHistory {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

struct JourneyPointsTraits {
  using Row = lumo::JourneyPointHistoryRow;
  using Key = FLQ::int64;
  using Collection = FLQ::list<FLQ::int32>;
  using Accumulator = lumo::JourneyHistoryAccumulator;
  using Output = lumo::JourneyTimes;
  static constexpr auto kCount = &Accumulator::pointCount;
  static constexpr auto kElements = &Accumulator::time;
  static constexpr const char* kScratchVariable = "journeyAttribute";
  static constexpr const char* kGroupsVariable = "jouneys";
  static const Key& key(const Row& row) { return row.batchRef; }
  static FLQ::int32 count(const Row& row) { return row.pointCount; }
  static void add(Collection& times, const Row& row) { times.push_back(row.time); }
  // Shape and pattern of the completing row.
  static void fill(Output& out, const Key&, Collection&& times, const Row& last) {
    out.journeyShapeInJourneyPattern_ID = last.journeyShapeInJourneyPattern_ID;
    out.journeyPatternRef = last.journeyPatternRef;
    out.time = std::move(times);
  }
};

namespace historyDBLoader {

class JourneyHistory : public ::lumo::common::CountedGroups<JourneyPointsTraits> {
 public:
  explicit JourneyHistory(FLQ::OperatorContext& context);

 protected:
  void onComplete(const Row& row, const Key& key, const Accumulator& group) override;

 private:
  FLQ::rstring log_source_;
  FLQ::rstring log_key_;
  FLQ::uint64 count_ = 0;
};

}  // namespace historyDBLoader

namespace historyDBQuery {

class HistoryQueryResult : public ::lumo::common::CountedGroups<JourneyPointsTraits> {
 public:
  explicit HistoryQueryResult(FLQ::OperatorContext& context);

 protected:
  bool admit(const Row& row) override;
  void onComplete(const Row& row, const Key& key, const Accumulator& group) override;

 public:
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using CountedGroups::process;

 private:
  // Guards the two maps; taken after the base's state mutex where both are held.
  std::mutex taken_mutex_;
  FLQ::map<FLQ::int64, FLQ::int64> taken_up_to_;
  FLQ::map<FLQ::int64, FLQ::int64> answer_up_to_;  // completed in the current answer
  FLQ::int64 last_reread_ = 0;  // batchRef of the re-read journey being dropped, to count it once
  FLQ::Metric& rereads_ = getCustomMetric("nRereadJourneys");
};

}  // namespace historyDBQuery
}  // namespace JourneyShapeHistory
