// The settings file: parsed into sections of lines, kept in file order; a write puts this object's
// changes into the file as it is on disk then and replaces it whole.
#include "platform/IniFile.h"

#include "platform/PascalText.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringDecoder>
#include <QThread>

#include <limits>
#include <optional>
#include <vector>

namespace {

// A settings file is a few kilobytes; anything far larger is not one and is not read whole.
constexpr qint64 maximumFileBytes = qint64(16) << 20;

struct Line
{
    QString text; // as read or as written, without the line end
    QString key; // trimmed key of a "key=value" line, empty for other lines
    QString value; // trimmed value

    bool isEntry() const { return !key.isEmpty(); }
};

struct Section
{
    QString name; // empty for the lines before the first header
    QString header; // the header line as read ("[name]")
    std::vector<Line> lines; // keys, comments and blank lines, in file order
};

// A whole file: sections[0] holds the lines before the first header, the others follow in order.
using Sections = std::vector<Section>;

// One change this object made to its settings, made again on the file as it is on disk when the
// file is written: other programs (another instance on the same settings folder, an editor) may
// have written other keys meanwhile, and those stay.
struct Change
{
    enum class Kind { Write, DeleteKey, EraseSection, Edit };
    Kind kind;
    QString section;
    QString key; // Write and DeleteKey
    QString value; // Write
    QStringList keys {}; // Edit: the keys edited as one
    QString missing {}; // Edit: the value a missing key has
    IniFile::ValuesEdit edit {}; // Edit
};

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isEntryNamed(const Line &line, const QString &key)
{
    return line.isEntry() && sameName(line.key, key);
}

// The line of `key` in the section, or nullptr.
Line *findLine(Section &section, const QString &key)
{
    for (Line &line : section.lines) {
        if (isEntryNamed(line, key))
            return &line;
    }
    return nullptr;
}

Line parseLine(const QString &text)
{
    Line line {text, {}, {}};
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return line;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals > 0) {
        line.key = trimmed.left(equals).trimmed();
        line.value = trimmed.mid(equals + 1).trimmed();
    }
    return line;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<QString> headerName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

// Files written by the Windows program are in the ANSI code page; ours are UTF-8.
QString decodeText(const QByteArray &bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        text = QString::fromLatin1(body);
    return text;
}

// A line break inside a value would start a new line of the file and could plant keys there.
QString singleLine(const QString &text)
{
    QString result = text;
    result.replace(u'\r', u' ').replace(u'\n', u' ');
    return result.trimmed();
}

// A key as it is stored: an equals sign would end it early when the file is read back.
QString keyName(const QString &key)
{
    return singleLine(key).remove(u'=');
}

// New keys go after the section's last key (or, in a section without keys, before its first
// blank line), so blank lines and comments that close the section stay where they were.
std::vector<Line>::iterator newKeyPosition(Section &section)
{
    auto position = section.lines.end();
    bool hasKeys = false;
    for (auto it = section.lines.begin(); it != section.lines.end(); ++it) {
        if (it->isEntry()) {
            position = it + 1;
            hasKeys = true;
        }
    }
    if (!hasKeys) {
        position = section.lines.begin();
        while (position != section.lines.end() && !position->text.trimmed().isEmpty())
            ++position;
    }
    return position;
}

// The first section of that name (never sections[0]), or nullptr.
Section *findSection(Sections &sections, const QString &name)
{
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (sameName(sections[i].name, name))
            return &sections[i];
    }
    return nullptr;
}

// Parses the text of a settings file.
Sections parseSections(const QString &text)
{
    Sections sections(1);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString lineText = lines[i];
        if (lineText.endsWith(u'\r'))
            lineText.chop(1);
        if (i == lines.size() - 1 && lineText.isEmpty())
            break; // the final line end does not start a line
        if (const auto name = headerName(lineText))
            sections.push_back(Section {*name, lineText, {}});
        else
            sections.back().lines.push_back(parseLine(lineText));
    }
    return sections;
}

// What reading the settings file found. A folder in the file's place counts as no file: it
// holds no settings, and no write can replace it either.
struct FileRead
{
    enum class Outcome { Read, Missing, Unreadable };
    Outcome outcome;
    Sections sections; // Read
    QString whyUnreadable; // Unreadable

    static FileRead missing() { return {Outcome::Missing, {}, {}}; }
    static FileRead unreadable(const QString &why) { return {Outcome::Unreadable, {}, why}; }
};

FileRead readSections(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists() || QFileInfo(fileName).isDir())
            return FileRead::missing();
        return FileRead::unreadable(file.errorString());
    }
    if (file.size() > maximumFileBytes)
        return FileRead::unreadable(
            QStringLiteral("larger than %1 MB, too large for a settings file")
                .arg(maximumFileBytes >> 20));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FileRead::unreadable(file.errorString());
    return {FileRead::Outcome::Read, parseSections(decodeText(bytes)), {}};
}

QByteArray serialise(const Sections &sections)
{
    QString text;
    for (const Section &section : sections) {
        if (!section.name.isEmpty() || !section.header.isEmpty())
            text += section.header + u'\n';
        for (const Line &line : section.lines)
            text += line.text + u'\n';
    }
    return text.toUtf8();
}

// Sets `key` of `section` (both already cleaned) to `value`, adding the section and the key where
// they are missing; false when the key already had that value.
bool setValue(Sections &sections, const QString &section, const QString &key, const QString &value)
{
    Section *target = findSection(sections, section);
    if (!target) {
        sections.push_back(Section {section, u'[' + section + u']', {}});
        target = &sections.back();
    }
    if (Line *line = findLine(*target, key)) {
        if (line->value == value)
            return false;
        line->value = value;
        line->text = line->key + u'=' + value;
    } else {
        target->lines.insert(newKeyPosition(*target), Line {key + u'=' + value, key, value});
    }
    return true;
}

// Removes every section of that name, in any case; false when there was none.
bool eraseSection(Sections &sections, const QString &section)
{
    bool erased = false;
    for (std::size_t i = sections.size(); i-- > 1;) {
        if (sameName(sections[i].name, section)) {
            sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
            erased = true;
        }
    }
    return erased;
}

// Removes `key` from the first section of that name; false when it was not there.
bool deleteKey(Sections &sections, const QString &section, const QString &key)
{
    Section *found = findSection(sections, section);
    if (!found)
        return false;
    const auto before = found->lines.size();
    std::erase_if(found->lines, [&](const Line &line) { return isEntryNamed(line, key); });
    return found->lines.size() != before;
}

// The entry `key` in the first section of that name, or null.
const Line *findEntry(Sections &sections, const QString &section, const QString &key)
{
    Section *found = findSection(sections, section);
    return found ? findLine(*found, key) : nullptr;
}

// The value of `key` in the first section of that name, or `missing`.
QString valueIn(Sections &sections, const QString &section, const QString &key,
                const QString &missing)
{
    const Line *line = findEntry(sections, section, key);
    return line ? line->value : missing;
}

// Gives every key of `keys` in `section` the value `edit` makes of theirs, unless that changes
// none of the values; false then.
bool editValues(Sections &sections, const QString &section, const QStringList &keys,
                const QString &missing, const IniFile::ValuesEdit &edit)
{
    QStringList values;
    for (const QString &key : keys)
        values << valueIn(sections, section, key, missing);
    const QStringList given = edit(values);
    QStringList edited; // a key the edit gave no value keeps its own
    for (qsizetype i = 0; i < keys.size(); ++i)
        edited << (i < given.size() ? singleLine(given[i]) : values[i]);
    if (edited == values)
        return false;
    for (qsizetype i = 0; i < keys.size(); ++i)
        setValue(sections, section, keys[i], edited[i]);
    return true;
}

// Makes `change` on `sections`, as it was made on this object's own copy.
void apply(Sections &sections, const Change &change)
{
    switch (change.kind) {
    case Change::Kind::Write:
        setValue(sections, change.section, change.key, change.value);
        break;
    case Change::Kind::DeleteKey:
        deleteKey(sections, change.section, change.key);
        break;
    case Change::Kind::EraseSection:
        eraseSection(sections, change.section);
        break;
    case Change::Kind::Edit:
        editValues(sections, change.section, change.keys, change.missing, change.edit);
        break;
    }
}

} // namespace

struct IniFile::Impl
{
    QString fileName;
    // What this object reads: the file as it was at the start, with this object's changes.
    Sections sections;
    // Why the file could not be read at the start; such a file is never written over.
    QString unreadableAtStart;
    // This object's changes since its last successful write, in the order they were made.
    std::vector<Change> changes;
    bool cacheUpdates = false;
    bool writeQueued = false;
    bool failureReported = false; // since the last write that succeeded
    std::function<void(const QString &)> onWriteFailure;
    QObject queueContext; // a queued write dies with the object

    bool dirty() const { return !changes.empty(); }
    std::optional<Sections> mergedWithDisk() const;
    bool write();
    bool writeFailed();
    void changed(Change change);
    bool canQueueWrites() const;
    void queueWrite();
};

// The file as it is on disk now with this object's changes made on it. A file that has gone is
// replaced by what this object has, so that its settings are not lost; one that is there but
// cannot be read gives nothing: what it holds would be lost.
std::optional<Sections> IniFile::Impl::mergedWithDisk() const
{
    FileRead onDisk = readSections(fileName);
    switch (onDisk.outcome) {
    case FileRead::Outcome::Missing:
        return sections;
    case FileRead::Outcome::Unreadable:
        return std::nullopt;
    case FileRead::Outcome::Read:
        break;
    }
    for (const Change &change : changes)
        apply(onDisk.sections, change);
    return std::move(onDisk.sections);
}

bool IniFile::Impl::write()
{
    // Whoever opened the file was told why this object leaves it as it is.
    if (!unreadableAtStart.isEmpty())
        return false;
    const std::optional<Sections> merged = mergedWithDisk();
    // Written beside the file and renamed over it: a crash or a full disk leaves the old file.
    if (!merged || !saveWhole(fileName, serialise(*merged)))
        return writeFailed();
    changes.clear();
    failureReported = false;
    return true;
}

bool IniFile::Impl::writeFailed()
{
    // Marked before the call: a message box runs an event loop, in which the next queued write
    // may fail as well.
    if (!failureReported && onWriteFailure) {
        failureReported = true;
        onWriteFailure(fileName);
    }
    return false;
}

void IniFile::Impl::changed(Change change)
{
    changes.push_back(std::move(change));
    if (cacheUpdates)
        return;
    if (!canQueueWrites())
        write();
    else
        queueWrite();
}

bool IniFile::Impl::canQueueWrites() const
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && !QCoreApplication::closingDown() && QThread::currentThread() == app->thread();
}

// Commands write many keys in a row (closing sixteen windows writes two each): the file is
// written once when control returns to the event loop, with everything written up to then, and
// at exit. Reads of this object see every value at once.
void IniFile::Impl::queueWrite()
{
    if (writeQueued)
        return;
    writeQueued = true;
    QMetaObject::invokeMethod(
        &queueContext,
        [this] {
            writeQueued = false;
            if (dirty() && !cacheUpdates)
                write();
        },
        Qt::QueuedConnection);
}

IniFile::IniFile(const QString &fileName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    FileRead read = readSections(fileName);
    d->sections = read.outcome == FileRead::Outcome::Read ? std::move(read.sections) : Sections(1);
    d->unreadableAtStart = read.whyUnreadable;
    // A program that ends without destroying its settings still writes what is pending.
    if (const QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &d->queueContext, [impl = d.get()] {
            if (impl->dirty())
                impl->write();
        });
}

IniFile::~IniFile()
{
    if (d->dirty())
        d->write();
}

QString IniFile::FileName() const
{
    return d->fileName;
}

QString IniFile::whyUnreadable() const
{
    return d->unreadableAtStart;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return valueIn(d->sections, section, key, def);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const std::optional<int64_t> value = parseInteger(ReadString(section, key, QString()));
    if (!value || *value < std::numeric_limits<int>::min()
        || *value > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(*value);
}

double IniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    return parseDouble(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    const std::optional<int64_t> value = parseInteger(ReadString(section, key, QString()));
    return value ? *value != 0 : def;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = singleLine(section);
    const QString name = keyName(key);
    const QString text = singleLine(value);
    // A value written as it already was here is no change: the file keeps whatever another
    // program wrote there meanwhile.
    if (sectionName.isEmpty() || name.isEmpty() || !setValue(d->sections, sectionName, name, text))
        return;
    d->changed({Change::Kind::Write, sectionName, name, text});
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, integerText(value));
}

void IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, floatText(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, boolText(value));
}

QString IniFile::integerText(int value)
{
    return QString::number(value);
}

QString IniFile::floatText(double value)
{
    return formatGeneral(value, 15);
}

QString IniFile::boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool IniFile::SectionExists(const QString &section) const
{
    return findSection(d->sections, section) != nullptr;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return findEntry(d->sections, section, key) != nullptr;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *found = findSection(d->sections, section)) {
        for (const Line &line : found->lines) {
            if (line.isEntry())
                keys << line.key;
        }
    }
    return keys;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (std::size_t i = 1; i < d->sections.size(); ++i)
        names << d->sections[i].name;
    return names;
}

void IniFile::editValues(const QString &section, const QStringList &keys, const QString &missing,
                         ValuesEdit edit)
{
    const QString sectionName = singleLine(section);
    QStringList keyNames;
    for (const QString &key : keys)
        keyNames << keyName(key);
    if (sectionName.isEmpty() || keyNames.contains(QString())
        || !::editValues(d->sections, sectionName, keyNames, missing, edit))
        return;
    d->changed({Change::Kind::Edit, sectionName, {}, {}, keyNames, missing, std::move(edit)});
}

void IniFile::writeTogether(const QString &section, const KeyValues &values)
{
    QStringList keys;
    QStringList texts;
    for (const auto &[key, value] : values) {
        keys << key;
        texts << value;
    }
    // No stored value holds a line break, so a key that is missing always takes its value, as it
    // does from WriteString, even an empty one.
    const QString missing = QStringLiteral("\n");
    editValues(section, keys, missing, [texts](const QStringList &) { return texts; });
}

void IniFile::EraseSection(const QString &section)
{
    if (eraseSection(d->sections, section))
        d->changed({Change::Kind::EraseSection, section, {}, {}});
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    if (deleteKey(d->sections, section, key))
        d->changed({Change::Kind::DeleteKey, section, key, {}});
}

void IniFile::setCacheUpdates(bool cache)
{
    d->cacheUpdates = cache;
    if (!cache && d->dirty())
        d->write();
}

void IniFile::setWriteFailureHandler(std::function<void(const QString &fileName)> handler)
{
    d->onWriteFailure = std::move(handler);
}

bool IniFile::UpdateFile()
{
    return !d->dirty() || d->write();
}
