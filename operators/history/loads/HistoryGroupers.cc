/*
 * Two grouping operators over history rows: JourneyHistory counts completed groups and logs the
 * running count under a log source and key set at runtime. HistoryQueryResult drops each row of a
 * shape whose batchRef is not above that shape's takenUpTo bound. onComplete collects the highest
 * key per shape of the current answer, and each punctuation, after the base handling, folds those
 * into takenUpTo, so later answers admit only newer batches.
 */
#include "operators/history/loads/HistoryGroupers.h"

#include <algorithm>
#include <string>

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "platform/runtime/Log.h"

namespace JourneyShapeHistory {

namespace historyDBLoader {

JourneyHistory::JourneyHistory(FLQ::OperatorContext& context) : CountedGroups(context) {
  initRTC("logSource", log_source_);
  initRTC("logKey", log_key_);
  // Counting starts at initialCount, so the first completed group logs initialCount + 1.
  initRTC("initialCount", count_);
  declareStateVariable("count", count_);
}

void JourneyHistory::onComplete(const Row&, const Key&, const Accumulator&) {
  ++count_;
  siriHandler::CountParam param;
  param.count = count_;
  ZWLogger::InfoMessage(log_source_, log_key_, param);
}

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::historyDBLoader::JourneyHistory", JourneyHistory);

}  // namespace historyDBLoader

namespace historyDBQuery {

HistoryQueryResult::HistoryQueryResult(FLQ::OperatorContext& context) : CountedGroups(context) {
  declareStateVariable("takenUpTo", taken_up_to_);
  rereads_.setValue(0);
}

bool HistoryQueryResult::admit(const Row& row) {
  std::lock_guard<std::mutex> lock(taken_mutex_);
  auto taken = taken_up_to_.find(row.journeyShapeInJourneyPattern_ID);
  if (taken == taken_up_to_.end() || row.batchRef > taken->second) return true;
  // A reread is traced and counted once per run of rows with the same batchRef; three rows of
  // batch 5 in a row give one trace.
  if (row.batchRef != last_reread_) {
    last_reread_ = row.batchRef;
    rereads_.incrementValue(1);
    FLQ::write_appmsg(FLQ::T_INFO, FLQ::flqAppTrcAspect("history"), getName(), __FILE__, __LINE__,
                      getName() + ": journey " + std::to_string(row.batchRef) + " of shape " +
                          std::to_string(row.journeyShapeInJourneyPattern_ID) +
                          " was read before; dropped");
  }
  return false;
}

void HistoryQueryResult::onComplete(const Row& row, const Key& key, const Accumulator&) {
  std::lock_guard<std::mutex> lock(taken_mutex_);
  FLQ::int64& up_to =
      answer_up_to_.try_emplace(row.journeyShapeInJourneyPattern_ID, key).first->second;
  up_to = std::max(up_to, key);
}

void HistoryQueryResult::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  CountedGroups::process(punct, port);
  std::lock_guard<std::mutex> lock(taken_mutex_);
  for (const auto& [shape, up_to] : answer_up_to_) {
    // The larger bound wins: a shape taken up to 9 whose answer reached 7 stays at 9.
    FLQ::int64& taken = taken_up_to_.try_emplace(shape, up_to).first->second;
    taken = std::max(taken, up_to);
  }
  // answer_up_to_ is not a state variable; it spans one answer, up to its punctuation.
  answer_up_to_.clear();
  last_reread_ = 0;
}

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::historyDBQuery::HistoryQueryResult",
                      HistoryQueryResult);

}  // namespace historyDBQuery
}  // namespace JourneyShapeHistory
