/*
 * Prepares and runs one SQL statement on a TFbSession through the client library's DSQL calls, and
 * converts values between the library's XSQLDA buffers and QVariant. The constructor allocates and
 * prepares the statement, reads its type, then describes its output columns and its input
 * parameters; each description gives every column or parameter a TSlot that its XSQLVAR points
 * into. SetParam fills the input slots, Execute runs the statement with them, and Fetch turns each
 * fetched row into QVariants through Read, which also reads blobs in the transaction it is given.
 * The statement registers with its session, so a detach can free the handle first; after that, any
 * call that needs the handle raises.
 */
#include "db/firebird/fb_statement.h"

#include "db/date_time.h"

#include <ibase.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Character set ids, compared with what CharsetOf takes from a text column's sqlsubtype.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetUtf8 = 4;
// The day 1899-12-30 (TDateTime 0) counted as the library's dates are: from 1858-11-17.
constexpr int kDateOffset = 15018;
constexpr qint64 kTicksPerDay = 864000000; // ten-thousandths of a second
// 32767, the most that sqllen (a short) can hold; putText refuses a longer parameter text.
constexpr int kLongestText = std::numeric_limits<short>::max();
// Bytes per blob segment, both read and written. It still fits the unsigned short that the segment
// calls take.
constexpr unsigned short kSegment = 32768;

// NewSqlda allocates with calloc, so the descriptor is released with free.
struct TXsqldaDeleter {
    void operator()(XSQLDA* sqlda) const { std::free(sqlda); }
};
using TXsqldaPtr = std::unique_ptr<XSQLDA, TXsqldaDeleter>;

// Allocates zeroed space for at least one XSQLVAR, so a count of 0 still gives a valid descriptor.
// Describe starts with 1 and grows the descriptor when sqld reports more.
TXsqldaPtr NewSqlda(int count)
{
    const int n = std::max(count, 1);
    auto* sqlda = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = static_cast<ISC_SHORT>(n);
    return TXsqldaPtr(sqlda);
}

// Storage of one column's or parameter's value, aligned for every type the library writes into it.
struct TSlot {
    // Held as 64-bit words so that Bytes() is aligned for any value the library writes, timestamps
    // and quads included.
    std::vector<ISC_INT64> Data;
    // Negative means NULL, both when reading a column and when passing a parameter.
    short Indicator = 0;
    // The described values are kept here, because SetParam overwrites the XSQLVAR's own fields on
    // each call and must restore them first.
    ISC_SHORT Type = 0; // as described
    ISC_SHORT SubType = 0;
    ISC_SHORT Scale = 0;
    ISC_SHORT Length = 0;

    char* Bytes() { return reinterpret_cast<char*>(Data.data()); }
    // Rounds up to whole words: 10 bytes gives 2 words. It never shrinks, but growing can move the
    // buffer, so callers set sqldata again after Reserve.
    void Reserve(size_t bytes)
    {
        const size_t words = (bytes + sizeof(ISC_INT64) - 1) / sizeof(ISC_INT64);
        if (Data.size() < words)
            Data.resize(words);
    }
};

// For text, the low byte of sqlsubtype is the character set id; the high byte is not used here.
int CharsetOf(const XSQLVAR& var)
{
    return var.sqlsubtype & 0xFF;
}

// sqllen counts bytes, so a UTF8 CHAR(10) has sqllen 40 and DefOf reports Size 10.
int BytesPerChar(int charset)
{
    switch (charset) {
    case kCharsetUtf8:
        return 4;
    case kCharsetUnicodeFss:
        return 3;
    default:
        return 1;
    }
}

// The low bit of sqltype marks a nullable column, so a clear bit makes the field Required. OCTETS
// text becomes bytes, NONE becomes narrow strings, and any other set becomes wide strings.
TFieldDef DefOf(const XSQLVAR& var)
{
    TFieldDef def;
    def.Name = QString::fromUtf8(var.aliasname, var.aliasname_length);
    def.Required = (var.sqltype & 1) == 0;
    const int charset = CharsetOf(var);
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        def.DataType = charset == kCharsetOctets ? ftBytes
                       : charset == kCharsetNone ? ftFixedChar
                                                 : ftFixedWideChar;
        def.Size = var.sqllen / BytesPerChar(charset);
        break;
    case SQL_VARYING:
        def.DataType = charset == kCharsetOctets ? ftVarBytes
                       : charset == kCharsetNone ? ftString
                                                 : ftWideString;
        def.Size = var.sqllen / BytesPerChar(charset);
        break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const int type = var.sqltype & ~1;
        if (var.sqlscale < 0) {
            def.DataType = ftBCD;
            // The precision is the most that the storage width can hold exactly: 4, 9 or 18
            // digits.
            def.Size = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
            def.Scale = -var.sqlscale;
        } else {
            def.DataType = type == SQL_SHORT ? ftSmallint : type == SQL_LONG ? ftInteger : ftLargeint;
        }
        break;
    }
    case SQL_FLOAT:
        def.DataType = ftSingle;
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        def.DataType = ftFloat;
        break;
    case SQL_TIMESTAMP:
        def.DataType = ftDateTime;
        def.Scale = 4; // ten-thousandths of a second
        break;
    case SQL_TYPE_DATE:
        def.DataType = ftDate;
        break;
    case SQL_TYPE_TIME:
        def.DataType = ftTime;
        def.Scale = 4;
        break;
    case SQL_BLOB:
        // Blob subtype 1 is text, so it becomes a wide memo; every other subtype is treated as
        // binary.
        def.DataType = var.sqlsubtype == 1 ? ftWideMemo : ftBlob;
        break;
    case SQL_BOOLEAN:
        def.DataType = ftBoolean;
        break;
    default:
        def.DataType = ftUnknown;
        break;
    }
    return def;
}

// A scaled integer as its exact decimal text, with as many digits after the point as the scale.
QString DecimalText(ISC_INT64 value, int scale)
{
    // The magnitude is taken by unsigned subtraction, so the smallest INT64 converts without
    // overflow. For value -5 and scale -2: "5" is padded to "005", the point goes in to give
    // "0.05", and the result is "-0.05".
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    const int places = -scale;
    if (places > 0) {
        if (digits.size() <= places)
            digits.prepend(QString(places - digits.size() + 1, u'0'));
        digits.insert(digits.size() - places, u'.');
    }
    return negative ? u'-' + digits : digits;
}

// OCTETS data comes back as a QByteArray, and bytes that are not valid UTF-8 come back as
// TTextBytes. Fixed-length text is trimmed to its declared characters: a UTF8 CHAR(3) holding "äb"
// fills 12 bytes, decodes to 11 characters, and is chopped to "äb ". Surrogate pairs count as one
// character.
QVariant TextValue(const char* data, int size, int charset, int declaredChars, bool fixed)
{
    if (charset == kCharsetOctets)
        return QByteArray(data, size);
    QByteArrayView bytes(data, size);
    if (!bytes.isValidUtf8())
        return QVariant::fromValue(TTextBytes{bytes.toByteArray()});
    QString text = QString::fromUtf8(bytes);
    if (fixed && charset != kCharsetNone) {
        // The buffer is padded to the bytes the longest characters would take: keep the declared
        // number of characters.
        qsizetype chars = text.size();
        for (QChar ch : text)
            chars -= ch.isLowSurrogate() ? 1 : 0;
        while (chars > declaredChars && text.endsWith(u' ')) {
            text.chop(1);
            --chars;
        }
    }
    return text;
}

// Dates count days from kDateOffset; before day 0 the fraction is subtracted, so date 15017 at
// noon gives -1.5.
TDateTime DateTimeOf(ISC_DATE date, ISC_TIME time)
{
    const double days = static_cast<double>(date) - kDateOffset;
    const double fraction = static_cast<double>(time) / static_cast<double>(kTicksPerDay);
    return days < 0 ? days - fraction : days + fraction;
}

void SplitDateTime(TDateTime value, ISC_DATE& date, ISC_TIME& time)
{
    double days = std::trunc(value);
    qint64 ticks = std::llround(std::fabs(value - days) * static_cast<double>(kTicksPerDay));
    if (ticks >= kTicksPerDay) {
        days += value < 0 ? -1 : 1;
        ticks = 0;
    }
    date = static_cast<ISC_DATE>(days + kDateOffset);
    time = static_cast<ISC_TIME>(ticks);
}

} // namespace

// Accepts an optional minus sign, digits, and at most one point. A second point, any other
// character, or no digit at all returns false. Leading zeros do not count toward the 18 digits,
// which keeps Digits within qint64. "-012.50" gives Digits -1250 and Places 2, and "12." gives
// Places 0.
bool ParseFbDecimal(QStringView text, TFbDecimal& decimal)
{
    constexpr int kMostDigits = 18;
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative)
        ++i;
    qint64 digits = 0;
    int count = 0;
    int places = 0;
    bool point = false;
    bool any = false;
    for (; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'.' && !point) {
            point = true;
            continue;
        }
        if (ch < u'0' || ch > u'9')
            return false;
        any = true;
        if (count > 0 || ch != u'0')
            ++count;
        if (count > kMostDigits)
            return false;
        digits = digits * 10 + (ch.unicode() - u'0');
        if (point)
            ++places;
    }
    if (!any)
        return false;
    decimal.Digits = negative ? -digits : digits;
    decimal.Places = places;
    return true;
}

// The Out and In descriptors' sqlvar entries point into OutSlots and InSlots, so the slot vectors
// are not resized after Describe.
struct TFbStatement::TData {
    TFbSession& Session;
    FB_API_HANDLE Stmt = 0;
    TXsqldaPtr Out;
    TXsqldaPtr In;
    std::vector<TSlot> OutSlots;
    std::vector<TSlot> InSlots;
    std::vector<TFieldDef> Fields;
    int Type = 0;
    bool CursorOpen = false;

    explicit TData(TFbSession& session) : Session(session) {}

    // Stmt is 0 once Release has run, as the session's Detach does, so every later call raises
    // here instead of passing a freed handle.
    FB_API_HANDLE* Handle()
    {
        if (!Stmt)
            throw EDatabaseError(
                QStringLiteral("Die Abfrage ist geschlossen, weil ihre Verbindung geschlossen wurde"));
        return &Stmt;
    }

    // The info answer is the item byte, a 2-byte little-endian length, then the value;
    // isc_vax_integer reads that order. If the answer does not start with the item, the type is 0.
    int StatementType()
    {
        const char items[] = {isc_info_sql_stmt_type};
        char buffer[16] = {};
        ISC_STATUS_ARRAY status{};
        if (isc_dsql_sql_info(status, Handle(), sizeof items, items, sizeof buffer, buffer))
            throw FbError(status);
        if (buffer[0] != isc_info_sql_stmt_type)
            return 0;
        const short length = static_cast<short>(isc_vax_integer(buffer + 1, 2));
        return static_cast<int>(isc_vax_integer(buffer + 3, length));
    }

    // Describes with room for one variable first, and again with sqld entries when there are more.
    // Each buffer gets sqllen + 2 bytes, room for the 2-byte length in front of VARYING data. Only
    // output columns add to Fields, so this runs once for each direction.
    void Describe(bool input)
    {
        ISC_STATUS_ARRAY status{};
        TXsqldaPtr sqlda = NewSqlda(1);
        auto describe = [&] {
            return input ? isc_dsql_describe_bind(status, Handle(), SQL_DIALECT_V6, sqlda.get())
                         : isc_dsql_describe(status, Handle(), SQL_DIALECT_V6, sqlda.get());
        };
        if (describe())
            throw FbError(status);
        if (sqlda->sqld > sqlda->sqln) {
            sqlda = NewSqlda(sqlda->sqld);
            if (describe())
                throw FbError(status);
        }
        std::vector<TSlot>& targets = input ? InSlots : OutSlots;
        targets.resize(static_cast<size_t>(sqlda->sqld));
        for (int i = 0; i < sqlda->sqld; ++i) {
            XSQLVAR& var = sqlda->sqlvar[i];
            TSlot& slot = targets[static_cast<size_t>(i)];
            slot.Type = var.sqltype;
            slot.SubType = var.sqlsubtype;
            slot.Scale = var.sqlscale;
            slot.Length = var.sqllen;
            slot.Reserve(static_cast<size_t>(var.sqllen) + 2);
            var.sqldata = slot.Bytes();
            var.sqlind = &slot.Indicator;
            if (!input)
                Fields.push_back(DefOf(var));
        }
        (input ? In : Out) = std::move(sqlda);
    }

    // NULL is checked only when the nullable bit is set. Scaled integers come back as decimal
    // text, keeping them exact, and a time comes back as a fraction of a day. A blob is read in
    // the transaction passed, which has to be the one the row was fetched in.
    QVariant Read(int column, FB_API_HANDLE transaction)
    {
        const XSQLVAR& var = Out->sqlvar[column];
        if ((var.sqltype & 1) && *var.sqlind < 0)
            return {};
        const char* data = var.sqldata;
        switch (var.sqltype & ~1) {
        case SQL_TEXT:
            return TextValue(data, var.sqllen, CharsetOf(var), Fields[static_cast<size_t>(column)].Size,
                             true);
        case SQL_VARYING: {
            ISC_USHORT length = 0;
            std::memcpy(&length, data, sizeof length);
            // VARYING data starts with its 2-byte length; no declared size and no trimming apply.
            return TextValue(data + 2, length, CharsetOf(var), 0, false);
        }
        case SQL_SHORT: {
            ISC_SHORT v = 0;
            std::memcpy(&v, data, sizeof v);
            return var.sqlscale < 0 ? QVariant(DecimalText(v, var.sqlscale)) : QVariant(qlonglong(v));
        }
        case SQL_LONG: {
            ISC_LONG v = 0;
            std::memcpy(&v, data, sizeof v);
            return var.sqlscale < 0 ? QVariant(DecimalText(v, var.sqlscale)) : QVariant(qlonglong(v));
        }
        case SQL_INT64: {
            ISC_INT64 v = 0;
            std::memcpy(&v, data, sizeof v);
            return var.sqlscale < 0 ? QVariant(DecimalText(v, var.sqlscale)) : QVariant(qlonglong(v));
        }
        case SQL_FLOAT: {
            float v = 0;
            std::memcpy(&v, data, sizeof v);
            return double(v);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v = 0;
            std::memcpy(&v, data, sizeof v);
            return v;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP v{};
            std::memcpy(&v, data, sizeof v);
            return DateTimeOf(v.timestamp_date, v.timestamp_time);
        }
        case SQL_TYPE_DATE: {
            ISC_DATE v = 0;
            std::memcpy(&v, data, sizeof v);
            return DateTimeOf(v, 0);
        }
        case SQL_TYPE_TIME: {
            ISC_TIME v = 0;
            std::memcpy(&v, data, sizeof v);
            return static_cast<double>(v) / static_cast<double>(kTicksPerDay);
        }
        case SQL_BOOLEAN:
            return *reinterpret_cast<const FB_BOOLEAN*>(data) != 0;
        case SQL_BLOB: {
            ISC_QUAD id{};
            std::memcpy(&id, data, sizeof id);
            QByteArray bytes = ReadBlob(id, transaction);
            if (var.sqlsubtype != 1)
                return bytes;
            return TextValue(bytes.constData(), static_cast<int>(bytes.size()), kCharsetUtf8, 0, false);
        }
        default:
            throw EDatabaseError(
                QStringLiteral("Die Spalte \"%1\" hat einen Typ (%2), der nicht gelesen werden kann")
                    .arg(Fields[static_cast<size_t>(column)].Name)
                    .arg(var.sqltype & ~1));
        }
    }

    // isc_segment means the buffer was filled and the segment continues, so its bytes are kept and
    // reading goes on. On an error, the blob is closed with a separate status vector so the first
    // error's message survives.
    QByteArray ReadBlob(ISC_QUAD id, FB_API_HANDLE transaction)
    {
        ISC_STATUS_ARRAY status{};
        FB_API_HANDLE blob = 0;
        if (isc_open_blob2(status, Session.Db(), &transaction, &blob, &id, 0, nullptr))
            throw FbError(status);
        QByteArray bytes;
        char buffer[kSegment];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
            if (rc == isc_segstr_eof)
                break;
            if (rc && rc != isc_segment) {
                EDatabaseError error = FbError(status);
                ISC_STATUS_ARRAY ignored{};
                isc_close_blob(ignored, &blob);
                throw error;
            }
            bytes.append(buffer, got);
        }
        isc_close_blob(status, &blob);
        return bytes;
    }

    // Writes in kSegment pieces: 70000 bytes go as 32768, 32768 and 4464. A failed write cancels
    // the blob so that nothing half-written remains.
    ISC_QUAD WriteBlob(const QByteArray& bytes, bool text, FB_API_HANDLE transaction)
    {
        // A text blob is made as UTF8 text, so that the server converts it to the column's set.
        static const char textBpb[] = {isc_bpb_version1, isc_bpb_source_type, 1, 1, isc_bpb_source_interp, 1,
                                       kCharsetUtf8,     isc_bpb_target_type, 1, 1, isc_bpb_target_interp, 1,
                                       kCharsetUtf8};
        ISC_STATUS_ARRAY status{};
        FB_API_HANDLE blob = 0;
        ISC_QUAD id{};
        if (isc_create_blob2(status, Session.Db(), &transaction, &blob, &id, text ? sizeof textBpb : 0,
                             text ? textBpb : nullptr))
            throw FbError(status);
        for (qsizetype at = 0; at < bytes.size(); at += kSegment) {
            const auto size = static_cast<unsigned short>(std::min<qsizetype>(kSegment, bytes.size() - at));
            if (isc_put_segment(status, &blob, size, bytes.constData() + at)) {
                EDatabaseError error = FbError(status);
                ISC_STATUS_ARRAY ignored{};
                isc_cancel_blob(ignored, &blob);
                throw error;
            }
        }
        if (isc_close_blob(status, &blob))
            throw FbError(status);
        return id;
    }
};

// Registers right after allocating, so a detach during prepare or describe can still free the
// handle. On any failure it unregisters and releases, leaving no handle behind. prepare takes the
// transaction by pointer, hence the local copy. Describing the output before the input fills
// Fields before any parameter is set.
TFbStatement::TFbStatement(TFbSession& session, const QString& sql, TFbHandle transaction)
    : FData(std::make_unique<TData>(session))
{
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_allocate_statement(status, session.Db(), &FData->Stmt))
        throw FbError(status);
    session.Register(this);
    try {
        const QByteArray text = sql.toUtf8();
        FB_API_HANDLE txn = transaction;
        if (isc_dsql_prepare(status, &txn, &FData->Stmt, 0, text.constData(), SQL_DIALECT_V6, nullptr))
            throw FbError(status);
        FData->Type = FData->StatementType();
        FData->Describe(false);
        FData->Describe(true);
    } catch (...) {
        session.Unregister(this);
        Release();
        throw;
    }
}

// Unregisters before releasing, so a later Detach never calls Release on a destroyed statement.
TFbStatement::~TFbStatement()
{
    FData->Session.Unregister(this);
    Release();
}

// Can be called more than once; DSQL_drop frees the handle itself, so the cursor flag is cleared
// too.
void TFbStatement::Release()
{
    if (!FData->Stmt)
        return;
    ISC_STATUS_ARRAY status{};
    isc_dsql_free_statement(status, &FData->Stmt, DSQL_drop);
    FData->Stmt = 0;
    FData->CursorOpen = false;
}

bool TFbStatement::ReturnsRows() const
{
    return FData->Type == isc_info_sql_stmt_select || FData->Type == isc_info_sql_stmt_select_for_upd;
}

bool TFbStatement::ChangesMetadata() const
{
    return FData->Type == isc_info_sql_stmt_ddl;
}

const std::vector<TFieldDef>& TFbStatement::Fields() const
{
    return FData->Fields;
}

int TFbStatement::ParamCount() const
{
    return static_cast<int>(FData->InSlots.size());
}

// Each call first restores the described type, scale and length and sets the nullable bit, so the
// indicator is honoured whatever an earlier call stored. An invalid QVariant passes NULL.
// Otherwise the value goes as the nearest native type, and anything unmatched goes as text for the
// server to convert.
void TFbStatement::SetParam(int index, const QVariant& value, TFbHandle transaction)
{
    TSlot& slot = FData->InSlots[static_cast<size_t>(index)];
    XSQLVAR& var = FData->In->sqlvar[index];
    var.sqltype = static_cast<ISC_SHORT>(slot.Type | 1);
    var.sqlsubtype = slot.SubType;
    var.sqlscale = slot.Scale;
    var.sqllen = slot.Length;
    var.sqlind = &slot.Indicator;
    slot.Indicator = 0;
    if (!value.isValid()) {
        slot.Indicator = -1;
        var.sqldata = slot.Bytes();
        return;
    }
    const int type = slot.Type & ~1;
    auto put = [&](ISC_SHORT sqlType, const void* bytes, size_t size, ISC_SHORT scale = 0) {
        slot.Reserve(size);
        std::memcpy(slot.Bytes(), bytes, size);
        var.sqldata = slot.Bytes();
        var.sqltype = static_cast<ISC_SHORT>(sqlType | 1);
        var.sqlscale = scale;
        var.sqllen = static_cast<ISC_SHORT>(size);
    };
    auto putText = [&](const QByteArray& bytes) {
        if (bytes.size() > kLongestText)
            throw EDatabaseError(
                QStringLiteral("Der Text von %1 Bytes ist länger, als ein Parameter fassen kann")
                    .arg(bytes.size()));
        put(SQL_TEXT, bytes.constData(), static_cast<size_t>(bytes.size()));
        // Text for a text column keeps the column's subtype; for any other column it is marked
        // UTF8, the connection's set.
        var.sqlsubtype = type == SQL_TEXT || type == SQL_VARYING ? slot.SubType : ISC_SHORT(kCharsetUtf8);
    };
    auto textOf = [](const QVariant& v) -> QByteArray {
        if (IsTextBytes(v))
            return v.value<TTextBytes>().Bytes;
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray();
        // 17 significant digits give back the same double when the text is parsed again.
        if (v.typeId() == QMetaType::Double)
            return QByteArray::number(v.toDouble(), 'g', 17);
        return v.toString().toUtf8();
    };
    // Only a value stored as TFbDecimal itself goes this way, not one that merely converts. Digits
    // -1250 with Places 2 go as INT64 -1250 with scale -2.
    if (value.canConvert<TFbDecimal>() && value.userType() == qMetaTypeId<TFbDecimal>()) {
        // Scaled as the literal of the same digits is: the server converts it to the column's type.
        const TFbDecimal decimal = value.value<TFbDecimal>();
        const ISC_INT64 v = decimal.Digits;
        put(SQL_INT64, &v, sizeof v, static_cast<ISC_SHORT>(-decimal.Places));
        return;
    }
    const int kind = value.typeId();
    const bool number = kind == QMetaType::LongLong || kind == QMetaType::Int || kind == QMetaType::Double ||
                        kind == QMetaType::Bool;
    switch (type) {
    case SQL_BLOB: {
        // The blob is written in the given transaction before the statement runs, and a text
        // blob's subtype 1 selects the UTF8 parameters in WriteBlob.
        const ISC_QUAD id = FData->WriteBlob(textOf(value), slot.SubType == 1, transaction);
        put(SQL_BLOB, &id, sizeof id);
        var.sqlsubtype = slot.SubType;
        return;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        if (kind == QMetaType::Double) {
            const double v = value.toDouble();
            put(SQL_DOUBLE, &v, sizeof v);
            return;
        }
        if (number) {
            const ISC_INT64 v = value.toLongLong();
            put(SQL_INT64, &v, sizeof v);
            return;
        }
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        // The number is a TDateTime: 1.5 gives date 15019 and time 432000000, and a DATE or TIME
        // column takes only its part.
        if (kind == QMetaType::Double || kind == QMetaType::LongLong) {
            ISC_TIMESTAMP v{};
            SplitDateTime(value.toDouble(), v.timestamp_date, v.timestamp_time);
            if (type == SQL_TIMESTAMP)
                put(SQL_TIMESTAMP, &v, sizeof v);
            else if (type == SQL_TYPE_DATE)
                put(SQL_TYPE_DATE, &v.timestamp_date, sizeof v.timestamp_date);
            else
                put(SQL_TYPE_TIME, &v.timestamp_time, sizeof v.timestamp_time);
            return;
        }
        break;
    case SQL_BOOLEAN:
        if (number) {
            const FB_BOOLEAN v = value.toBool() ? FB_TRUE : FB_FALSE;
            put(SQL_BOOLEAN, &v, sizeof v);
            return;
        }
        break;
    default:
        break;
    }
    putText(textOf(value));
}

// Closes any earlier cursor first. With no parameters the library gets no input descriptor. Only a
// select leaves a cursor open for Fetch.
void TFbStatement::Execute(TFbHandle transaction)
{
    CloseCursor();
    ISC_STATUS_ARRAY status{};
    FB_API_HANDLE txn = transaction;
    XSQLDA* in = FData->InSlots.empty() ? nullptr : FData->In.get();
    ISC_STATUS rc = 0;
    if (ReturnsRows() || FData->OutSlots.empty())
        rc = isc_dsql_execute(status, &txn, FData->Handle(), SQL_DIALECT_V6, in);
    else // a procedure or a RETURNING clause: one row, given back at once
        rc = isc_dsql_execute2(status, &txn, FData->Handle(), SQL_DIALECT_V6, in, FData->Out.get());
    if (rc)
        throw FbError(status);
    FData->CursorOpen = ReturnsRows();
}

// 100 means the cursor has no more rows. On an error the message is taken before the cursor is
// closed, because closing reuses the status vector. Each column is read in the transaction passed,
// which blob columns need.
bool TFbStatement::Fetch(std::vector<QVariant>& row, TFbHandle transaction)
{
    if (!FData->CursorOpen)
        return false;
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS rc = isc_dsql_fetch(status, FData->Handle(), SQL_DIALECT_V6, FData->Out.get());
    if (rc == 100) {
        CloseCursor();
        return false;
    }
    if (rc) {
        EDatabaseError error = FbError(status);
        CloseCursor();
        throw error;
    }
    row.resize(FData->Fields.size());
    for (size_t i = 0; i < FData->Fields.size(); ++i)
        row[i] = FData->Read(static_cast<int>(i), transaction);
    return true;
}

// The flag is cleared before the call, so a failing close is never tried again. DSQL_close keeps
// the prepared statement for the next Execute.
void TFbStatement::CloseCursor()
{
    if (!FData->CursorOpen)
        return;
    FData->CursorOpen = false;
    ISC_STATUS_ARRAY status{};
    isc_dsql_free_statement(status, FData->Handle(), DSQL_close);
}

// The answer is the records item with its 2-byte length, then sub-items of an item byte, a 2-byte
// length and a value; p starts past that first header. Insert, update and delete counts are
// summed, and the select count is left out: 2 inserts and 3 updates give 5. Parsing stops at
// isc_info_end or when an item would run past the buffer.
qint64 TFbStatement::RowsChanged()
{
    const char items[] = {isc_info_sql_records};
    char buffer[64] = {};
    ISC_STATUS_ARRAY status{};
    if (isc_dsql_sql_info(status, FData->Handle(), sizeof items, items, sizeof buffer, buffer))
        throw FbError(status);
    if (buffer[0] != isc_info_sql_records)
        return 0;
    qint64 rows = 0;
    const char* p = buffer + 3;
    const char* end = buffer + sizeof buffer;
    while (p + 3 <= end && *p != isc_info_end) {
        const char item = *p;
        const short length = static_cast<short>(isc_vax_integer(p + 1, 2));
        if (p + 3 + length > end)
            break;
        const qint64 count = isc_vax_integer(p + 3, length);
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            rows += count;
        p += 3 + length;
    }
    return rows;
}
