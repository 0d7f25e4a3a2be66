// The INI reader: the input, read as UTF-8, is parsed as a settings file and every section and key it
// lists is read back in each typed form.
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "platform/rtl/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vx::IniFile ini = vx::IniFile::FromText(text);
    for (const QString& section : ini.Sections()) {
        ini.SectionExists(section);
        for (const QString& key : ini.ReadSection(section)) {
            ini.ReadString(section, key);
            ini.ReadInteger(section, key, -1);
            ini.ReadBool(section, key, true);
            ini.ValueExists(section, key);
        }
    }
    return 0;
}
