/*
 * Turns the tool's arguments into TDBConfigArgs and supplies its help text.
 */
#include "dbconfig/command_line.h"

TDBConfigArgs ParseDBConfigArgs(const QStringList& arguments)
{
    TDBConfigArgs args;
    bool fileSeen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--tanv")) {
            args.ShowTANV = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            args.ShowHelp = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            args.ShowVersion = true;
        } else if (argument == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
            args.ScreenshotFile = arguments[++i];
        } else if (!fileSeen) {
            args.ConfigFile = argument;
            fileSeen = true;
        }
    }
    return args;
}

QString DBConfigHelpText()
{
    return QStringLiteral(
        "Aufruf: VNH_DBConfig [DATEI.vdbcfg] [--tanv]\n"
        "Bearbeitet Konfigurationsdateien für den Datenbankzugriff (*.vdbcfg), speichert das Passwort\n"
        "verschlüsselt und testet die Verbindung.\n"
        "\n"
        "  DATEI.vdbcfg   Konfigurationsdatei, die beim Start geladen wird\n"
        "  --tanv         zeigt das Feld \"URL für TANV-Server\"; Speichern schreibt dann TANVServerURL\n"
        "  -h, --help     zeigt diese Hilfe\n"
        "  -v, --version  zeigt die Version\n");
}
