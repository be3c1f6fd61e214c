// Helpers the writer tests share: pictures from a formula, reading a saved set back, the bytes a
// writer puts out, a file-size limit that fails writes as a full disk would, and the system
// Python as a checker.
#pragma once

#include "data/ChannelChooser.h"
#include "data/BinaryOutput.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <QBuffer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>

// A picture of `cols` x `rows` whose value at (r, c) is value(r, c), with its extremes found.
template<typename F> std::unique_ptr<TSXMPicture> makePicture(int cols, int rows, F value)
{
    auto pic = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(pic->SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pic->Rows[r][c] = value(r, c);
    pic->FindMinMax();
    return pic;
}

// Reads a saved Quelnor header set back with the program's own reader.
struct ReadBack
{
    ImageDocument doc;
    ScopedScriptedDialogs dialogs;
    bool aborted = true;

    explicit ReadBack(const QString &header)
    {
        AllChannelsChooser all;
        aborted = LoadQuelnorFiles({header}, doc, all);
    }
    const TSXMPicture *picture() const { return doc.picture(0, 0); }
};

// The read picture has the written one's size and every value within `tolerance` of it.
inline void expectValuesClose(const TSXMPicture &written, const TSXMPicture &read, double tolerance)
{
    ASSERT_EQ(read.XPixel, written.XPixel);
    ASSERT_EQ(read.YPixel, written.YPixel);
    for (int r = 0; r < written.YPixel; ++r)
        for (int c = 0; c < written.XPixel; ++c)
            ASSERT_NEAR(read.Rows[r][c], written.Rows[r][c], tolerance) << r << "," << c;
}

// The bytes `write` puts out through an output buffer of `bufferBytes`; its result goes to
// `result` when given.
template<typename Write>
QByteArray bytesWrittenBy(Write write, WriteResult *result = nullptr,
                          std::size_t bufferBytes = 1 << 20)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    LittleEndianOutput out(buffer, bufferBytes);
    const WriteResult r = write(out);
    out.flush();
    if (result)
        *result = r;
    return buffer.data();
}

// Makes writes beyond `bytes` bytes fail with EFBIG for the guard's lifetime, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

// True when the system Python can import `module`.
inline bool systemPythonHas(const QString &module)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import " + module});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0;
}

// Interop tests skip with a reason when the system Python lacks the Debian `package`'s module.
#define SKIP_WITHOUT_PYTHON_MODULE(module, package)                                                \
    do {                                                                                           \
        if (!systemPythonHas(module))                                                              \
            GTEST_SKIP() << "needs /usr/bin/python3 with " << (package)                            \
                         << " (scripts/install-deps installs it)";                                 \
    } while (0)

// What a check script run by the system Python gave.
struct PythonRun
{
    bool finished = false; // within the time limit
    int exitCode = -1;
    QByteArray output; // standard output, trimmed
    std::string errors; // standard error, for failure messages
};

// Runs `script` with `arguments` under the system Python, a minute at most.
inline PythonRun runSystemPython(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList {"-c", script} + arguments);
    PythonRun run;
    run.finished = python.waitForFinished(60000);
    run.exitCode = python.exitCode();
    run.output = python.readAllStandardOutput().trimmed();
    run.errors = python.readAllStandardError().toStdString();
    return run;
}
