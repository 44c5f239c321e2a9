#pragma once

#include "db/driver.h"

#include <memory>

class TFbSession;

/// Rows written by one prepared INSERT per column list, executed once per row inside the caller's
/// transaction (the client library has no batch of its own).
std::unique_ptr<TBulkInsert> OpenFirebirdBulkInsert(std::shared_ptr<TFbSession> session, const QString& table,
                                                    const QStringList& columns);
