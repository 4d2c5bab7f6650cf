// Statements (every value bound):
//   SELECT confirmedid FROM kyv_routing_sent
//   SELECT id, routingmessage FROM kyv_routing_message WHERE id > :after ORDER BY id LIMIT :limit
//   UPDATE kyv_routing_sent SET confirmedid = :id WHERE confirmedid < :id
// The database sink writes its batches one after another, each in one transaction, so the ids of
// committed rows only grow: a row that a read misses is one committed after it, above its last id.
#include "platform/hosted/jms/RoutingMessageBacklog.h"

#include <soci/soci.h>

#include <stdexcept>

#include "platform/database/TransientError.h"

namespace FLQ::JNI {

using lumo::database::ConnectionPool;
using lumo::messaging::StoredMessage;

namespace {

// Runs `work` on a pooled session; a failure is rethrown scrubbed of the password, still telling
// a lock time-out (at start the sink waits one out) from the rest.
template <class Work>
auto onSession(ConnectionPool& pool, Work work) {
  try {
    auto lease = pool.acquire();
    return work(*lease);
  } catch (const std::exception& e) {
    throw lumo::database::ScrubbedError(e, pool.source().scrub(e.what()));
  }
}

}  // namespace

RoutingMessageBacklog::RoutingMessageBacklog(std::unique_ptr<ConnectionPool> pool)
    : pool_(std::move(pool)) {}

std::uint64_t RoutingMessageBacklog::confirmedThrough() {
  return onSession(*pool_, [](soci::session& s) {
    long long id = 0;
    s << "SELECT confirmedid FROM kyv_routing_sent", soci::into(id);
    return static_cast<std::uint64_t>(id);
  });
}

std::vector<StoredMessage> RoutingMessageBacklog::readAfter(std::uint64_t after,
                                                            std::size_t limit) {
  return onSession(*pool_, [&](soci::session& s) {
    const long long from = static_cast<long long>(after);
    const long long count = static_cast<long long>(limit);
    // One row per fetch: SQLite's bulk fetch into vectors of one element returns no row.
    long long id = 0;
    std::string text;
    soci::statement rows = (s.prepare << "SELECT id, routingmessage FROM kyv_routing_message"
                                         " WHERE id > :after ORDER BY id LIMIT :limit",
                            soci::into(id), soci::into(text), soci::use(from), soci::use(count));
    rows.execute();
    std::vector<StoredMessage> out;
    while (rows.fetch()) out.push_back({static_cast<std::uint64_t>(id), std::move(text)});
    return out;
  });
}

void RoutingMessageBacklog::recordConfirmed(std::uint64_t id) {
  onSession(*pool_, [&](soci::session& s) {
    const long long to = static_cast<long long>(id);
    // Never backwards: a second sink on the same table cannot undo what the first recorded.
    s << "UPDATE kyv_routing_sent SET confirmedid = :to WHERE confirmedid < :below", soci::use(to),
        soci::use(to);
    return 0;
  });
}

}  // namespace FLQ::JNI
