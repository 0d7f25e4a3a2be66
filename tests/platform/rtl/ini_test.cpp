/*
 * Checks how IniFile turns text or a file into sections and keys, and what its readers return. The
 * first test parses one string that packs many odd cases together, so each expectation leans on a
 * particular line of it. The second uses files in a temporary folder.
 */
#include "platform/rtl/ini.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(IniFileTest, ReadsSectionsAndKeysWithoutCase) {
    // The escape for the byte order mark ends at the semicolon; a letter from a to f there would
    // be read as part of it.
    const IniFile ini =
        IniFile::FromText(QStringLiteral("\xFEFF; settings\r\n"
                                         "[Directory]\r\n"
                                         "  Path = /datos/talvoran/  \r\n"
                                         "Path=/second/is/ignored/\r\n"
                                         "# comment\n"
                                         "[Otros]\n"
                                         "Numero=42\n"
                                         "Activo=1\n"
                                         "Clave=a=b\n"
                                         "sin igual\n"));
    // Of the two Path lines the first wins, without the spaces around its value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("directory"), QStringLiteral("PATH")), QStringLiteral("/datos/talvoran/"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Otros"), QStringLiteral("Numero")), 42);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Otros"), QStringLiteral("Activo")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Otros"), QStringLiteral("Clave")), QStringLiteral("a=b"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Otros"), QStringLiteral("Path"), QStringLiteral("def")),
              QStringLiteral("def"));
    // "a=b" is no number, so the caller's -1 comes back.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Otros"), QStringLiteral("Clave"), -1), -1);
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("Directory"), QStringLiteral("Otros")}));
    // The line without an equals sign gives no key.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Otros")),
              (QStringList{QStringLiteral("Numero"), QStringLiteral("Activo"), QStringLiteral("Clave")}));
}

TEST(IniFileTest, MissingOrBinaryFileReadsAsEmpty) {
    QTemporaryDir dir;
    const IniFile missing(dir.filePath(QStringLiteral("cfg.ini")));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadString(QStringLiteral("Directory"), QStringLiteral("Path")), QString());

    QFile f(dir.filePath(QStringLiteral("junk.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the first byte is zero, where a C string would end.
    f.write(QByteArray("\x00\x01\x02\xff\xfe[", 6));
    f.close();
    const IniFile junk(f.fileName());
    EXPECT_TRUE(junk.Sections().isEmpty());
}

}  // namespace
}  // namespace vx
