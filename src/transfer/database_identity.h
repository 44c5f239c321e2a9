#pragma once
// Whether two open connections reach the same database, whatever names their configuration files
// use for it (another spelling of the path, a link, another name of the same server).

#include <QString>
#include <QStringList>
#include <vector>

class TConnection;
struct TDatabaseSystem;

/// What one open connection tells about the database it reaches.
struct TDatabaseIdentity {
    /// One way of naming the server or the file. Two keys of the same kind name the same thing when
    /// they share a value (a host name may stand for several addresses).
    struct TKey {
        QString Kind;
        QStringList Values;
    };
    QString Provider;       // the access layer's provider, lower case
    std::vector<TKey> Keys; // the most reliable kind first
    QString Database;       // the database on the server; "" for a file database
    bool DatabaseCaseSensitive = true;
};

/// Asks the open connection about itself. What cannot be found out (a query refused for want of
/// rights, a file without identity) is left out; it never raises.
TDatabaseIdentity DatabaseIdentityOf(TConnection& connection, const TDatabaseSystem& system);
/// True when both name the same database for certain: the first kind of key both have decides,
/// together with the database name. Without a kind in common the answer is false.
bool SameDatabase(const TDatabaseIdentity& a, const TDatabaseIdentity& b);
