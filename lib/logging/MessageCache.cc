/*
 * Keeps, per thread, a map from message id to a CachedMessage that holds the catalogue pattern
 * and, once used, its MessageFormat. cachedMessage first compares the thread's recorded generation
 * and locale with the global counter that newCatalogue raises and with the current default locale.
 * If either differs, or the map is full, it empties the map, then finds or inserts the entry.
 * CachedMessage::format builds the formatter lazily and remembers a pattern ICU rejected.
 */
#include "lib/logging/MessageCache.h"

#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/resbund.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ZWLogger {
namespace {

// Ids are few (the catalogue's, and whatever a configuration names); the bound only keeps a stream
// of made-up ids from growing a thread's cache without end.
constexpr std::size_t kMaxEntries = 1024;

// A fresh ThreadCache also holds 0, so only a newCatalogue call makes existing entries stale.
std::atomic<std::uint64_t> catalogue_generation{0};

struct ThreadCache {
  std::uint64_t generation = 0;
  std::string locale;
  std::map<std::string, CachedMessage, std::less<>> messages;
};

icu::UnicodeString lookUp(const icu::ResourceBundle& bundle, const char* msgID) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern = bundle.getStringEx(msgID, status);
  // Emptying on failure makes a missing id cache as an empty pattern, so format returns empty and
  // the line ends in msgID " - ".
  if (U_FAILURE(status)) pattern.remove();
  return pattern;
}

}  // namespace

CachedMessage::CachedMessage(icu::UnicodeString pattern) : pattern_(std::move(pattern)) {}
CachedMessage::~CachedMessage() = default;
CachedMessage::CachedMessage(CachedMessage&&) noexcept = default;

icu::UnicodeString CachedMessage::format(const icu::Formattable* arguments, int32_t count) {
  icu::UnicodeString text;
  // refused_ sticks: after one failed build, later calls return empty at once instead of parsing
  // the pattern again.
  if (pattern_.isEmpty() || refused_) return text;
  UErrorCode status = U_ZERO_ERROR;
  if (format_ == nullptr) {
    auto format = std::make_unique<icu::MessageFormat>(pattern_, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) {
      refused_ = true;
      return text;
    }
    // format_ is set only after a successful build, so a null format_ with refused_ false means
    // not yet tried.
    format_ = std::move(format);
  }
  icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
  format_->format(arguments, count, text, ignore, status);
  // A failed format returns empty rather than partial text.
  if (U_FAILURE(status)) text.remove();
  return text;
}

CachedMessage& cachedMessage(const icu::ResourceBundle& bundle, const char* msgID) {
  thread_local ThreadCache cache;
  const std::uint64_t generation = catalogue_generation.load(std::memory_order_acquire);
  const char* locale = icu::Locale::getDefault().getName();
  // The full map is cleared, not trimmed: with 1024 entries, the next call empties it even for an
  // id it already held.
  if (cache.generation != generation || cache.locale != locale ||
      cache.messages.size() >= kMaxEntries) {
    cache.messages.clear();
    cache.generation = generation;
    cache.locale = locale;
  }
  const std::string_view id = msgID != nullptr ? msgID : "";
  auto it = cache.messages.find(id);
  if (it == cache.messages.end()) {
    // Map nodes keep their address when other ids are inserted, so the returned reference is lost
    // only by the clear above.
    it = cache.messages.emplace(std::string(id), CachedMessage(lookUp(bundle, id.data()))).first;
  }
  return it->second;
}

// acq_rel pairs with the acquire load in cachedMessage.
void newCatalogue() { catalogue_generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace ZWLogger
