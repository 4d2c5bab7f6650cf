/*
 * Defines how the counted grouper keys, collects and emits call rows as journeys, and lets a
 * window marker that arrives during shutdown reach the grouper as a final marker instead.
 */
#include "operators/shape/timetable-intake/RawProductionTimetable.h"

namespace pttAdapter::pttDBLoader {

const JourneyAssemblyTraits::Key& JourneyAssemblyTraits::key(const Row& row) {
  // Reused per thread: the reference returned is overwritten by this thread's next call, so a
  // caller keeping the key past that must copy it.
  thread_local Key scratch;
  scratch.datedVehicleJourneyRef = row.datedVehicleJourneyRef;
  scratch.date = row.date;
  return scratch;
}

void JourneyAssemblyTraits::add(Collection& calls, const Row& row) {
  // One allocation per journey rather than one per doubling; a count beyond any bus journey is
  // left to grow as it comes.
  constexpr FLQ::int32 kLongestReserved = 1000;
  // Reserves only on a journey's first call and only for a count from 1 to 1000; a count of 0, a
  // negative one or a larger one reserves nothing.
  if (calls.empty() && row.stopCount > 0 && row.stopCount <= kLongestReserved) {
    calls.reserve(static_cast<std::size_t>(row.stopCount));
  }
  auto& call = calls.emplace_back();
  call.stopRef = row.stopRef;
  call.aimedArrivalTime = row.aimedArrivalTime;
  call.aimedDepartureTime = row.aimedDepartureTime;
}

void JourneyAssemblyTraits::fill(Output& out, const Key& key, Collection&& calls, const Row& last) {
  out.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
  out.date = key.date;
  out.journeyPatternRef = last.journeyPatternRef;
  out.datedCall = std::move(calls);
}

RawProductionTimetable::RawProductionTimetable(FLQ::OperatorContext& context)
    : CountedGroups(context) {}

void RawProductionTimetable::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  // Any other punctuation, and a window marker outside shutdown, reach the grouper unchanged.
  const bool quiet = punct == FLQ::Punctuation::WindowMarker && getShutdownRequested();
  CountedGroups::process(quiet ? FLQ::Punctuation::FinalMarker : punct, port);
}

FLQ_REGISTER_OPERATOR("pttAdapter::pttDBLoader::RawProductionTimetable",
                      pttAdapter::pttDBLoader::RawProductionTimetable);

}  // namespace pttAdapter::pttDBLoader
