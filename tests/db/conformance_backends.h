#pragma once
// The database systems the access-layer conformance suite runs against. Adding one is one entry in
// ConformanceBackends(): its system (whose test database it runs on), what else it needs, and the
// column types of its dialect.

#include "db/connection.h"
#include "support/test_database.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

/// Column types of a dialect for the suite's test table.
struct TDialectTypes {
    QString Text20; // text of at most 20 characters
    QString Int32;
    QString Int64;
    QString Float;        // double precision
    QString Exact;        // exact numeric with 30 digits, 10 after the point
    int ExactDigits = 30; // significant digits the system keeps in that column
    QString Boolean;
    QString Date;
    QString Time;
    QString Timestamp;
    QString Binary;
    QString Guid; // empty when the system has no GUID type
    QString Memo; // long text
    /// Two tables whose check is deferred to the commit: fk_parent(id), fk_child(pid) referencing it.
    /// Empty when the system cannot defer a check (the failed-commit test is then skipped).
    QStringList DeferredCheckDDL;
};

struct TConformanceBackend {
    const char* Name; // in test names
    /// The system whose fresh test database the suite runs on.
    TE2ESystem System;
    /// Why the backend cannot run here apart from its system's server (a driver that is missing);
    /// "" when it can. Empty when nothing else is needed.
    std::function<QString()> Missing;
    /// Changes a connection to the test database before it opens (another provider for the same
    /// database); empty when the connection stays as the test database sets it up.
    std::function<void(TConnection&)> Adjust;
    TDialectTypes Types;
    /// Part of the database's own message for `select * from no_such_table_vnh`.
    QString MissingTableText;

    /// Why the backend cannot run here, or "" when it can.
    QString Unavailable() const;
    /// Gives a connection to `database` what it needs, without opening it.
    void SetUp(const TE2EDatabase& database, TConnection& connection) const;
};

const std::vector<TConformanceBackend>& ConformanceBackends();
