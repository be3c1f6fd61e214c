// Pixel-by-pixel arithmetic between two pictures of equal size: sum with a factor, difference,
// product, quotient, magnitude and phase, with the unit of each result.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <optional>

class TSXMPicture;

// In the order of the operation list; the index is what the settings store.
enum class ArithOperation { Add, Subtract, Multiply, Divide, Magnitude, Phase };

// The texts of the operation list, in enum order: "+", "-", "*", "/", "R", "Phi".
const QStringList &arithOperationTexts();
std::optional<ArithOperation> arithOperationFromText(const QString &text);
// The operation at a list index as a settings file may hold it: out-of-range indices give "+".
ArithOperation arithOperationAt(int index);

struct ArithParams
{
    ArithOperation operation = ArithOperation::Add;
    double Multiplier = 1; // factor of the right operand in "+"
    double PhiOffset = 0; // degrees added by "Phi" before the result is wrapped once
};

// The unit of the result from the operands' units (compared exactly): "+" and "-" keep the left
// unit, "*" joins both with a blank, "/" gives none for equal units and "l/r" otherwise, "R"
// keeps a common unit only, "Phi" is in degrees.
QString arithmeticUnit(ArithOperation operation, const QString &left, const QString &right);

// The message for operands of different size, naming both sizes (columns x rows); empty when
// the sizes agree.
QString pictureSizeMismatchMessage(const TSXMPicture &left, const TSXMPicture &right);

// result := left (op) right for every pixel, then its ZMin/ZMax, the left operand's ScanPara and
// the unit of arithmeticUnit. Both operands must hold data of the same size (otherwise the
// result is a failure carrying the size message and `result` is untouched). Where the divisor of
// "/" is 0 the result is 0; "Phi" is atan2(left, right) in degrees plus PhiOffset, brought once
// into -180..180. `result` keeps its buffer when it already has the size. A failed sizing of the
// result (failing with the picture's message) or a cancel leaves `result` unusable.
EngineResult CalculateArithmetic(const TSXMPicture &left, const TSXMPicture &right,
                                 const ArithParams &params, TSXMPicture &result,
                                 Progress &progress);

// The scroll bar of the factor, centred on a factor: integer bounds `reach` either side of the
// rounded factor. Factors beyond what an int scroll bar holds are clamped so that both bounds
// stay representable; NaN centres on 0.
struct MultiplierScrollRange
{
    int minimum = 0;
    int maximum = 0;
    int position = 0;
};
MultiplierScrollRange centeredMultiplierRange(double multiplier, int reach);
