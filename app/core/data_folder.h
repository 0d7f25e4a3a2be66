// The per-user data folder of the installed program and the start-up files it is filled from.
#pragma once

#include <QString>
#include <QStringList>

namespace vx {

// The files the program brings in its start-up folder and the data folder receives on first use.
QStringList DeliveredStartupFiles();

// Makes folder (and its missing parents) readable and writable by the user alone when it does not
// exist yet; an existing folder keeps the permissions it has. Throws EDatabaseError in Spanish when
// it cannot be made.
void vxMakePrivateFolder(const QString& folder);

// Copies every name of files that is in from and not yet in to; what is in to is never touched. A copy
// is written under a temporary name and renamed, so an interrupted copy never looks like a database.
// Answers the names copied. Throws EDatabaseError in Spanish when a copy fails.
QStringList vxPopulateFolder(const QString& from, const QString& to, const QStringList& files);

// True when the program can create and change files in folder.
bool vxFolderWritable(const QString& folder);

}  // namespace vx
