#include "transfer/table_precheck.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"

#include <optional>

namespace {

const QString kNoRow = QStringLiteral("1=0");

/// The tables of a side's catalog; nothing when the system has none the programs read or it
/// cannot be read, and the list's names then go as written.
std::optional<QStringList> CatalogTables(TConnection& connection, const TDatabaseSystem& system)
{
    if (system.TableCatalogSql.isEmpty())
        return std::nullopt;
    try {
        TQuery query(connection);
        query.SetSQL(system.TableCatalogSql);
        query.Open();
        QStringList names;
        for (; !query.Eof(); query.Next())
            names << query.Fields(0).AsString();
        query.Close();
        return names;
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
}

/// The column names of a statement's result, opened for no row; raises with the database's text.
QStringList ColumnsOf(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    QStringList names;
    for (int i = 0; i < query.FieldCount(); ++i)
        names << query.Fields(i).FieldName();
    query.Close();
    return names;
}

QString Listed(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << u'"' + name + u'"';
    return quoted.join(QStringLiteral(", "));
}

/// One side's table as its statements name it. `problem` is set when the list name fits two tables.
struct TSide {
    QString Name;
    QString Quoted;
    bool Resolved = false; // found in the catalog
};

TSide ResolveTable(const QString& listName, const std::optional<QStringList>& catalog,
                   const TDatabaseSystem& system, const QString& sideText, QString& problem)
{
    if (!catalog)
        return {listName, listName, false};
    QStringList candidates;
    const QString name = ResolveName(listName, *catalog, &candidates);
    if (!candidates.isEmpty()) {
        problem = QStringLiteral("Der Name \"%1\" passt %2 auf mehrere Tabellen: %3")
                      .arg(listName, sideText, Listed(candidates));
        return {};
    }
    // A name the catalog does not know (one with a schema, say) goes as written; opening it tells.
    if (name.isEmpty())
        return {listName, listName, false};
    return {name, QuotedName(system, name), true};
}

/// The ","- or ";"-separated column list resolved against `columns`; a name that fits none stays as written.
QString ResolveColumns(const QString& list, QChar separator, const QStringList& columns, const QString& what,
                       QString& problem)
{
    QStringList resolved;
    for (const QString& item : list.split(separator)) {
        const QString wanted = item.trimmed();
        QStringList candidates;
        const QString name = ResolveName(wanted, columns, &candidates);
        if (!candidates.isEmpty() && problem.isEmpty())
            problem = QStringLiteral("Die %1 \"%2\" passt auf mehrere Spalten: %3")
                          .arg(what, wanted, Listed(candidates));
        resolved << (name.isEmpty() ? wanted : name);
    }
    return resolved.join(separator);
}

bool HasColumn(const QStringList& columns, const QString& name)
{
    return columns.contains(name, Qt::CaseInsensitive);
}

TTableCheck CheckLine(TConnection& src, TConnection& dst, const QString& line, int lineNumber,
                      const std::optional<QStringList>& srcCatalog,
                      const std::optional<QStringList>& dstCatalog, const TDatabaseSystem& srcSystem,
                      const TDatabaseSystem& dstSystem)
{
    TTableCheck check;
    TTableSettings& settings = check.Settings;
    settings = ParseTableLine(line, dstSystem);
    settings.LineNumber = lineNumber;
    const TSide source = ResolveTable(settings.TableName, srcCatalog, srcSystem,
                                      QStringLiteral("in der Quelle"), check.Problem);
    if (!check.Problem.isEmpty())
        return check;
    const TSide target =
        ResolveTable(settings.TableName, dstCatalog, dstSystem, QStringLiteral("im Ziel"), check.Problem);
    if (!check.Problem.isEmpty())
        return check;
    settings.SourceName = source.Name;
    settings.SourceTable = source.Quoted;
    settings.TargetName = target.Name;
    settings.TargetTable = target.Quoted;
    settings.SourceSelect = SourceSelectSQL(source.Quoted);
    settings.TargetSelect = SourceSelectSQL(target.Quoted);

    // The copy's own statements narrowed to no row: the database still resolves the table and every
    // column of the key condition, but no client library fetches a whole table ahead of the copy.
    QStringList sourceColumns;
    QStringList targetColumns;
    try {
        sourceColumns = ColumnsOf(src, settings.SourceSelect + QStringLiteral(" where ") + kNoRow);
        targetColumns = ColumnsOf(dst, settings.TargetSelect + QStringLiteral(" where ") + kNoRow);
    } catch (const EDatabaseError& e) {
        check.Problem = e.Message();
        return check;
    }
    if (settings.KeyColumns != QStringLiteral("#")) {
        settings.KeyColumns = ResolveColumns(settings.KeyColumns, u',', targetColumns,
                                             QStringLiteral("Schlüsselspalte"), check.Problem);
        const auto quote = [&](const QString& name) {
            return targetColumns.contains(name) ? QuotedName(dstSystem, name) : name;
        };
        settings.TargetSelect += QStringLiteral(" where ") + KeyCondition(settings.KeyColumns, quote);
    }
    if (!settings.SkipList.isEmpty())
        settings.SkipList = ResolveColumns(settings.SkipList, u';', sourceColumns,
                                           QStringLiteral("ausgelassene Spalte"), check.Problem);
    if (!check.Problem.isEmpty())
        return check;
    try {
        if (settings.KeyColumns != QStringLiteral("#"))
            ColumnsOf(dst, settings.TargetSelect + QStringLiteral(" and ") + kNoRow);
    } catch (const EDatabaseError& e) {
        check.Problem = e.Message();
        return check;
    }

    // A column the target lacks is left out, so that databases of different versions can be copied;
    // a table with no column to copy would get rows of default values only.
    bool shared = false;
    for (const QString& column : std::as_const(sourceColumns)) {
        if (IsOnColumnList(settings.SkipList, column))
            continue;
        if (HasColumn(targetColumns, column))
            shared = true;
        else
            settings.LeftOut << column;
    }
    if (!shared)
        check.Problem =
            QStringLiteral("Quelle und Ziel haben keine gemeinsame Spalte, die kopiert werden kann");
    return check;
}

} // namespace

QString SourceSelectSQL(const QString& tableName)
{
    return QStringLiteral("select * from %1").arg(tableName);
}

QString ResolveName(const QString& wanted, const QStringList& names, QStringList* candidates)
{
    if (candidates)
        candidates->clear();
    if (names.contains(wanted))
        return wanted;
    QStringList found;
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0 && !found.contains(name))
            found << name;
    }
    if (found.size() == 1)
        return found.first();
    if (found.size() > 1 && candidates)
        *candidates = found;
    return {};
}

std::vector<TTableCheck> CheckTables(TConnection& src, TConnection& dst, const QStringList& lines,
                                     const TDatabaseSystem& srcSystem, const TDatabaseSystem& dstSystem)
{
    const std::optional<QStringList> srcCatalog = CatalogTables(src, srcSystem);
    const std::optional<QStringList> dstCatalog = CatalogTables(dst, dstSystem);
    std::vector<TTableCheck> checks;
    checks.reserve(static_cast<size_t>(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        checks.push_back(CheckLine(src, dst, lines.at(i), static_cast<int>(i + 1), srcCatalog, dstCatalog,
                                   srcSystem, dstSystem));
    return checks;
}

QString DuplicateTableProblem(const std::vector<TTableCheck>& tables)
{
    // Only tables that will be copied can be copied twice; blank lines do not open.
    for (size_t i = 0; i < tables.size(); ++i) {
        if (!tables[i].Problem.isEmpty())
            continue;
        for (size_t j = 0; j < i; ++j) {
            if (!tables[j].Problem.isEmpty())
                continue;
            // A name the catalog did not resolve may be spelled in any case by the list.
            const TTableSettings& a = tables[j].Settings;
            const TTableSettings& b = tables[i].Settings;
            const bool resolved = a.TargetTable != a.TargetName || b.TargetTable != b.TargetName;
            if (a.TargetName.compare(b.TargetName, resolved ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
                return QStringLiteral(
                           "Die Tabelle \"%1\" steht zweimal in der Tabellenliste: Zeilen %2 und %3")
                    .arg(b.TargetName)
                    .arg(a.LineNumber)
                    .arg(b.LineNumber);
        }
    }
    return {};
}
