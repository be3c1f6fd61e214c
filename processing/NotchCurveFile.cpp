// The notch filter's curve file.
#include "processing/NotchCurveFile.h"

#include "platform/PascalText.h"
#include "platform/SaveFile.h"

bool writeCurveFile(const QString &path, const std::vector<const std::vector<double> *> &columns)
{
    if (columns.empty())
        return false;
    // The row count comes from the first column: longer columns are cut at that length, and a
    // shorter one makes the write fail.
    const std::size_t rows = columns.front()->size();
    for (const std::vector<double> *column : columns) {
        if (column->size() < rows)
            return false;
    }
    QByteArray text;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                text += '\t';
            text += formatDefaultScientific((*columns[c])[i]).toLatin1();
        }
        // CR LF ends every row, the last one included.
        text += "\r\n";
    }
    return saveWhole(path, text);
}

QString curveFileProposal(const QString &caption)
{
    // Example: a caption of "scan.001.sxm" proposes "scan", and a caption with no dot is proposed
    // whole.
    const qsizetype dot = caption.indexOf('.');
    return dot < 0 ? caption : caption.left(dot);
}
