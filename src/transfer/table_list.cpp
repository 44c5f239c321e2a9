/*
 * Finds and reads the table list, and turns each of its ";"-separated lines into a TTableSettings
 * whose names and selects are still as the list writes them. ParseTableLine builds the target
 * select with KeyCondition. It rewrites the skip list to ";" separators so that IsOnColumnList can
 * look up whole names in it. FindTableList tries TableListCandidates in their order.
 */
#include "transfer/table_list.h"

#include "config/helpers.h"
#include "config/text_file.h"
#include "db/database_system.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSep = QStringLiteral(";");

} // namespace

QString TableNameOfLine(const QString& line)
{
    return GetField(line, kSep, 1);
}

TTableSettings ParseTableLine(const QString& line, const TDatabaseSystem& target)
{
    TTableSettings settings;
    settings.TableName = GetField(line, kSep, 1);
    settings.ShowErr = GetField(line, kSep, 2) == QStringLiteral("+");
    settings.KeyColumns = GetField(line, kSep, 3);
    if (settings.KeyColumns.isEmpty())
        settings.KeyColumns = QStringLiteral("#");
    // The list separates skip columns by ",", but IsOnColumnList matches ";"-framed names, so
    // "X,Y" becomes "X;Y".
    settings.SkipList = GetField(line, kSep, 4).replace(u',', u';');
    if (target.IgnoresSkipList)
        settings.SkipList.clear();
    // The copy mode is compared without letter case, so "blob" and "Blob" also select the record
    // copy.
    settings.BlobMode = GetField(line, kSep, 5).compare(QStringLiteral("BLOB"), Qt::CaseInsensitive) == 0;
    // Until the check resolves them, the names go as the list writes them.
    settings.SourceName = settings.TargetName = settings.SourceTable = settings.TargetTable =
        settings.TableName;
    settings.SourceSelect = QStringLiteral("select * from ") + settings.TableName;
    settings.TargetSelect = settings.SourceSelect;
    // For example, "T;+;A,B" gives "select * from T where A=-1 and B=-1"; with key "#" the target
    // select stays unfiltered.
    if (settings.KeyColumns != QStringLiteral("#"))
        settings.TargetSelect += QStringLiteral(" where ") + KeyCondition(settings.KeyColumns);
    return settings;
}

QStringList LoadTableList(const QString& fileName)
{
    return ReadTextLines(fileName);
}

QStringList TableListCandidates(const QString& exeDir)
{
    const QString name = QStringLiteral("VNH_Tables.txt");
    // An installed program lies in a folder the user cannot write to, so the places a user keeps
    // such a file come after the one next to the program.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, so the result never depends on the
    // current folder twice.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return {QDir(exeDir).filePath(name), QDir::current().filePath(name),
            QDir(configHome).filePath(QStringLiteral("VNH/") + name)};
}

QString FindTableList(const QString& exeDir)
{
    const QStringList candidates = TableListCandidates(exeDir);
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return QDir::toNativeSeparators(path);
    // When no candidate exists, the program's folder is returned, so a later message names the
    // first place searched.
    return QDir::toNativeSeparators(candidates.first());
}

QString TableListProblem(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString name = QStringLiteral("Die Datei \"%1\" ").arg(info.fileName());
    // An existing file reaching this point is taken as holding no table line, so only existence
    // picks the message.
    if (!info.exists())
        return name + QStringLiteral("wurde nicht gefunden: ") + info.absoluteFilePath();
    return name + QStringLiteral("enthält keine Tabelle: ") + info.absoluteFilePath();
}

QString KeyCondition(const QString& keyColumns, const std::function<QString(const QString&)>& quote)
{
    const QString comma = QStringLiteral(",");
    QString condition;
    int count = CountFields(keyColumns, comma);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            condition += QStringLiteral(" and ");
        // Each comma-separated name gets "=-1"; "A,B" yields "A=-1 and B=-1", and an empty list
        // gives an empty condition.
        condition += quote(GetField(keyColumns, comma, i)) + QStringLiteral("=-1");
    }
    return condition;
}

bool IsOnColumnList(const QString& list, const QString& column)
{
    // Without this, the framed empty list ";;" would match an empty column name.
    if (list.isEmpty())
        return false;
    // Framing both sides with ";" matches whole names only: for list "ID;NAME", ";ID;NAME;" does
    // not contain ";AM;".
    return (kSep + list + kSep).contains(kSep + column + kSep, Qt::CaseInsensitive);
}
