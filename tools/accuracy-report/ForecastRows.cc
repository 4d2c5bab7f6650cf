// Rows read (columns as docs/database.md lists them; times BIGINT ns since the epoch UTC):
//   eta_forecast (id, datedvehiclejourneyref, dataframeref, vehicle, time, forecasttime)
//   eta_forecast_stop (forecastref, stop, arrive)
//   dated_call (datedvehiclejourneyref, date, stopseq, aimedarrivaltime, aimeddeparturetime)
//   vehicle_activity (id, vehicle, recordtime, delay)
#include "tools/accuracy-report/ForecastRows.h"

#include <soci/soci.h>

#include <vector>

namespace lumo::accuracy {
namespace {

// Rows fetched per round trip.
constexpr std::size_t kFetchRows = 5000;

// soci fills a bound vector with up to its size in rows and shrinks it to the rows fetched, so
// every vector is grown back to kFetchRows before the statement runs and after each fetch.
template <typename... V>
void resizeAll(V&... v) {
  (v.resize(kFetchRows), ...);
}

}  // namespace

// A single query gives the count and both extremes; MIN and MAX are NULL without rows, which the
// indicators catch.
std::optional<ForecastSpan> forecastSpan(soci::session& session, const std::string& date) {
  long long first = 0, last = 0, n = 0;
  soci::indicator first_ind = soci::i_null, last_ind = soci::i_null;
  session << "SELECT COUNT(*), MIN(time), MAX(forecasttime) FROM eta_forecast"
             " WHERE dataframeref = :d",
      soci::into(n), soci::into(first, first_ind), soci::into(last, last_ind), soci::use(date);
  // Returns nothing when the date has no forecast or either extreme is NULL.
  if (n == 0 || first_ind == soci::i_null || last_ind == soci::i_null) return std::nullopt;
  return ForecastSpan{first, last};
}

void forEachForecastStop(soci::session& session, const std::string& date,
                         const std::function<void(const ForecastStop&)>& each) {
  std::vector<std::string> journeys, vehicles, stops;
  std::vector<long long> times, forecast_times, arrivals;
  // Sized before prepare, since the batch size comes from the vectors bound.
  resizeAll(journeys, vehicles, stops, times, forecast_times, arrivals);
  soci::statement st =
      (session.prepare << "SELECT f.datedvehiclejourneyref, f.vehicle, f.time, f.forecasttime,"
                          " s.stop, s.arrive FROM eta_forecast f"
                          " JOIN eta_forecast_stop s ON s.forecastref = f.id"
                          " WHERE f.dataframeref = :d",
       soci::into(journeys), soci::into(vehicles), soci::into(times), soci::into(forecast_times),
       soci::into(stops), soci::into(arrivals), soci::use(date));
  st.execute();
  // Reused for every row; `each` sees a reference whose fields are overwritten by the next row, so
  // it must copy whatever it keeps.
  ForecastStop row;
  while (st.fetch()) {
    // journeys.size() is the number of rows this fetch returned, at most kFetchRows.
    for (std::size_t i = 0; i < journeys.size(); ++i) {
      row.journey = journeys[i];
      row.vehicle = vehicles[i];
      row.position_time_ns = times[i];
      row.forecast_time_ns = forecast_times[i];
      row.stop = stops[i];
      row.arrive_ns = arrivals[i];
      each(row);
    }
    // Regrow the vectors the fetch shrank, or the next fetch would return no more rows than this
    // one.
    resizeAll(journeys, vehicles, stops, times, forecast_times, arrivals);
  }
}

Timetable readTimetable(soci::session& session, const std::string& date) {
  Timetable timetable;
  std::vector<std::string> journeys;
  std::vector<int> seqs;
  std::vector<long long> arrivals, departures;
  resizeAll(journeys, seqs, arrivals, departures);
  soci::statement st =
      (session.prepare << "SELECT datedvehiclejourneyref, stopseq, aimedarrivaltime,"
                          " aimeddeparturetime FROM dated_call WHERE date = :d",
       soci::into(journeys), soci::into(seqs), soci::into(arrivals), soci::into(departures),
       soci::use(date));
  st.execute();
  while (st.fetch()) {
    for (std::size_t i = 0; i < journeys.size(); ++i) {
      // An aimed time of 0 is taken as none by Timetable::add.
      timetable.add(journeys[i], seqs[i], arrivals[i], departures[i]);
    }
    resizeAll(journeys, seqs, arrivals, departures);
  }
  return timetable;
}

VehicleDelays readVehicleDelays(soci::session& session, std::int64_t from_ns, std::int64_t to_ns) {
  VehicleDelays delays;
  std::vector<std::string> vehicles, texts;
  std::vector<long long> times;
  resizeAll(vehicles, texts, times);
  // Copied into long long to bind them as soci parameters.
  const long long from = from_ns, to = to_ns;
  // Ordered by id within equal record times, so that the row stored last is the newest.
  soci::statement st =
      (session.prepare << "SELECT vehicle, recordtime, delay FROM vehicle_activity"
                          " WHERE recordtime >= :f AND recordtime <= :t"
                          " ORDER BY vehicle, recordtime, id",
       soci::into(vehicles), soci::into(times), soci::into(texts), soci::use(from), soci::use(to));
  st.execute();
  while (st.fetch()) {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
      // Moving the text out is harmless, since the next fetch writes every slot again.
      delays.add(vehicles[i], times[i], std::move(texts[i]));
    }
    resizeAll(vehicles, texts, times);
  }
  // The rows already arrive sorted by the ORDER BY, and the stable sort in finish() keeps the id
  // order among equal record times.
  delays.finish();
  return delays;
}

}  // namespace lumo::accuracy
