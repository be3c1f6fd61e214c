// The "Import ASCII" dialog: reads a delimited number table into a new image window.
#pragma once

#include "data/ImportASCII.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class ImageDocument;
class NumericEdit;
class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

// What the import needs of the image window it fills. The shell provides it, so that this
// library needs no window of the shell.
class AsciiImportWindow
{
public:
    virtual ~AsciiImportWindow() = default;
    // The window's data, or null once the window is gone (the user may close it meanwhile).
    virtual ImageDocument *document() = 0;
    // The image window itself (marked busy while the import writes into it), or null.
    virtual QWidget *widget() = 0;
    // The import's progress in percent (the main window's bar follows the long operation).
    virtual void setProgress(int percent) = 0;
};

// Fills the new window; true when its picture was read.
using AsciiImportFill = std::function<bool(AsciiImportWindow &window)>;

// Opens an image window named `windowName` with one channel named `channelName` (current
// channel 0, frame 0, no frames yet) and lets `fill` read the picture into it; then shows the
// window and makes it the active one, or closes it again when `fill` failed or threw (the
// exception is passed on). True when the window stays open; false also when no window could be
// opened (the reason was shown).
using AsciiImportWindowOpener = std::function<bool(
    const QString &windowName, const QString &channelName, const AsciiImportFill &fill)>;

class TImportASCIIForm : public QWidget
{
    Q_OBJECT

public:
    explicit TImportASCIIForm(QWidget *parent = nullptr);
    ~TImportASCIIForm() override;

    // Installed by the shell; without it OK reports that no window can be opened.
    static AsciiImportWindowOpener WindowOpener;

    QToolButton *OpenBtn = nullptr;
    QLineEdit *CaptionEdit = nullptr;
    QGroupBox *DataTypeGroup = nullptr;
    QRadioButton *IntRadioBtn = nullptr;
    QRadioButton *FloatRadioBtn = nullptr;
    QGroupBox *Delimiter1Group = nullptr;
    QRadioButton *SpaceRadioBtn = nullptr;
    QRadioButton *TabRadioBtn = nullptr;
    QRadioButton *EnterRadioBtn = nullptr;
    QGroupBox *Delimiter2Group = nullptr;
    QRadioButton *SpaceRadioBtn2 = nullptr;
    QRadioButton *TabRadioBtn2 = nullptr;
    QRadioButton *EnterRadioBtn2 = nullptr;
    QComboBox *DecSepDropDown = nullptr;
    NumericEdit *XRangeEdit = nullptr;
    NumericEdit *YRangeEdit = nullptr;
    NumericEdit *ZScaleEdit = nullptr;
    NumericEdit *XBiasEdit = nullptr;
    NumericEdit *YBiasEdit = nullptr;
    NumericEdit *ZBiasEdit = nullptr;
    QLineEdit *XUnitEdit = nullptr;
    QLineEdit *YUnitEdit = nullptr;
    QLineEdit *ZUnitEdit = nullptr;
    QPlainTextEdit *FileMemo = nullptr;
    QMenu *MemoPopup = nullptr;
    QAction *ShowDataItem = nullptr;
    QAction *ShowHeaderItem = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // The dialog's state (read by tests and the header).
    const AsciiFormat &format() const { return format_; }
    double XRange = 1, YRange = 1, ZScale = 1;
    double XBias = 0, YBias = 0, ZBias = 0;
    int64_t ColCount = 0, RowCount = 0;
    QString ImportFileName;
    QDateTime FileDate;
    QStringList HeaderLines;
    bool importing() const { return importing_; }

    // Loads `fileName` as if chosen in the open dialog (OpenBtnClick after the choice).
    bool openFile(const QString &fileName);

    void FormCreate();
    void FormClose();
    void OpenBtnClick();
    void OKBtnClick();
    void CancelBtnClick();
    void Delimiter1Change();
    void Delimiter2Change();
    void DecSepDropDownChange();
    void ShowDataItemClick();
    void ShowHeaderItemClick();
    void EditKeyPress(NumericEdit *edit);
    void ShowFileData();
    void BuildImportHeader();
    void ShowImportHeader();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    QWidget *buildFilePart();
    QWidget *buildTypeAndDelimiters();
    QWidget *buildNumbers();
    QWidget *buildPreview();
    void readSettings();
    bool runImport(AsciiImportWindow &window);
    bool reportRefusal(const QString &message);
    ImportHeaderFields headerFields() const;

    AsciiFormat format_;
    AsciiShape shape_; // of the last BuildImportHeader
    QString filePath_;
    bool importing_ = false;
};

// The latest Import ASCII dialog.
extern TImportASCIIForm *ImportASCIIForm;
