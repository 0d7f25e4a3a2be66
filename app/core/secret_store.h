// Passwords kept in the database (the mail account's and the signing certificate's): sealed with
// AES-256-GCM under a random key that lives in a per-user key file outside the database, so a copy
// of DB.db alone gives away nothing.
#pragma once

#include <QString>
#include <stdexcept>

namespace vx {

// A sealed value that cannot be opened: the key file is missing or another one, or the stored text
// was damaged. The message (Spanish) asks the user to type the password again.
class ESecretError : public std::runtime_error {
public:
    explicit ESecretError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The stored form of a password: the store's marker followed by base64 of nonce, sealed text and
// tag. An empty password stays empty. The key file is made on first use (mode 0600). Throws
// ESecretError when the key file can be neither read nor made.
QString vxProtectSecret(const QString& plain);

// The password a stored value holds. A value without the store's marker is a password kept in the
// clear by an older database and is answered as it is; an empty value is empty. Throws
// ESecretError when a sealed value cannot be opened.
QString vxRevealSecret(const QString& stored);

// Whether a stored value is sealed by this store.
bool vxIsProtectedSecret(const QString& stored);

// The key file: "talvoran.key" in the user's configuration folder unless set (tests set their own;
// an empty path restores the default).
QString vxSecretKeyFile();
void vxSetSecretKeyFile(const QString& path);

}  // namespace vx
