#pragma once
// UTF-8 for texts that a writer stores as bytes of its own instead of a statement's text.

#include <QStringView>

/// One code point as UTF-8 at `out`, which moves past it (inline: it runs for every character).
inline void PutUtf8(char*& out, char32_t code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The text as UTF-8 at `out` (room for three bytes per UTF-16 unit); returns its end, or nullptr
/// where the text holds a NUL (a statement text ends there) or a lone surrogate (which UTF-8 cannot
/// carry and a statement converts on its own terms): such a text is not stored alike as bytes.
char* PutStatementUtf8(QStringView text, char* out);
