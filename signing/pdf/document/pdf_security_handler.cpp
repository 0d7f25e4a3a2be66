// The security handler base and the registry of handler classes.
#include "signing/pdf/document/pdf_security_handler.h"

#include <mutex>
#include <shared_mutex>

namespace vr {

// Checks the keys common to signature dictionaries and keeps the process-wide list of handler
// classes. Registering stores a shared constant copy of the class description, and lookups hand
// that copy out under a read lock, so a class found before it is unregistered stays usable. A
// handler is sought by filter name first and by sub-filter second, then made by the Create
// function of the class.
TVrPDFSecurityHandler::TVrPDFSecurityHandler() = default;
TVrPDFSecurityHandler::~TVrPDFSecurityHandler() = default;

void TVrPDFSecurityHandler::Reset() { FIgnoredObjects.clear(); }

// CustomName changes only the name written to the dictionary; the registry still goes by GetName.
void TVrPDFSecurityHandler::SaveBaseSignatureProps(TVrPDFDictionary* dict) {
    AddNameObjectToDictionary(dict, u"Filter", CustomName.empty() ? GetName() : CustomName);
}

// The values read here go into locals and are dropped, so a handler that needs them must read them
// again. Filter and Contents are required, while a missing SubFilter merely skips the certificate
// check.
void TVrPDFSecurityHandler::LoadBaseSignatureProps(TVrPDFDictionary* dict, TSgPDFSignatureType type) {
    String filter;
    if (!GetNameObjectFromDictionary(dict, u"Filter", u"", filter)) RaiseSilent();
    ByteArray contents;
    if (!GetStringObjectFromDictionary(dict, u"Contents", contents)) RaiseSilent();
    String sub;
    GetNameObjectFromDictionary(dict, u"SubFilter", u"", sub);
    if (sub == u"adbe.x509.rsa_sha1") {
        ByteArray cert;
        // The certificate may be one string, which must not be empty, or an array, whose contents
        // are not looked at.
        bool ok = GetStringObjectFromDictionary(dict, u"Cert", cert) && !cert.empty();
        if (!ok && !GetArrayObjectFromDictionary(dict, u"Cert")) RaiseSilent();
    }
    if (type == TSgPDFSignatureType::stDocument && !GetArrayObjectFromDictionary(dict, u"ByteRange")) RaiseSilent();
}

// ----- registry -------------------------------------------------------------------------------------
namespace {
struct Registry {
    std::shared_mutex lock;
    std::vector<TVrPDFSecurityHandlerClassRef> classes;
};
// Built on the first call, so classes can register from static initialisers in other source files,
// whatever order those run in.
Registry& TheRegistry() {
    static Registry r;
    return r;
}
}  // namespace

void RegisterSecurityHandler(const TVrPDFSecurityHandlerClass& cls) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    const TVrPDFSecurityHandler& p = *cls.Prototype;
    for (const auto& c : r.classes) {
        // A name already present is refused only if the newcomer claims a role; the throw comes
        // before the list is changed.
        if (c->Prototype->GetName() == p.GetName() && (p.IsSignatureHandler() || p.IsEncryptionHandler())) {
            throw EVrPDFError(kPDFHandlerRegisteredCode, sPDFHandlerRegistered);
        }
    }
    r.classes.push_back(std::make_shared<const TVrPDFSecurityHandlerClass>(cls));
}

void UnregisterSecurityHandler(const String& name) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        if ((*it)->Prototype->GetName() == name) {
            r.classes.erase(it);
            return;
        }
    }
}

size_t RegisteredSecurityHandlerCount() {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    return r.classes.size();
}

TVrPDFSecurityHandlerClassRef FindSecurityHandlerClass(const String& name, bool encryption, bool signature) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    for (const auto& c : r.classes) {
        const TVrPDFSecurityHandler& p = *c->Prototype;
        if (p.GetName() != name) continue;
        if ((signature && p.IsSignatureHandler()) || (encryption && p.IsEncryptionHandler())) return c;
    }
    return nullptr;
}

TVrPDFSecurityHandlerClassRef FindSecurityHandlerClassBySubFilter(const String& subFilter, bool encryption,
                                                                  bool signature) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    // Classes are asked in order of registration, so the earliest one that supports the format
    // wins.
    for (const auto& c : r.classes) {
        const TVrPDFSecurityHandler& p = *c->Prototype;
        if ((signature && p.IsSignatureFormatSupported(subFilter)) ||
            (encryption && p.IsEncryptionFormatSupported(subFilter))) {
            return c;
        }
    }
    return nullptr;
}

namespace {
std::unique_ptr<TVrPDFSecurityHandler> FindHandler(const String& filter, const String& subFilter, bool encryption) {
    TVrPDFSecurityHandlerClassRef c = FindSecurityHandlerClass(filter, encryption, !encryption);
    if (!c && !subFilter.empty()) c = FindSecurityHandlerClassBySubFilter(subFilter, encryption, !encryption);
    if (!c) throw EVrPDFError(kPDFHandlerNotFoundCode, sPDFHandlerNotFound);
    // The registry lock is already released here, so Create may itself use the registry, while c
    // keeps the class alive.
    return c->Create();
}
}  // namespace

std::unique_ptr<TVrPDFSecurityHandler> GetSignatureSecurityHandler(const String& filter, const String& subFilter) {
    return FindHandler(filter, subFilter, false);
}
std::unique_ptr<TVrPDFSecurityHandler> GetEncryptionSecurityHandler(const String& filter, const String& subFilter) {
    return FindHandler(filter, subFilter, true);
}

}  // namespace vr
