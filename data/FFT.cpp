// Radix-2 complex FFT of one line and the centred 2-D FFT built on it: the checks and messages,
// the per-size tables and the per-thread work array, and the choice of the passes
// (FFTStages.h) compiled for the widest instruction set the processor has.
#include "data/FFT.h"
#include "data/FFTKernels.h"

#include "platform/LargeBlock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int maximumLog2 = 30;

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int log2Of(int32_t n)
{
    int k = 0;
    while ((int32_t(1) << k) < n)
        ++k;
    return k;
}

// Twiddle factors and the bit-reversal permutation of one line length. The factors of the stage
// with half-width h are w_k = exp(i·pi·k/h), k = 0..h-1, stored from index h - 1 on, so each stage
// reads its factors contiguously.
struct SizeTables
{
    std::vector<double> cosine;
    std::vector<double> sine;
    std::vector<int32_t> reversed;
};

std::unique_ptr<SizeTables> makeTables(int32_t n)
{
    auto tables = std::make_unique<SizeTables>();
    tables->cosine.resize(std::max<int32_t>(n - 1, 1));
    tables->sine.resize(std::max<int32_t>(n - 1, 1));
    for (int32_t half = 1; half < n; half *= 2) {
        for (int32_t k = 0; k < half; ++k) {
            const double angle = std::numbers::pi * k / half;
            tables->cosine[half - 1 + k] = std::cos(angle);
            tables->sine[half - 1 + k] = std::sin(angle);
        }
    }
    const int bits = log2Of(n);
    tables->reversed.resize(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        tables->reversed[i] = r;
    }
    return tables;
}

std::unique_ptr<SizeTables> &cachedTables(int32_t n)
{
    thread_local std::unique_ptr<SizeTables> cache[maximumLog2 + 1];
    return cache[log2Of(n)];
}

// Tables are built once per size and thread, on first use.
const SizeTables &tablesFor(int32_t n)
{
    std::unique_ptr<SizeTables> &entry = cachedTables(n);
    if (!entry)
        entry = makeTables(n);
    return *entry;
}

std::size_t tableBytes(int32_t n)
{
    return cachedTables(n) ? 0 : std::size_t(n) * (2 * sizeof(double) + sizeof(int32_t));
}

// The work array of one thread; it only grows. Its contents need no initial values.
struct WorkBuffer
{
    LargeBlock block;
    std::size_t doubles = 0;

    double *data() const { return static_cast<double *>(block.get()); }
    void reserve(std::size_t count)
    {
        if (doubles < count) {
            block.reset();
            doubles = 0;
            block = allocateLargeBlock(count * sizeof(double));
            doubles = count;
        }
    }
};

WorkBuffer &workBuffer()
{
    thread_local WorkBuffer buffer;
    return buffer;
}

FFTLineTables lineTables(int32_t n)
{
    const SizeTables &tables = tablesFor(n);
    return {n, tables.cosine.data(), tables.sine.data(), tables.reversed.data()};
}

// Builds the tables of the line lengths `sizes` and grows the work buffer a transform needs before
// any value changes, so that running out of memory leaves the caller's data as it was. False when
// memory ran out.
bool prepareStorage(std::initializer_list<int32_t> sizes, std::size_t workDoubles)
{
    // Asked only when something must be allocated: the check reads the system's memory figures.
    std::size_t newBytes = workBuffer().doubles < workDoubles ? workDoubles * sizeof(double) : 0;
    std::vector<int32_t> counted;
    for (int32_t n : sizes) {
        if (std::find(counted.begin(), counted.end(), n) == counted.end()) {
            newBytes += tableBytes(n);
            counted.push_back(n);
        }
    }
    if (newBytes > 0 && !fitsInMemory(newBytes))
        return false;
    try {
        for (int32_t n : sizes)
            tablesFor(n);
        workBuffer().reserve(workDoubles);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

std::atomic<const FFTKernelSet *> chosenKernels {nullptr};

// The first size that is no power of two, Cols before Rows.
std::optional<int32_t> unsupportedSize(int32_t cols, int32_t rows)
{
    if (!isPowerOfTwo(cols))
        return cols;
    if (!isPowerOfTwo(rows))
        return rows;
    return std::nullopt;
}

bool rowsPresent(const double *const *rowTable, int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r) {
        if (!rowTable[r])
            return false;
    }
    return true;
}

EngineResult creationError()
{
    return EngineResult::failure(QStringLiteral("An error occured while creating FFT!"));
}

EngineResult unsupportedSizeError(int32_t size)
{
    return EngineResult::failure(QStringLiteral("FFT of %1 pixel not supported!").arg(size));
}

// Everything the real-input transforms check before they touch a value; success when they may
// run.
EngineResult checkRealCall(const double *const *pictureRows, double *const *reRows,
                           double *const *imRows, int32_t cols, int32_t rows)
{
    if (!pictureRows || !reRows || !imRows)
        return creationError();
    if (const std::optional<int32_t> size = unsupportedSize(cols, rows))
        return unsupportedSizeError(*size);
    if (!rowsPresent(pictureRows, rows) || !rowsPresent(reRows, rows) || !rowsPresent(imRows, rows))
        return creationError();
    if (!prepareStorage({std::max(cols / 2, 1), cols, rows},
                        activeFFTKernels().realWorkDoubles(cols, rows)))
        return creationError();
    return EngineResult::success();
}

} // namespace

std::vector<const FFTKernelSet *> supportedFFTKernels()
{
    __builtin_cpu_init();
    std::vector<const FFTKernelSet *> sets {&baselineFFTKernels()};
    if (__builtin_cpu_supports("avx"))
        sets.push_back(&avxFFTKernels());
    if (__builtin_cpu_supports("avx512f"))
        sets.push_back(&avx512FFTKernels());
    return sets;
}

const FFTKernelSet &activeFFTKernels()
{
    const FFTKernelSet *set = chosenKernels.load(std::memory_order_acquire);
    if (!set) {
        set = supportedFFTKernels().back();
        chosenKernels.store(set, std::memory_order_release);
    }
    return *set;
}

void useFFTKernels(const FFTKernelSet &set)
{
    chosenKernels.store(&set, std::memory_order_release);
}

EngineResult FFT1D(double *Re, double *Im, int32_t N, bool Inverse)
{
    // The line transform has no messages of its own; it reports a bad call as FFT2D does rather
    // than returning the line unchanged as if it had been transformed.
    if (!Re || !Im)
        return creationError();
    if (!isPowerOfTwo(N))
        return unsupportedSizeError(N);
    const FFTKernelSet &kernels = activeFFTKernels();
    if (!prepareStorage({N}, kernels.workDoubles(N, 1)))
        return creationError();
    kernels.line(Re, Im, Inverse, lineTables(N), workBuffer().data());
    return EngineResult::success();
}

EngineResult FFT2D(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows,
                   bool Inverse)
{
    if (!ReRows || !ImRows)
        return creationError();
    if (const std::optional<int32_t> size = unsupportedSize(Cols, Rows))
        return unsupportedSizeError(*size);
    // A row table with a hole would be written through a null pointer.
    if (!rowsPresent(ReRows, Rows) || !rowsPresent(ImRows, Rows))
        return creationError();
    const FFTKernelSet &kernels = activeFFTKernels();
    if (!prepareStorage({Cols, Rows}, kernels.workDoubles(Cols, Rows)))
        return creationError();
    double *work = workBuffer().data();
    kernels.rows(ReRows, ImRows, Cols, 0, Rows, Inverse, lineTables(Cols), work);
    kernels.columns(ReRows, ImRows, Cols, Rows, 0, Cols, Inverse, lineTables(Rows), work);
    return EngineResult::success();
}

EngineResult RealFFT2D(const double *const *PictureRows, double *const *ReRows,
                       double *const *ImRows, int32_t Cols, int32_t Rows)
{
    if (EngineResult checked = checkRealCall(PictureRows, ReRows, ImRows, Cols, Rows); !checked)
        return checked;
    const FFTKernelSet &kernels = activeFFTKernels();
    double *work = workBuffer().data();
    kernels.realRows(PictureRows, ReRows, ImRows, Cols, 0, Rows, lineTables(std::max(Cols / 2, 1)),
                     lineTables(Cols), work);
    kernels.halfColumns(ReRows, ImRows, Cols, Rows, false, lineTables(Rows), work);
    return EngineResult::success();
}

EngineResult InverseRealFFT2D(double *const *ReRows, double *const *ImRows,
                              double *const *PictureRows, int32_t Cols, int32_t Rows)
{
    if (EngineResult checked = checkRealCall(PictureRows, ReRows, ImRows, Cols, Rows); !checked)
        return checked;
    const FFTKernelSet &kernels = activeFFTKernels();
    double *work = workBuffer().data();
    kernels.halfColumns(ReRows, ImRows, Cols, Rows, true, lineTables(Rows), work);
    kernels.realInverseRows(ReRows, ImRows, PictureRows, Cols, 0, Rows,
                            lineTables(std::max(Cols / 2, 1)), lineTables(Cols), work);
    return EngineResult::success();
}

void CompleteHalfSpectrumRow(double *const *ReRows, double *const *ImRows, int32_t Cols,
                             int32_t Rows, int32_t Row)
{
    // Columns past the half are the conjugates of the mirror row's columns mirrored through Cols/2.
    const int32_t mirrorRow = (Rows - Row) & (Rows - 1);
    const double *mirrorRe = ReRows[mirrorRow];
    const double *mirrorIm = ImRows[mirrorRow];
    double *re = ReRows[Row];
    double *im = ImRows[Row];
    for (int32_t c = Cols / 2 + 1; c < Cols; ++c) {
        re[c] = mirrorRe[Cols - c];
        im[c] = -mirrorIm[Cols - c];
    }
}

void CompleteHalfSpectrum(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows)
{
    for (int32_t r = 0; r < Rows; ++r)
        CompleteHalfSpectrumRow(ReRows, ImRows, Cols, Rows, r);
}

void KeepSymmetricHalf(double *const *ReRows, double *const *ImRows, int32_t Cols, int32_t Rows)
{
    const int32_t half = Cols / 2;
    // Rows r and its mirror are done together: each reads the other's right half, which no step
    // writes, and its own columns 0 and Cols/2, which are their own mirrors.
    for (int32_t r = 0; r <= Rows / 2; ++r) {
        const int32_t mirrorRow = (Rows - r) & (Rows - 1);
        double *re = ReRows[r], *im = ImRows[r];
        double *mirrorRe = ReRows[mirrorRow], *mirrorIm = ImRows[mirrorRow];
        for (int32_t c = 0; c <= half; ++c) {
            const int32_t mirrorCol = (Cols - c) & (Cols - 1);
            const double ar = re[c], ai = im[c], br = mirrorRe[mirrorCol], bi = mirrorIm[mirrorCol];
            const double cr = mirrorRe[c], ci = mirrorIm[c], dr = re[mirrorCol], di = im[mirrorCol];
            re[c] = (ar + br) * 0.5;
            im[c] = (ai - bi) * 0.5;
            mirrorRe[c] = (cr + dr) * 0.5;
            mirrorIm[c] = (ci - di) * 0.5;
        }
    }
}
