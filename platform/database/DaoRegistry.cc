/*
 * Keeps one process-wide table of data-access methods keyed by class and method name, with add and
 * find serialized by one mutex, and gives DaoMethod's default forms, which throw.
 */
#include "platform/database/DaoRegistry.h"

#include <stdexcept>

namespace lumo::database {

void DaoMethod::write(Connection&, std::span<const FLQ::Tuple* const>) const {
  throw std::logic_error("data-access method has no batch form");
}

void DaoMethod::run(soci::session&, const FLQ::Tuple*, const Emit&) const {
  throw std::logic_error("data-access method has no query form");
}

DaoRegistry& DaoRegistry::instance() {
  // Built on first use, so registrations run from static initializers of other units find it
  // ready.
  static DaoRegistry registry;
  return registry;
}

void DaoRegistry::add(const std::string& dao_class, const std::string& method,
                      std::unique_ptr<DaoMethod> impl) {
  std::lock_guard lock(mutex_);
  // Replacing destroys the earlier method, so a pointer find returned for that pair dangles
  // afterwards.
  methods_[{dao_class, method}] = std::move(impl);
}

const DaoMethod* DaoRegistry::find(const std::string& dao_class, const std::string& method) const {
  std::lock_guard lock(mutex_);
  auto it = methods_.find({dao_class, method});
  return it == methods_.end() ? nullptr : it->second.get();
}

}  // namespace lumo::database
