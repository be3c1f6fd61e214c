// The Rescale dialog: scan ranges, z range, units and headline of one picture of an image window.
#pragma once

#include "data/ImageDocument.h"

#include <QDialog>
#include <QPointer>

class NumericEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TMDIChild;
class TSXMPicture;

class TAxesForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAxesForm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    NumericEdit *Edit1 = nullptr; // x scan range
    NumericEdit *Edit2 = nullptr; // y scan range
    NumericEdit *Edit3 = nullptr; // z range
    QLineEdit *Edit4 = nullptr; // x unit
    QLineEdit *Edit5 = nullptr; // y unit
    QLineEdit *Edit6 = nullptr; // z unit
    QLineEdit *Edit7 = nullptr; // headline
    QPushButton *BitBtn1 = nullptr; // Cancel
    QPushButton *BitBtn2 = nullptr; // OK

    // The window whose current picture the dialog edits; FormShow binds the active window when
    // none was given. The dialog keeps the channel (wherever it moves) and frame it was filled
    // from.
    void bindTo(TMDIChild *window);
    TMDIChild *boundWindow() const { return window_; }

    void FormActivate();
    void FormShow();
    void EditKeyPress(NumericEdit *edit);
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    TSXMPicture *boundPicture() const;
    bool readRanges(double &x, double &y, double &z);
    bool rescaleValues(TSXMPicture &picture, double z);

    QPointer<TMDIChild> window_;
    TrackedChannel channel_;
    int frame_ = -1;
};

// The latest Rescale dialog.
extern QPointer<TAxesForm> AxesForm;

// Opens a new Rescale dialog on `window` (the active image window when null) and shows it.
TAxesForm *openRescaleDialog(TMDIChild *window);
