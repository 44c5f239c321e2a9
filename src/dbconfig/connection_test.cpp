// The connection test of the window ("Verbindungstest"). Kept apart from the window so that the test
// can grow without touching the window's own code.

#include "dbconfig/form_pwcrypt.h"

#include "config/connection_config.h"
#include "config/product_tables.h"
#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "dbconfig/tanv_server_check.h"
#include "gui/background_attempt.h"
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <exception>

namespace {

/// Closes the connection on every way out of the test.
struct TCloseGuard {
    TConnection& Conn;
    ~TCloseGuard()
    {
        try {
            Conn.Close();
        } catch (const std::exception&) {
        }
    }
};

// The product's databases hold its version table; a login to a database or schema without it is no success.
void ReadVersionTable(TConnection& conn, const QString& schema)
{
    try {
        conn.ExecSQL(QStringLiteral("select * from ") + VersionTableName());
    } catch (const EDatabaseError& e) {
        if (e.SqlState() != QLatin1String("42P01")) // undefined_table
            throw;
        const QString where = schema.isEmpty() ? QString() : QStringLiteral(" im Schema \"%1\"").arg(schema);
        throw EDatabaseError(
            QStringLiteral("Die Tabelle %1 fehlt%2 (%3)").arg(VersionTableName(), where, e.Message()),
            e.SqlState(), e.NativeCode(), e.ConnectionBroken());
    }
}

// Which database a text is about, after the text.
QString InParentheses(const QString& location)
{
    return location.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(location);
}

} // namespace

TConnection& TForm1::Connection()
{
    if (!FConnection) {
        auto conn = std::make_shared<TConnection>();
        conn->LoginPrompt = false;
        // Options the connection carries from its creation; a test adds to them but never removes one.
        for (const TDatabaseSystem& system : DatabaseSystems()) {
            for (const TProviderOption& option : system.DefaultOptions)
                conn->SetSpecificOption(option.Name, option.Value);
        }
        FConnection = std::move(conn);
    }
    return *FConnection;
}

void TForm1::btnConnectClick()
{
    if (CheckInput())
        TestConnection();
}

void TForm1::TestConnection()
{
    TConnection& conn = Connection();
    {
        conn.Close();
        TCloseGuard closeGuard{conn};
        // The values in the window, saved or not.
        TConnectionConfig config = ConfigOfFields();
        const TDatabaseSystem& system = config.System();
        const QString failure = QStringLiteral("Fehler beim Verbindungsaufbau zur Datenbank: ");
        // A port read as 0 would reach the default port, perhaps another server's.
        const QString problem = config.Problem();
        // Direct access is tested only where the window offers it.
        if (!system.ConfigToolShowsDirect)
            config.Direct = false;
        QString error = problem;
        bool finished = true;
        try {
            if (!problem.isEmpty())
                throw EDatabaseError(problem);
            config.ApplyTo(conn);
            // No format chosen: a provider left from an earlier test must not answer for values it
            // was never meant for.
            if (system.Type == dbpUndefined)
                conn.ProviderName.clear();
            if (!system.SchemaOption.isEmpty())
                conn.SetSpecificOption(system.SchemaOption, config.Schema);
            // Off the window's thread: a server that never answers must not freeze the window.
            TBackgroundAttempt attempt(this);
            conn.CancelFlag = attempt.CancelFlag();
            const QString schema = config.Schema;
            const bool checksVersion = system.ChecksVersionTable;
            finished = attempt.Run(QStringLiteral("Verbindung zur Datenbank wird aufgebaut …"), [&] {
                try {
                    conn.Open();
                    if (checksVersion)
                        ReadVersionTable(conn, schema);
                } catch (const EDatabaseError& e) {
                    error = e.Message() + InParentheses(conn.Location());
                } catch (const std::exception& e) {
                    error = QString::fromLocal8Bit(e.what());
                }
            });
            conn.CancelFlag.reset();
        } catch (const EDatabaseError& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!finished)
            return; // the user cancelled: nothing to report
        if (error.isEmpty())
            Boxes().Information(QStringLiteral("Verbindung zur Datenbank erfolgreich hergestellt"));
        else
            Boxes().Error(failure + error);
    }

    if (TANVPanelVisible() && !edTANVServerURL->text().isEmpty() && chbxTestTANV->isChecked())
        TestTANVServer();
}

void TForm1::TestTANVServer()
{
    // A request without any response raises; the application's error report shows its text.
    int status = TANVServerStatus(edTANVServerURL->text());
    if (status == 200)
        Boxes().Information(QStringLiteral("Verbindung zum TANV-Server erfolgreich hergestellt"));
    else
        Boxes().Error(QStringLiteral("Keine Verbindung zum TANV-Server. Status code = %1").arg(status));
}
