#include "platform/database/WriteTransaction.h"

namespace lumo::database {

WriteTransaction::WriteTransaction(soci::session& session) : session_(session) {
  if (session_.get_backend_name() == "sqlite3") {
    session_ << "BEGIN IMMEDIATE";
  } else {
    session_.begin();
  }
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    session_.rollback();
  } catch (...) {
    // The connection is gone; the database has dropped the transaction with it.
  }
}

void WriteTransaction::commit() {
  session_.commit();
  open_ = false;
}

}  // namespace lumo::database
