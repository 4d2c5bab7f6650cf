// The city's network: written by the loading rules a user follows (stop offsets from the stop
// links, geodesic lengths, chained route links, stops between points and on their links), shaped
// like a real one (a shared corridor, a short turn, a branch, both directions) and irregular.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <map>
#include <set>

#include "tools/service-day/ServiceCity.h"

namespace {

using namespace lumo::serviceday;

const ServiceCity& city() {
  static const ServiceCity c(kCityLines, 1);
  return c;
}

struct Lookup {
  std::map<std::int64_t, const com::orvik::qrl::pendar::lumo::main::StopLinkRow*> stop_links;
  std::map<std::int64_t, std::vector<std::int64_t>> route_links_of;  // in routelinkseq order
  std::map<std::int64_t, const com::orvik::qrl::pendar::lumo::main::RouteLink*> route_links;
  std::map<std::int64_t, std::pair<double, double>> points;
  std::map<std::string, std::pair<double, double>> stops;
};

Lookup lookup() {
  Lookup l;
  const CityNetworkRows& rows = city().network().rows();
  for (const auto& r : rows.stop_links) l.stop_links[r.id] = &r;
  std::map<std::int64_t, std::map<int, std::int64_t>> seq;
  for (const auto& r : rows.stop_link_route_links)
    seq[r.stopLinkRef][r.routeLinkSeq] = r.routeLinkRef;
  for (const auto& [link, by_seq] : seq) {
    for (const auto& [n, route_link] : by_seq) l.route_links_of[link].push_back(route_link);
  }
  for (const auto& r : rows.route_links) l.route_links[r.routeLinkRef] = &r;
  for (const auto& r : rows.points) l.points[r.pointRef] = {r.latitude, r.longitude};
  for (const auto& r : rows.stops) l.stops[r.stopRef.toUTF8()] = {r.latitude, r.longitude};
  return l;
}

TEST(CityNetwork, TheRowsFollowTheLoadingRules) {
  const Lookup l = lookup();
  const CityNetworkRows& rows = city().network().rows();
  // Lengths are the geodesic distances between the points (the shape's own offsets).
  for (const auto& r : rows.route_links) {
    const auto a = l.points.at(r.startPointRef), b = l.points.at(r.endPointRef);
    double s = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.first, a.second, b.first, b.second, s);
    EXPECT_NEAR(r.length, s, 1e-6) << r.routeLinkRef;
  }
  std::map<std::string, int> assigned;
  for (const auto& r : rows.assigned) ++assigned[r.journeyPatternRef.toUTF8()];
  for (const ServiceLine& p : city().lines()) {
    SCOPED_TRACE(p.journey_pattern_ref);
    EXPECT_EQ(assigned[p.journey_pattern_ref], static_cast<int>(p.stop_refs.size()) - 1);
    // Each stop's offset by the stop-link rule, from the rows alone.
    double offset = l.stop_links.at(p.stop_links.front())->startOffset;
    EXPECT_NEAR(offset, p.stop_offsets_m.front(), 1e-6);
    std::int64_t last_route_link = 0;
    for (std::size_t k = 0; k + 1 < p.stop_refs.size(); ++k) {
      const auto& sl = *l.stop_links.at(p.stop_links[k]);
      EXPECT_EQ(sl.startStopRef.toUTF8(), p.stop_refs[k]);
      EXPECT_EQ(sl.endStopRef.toUTF8(), p.stop_refs[k + 1]);
      // Stops lie between points: no offset is zero.
      EXPECT_GT(sl.startOffset, 0);
      EXPECT_LT(sl.endOffset, 0);
      double sum = 0;
      const auto& links = l.route_links_of.at(sl.id);
      for (std::size_t n = 0; n < links.size(); ++n) {
        const auto& rl = *l.route_links.at(links[n]);
        sum += rl.length;
        // Chained: a stop link's links meet, and the next stop link starts on the link holding
        // their common stop.
        if (n > 0) {
          EXPECT_EQ(l.route_links.at(links[n - 1])->endPointRef, rl.startPointRef);
        }
      }
      if (last_route_link != 0) {
        EXPECT_EQ(links.front(), last_route_link);
      }
      last_route_link = links.back();
      offset = offset - sl.startOffset + sum + sl.endOffset;
      EXPECT_NEAR(offset, p.stop_offsets_m[k + 1], 1e-6) << p.stop_refs[k + 1];
    }
    // A stop's bus_stop position is the point of the line at its offset.
    for (std::size_t k = 0; k < p.stop_refs.size(); ++k) {
      const auto s = l.stops.at(p.stop_refs[k]);
      EXPECT_LT(distanceMetres(p.at(p.stop_offsets_m[k]), {s.first, s.second}), 0.01)
          << p.stop_refs[k];
    }
  }
}

TEST(CityNetwork, LinesShareACorridorBothWaysThenBranchApart) {
  std::map<std::int64_t, std::set<std::string>> patterns_of;
  std::map<std::string, const ServiceLine*> by_ref;
  for (const ServiceLine& p : city().lines()) {
    by_ref[p.journey_pattern_ref] = &p;
    for (std::int64_t link : p.stop_links) patterns_of[link].insert(p.journey_pattern_ref);
  }
  std::size_t shared = 0, single = 0, most = 0;
  for (const auto& [link, patterns] : patterns_of) {
    (patterns.size() > 1 ? shared : single) += 1;
    most = std::max(most, patterns.size());
  }
  EXPECT_GE(most, 5u);  // the corridor
  EXPECT_GE(shared, 10u);
  EXPECT_GE(single, 10u);  // feeders and branches
  // Every pattern runs both ways, on stops of its own side of the street.
  for (const auto& [ref, p] : by_ref) {
    if (!p->outbound) continue;
    const std::string back = ref.substr(0, ref.size() - 1) + "I";
    ASSERT_TRUE(by_ref.count(back)) << ref;
    EXPECT_EQ(p->start_terminal, by_ref[back]->end_terminal);
    EXPECT_EQ(p->end_terminal, by_ref[back]->start_terminal);
    for (const std::string& stop : by_ref[back]->stop_refs) {
      EXPECT_EQ(std::count(p->stop_refs.begin(), p->stop_refs.end(), stop), 0);
    }
  }
  struct Case {
    const char* variant;
    const char* main;
    bool short_turn;  // else a branch
  };
  for (const Case& c : {Case{"10S-O", "10-O", true}, Case{"10S-I", "10-I", true},
                        Case{"11B-O", "11-O", false}, Case{"11B-I", "11-I", false}}) {
    SCOPED_TRACE(c.variant);
    const ServiceLine& v = *by_ref.at(c.variant);
    const ServiceLine& m = *by_ref.at(c.main);
    EXPECT_TRUE(v.variant);
    EXPECT_EQ(v.short_turn, c.short_turn);
    EXPECT_EQ(v.line, m.line);
    const std::set<std::string> main_stops(m.stop_refs.begin(), m.stop_refs.end());
    std::size_t common = 0;
    for (const std::string& s : v.stop_refs) common += main_stops.count(s);
    EXPECT_GT(common, 5u);
    // A short turn is part of the main route; a branch leaves it for stops of its own.
    EXPECT_EQ(common == v.stop_refs.size(), c.short_turn);
  }
}

TEST(CityNetwork, SpacingIsIrregularAndStopsAre150To800mApart) {
  double shortest_vertex = 1e9, longest_vertex = 0, shortest_gap = 1e9, longest_gap = 0;
  for (const ServiceLine& p : city().lines()) {
    SCOPED_TRACE(p.journey_pattern_ref);
    for (std::size_t k = 1; k < p.vertex_offsets_m.size(); ++k) {
      const double d = p.vertex_offsets_m[k] - p.vertex_offsets_m[k - 1];
      shortest_vertex = std::min(shortest_vertex, d);
      longest_vertex = std::max(longest_vertex, d);
    }
    for (std::size_t k = 1; k < p.stop_offsets_m.size(); ++k) {
      const double d = p.stop_offsets_m[k] - p.stop_offsets_m[k - 1];
      EXPECT_GE(d, 150);
      EXPECT_LE(d, 800);
      shortest_gap = std::min(shortest_gap, d);
      longest_gap = std::max(longest_gap, d);
    }
  }
  EXPECT_LT(shortest_vertex, 60);
  EXPECT_GT(longest_vertex, 200);
  EXPECT_LT(shortest_gap, 250);
  EXPECT_GT(longest_gap, 650);
}

TEST(CityNetwork, FewerLinesKeepTheirPatternsAndIds) {
  const ServiceCity one(1, 1);
  ASSERT_EQ(one.lines().size(), 4u);  // line 10: main route and short turn, both ways
  for (std::size_t i = 0; i < one.lines().size(); ++i) {
    EXPECT_EQ(one.lines()[i].journey_pattern_ref, city().lines()[i].journey_pattern_ref);
    EXPECT_EQ(one.lines()[i].stop_links, city().lines()[i].stop_links);
  }
  EXPECT_THROW(ServiceCity(kCityLines + 1, 1), std::invalid_argument);
}

}  // namespace
