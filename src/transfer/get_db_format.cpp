/*
 * Looks up the database system that a provider name belongs to, through SystemOfProvider, and
 * returns either its format word or its provider type.
 */
#include "transfer/get_db_format.h"

#include "db/connection.h"
#include "db/database_system.h"

QString DBFormatOfProvider(const QString& providerName)
{
    return SystemOfProvider(providerName).Format;
}

QString GetDBFormat(const TConnection& connection)
{
    return DBFormatOfProvider(connection.ProviderName);
}

TDBProviderType GetDBProviderType(const TConnection& connection)
{
    return SystemOfProvider(connection.ProviderName).Type;
}
