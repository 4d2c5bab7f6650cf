// String functions of the runtime used by operator logic. Safe from any thread.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"

namespace FLQ::Functions::String {

// `s` without the characters of `chars` at both ends.
rstring trim(const rstring& s, const rstring& chars);

// Searches `s` for the ECMAScript regular expression `pattern`. Returns the whole match followed by
// each group's text (an empty text for a group that took no part), or an empty list when nothing
// matches. A pattern that does not compile throws FLQRuntimeInvalidArgumentException. Compiled
// patterns are kept per thread, so repeated calls with one pattern compile it once.
list<rstring> regexMatch(const rstring& s, const rstring& pattern);

}  // namespace FLQ::Functions::String
