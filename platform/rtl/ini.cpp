/*
 * Turns INI text into a flat, ordered list of section, key and value plus a list of section names,
 * and answers lookups from those. The file constructor and FromText both hand their text to Parse,
 * and no other method alters the lists. Single values are looked up through Find, a linear search,
 * and the typed readers fall back to the caller's default.
 */
#include "platform/rtl/ini.h"

#include <QFile>

namespace vx {

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.readAll();
    loaded_ = true;
    Parse(QString::fromUtf8(bytes));
}

IniFile IniFile::FromText(const QString& text) {
    IniFile ini;
    ini.loaded_ = true;
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(const QString& source) {
    QString text = source;
    // trimmed() does not strip U+FEFF, so a byte order mark left here would hide a "[" that opens
    // the first line.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString section;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // After [Main], a later [MAIN] adds no second name; its keys are stored as "MAIN" and
            // still match either spelling.
            if (!sections_.contains(section, Qt::CaseInsensitive)) {
                sections_ << section;
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first "=" splits, so "a = b=c" gives key "a" and value "b=c"; a line with no "="
        // (-1) or no key (0) is dropped.
        if (eq <= 0) {
            continue;
        }
        // Keys above the first header get an empty section name, which Sections() does not list.
        entries_.push_back({section, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
}

const IniFile::Entry* IniFile::Find(const QString& section, const QString& key) const {
    for (const Entry& e : entries_) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            return &e;
        }
    }
    return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const Entry* e = Find(section, key);
    return e ? e->value : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    bool ok = false;
    const int v = ReadString(section, key).toInt(&ok);
    return ok ? v : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const Entry* e = Find(section, key);
    if (!e) {
        return defaultValue;
    }
    bool ok = false;
    // Only decimal integers count: "0" is false, "2" and "-1" are true, while "true" or an empty
    // value gives the default.
    const int v = e->value.toInt(&ok);
    return ok ? v != 0 : defaultValue;
}

bool IniFile::SectionExists(const QString& section) const { return sections_.contains(section, Qt::CaseInsensitive); }

bool IniFile::ValueExists(const QString& section, const QString& key) const { return Find(section, key) != nullptr; }

QStringList IniFile::Sections() const { return sections_; }

QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    for (const Entry& e : entries_) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 && !keys.contains(e.key, Qt::CaseInsensitive)) {
            keys << e.key;
        }
    }
    return keys;
}

}  // namespace vx
