#pragma once
// A query's rows read by COPY (…) TO STDOUT in the text form, on a session of their own
// (TCopyTextSource). Between two PostgreSQL databases a line whose columns have the same types on
// both sides is taken by the target's COPY as it stands, so a row need not be taken apart.

#include "db/driver.h"

#include <memory>
#include <vector>

struct TPgContext;
class TPgSession;

/// A column of a query read by COPY: its type and name as the server describes them.
struct TPgCopyColumn {
    unsigned Type = 0;
    int Typmod = -1;
    QString Name;
};

/// COPY (query) TO STDOUT on a stream session of the context, read message by message. A COPY read
/// to its end, or not started, gives its session back to the context for the next stream; one
/// stopped early closes it.
class TPgCopyOut {
public:
    /// Describes `sql` (a SELECT) on a session of its own without running it; nullptr where the
    /// context may open no further session. Raises with the server's text.
    static std::unique_ptr<TPgCopyOut> Open(const std::shared_ptr<TPgContext>& context, const QString& sql);
    ~TPgCopyOut();
    TPgCopyOut(const TPgCopyOut&) = delete;
    TPgCopyOut& operator=(const TPgCopyOut&) = delete;

    const std::vector<TPgCopyColumn>& Columns() const { return FColumns; }
    TPgSession& Session() { return *FSession; }
    const TPgContext& Context() const { return *FContext; }
    /// Starts the COPY in the text or the binary form.
    void Start(bool binary);
    /// The next message's data; false after the last. Raises as a cursor does.
    bool Next(QByteArray& data);

private:
    TPgCopyOut(std::shared_ptr<TPgContext> context, std::unique_ptr<TPgSession> session, QByteArray query);

    std::shared_ptr<TPgContext> FContext;
    std::unique_ptr<TPgSession> FSession;
    QByteArray FQuery;
    std::vector<TPgCopyColumn> FColumns;
    bool FStarted = false;
    bool FDone = false;
};

/// The rows of `sql` (a SELECT), or nullptr where the context may open no further session.
std::unique_ptr<TCopyTextSource> OpenPgCopyTextSource(const std::shared_ptr<TPgContext>& context,
                                                      const QString& sql);

/// A column's type for comparing across databases: "oid:typmod" for a built-in type, whose number is
/// the same in every database; "" for any other (a domain, an enum), which compares equal to nothing.
QString PgCopyTextType(unsigned typeOid, int typmod);

/// The value a field of COPY's text form stands for: "\N" is NULL, backslash escapes undone.
QByteArray PgUnescapeCopyField(QByteArrayView field, bool& isNull);
