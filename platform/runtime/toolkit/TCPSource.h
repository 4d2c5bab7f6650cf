// TCP source operator kind, server role: accepts one client at a time on a port and emits the bytes
// of each connection as records of fixed-size blocks, then a window marker when the connection
// ends.
//
// Blocks hold exactly `blockSize` bytes, except the last of a connection, which holds the remaining
// 1 to `blockSize` bytes; no block is ever empty and the bytes are never inspected. With gzip on,
// each connection is inflated as one gzip stream first and the block boundaries count inflated
// bytes.
//
// Output port 0 carries the record given at construction, whose attribute 0 must be a blob: one
// record per block, then one window marker per connection (also for a connection without bytes, and
// for one cut short by a shutdown or a fault). The source submits no final marker of its own; the
// runtime adds it when the reader thread ends.
//
// Guarding an untrusted network: the server binds to `bindAddress`; a connection that sends nothing
// for `idleTimeoutSeconds`, is still open after `maxConnectionSeconds` (however steadily it sends),
// sends more than `maxConnectionBytes` on the wire, inflates to more than `maxDecompressedBytes`,
// fails to read, or carries a corrupt gzip stream is ended with its window marker, counted in
// `nInvalidTuples` and traced (QDVMR5157E, aspect "flq_operator"); the source then waits for the
// next client. The blocks read before the cut are emitted.
//
// A shutdown request ends the source, but not before it has read what the kernel already holds for
// it: within `shutdownGraceSeconds` it reads the connection being served to the client's close,
// then takes and reads the clients already waiting in the listen queue (a client that sent its
// whole delivery and closed is such a one), each with its window marker; it waits for no new
// client. When the grace runs out first, the connection being served is ended with its window
// marker, and each client still waiting is taken from the queue only to be closed, with no byte
// read and no marker; each such connection is traced once (QDVMR5157E, "cut by the shutdown") and
// counted in `nConnectionsCutAtShutdown`. With nothing pending the source stops at once.
//
// Metrics: nInvalidTuples (connections ended by a fault), nReconnections (follow-up connections
// accepted), nConnections (1 while a client is served), nConfirmWireFormatFailures (always 0),
// nConnectionsCutAtShutdown (connections ended unread or part-read when the shutdown grace ran
// out).
//
// Threads: one operator thread reads, submits and updates the metrics. It ends by itself after a
// shutdown request, within the grace, so prepareToShutdown (the base's) has nothing to cut.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Operator.h"
#include "platform/runtime/ShutdownGrace.h"
#include "platform/runtime/toolkit/TCPServer.h"

namespace FLQ {

struct TCPSourceOptions {
  uint32 port = 0;  // 0 lets the system pick a free port (see listeningPort)
  uint32 blockSize = 0;
  bool gzip = false;
  std::string bindAddress = "0.0.0.0";
  double idleTimeoutSeconds = 60;  // longest wait for the next byte; 0 waits for ever
  // Longest time one connection may last, from its accept; 0: no limit. A source serves one client
  // at a time, so this bounds how long one client can keep every other producer waiting. 600 s
  // still lets a delivery at the full default byte cap (256 MiB) through at about 3.6 Mbit/s, and a
  // fleet-sized delivery of a few MiB through at well under 100 kbit/s.
  double maxConnectionSeconds = 600;
  uint64 maxConnectionBytes = 256ull << 20;    // received bytes per connection; 0: no cap
  uint64 maxDecompressedBytes = 256ull << 20;  // emitted bytes per connection; 0: no cap
  // After a shutdown request, the longest time the source goes on reading connections that are
  // served or already waiting. Short: it delays the application's stop only when a client holds
  // its connection open or the queue does not empty.
  double shutdownGraceSeconds = 2;

  // Reads the options from the runtime constants of `context`: `port` and `blockSize` (required),
  // `bindAddress`, `idleTimeoutSeconds`, `maxConnectionSeconds`, `maxConnectionBytes`,
  // `maxDecompressedBytes` and `shutdownGraceSeconds` (optional, with the defaults above). A
  // missing value throws FLQRuntimeOperatorException naming the operator and the constant; one
  // that does not convert or lies out of range (a port above 65535, a block size of 0, a negative
  // time) is refused through OperatorContext::refuseRTC. The TCPSource constructor refuses such
  // options given directly, too.
  static TCPSourceOptions fromConstants(const OperatorContext& context, bool gzip);
};

class TCPSource : public Operator {
 public:
  TCPSource(OperatorContext& context, TCPSourceOptions options, std::unique_ptr<Tuple> record);
  ~TCPSource() override;

  void process(uint32 thread_index) override;
  using Operator::process;

  // The port the server listens on once the reader has opened it; waits up to `seconds`, 0 if not.
  uint32 listeningPort(double seconds) const { return server_->listeningPort(seconds); }

 private:
  void serveConnection();
  // Ends the clients still waiting in the listen queue once the shutdown grace has run out.
  void cutWaitingClients();
  void trace(int level, const std::string& text) const;
  void traceEnded(const std::string& why) const;

  TCPSourceOptions options_;
  std::unique_ptr<Tuple> record_;
  std::unique_ptr<TCPServer> server_;
  ShutdownGrace grace_;
  Metric& n_invalid_tuples_;
  Metric& n_reconnections_;
  Metric& n_connections_;
  Metric& n_confirm_wire_format_failures_;
  Metric& n_connections_cut_at_shutdown_;
};

}  // namespace FLQ
