/*
 * Builds the plain (uncompressed) TCP source, with options read from the operator's constants and
 * SiriPost as the block tuple type, and registers it as siriHandler::SiriSrc1.
 */
#include "operators/vehicle/siri-source/SiriSrc1.h"

#include "operators/vehicle/records/SiriPost.h"

namespace siriHandler {

SiriSrc1::SiriSrc1(FLQ::OperatorContext& context)
    : TCPSource(context, FLQ::TCPSourceOptions::fromConstants(context, /*gzip=*/false),
                std::make_unique<SiriPost>()) {}

FLQ_REGISTER_OPERATOR("siriHandler::SiriSrc1", siriHandler::SiriSrc1);

}  // namespace siriHandler
