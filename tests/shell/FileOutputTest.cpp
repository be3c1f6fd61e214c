// Tests of the ASCII table export, the save-dialog names and the printed rectangle.
#include "shell/FileOutput.h"

#include "TestUtil.h"
#include "data/Picture.h"
#include "platform/PascalText.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Formats through the fixed-buffer routine, which fills the 40-character array and returns how
// many characters it used, so the QString takes exactly those characters and needs no terminator.
QString fastText(double x)
{
    char text[40];
    return QString::fromLatin1(text, formatGeneral15(x, text));
}

// Fills a cols by rows picture in row order, value r * cols + c at row r and column c (for 3 x 2,
// the 5 sits at row 1, column 1), and returns the bytes writeAsciiTable produced in memory; values
// must hold at least cols * rows numbers.
QByteArray tableOf(int cols, int rows, const std::vector<double> &values)
{
    TSXMPicture p;
    EXPECT_TRUE(p.SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            p.Rows[r][c] = values[std::size_t(r * cols + c)];
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives only inside this block, so whatever it does at its end has happened
        // before buffer.data() is read.
        LittleEndianOutput out(buffer);
        EXPECT_TRUE(writeAsciiTable(p, out));
    }
    return buffer.data();
}

} // namespace

TEST(FileOutput, NumberTextMatchesTheGeneralFormat)
{
    // Fixed cases near the places where exponent form may start (1e-6, 1e-5, 1e15, 1.5e15), values
    // whose 15th digit decides the text (1/3, 2/3, 99999999999999.95, 0.30000000000000004), the
    // extremes of double, a subnormal, NaN, both infinities and both zeros.
    const double fixed[] = {0.5,
                            -2,
                            1e-6,
                            0.000123456,
                            1e-5,
                            123456789012345.0,
                            1e15,
                            1.5e15,
                            -0.1,
                            1.0 / 3,
                            2.0 / 3,
                            99999999999999.95,
                            0.30000000000000004,
                            1e300,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            1234.5,
                            100,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0.0,
                            -0.0};
    for (double x : fixed)
        EXPECT_EQ(fastText(x), formatGeneral(x)) << formatGeneral(x, 17).toStdString();
    // The fixed seed gives the same 20000 values on every run, so a failure can be repeated.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    for (int i = 0; i < 20000; ++i) {
        // A mantissa in [-10, 10) times 10 to a power in [-40, 40] spreads the values over about
        // 80 decades and both signs.
        const double x = mantissa(random) * std::pow(10.0, exponent(random));
        // ASSERT stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(fastText(x), formatGeneral(x)) << formatGeneral(x, 17).toStdString();
    }
}

TEST(FileOutput, AsciiTableLayout)
{
    // Cells are split by a tab, and every row, the last one too, ends with CR LF.
    EXPECT_EQ(tableOf(3, 2, {1, 2, 3, 4, 5, 6}), QByteArray("1\t2\t3\r\n4\t5\t6\r\n"));
    // A millionth is written as 1E-6, with a capital E and an unpadded exponent.
    EXPECT_EQ(tableOf(1, 3, {0.5, -2, 0.000001}), QByteArray("0.5\r\n-2\r\n1E-6\r\n"));
}

TEST(FileOutput, AsciiExportReportsWriteFailures)
{
    TSXMPicture p;
    ASSERT_TRUE(p.SetPictureSize(2, 2));
    // The folder does not exist, so the file cannot be made; the failure must come back as ok
    // false with a message for the user.
    const WriteResult result = exportAsciiTable(p, "/nonexistent-folder/out.dat");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.isEmpty());
}

TEST(FileOutput, SaveDialogNames)
{
    // An existing extension is replaced, a name without one gets the new one appended, and the
    // extension keeps the case it was given.
    EXPECT_EQ(withExtension("scan.jpg", ".jpeg"), "scan.jpeg");
    EXPECT_EQ(withExtension("scan.bmp", ".txt"), "scan.txt");
    EXPECT_EQ(withExtension("out", ".StL"), "out.StL");
}

TEST(FileOutput, PrintRectangleIsFiveFoldOrFitsThePage)
{
    // A 100 x 50 image printed five-fold is 500 x 250, which fits the 4000 x 6000 page, placed 10
    // in from the top left.
    EXPECT_EQ(printRectangle({100, 50}, {4000, 6000}), QRect(10, 10, 500, 250));
    // Too large for five-fold: the largest size that keeps the shape and fits.
    const QRect fitted = printRectangle({1000, 500}, {4010, 6000});
    // Five-fold 1000 x 500 would be 5000 wide; the 4010 page less the 10 offset leaves 4000, and
    // the 2:1 shape makes that 2000 high.
    EXPECT_EQ(fitted, QRect(10, 10, 4000, 2000));
    const QRect tall = printRectangle({100, 1000}, {4000, 2010});
    // Here the height limits: 2010 less the 10 offset leaves 2000 high, and the 1:10 shape gives
    // 200 wide.
    EXPECT_EQ(tall, QRect(10, 10, 200, 2000));
    // An image with no width gives a null rectangle.
    EXPECT_TRUE(printRectangle({0, 10}, {100, 100}).isNull());
}

TEST(FileOutputInterop, AsciiExportReadsBackWithNumpy)
{
    // Runs only where python with numpy is present; otherwise the case is skipped.
    SKIP_WITHOUT_PYTHON_MODULE("numpy", "python3-numpy");
    TSXMPicture p;
    ASSERT_TRUE(p.SetPictureSize(4, 3));
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1e-3, 1e6);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            p.Rows[r][c] = value(random) * (c == 1 ? 1e-9 : 1);
    QTemporaryDir dir;
    const QString file = dir.filePath("table.dat");
    ASSERT_TRUE(exportAsciiTable(p, file).ok);
    const CheckerRun python
        = runSystemPython("import sys, numpy as np\n"
                          "a = np.loadtxt(sys.argv[1], delimiter='\\t', ndmin=2)\n"
                          "print(a.shape[0], a.shape[1])\n"
                          "print(' '.join(repr(float(x)) for x in a.ravel()))\n",
                          {file});
    ASSERT_TRUE(python.finished);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    const QStringList lines = QString::fromLatin1(python.output).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "3 4");
    const QStringList numbers = lines[1].split(' ');
    ASSERT_EQ(numbers.size(), 12);
    for (int i = 0; i < 12; ++i) {
        // values() is taken in the same row order as numpy's ravel, which the index-by-index
        // comparison relies on.
        const double expected = p.values()[i];
        // 15 significant digits are written.
        EXPECT_NEAR(parseDouble(numbers[i]).value(), expected, std::fabs(expected) * 1e-14) << i;
    }
}
