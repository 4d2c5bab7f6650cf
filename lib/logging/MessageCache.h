// The catalogue messages a thread has written, each kept with its pattern and the ICU MessageFormat
// built from it, so that a message written again costs neither a catalogue lookup nor the parse of
// its pattern. Private to the logging library.
//
// Threads: every thread keeps its own entries, so no entry is ever shared and no lock is taken;
// ICU documents no guarantee that one MessageFormat may format on several threads at once. A
// thread's entries belong to one opened catalogue and one default locale: they are dropped when it
// next looks a message up after the Logger reopened the catalogue (newCatalogue) or after the
// default locale changed.
#pragma once

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

U_NAMESPACE_BEGIN
class MessageFormat;
class ResourceBundle;
U_NAMESPACE_END

namespace ZWLogger {

class CachedMessage {
 public:
  explicit CachedMessage(icu::UnicodeString pattern);
  ~CachedMessage();
  CachedMessage(CachedMessage&&) noexcept;
  CachedMessage& operator=(CachedMessage&&) = delete;

  // The catalogue text, placeholders included; empty for an id the catalogue lacks.
  const icu::UnicodeString& pattern() const { return pattern_; }
  // The pattern formatted with `count` arguments in the default locale; empty for an empty pattern
  // and when ICU refuses the pattern or the arguments. The formatter is built on the first call.
  icu::UnicodeString format(const icu::Formattable* arguments, int32_t count);

 private:
  icu::UnicodeString pattern_;
  std::unique_ptr<icu::MessageFormat> format_;
  bool refused_ = false;  // ICU could not build a formatter from the pattern
};

// The calling thread's entry of msgID (null reads as ""), looked up in `bundle` on first use. The
// reference stays valid until the thread's next call.
CachedMessage& cachedMessage(const icu::ResourceBundle& bundle, const char* msgID);

// Marks every thread's entries as stale; called when a catalogue is opened.
void newCatalogue();

}  // namespace ZWLogger
