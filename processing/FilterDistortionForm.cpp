// The filter window's distortion mode: the four coefficient edits and the step Do runs.
#include "processing/FilterForm.h"

#include "data/NumberText.h"
#include "data/NumericEdit.h"
#include "platform/IniFile.h"
#include "processing/OperationScript.h"
#include "shell/AppSettings.h"

#include <QGroupBox>
#include <QLabel>
#include <array>

namespace {

const QString FilterSection = QStringLiteral("Filter");

} // namespace

void TFilterForm::SetupDistortionPanel()
{
    AspectGroupBox->hide();
    Label10 = new QLabel(QStringLiteral("f(x) = (1 - c - d) x + c x² + d x³"), Panel7);
    Label10->setObjectName("Label10");
    Label10->setGeometry(10, 10, 172, 20);
    // The formula is wider than the column in the usual font: it is shrunk until it fits.
    QFont font = Label10->font();
    while (font.pointSizeF() > 6
           && QFontMetrics(font).horizontalAdvance(Label10->text()) > Label10->width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    Label10->setFont(font);
    struct Row
    {
        const char *label, *labelName, *editName, *key;
        NumericEdit **edit;
    };
    const std::array<Row, 4> rows = {{
        {"c_x :", "LabelCX", "Edit1nv", "DistortionCX", &Edit1nv},
        {"d_x :", "LabelDX", "EditDX", "DistortionDX", &EditDX},
        {"c_y :", "LabelCY", "EditCY", "DistortionCY", &EditCY},
        {"d_y :", "LabelDY", "EditDY", "DistortionDY", &EditDY},
    }};
    const IniFile &ini = settingsFile();
    int top = 35;
    for (const Row &row : rows) {
        auto *label = new QLabel(QString::fromLatin1(row.label), Panel7);
        label->setObjectName(QString::fromLatin1(row.labelName));
        label->setGeometry(10, top + 3, 40, 20);
        auto *edit = new NumericEdit(ini.ReadString(FilterSection, row.key, "0"), Panel7);
        // Read only when Do runs: no Enter accepts them, so typing leaves their colour.
        edit->setMarksTyping(false);
        edit->setCursorPosition(0); // a long stored value shows its leading digits
        edit->setObjectName(QString::fromLatin1(row.editName));
        edit->setGeometry(50, top, 120, 24);
        *row.edit = edit;
        top += 25;
    }
}

// Each coefficient is read in turn; a text that is no number turns its edit red and stops there
// (the edits read before keep their new state and stored text), and Do runs nothing.
std::optional<FilterStep> TFilterForm::distortionStepForDo()
{
    const std::array<std::pair<NumericEdit *, const char *>, 4> edits = {{
        {Edit1nv, "DistortionCX"},
        {EditDX, "DistortionDX"},
        {EditCY, "DistortionCY"},
        {EditDY, "DistortionDY"},
    }};
    std::array<double, 4> k{};
    IniFile::KeyValues accepted;
    bool allRead = true;
    for (size_t i = 0; i < edits.size() && allRead; ++i) {
        NumericEdit *edit = edits[i].first;
        try {
            k[i] = StrToFloatAnySep(edit->text());
            edit->setState(NumericEdit::State::Accepted);
            accepted.append({QString::fromLatin1(edits[i].second), edit->text()});
        } catch (const ConversionError &) {
            edit->setState(NumericEdit::State::Invalid);
            allRead = false;
        }
    }
    // The coefficients are one correction: another program's is replaced or kept, not mixed.
    settingsFile().writeTogether(FilterSection, accepted);
    if (!allRead)
        return std::nullopt;
    return distortionStep(k[0], k[1], k[2], k[3]);
}
