// File names for the dialogs and the settings: folders with their separator, names without their
// extension.
#include "data/FileNames.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(FileNames, FolderOfAFileEndsInOneSeparator)
{
    struct Case
    {
        QString file, folder;
    } cases[] = {
        {"/data/scan.dat", "/data/"},
        {"/a.b/c/scan", "/a.b/c/"},
        {"/scan.dat", "/"}, // the root keeps its one separator
        {"/data/sub/", "/data/sub/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(folderOf(c.file), c.folder) << c.file.toStdString();
    // A relative name is taken from the working folder.
    EXPECT_EQ(folderOf("scan.dat"), QDir::currentPath() + '/');
}

TEST(FileNames, WithoutExtensionKeepsDotsOfFolders)
{
    struct Case
    {
        QString name, base;
    } cases[] = {
        {"data.2010.txt", "data.2010"}, {"scan", "scan"}, {"/a.b/scan", "/a.b/scan"},
        {"/a.b/scan.txt", "/a.b/scan"}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withoutExtension(c.name), c.base) << c.name.toStdString();
}
