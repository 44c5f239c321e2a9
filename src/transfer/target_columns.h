#pragma once
// Which target columns must receive a blank or empty source text as it stands: those that take no
// NULL and have no default. Leaving such a value to the target, as the rules do elsewhere, would make
// the target refuse the whole row.

#include "db/provider_type.h"

#include <QSet>
#include <QString>

class TConnection;
class TQuery;

/// Lower-case names of the columns of `table` that are NOT NULL and have neither a default nor a
/// generated value, read from the system's catalog; `target` is the table opened for writing. Empty
/// for a system whose catalog this does not read, which keeps the rule for blank values as it is.
QSet<QString> ColumnsWithoutFallback(TConnection& connection, TDBProviderType provider, const QString& table,
                                     TQuery& target);
