#pragma once
// The table list "VNH_Tables.txt": one table per line, fields separated by ";":
// name; error flag "+"; key columns ("#" or a,b); skip columns (a,b); copy mode "BLOB".

#include <QString>
#include <QStringList>
#include <functional>

struct TDatabaseSystem;

/// The settings of one line. The check before emptying (table_precheck.h) resolves its names
/// against each database's catalog; every later step reads them from there.
struct TTableSettings {
    QString TableName;     // as the list names it: in the log, the reject file and the run's state
    bool ShowErr = false;  // failed rows are logged
    QString KeyColumns;    // "#" for none; once resolved, as the target spells them
    QString SkipList;      // column names separated by ";"; empty for a FIREBIRD target
    bool BlobMode = false; // rows go through append and post on the opened target table
    int LineNumber = 0;    // 1 = the list's first line
    // The table as each catalog spells it, and as each side's statements name it (quoted).
    QString SourceName;
    QString TargetName;
    QString SourceTable;
    QString TargetTable;
    QString SourceSelect; // reads every row of the source
    QString TargetSelect; // opens the target for the copy, with the key condition where there is a key
    QStringList LeftOut;  // source columns the target lacks: not copied, not compared
};

/// Parses one line of the list for a target of the given format word.
TTableSettings ParseTableLine(const QString& line, const TDatabaseSystem& target);
/// The table name of a line (field 1).
QString TableNameOfLine(const QString& line);
/// Every line of the file, blank ones included; empty when the file is missing.
QStringList LoadTableList(const QString& fileName);
/// The places searched for "VNH_Tables.txt", in order: the program's folder `exeDir`, the current
/// folder, then $XDG_CONFIG_HOME/VNH (~/.config/VNH when the variable is unset or relative).
QStringList TableListCandidates(const QString& exeDir);
/// The first candidate that exists; the one in the program's folder when none does.
QString FindTableList(const QString& exeDir);

/// Why a list file gives no tables, naming the file: missing or without any line.
QString TableListProblem(const QString& fileName);
/// The condition that selects only rows holding -1 in every key column: "A=-1 and B=-1", each
/// name passed through `quote`.
QString KeyCondition(
    const QString& keyColumns,
    const std::function<QString(const QString&)>& quote = [](const QString& name) { return name; });
/// True when `column` is on the ";"-separated skip list (whole names, any letter case).
bool IsOnColumnList(const QString& list, const QString& column);
