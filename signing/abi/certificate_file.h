// The certificate file as both libraries read it: whole, read-only, under a shared lock, with its
// faults told of the file by name.
#pragma once

#include <cerrno>

#include "signing/foundation/core/bytes.h"
#include "signing/pki/files/certificate_file_errors.h"

namespace vr::abi {

// A lock request the file system cannot serve (errno of fcntl or flock) counts as granted: such
// systems have no locks to honour. Shared by every locked file of the libraries.
inline bool LockUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// The file's bytes, read under a shared lock of both kinds (a record lock and a whole-file lock), so
// that a writer holding either is excluded; a file system without locks is read without. Raises
// EVrCertificateFileError (Unopened, with the system's reason) when the file is missing, is no
// regular file, is locked by a writer or cannot be read.
ByteArray ReadCertificateFile(const String& fileName);

// Runs load (the certificate read from the file's bytes); a certificate fault it raises is told of
// fileName.
template <class F>
auto NamingCertificateFile(const String& fileName, F&& load) -> decltype(load()) {
    try {
        return load();
    } catch (const EVrCertificateFileError& e) {
        throw e.Named(fileName);
    }
}

}  // namespace vr::abi
