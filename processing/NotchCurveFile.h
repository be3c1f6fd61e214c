// The notch filter's curve file: the shown curves as columns of 22-character numbers.
#pragma once

#include <QString>
#include <vector>

// Writes one line per entry of the first column: the values of every column at that row in the
// 22-character default scientific text, separated by TAB and ended by CR LF. The file is written
// whole or not at all: false (nothing changed on disk) when a column holds fewer entries than the
// first, when there is no column, or when the file cannot be written.
bool writeCurveFile(const QString &path, const std::vector<const std::vector<double> *> &columns);

// The file name the save dialog proposes for a window caption: the caption up to its first ".".
QString curveFileProposal(const QString &caption);
