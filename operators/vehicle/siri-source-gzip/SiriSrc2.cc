/*
 * Builds the gzip variant of the TCP source, with options read from the operator's constants and
 * decompression switched on. SiriPost is the tuple type each block is written into, and the
 * operator is registered under its kind name.
 */
#include "operators/vehicle/siri-source-gzip/SiriSrc2.h"

#include "operators/vehicle/records/SiriPost.h"

namespace siriHandler {

SiriSrc2::SiriSrc2(FLQ::OperatorContext& context)
    : TCPSource(context, FLQ::TCPSourceOptions::fromConstants(context, /*gzip=*/true),
                std::make_unique<SiriPost>()) {}

FLQ_REGISTER_OPERATOR("siriHandler::SiriSrc2", siriHandler::SiriSrc2);

}  // namespace siriHandler
