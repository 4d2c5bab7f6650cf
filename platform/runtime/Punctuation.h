// Punctuation markers that travel between operators with the records.
#pragma once

namespace FLQ {

// WindowMarker ends a group of records (a connection, a load, a query answer); FinalMarker says a
// stream will carry nothing more.
enum class Punctuation { WindowMarker, FinalMarker };

}  // namespace FLQ
