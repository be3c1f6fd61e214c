// The licence window.
#include "shell/LicenseForm.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

// Builds a window of its own (Qt::Window, even with a parent) that holds one read-only memo
// showing licenseText, stretched by the layout to fill it.
TLicenseForm::TLicenseForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("LicenseForm");
    // The window deletes itself when closed, so License1Click can create a new one with new on
    // each click without freeing it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("License");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // Plain text shows the quotes and line breaks literally; no rich-text markup is interpreted.
    Memo1->setPlainText(licenseText());
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    resize(560, 420);
}

// Static, so the text can be had without building a window.
QString TLicenseForm::licenseText()
{
    // The project has not chosen its licence yet; this text says only what holds regardless.
    return QStringLiteral(
        "Vovizid - viewing and processing of scanning-probe microscope data\n"
        "\n"
        "This program is provided \"as is\", without warranty of any kind, express or implied, "
        "including but not limited to the warranties of merchantability, fitness for a "
        "particular purpose and noninfringement. In no event shall the authors be liable for "
        "any claim, damages or other liability arising from the use of the program.\n"
        "\n"
        "The terms under which you may copy and redistribute the program are those of the "
        "licence distributed with your copy.\n");
}
