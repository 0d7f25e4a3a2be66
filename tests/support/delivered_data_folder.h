// A portable data folder for a test of the program: a scratch executable folder whose StartUp/ holds
// owner-writable copies of the delivered DB.db and INFORMES.zip, as the data module finds them when it
// runs beside its executable. Needs VX_DELIVERED_DIR (the build's delivered files) defined.
#pragma once

#include "app/core/data_module_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx::test {

// Fills env (executable and home folders under dir) and answers the data folder, with a trailing "/".
// Failures are reported as test failures.
inline QString MakeDeliveredDataFolder(const QTemporaryDir& dir, StartupEnvironment& env) {
    env.exeDir = dir.filePath(QStringLiteral("bin"));
    env.homeDir = dir.filePath(QStringLiteral("home"));
    const QString data = env.exeDir + QStringLiteral("/StartUp/");
    EXPECT_TRUE(QDir().mkpath(data));
    EXPECT_TRUE(QDir().mkpath(env.homeDir));
    for (const char* f : {"DB.db", "INFORMES.zip"}) {
        const QString name = QString::fromLatin1(f);
        EXPECT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/") + name, data + name)) << f;
        QFile::setPermissions(data + name, QFile::ReadOwner | QFile::WriteOwner);
    }
    return data;
}

}  // namespace vx::test
