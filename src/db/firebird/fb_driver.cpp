/*
 * Implements the Firebird driver on top of a TFbSession: connecting, transactions and savepoints,
 * single statements, cursors over query results, single-row inserts and bulk inserts. Statements
 * and inserts run through the session's RunInTransaction. A cursor uses the session's open
 * transaction, or starts its own when none is open and commits that itself. The driver keeps the
 * last single-row INSERT prepared and drops it when the SQL text changes, when a statement changes
 * metadata, or on Close.
 */
#include "db/firebird/fb_driver.h"

#include "db/database_system.h"
#include "db/firebird/fb_bulk.h"
#include "db/firebird/fb_session.h"
#include "db/firebird/fb_statement.h"

#include <QStringList>

namespace {

bool OptionIsTrue(const QString& value)
{
    // The check is trimmed and case-insensitive: "True", " yes " and "1" count, and anything else,
    // empty included, is false.
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes");
}

QString QuoteIdentifier(const QString& name)
{
    // Embedded double quotes are doubled and the name is wrapped in quotes, e.g. a"b becomes
    // "a""b".
    QString quoted = name;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A result's rows, one fetch at a time. Outside the caller's transaction it reads in one of its own,
// which it ends with the last row; inside, it ends when that transaction does.
class TFbCursor : public TCursor, public TFbStatementOwner {
public:
    TFbCursor(std::shared_ptr<TFbSession> session, const QString& sql) : FSession(std::move(session))
    {
        FTransaction = FSession->Transaction();
        // The epoch is remembered so Fetch can tell whether the session's transaction has ended
        // since then.
        FEpoch = FSession->TransactionEpoch();
        // With no session transaction open, the cursor starts its own.
        if (!FTransaction)
            FOwnTransaction = FSession->StartOwnTransaction();
        FSession->Register(this);
        try {
            FStatement = std::make_unique<TFbStatement>(*FSession, sql, Transaction());
            if (!FStatement->ReturnsRows())
                throw EDatabaseError(QStringLiteral("Die Anweisung liefert keine Zeilen: %1").arg(sql));
            FStatement->Execute(Transaction());
        } catch (...) {
            // A throwing constructor runs no destructor, so the statement, own transaction and
            // registration are cleaned up here before rethrowing.
            Release();
            FSession->Unregister(this);
            throw;
        }
    }

    ~TFbCursor() override
    {
        FSession->Unregister(this);
        Release();
    }

    void Release() override
    {
        if (FStatement)
            FStatement->Release();
        // Only the cursor's own transaction is committed here; a borrowed one is left to the
        // session.
        if (FOwnTransaction)
            FSession->CommitOwnQuietly(FOwnTransaction);
        FDone = true;
    }

    const std::vector<TFieldDef>& Fields() const override { return FStatement->Fields(); }

    bool Fetch(std::vector<QVariant>& row) override
    {
        if (FDone)
            return false;
        // If a borrowed transaction has ended since the cursor opened, further fetching is an
        // error.
        if (!FOwnTransaction && FSession->TransactionEpoch() != FEpoch)
            throw EDatabaseError(QStringLiteral("Die Transaktion der Abfrage ist beendet"));
        if (FStatement->Fetch(row, Transaction()))
            return true;
        // After the last row, the cursor's own transaction is committed and later calls return
        // false.
        FDone = true;
        if (FOwnTransaction)
            FSession->CommitOwn(FOwnTransaction);
        return false;
    }

private:
    // The cursor's own transaction takes precedence over the borrowed one.
    TFbHandle Transaction() const { return FOwnTransaction ? FOwnTransaction : FTransaction; }

    std::shared_ptr<TFbSession> FSession;
    std::unique_ptr<TFbStatement> FStatement;
    TFbHandle FTransaction = 0;
    TFbHandle FOwnTransaction = 0;
    quint64 FEpoch = 0;
    bool FDone = false;
};

class TFbDriver : public TDriver {
public:
    ~TFbDriver() override { Close(); }

    void Open(const TConnectParams& params) override
    {
        // Reopening first drops the previous session and prepared insert. FSession is only set
        // once Attach succeeds, so a failed open leaves the driver closed.
        Close();
        if (params.Database.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("Es ist keine Firebird-Datenbank angegeben"));
        TFbAttachParams attach;
        attach.Server = params.Server.trimmed();
        attach.Port = params.Port;
        attach.Database = params.Database.trimmed();
        attach.Username = params.Username;
        attach.Password = params.Password;
        attach.Create = OptionIsTrue(params.Option(QStringLiteral("Interbase.CreateDatabase")));
        attach.ProcessName = params.Option(QStringLiteral("Interbase.ProcessName"));
        auto session = std::make_shared<TFbSession>();
        session->Attach(attach);
        FSession = std::move(session);
    }

    void Close() override
    {
        // The prepared insert is destroyed before the session detaches.
        FInsert.reset();
        FInsertSql.clear();
        if (FSession)
            FSession->Detach();
        FSession.reset();
    }

    bool IsOpen() const override { return FSession && FSession->Attached(); }

    void StartTransaction() override { Session().StartTransaction(); }
    void Commit() override { Session().Commit(); }
    void Rollback() override
    {
        // Unlike Commit, which raises when not connected, a rollback without a session does
        // nothing.
        if (FSession)
            FSession->Rollback();
    }

    void SetSavepoint(const QString& name) override
    {
        // Savepoint names are sent as quoted identifiers, so their case and any special characters
        // are kept.
        Execute(QStringLiteral("SAVEPOINT ") + QuoteIdentifier(name));
    }
    void RollbackToSavepoint(const QString& name) override
    {
        Execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + QuoteIdentifier(name));
    }
    void ReleaseSavepoint(const QString& name) override
    {
        Execute(QStringLiteral("RELEASE SAVEPOINT ") + QuoteIdentifier(name));
    }

    bool HasFeature(TDbFeature feature) const override
    {
        switch (feature) {
        case dfAbortsTransactionOnError:
            return false; // a failed statement undoes only its own work
        case dfSavepoints:
        case dfWritable:
            return true;
        }
        // Features not listed above are reported as missing.
        return false;
    }

    qint64 Execute(const QString& sql) override
    {
        TFbSession& session = Session();
        return session.RunInTransaction([&](TFbHandle transaction) {
            TFbStatement statement(session, sql, transaction);
            statement.Execute(transaction);
            if (statement.ChangesMetadata()) {
                // A prepared insert may name a table that is no longer the same.
                FInsert.reset();
                FInsertSql.clear();
            }
            // The changed-row count is read before the cursor is closed, then returned through
            // RunInTransaction.
            const qint64 rows = statement.RowsChanged();
            statement.CloseCursor();
            return rows;
        });
    }

    std::unique_ptr<TCursor> OpenCursor(const QString& sql) override
    {
        // This call is made only so that it raises when the connection is not open.
        Session();
        return std::make_unique<TFbCursor>(FSession, sql);
    }

    void InsertRow(const QString& table, const std::vector<const TField*>& fields) override
    {
        TFbSession& session = Session();
        QString sql;
        if (fields.empty()) {
            // With no fields, the table's defaults fill the row. The table name is used as given,
            // while column names are quoted.
            sql = QStringLiteral("insert into %1 default values").arg(table);
        } else {
            QStringList names;
            QStringList marks;
            for (const TField* field : fields) {
                names.append(QuoteIdentifier(field->FieldName()));
                marks.append(QStringLiteral("?"));
            }
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, names.join(u','), marks.join(u','));
        }
        session.RunInTransaction([&](TFbHandle transaction) {
            // Rows are appended one by one into the same table: keep the last statement prepared.
            if (!FInsert || sql != FInsertSql) {
                FInsert.reset();
                FInsertSql.clear();
                FInsert = std::make_unique<TFbStatement>(session, sql, transaction);
                FInsertSql = sql;
            }
            // Parameters follow the order of fields, matching the column list.
            for (size_t i = 0; i < fields.size(); ++i)
                FInsert->SetParam(static_cast<int>(i), fields[i]->AsVariant(), transaction);
            FInsert->Execute(transaction);
            return qint64(0);
        });
    }

    std::unique_ptr<TBulkInsert> OpenBulkInsert(const QString& table, const QStringList& columns) override
    {
        // A closed driver passes an empty session and gets nullptr back.
        return OpenFirebirdBulkInsert(FSession, table, columns);
    }

private:
    TFbSession& Session()
    {
        if (!FSession || !FSession->Attached())
            throw EDatabaseError(QStringLiteral("Die Verbindung ist nicht geöffnet"));
        return *FSession;
    }

    std::shared_ptr<TFbSession> FSession;
    std::unique_ptr<TFbStatement> FInsert;
    QString FInsertSql;
};

} // namespace

std::unique_ptr<TDriver> CreateFirebirdDriver()
{
    return std::make_unique<TFbDriver>();
}

void RegisterFirebirdDriver()
{
    // The factory is registered under the provider name DatabaseSystem gives for Firebird.
    RegisterDriver(DatabaseSystem(dbpFirebird).ProviderName, CreateFirebirdDriver);
}
