#pragma once

#include "db/driver.h"

#include <memory>

/// Firebird through its client library. Server, Port and Database make the attachment string
/// "Server/Port:Database"; with Server empty the library opens the file itself (embedded). Every
/// connection uses the character set UTF8, whatever "Interbase.Charset" says: the server converts
/// to and from the columns' own sets and refuses a character a column cannot hold.
/// "Interbase.CreateDatabase" ("True"): a missing database is created with the default character
/// set UTF8. Statements outside StartTransaction commit by themselves.
std::unique_ptr<TDriver> CreateFirebirdDriver();
/// Registers the provider "InterBase".
void RegisterFirebirdDriver();
