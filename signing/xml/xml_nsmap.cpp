// The namespace map.
#include "signing/xml/xml_nsmap.h"

#include "signing/foundation/text/string_utils.h"

namespace vr {

// Keeps prefix bindings in two parallel vectors, where one index holds a prefix and its URI. Clear
// seeds the empty prefix with an empty URI at index 0 and xml at index 1; later writes replace a
// URI in place or append a pair. Lookups scan from the front, so the earliest entry wins.
void TVrXMLNamespaceMap::Clear() {
    FPrefixes = {String(), u"xml"};
    FURIs = {String(), kXMLNamespaceURI};
}

int32_t TVrXMLNamespaceMap::IndexOfPrefix(const String& prefix) const {
    for (size_t i = 0; i < FPrefixes.size(); ++i) {
        if (StringEquals(FPrefixes[i], prefix, true)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void TVrXMLNamespaceMap::AddNamespace(const String& prefix, const String& uri) {
    // The empty prefix may only go with an empty URI; that call lands on entry 0 and changes
    // nothing after a Clear.
    if (prefix.empty() && !uri.empty()) {
        throw EVrXMLError(kXMLErrDefaultPrefix, u"Cannot override default prefix");
    }
    const int32_t i = IndexOfPrefix(prefix);
    if (i >= 0) {
        FURIs[static_cast<size_t>(i)] = uri;
        return;
    }
    FPrefixes.push_back(prefix);
    FURIs.push_back(uri);
}

void TVrXMLNamespaceMap::Add(const TVrXMLNamespaceMap& nsMap, bool overwriteIfExists) {
    for (int32_t k = 0; k < nsMap.GetCount(); ++k) {
        const String& p = nsMap.FPrefixes[static_cast<size_t>(k)];
        // Skipping the empty prefix leaves this map's own default entry alone.
        if (p.empty()) {
            continue;
        }
        const int32_t i = IndexOfPrefix(p);
        if (i < 0) {
            AddNamespace(p, nsMap.FURIs[static_cast<size_t>(k)]);
        } else if (overwriteIfExists) {
            FURIs[static_cast<size_t>(i)] = nsMap.FURIs[static_cast<size_t>(k)];
        }
    }
}

void TVrXMLNamespaceMap::RemoveNamespace(const String& prefix) {
    const int32_t i = IndexOfPrefix(prefix);
    if (i >= 0) {
        // Both vectors must lose the same index, or every later prefix would pair with the wrong
        // URI. Later indexes move down by one.
        FPrefixes.erase(FPrefixes.begin() + i);
        FURIs.erase(FURIs.begin() + i);
    }
}

String TVrXMLNamespaceMap::FindNamespace(const String& prefix) const {
    const int32_t i = IndexOfPrefix(prefix);
    // An unknown prefix and one bound to an empty URI both give an empty string.
    return i >= 0 ? FURIs[static_cast<size_t>(i)] : String();
}

// With two prefixes on one URI, the one added first is returned. An empty result means either no
// match or the default entry.
String TVrXMLNamespaceMap::FindPrefix(const String& uri) const {
    for (size_t i = 0; i < FURIs.size(); ++i) {
        if (StringEquals(FURIs[i], uri, true)) {
            return FPrefixes[i];
        }
    }
    return String();
}

String TVrXMLNamespaceMap::GetPrefix(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, u"Index out of bounds (%d).", index);
    }
    return FPrefixes[static_cast<size_t>(index)];
}

String TVrXMLNamespaceMap::GetURI(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, u"Index out of bounds (%d).", index);
    }
    return FURIs[static_cast<size_t>(index)];
}

}  // namespace vr
