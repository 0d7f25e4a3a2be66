// Reading INI settings files ("cfg.ini").
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vx {

// The whole file is read once. A missing or unreadable file reads as empty; sections and keys compare
// without case, and the first of repeated keys wins.
class IniFile {
public:
    explicit IniFile(const QString& fileName);
    static IniFile FromText(const QString& text);

    const QString& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue = false) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;
    QStringList ReadSection(const QString& section) const;  // the keys of a section

private:
    IniFile() = default;
    void Parse(const QString& text);
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    const Entry* Find(const QString& section, const QString& key) const;

    QString fileName_;
    bool loaded_ = false;
    QStringList sections_;
    std::vector<Entry> entries_;
};

}  // namespace vx
