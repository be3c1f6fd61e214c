// The "Import ASCII" dialog: reads a delimited number table into a new image window.
#include "data/ImportASCIIForm.h"

#include "data/FileNames.h"
#include "data/ImageDocument.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "data/Settings.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Global pointer to the latest dialog; the destructor clears it only while it still points at the
// dialog being destroyed, so a newer dialog's entry survives an older one's deletion.
TImportASCIIForm *ImportASCIIForm = nullptr;
// Empty until the shell installs an opener; OKBtnClick refuses the import with the installing
// error while it is empty.
AsciiImportWindowOpener TImportASCIIForm::WindowOpener;

namespace {

// Settings group for every key this dialog reads or writes: DataTypeInt, DecimalSeparator,
// Delimiter1, Delimiter2 and Path.
const QString Section = QStringLiteral("ImportAscii");
// The preview shows the start of the file only; the import itself streams the whole file.
constexpr qint64 kPreviewBytes = 256 * 1024;
// Caps both the stored import file name and the text EditKeyPress takes from a numeric edit.
constexpr int kMaxFileNameLength = 255;

// Falls back to `fallback` when no settings object exists, so the dialog still opens with its
// defaults.
QString readSetting(const QString &key, const QString &fallback)
{
    IniFile *ini = settings();
    return ini ? ini->ReadString(Section, key, fallback) : fallback;
}

// Creates a radio button carrying `name` as its object name, so every option can be looked up by
// the same name as its member.
QRadioButton *radio(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QRadioButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// buildControls must run before FormCreate, because FormCreate checks radio buttons that
// buildControls creates. WA_DeleteOnClose makes every close() free the dialog.
TImportASCIIForm::TImportASCIIForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ImportASCIIForm"));
    setWindowTitle(QStringLiteral("Import ASCII"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    FormCreate();
}

TImportASCIIForm::~TImportASCIIForm()
{
    if (ImportASCIIForm == this)
        ImportASCIIForm = nullptr;
}

// Stacks the file row, the type and number columns, the preview and the bottom row. Only the
// numbers column and the preview get stretch, so they take the extra space when the window grows.
void TImportASCIIForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildFilePart());
    auto *middle = new QHBoxLayout;
    middle->addWidget(buildTypeAndDelimiters());
    middle->addWidget(buildNumbers(), 1);
    layout->addLayout(middle);
    layout->addWidget(buildPreview(), 1);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ProgressBar, 1);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    layout->addLayout(bottom);
    connect(OKBtn, &QPushButton::clicked, this, &TImportASCIIForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TImportASCIIForm::CancelBtnClick);
    resize(560, 520);
}

QWidget *TImportASCIIForm::buildFilePart()
{
    auto *part = new QWidget(this);
    auto *row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    OpenBtn = new QToolButton(part);
    OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
    OpenBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    OpenBtn->setToolTip(QStringLiteral("Open"));
    CaptionEdit = new QLineEdit(part);
    CaptionEdit->setObjectName(QStringLiteral("CaptionEdit"));
    row->addWidget(OpenBtn);
    row->addWidget(new QLabel(QStringLiteral("Caption"), part));
    row->addWidget(CaptionEdit, 1);
    connect(OpenBtn, &QToolButton::clicked, this, &TImportASCIIForm::OpenBtnClick);
    return part;
}

QWidget *TImportASCIIForm::buildTypeAndDelimiters()
{
    auto *part = new QWidget(this);
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);

    DataTypeGroup = new QGroupBox(QStringLiteral("Data Type"), part);
    DataTypeGroup->setObjectName(QStringLiteral("DataTypeGroup"));
    IntRadioBtn = radio("IntRadioBtn", QStringLiteral("Integer"), DataTypeGroup);
    FloatRadioBtn = radio("FloatRadioBtn", QStringLiteral("Float"), DataTypeGroup);
    auto *types = new QHBoxLayout(DataTypeGroup);
    types->addWidget(IntRadioBtn);
    types->addWidget(FloatRadioBtn);
    IntRadioBtn->setChecked(true);
    // Keeps format_.integerData in step with the Integer button. Checking Float unchecks Integer,
    // which sets the flag to false.
    connect(IntRadioBtn, &QRadioButton::toggled, this,
            [this](bool on) { format_.integerData = on; });

    Delimiter1Group = new QGroupBox(QStringLiteral("Delimiter for Values"), part);
    Delimiter1Group->setObjectName(QStringLiteral("Delimiter1Group"));
    SpaceRadioBtn = radio("SpaceRadioBtn", QStringLiteral("Space"), Delimiter1Group);
    TabRadioBtn = radio("TabRadioBtn", QStringLiteral("Tab"), Delimiter1Group);
    EnterRadioBtn = radio("EnterRadioBtn", QStringLiteral("Enter"), Delimiter1Group);
    auto *values = new QHBoxLayout(Delimiter1Group);
    // Each button reacts only when it turns on. Switching from Tab to Space therefore calls
    // Delimiter1Change once, not a second time for the button turning off.
    for (QRadioButton *b : {SpaceRadioBtn, TabRadioBtn, EnterRadioBtn}) {
        values->addWidget(b);
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Delimiter1Change();
        });
    }

    Delimiter2Group = new QGroupBox(QStringLiteral("Delimiter for 2nd Dimension"), part);
    Delimiter2Group->setObjectName(QStringLiteral("Delimiter2Group"));
    SpaceRadioBtn2 = radio("SpaceRadioBtn2", QStringLiteral("Space"), Delimiter2Group);
    TabRadioBtn2 = radio("TabRadioBtn2", QStringLiteral("Tab"), Delimiter2Group);
    EnterRadioBtn2 = radio("EnterRadioBtn2", QStringLiteral("Enter"), Delimiter2Group);
    auto *lines = new QHBoxLayout(Delimiter2Group);
    for (QRadioButton *b : {SpaceRadioBtn2, TabRadioBtn2, EnterRadioBtn2}) {
        lines->addWidget(b);
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Delimiter2Change();
        });
    }

    auto *separatorRow = new QHBoxLayout;
    DecSepDropDown = new QComboBox(part);
    DecSepDropDown->setObjectName(QStringLiteral("DecSepDropDown"));
    DecSepDropDown->addItems({QStringLiteral("."), QStringLiteral(",")});
    separatorRow->addWidget(new QLabel(QStringLiteral("Decimal Separator"), part));
    separatorRow->addWidget(DecSepDropDown);
    separatorRow->addStretch(1);
    // Every new index writes the separator into format_ at once, so the header scan and the import
    // both use the separator currently shown.
    connect(DecSepDropDown, &QComboBox::currentIndexChanged, this,
            &TImportASCIIForm::DecSepDropDownChange);

    column->addWidget(DataTypeGroup);
    column->addWidget(Delimiter1Group);
    column->addWidget(Delimiter2Group);
    column->addLayout(separatorRow);
    column->addStretch(1);
    return part;
}

QWidget *TImportASCIIForm::buildNumbers()
{
    auto *part = new QWidget(this);
    auto *grid = new QGridLayout(part);
    grid->setContentsMargins(0, 0, 0, 0);
    // The tag is the index into EditKeyPress's targets plus one: 1 X range, 2 Y range, 3 Z scale,
    // 4 X bias, 5 Y bias, 6 Z bias. The tags given below must keep that order.
    const auto numberEdit = [this, part](const char *name, const QString &text, int tag) {
        auto *edit = new NumericEdit(text, part);
        edit->setObjectName(QLatin1String(name));
        edit->setTag(tag);
        connect(edit, &NumericEdit::enterPressed, this, [this, edit] { EditKeyPress(edit); });
        return edit;
    };
    const auto unitEdit = [part](const char *name) {
        auto *edit = new QLineEdit(part);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    XRangeEdit = numberEdit("XRangeEdit", QStringLiteral("1.0"), 1);
    YRangeEdit = numberEdit("YRangeEdit", QStringLiteral("1.0"), 2);
    ZScaleEdit = numberEdit("ZScaleEdit", QStringLiteral("1.0"), 3);
    XBiasEdit = numberEdit("XBiasEdit", QStringLiteral("0.0"), 4);
    YBiasEdit = numberEdit("YBiasEdit", QStringLiteral("0.0"), 5);
    ZBiasEdit = numberEdit("ZBiasEdit", QStringLiteral("0.0"), 6);
    XUnitEdit = unitEdit("XUnitEdit");
    YUnitEdit = unitEdit("YUnitEdit");
    ZUnitEdit = unitEdit("ZUnitEdit");
    grid->addWidget(new QLabel(QStringLiteral("x/y-Range z-Scale"), part), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Biases"), part), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Units"), part), 0, 3);
    const QString axes[] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    // Grid row r holds axis r's range or scale, bias and unit in columns 1 to 3; column 0 holds
    // the axis label.
    QWidget *rows[3][3] = {{XRangeEdit, XBiasEdit, XUnitEdit},
                           {YRangeEdit, YBiasEdit, YUnitEdit},
                           {ZScaleEdit, ZBiasEdit, ZUnitEdit}};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(axes[r], part), r + 1, 0);
        for (int c = 0; c < 3; ++c)
            grid->addWidget(rows[r][c], r + 1, c + 1);
    }
    // Stretching the empty fifth row keeps the three edit rows at the top.
    grid->setRowStretch(4, 1);
    return part;
}

QWidget *TImportASCIIForm::buildPreview()
{
    auto *box = new QGroupBox(QStringLiteral("Preview"), this);
    auto *layout = new QVBoxLayout(box);
    FileMemo = new QPlainTextEdit(box);
    FileMemo->setObjectName(QStringLiteral("FileMemo"));
    FileMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FileMemo->setTabChangesFocus(false);
    FileMemo->setReadOnly(true);
    // The header's colons line up only in a fixed-pitch font.
    FileMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(FileMemo);

    // The two checkable actions share an exclusive group, so exactly one view, data or header, is
    // shown as chosen.
    MemoPopup = new QMenu(this);
    MemoPopup->setObjectName(QStringLiteral("MemoPopup"));
    ShowDataItem = MemoPopup->addAction(QStringLiteral("Show Picture Data"));
    ShowDataItem->setObjectName(QStringLiteral("ShowDataItem"));
    ShowHeaderItem = MemoPopup->addAction(QStringLiteral("Show Header"));
    ShowHeaderItem->setObjectName(QStringLiteral("ShowHeaderItem"));
    auto *group = new QActionGroup(MemoPopup);
    for (QAction *item : {ShowDataItem, ShowHeaderItem}) {
        item->setCheckable(true);
        group->addAction(item);
    }
    ShowDataItem->setChecked(true);
    connect(ShowDataItem, &QAction::triggered, this, &TImportASCIIForm::ShowDataItemClick);
    connect(ShowHeaderItem, &QAction::triggered, this, &TImportASCIIForm::ShowHeaderItemClick);
    // The custom policy replaces the edit's standard menu with MemoPopup, placed at the clicked
    // point in screen coordinates.
    FileMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FileMemo, &QPlainTextEdit::customContextMenuRequested, this,
            [this](const QPoint &at) { MemoPopup->popup(FileMemo->mapToGlobal(at)); });
    return box;
}

// Defaults are integer data, '.', Tab between values and line end between lines. Checking the
// radio button also fires its toggled handler, and integerData is then set directly as well.
void TImportASCIIForm::readSettings()
{
    IniFile *ini = settings();
    const bool integer = ini ? ini->ReadBool(Section, QStringLiteral("DataTypeInt"), true) : true;
    (integer ? IntRadioBtn : FloatRadioBtn)->setChecked(true);
    format_.integerData = integer;

    const QString separator = readSetting(QStringLiteral("DecimalSeparator"), QStringLiteral("."));
    // Any text starting with a comma gives ','; anything else, such as ";" or an empty text, gives
    // '.'.
    format_.decimalSeparator = separator.startsWith(QLatin1Char(',')) ? ',' : '.';
    DecSepDropDown->setCurrentIndex(format_.decimalSeparator == ',' ? 1 : 0);

    format_.valueDelimiter = delimiterFromSetting(
        readSetting(QStringLiteral("Delimiter1"), QStringLiteral("9")), AsciiDelimiter::Tab);
    format_.lineDelimiter = delimiterFromSetting(
        readSetting(QStringLiteral("Delimiter2"), QStringLiteral("13")), AsciiDelimiter::LineEnd);
}

// Checking the delimiter buttons fires Delimiter1Change and Delimiter2Change, which rewrite
// format_ from the buttons. The copy taken first is restored afterwards, so format_ keeps exactly
// the values read from the settings.
void TImportASCIIForm::FormCreate()
{
    readSettings();
    const AsciiFormat chosen = format_;
    switch (chosen.valueDelimiter) {
    case AsciiDelimiter::Blank:
        SpaceRadioBtn->setChecked(true);
        break;
    case AsciiDelimiter::Tab:
        TabRadioBtn->setChecked(true);
        break;
    case AsciiDelimiter::LineEnd:
        EnterRadioBtn->setChecked(true);
        break;
    }
    switch (chosen.lineDelimiter) {
    case AsciiDelimiter::Blank:
        SpaceRadioBtn2->setChecked(true);
        break;
    case AsciiDelimiter::Tab:
        TabRadioBtn2->setChecked(true);
        break;
    case AsciiDelimiter::LineEnd:
        EnterRadioBtn2->setChecked(true);
        break;
    }
    format_ = chosen;
    // The edits always hold '.' texts, which the import reads whatever separator it uses.
    XRange = YRange = ZScale = 1;
    XBias = YBias = ZBias = 0;
}

// Nothing is saved without a settings object. Example: integer data with a Tab value delimiter
// stores DataTypeInt true and Delimiter1 "9", in a single write through writeTogether.
void TImportASCIIForm::FormClose()
{
    IniFile *ini = settings();
    if (!ini)
        return;
    // One file's layout, stored as one: another program's separator beside this one's
    // delimiters could make a layout that reads no file.
    ini->writeTogether(
        Section,
        {{QStringLiteral("DataTypeInt"), IniFile::boolText(IntRadioBtn->isChecked())},
         {QStringLiteral("DecimalSeparator"), QString(QLatin1Char(format_.decimalSeparator))},
         {QStringLiteral("Delimiter1"), delimiterSettingText(format_.valueDelimiter)},
         {QStringLiteral("Delimiter2"), delimiterSettingText(format_.lineDelimiter)}});
}

// Every ordinary close saves the current layout before the dialog is accepted and, through
// WA_DeleteOnClose, freed.
void TImportASCIIForm::closeEvent(QCloseEvent *event)
{
    // A close while values are read never gets here: the running operation turns it into
    // Cancel and closes the dialog once the import has stopped.
    FormClose();
    event->accept();
}

// Sets the value delimiter from whichever button is checked; with no button checked, format_ keeps
// its previous delimiter.
void TImportASCIIForm::Delimiter1Change()
{
    if (SpaceRadioBtn->isChecked())
        format_.valueDelimiter = AsciiDelimiter::Blank;
    else if (TabRadioBtn->isChecked())
        format_.valueDelimiter = AsciiDelimiter::Tab;
    else if (EnterRadioBtn->isChecked())
        format_.valueDelimiter = AsciiDelimiter::LineEnd;
}

// Same as Delimiter1Change, for the line delimiter buttons of the second group.
void TImportASCIIForm::Delimiter2Change()
{
    if (SpaceRadioBtn2->isChecked())
        format_.lineDelimiter = AsciiDelimiter::Blank;
    else if (TabRadioBtn2->isChecked())
        format_.lineDelimiter = AsciiDelimiter::Tab;
    else if (EnterRadioBtn2->isChecked())
        format_.lineDelimiter = AsciiDelimiter::LineEnd;
}

void TImportASCIIForm::DecSepDropDownChange()
{
    // Index 1 is ',' because of the item order set in buildTypeAndDelimiters; every other index
    // gives '.'.
    format_.decimalSeparator = DecSepDropDown->currentIndex() == 1 ? ',' : '.';
}

// Example: "1,5" becomes "1.5" and is stored. "1,000.5" already holds a '.', so its comma stays
// and parseDouble decides. Only the first comma is ever replaced. Invalid text marks the edit and
// keeps the previous value.
void TImportASCIIForm::EditKeyPress(NumericEdit *edit)
{
    QString text = edit->text().left(kMaxFileNameLength);
    // Either mark is read as the decimal separator; the edit then shows the '.' form.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0 && !text.contains(QLatin1Char('.')))
        text[comma] = QLatin1Char('.');
    edit->setText(text);
    const std::optional<double> value = parseDouble(text);
    if (!value) {
        edit->setState(NumericEdit::State::Invalid);
        return;
    }
    edit->setState(NumericEdit::State::Accepted);
    double *targets[] = {&XRange, &YRange, &ZScale, &XBias, &YBias, &ZBias};
    // A tag outside 1 to 6 changes no stored value, even when the edit shows Accepted.
    if (edit->tag() >= 1 && edit->tag() <= 6)
        *targets[edit->tag() - 1] = *value;
}

// The folder starts at the stored Path, else the home folder, and only the first chosen file is
// used. The Path setting is written before opening, so it is updated even when the file then fails
// to open.
void TImportASCIIForm::OpenBtnClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.folder = readSetting(QStringLiteral("Path"), QDir::homePath());
    request.filter = QStringLiteral("ASCII file (*.txt)");
    const QStringList chosen = dialogs().openFileNames(request, false);
    if (chosen.isEmpty())
        return;
    if (IniFile *ini = settings())
        ini->WriteString(Section, QStringLiteral("Path"), folderOf(chosen.first()));
    openFile(chosen.first());
}

// The QFile is opened here only to prove the file can be read; it closes on return. Example:
// "scan.v2.txt" gives the caption "scan.v2" and the import file name "scan.v2.txt".
bool TImportASCIIForm::openFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        dialogs().showMessage(QStringLiteral("Could not open ") + fileName + QLatin1Char('!'));
        return false;
    }
    filePath_ = info.absoluteFilePath();
    CaptionEdit->setText(info.completeBaseName());
    ImportFileName = info.fileName().left(kMaxFileNameLength);
    FileDate = info.lastModified();
    ShowFileData();
    ShowDataItem->setChecked(true);
    return true;
}

// Reopens the file on every call and shows at most its first 256 KiB, adding a "..." line when the
// file is larger. With no file chosen, or an unreadable one, the preview is cleared.
void TImportASCIIForm::ShowFileData()
{
    QFile file(filePath_);
    if (filePath_.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        FileMemo->clear();
        return;
    }
    const QByteArray start = file.read(kPreviewBytes);
    QString text = QString::fromUtf8(start);
    if (file.size() > kPreviewBytes)
        text += QStringLiteral("\n...");
    FileMemo->setPlainText(text);
}

void TImportASCIIForm::ShowDataItemClick()
{
    ShowFileData();
    ShowDataItem->setChecked(true);
}

void TImportASCIIForm::ShowHeaderItemClick()
{
    ShowImportHeader();
    ShowHeaderItem->setChecked(true);
}

// Each call rebuilds the header, including a full pass over the file to count its columns and
// lines.
void TImportASCIIForm::ShowImportHeader()
{
    BuildImportHeader();
    FileMemo->setPlainText(HeaderLines.join(QLatin1Char('\n')));
}

// integerData comes from the Integer button, the same source FormClose stores.
ImportHeaderFields TImportASCIIForm::headerFields() const
{
    ImportHeaderFields fields;
    fields.FileDate = FileDate;
    fields.ImportFileName = ImportFileName;
    fields.Caption = CaptionEdit->text();
    fields.XUnit = XUnitEdit->text();
    fields.YUnit = YUnitEdit->text();
    fields.ZUnit = ZUnitEdit->text();
    fields.XRange = XRange;
    fields.YRange = YRange;
    fields.ZScale = ZScale;
    fields.XBias = XBias;
    fields.YBias = YBias;
    fields.ZBias = ZBias;
    fields.ColCount = ColCount;
    fields.RowCount = RowCount;
    fields.integerData = IntRadioBtn->isChecked();
    return fields;
}

// shape_ is reset first. With no file chosen it stays all zero with readFailed false; a file that
// no longer opens sets readFailed. The counts copied here size the channel that runImport creates.
// The leading :: selects the free function that shares this method's name.
void TImportASCIIForm::BuildImportHeader()
{
    shape_ = AsciiShape();
    QFile file(filePath_);
    if (!filePath_.isEmpty()) {
        if (file.open(QIODevice::ReadOnly))
            shape_ = scanAsciiShape(file, format_);
        else
            shape_.readFailed = true;
    }
    ColCount = shape_.ColCount;
    RowCount = shape_.RowCount;
    HeaderLines = ::BuildImportHeader(headerFields());
}

// Always returns false, so callers can report and fail in one statement.
bool TImportASCIIForm::reportRefusal(const QString &message)
{
    dialogs().showMessage(message);
    return false;
}

namespace {

// The import's progress: the dialog's bar and the window's hook in percent, the long operation
// for the event pump, the status bar and Cancel. A window gone meanwhile stops the reading too.
class ImportProgress final : public Progress
{
public:
    // The document held at the start is kept, so cancelled() notices when the window later holds
    // another document or none.
    ImportProgress(LongOperation &operation, AsciiImportWindow &window, QProgressBar &bar)
        : operation_(operation), window_(window), bar_(bar), document_(window.document())
    {
    }
    void step(int64_t done, int64_t total) override
    {
        // Example: 50 of 200 rows gives 25 percent. A total of 0 is taken as 1, so there is never
        // a division by zero.
        const int percent = Round(double(done) / double(std::max<int64_t>(total, 1)) * 100);
        bar_.setValue(percent);
        window_.setProgress(percent);
        operation_.step(done, total);
    }
    bool cancelled() const override
    {
        return operation_.cancelled() || window_.document() != document_;
    }

private:
    LongOperation &operation_;
    AsciiImportWindow &window_;
    QProgressBar &bar_;
    const ImageDocument *document_;
};

} // namespace

// Creates a ColCount by RowCount channel, copies ranges, units, offset and scale into the picture,
// then streams the values in. Returns false without a message on Cancel.
bool TImportASCIIForm::runImport(AsciiImportWindow &window)
{
    // While values are read, this dialog's controls but Cancel are off, closing it cancels, and
    // the image window being filled cannot be freed: its close waits for the import to stop.
    LongOperation operation(this, CancelBtn);
    operation.useWindow(window.widget());
    ImageDocument *doc = window.document();
    // A window with no document gives a failure with an empty message, so only the generic error
    // is shown.
    const EngineResult made
        = doc ? doc->CreateChannel(int(ColCount), int(RowCount), 1) : EngineResult::failure({});
    if (!made) {
        // The picture's own reason comes first.
        if (!made.message.isEmpty())
            dialogs().messageDlg(made.message, MsgKind::Information, mbOK);
        return reportRefusal(QStringLiteral("An Error occured while installing the Picture!"));
    }
    // Channel 0, frame 0 is the channel just created, in line with the opener's promise of a
    // window with no frames yet.
    TSXMPicture &picture = *doc->Pictures[0][0];
    picture.ScanPara.Speed = 1;
    picture.ScanPara.XScanRange = XRange;
    picture.ScanPara.YScanRange = YRange;
    picture.ScanPara.XPhysUnit = XUnitEdit->text();
    picture.ScanPara.YPhysUnit = YUnitEdit->text();
    picture.ScanPara.PhysUnit = ZUnitEdit->text();
    picture.ScanPara.Offset = ZBias;
    picture.ScanPara.Scale = ZScale;

    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly))
        return reportRefusal(QStringLiteral("Could not open ") + filePath_ + QLatin1Char('!'));
    ImportProgress progress(operation, window, *ProgressBar);
    const AsciiReadResult result = readAsciiValues(
        file, format_, ZScale, ZBias, picture.Rows.data(), ColCount, RowCount, &progress);
    // Both bars go back to 0 whatever the outcome, before any message is shown.
    ProgressBar->setValue(0);
    window.setProgress(0);
    // A Cancel made while the last rows were read still stops the import, and does not wait to
    // close this dialog once the import is over.
    if (operation.cancelledAtLastLook())
        return false;
    // A cancelled read ends quietly; any other failure shows the reader's reason, such as the line
    // and token that failed to convert.
    if (!result.ok && !result.cancelled)
        return reportRefusal(result.message);
    return result.ok;
}

// importing_ ignores a second OK that the event pump may deliver during the read. Checks run
// cheapest first: format, then the table's shape, then whether an opener exists, all before any
// window opens.
void TImportASCIIForm::OKBtnClick()
{
    if (importing_)
        return;
    const QString formatProblem = asciiFormatProblem(format_);
    if (!formatProblem.isEmpty()) {
        reportRefusal(formatProblem);
        return;
    }
    // One pass counts the table for the header and checks it before a window is opened. Without
    // a file there is no table to check: the picture refuses its 0 rows.
    BuildImportHeader();
    const QString shapeProblem = filePath_.isEmpty() ? QString() : asciiShapeProblem(shape_);
    if (!shapeProblem.isEmpty()) {
        reportRefusal(shapeProblem);
        return;
    }
    if (!WindowOpener) {
        reportRefusal(QStringLiteral("An Error occured while installing the Picture!"));
        return;
    }
    // Set before the opener runs, so Cancel and OK stay inert until the import has finished.
    importing_ = true;
    bool imported = false;
    try {
        imported
            = WindowOpener(ImportFileName, CaptionEdit->text(), [this](AsciiImportWindow &window) {
                  ImageDocument *doc = nullptr;
                  if (!runImport(window) || !(doc = window.document()))
                      return false;
                  doc->ScanInfoLines = HeaderLines;
                  return true;
              });
    } catch (const std::bad_alloc &) {
        reportRefusal(QStringLiteral("Can't get memory!"));
    } catch (const RangeError &) {
        reportRefusal(QStringLiteral("An Error occured while installing the Picture!"));
    }
    importing_ = false;
    // Closing on success saves the settings through closeEvent and frees the dialog.
    if (imported)
        close();
}

// Outside an import this is an ordinary close, which saves the settings like any other.
void TImportASCIIForm::CancelBtnClick()
{
    // During the import the running operation answers Cancel.
    if (importing_)
        return;
    close();
}
