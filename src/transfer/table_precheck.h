#pragma once
// Before any target table is emptied: can every listed table be opened for the copy, and under which
// names? The result is each line's table settings, which every later step reads.

#include "transfer/table_list.h"

#include <QString>
#include <QStringList>
#include <vector>

class TConnection;
struct TDatabaseSystem;

/// The statement that reads a whole table named as a statement names it.
QString SourceSelectSQL(const QString& tableName);

/// Which of `names` a list name means: the one spelled exactly so, else the only one that differs in
/// letter case alone. `candidates` gets every name that differs in letter case alone when there are
/// two or more and none is exact (then "" comes back); "" with no candidates when none matches.
QString ResolveName(const QString& wanted, const QStringList& names, QStringList* candidates = nullptr);

/// One line of the list as the check found it.
struct TTableCheck {
    TTableSettings Settings;
    QString Problem; // "" when the table can be copied, else why not (the database's text where it gave one)
};

/// Checks every line of the list as the copy will use it: the table and key and skip columns
/// resolved against each side's catalog and quoted for its statements, both tables opened with the
/// copy's statements narrowed to no row, and their columns compared. A system whose catalog the
/// programs do not read keeps the list's names as written.
std::vector<TTableCheck> CheckTables(TConnection& src, TConnection& dst, const QStringList& lines,
                                     const TDatabaseSystem& srcSystem, const TDatabaseSystem& dstSystem);

/// "" unless two lines name the same target table (compared as resolved); else the text that
/// refuses the list, naming the table and both lines.
QString DuplicateTableProblem(const std::vector<TTableCheck>& tables);
