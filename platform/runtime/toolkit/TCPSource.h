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
// Metrics: nInvalidTuples (connections ended by a fault), nReconnections (follow-up connections
// accepted), nConnections (1 while a client is served), nConfirmWireFormatFailures (always 0).
//
// Threads: one operator thread reads, submits and updates the metrics; prepareToShutdown may run on
// any thread and only shuts the current socket down.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/runtime/Operator.h"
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

  // Reads the options from the runtime constants of `context`: `port` and `blockSize` (required),
  // `bindAddress`, `idleTimeoutSeconds`, `maxConnectionSeconds`, `maxConnectionBytes` and
  // `maxDecompressedBytes` (optional, with the defaults above). A missing value or one that does
  // not convert throws FLQRuntimeOperatorException naming the operator and the constant; the
  // TCPSource constructor refuses values out of range (a negative time, a block size of 0) the same
  // way.
  static TCPSourceOptions fromConstants(const OperatorContext& context, bool gzip);
};

class TCPSource : public Operator {
 public:
  TCPSource(OperatorContext& context, TCPSourceOptions options, std::unique_ptr<Tuple> record);
  ~TCPSource() override;

  void prepareToShutdown() override;
  void process(uint32 thread_index) override;
  using Operator::process;

  // The port the server listens on once the reader has opened it; waits up to `seconds`, 0 if not.
  uint32 listeningPort(double seconds) const { return server_->listeningPort(seconds); }

 private:
  void serveConnection();
  void trace(int level, const std::string& text) const;

  TCPSourceOptions options_;
  std::unique_ptr<Tuple> record_;
  std::unique_ptr<TCPServer> server_;
  std::atomic<int> fd_{0};
  Metric& n_invalid_tuples_;
  Metric& n_reconnections_;
  Metric& n_connections_;
  Metric& n_confirm_wire_format_failures_;
};

}  // namespace FLQ
