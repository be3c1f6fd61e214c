// The licence window: the program's licence text in a read-only memo.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TLicenseForm : public QWidget
{
    Q_OBJECT

public:
    explicit TLicenseForm(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;

    static QString licenseText();
};
