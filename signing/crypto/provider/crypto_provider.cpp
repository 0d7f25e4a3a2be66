// The abstract provider: defaults of the interface and the one-shot operations over the steps.
#include "signing/crypto/provider/crypto_provider.h"

#include <vector>

#include "signing/crypto/provider/provider_manager.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

// Gives providers a base in which the single steps throw until a derived class replaces them, and
// builds complete operations on top of those steps. A one-shot call runs the matching Init and
// hands the new context to a shared runner, which performs Update and Final and releases the
// context through the provider on success and on error. Construction sets up a private options
// object and a random ID; keys copy that ID, and OwnsObject recognises them by it. A derived
// provider therefore has to keep the size and buffer rules that the runners depend on.
void TVrCustomCryptoProviderOptions::Init() {
    FMaxPublicKeySize = 8192;
    FStoreKeys = false;
}

// Copies field by field. A field added to the options class has to be added here too, or the
// provider constructor will drop the caller's value without notice.
void TVrCustomCryptoProviderOptions::Assign(const TVrCustomCryptoProviderOptions& Options) {
    FMaxPublicKeySize = Options.FMaxPublicKeySize;
    FStoreKeys = Options.FStoreKeys;
}

// Delegates with null options, so the provider keeps the values that CreateOptions supplies.
TVrCustomCryptoProvider::TVrCustomCryptoProvider() : TVrCustomCryptoProvider(nullptr) {}

// Options may be null. Otherwise its values are copied into an object of the provider's own, so
// the caller keeps its object, and later changes to it do not reach this provider.
TVrCustomCryptoProvider::TVrCustomCryptoProvider(const TVrCustomCryptoProviderOptions* Options) {
    // The qualified name pins the base version. Even a virtual call would not reach a derived
    // override from a base constructor, so a derived class with its own options type has to
    // install it after this constructor has run.
    FOptions.reset(TVrCustomCryptoProvider::CreateOptions());
    if (Options) {
        FOptions->Assign(*Options);
    }
    FEnabled = true;
    // The array needs its 16 bytes before the generator writes into it. Keys copy this ID when
    // they are constructed, so changing it later would make OwnsObject reject keys that already
    // exist.
    FUniqueID.resize(16);
    SgRndGenerate(FUniqueID.data(), 16);
}

TVrCustomCryptoProvider::~TVrCustomCryptoProvider() = default;

// Returns a raw pointer that the caller must take over; the constructor gives it to FOptions at
// once.
TVrCustomCryptoProviderOptions* TVrCustomCryptoProvider::CreateOptions() {
    return new TVrCustomCryptoProviderOptions();
}

// Shared exit of the steps without base behaviour. It always throws, which is why methods with a
// return type can end in this call and return nothing.
void TVrCustomCryptoProvider::NotImplemented() const {
    throw EVrCryptoProviderError(ERROR_CP_NOT_IMPLEMENTED, SMethodNotImplemented);
}

// The template argument is fixed to this class and does not follow the dynamic type of the object,
// so a derived provider has to pass its own class to DoSetAsDefault.
void TVrCustomCryptoProvider::SetAsDefault() { DoSetAsDefault(CryptoProviderClassOf<TVrCustomCryptoProvider>()); }

// Failure is reported by an exception and not by a null result; Clone below does the same.
TVrCustomCryptoProvider* TVrCustomCryptoProvider::GetDefaultInstance() {
    throw EVrCryptoProviderError(ERROR_CP_CANNOT_INSTANTIATE, SFailedToInstantiate);
}

TVrCustomCryptoProvider* TVrCustomCryptoProvider::Clone() {
    throw EVrCryptoProviderError(ERROR_CP_CANNOT_INSTANTIATE, SFailedToInstantiate);
}

// The support queries answer false where the steps throw, so a caller can probe a provider without
// handling exceptions.
bool TVrCustomCryptoProvider::IsAlgorithmSupported(int32_t, int32_t) { return false; }
bool TVrCustomCryptoProvider::IsAlgorithmSupported(const ByteArray&, const ByteArray&, int32_t) { return false; }
bool TVrCustomCryptoProvider::IsOperationSupported(int32_t, int32_t, int32_t, TVrCustomCryptoKey*,
                                                   TVrRelativeDistinguishedName*) {
    return false;
}
bool TVrCustomCryptoProvider::IsOperationSupported(int32_t, const ByteArray&, const ByteArray&, int32_t,
                                                   TVrCustomCryptoKey*, TVrRelativeDistinguishedName*) {
    return false;
}

// Unlike the support queries, asking for a property throws at once, with the algorithm number
// passed along for the message.
ByteArray TVrCustomCryptoProvider::GetAlgorithmProperty(int32_t Algorithm, int32_t, const ByteArray&) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
}

ByteArray TVrCustomCryptoProvider::GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray&, int32_t,
                                                        const ByteArray&) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(AlgOID));
}

int32_t TVrCustomCryptoProvider::GetAlgorithmClass(int32_t) { NotImplemented(); }
int32_t TVrCustomCryptoProvider::GetAlgorithmClass(const ByteArray&, const ByteArray&) { NotImplemented(); }

// The default value in the second parameter is not returned for an unknown property: the base
// knows no properties, so each ID ends in the exception.
ByteArray TVrCustomCryptoProvider::GetProviderProp(const ByteArray& PropID, const ByteArray&) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_PROPERTY, SUnsupportedPropertyStr, BinaryToString(PropID));
}

void TVrCustomCryptoProvider::SetProviderProp(const ByteArray& PropID, const ByteArray&) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_PROPERTY, SUnsupportedPropertyStr, BinaryToString(PropID));
}

// A derived provider that overrides key creation needs the matching release steps as well, because
// those throw in the base too.
TVrCustomCryptoKey* TVrCustomCryptoProvider::CreateKey(int32_t, int32_t, TVrRelativeDistinguishedName*) {
    NotImplemented();
}
TVrCustomCryptoKey* TVrCustomCryptoProvider::CreateKey(const ByteArray&, const ByteArray&,
                                                       TVrRelativeDistinguishedName*) {
    NotImplemented();
}
TVrCustomCryptoKey* TVrCustomCryptoProvider::CloneKey(TVrCustomCryptoKey*) { NotImplemented(); }
// The pointer comes by reference, so an override is able to clear the caller's copy once the key
// is gone.
void TVrCustomCryptoProvider::ReleaseKey(TVrCustomCryptoKey*&) { NotImplemented(); }
void TVrCustomCryptoProvider::DeleteKey(TVrCustomCryptoKey*&) { NotImplemented(); }
TVrCustomCryptoKey* TVrCustomCryptoProvider::DecryptKey(const void*, int32_t, const ByteArray&, const ByteArray&,
                                                        TVrCustomCryptoKey*, const ByteArray&, const ByteArray&,
                                                        TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    NotImplemented();
}
TVrCustomCryptoKeyStorage* TVrCustomCryptoProvider::CreateKeyStorage(bool, TVrRelativeDistinguishedName*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::ReleaseKeyStorage(TVrCustomCryptoKeyStorage*&) { NotImplemented(); }
void TVrCustomCryptoProvider::DeleteKeyStorage(TVrCustomCryptoKeyStorage*&) { NotImplemented(); }

// An Init step returns the context that the matching Update and Final need. If it throws, as here,
// there is no context yet and the one-shot operations have nothing to release.
TVrCustomCryptoContext* TVrCustomCryptoProvider::EncryptInit(int32_t, int32_t, TVrCustomCryptoKey*,
                                                             TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                             void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::EncryptInit(const ByteArray&, const ByteArray&, int32_t,
                                                             TVrCustomCryptoKey*, TVrRelativeDistinguishedName*,
                                                             const TSgProgressFunc&, void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::DecryptInit(int32_t, int32_t, TVrCustomCryptoKey*,
                                                             TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                             void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::DecryptInit(const ByteArray&, const ByteArray&, int32_t,
                                                             TVrCustomCryptoKey*, TVrRelativeDistinguishedName*,
                                                             const TSgProgressFunc&, void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::SignInit(int32_t, TVrCustomCryptoKey*, bool,
                                                          TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                          void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::SignInit(const ByteArray&, const ByteArray&, TVrCustomCryptoKey*, bool,
                                                          TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                          void*) {
    NotImplemented();
}
// The buffer and size after the key carry a separate signature. Verify passes null and 0 there,
// while VerifyDetached passes the caller's signature.
TVrCustomCryptoContext* TVrCustomCryptoProvider::VerifyInit(int32_t, TVrCustomCryptoKey*, const void*, int32_t,
                                                            TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                            void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::VerifyInit(const ByteArray&, const ByteArray&, TVrCustomCryptoKey*,
                                                            const void*, int32_t, TVrRelativeDistinguishedName*,
                                                            const TSgProgressFunc&, void*) {
    NotImplemented();
}
// The one-shot runner relies on a rule for the size reference that an override must keep: on entry
// it is the room in the output buffer, on return the number of bytes written. The runner uses the
// returned number as the offset for Final.
void TVrCustomCryptoProvider::EncryptUpdate(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                            TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::DecryptUpdate(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                            TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::SignUpdate(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                         TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::VerifyUpdate(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                           TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    NotImplemented();
}
// An override gets the room left after Update and must return just the bytes it wrote itself,
// since the runner adds the count from Update afterwards.
void TVrCustomCryptoProvider::EncryptFinal(TVrCustomCryptoContext*, void*, int32_t&, TVrRelativeDistinguishedName*,
                                           const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::DecryptFinal(TVrCustomCryptoContext*, void*, int32_t&, TVrRelativeDistinguishedName*,
                                           const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::SignFinal(TVrCustomCryptoContext*, void*, int32_t&, TVrRelativeDistinguishedName*,
                                        const TSgProgressFunc&, void*) {
    NotImplemented();
}
// Differs from the other Final steps in returning a result code, which the verify runners pass on
// unchanged.
int32_t TVrCustomCryptoProvider::VerifyFinal(TVrCustomCryptoContext*, void*, int32_t&, TVrRelativeDistinguishedName*,
                                             const TSgProgressFunc&, void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::HashInit(int32_t, TVrCustomCryptoKey*, TVrRelativeDistinguishedName*,
                                                          const TSgProgressFunc&, void*) {
    NotImplemented();
}
TVrCustomCryptoContext* TVrCustomCryptoProvider::HashInit(const ByteArray&, const ByteArray&, TVrCustomCryptoKey*,
                                                          TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                                          void*) {
    NotImplemented();
}
// The result comes back as an array, so hashing needs neither a size query nor the buffer
// arithmetic of the other operations.
ByteArray TVrCustomCryptoProvider::HashFinal(TVrCustomCryptoContext*, TVrRelativeDistinguishedName*,
                                             const TSgProgressFunc&, void*) {
    NotImplemented();
}
void TVrCustomCryptoProvider::HashUpdate(TVrCustomCryptoContext*, const void*, int32_t, TVrRelativeDistinguishedName*,
                                         const TSgProgressFunc&, void*) {
    NotImplemented();
}
// ContextGuard calls this from its destructor and swallows what it throws. A derived provider that
// creates contexts but leaves this default in place would thus keep them unreleased without an
// error showing up.
void TVrCustomCryptoProvider::ReleaseCryptoContext(TVrCustomCryptoContext*&) { NotImplemented(); }
void TVrCustomCryptoProvider::RandomInit(const void*, int32_t, TVrRelativeDistinguishedName*) { NotImplemented(); }
void TVrCustomCryptoProvider::RandomSeed(const void*, int32_t) { NotImplemented(); }
void TVrCustomCryptoProvider::RandomGenerate(void*, int32_t) { NotImplemented(); }
int32_t TVrCustomCryptoProvider::RandomGenerate(int32_t) { NotImplemented(); }

// ----- one-shot operations ---------------------------------------------------------------------------

namespace {

// Releases a context through its provider when the scope ends, also on error.
class ContextGuard {
public:
    // Takes over the duty to release ctx; a null ctx is accepted and turns the destructor into a
    // no-op. Use one guard per context, as two would release it twice.
    ContextGuard(TVrCustomCryptoProvider& prov, TVrCustomCryptoContext* ctx) : prov_(prov), ctx_(ctx) {}
    ~ContextGuard() {
        if (ctx_) {
            // Nothing may escape here. Destructors are noexcept by default, so an exception
            // leaving this one would end the program, even when the operation itself had
            // succeeded.
            try {
                prov_.ReleaseCryptoContext(ctx_);
            } catch (...) {
            }
        }
    }
    // Lends the context for the steps; the guard still releases it, so the caller must not.
    TVrCustomCryptoContext* get() const { return ctx_; }

private:
    TVrCustomCryptoProvider& prov_;
    // Not const, because ReleaseCryptoContext takes the pointer by reference and may change it.
    TVrCustomCryptoContext* ctx_;
};

using UpdateStep = void (TVrCustomCryptoProvider::*)(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                                     TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*);
using FinalStep = void (TVrCustomCryptoProvider::*)(TVrCustomCryptoContext*, void*, int32_t&,
                                                    TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*);

// Finishes an operation whose Init has already run, and owns ctx from here on. OutSize is the
// capacity of OutBuffer on entry and the total written on return. The steps arrive as member
// pointers; a call through such a pointer still dispatches virtually, so naming the base methods
// reaches the overrides of a derived provider.
void RunOneShot(TVrCustomCryptoProvider& prov, TVrCustomCryptoContext* ctx, UpdateStep update, FinalStep final,
                const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                TVrRelativeDistinguishedName* Params) {
    // Must come before anything that can throw or return, so that the size query and a failing
    // step release the context as well.
    ContextGuard guard(prov, ctx);
    // Size query: the incoming OutSize is ignored and replaced by the estimate, and no input is
    // processed. The context ends here, so the real call that follows starts again with its own
    // Init.
    if (!OutBuffer) {
        OutSize = static_cast<int32_t>(ctx->EstimateOutputSize(InSize));
        return;
    }
    // Update gets its own counter, because OutSize has to keep the full capacity until the written
    // part is subtracted.
    int32_t n = OutSize;
    (prov.*update)(ctx, InBuffer, InSize, OutBuffer, n, Params, {}, nullptr);
    // Final continues directly behind the bytes written by Update.
    auto* out = static_cast<uint8_t*>(OutBuffer) + n;
    // With a capacity of 100 and 64 bytes written by Update, Final is offered 36 bytes at offset
    // 64. If it writes 16, OutSize comes back as 16 and the last line makes it 80.
    OutSize -= n;
    (prov.*final)(ctx, out, OutSize, Params, {}, nullptr);
    // At this point OutSize holds the count from Final alone.
    OutSize += n;
}

}  // namespace

// Init is evaluated as an argument and so completes before the runner starts. To size the buffer,
// call first with a null OutBuffer, then again with OutSize set to the capacity of the allocated
// buffer.
void TVrCustomCryptoProvider::Encrypt(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key, const void* InBuffer,
                                      int32_t InSize, void* OutBuffer, int32_t& OutSize,
                                      TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    RunOneShot(*this, EncryptInit(Algorithm, Mode, Key, Params, {}, nullptr), &TVrCustomCryptoProvider::EncryptUpdate,
               &TVrCustomCryptoProvider::EncryptFinal, InBuffer, InSize, OutBuffer, OutSize, Params);
}

// Differs from the numeric overload just in the Init it selects. From then on the context stands
// for the algorithm, and Update and Final are the same.
void TVrCustomCryptoProvider::Encrypt(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                      TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize, void* OutBuffer,
                                      int32_t& OutSize, TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                      void*) {
    RunOneShot(*this, EncryptInit(AlgOID, AlgParams, Mode, Key, Params, {}, nullptr),
               &TVrCustomCryptoProvider::EncryptUpdate, &TVrCustomCryptoProvider::EncryptFinal, InBuffer, InSize,
               OutBuffer, OutSize, Params);
}

// The Init, Update and Final named here must belong to the same operation, because the runner
// passes the context on without checking what it was created for.
void TVrCustomCryptoProvider::Decrypt(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key, const void* InBuffer,
                                      int32_t InSize, void* OutBuffer, int32_t& OutSize,
                                      TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    RunOneShot(*this, DecryptInit(Algorithm, Mode, Key, Params, {}, nullptr), &TVrCustomCryptoProvider::DecryptUpdate,
               &TVrCustomCryptoProvider::DecryptFinal, InBuffer, InSize, OutBuffer, OutSize, Params);
}

void TVrCustomCryptoProvider::Decrypt(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                      TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize, void* OutBuffer,
                                      int32_t& OutSize, TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                      void*) {
    RunOneShot(*this, DecryptInit(AlgOID, AlgParams, Mode, Key, Params, {}, nullptr),
               &TVrCustomCryptoProvider::DecryptUpdate, &TVrCustomCryptoProvider::DecryptFinal, InBuffer, InSize,
               OutBuffer, OutSize, Params);
}

// Detached is given to SignInit alone. The later steps do not receive the flag, so a provider has
// to keep it in the context.
void TVrCustomCryptoProvider::Sign(int32_t Algorithm, TVrCustomCryptoKey* Key, bool Detached, const void* InBuffer,
                                   int32_t InSize, void* OutBuffer, int32_t& OutSize,
                                   TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    RunOneShot(*this, SignInit(Algorithm, Key, Detached, Params, {}, nullptr), &TVrCustomCryptoProvider::SignUpdate,
               &TVrCustomCryptoProvider::SignFinal, InBuffer, InSize, OutBuffer, OutSize, Params);
}

// The OID and its parameters are needed by SignInit alone; the size query and the buffer handling
// are those of the numeric overload.
void TVrCustomCryptoProvider::Sign(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                   bool Detached, const void* InBuffer, int32_t InSize, void* OutBuffer,
                                   int32_t& OutSize, TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                   void*) {
    RunOneShot(*this, SignInit(AlgOID, AlgParams, Key, Detached, Params, {}, nullptr),
               &TVrCustomCryptoProvider::SignUpdate, &TVrCustomCryptoProvider::SignFinal, InBuffer, InSize, OutBuffer,
               OutSize, Params);
}

namespace {

// Separate from RunOneShot because VerifyFinal returns a result code and so does not fit the
// FinalStep type. The handling of the context and of OutSize is the same.
int32_t RunVerify(TVrCustomCryptoProvider& prov, TVrCustomCryptoContext* ctx, const void* InBuffer, int32_t InSize,
                  void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName* Params) {
    ContextGuard guard(prov, ctx);
    // A size query returns VERIFY_FAILURE because nothing has been verified yet. The caller should
    // read OutSize after such a call and not take the code as a verdict on the signature.
    if (!OutBuffer) {
        OutSize = static_cast<int32_t>(ctx->EstimateOutputSize(InSize));
        return VERIFY_FAILURE;
    }
    int32_t n = OutSize;
    prov.VerifyUpdate(ctx, InBuffer, InSize, OutBuffer, n, Params);
    // With a capacity of 50 and 30 bytes written by Update, Final gets 20 bytes at offset 30; if
    // it writes 5, OutSize ends as 35.
    OutSize -= n;
    const int32_t result = prov.VerifyFinal(ctx, static_cast<uint8_t*>(OutBuffer) + n, OutSize, Params);
    OutSize += n;
    return result;
}

// Runs both steps twice, first with a null output to learn the size and then with a real buffer.
// This relies on the null call just measuring: an override that consumed the input there would
// process the data twice. The output is thrown away, and the result code is all that leaves this
// function.
int32_t RunVerifyDetached(TVrCustomCryptoProvider& prov, TVrCustomCryptoContext* ctx, const void* InBuffer,
                          int32_t InSize) {
    ContextGuard guard(prov, ctx);
    int32_t n = 0;
    prov.VerifyUpdate(ctx, InBuffer, InSize, nullptr, n);
    // The extra byte keeps the array non-empty, so data() is not null and the next call is not
    // mistaken for another size query. A reported size of 0 gives 1 byte, 20 gives 21, and a
    // negative size counts as 0.
    ByteArray buffer(static_cast<size_t>(n > 0 ? n : 0) + 1);
    // Here n is still the size from the query, without the extra byte.
    prov.VerifyUpdate(ctx, InBuffer, InSize, buffer.data(), n);
    // Clears the count left by Update before Final is asked for its own size.
    n = 0;
    // The result code is dropped on purpose, since this call just asks for a size. It must leave
    // the context usable, because the verdict comes from the call after it.
    prov.VerifyFinal(ctx, nullptr, n);
    // Replaces the output of Update, which is no longer needed, and again adds one byte to keep
    // the pointer non-null.
    buffer.assign(static_cast<size_t>(n > 0 ? n : 0) + 1, 0);
    return prov.VerifyFinal(ctx, buffer.data(), n);
}

}  // namespace

// No separate signature is supplied, so Init gets null and 0 in its place. OutBuffer receives what
// the verify steps write, and a null OutBuffer makes this a size query.
int32_t TVrCustomCryptoProvider::Verify(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* InBuffer,
                                        int32_t InSize, void* OutBuffer, int32_t& OutSize,
                                        TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    return RunVerify(*this, VerifyInit(Algorithm, Key, nullptr, 0, Params, {}, nullptr), InBuffer, InSize, OutBuffer,
                     OutSize, Params);
}

// Takes the same route through RunVerify, including the VERIFY_FAILURE result of a size query; the
// OID merely selects another VerifyInit.
int32_t TVrCustomCryptoProvider::Verify(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                        const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                                        TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    return RunVerify(*this, VerifyInit(AlgOID, AlgParams, Key, nullptr, 0, Params, {}, nullptr), InBuffer, InSize,
                     OutBuffer, OutSize, Params);
}

// The signature enters through Init and the signed data through InBuffer. There is no output
// buffer and so no size query: each call that returns gives the code from VerifyFinal.
int32_t TVrCustomCryptoProvider::VerifyDetached(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* InBuffer,
                                                int32_t InSize, const void* SigBuffer, int32_t SigSize,
                                                TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    return RunVerifyDetached(*this, VerifyInit(Algorithm, Key, SigBuffer, SigSize, Params, {}, nullptr), InBuffer,
                             InSize);
}

int32_t TVrCustomCryptoProvider::VerifyDetached(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize,
                                                const void* SigBuffer, int32_t SigSize,
                                                TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    return RunVerifyDetached(*this, VerifyInit(AlgOID, AlgParams, Key, SigBuffer, SigSize, Params, {}, nullptr),
                             InBuffer, InSize);
}

// Unlike the other one-shot operations, this drives the steps itself, as the hash steps have no
// output buffer and do not fit the runner.
ByteArray TVrCustomCryptoProvider::Hash(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* Buffer, int32_t Size,
                                        TVrRelativeDistinguishedName* Params, const TSgProgressFunc&, void*) {
    // The guard takes the context straight from HashInit, so it is released even if HashUpdate or
    // HashFinal throws.
    ContextGuard guard(*this, HashInit(Algorithm, Key, Params, {}, nullptr));
    HashUpdate(guard.get(), Buffer, Size);
    // The return value is built before the guard's destructor runs, so the digest is copied while
    // the context still exists.
    return CloneArray(HashFinal(guard.get()));
}

// Same sequence as the numeric overload, with the same guard and the same copy before release.
ByteArray TVrCustomCryptoProvider::Hash(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                        const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params,
                                        const TSgProgressFunc&, void*) {
    ContextGuard guard(*this, HashInit(AlgOID, AlgParams, Key, Params, {}, nullptr));
    HashUpdate(guard.get(), Buffer, Size);
    return CloneArray(HashFinal(guard.get()));
}

// Recognises keys alone: a context, a storage or a null pointer fails the cast and gives false.
// Keys are matched by the ID copied at their construction and not by their provider pointer.
bool TVrCustomCryptoProvider::OwnsObject(const TObject* Obj) const {
    const auto* key = dynamic_cast<const TVrCustomCryptoKey*>(Obj);
    // The null test has to come first, since the comparison reads the key.
    return key && CompareContent(key->OwnerUniqueID(), FUniqueID);
}

// Creates nothing itself; it reports Obj to the handler, and does nothing when no handler is set.
void TVrCustomCryptoProvider::DoCreateObject(TObject* Obj) {
    if (OnCreateObject) {
        OnCreateObject(this, Obj);
    }
}

// Frees nothing. The handler receives the raw pointer, so this has to be called while Obj is still
// alive.
void TVrCustomCryptoProvider::DoDestroyObject(TObject* Obj) {
    if (OnDestroyObject) {
        OnDestroyObject(this, Obj);
    }
}

// Passes on a class and not this object, so the default is not tied to the instance on which the
// call was made.
void TVrCustomCryptoProvider::DoSetAsDefault(const TVrCustomCryptoProviderClass& Value) {
    SetDefaultCryptoProviderType(Value);
}

}  // namespace vr
