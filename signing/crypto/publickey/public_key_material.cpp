// Asymmetric key material base: provider key ownership, stream forms, handles, background generation.
#include "signing/crypto/publickey/public_key_material.h"

#include <cstring>

#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/streams.h"

namespace vr {

namespace {
// Holds at most one provider key and gives subclasses the plumbing round it: stream forms are
// built on their buffer forms, and generation runs directly or on a worker. Hooks without a
// general answer raise an error until a subclass overrides them. A background request runs from
// BeginGenerate to EndGenerate or CancelAsyncOperation, and FBusy stays set for that whole span,
// even after the worker has ended. Results cross threads through plain fields, which are written
// before the finished flag is set and read after waiting for it.
const char16_t* kUnsupportedOperation = u"Unsupported operation";
const char16_t* kAsyncPending = u"Async operation pending";
const char16_t* kNoAsyncPending = u"No async operation pending";
const char16_t* kAsyncFailed = u"Async operation failed";

// The noreturn mark lets the hooks below that have a return type consist of this call alone.
[[noreturn]] void Unsupported() { throw EVrPublicKeyCryptoError(kUnsupportedOperation); }

// Count 0 reads to the end of the stream.
ByteArray ReadCount(TStream& Stream, int32_t Count) {
    // Held in 64 bits because the distance to the end of a stream may not fit in 32. In a 100-byte
    // stream at position 40, count 0 becomes 60.
    int64_t count = Count;
    if (count == 0) {
        count = Stream.Size() - Stream.Position();
    }
    // Covers a stream already at its end as well as a negative count; both give an empty array and
    // no error.
    if (count <= 0) {
        return {};
    }
    return Stream.ReadBytes(count);
}
}  // namespace

// FProviderManager stays null here, even when the provider is taken from the default manager.
TVrPublicKeyMaterial::TVrPublicKeyMaterial(TVrCustomCryptoProvider* Prov) {
    FProvider = Prov ? Prov : DefaultCryptoProviderManager()->GetDefaultCryptoProvider();
}

TVrPublicKeyMaterial::TVrPublicKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov) {
    FProviderManager = Manager;
    // An explicit provider wins over the manager's default, but the manager is still remembered.
    // No check is made that the provider belongs to that manager.
    if (Prov) {
        FProvider = Prov;
    } else if (Manager) {
        FProvider = Manager->GetDefaultCryptoProvider();
    } else {
        FProviderManager = DefaultCryptoProviderManager();
        FProvider = FProviderManager->GetDefaultCryptoProvider();
    }
}

TVrPublicKeyMaterial::~TVrPublicKeyMaterial() {
    // The worker works on this object: stop it and wait rather than leave it running on freed memory.
    if (TVrPublicKeyWorkingThread* worker = FWorkingThread.load()) {
        worker->Terminate();
    }
    // Waits for the thread to end, which must come before ReleaseKey because the worker may still
    // be using the key.
    FThread.reset();
    if (FKey && FProvider) {
        FProvider->ReleaseKey(FKey);
    }
    FKey = nullptr;
}

// Without a key all three queries answer false, so an empty material counts as neither public nor
// secret.
bool TVrPublicKeyMaterial::GetExportable() { return FKey ? FKey->IsExportable() : false; }
bool TVrPublicKeyMaterial::GetIsPublicKey() { return FKey ? FKey->IsPublic() : false; }
bool TVrPublicKeyMaterial::GetIsSecretKey() { return FKey ? FKey->IsSecret() : false; }

void TVrPublicKeyMaterial::Generate(int32_t Bits) {
    // A direct call during a background request returns without generating and without an error,
    // whereas BeginGenerate raises one.
    if (FBusy.load()) {
        return;
    }
    InternalGenerate(Bits);
}

void TVrPublicKeyMaterial::Save(TStream& Stream) {
    // A material without a key is not secret and so takes the public path.
    if (GetIsSecretKey()) {
        SaveSecret(Stream);
    } else {
        SavePublic(Stream);
    }
}

void TVrPublicKeyMaterial::Load(TStream& Stream, int32_t Count) {
    const int64_t position = Stream.Position();
    try {
        LoadSecret(Stream, Count);
        return;
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    // The failed attempt has already consumed the bytes. Without the rewind, count 0 would find
    // nothing left and the public form would be given an empty array.
    Stream.SetPosition(position);
    LoadPublic(Stream, Count);
}

bool TVrPublicKeyMaterial::Equals(TVrKeyMaterial*, bool) { Unsupported(); }
TVrKeyMaterial* TVrPublicKeyMaterial::Clone() { Unsupported(); }

void TVrPublicKeyMaterial::AssignCryptoKey(TVrCustomCryptoKey* Key) {
    // The old key goes back through the provider that holds it, so this must happen before
    // FProvider is replaced below.
    if (FProvider && FKey) {
        FProvider->ReleaseKey(FKey);
    }
    // Cleared before cloning: if CloneKey raises, the destructor must not release the old key a
    // second time.
    FKey = nullptr;
    if (!Key) {
        return;
    }
    TVrCustomCryptoProvider* prov = Key->CryptoProvider();
    FKey = prov->CloneKey(Key);
    // Follows the key, so that a later release goes to the provider that made the clone. A null
    // Key leaves the former provider in place.
    FProvider = prov;
}

// Both Generate and BeginGenerate end up here, so an override may run on the worker thread. An
// exception leaves a direct call as it is, but in the background it becomes a failed result.
void TVrPublicKeyMaterial::InternalGenerate(int32_t) { Unsupported(); }

bool TVrPublicKeyMaterial::GetAsyncOperationFinished() {
    if (FAsyncOperationFinished.Get()) {
        return true;
    }
    // The key can have an asynchronous operation of its own, apart from the worker here, and
    // either one counts.
    return FKey ? FKey->AsyncOperationFinished() : false;
}

void TVrPublicKeyMaterial::LoadPublic(const void*, int32_t) { Unsupported(); }
void TVrPublicKeyMaterial::LoadSecret(const void*, int32_t) { Unsupported(); }
void TVrPublicKeyMaterial::SavePublic(void*, int32_t&) { Unsupported(); }
void TVrPublicKeyMaterial::SaveSecret(void*, int32_t&) { Unsupported(); }
void TVrPublicKeyMaterial::LoadParameters(TVrAlgorithmIdentifier*) { Unsupported(); }
void TVrPublicKeyMaterial::SaveParameters(TVrAlgorithmIdentifier*) { Unsupported(); }
void TVrPublicKeyMaterial::LoadFromXML(const String&) { Unsupported(); }
String TVrPublicKeyMaterial::SaveToXML(bool) { Unsupported(); }

void TVrPublicKeyMaterial::SavePublic(TStream& Stream) {
    int32_t size = 0;
    // The first call has no buffer and just stores the needed size. The second may change the size
    // again, and that last value decides how many bytes are written.
    SavePublic(nullptr, size);
    ByteArray buf(static_cast<size_t>(size > 0 ? size : 0));
    SavePublic(buf.data(), size);
    Stream.WriteBuffer(buf.data(), size);
}

void TVrPublicKeyMaterial::SaveSecret(TStream& Stream) {
    int32_t size = 0;
    SaveSecret(nullptr, size);
    ByteArray buf(static_cast<size_t>(size > 0 ? size : 0));
    try {
        SaveSecret(buf.data(), size);
        Stream.WriteBuffer(buf.data(), size);
    } catch (...) {
        // The buffer holds secret key bytes, so the error path releases it in the same way as the
        // normal path.
        ReleaseArray(buf, true);
        throw;
    }
    ReleaseArray(buf, true);
}

void TVrPublicKeyMaterial::PrepareForEncryption(bool MultiUse) {
    // The worker may be replacing or using the key, so preparation is refused until the request is
    // closed. A key must be present, as FKey is used without a test.
    if (FBusy.load()) {
        throw EVrPublicKeyCryptoError(kAsyncPending);
    }
    FKey->PrepareForEncryption(MultiUse);
}

void TVrPublicKeyMaterial::PrepareForSigning(bool MultiUse) {
    if (FBusy.load()) {
        throw EVrPublicKeyCryptoError(kAsyncPending);
    }
    FKey->PrepareForSigning(MultiUse);
}

int32_t TVrPublicKeyMaterial::GetMaxPublicKeySize(TVrCustomCryptoProvider* Prov) {
    if (!Prov) {
        Prov = DefaultCryptoProviderManager()->GetDefaultCryptoProvider();
    }
    return Prov->Options().MaxPublicKeySize();
}

void TVrPublicKeyMaterial::LoadPublic(TStream& Stream, int32_t Count) {
    ByteArray bytes = ReadCount(Stream, Count);
    LoadPublic(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TVrPublicKeyMaterial::LoadSecret(TStream& Stream, int32_t Count) {
    ByteArray bytes = ReadCount(Stream, Count);
    try {
        LoadSecret(bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (...) {
        // The encoded secret is released whether or not it could be parsed; the error then goes on
        // to the caller, such as Load, which may try the public form.
        ReleaseArray(bytes, true);
        throw;
    }
    ReleaseArray(bytes, true);
}

// Works through the two hooks, which are empty in this class. FKey itself is not released here.
void TVrPublicKeyMaterial::Clear() {
    ClearPublic();
    ClearSecret();
}

namespace {
uint32_t ReadHandle(TVrCustomCryptoKey* Key, const ByteArray& Prop) {
    // The property value is read as 64 bits and cut to the low 32, so 0x100000005 would come back
    // as 5. A key must be present for every handle getter and setter.
    return static_cast<uint32_t>(GetInt64PropFromBuffer(Key->GetKeyProp(Prop, {}), 0));
}
}  // namespace

uint32_t TVrPublicKeyMaterial::GetKeyHandle() { return ReadHandle(FKey, KEYPROP_P11_KEY_HANDLE); }
void TVrPublicKeyMaterial::SetKeyHandle(uint32_t Value) {
    FKey->SetKeyProp(KEYPROP_P11_KEY_HANDLE, GetBufferFromInt64(Value));
}
uint32_t TVrPublicKeyMaterial::GetPublicKeyHandle() { return ReadHandle(FKey, KEYPROP_P11_PUBKEY_HANDLE); }
void TVrPublicKeyMaterial::SetPublicKeyHandle(uint32_t Value) {
    FKey->SetKeyProp(KEYPROP_P11_PUBKEY_HANDLE, GetBufferFromInt64(Value));
}
uint32_t TVrPublicKeyMaterial::GetSessionHandle() { return ReadHandle(FKey, KEYPROP_P11_SESSION_HANDLE); }
void TVrPublicKeyMaterial::SetSessionHandle(uint32_t Value) {
    FKey->SetKeyProp(KEYPROP_P11_SESSION_HANDLE, GetBufferFromInt64(Value));
}

void TVrPublicKeyMaterial::SetOnAsyncOperationFinished(const TSgAsyncOperationFinishedEvent& Value) {
    // The worker reads the handler without a lock, so a change during a request is dropped
    // silently. Set it before BeginGenerate.
    if (!FBusy.load()) {
        FOnAsyncOperationFinished = Value;
    }
}

bool TVrPublicKeyMaterial::IsPEM(const void* Buffer, int32_t Size) {
    if (!Buffer || Size <= 0) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int32_t i = 0;
    while (i < Size && (p[i] == 0x09 || p[i] == 0x0A || p[i] == 0x0D || p[i] == 0x20)) {
        ++i;
    }
    // Strictly more than 5 bytes must remain, so something has to follow the dashes. Two line ends
    // and "-----B" make 8 bytes with i at 2, leaving 6, which passes; "-----" alone leaves 5 and
    // fails.
    return Size - i > 5 && std::memcmp(p + i, "-----", 5) == 0;
}

void TVrPublicKeyMaterial::BeginGenerate(int32_t Bits) {
    if (FBusy.load()) {
        throw EVrPublicKeyCryptoError(kAsyncPending);
    }
    FThread.reset();  // the previous request's thread has ended; join it
    // Cleared before the thread starts; otherwise EndGenerate could see the previous request's
    // signal and return at once.
    FAsyncOperationFinished.Clear();
    FAsyncOperationSucceeded = false;
    FBusy.store(true);
    FThread = std::make_unique<TVrPublicKeyWorkingThread>();
    TVrPublicKeyWorkingThread* worker = FThread.get();
    // Published before Start, so that InternalGenerate finds the worker through WorkingThread()
    // from its first moment.
    FWorkingThread.store(worker);
    worker->Start([this, Bits] {
        bool success = false;
        String error;
        try {
            InternalGenerate(Bits);
            success = true;
        } catch (const Exception& e) {
            // Even an error the handler would pass on cannot leave this thread: it is recorded.
            error = e.Message();
        } catch (...) {
        }
        // Reached on success and on failure alike, because EndGenerate waits for the signal given
        // there.
        OnThreadTerminate(success, error);
    });
}

void TVrPublicKeyMaterial::OnThreadTerminate(bool Success, const String& Error) {
    FAsyncOperationSucceeded = Success;
    FAsyncOperationError = Error;
    if (FOnAsyncOperationFinished) {
        // Runs before the finished flag is set, so a handler that called EndGenerate or
        // CancelAsyncOperation would wait for itself.
        FOnAsyncOperationFinished(this, Success);
    }
    FWorkingThread.store(nullptr);
    // Comes last: it releases the waiting caller, which then reads the result fields and destroys
    // the thread object.
    FAsyncOperationFinished.Set();
}

void TVrPublicKeyMaterial::EndGenerate() {
    if (!FBusy.load()) {
        throw EVrPublicKeyCryptoError(kNoAsyncPending);
    }
    FAsyncOperationFinished.Wait();
    FThread.reset();
    // Cleared before the result is tested, so a failed generation still leaves the object ready
    // for another request. The cause can be read from AsyncOperationError().
    FBusy.store(false);
    if (!FAsyncOperationSucceeded) {
        throw EVrPublicKeyCryptoError(kAsyncFailed);
    }
}

void TVrPublicKeyMaterial::CancelAsyncOperation() {
    if (FBusy.load() && FThread) {
        if (TVrPublicKeyWorkingThread* worker = FWorkingThread.load()) {
            // Asks the worker to stop; it ends when its work notices, so the wait below is still
            // needed.
            worker->Terminate();
        }
        // Whether generation was stopped or had just finished, its outcome is not reported from
        // here, and a later EndGenerate raises "No async operation pending".
        FAsyncOperationFinished.Wait();
        FThread.reset();
    } else if (FKey) {
        // With no worker of this object to stop, the cancel goes to a preparation that the key
        // itself may be running.
        FKey->CancelPreparation();
    }
    FBusy.store(false);
}

}  // namespace vr
