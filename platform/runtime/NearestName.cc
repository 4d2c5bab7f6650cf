/*
 * Finds the known name closest to a misspelt one. The texts are compared in lower case, with an
 * edit distance that also counts a swap of neighbouring letters as one edit; didYouMean wraps the
 * result as a message suffix.
 */
#include "platform/runtime/NearestName.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace FLQ {
namespace {

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edit distance counting a swap of two neighbouring letters as one edit (the commonest typo),
// by the optimal-string-alignment recurrence over three rows.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // `before` holds row i-2, which the swap case needs; each row has one cell per prefix of b.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // For 'ab' against 'ba', the last cell costs 2 by substitutions, but the swap reaches it
      // from before[0]+1, giving 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

}  // namespace

std::optional<std::string> nearestName(const std::string& name,
                                       const std::set<std::string>& known) {
  const std::string wanted = lower(name);
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& candidate : known) {
    const std::size_t d = editDistance(wanted, lower(candidate));
    // Each edit needs three letters of the longer name: a 5-letter name allows 1 edit (3 ≤ 5) but
    // not 2 (6 > 5).
    if (d * 3 > std::max(name.size(), candidate.size())) continue;
    // The strict comparison keeps the earlier candidate in set order when two tie.
    if (!best || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

std::string didYouMean(const std::string& name, const std::set<std::string>& known) {
  const std::optional<std::string> near = nearestName(name, known);
  return near ? "; did you mean '" + *near + "'?" : "";
}

}  // namespace FLQ
