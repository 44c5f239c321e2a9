#pragma once
// How a database system writes values as SQL literals; one entry per system in the systems table.

enum TDateForm {
    dfSerialNumber, // days since 1899-12-30 as an unquoted number
    dfIsoDate,      // 'yyyy-mm-dd', with time 'yyyy-mm-dd HH:NN:SS'
    dfCompactDate,  // 'yyyymmdd', with time 'yyyymmdd HH:NN:SS'
    dfIsoDateOnly,  // 'yyyy-mm-dd' into a date column; with a time 'yyyy-mm-dd HH:NN:SS[.zzz]' elsewhere
    dfIsoDateTime,  // 'yyyy-mm-dd HH:NN:SS' also when there is no time
};

enum TTimeForm {
    tfClock,        // 'HH:NN:SS'
    tfSerialNumber, // the fraction of a day as an unquoted number
    tfDateTime,     // the full date literal of the value (the system has no time-only type)
};

enum TBinaryForm {
    bfNone,         // no literal: the value becomes NULL
    bfHexPrefix,    // 0x0A0B
    bfHexString,    // X'0A0B'
    bfByteaHex,     // '\x0a0b'
    bfHexToRawCall, // hextoraw('0A0B')
};

/// The literal forms of one database system.
struct TLiteralTraits {
    TDateForm DateForm = dfIsoDate;
    TTimeForm TimeForm = tfClock;
    TBinaryForm BinaryForm = bfHexString;
    // A backslash in a quoted text starts an escape unless the server's mode says otherwise: a text
    // with a backslash or NUL goes as its UTF-8 bytes (_utf8mb4 X'...'), which every mode reads alike.
    bool ModalBackslash = false;
    bool NationalNonAscii = false; // N'…' for texts beyond ASCII, so the characters survive any code page
    bool BinaryFloats = false; // decimal fractions are not read back exactly: write mantissa and powers of 2
    bool TextDates = false;    // a date is stored as the literal's text: the column's type chooses the form
    bool RawTextBytes = false; // CAST(X'…' AS TEXT) stores text bytes without checking them
    bool QuotedSignedZero = false; // the constant -0 is integer zero; the quoted '-0' reads as a float's -0
    bool NoNulInText = false;      // a text value cannot hold the character U+0000
    bool SecondFractions = false;  // date-time and time literals state fractions of a second
    bool BooleanWords = false;     // a Boolean column takes TRUE and FALSE only, not '1' and '0'
    bool TinyFloatsAsQuotients = false; // the parser refuses doubles below about 1e-290 (even normal ones)
    bool ExponentSignedZero = false;    // the constant -0 is integer zero; -0e0 is a double's -0
    bool LongTextsAsBlobs = false; // a literal may hold 64 KB at most: longer texts join pieces as a BLOB
};
