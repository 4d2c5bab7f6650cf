// Maps keyed by any runtime value, records included. Unordered; `operator[]` inserts a default value.
#pragma once

#include <unordered_map>

namespace FLQ {

// Hash of a runtime value (defined in ValueTraits.h).
template <class T>
struct ValueHash;

template <class K, class V>
using map = std::unordered_map<K, V, ValueHash<K>>;

}  // namespace FLQ
