/*
 * Writes a UTF-16 statement into the caller's buffer as UTF-8 and returns the new end; a NUL or an
 * unpaired surrogate yields nullptr.
 */
#include "db/utf8_text.h"

char* PutStatementUtf8(QStringView text, char* out)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at < end) {
        const char16_t ch = *at++;
        if (ch < 0x80) {
            if (ch == 0)
                return nullptr;
            *out++ = static_cast<char>(ch);
        } else if (ch < 0xD800 || ch > 0xDFFF) {
            PutUtf8(out, ch);
        } else {
            if (ch >= 0xDC00 || at == end || *at < 0xDC00 || *at > 0xDFFF)
                return nullptr;
            // For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            PutUtf8(out, 0x10000 + ((char32_t(ch) - 0xD800) << 10) + (char32_t(*at++) - 0xDC00));
        }
    }
    return out;
}
