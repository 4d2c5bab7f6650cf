/*
 * Builds a SQLite file at schema version 4 for migration tests. It opens a session on the path and
 * migrates only to version 4. Inside one transaction it then fills the routing-message and
 * trajectory tables with `messages` rows each, and three points per trajectory, all generated in
 * SQL from a recursive counter. A truncating checkpoint then folds the log into the file.
 */
#include "platform/database/testing/Version4File.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "platform/database/Schema.h"

namespace lumo::database::testing {

void makeVersion4File(const std::string& file, long long messages) {
  soci::session s(*soci::factory_sqlite3(), "db=\"" + file + "\"");
  s << "PRAGMA journal_mode=WAL";
  // With synchronous off, SQLite does not wait for writes to reach the disk; the bulk load goes
  // faster, at the cost of a crash leaving a damaged file.
  s << "PRAGMA synchronous=OFF";
  // Stopping at version 4 leaves the tables in the layout the version-5 migration copies from.
  Schema::migrate(s, Backend::kSqlite, 4);
  // Yields i = 1, 2, … up to :count. The seed row 1 is always produced, so a count below 1 still
  // gives one row.
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) ";
  s << "BEGIN";
  // hex of 690 random bytes is 1380 characters, which gives each message its size of about 1.4 KB.
  s << numbers +
           "INSERT INTO kyv_routing_message (id, forecastref, routingmessage)"
           " SELECT i, i, printf('<routingMessage id=\"%d\">%s</routingMessage>', i,"
           " hex(randomblob(690))) FROM n",
      soci::use(messages);
  // i % 500 + 1 cycles the shape ids through 1..500; for example i = 1000 gives shape 1 and
  // pattern 'P0'.
  s << numbers +
           "INSERT INTO journey_trajectory (id, journeyshapeinjourneypattern_id, journeypatternref,"
           " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
           " SELECT i, i % 500 + 1, 'P' || (i % 500), 'J' || i, '2026-12-14', 60,"
           " i * 1000000000 FROM n",
      soci::use(messages);
  // The cross join with a three-element JSON array gives batch i the points 0, 1, 2 at times i,
  // i+60 and i+120.
  s << numbers +
           "INSERT INTO journey_trajectory_point (batchref, pointseq, time)"
           " SELECT i, seq.value, i + seq.value * 60 FROM n, json_each('[0, 1, 2]') AS seq",
      soci::use(messages);
  s << "UPDATE kyv_routing_sent SET confirmedid = :count", soci::use(messages);
  s << "COMMIT";
  // TRUNCATE copies the log into the main file and empties it, so the file stands alone.
  s << "PRAGMA wal_checkpoint(TRUNCATE)";
}

}  // namespace lumo::database::testing
