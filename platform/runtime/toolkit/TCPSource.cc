#include "platform/runtime/toolkit/TCPSource.h"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/Log.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/toolkit/SocketSource.h"
#include "platform/runtime/toolkit/StreamByteBuffer.h"

namespace FLQ {
namespace {

constexpr int kGzipWindowBits = 15;
constexpr std::streamsize kBufferSize = 4096;
// Bytes asked of the socket per read: each read costs a poll and a read call, so a 64 KiB block
// taken in 4 KiB reads would cost sixteen of each.
constexpr std::streamsize kSocketBufferSize = 64 * 1024;

constexpr ConstantRange<float64> kSeconds{.min = 0};

}  // namespace

TCPSourceOptions TCPSourceOptions::fromConstants(const OperatorContext& context, bool gzip) {
  const TCPSourceOptions defaults;
  TCPSourceOptions o;
  o.gzip = gzip;
  o.port = context.requiredRTC<uint32>("port", {.min = 0, .max = 65535});
  o.blockSize = context.requiredRTC<uint32>("blockSize", {.min = 1});
  o.bindAddress = context.optionalRTC<rstring>("bindAddress", defaults.bindAddress);
  o.idleTimeoutSeconds =
      context.optionalRTC<float64>("idleTimeoutSeconds", defaults.idleTimeoutSeconds, kSeconds);
  o.maxConnectionSeconds =
      context.optionalRTC<float64>("maxConnectionSeconds", defaults.maxConnectionSeconds, kSeconds);
  o.maxConnectionBytes =
      context.optionalRTC<uint64>("maxConnectionBytes", defaults.maxConnectionBytes);
  o.maxDecompressedBytes =
      context.optionalRTC<uint64>("maxDecompressedBytes", defaults.maxDecompressedBytes);
  o.shutdownGraceSeconds =
      context.optionalRTC<float64>("shutdownGraceSeconds", defaults.shutdownGraceSeconds, kSeconds);
  return o;
}

TCPSource::TCPSource(OperatorContext& context, TCPSourceOptions options,
                     std::unique_ptr<Tuple> record)
    : Operator(context),
      options_(std::move(options)),
      record_(std::move(record)),
      server_(std::make_unique<TCPServer>(context.getPE(), options_.bindAddress)),
      grace_(context.getPE(), options_.shutdownGraceSeconds),
      n_invalid_tuples_(getCustomMetric("nInvalidTuples")),
      n_reconnections_(getCustomMetric("nReconnections")),
      n_connections_(getCustomMetric("nConnections")),
      n_confirm_wire_format_failures_(getCustomMetric("nConfirmWireFormatFailures")),
      n_connections_cut_at_shutdown_(getCustomMetric("nConnectionsCutAtShutdown")) {
  if (options_.blockSize == 0) {
    throw FLQRuntimeOperatorException("runtime constant 'blockSize' must be above 0", getName());
  }
  if (options_.port > 65535) {
    throw FLQRuntimeOperatorException("runtime constant 'port' is no TCP port", getName());
  }
  // Written so that NaN fails too.
  for (auto [name, seconds] : {std::pair{"idleTimeoutSeconds", options_.idleTimeoutSeconds},
                               std::pair{"maxConnectionSeconds", options_.maxConnectionSeconds},
                               std::pair{"shutdownGraceSeconds", options_.shutdownGraceSeconds}}) {
    if (!(seconds >= 0)) {
      throw FLQRuntimeOperatorException(
          std::string("runtime constant '") + name + "' must be a number of seconds, 0 or more",
          getName());
    }
  }
  (void)record_->getAttributeValue(0).as<blob>();  // attribute 0 must be the block
  for (Metric* m : {&n_invalid_tuples_, &n_reconnections_, &n_connections_,
                    &n_confirm_wire_format_failures_, &n_connections_cut_at_shutdown_}) {
    m->setValue(0);
  }
  createThreads(1);
}

TCPSource::~TCPSource() = default;

void TCPSource::trace(int level, const std::string& text) const {
  write_appmsg(level, "flq_operator", getName(), __FILE__, __LINE__, text);
}

void TCPSource::traceEnded(const std::string& why) const {
  trace(T_ERROR, runtimeMessage("QDVMR5157E",
                                {"the connection from " + server_->peer() + " was ended: " + why}));
}

// After a shutdown request the loop goes on while clients are waiting (reconnect then takes only
// those) and the grace lasts: a producer that connected, sent its delivery and closed just before
// the request has handed its bytes to the kernel, and they are read, not dropped with the queue.
void TCPSource::process(uint32) {
  trace(T_DEBUG, "TCPSource startup...");
  int fd = server_->setup(options_.port, getName());
  if (fd >= 0) {
    trace(T_DEBUG, "TCPSource connected.  File descriptor = " + std::to_string(fd));
    n_connections_.setValue(1);
    for (;;) {
      serveConnection();
      n_connections_.setValue(0);
      if (grace_.over()) {
        cutWaitingClients();
        break;
      }
      fd = server_->reconnect();
      if (fd < 0) break;
      n_connections_.setValue(1);
      n_reconnections_.incrementValue();
    }
  }
  server_->terminate();
  trace(T_DEBUG, "TCPSource exiting...");
}

// Bounded by what the queue holds, so that clients still arriving cannot hold the stop up.
void TCPSource::cutWaitingClients() {
  for (int n = 0; n <= TCPServer::kBacklog && server_->acceptWaiting() >= 0; ++n) {
    n_connections_cut_at_shutdown_.incrementValue();
    traceEnded("cut by the shutdown before it was read");
  }
}

void TCPSource::serveConnection() {
  namespace io = boost::iostreams;
  auto status = std::make_shared<SocketSource::Status>();
  io::filtering_istreambuf in;
  if (options_.gzip) in.push(io::gzip_decompressor(kGzipWindowBits, kBufferSize));
  in.push(SocketSource(server_->fileDescriptor(), grace_,
                       {.idle_timeout_s = options_.idleTimeoutSeconds,
                        .max_connection_s = options_.maxConnectionSeconds,
                        .max_bytes = options_.maxConnectionBytes},
                       status),
          kSocketBufferSize);
  StreamByteBuffer bytes(in);
  // The bytes are read straight into the record's block, which keeps its storage from block to
  // block: submit copies or delivers the record before it returns, so the next read may overwrite
  // it. Growing the block to full size zeroes only bytes it did not hold before, so a connection
  // of many blocks costs one allocation and no zero-fill per block.
  std::vector<uint8>& buffer = record_->getAttributeValue(0).as<blob>().bytes();

  // The socket decides when the connection ends, also after a shutdown request (SocketSource.h).
  uint64 emitted = 0;
  std::string fault;
  for (;;) {
    try {
      if (bytes.atEnd()) break;
      buffer.resize(options_.blockSize);
      std::size_t count = 0;
      bytes.getFixedCharSequence(reinterpret_cast<char*>(buffer.data()), buffer.size(), count);
      buffer.resize(count);
    } catch (const io::gzip_error& e) {
      // A client that closes without a byte sent no gzip stream at all: an empty post.
      if (status->bytes > 0 || status->end != SocketSource::End::Closed) {
        fault = std::string("corrupt gzip stream (") + e.what() + ")";
      }
      break;
    } catch (const std::exception& e) {
      fault = e.what();
      break;
    }
    if (options_.maxDecompressedBytes > 0 &&
        emitted + buffer.size() > options_.maxDecompressedBytes) {
      fault = "more than " + std::to_string(options_.maxDecompressedBytes) +
              " bytes after decompression";
      break;
    }
    emitted += buffer.size();
    submit(*record_, 0);
  }

  // A fault of the socket explains a broken gzip stream better than the decompressor can.
  switch (status->end) {
    case SocketSource::End::IdleTimeout:
      fault = "no data for " + toText(options_.idleTimeoutSeconds) + " s";
      break;
    case SocketSource::End::TimeLimit:
      fault = "open for more than " + toText(options_.maxConnectionSeconds) + " s";
      break;
    case SocketSource::End::ByteCap:
      fault = "more than " + std::to_string(options_.maxConnectionBytes) + " bytes received";
      break;
    case SocketSource::End::ReadError:
      fault = "read error: " + status->error;
      break;
    case SocketSource::End::Shutdown:
      // Not the client's fault: the application stopped before the client closed.
      n_connections_cut_at_shutdown_.incrementValue();
      traceEnded("cut by the shutdown after " + std::to_string(status->bytes) + " bytes");
      fault.clear();
      break;
    default:
      break;
  }
  if (!fault.empty()) {
    n_invalid_tuples_.incrementValue();
    traceEnded(fault);
  }
  submit(Punctuation::WindowMarker, 0);
}

}  // namespace FLQ
