// Unit-cell engines, part four: a new cell taken from the found lattice and the cell averaged
// over every match.
#pragma once

#include "analysis/UnitCell.h"
#include "analysis/UnitCellMatch.h"

#include <QString>
#include <cstdint>
#include <vector>

class TSXMPicture;

// The corners a lattice gives: P1 on the start match, P2 on its +a neighbour, P3 on that one's
// +b neighbour, each at its overlay point (Round(X), YPixel - 1 - Round(Y)) moved by `shift`
// (where the found-grid overlay draws them).
struct NewCellCorners
{
    CellCorners corners;
    bool moved = false; // false: no start match or no +a neighbour; corners unchanged
    bool complete = false; // P3 found too: all three moved by `shift` and the cell can be rebuilt
};
// Without the +b neighbour only P1 and P2 move, unshifted, and the cell is not rebuilt.
NewCellCorners newCellFromLattice(const std::vector<TCell> &matches, int32_t startMatch,
                                  const CellCorners &current, int32_t rows, CellPoint shift);

// Where the averaged cell is restricted to the cell outline: element (u, v) of the average is
// overlay point (origin.x + u, origin.y - v) of `mask`.
struct AverageRestriction
{
    const CellMask *mask = nullptr; // null: no restriction (every element counts as inside)
    CellPoint origin;
};

struct AverageResult
{
    int32_t MinCount = 0; // smallest count above 0 (the largest when none)
    int32_t MaxCount = 0;
    QString Refusal; // the picture's message when the average could not be sized
};

// Averages the source in a (2r + 1)^2 window around every match (window shifted by `offset`,
// data coordinates; values through single precision), keeps the elements inside the restriction,
// takes their mean off (elements inside that no window reached become -mean, outside ones 0),
// and writes the result into `average` ((2r + 1)^2) and the middle of `cellPicture` (rows
// YPixel div 2 - r .., columns XPixel div 2 - r ..; what lies outside it is left out).
AverageResult AverageUnitCell(const TSXMPicture &source, const std::vector<TCell> &matches,
                              int32_t radius, CellPoint offset, const AverageRestriction &restriction,
                              TSXMPicture &average, TSXMPicture &cellPicture);
