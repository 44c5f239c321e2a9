#pragma once

#include <QString>

/// Why the error log cannot be written into `dir`, naming the folder; "" when a file of a few
/// kilobytes can be written there. Nothing is left behind by the check, an older log included.
QString LogFolderProblem(const QString& dir);
