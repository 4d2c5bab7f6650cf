// Data-access methods of the shape persistence (one output per input; each names its failure
// record, which the operator emits when it gives the input up):
//
// "JourneyAssignmentDAO"/"assignExistingShape" (shapeDBExecutor::PTTOnlyStatus, JDBCPersist):
//   ShapeInPatternOfJourney → journey_assignment (journey, date) → shape, a rerun day replacing
//   the row; StatusFlag true on port 0. Failure record: StatusFlag false on port 0.
// "JourneyShapeDAO"/"createJourneyShape" (shapeDBExecutor::PTTJourneyShapeExecutor, JDBCExecutor):
//   PTTJourneyShape, in one transaction: the journey's pattern from dated_call (a journey missing
//   there is refused); the journey_shape with the request's stop-link sequence (by seq), or a new
//   one with its stop links, stops, milestones and mileage; the journey_pattern_shape of that
//   pattern and shape, created or, when it exists, made the newest (createdat now) so that it comes
//   first for its pattern at the next start; the journey's assignment. Then PTTShapeAssignment on
//   port 0 and StatusFlag true on port 1. Failure record: StatusFlag false on port 1.
// "RefreshResultDAO"/"recordRefresh" (shapeDBExecutor::RefreshResult, JDBCPersist): RefreshOutcome
//   → refresh_result (date, status, completedat and the outcome's counts), replacing a row of that
//   date, so a failed day is recorded as such; PTTLoadStatus (date, the outcome's status) on port
//   0. Failure record: PTTLoadStatus (date, false) on port 0.
//
// Times written (createdat, assignedat, completedat) are the runtime clock's, in nanoseconds since
// the epoch. Records go out only after the transaction committed. A record of the first two given
// up at a stop is the day's refresh cut (kDaysRefresh, done again at the next start); one of
// "recordRefresh" is lost.
#pragma once
