// Settings file with the behaviour of the Pascal TIniFile: sections and keys compare without
// regard to case, values are trimmed, unknown lines and their order are kept, and a program's
// writes leave the keys it did not change as other programs left them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class IniFile
{
public:
    // Reads `fileName` if it exists; a missing or unreadable file gives an empty settings set.
    // A file that is there but cannot be read (no permission, too large to be settings) is never
    // written over by this object: what it holds would be lost. whyUnreadable() says why it could
    // not be read, and is empty when it was read or did not exist.
    explicit IniFile(const QString &fileName);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString FileName() const;
    QString whyUnreadable() const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is no number (or not finite) gives the default.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    double ReadFloat(const QString &section, const QString &key, double def) const;
    // "1"/"0" (and any integer: non-zero is true); anything else gives the default.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    // Written with '.' and up to 15 significant digits, as FloatToStr.
    void WriteFloat(const QString &section, const QString &key, double value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Sets the values of `keys` in `section` to what `edit` makes of their present ones (a key
    // that is missing has the value `missing`), as one change: the keys of a list belong
    // together. When the file is written the same edit is made on the values as they are on the
    // disk then, so a list that another program changed meanwhile gets this edit on top of that
    // change, never a mix of the two. `edit` gets and gives one value per key; it is kept until
    // the write and may run more than once.
    using ValuesEdit = std::function<QStringList(const QStringList &values)>;
    void editValues(const QString &section, const QStringList &keys, const QString &missing,
                    ValuesEdit edit);

    // Writes keys of `section` that only make sense together (a position, the buttons of one
    // choice, a list with one entry marked) as one change: when the file is written they all get
    // these values, whatever another program left in them meanwhile, so the file never holds
    // part of one program's set beside part of another's. A set that already has these values
    // here is no change, as a single key is not: the file keeps what another program wrote
    // there. Each value is the text the Write* functions store (see the *Text functions).
    using KeyValues = QList<std::pair<QString, QString>>;
    void writeTogether(const QString &section, const KeyValues &values);

    static QString integerText(int value);
    static QString floatText(double value);
    static QString boolText(bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const;   // the keys, in file order
    QStringList ReadSections() const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // Each Write*/Erase*/Delete* is seen by the reads of this object at once. The file is written
    // atomically: when control returns to the application's event loop (one write for all changes
    // made until then; at once where there is no such loop), at the application's exit and on
    // destruction. A write makes this object's changes on the file as it is on disk then, so keys
    // that another program (or an editor) wrote meanwhile stay; where the file has gone, it
    // becomes what this object has, and where it is there but cannot be read, the write fails.
    // Reads keep seeing the file as it was read, with this object's own changes. With caching
    // on, only UpdateFile writes the pending changes. UpdateFile returns false when the changes
    // were not written.
    void setCacheUpdates(bool cache);
    bool UpdateFile();

    // Called with the file name when a write fails, whichever write it was (most run from the
    // event loop or at exit, where no caller could report it): once, and again only after a
    // write has succeeded, so that a full disk does not raise a message per queued write. Not
    // for a file unreadable from the start, which is never written: whyUnreadable() tells that.
    void setWriteFailureHandler(std::function<void(const QString &fileName)> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
