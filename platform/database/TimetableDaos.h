// Data-access methods of the daily timetable load (daoClassName "ProductionTimetableDAO").
//
// "selectDatedCalls" (pttAdapter::pttDBLoader::PTTExecutor, a JDBCExecutor), for one DateTrigger:
//  - a `date` that is no calendar date written YYYY-MM-DD runs no query: the method throws
//    std::invalid_argument (the operator logs it and emits the failure record);
//  - port 0: one PTTCallRow per row of dated_call of that date, ordered by journey and stopseq,
//    stopCount the number of rows of the journey and date; aimed times are nanoseconds since the
//    epoch, 0 or NULL giving (0,0,0) (missing). Rows are read in pages of 5,000 inside one read
//    transaction (keyset paging, every value bound) and a journey's rows go out once its last row
//    is read, so neither the driver nor the method holds more than a page and a journey; a
//    failure can come after rows went out;
//  - the load is recorded in timetable_load before its first row is read (date, loadedat, status
//    false), so that a database that cannot take a write fails it before any row went out (the
//    executor waits out such a failure); after the last row its status becomes true and loadedat
//    the time of the end;
//  - port 1: one PTTLoadStatus (date, true), after the last row.
// Failure record (failureRecord): PTTLoadStatus (date, false) on port 1.
// A record given up at a stop is the day's refresh cut, not lost (kDaysRefresh).
#pragma once

#include <string>

namespace lumo::database {

// What the methods of the day's refresh (this load, and the shape persistence's methods but the
// refresh result's) give as DaoMethod::redoneAtNextStart: the refresh's scheduler fires at every
// start, which does the cut day's work again.
inline constexpr char kDaysRefresh[] = "the day's refresh";

// Whether `text` is a calendar date written YYYY-MM-DD (leap years counted).
bool isServiceDate(const std::string& text);

}  // namespace lumo::database
