// Data-access methods of the journey-shape history: class JourneyHistoryDAO. Tables:
// docs/database.md ("Journey-shape history").
//
//   lastUpdateIds    (JourneyHistoryUpdateID, JDBCSource): ShapeUpdateId per shape with stored
//                    history, lastUpateID the newest trajectory id stored at or before the start
//                    cutoff.
//   lastUpdateId     (HistoryUpdateIDQueryResult, JDBCExecutor; ShapeIdKey in): the same for one
//                    shape, at the cutoff of the call; no record when it has none.
//   journeyPoints    (JourneyPointHistory, JDBCExecutor; SampleIntervalTrigger in): the points of
//                    the trajectories of that sample interval stored at or before the start
//                    cutoff: up to each shape's lastUpdateIds id, since the trajectory store, the
//                    only writer, stamps storedat never decreasing along the ids.
//   notifiedPoints   (NotifiedHistory, JDBCExecutor; HistoryQueryNotification in): the points of
//                    the shape's trajectories of that sample interval with id > notifyID.
// Point rows are JourneyPointHistoryRow: batchRef the trajectory id, pointCount its number of
// points (a window count), ordered by batchref then pointseq, so a journey's rows come together
// and in milestone order.
//
// The cutoff: the start of the runtime clock's current minute, less 60 s. An update id must lag
// the rows a later query reads: two answers to one notice travel separate roads, and an update id
// ahead of the journeys read would skip those journeys for good, while a lagging one costs only a
// re-read (dropped by the notified grouper). The initial update ids and the initial journeys, two
// statements on two threads a moment apart at start, share one cutoff, taken by whichever runs
// first (the initial load runs once per process), so both end at the same trajectory per shape
// even across a minute boundary, and the first notified query starts exactly where the initial
// load ended. lastUpdateId takes the cutoff of its own call.
#include <memory>
#include <string>
#include <vector>

#include "platform/database/DaoRegistry.h"
#include "platform/database/QueryMethod.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/Tuple.h"

namespace lumo::database {
namespace {

constexpr const char* kDao = "JourneyHistoryDAO";
constexpr long long kLagSeconds = 60;

long long cutoffNanos() {
  const long long s = FLQ::Functions::Time::getTimestamp().getSeconds();
  const long long minute = s - ((s % 60) + 60) % 60;
  return (minute - kLagSeconds) * 1000000000LL;
}

long long startCutoffNanos() {
  static const long long cutoff = cutoffNanos();
  return cutoff;
}

// The query parameters: the input's attributes and the cutoff.
struct CutoffOnly : FLQ::TupleBase<CutoffOnly> {
  FLQ::int64 cutoff = 0;
  FLQ_TUPLE(CutoffOnly, "tuple<int64 cutoff>", cutoff)
};
struct ShapeCutoff : FLQ::TupleBase<ShapeCutoff> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::int64 cutoff = 0;
  FLQ_TUPLE(ShapeCutoff, "tuple<int64 journeyShapeInJourneyPattern_ID,int64 cutoff>",
            journeyShapeInJourneyPattern_ID, cutoff)
};
struct IntervalCutoff : FLQ::TupleBase<IntervalCutoff> {
  FLQ::int32 sampleInterval = 0;
  FLQ::int64 cutoff = 0;
  FLQ_TUPLE(IntervalCutoff, "tuple<int32 sampleInterval,int64 cutoff>", sampleInterval, cutoff)
};

// A query whose parameters are the input record's attributes of the same names plus `cutoff`,
// which `cutoff_of_call` gives.
template <class Params>
class CutoffQuery final : public DaoMethod {
 public:
  CutoffQuery(long long (*cutoff_of_call)(), const char* sql, std::vector<std::string> parameters,
              const char* output_type)
      : cutoff_of_call_(cutoff_of_call), query_(sql, std::move(parameters), output_type) {}
  bool batched() const override { return false; }
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const Params params = paramsOf(input);
    query_.run(session, &params, emit);
  }
  void stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const Params params = paramsOf(input);
    query_.stream(session, &params, emit);
  }

 private:
  Params paramsOf(const FLQ::Tuple* input) const {
    Params p;
    if constexpr (requires { p.journeyShapeInJourneyPattern_ID; }) {
      p.journeyShapeInJourneyPattern_ID =
          input->getAttributeValue("journeyShapeInJourneyPattern_ID").template as<FLQ::int64>();
    }
    if constexpr (requires { p.sampleInterval; }) {
      p.sampleInterval = input->getAttributeValue("sampleInterval").template as<FLQ::int32>();
    }
    p.cutoff = cutoff_of_call_();
    return p;
  }
  long long (*cutoff_of_call_)();
  QueryMethod query_;
};

constexpr const char* kUpdateIdType =
    "tuple<int64 journeyShapeInJourneyPattern_ID,int64 lastUpateID>";
constexpr const char* kPointType =
    "tuple<int64 batchRef,int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
    "int32 pointCount,int32 pointSeq,int32 time>";

// The point columns of the trajectories `t` joined with their points `p`.
#define LUMO_HISTORY_POINT_COLUMNS                                             \
  "SELECT p.batchref, t.journeyshapeinjourneypattern_id, t.journeypatternref," \
  " COUNT(*) OVER (PARTITION BY p.batchref) AS pointcount, p.pointseq, p.time"

}  // namespace

LUMO_REGISTER_DAO(kDao, "lastUpdateIds",
                  std::make_unique<CutoffQuery<CutoffOnly>>(
                      startCutoffNanos,
                      "SELECT journeyshapeinjourneypattern_id, MAX(id) AS lastupateid"
                      " FROM journey_trajectory WHERE storedat <= :cutoff"
                      " GROUP BY journeyshapeinjourneypattern_id"
                      " ORDER BY journeyshapeinjourneypattern_id",
                      std::vector<std::string>{"cutoff"}, kUpdateIdType));

LUMO_REGISTER_DAO(kDao, "lastUpdateId",
                  std::make_unique<CutoffQuery<ShapeCutoff>>(
                      cutoffNanos,
                      "SELECT journeyshapeinjourneypattern_id, MAX(id) AS lastupateid"
                      " FROM journey_trajectory"
                      " WHERE journeyshapeinjourneypattern_id = :journeyShapeInJourneyPattern_ID"
                      " AND storedat <= :cutoff GROUP BY journeyshapeinjourneypattern_id",
                      std::vector<std::string>{"journeyShapeInJourneyPattern_ID", "cutoff"},
                      kUpdateIdType));

LUMO_REGISTER_DAO(kDao, "journeyPoints",
                  std::make_unique<CutoffQuery<IntervalCutoff>>(
                      startCutoffNanos,
                      LUMO_HISTORY_POINT_COLUMNS
                      " FROM journey_trajectory t"
                      " JOIN journey_trajectory_point p ON p.batchref = t.id"
                      " WHERE t.storedat <= :cutoff AND t.sampleinterval = :sampleInterval"
                      " ORDER BY p.batchref, p.pointseq",
                      std::vector<std::string>{"cutoff", "sampleInterval"}, kPointType));

LUMO_REGISTER_DAO(
    kDao, "notifiedPoints",
    std::make_unique<QueryMethod>(LUMO_HISTORY_POINT_COLUMNS
                                  " FROM journey_trajectory t"
                                  " JOIN journey_trajectory_point p ON p.batchref = t.id"
                                  " WHERE t.journeyshapeinjourneypattern_id ="
                                  " :journeyShapeInJourneyPattern_ID"
                                  " AND t.sampleinterval = :sampleInterval AND t.id > :notifyID"
                                  " ORDER BY p.batchref, p.pointseq",
                                  std::vector<std::string>{"journeyShapeInJourneyPattern_ID",
                                                           "sampleInterval", "notifyID"},
                                  kPointType));

}  // namespace lumo::database
