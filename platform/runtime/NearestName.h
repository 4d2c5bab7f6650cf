// The nearest known name to a misspelt one, for messages that say "did you mean ...".
#pragma once

#include <optional>
#include <set>
#include <string>

namespace FLQ {

// The name in `known` nearest to `name` when it is a likely misspelling of it: letter case
// ignored, at most one edit (insertion, deletion, substitution or swap of neighbours) for every
// three letters of the longer name. Ties go to the first in order. Nothing when none is that close.
std::optional<std::string> nearestName(const std::string& name, const std::set<std::string>& known);

// "; did you mean 'D'?" with D the nearestName of `name` in `known`; empty when there is none.
std::string didYouMean(const std::string& name, const std::set<std::string>& known);

}  // namespace FLQ
