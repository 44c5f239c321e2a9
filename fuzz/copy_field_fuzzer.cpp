// The COPY field writers on any text or decimal value: what the binary form accepts must read back
// as the value the text spells.

#include "fuzz_support.h"

#include "db/postgres/pg_copy_field.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Reads `size` bytes at `at` as a big-endian integer and sign-extends it from its top bit.
// Example: FF FE with size 2 gives 0xFFFE, shifted left 48 and arithmetically right 48, which is
// -2.
qint64 ReadBigEndian(const QByteArray& bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    const int unused = 64 - 8 * size;
    return static_cast<qint64>(value << unused) >> unused; // sign-extended
}

// The decimal text of a binary numeric: as many decimals as its display scale.
QString NumericText(const QByteArray& field)
{
    // The header after the 4-byte length holds group count, weight, sign and display scale,
    // followed by base-10000 groups.
    const int count = static_cast<int>(ReadBigEndian(field, 4, 2));
    const int weight = static_cast<int>(ReadBigEndian(field, 6, 2));
    const bool negative = ReadBigEndian(field, 8, 2) != 0;
    const int scale = static_cast<int>(ReadBigEndian(field, 10, 2));
    QString whole;
    QString fraction;
    // Walks from the highest group, or from 0 when the weight is negative, down far enough to
    // cover the scale. Groups outside those stored count as 0. Example 12.5: weight 0, groups [12,
    // 5000], scale 1 give "0012" and "5000", printed as "12.5".
    for (int position = std::max(weight, 0); position >= -((scale + 3) / 4); --position) {
        const int index = weight - position;
        const int group =
            index >= 0 && index < count ? static_cast<int>(ReadBigEndian(field, 12 + 2 * index, 2)) : 0;
        const QString digits = QStringLiteral("%1").arg(group, 4, 10, QLatin1Char('0'));
        (position >= 0 ? whole : fraction) += digits;
    }
    // Leading zeros are stripped, but one digit always stays.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    fraction.truncate(scale);
    return (negative ? QStringLiteral("-") : QString()) + whole +
           (scale > 0 ? QStringLiteral(".") + fraction : QString());
}

// The literal's number or date in its plain form, as the binary field must spell it back.
QString Plain(QString text, TPgBinaryKind kind)
{
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    if (kind == pbNumeric || kind == pbInt2 || kind == pbInt4 || kind == pbInt8) {
        qsizetype zeros = 0;
        // Strips leading zeros but keeps the one before a point: "007.5" becomes "7.5", "00.5"
        // becomes "0.5" and "000" becomes "0".
        while (zeros + 1 < text.size() && text[zeros] == u'0' && text[zeros + 1] != u'.')
            ++zeros;
        text.remove(0, zeros);
    }
    const bool zero = !text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // A minus survives only with a nonzero digit, so "-0.00" becomes "0.00".
    return (negative && !zero ? QStringLiteral("-") : QString()) + text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks a kind up to pbTimestamp; the remaining bytes become the value text.
    const auto kind = static_cast<TPgBinaryKind>(data[0] % (pbTimestamp + 1));
    const QString content =
        FuzzText(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    // Only plain decimal texts become rvDecimal; everything else stays text.
    const TRowValue value =
        TRowValue::OfText(content, decimal.match(content).hasMatch() ? rvDecimal : rvText);
    QByteArray field;
    const bool binary = PgValueToBinaryField(value, kind, field);
    QByteArray text;
    // The text writer runs on every input, but its output is not checked.
    PgValueToCopyField(value, pnAny, text);
    if (!binary)
        return 0;
    FUZZ_CHECK(field.size() >= 4);
    const qint64 length = ReadBigEndian(field, 0, 4);
    // The 4-byte length either announces NULL with -1, allowed only for empty content, or counts
    // exactly the bytes that follow.
    FUZZ_CHECK(length == -1 ? field.size() == 4 && content.isEmpty() : field.size() == 4 + length);
    if (length < 0)
        return 0;
    const QString plain = Plain(content, kind);
    switch (kind) {
    case pbInt2:
    case pbInt4:
    case pbInt8:
        // An integer payload is as wide as its type; read sign-extended, it must spell the
        // normalized literal.
        FUZZ_CHECK(QString::number(ReadBigEndian(field, 4, static_cast<int>(length))) == plain);
        break;
    case pbNumeric:
        FUZZ_CHECK(NumericText(field) == plain);
        break;
    case pbText:
        // A text payload must be the content's UTF-8, byte for byte.
        FUZZ_CHECK(field.mid(4) == content.toUtf8());
        break;
    case pbBool:
        // A boolean may be accepted only from one of these spellings.
        FUZZ_CHECK(QStringList({"0", "1", "t", "f", "true", "false"}).contains(content));
        break;
    default:
        break;
    }
    return 0;
}
