// TVrPDFSecurityHandler: what a document asks of the code that writes and checks signatures and
// encrypts, each operation with a neutral default; and the process-wide registry of handler classes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "signing/pdf/document/pdf_signature.h"
#include "signing/pdf/pdf_file.h"

namespace vr {

// Defines what a document can ask of its signing or encryption code, and how an implementation is
// found by name or format. Derived classes override the operations they support; the others do
// nothing, return false or zero, or clear their output. A class is registered with a factory and
// one prototype: the prototype answers questions about names and formats, and the factory makes
// the instances that do the work.
class TVrCustomCryptoProviderManager;

class EVrPDFSecurityHandlerError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};

enum class TSgPDFSecurityHandlerEncryptionMethod { emNone, emV2, emAESV2, emAESV3, emUnknown };

inline constexpr int32_t kAlgRC4 = 0x7001;

class TVrPDFSecurityHandler : public TObject {
public:
    TVrPDFSecurityHandler();
    ~TVrPDFSecurityHandler() override;
    TVrPDFSecurityHandler(const TVrPDFSecurityHandler&) = delete;
    TVrPDFSecurityHandler& operator=(const TVrPDFSecurityHandler&) = delete;

    virtual void LoadCustomEncryptionProps(TVrPDFDictionary*) {}
    virtual void LoadCustomSignatureProps(TVrPDFDictionary*, TSgPDFSignatureType) {}
    virtual void LoadCustomDocumentInfo(TVrPDFFile*) {}
    virtual void SaveCustomEncryptionProps(TVrPDFDictionary*) {}
    virtual void SaveCustomSignatureProps(TVrPDFDictionary*) {}
    virtual void PreInitializeSigning(TVrPDFFile*) {}
    virtual void InitializeSigning(TVrPDFFile*) {}
    virtual void InitializeVerifying(TVrPDFFile*) {}
    virtual void BeginHashCalculation() {}
    // The false here and in ValidateHash keeps a class that does not override them from reporting
    // a hashed block or a valid signature.
    virtual bool HashBlock(const uint8_t*, int64_t, int64_t) { return false; }
    virtual void EndHashCalculation(ByteArray& hash) { hash.clear(); }
    virtual void SignHash(const uint8_t*, int64_t, ByteArray& signature, int64_t) { signature.clear(); }
    virtual bool ValidateHash(const ByteArray&) { return false; }
    // Signature creation reserves this many bytes plus the entry's ExtraSpace for Contents, so an
    // estimate below the real size leaves too little room.
    virtual int32_t GetEstimatedSignatureSize(bool /*asynchronous*/) { return 0; }
    virtual void SigningCompleted(TVrPDFObject*) {}
    virtual bool GetSignatureInfo(String& a, String& b, String& c) {
        a.clear();
        b.clear();
        c.clear();
        return false;
    }
    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Reset();

    // Class-level answers, also asked through the registry without an instance.
    virtual String GetName() const { return String(); }
    virtual String GetDescription() const { return String(); }
    virtual bool IsSignatureHandler() const { return false; }
    virtual bool IsEncryptionHandler() const { return false; }
    // The registry asks this of the shared prototype, possibly from several threads at once under
    // its read lock, so an override must not change state or rely on a loaded document.
    virtual bool IsSignatureFormatSupported(const String&) const { return false; }
    virtual bool IsEncryptionFormatSupported(const String&) const { return false; }

    // The common keys of a signature dictionary.
    void LoadBaseSignatureProps(TVrPDFDictionary* dict, TSgPDFSignatureType type);
    void SaveBaseSignatureProps(TVrPDFDictionary* dict);

    String CustomName;
    bool EncryptMetadata = true;
    int32_t StreamEncryptionAlgorithm = kAlgRC4;
    int32_t StringEncryptionAlgorithm = kAlgRC4;
    int32_t StreamEncryptionKeyBits = 128;
    int32_t StringEncryptionKeyBits = 128;
    // A plain pointer that the destructor leaves alone, so the document has to outlive its use
    // here.
    TVrPDFDocument* FDocument = nullptr;
    TVrCustomCryptoProviderManager* CryptoProviderManager = nullptr;  // not owned

protected:
    // Must be called by the most derived constructor (the base cannot reach the derived Initialize).
    void Created() { Initialize(); }

    std::vector<TVrPDFObject*> FIgnoredObjects;
    TSgPDFSecurityHandlerEncryptionMethod FStreamEncryptionMethod = TSgPDFSecurityHandlerEncryptionMethod::emUnknown;
    TSgPDFSecurityHandlerEncryptionMethod FStringEncryptionMethod = TSgPDFSecurityHandlerEncryptionMethod::emUnknown;
    int32_t FFilterV = 2;
    int32_t FFilterLength = 128;
};

// A registered handler class: its class-level answers and its virtual constructor.
struct TVrPDFSecurityHandlerClass {
    // Each call hands the caller a new instance to own.
    std::function<std::unique_ptr<TVrPDFSecurityHandler>()> Create;
    // One instance asked for the class-level answers.
    std::shared_ptr<TVrPDFSecurityHandler> Prototype;
};

// Prototype is dereferenced without a check, so it must be set before this call.
void RegisterSecurityHandler(const TVrPDFSecurityHandlerClass& cls);
void UnregisterSecurityHandler(const String& name);
using TVrPDFSecurityHandlerClassRef = std::shared_ptr<const TVrPDFSecurityHandlerClass>;
// Both Find functions return null when nothing matches. A class fits if it has either of the roles
// asked for, so with both flags false nothing is found.
TVrPDFSecurityHandlerClassRef FindSecurityHandlerClass(const String& name, bool encryption, bool signature);
TVrPDFSecurityHandlerClassRef FindSecurityHandlerClassBySubFilter(const String& subFilter, bool encryption,
                                                                  bool signature);
// Unlike the Find functions, these two throw when no class fits.
std::unique_ptr<TVrPDFSecurityHandler> GetSignatureSecurityHandler(const String& filter, const String& subFilter);
std::unique_ptr<TVrPDFSecurityHandler> GetEncryptionSecurityHandler(const String& filter, const String& subFilter);
size_t RegisteredSecurityHandlerCount();

}  // namespace vr
