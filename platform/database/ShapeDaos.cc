// Rows written: journey_assignment (datedvehiclejourneyref, date, journeyshapeinjourneypattern_id,
// assignedat), journey_shape (id, mileage, createdat) with journey_shape_stop_link
// (journeyshaperef, stoplinkseq, stoplinkref), journey_shape_stop (journeyshaperef, seq, stopref,
// "offset") and journey_shape_milestone (journeyshaperef, seq, "offset"), journey_pattern_shape
// (id, journeypatternref, journeyshaperef, createdat), refresh_result (date, status, completedat,
// totaldvj, baddvj, pttonlydvj, pttshapedvj, faileddvj, refuseddvj).
// Rows read: dated_call (the journey's pattern).
#include "platform/database/ShapeDaos.h"

#include <soci/soci.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/database/DaoRegistry.h"
#include "platform/database/TimetableDaos.h"
#include "platform/database/WriteTransaction.h"
#include "platform/runtime/Time.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"

namespace lumo::database {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;

// Joins the runtime timestamp's two parts into one nanosecond count: 2 seconds and 5 nanoseconds
// give 2000000005.
long long nowNanos() {
  const FLQ::timestamp t = FLQ::Functions::Time::getTimestamp();
  return t.getSeconds() * 1000000000LL + t.getNanoseconds();
}

// Wraps an outcome in a StatusFlag record: true after a committed write, false as the failure
// record of the first two methods.
std::unique_ptr<FLQ::Tuple> statusFlag(bool ok) {
  auto flag = std::make_unique<StatusFlag>();
  flag->status = ok;
  return flag;
}

// Upsert on the (journey, date) key: a second call for the same pair overwrites the
// shape-in-pattern id and the time, instead of failing on the key.
void assign(soci::session& session, const std::string& journey, const std::string& date,
            long long shape_in_pattern) {
  const long long at = nowNanos();
  session << "INSERT INTO journey_assignment (datedvehiclejourneyref, date,"
             " journeyshapeinjourneypattern_id, assignedat) VALUES (:j, :d, :s, :t)"
             " ON CONFLICT (datedvehiclejourneyref, date) DO UPDATE SET"
             " journeyshapeinjourneypattern_id = excluded.journeyshapeinjourneypattern_id,"
             " assignedat = excluded.assignedat",
      soci::use(journey), soci::use(date), soci::use(shape_in_pattern), soci::use(at);
}

class AssignExistingShape final : public DaoMethod {
 public:
  bool batched() const override { return false; }
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const auto& in = input->as<ShapeInPatternOfJourney>();
    {
      // The flag is emitted only after this scope closes with a commit. An exception from the
      // insert or the commit leaves the scope before commit, so soci::transaction rolls back and
      // no flag leaves.
      soci::transaction tx(session);
      assign(session, in.datedVehicleJourneyRef.toUTF8(), in.date.toUTF8(),
             in.journeyShapeInJourneyPattern_ID);
      tx.commit();
    }
    emit(*statusFlag(true), 0);
  }
  // The input is not consulted: every failure gives the same false flag on port 0, the port of the
  // success flag.
  std::unique_ptr<FLQ::Tuple> failureRecord(const FLQ::Tuple&, FLQ::uint32& port) const override {
    port = 0;
    return statusFlag(false);
  }
  std::string redoneAtNextStart() const override { return kDaysRefresh; }
};

class CreateJourneyShape final : public DaoMethod {
 public:
  bool batched() const override { return false; }

  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const auto& in = input->as<PTTJourneyShape>();
    const std::string journey = in.datedVehicleJourneyRef.toUTF8();
    const std::string date = in.date.toUTF8();
    // Stop links are ordered by seq. stable_sort keeps the input order among equal seq values, so
    // the sequence is repeatable. Only the link refs go into the sequence: links {seq 2: 9, seq 1:
    // 7} give [7, 9].
    std::vector<StopLinkSeq> links(in.stopLinks.begin(), in.stopLinks.end());
    std::stable_sort(links.begin(), links.end(),
                     [](const StopLinkSeq& a, const StopLinkSeq& b) { return a.seq < b.seq; });
    std::vector<long long> sequence;
    for (const auto& l : links) sequence.push_back(l.stopLink);

    PTTShapeAssignment out;
    {
      WriteTransaction tx(session);
      std::string pattern;
      soci::indicator found = soci::i_null;
      // The pattern comes from the journey's first dated_call by stopseq. got_data is false when
      // no row matches, and the indicator is null when the pattern is NULL. Both cases throw
      // before anything is written.
      session << "SELECT journeypatternref FROM dated_call WHERE datedvehiclejourneyref = :j"
                 " AND date = :d ORDER BY stopseq LIMIT 1",
          soci::use(journey), soci::use(date), soci::into(pattern, found);
      if (!session.got_data() || found != soci::i_ok) {
        throw std::runtime_error("dated vehicle journey " + journey + " of date " + date +
                                 " is not in dated_call: its journey pattern is unknown");
      }
      const long long now = nowNanos();
      long long shape = 0;
      // A shape with exactly this link sequence is reused, so journeys over the same path share
      // one journey_shape. The request's mileage, stops and milestones are then not written.
      if (auto existing = findShape(session, sequence)) {
        shape = *existing;
      } else {
        shape = createShape(session, in, links, now);
      }
      long long in_pattern = 0;
      soci::indicator has_row = soci::i_null;
      // Takes the newest row for this pattern and shape, in the order the spatial load reads
      // journey_pattern_shape. Touching its createdat, rather than inserting another row, moves it
      // to the front of its pattern.
      session << "SELECT id FROM journey_pattern_shape WHERE journeypatternref = :p"
                 " AND journeyshaperef = :s ORDER BY createdat DESC, id DESC LIMIT 1",
          soci::use(pattern), soci::use(shape), soci::into(in_pattern, has_row);
      if (session.got_data() && has_row == soci::i_ok) {
        session << "UPDATE journey_pattern_shape SET createdat = :t WHERE id = :id", soci::use(now),
            soci::use(in_pattern);
      } else {
        // RETURNING id hands back the new row's id in the same statement, for the assignment and
        // the output.
        session << "INSERT INTO journey_pattern_shape (journeypatternref, journeyshaperef,"
                   " createdat) VALUES (:p, :s, :t) RETURNING id",
            soci::use(pattern), soci::use(shape), soci::use(now), soci::into(in_pattern);
      }
      // The assignment points at the journey_pattern_shape row, not at the shape itself.
      assign(session, journey, date, in_pattern);
      tx.commit();
      // The output is filled inside the scope but emitted only after the commit: the assignment
      // goes on port 0, before the success flag on port 1.
      out.journeyShapeRef = shape;
      out.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
      out.date = in.date;
      out.journeyPatternRef = FLQ::ustring(pattern);
      out.journeyShapeInJourneyPattern_ID = in_pattern;
    }
    emit(out, 0);
    emit(*statusFlag(true), 1);
  }

  std::unique_ptr<FLQ::Tuple> failureRecord(const FLQ::Tuple&, FLQ::uint32& port) const override {
    // Failure flags go to port 1, where success flags go; port 0 carries only assignments.
    port = 1;
    return statusFlag(false);
  }
  std::string redoneAtNextStart() const override { return kDaysRefresh; }

 private:
  // The oldest journey_shape whose stop links, in seq order, are `sequence`.
  static std::optional<long long> findShape(soci::session& session,
                                            const std::vector<long long>& sequence) {
    // An empty sequence never matches, so a request without stop links always gets a new shape.
    if (sequence.empty()) return std::nullopt;
    const long long first = sequence.front();
    const long long count = static_cast<long long>(sequence.size());
    std::vector<long long> candidates(64);
    std::vector<long long> all;
    // SQL keeps only shapes whose lowest-seq link is the requested first link and whose link count
    // equals the request's. They are ordered by id, so the lowest id is tried first. For [7, 9,
    // 4], a stored [7, 4, 9] passes here and is dropped by the exact comparison below.
    soci::statement st =
        (session.prepare << "SELECT f.journeyshaperef FROM journey_shape_stop_link f"
                            " WHERE f.stoplinkref = :first AND f.stoplinkseq ="
                            " (SELECT MIN(m.stoplinkseq) FROM journey_shape_stop_link m"
                            " WHERE m.journeyshaperef = f.journeyshaperef)"
                            " AND (SELECT COUNT(*) FROM journey_shape_stop_link c"
                            " WHERE c.journeyshaperef = f.journeyshaperef) = :n"
                            " ORDER BY f.journeyshaperef",
         soci::use(first), soci::use(count), soci::into(candidates));
    // Rows are fetched 64 at a time into candidates and appended to all. The list is complete
    // before the per-candidate queries reuse the session.
    st.execute();
    while (st.fetch()) all.insert(all.end(), candidates.begin(), candidates.end());
    for (long long candidate : all) {
      // One slot more than the request: soci fills at most the vector's size and shrinks it to the
      // rows read. A stored sequence longer than the request therefore reads past the request's
      // length and compares unequal.
      std::vector<long long> links(sequence.size() + 1);
      session << "SELECT stoplinkref FROM journey_shape_stop_link WHERE journeyshaperef = :s"
                 " ORDER BY stoplinkseq",
          soci::use(candidate), soci::into(links);
      if (links == sequence) return candidate;
    }
    return std::nullopt;
  }

  static long long createShape(soci::session& session, const PTTJourneyShape& in,
                               const std::vector<StopLinkSeq>& links, long long now) {
    long long shape = 0;
    const double mileage = in.mileAge;
    session << "INSERT INTO journey_shape (mileage, createdat) VALUES (:m, :t) RETURNING id",
        soci::use(mileage), soci::use(now), soci::into(shape);
    long long link = 0;
    int seq = 0;
    // soci::use binds the variables themselves. Each loop assigns link and seq, and execute(true)
    // sends the current values, so one prepared statement serves every row.
    soci::statement link_st =
        (session.prepare << "INSERT INTO journey_shape_stop_link (journeyshaperef, stoplinkseq,"
                            " stoplinkref) VALUES (:s, :q, :l)",
         soci::use(shape), soci::use(seq), soci::use(link));
    // Stop links keep the request's seq values, not their rank after sorting, so findShape's ORDER
    // BY stoplinkseq reproduces the sorted order.
    for (const auto& l : links) {
      link = l.stopLink;
      seq = l.seq;
      link_st.execute(true);
    }
    std::string stop;
    double offset = 0;
    // seq and offset are shared by the stop and milestone statements; each loop sets them before
    // its own execute.
    soci::statement stop_st =
        (session.prepare << "INSERT INTO journey_shape_stop (journeyshaperef, seq, stopref,"
                            " \"offset\") VALUES (:s, :q, :r, :o)",
         soci::use(shape), soci::use(seq), soci::use(stop), soci::use(offset));
    for (const auto& s : in.stops) {
      seq = s.seq;
      stop = s.stopRef.toUTF8();
      offset = s.offset;
      stop_st.execute(true);
    }
    soci::statement milestone_st =
        (session.prepare << "INSERT INTO journey_shape_milestone (journeyshaperef, seq, \"offset\")"
                            " VALUES (:s, :q, :o)",
         soci::use(shape), soci::use(seq), soci::use(offset));
    for (const auto& m : in.mileStoneOffsets) {
      seq = m.seq;
      offset = m.offset;
      milestone_st.execute(true);
    }
    return shape;
  }
};

// Builds the PTTLoadStatus that recordRefresh sends on success and on failure alike.
std::unique_ptr<FLQ::Tuple> loadStatus(const FLQ::ustring& date, bool ok) {
  auto status = std::make_unique<PTTLoadStatus>();
  status->date = date;
  status->status = ok;
  return status;
}

class RecordRefresh final : public DaoMethod {
 public:
  bool batched() const override { return false; }
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const auto& in = input->as<RefreshOutcome>();
    const std::string date = in.date.toUTF8();
    const long long at = nowNanos();
    // Status is stored as 1 or 0, and the uint64 counts are converted to signed 64-bit for
    // binding.
    const int status = in.status ? 1 : 0;
    const auto count = [](FLQ::uint64 n) { return static_cast<long long>(n); };
    const long long total = count(in.totalDVJ), bad = count(in.badDVJ), only = count(in.pttOnlyDVJ),
                    shape = count(in.pttShapeDVJ), failed = count(in.failedDVJ),
                    refused = count(in.refusedDVJ);
    {
      soci::transaction tx(session);
      // Upsert on date: a later outcome for the same day overwrites every column. A day recorded
      // true and then false keeps false.
      session << "INSERT INTO refresh_result (date, status, completedat, totaldvj, baddvj,"
                 " pttonlydvj, pttshapedvj, faileddvj, refuseddvj)"
                 " VALUES (:d, :s, :t, :n, :b, :o, :h, :f, :r)"
                 " ON CONFLICT (date) DO UPDATE SET status = excluded.status,"
                 " completedat = excluded.completedat, totaldvj = excluded.totaldvj,"
                 " baddvj = excluded.baddvj, pttonlydvj = excluded.pttonlydvj,"
                 " pttshapedvj = excluded.pttshapedvj, faileddvj = excluded.faileddvj,"
                 " refuseddvj = excluded.refuseddvj",
          soci::use(date), soci::use(status), soci::use(at), soci::use(total), soci::use(bad),
          soci::use(only), soci::use(shape), soci::use(failed), soci::use(refused);
      tx.commit();
    }
    // The emitted status is the outcome's own, not the write's: a failed day that was recorded
    // still leaves with status false.
    emit(*loadStatus(in.date, in.status), 0);
  }
  std::unique_ptr<FLQ::Tuple> failureRecord(const FLQ::Tuple& input,
                                            FLQ::uint32& port) const override {
    port = 0;
    // Unlike the other two methods, this failure record carries the input's date, read back from
    // the RefreshOutcome.
    return loadStatus(input.as<RefreshOutcome>().date, false);
  }
};

}  // namespace

// Each method is registered under the DAO name and method name that descriptions use to reach it.
LUMO_REGISTER_DAO("JourneyAssignmentDAO", "assignExistingShape",
                  std::make_unique<AssignExistingShape>());
LUMO_REGISTER_DAO("JourneyShapeDAO", "createJourneyShape", std::make_unique<CreateJourneyShape>());
LUMO_REGISTER_DAO("RefreshResultDAO", "recordRefresh", std::make_unique<RecordRefresh>());

}  // namespace lumo::database
