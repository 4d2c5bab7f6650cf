// A record in serialised form, as the raw-buffer entry hands it to a hosted class: the binary
// form of the runtime (Serialization.h) and the record type it was written from.
#pragma once

#include <string>

#include "platform/runtime/Tuple.h"

namespace FLQ::JNI {

struct NativeByteBuffer {
  const TupleDescriptor* type = nullptr;
  std::string bytes;

  static NativeByteBuffer of(const Tuple& tuple) {
    NativeByteBuffer b;
    b.type = &tuple.getDescriptor();
    ByteWriter w(b.bytes);
    tuple.serialize(w);
    return b;
  }
  // A new record read from the bytes; throws FLQRuntimeException when they are truncated.
  std::unique_ptr<Tuple> read() const {
    auto t = type->create();
    ByteReader r(bytes);
    t->deserialize(r);
    return t;
  }
};

}  // namespace FLQ::JNI
