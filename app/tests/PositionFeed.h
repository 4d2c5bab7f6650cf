// The vehicle feed of the host tests that run lumo on a clock file: a processing element `feed`
// that takes SIRI deliveries on a loopback port and stores every position in vehicle_activity of
// the data directory's SQLite database, its conversion reading the clock for every position
// (maxRecordLeadSeconds, 300 by default).
#pragma once

#include <filesystem>
#include <string>

#include "app/tests/SqliteCount.h"

namespace lumotest {

// The element, as an entry of a description's processingElements list.
inline std::string positionFeedElement(int port) {
  return R"(  - name: feed
    libraries: [siri-source, siri-xml, siri-convert, siri-db, siri-db-sink]
    operators:
      - {name: src, kind: "siriHandler::SiriSrc1", constants: {port: ")" +
         std::to_string(port) + R"(", blockSize: "4096", bindAddress: 127.0.0.1}}
      - {name: xml, kind: "siriHandler::SiriXML1"}
      - name: convert
        kind: "siriHandler::SiriFlq"
        constants: {dataFrameRefCount: "0", dataFrameRefIndex: "0", defaultDataFrameRef: "",
                    delayCount: "0", noDelayText: "-", delayCompareIndex: "0", delayTrimChars: " ",
                    delayDivisor: "1000000", delayIndex: "0", noDelayValue: "0",
                    missingDelayValue: "0", cityNorth: "90", citySouth: "-90",
                    cityEast: "180", cityWest: "-180", recordTimeFieldName: RecordedAtTime,
                    validTimeFieldName: ValidUntilTime, maxRecordLagSeconds: "-1",
                    outOfCityLogSource: SiriHandler, outOfCityMessageKey: BQRZW0008E,
                    initialIsInCity: "false", initialIsValidTimeString: "false",
                    initialIsGood: "false", initialMostRecentTs: "0"}
      - name: row
        kind: "siriHandler::SiriDB"
        constants: {atStopTrueText: "Y", atStopFalseText: '""'}
      - name: "siriSink::siriDBSink"
        kind: "siriSink::siriDBSink"
        constants: {dbBackend: sqlite, dbHost: localhost, dbPort: "5432", dbName: lumo,
                    dbSchema: lumo, dbUser: lumo, dbPassword: "", dbDaoClass: VehicleActivityDAO,
                    dbDaoMethod: insert, dbLogStatus: "false", dbPoolMaxSize: "2"}
)";
}

// Its streams, as entries of a description's streams list.
inline std::string positionFeedStreams() {
  return R"(  - {from: src, to: xml}
  - {from: xml, to: convert}
  - {from: convert, to: row}
  - {from: row, to: "siriSink::siriDBSink"}
)";
}

// The positions stored in the database at `database`.
inline long long storedPositions(const std::filesystem::path& database) {
  return countRows(database, "vehicle_activity");
}

}  // namespace lumotest
