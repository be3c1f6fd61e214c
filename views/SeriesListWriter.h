// The series list (.lst) the movie maker saves: the header file of the series, then the data file
// of every frame in order, read back by the series reader.
#pragma once

#include "data/BinaryOutput.h"

#include <QString>
#include <QStringList>

// Writes `headerFile` and `dataFiles` one a line, each line ended by CR LF, UTF-8 without a
// byte-order mark, replacing `fileName` only once it is written whole. A name holding a line
// break is refused (it would split into two entries) and nothing is written.
WriteResult writeSeriesList(const QString &fileName, const QString &headerFile,
                            const QStringList &dataFiles);
