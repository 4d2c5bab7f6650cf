// siriHandler::SiriSrc1: the TCP server source of the plain SIRI VehicleMonitoring feed.
// Each connection's bytes leave as SiriPost blocks of `blockSize`
// bytes followed by a window marker (see platform/runtime/toolkit/TCPSource.h for the block,
// marker, guard and metric rules).
//
// Runtime constants: `port` and `blockSize` (uint32 texts, required); `bindAddress` (default
// "0.0.0.0"), `idleTimeoutSeconds` (60), `maxConnectionSeconds` (600), `maxConnectionBytes` and
// `maxDecompressedBytes` (268435456 each), `shutdownGraceSeconds` (2). A missing or bad value fails
// construction naming the operator.
#pragma once

#include "platform/runtime/toolkit/TCPSource.h"

namespace siriHandler {

class SiriSrc1 : public FLQ::TCPSource {
 public:
  explicit SiriSrc1(FLQ::OperatorContext& context);
};

}  // namespace siriHandler
