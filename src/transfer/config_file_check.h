#pragma once

#include <QString>

/// Why a connection configuration file cannot name a database, in words that name the cause: the
/// file is missing or unreadable, has no section Korvinconnection, names no format or one that no
/// program knows. "" when it names a known format.
QString ConfigFileProblem(const QString& fileName);
