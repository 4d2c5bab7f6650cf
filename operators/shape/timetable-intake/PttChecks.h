// The checks and bookkeeping of the timetable validation (pttAdapter::handler), as functions of
// the monitor and the journey under test.
//
// A load's first journey is the one that finds the monitor's vjCount 0: a journey without a date
// restarts no counts. Rejections log their catalogue message (source the function's name), count in
// badCount and leave their message id in responseError (the last one stays). Callers hold the
// operator's lock; nothing here throws.
#pragma once

#include "records/TimetableRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Counts one journey of `date`: the first of a load sets responseStatus true, responseCode 0,
// vjCount 1, badCount 0; later ones add 1 to vjCount. Then date and responseTime (now) are set.
void IncMonitorCount(PTTMonitorReport& monitor, const FLQ::ustring& date);

// Records one rejection with message id `errorMsg`: badCount + 1 (1 on a fresh monitor), date,
// responseTime (now), responseStatus false, responseCode -1, responseError `errorMsg`.
void ReportMonitorError(PTTMonitorReport& monitor, const FLQ::ustring& date,
                        const FLQ::rstring& errorMsg);

// Checks the calls of `ptt`: at least two (BQRZW0056E), an aimed arrival for every call but the
// first (BQRZW0035E), an aimed departure for every call but the last (BQRZW0036E); a time whose
// seconds are 0 is missing. A time given that lies outside its service day (from one day before
// the date's midnight UTC to two days after it) is refused like a missing one, its value logged;
// a journey whose date is no YYYY-MM-DD is not measured so. The first failing call ends the check. On success `stopList` holds the
// calls' stopRef in order; on failure it is empty and the rejection is logged and recorded.
bool CheckStopList4PTT(const DatedVehicleJourney& ptt, PTTMonitorReport& monitor,
                       FLQ::list<FLQ::ustring>& stopList);

// Checks `stopList` against the one recorded for the journey's pattern in this load, recording it
// when there is none. A differing list (BQRZW0034E) is logged and recorded as a rejection; the
// recorded list stays.
bool CheckJourneyPatternStopList(
    const DatedVehicleJourney& ptt, const FLQ::list<FLQ::ustring>& stopList,
    PTTMonitorReport& monitor,
    FLQ::map<FLQ::ustring, FLQ::list<FLQ::ustring>>& journeyPatternStopList);

}  // namespace com::orvik::qrl::pendar::lumo::main
