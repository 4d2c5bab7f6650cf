// The data-access classes and their methods, by the names the operators' settings give
// (`daoClassName`, `daoMethodName`). Libraries register theirs when loaded (LUMO_REGISTER_DAO);
// lookups are safe from any thread once start-up registration is over.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/database/DaoMethod.h"

namespace lumo::database {

class DaoRegistry {
 public:
  static DaoRegistry& instance();
  // A second registration of one pair replaces the first.
  void add(const std::string& dao_class, const std::string& method,
           std::unique_ptr<DaoMethod> impl);
  // The method, or nullptr when the pair is unknown.
  const DaoMethod* find(const std::string& dao_class, const std::string& method) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<DaoMethod>> methods_;
};

}  // namespace lumo::database

#define LUMO_DAO_CONCAT_INNER(a, b) a##b
#define LUMO_DAO_CONCAT(a, b) LUMO_DAO_CONCAT_INNER(a, b)
// Registers `expr` (a std::unique_ptr<DaoMethod>) as method `Method` of data-access class `Class`.
#define LUMO_REGISTER_DAO(Class, Method, expr)                             \
  static const bool LUMO_DAO_CONCAT(lumo_registered_dao_, __LINE__) = [] { \
    ::lumo::database::DaoRegistry::instance().add(Class, Method, expr);    \
    return true;                                                           \
  }()
