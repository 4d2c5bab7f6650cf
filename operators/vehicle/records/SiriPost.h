// One block of the bytes received on one SIRI connection (after gzip decompression where the source
// inflates): exactly the source's block size, except the last block of a connection, which is
// shorter; never empty. Blocks follow no XML structure.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct SiriPost : FLQ::TupleBase<SiriPost> {
  FLQ::blob postData;
  FLQ_TUPLE(SiriPost, "tuple<blob postData>", postData)
};

}  // namespace siriHandler
