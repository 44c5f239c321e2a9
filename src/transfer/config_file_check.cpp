/*
 * Checks a connection configuration file step by step and returns the first problem as a German
 * message: existence and readability, the Korvinconnection section, a ProviderName that maps to a
 * known provider, then the connection settings' own check.
 */
#include "transfer/config_file_check.h"

#include "config/connection_config.h"
#include "config/ini_file.h"
#include "config/korvin_connector.h"

#include <QFileInfo>

QString ConfigFileProblem(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("Die Konfigurationsdatei \"%1\" wurde nicht gefunden").arg(fileName);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("Die Konfigurationsdatei \"%1\" kann nicht gelesen werden").arg(fileName);

    const QString section = QStringLiteral("Korvinconnection");
    const TIniFile ini(fileName);
    if (!ini.SectionExists(section))
        return QStringLiteral("Die Datei \"%1\" ist keine Konfigurationsdatei: der Abschnitt [%2] fehlt")
            .arg(fileName, section);
    // Upper-cased before the lookup and in the message, so abc is reported as ABC.
    const QString format = ini.ReadString(section, QStringLiteral("ProviderName"), QString()).toUpper();
    // An empty ProviderName is caught here so that it gets its own message rather than the
    // unknown-format one.
    if (format.isEmpty())
        return QStringLiteral("Für die Verbindung ist kein Provider angegeben (ProviderName in \"%1\")")
            .arg(fileName);
    if (TKorvinConnector::DBFormatToProviderType(format) == dbpUndefined)
        return QStringLiteral("Unbekanntes Datenbankformat \"%1\" in \"%2\"").arg(format, fileName);
    // A port that is no port would reach the client's default port, perhaps another server's.
    return TConnectionConfig::Load(fileName).Problem(fileName);
}
