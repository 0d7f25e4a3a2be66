// The per-user data folder of the installed program and the start-up files it is filled from.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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

// True for the name of a file the program keeps for itself, wherever it stands (compared without
// case): the database and its journals, cfg.ini, the delivered archive and guide, the empty preview
// page, the signing libraries and the executable.
bool vxIsProgramFileName(const QString& name);

// Checks a file that content from outside the program's code (a stored script) asks to be written:
// its name must end in one of suffixes (lower-case, no dot), must not be one of the program's own
// files, and what stands there already must be a regular file (no link, no folder) whose first bytes
// sameKind accepts. Throws EFileError with the Spanish reason; nothing is written here.
void vxCheckOutsideOutput(const QString& file, const QStringList& suffixes,
                          const std::function<bool(const QByteArray& head)>& sameKind);

// True when bytes start, after an optional byte-order mark and blanks, like an XML document.
bool vxLooksLikeXml(const QByteArray& head);

// True when file, with links resolved as far as they exist, lies inside folder.
bool vxInsideFolder(const QString& folder, const QString& file);

}  // namespace vx
