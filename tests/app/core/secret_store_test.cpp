// The password store: sealed values round-trip under the key file, the key file is private, clear
// values of older databases still read, and a lost or foreign key is told in Spanish.
#include "app/core/secret_store.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vx {
namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyFile = dir.filePath(QStringLiteral("config/Talvoran/talvoran.key"));
        vxSetSecretKeyFile(keyFile);
    }
    void TearDown() override { vxSetSecretKeyFile(QString()); }

    QTemporaryDir dir;
    QString keyFile;
};

TEST_F(SecretStoreTest, SealedValuesRoundTripAndHideThePassword) {
    ASSERT_FALSE(QFile::exists(keyFile));
    const QString passwords[] = {QStringLiteral("s3creto"), QStringLiteral("contraseña con eñe y €"),
                                 QStringLiteral("x"), QString(512, QLatin1Char('z'))};
    for (const QString& plain : passwords) {
        const QString stored = vxProtectSecret(plain);
        EXPECT_TRUE(vxIsProtectedSecret(stored));
        if (plain.size() >= 6) {  // a one-letter text turns up in any base64 by chance
            EXPECT_FALSE(stored.contains(plain));
            EXPECT_FALSE(stored.contains(QString::fromLatin1(plain.toUtf8().toBase64())));
        }
        EXPECT_EQ(vxRevealSecret(stored), plain);
        // A fresh nonce each time: the same password never gives the same stored text.
        EXPECT_NE(vxProtectSecret(plain), stored);
    }
    // Made on first use, readable and writable by the user alone, 32 bytes.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(vxProtectSecret(QString()), QString());
    EXPECT_EQ(vxRevealSecret(QString()), QString());
}

TEST_F(SecretStoreTest, ClearValuesOfOlderDatabasesReadAsTheyAre) {
    for (const char* plain : {"antigua", "vxs1", "clave:con:dos:puntos"}) {
        EXPECT_EQ(vxRevealSecret(QString::fromLatin1(plain)), QString::fromLatin1(plain));
    }
    EXPECT_FALSE(QFile::exists(keyFile));  // reading never makes a key
}

TEST_F(SecretStoreTest, LostForeignOrDamagedKeyAsksToTypeItAgain) {
    const QString stored = vxProtectSecret(QStringLiteral("s3creto"));
    auto refused = [](const QString& value) {
        try {
            vxRevealSecret(value);
        } catch (const ESecretError& e) {
            return e.Message();
        }
        return QString();
    };
    // A damaged value: one byte of the sealed text changed.
    QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
    raw[14] = char(raw[14] ^ 1);
    EXPECT_TRUE(refused(QStringLiteral("vxs1:") + QString::fromLatin1(raw.toBase64()))
                    .contains(QStringLiteral("Escriba de nuevo la contraseña")));
    EXPECT_FALSE(refused(QStringLiteral("vxs1:AAAA")).isEmpty());

    ASSERT_TRUE(QFile::remove(keyFile));
    const QString missing = refused(stored);
    EXPECT_TRUE(missing.contains(QStringLiteral("Escriba de nuevo la contraseña"))) << missing.toStdString();
    EXPECT_FALSE(QFile::exists(keyFile));

    // A new key (made by sealing another password) does not open values sealed under the old one.
    EXPECT_EQ(vxRevealSecret(vxProtectSecret(QStringLiteral("nueva"))), QStringLiteral("nueva"));
    EXPECT_FALSE(refused(stored).isEmpty());

    // A key file of the wrong size is no key.
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("corta");
    f.close();
    EXPECT_THROW(vxProtectSecret(QStringLiteral("otra")), ESecretError);
}

}  // namespace
}  // namespace vx
