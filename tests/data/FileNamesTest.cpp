// File names for the dialogs and the settings: folders with their separator, names without their
// extension.
#include "data/FileNames.h"

#include <gtest/gtest.h>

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
