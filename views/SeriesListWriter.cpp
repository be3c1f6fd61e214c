// Series list writer: refuses names that cannot stand on one line, then writes atomically.
#include "views/SeriesListWriter.h"

namespace {

// Either CR or LF alone would split the name into two list entries, so both are checked.
bool holdsLineBreak(const QString &name)
{
    return name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'));
}

} // namespace

WriteResult writeSeriesList(const QString &fileName, const QString &headerFile,
                            const QStringList &dataFiles)
{
    // Every name, header included, is checked before anything is written, so a refusal leaves the
    // existing file untouched.
    const QStringList lines = QStringList {headerFile} + dataFiles;
    // The quoted name in the message has its breaks turned into blanks so the message stays on one
    // line.
    for (const QString &line : lines)
        if (holdsLineBreak(line))
            return WriteResult::failure(
                QStringLiteral("The file name \"%1\" holds a line break; the list cannot be "
                               "saved.")
                    .arg(QString(line).replace(QLatin1Char('\r'), QLatin1Char(' '))
                             .replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return saveFileAtomically(fileName, [&lines](LittleEndianOutput &out) {
        for (const QString &line : lines) {
            const QByteArray bytes = line.toUtf8() + "\r\n";
            out.putBytes(bytes.constData(), size_t(bytes.size()));
        }
        // False from here reports a failed write to saveFileAtomically.
        return !out.failed();
    });
}
