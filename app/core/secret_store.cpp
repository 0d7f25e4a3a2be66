/*
 * Turns a password into a sealed text and back, loading the key from disk for each call instead of
 * keeping it in memory. Sealing may create the key file through LoadKey, while opening only reads
 * it, because a value opens only with the key that sealed it. Keys and UTF-8 plain text sit in
 * Wiped holders, so they are cleared on return and also when ESecretError is thrown. The only
 * shared state is the key file path, a plain static without a lock: set it before other threads
 * use the store.
 */
#include "app/core/secret_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Changing this size would make existing key files fail the length check in LoadKey.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Also the associated data of every sealed value, so a value of another format is never opened.
constexpr char kMarker[] = "vxs1:";

QString& KeyFileOverride() {
    static QString path;
    return path;
}

QString MissingKeyText() {
    return QStringLiteral(
               "No se puede leer la clave con la que se guardaron las contraseñas (%1). Escriba de nuevo la "
               "contraseña en la configuración general.")
        .arg(vxSecretKeyFile());
}

// Wipes a key or plain text when it goes out of scope.
struct Wiped {
    // Must be the sole owner of its buffer at destruction: data() detaches a shared QByteArray, so
    // the wipe would clear a fresh copy instead.
    QByteArray Bytes;
    ~Wiped() {
        if (!Bytes.isEmpty()) {
            OPENSSL_cleanse(Bytes.data(), static_cast<size_t>(Bytes.size()));
        }
    }
};

// True means only that no read failed; the caller must still compare the size. Reading stops once
// more than 32 bytes have arrived, so a huge file is not loaded.
bool ReadAll(int fd, QByteArray& out) {
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<qsizetype>(n));
        if (out.size() > kKeySize) {
            return true;  // too long: refused by the caller
        }
    }
}

// The key, read from the key file; when create is set and the file does not exist it is made first
// with fresh random bytes, readable by the user alone. An empty answer: no usable key.
QByteArray LoadKey(bool create) {
    const QString path = vxSecretKeyFile();
    const QByteArray native = QFile::encodeName(path);
    // A symbolic link as the last path part, or a file without read permission, fails with an
    // error other than ENOENT, so neither leads to a new key.
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder)) {
            return {};
        }
        Wiped fresh;
        fresh.Bytes.resize(kKeySize);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.Bytes.data()), kKeySize) != 1) {
            return {};
        }
        // Made under a temporary name and linked into place, so no reader ever sees a half-written key
        // and two programs starting together agree on one key.
        const QByteArray temp = native + ".tmp" + QByteArray::number(static_cast<qint64>(::getpid()));
        const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0) {
            return {};
        }
        // The umask can take bits from the mode given to open, so fchmod sets it exactly. A short
        // write counts as failure, and fsync comes before the link so the final name is not given
        // to bytes still on their way to disk.
        const bool written = ::fchmod(out, 0600) == 0 && ::write(out, fresh.Bytes.constData(), kKeySize) == kKeySize &&
                             ::fsync(out) == 0;
        ::close(out);
        if (written) {
            ::link(temp.constData(), native.constData());  // an existing key file wins
        }
        ::unlink(temp.constData());
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return {};
    }
    struct stat st {};
    Wiped key;
    // Checks the opened file, not the path, so replacing the name meanwhile has no effect. A
    // directory or a file of 31 or 33 bytes is refused.
    const bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, key.Bytes) && key.Bytes.size() == kKeySize;
    ::close(fd);
    if (!ok) {
        return {};
    }
    // The copy shares key's buffer until detach; without it, the wipe would miss the original
    // bytes.
    QByteArray answer = key.Bytes;
    answer.detach();
    return answer;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* U(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
unsigned char* U(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

}  // namespace

QString vxSecretKeyFile() {
    if (!KeyFileOverride().isEmpty()) {
        return KeyFileOverride();
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvoran/talvoran.key");
}

void vxSetSecretKeyFile(const QString& path) { KeyFileOverride() = path; }

bool vxIsProtectedSecret(const QString& stored) { return stored.startsWith(QLatin1String(kMarker)); }

QString vxProtectSecret(const QString& plain) {
    if (plain.isEmpty()) {
        return QString();
    }
    Wiped key{LoadKey(true)};
    if (key.Bytes.isEmpty()) {
        throw ESecretError(
            QStringLiteral("No se ha podido crear la clave para guardar las contraseñas (%1).").arg(vxSecretKeyFile()));
    }
    Wiped text{plain.toUtf8()};
    // GCM loses its protection if a nonce repeats under one key, so each value gets a new random
    // one.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(U(nonce), kNonceSize) != 1) {
        throw ESecretError(QStringLiteral("No se ha podido guardar la contraseña."));
    }
    QByteArray sealed(text.Bytes.size(), '\0');
    QByteArray tag(kTagSize, '\0');
    const QByteArray aad(kMarker);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    // OpenSSL needs this order: cipher, nonce length, key and nonce, associated data (null
    // output), then text.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, U(key.Bytes), U(nonce)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), U(sealed), &len, U(text.Bytes), static_cast<int>(text.Bytes.size())) == 1;
    // GCM output is as long as its input, so the final step adds no bytes; it must still run
    // before the tag can be fetched.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), U(sealed) + total, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, U(tag)) == 1;
    if (!ok) {
        throw ESecretError(QStringLiteral("No se ha podido guardar la contraseña."));
    }
    // For "abc" this is 12 + 3 + 16 = 31 bytes: 44 base64 characters, 49 with the marker.
    return QLatin1String(kMarker) + QString::fromLatin1((nonce + sealed + tag).toBase64());
}

QString vxRevealSecret(const QString& stored) {
    if (!vxIsProtectedSecret(stored)) {
        return stored;  // kept in the clear by an older database, or empty
    }
    // sizeof counts the closing NUL, so 6 - 1 = 5 characters are skipped. Bad base64 gives an
    // empty array, refused below as shorter than 28 bytes.
    const QByteArray raw =
        QByteArray::fromBase64(stored.mid(int(sizeof kMarker) - 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // No key is created here: a new one could not open the value.
    Wiped key{LoadKey(false)};
    if (key.Bytes.isEmpty() || raw.size() < kNonceSize + kTagSize) {
        throw ESecretError(MissingKeyText());
    }
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray sealed = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    QByteArray tag = raw.right(kTagSize);
    const QByteArray aad(kMarker);
    Wiped text;
    text.Bytes.resize(sealed.size());
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, U(key.Bytes), U(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), U(text.Bytes), &len, U(sealed), static_cast<int>(sealed.size())) == 1;
    const int total = len;
    // The tag is compared in the final step; until that returns 1 the decrypted bytes are
    // unverified and must not be used.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, U(tag)) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), U(text.Bytes) + total, &len) == 1;
    if (!ok) {
        // Another key (the file was replaced) or a damaged value: the password must be typed again.
        throw ESecretError(MissingKeyText());
    }
    return QString::fromUtf8(text.Bytes.constData(), total);
}

}  // namespace vx
