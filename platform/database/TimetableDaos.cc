// Rows read: dated_call (datedvehiclejourneyref, date, journeypatternref, stopseq, stopref,
// aimedarrivaltime, aimeddeparturetime; key journey, date, stopseq). Rows written: timetable_load
// (date, loadedat ns, status): inserted with status false before the rows are read, set to true
// with the time of the end after the last row.
#include "platform/database/TimetableDaos.h"

#include <soci/soci.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/database/DaoRegistry.h"
#include "platform/runtime/Time.h"
#include "records/TimetableRecords.h"

namespace lumo::database {
namespace {

using com::orvik::qrl::pendar::lumo::main::DateTrigger;
using com::orvik::qrl::pendar::lumo::main::PTTCallRow;
using com::orvik::qrl::pendar::lumo::main::PTTLoadStatus;

constexpr std::size_t kPageRows = 5000;

// Keyset paging over the key order; every value bound.
constexpr const char* kPageSql =
    "SELECT datedvehiclejourneyref, journeypatternref, stopseq, stopref, aimedarrivaltime,"
    " aimeddeparturetime FROM dated_call WHERE date = :date"
    " AND (datedvehiclejourneyref > :after_ref"
    " OR (datedvehiclejourneyref = :same_ref AND stopseq > :after_seq))"
    " ORDER BY datedvehiclejourneyref, stopseq LIMIT :page";

FLQ::timestamp fromNanos(long long ns) {
  return FLQ::timestamp(ns / 1000000000, static_cast<FLQ::uint32>(ns % 1000000000));
}

long long nowNanos() {
  const FLQ::timestamp t = FLQ::Functions::Time::getTimestamp();
  return t.getSeconds() * 1000000000LL + t.getNanoseconds();
}

class SelectDatedCalls final : public DaoMethod {
 public:
  bool batched() const override { return false; }

  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    stream(session, input, emit);
  }

  void stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    const std::string date = input->as<DateTrigger>().date.toUTF8();
    if (!isServiceDate(date)) {
      throw std::invalid_argument("'" + date + "' is no service date (YYYY-MM-DD): no query run");
    }
    // Recorded before its first row goes out: a database that cannot take a write (read-only,
    // full, an I/O error) fails the load while nothing went out, so the executor waits that out
    // and runs the load then, where a failure after the rows would give up the day.
    long long load_id = 0;
    {
      const long long began_at = nowNanos();
      const int loading = 0;
      soci::transaction tx(session);
      session << "INSERT INTO timetable_load (date, loadedat, status) VALUES (:d, :t, :s)"
                 " RETURNING id",
          soci::use(date), soci::use(began_at), soci::use(loading), soci::into(load_id);
      tx.commit();
    }
    {
      soci::transaction tx(session);
      if (session.get_backend_name() == "postgresql") {
        // One snapshot for every page.
        session << "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY";
      }
      readPages(session, date, emit);
      tx.commit();
    }
    const long long loaded_at = nowNanos();
    const int ok = 1;
    {
      soci::transaction tx(session);
      session << "UPDATE timetable_load SET loadedat = :t, status = :s WHERE id = :id",
          soci::use(loaded_at), soci::use(ok), soci::use(load_id);
      tx.commit();
    }
    PTTLoadStatus status;
    status.date = date;
    status.status = true;
    emit(status, 1);
  }

  std::unique_ptr<FLQ::Tuple> failureRecord(const FLQ::Tuple& input,
                                            FLQ::uint32& port) const override {
    auto status = std::make_unique<PTTLoadStatus>();
    status->date = input.as<DateTrigger>().date;
    port = 1;
    return status;
  }

  std::string redoneAtNextStart() const override { return kDaysRefresh; }

 private:
  // Rows arrive in key order, so a journey's rows are consecutive: they are held until the
  // journey's last row has been read, which gives its call count (the window count of the journey
  // and date) without a second look at the table.
  static void readPages(soci::session& session, const std::string& date, const Emit& emit) {
    std::vector<std::string> refs(kPageRows), patterns(kPageRows), stops(kPageRows);
    std::vector<long long> seqs(kPageRows), arrivals(kPageRows), departures(kPageRows);
    // A table filled by hand may leave a time NULL: read as 0, the missing time, so that only its
    // journey is judged by the validation, not the whole day refused by the driver.
    std::vector<soci::indicator> arrival_null(kPageRows), departure_null(kPageRows);
    std::string after_ref;  // "" sorts before every reference
    long long after_seq = -1;
    const long long page = static_cast<long long>(kPageRows);
    soci::statement st =
        (session.prepare << kPageSql, soci::into(refs), soci::into(patterns), soci::into(seqs),
         soci::into(stops), soci::into(arrivals, arrival_null),
         soci::into(departures, departure_null), soci::use(date, "date"),
         soci::use(after_ref, "after_ref"), soci::use(after_ref, "same_ref"),
         soci::use(after_seq, "after_seq"), soci::use(page, "page"));
    // The rows of the journey in hand, the first `held` of `journey`; kept between journeys so
    // that their storage is reused.
    std::vector<PTTCallRow> journey;
    std::size_t held = 0;
    const FLQ::ustring day(date);
    auto flush = [&] {
      for (std::size_t k = 0; k < held; ++k) {
        journey[k].stopCount = static_cast<FLQ::int32>(held);
        emit(journey[k], 0);
      }
      held = 0;
    };
    for (;;) {
      for (auto* v : {&refs, &patterns, &stops}) v->resize(kPageRows);
      for (auto* v : {&seqs, &arrivals, &departures}) v->resize(kPageRows);
      arrival_null.resize(kPageRows);
      departure_null.resize(kPageRows);
      st.execute(true);
      const std::size_t n = refs.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (held != 0 && journey[held - 1].datedVehicleJourneyRef.toUTF8() != refs[i]) flush();
        if (held == journey.size()) journey.emplace_back();
        PTTCallRow& row = journey[held++];
        row.datedVehicleJourneyRef = FLQ::ustring(refs[i]);
        row.date = day;
        row.journeyPatternRef = FLQ::ustring(patterns[i]);
        row.stopSeq = static_cast<FLQ::int32>(seqs[i]);
        row.stopRef = FLQ::ustring(stops[i]);
        row.aimedArrivalTime = fromNanos(arrival_null[i] == soci::i_null ? 0 : arrivals[i]);
        row.aimedDepartureTime = fromNanos(departure_null[i] == soci::i_null ? 0 : departures[i]);
      }
      if (n < kPageRows) break;
      after_ref = refs[n - 1];
      after_seq = seqs[n - 1];
    }
    flush();
  }
};

}  // namespace

bool isServiceDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int y = std::stoi(text.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m),
                                     std::chrono::day(d))
      .ok();
}

LUMO_REGISTER_DAO("ProductionTimetableDAO", "selectDatedCalls",
                  std::make_unique<SelectDatedCalls>());

}  // namespace lumo::database
