#include "transfer/truncate_table.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "transfer/transaction_guard.h"

namespace {

QString TextLiteral(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

// One row where TRUNCATE leaves the table as DELETE would: it fires no trigger DELETE would fire (and
// none of its own), no rule turns the DELETE into something else, no other table's rows could stop it
// or be changed by it, row security does not narrow the DELETE, and no child table's rows go with it.
// tgtype: 8 = DELETE, 32 = TRUNCATE.
QString PostgresCheck(const QString& table)
{
    return QStringLiteral(
               "select 1 from pg_catalog.pg_class c where c.oid = pg_catalog.to_regclass(%1) "
               "and c.relkind = 'r' and not c.relrowsecurity "
               "and not exists (select 1 from pg_catalog.pg_trigger t where t.tgrelid = c.oid "
               "and not t.tgisinternal and (t.tgtype & 40) <> 0) "
               "and not exists (select 1 from pg_catalog.pg_constraint f where f.confrelid = c.oid "
               "and f.contype = 'f') "
               "and not exists (select 1 from pg_catalog.pg_rewrite r where r.ev_class = c.oid "
               "and r.ev_type = '4') "
               "and not exists (select 1 from pg_catalog.pg_inherits i where i.inhparent = c.oid)")
        .arg(TextLiteral(table));
}

bool Qualifies(TConnection& target, const QString& check)
{
    TQuery query(target);
    query.SetSQL(check);
    query.Open();
    const bool qualifies = !query.Eof();
    query.Close();
    return qualifies;
}

} // namespace

bool TruncateLikeDelete(TConnection& target, TDBProviderType system, const QString& table)
{
    // MySQL's TRUNCATE starts AUTO_INCREMENT anew, so the target could give out again a key it had
    // given out before; SQLite's DELETE without a condition truncates by itself.
    if (system != dbpPostgreSQL)
        return false;
    try {
        TTransactionGuard transaction(target);
        // TRUNCATE waits for every reader of the table, where DELETE does not: rather than wait
        // behind someone's open transaction, the DELETE empties the table after all.
        target.ExecSQL(QStringLiteral("set local lock_timeout = '1s'"));
        if (!Qualifies(target, PostgresCheck(table)))
            return false;
        target.ExecSQL(QStringLiteral("TRUNCATE TABLE ") + table);
        transaction.Commit();
        return true;
    } catch (const EDatabaseError& e) {
        if (e.ConnectionBroken())
            throw;
        // No right to truncate, a lock held elsewhere: the DELETE meets the same table as before.
        return false;
    }
}
