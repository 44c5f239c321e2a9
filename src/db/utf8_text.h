#pragma once
// UTF-8 for texts that a writer stores as bytes of its own instead of a statement's text.

#include <QStringView>

/// One code point as UTF-8 at `out`, which moves past it.
void PutUtf8(char*& out, char32_t code);

/// The text as UTF-8 at `out` (room for three bytes per UTF-16 unit); returns its end, or nullptr
/// where the text holds a NUL (a statement text ends there) or a lone surrogate (which UTF-8 cannot
/// carry and a statement converts on its own terms): such a text is not stored alike as bytes.
char* PutStatementUtf8(QStringView text, char* out);
