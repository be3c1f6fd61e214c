// How GoogleTest prints Qt's values in a failed check: strings as quoted text and geometry as
// numbers, not as the bytes of the object. tests/CMakeLists.txt has every test source include
// this first, so that a value prints alike wherever it is compared.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>

// In double quotes, UTF-8 as it is; quotes, backslashes and control characters escaped (the
// program's messages hold CRs).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"';
    for (const char c : text.toStdString()) {
        switch (c) {
        case '"':
            *out << "\\\"";
            break;
        case '\\':
            *out << "\\\\";
            break;
        case '\r':
            *out << "\\r";
            break;
        case '\n':
            *out << "\\n";
            break;
        case '\t':
            *out << "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                *out << "\\x" << std::hex << int(c) << std::dec;
            else
                *out << c;
        }
    }
    *out << '"';
}

// { "first", "second" }, as GoogleTest prints a list of standard strings.
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << "{";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i == 0 ? " " : ", ");
        PrintTo(texts[i], out);
    }
    *out << (texts.isEmpty() ? "}" : " }");
}

inline void PrintTo(const QPoint &point, std::ostream *out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

inline void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << "x" << size.height();
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << rect.width() << "x" << rect.height() << " at ";
    PrintTo(rect.topLeft(), out);
}
