// Tests of the picture files File > Save As writes (bitmap, JPEG): a file the disk cannot take
// whole leaves the earlier one as it was.
#include "shell/FileCommands.h"

#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

// A disk that fills up in the picture: the save fails with a message naming the file, and the
// earlier file stays with nothing beside it; with room again the picture is written.
TEST(SaveImageFile, FullDiskKeepsTheEarlierFile)
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    for (const char *format : {"BMP", "JPEG"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("picture");
        writeFile(path, "earlier picture");
        ScopedScriptedDialogs dialogs;
        {
            FileSizeLimit disk(200);
            EXPECT_FALSE(saveImageFile(image, path, format)) << format;
        }
        EXPECT_EQ(readFile(path), "earlier picture") << format;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"picture"})
            << format;
        ASSERT_EQ(dialogs.texts().size(), 1) << format;
        EXPECT_TRUE(dialogs.texts()[0].startsWith("Could not write " + path)) << format;
        EXPECT_TRUE(saveImageFile(image, path, format)) << format;
        EXPECT_EQ(QImage(path, format).size(), image.size()) << format;
    }
}
