// Writing and reading the lines of the FFT mask script.
#include "processing/FFTMaskScript.h"

#include <QStringList>
#include <optional>

namespace {

// Pairs each mask kind with its script keyword; every keyword appears twice, once for the low-pass
// and once for the high-pass kind, so the keyword alone does not fix the kind.
struct KindName
{
    MaskKind kind;
    const char *keyword;
};

// The keyword of each kind; hp tells the high-pass partner from the low-pass one.
constexpr KindName kindNames[] = {
    {MaskKind::CCircleLP, "CCircle"},   {MaskKind::CCircleHP, "CCircle"},
    {MaskKind::NCCircleLP, "NCCircle"}, {MaskKind::NCCircleHP, "NCCircle"},
    {MaskKind::CRectLP, "CRect"},       {MaskKind::CRectHP, "CRect"},
    {MaskKind::NCRectLP, "NCRect"},     {MaskKind::NCRectHP, "NCRect"},
};

// Returns the keyword of the first entry with this kind; the empty text comes back only for a
// value that is not in the table.
QString keywordOf(MaskKind kind)
{
    for (const KindName &entry : kindNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.keyword);
    }
    return {};
}

// A kind matches only when both the keyword and the hp flag agree, so "CRect" with highPass true
// gives CRectHP. The comparison is case-sensitive, and an unknown keyword gives nullopt.
std::optional<MaskKind> kindOf(const QString &keyword, bool highPass)
{
    for (const KindName &entry : kindNames) {
        if (keyword == QLatin1String(entry.keyword) && isHighPassMask(entry.kind) == highPass)
            return entry.kind;
    }
    return std::nullopt;
}

// The number tells which field of the line was missing: 1 keyword, 2 hp, 3 filter, 4 order, 5
// onward geometry.
QString readingError(int number)
{
    return QStringLiteral("An error occured while reading file - %1").arg(number);
}

QString castingError(const char *name)
{
    return QStringLiteral("An error occured while casting %1 to int.").arg(QLatin1String(name));
}

// A decimal integer with an optional sign and nothing else, within 32 bits.
std::optional<int32_t> scriptInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // These checks reject a field with a blank at either end, such as " 12", whatever toInt itself
    // would accept.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

// Cuts the fields of a line one after the other. A field that must end with a blank ends at the
// next one; the last field of a line takes the rest (at most 100000 characters).
class FieldCursor
{
public:
    explicit FieldCursor(const QString &line) : line_(line) { }

    // With no blank left, the cursor does not move. Two blanks in a row give an empty field, which
    // then fails as no integer.
    std::optional<QString> untilBlank()
    {
        const qsizetype blank = line_.indexOf(QLatin1Char(' '), position_);
        if (blank < 0)
            return std::nullopt;
        QString field = line_.mid(position_, blank - position_);
        position_ = blank + 1;
        return field;
    }

    // At the end of the line this is the empty text. A last field that is absent therefore gives a
    // casting error, not a reading error.
    QString rest() const { return line_.mid(position_, 100000); }

private:
    // Holds only a reference, so the cursor must not outlive the line it was built on.
    const QString &line_;
    qsizetype position_ = 0;
};

// One numeric field: cut (ending with a blank, or the rest of the line) and converted.
struct NumericField
{
    int readingError; // 0: the field takes the rest of the line
    const char *name; // nullptr: read but not converted
    int32_t *target;
};

// Stops at the first failing field and returns its message. Targets of the fields before it have
// already been written; the empty text means every field was read.
QString readFields(FieldCursor &cursor, std::initializer_list<NumericField> fields)
{
    for (const NumericField &field : fields) {
        QString text;
        if (field.readingError == 0) {
            text = cursor.rest();
        } else {
            const std::optional<QString> cut = cursor.untilBlank();
            if (!cut)
                return readingError(field.readingError);
            text = *cut;
        }
        // A field without a name must be present but is not parsed; these are the mirror fields.
        if (!field.name)
            continue;
        const std::optional<int32_t> value = scriptInteger(text);
        if (!value)
            return castingError(field.name);
        *field.target = *value;
    }
    return {};
}

} // namespace

// Negating in 64 bits keeps the mirror fields right even for the lowest 32-bit value. For example,
// NCCircle low pass, filter 1, order 0, centre (5, -3) and radius 4 gives "NCCircle 0 1 0 5 -3 4
// -5 3".
QString RecordMaskLine(const FFTMask &mask)
{
    QStringList fields {keywordOf(mask.Kind), QString::number(isHighPassMask(mask.Kind) ? 1 : 0),
                        QString::number(mask.Filter), QString::number(mask.Order)};
    const auto add = [&fields](int64_t value) { fields << QString::number(value); };
    if (isCircleMask(mask.Kind)) {
        add(mask.MaskCenterX);
        add(mask.MaskCenterY);
        add(mask.MaskRadius);
        if (!isCentredMask(mask.Kind)) {
            add(-int64_t(mask.MaskCenterX));
            add(-int64_t(mask.MaskCenterY));
        }
    } else {
        const TMaskRect &r = mask.MaskRect;
        for (int32_t value : {r.x1, r.y1, r.x2, r.y2})
            add(value);
        if (!isCentredMask(mask.Kind)) {
            for (int32_t value : {r.x1, r.y1, r.x2, r.y2})
                add(-int64_t(value));
        }
    }
    return fields.join(QLatin1Char(' '));
}

QString ReadMaskLine(const QString &line, FFTMask &mask)
{
    FieldCursor cursor(line);
    const std::optional<QString> keyword = cursor.untilBlank();
    if (!keyword)
        return readingError(1);
    const std::optional<QString> hp = cursor.untilBlank();
    if (!hp)
        return readingError(2);
    // Any hp text other than "0" counts as high pass, "2" included.
    const std::optional<MaskKind> kind = kindOf(*keyword, *hp != QLatin1String("0"));
    // The kind is set before filter and order are read, so a later error still leaves the new kind
    // in `mask`.
    if (kind)
        mask.Kind = *kind;
    if (QString error
        = readFields(cursor, {{3, "sFilter", &mask.Filter}, {4, "sOrder", &mask.Order}});
        !error.isEmpty())
        return error;
    // An unknown keyword still reads filter and order, then stops with no error and no geometry.
    if (!kind)
        return {};
    int32_t unused = 0;
    const bool centred = isCentredMask(*kind);
    if (isCircleMask(*kind)) {
        // The radius of a centred circle is the last field and takes the rest of the line.
        if (centred)
            return readFields(cursor,
                              {{5, "MaskMidX", &mask.MaskCenterX},
                               {6, "MaskMidY", &mask.MaskCenterY},
                               {0, "MaskRadius", &mask.MaskRadius}});
        // The two mirror fields must be present for a not-centred circle, but their values are
        // ignored.
        return readFields(cursor,
                          {{5, "MaskMidX", &mask.MaskCenterX},
                           {6, "MaskMidY", &mask.MaskCenterY},
                           {7, "MaskRadius", &mask.MaskRadius},
                           {8, nullptr, &unused},
                           {0, nullptr, &unused}});
    }
    TMaskRect &r = mask.MaskRect;
    if (centred)
        return readFields(cursor,
                          {{9, "MaskEdgeX", &r.x1},
                           {10, "MaskEdgeY", &r.y1},
                           {11, "MaskEdge2X", &r.x2},
                           {0, "MaskEdge2Y", &r.y2}});
    return readFields(cursor,
                      {{9, "MaskEdgeX", &r.x1},
                       {10, "MaskEdgeY", &r.y1},
                       {11, "MaskEdge2X", &r.x2},
                       {12, "MaskEdge2Y", &r.y2},
                       {13, nullptr, &unused},
                       {14, nullptr, &unused},
                       {15, nullptr, &unused},
                       {0, nullptr, &unused}});
}
