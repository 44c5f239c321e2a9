#include "transfer/identity_insert.h"

#include "transfer/transaction_handler.h"

#include <exception>

TIdentityInsert::TIdentityInsert(TTransactionHandler& handler, const QString& table, bool active)
    : FHandler(handler), FTable(table), FActive(active)
{
    if (FActive)
        FHandler.DoExecute(QStringLiteral("SET IDENTITY_INSERT ") + FTable + QStringLiteral(" ON"));
}

TIdentityInsert::~TIdentityInsert()
{
    if (!FActive)
        return;
    try {
        FHandler.DoExecute(QStringLiteral("SET IDENTITY_INSERT ") + FTable + QStringLiteral(" OFF"));
    } catch (const std::exception&) {
        // Only a broken connection raises here, where the error that ends the run is already on its
        // way up; the session and its setting end with the connection.
    }
}
