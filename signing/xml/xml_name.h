// The parts of an element or attribute name (prefix, local name, namespace URI): one counted copy of
// the text, shared by every node that carries it. A large document repeats a few dozen names over
// hundreds of thousands of elements; each node holds a pointer instead of its own string.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "signing/foundation/core/bytes.h"

namespace vr {

class TVrXMLName {
public:
    TVrXMLName() = default;
    TVrXMLName(const String& text) : fBlock(Make(text)) {}            // NOLINT: stands in for a String
    TVrXMLName(const char16_t* text) : fBlock(Make(String(text))) {}  // NOLINT
    TVrXMLName(const TVrXMLName& other) noexcept : fBlock(other.fBlock) { Retain(); }
    TVrXMLName(TVrXMLName&& other) noexcept : fBlock(other.fBlock) { other.fBlock = nullptr; }
    ~TVrXMLName() { Release(); }
    TVrXMLName& operator=(const TVrXMLName& other) noexcept {
        if (fBlock != other.fBlock) {
            other.Retain();
            Release();
            fBlock = other.fBlock;
        }
        return *this;
    }
    TVrXMLName& operator=(TVrXMLName&& other) noexcept {
        if (this != &other) {
            Release();
            fBlock = other.fBlock;
            other.fBlock = nullptr;
        }
        return *this;
    }
    TVrXMLName& operator=(const String& text) { return *this = TVrXMLName(text); }
    TVrXMLName& operator=(const char16_t* text) { return *this = TVrXMLName(text); }

    const String& str() const { return fBlock != nullptr ? fBlock->text : Empty(); }
    operator const String&() const { return str(); }  // NOLINT: read wherever a String is read
    bool empty() const { return fBlock == nullptr; }
    const void* id() const { return fBlock; }  // the same for names that share their copy
    size_t size() const { return str().size(); }
    void clear() { Release(); }
    char16_t operator[](size_t i) const { return str()[i]; }
    template <typename... A>
    int compare(A&&... args) const {
        return str().compare(std::forward<A>(args)...);
    }

    friend bool operator==(const TVrXMLName& a, const TVrXMLName& b) {
        return a.fBlock == b.fBlock || a.str() == b.str();
    }
    friend bool operator==(const TVrXMLName& a, const String& b) { return a.str() == b; }
    friend bool operator==(const TVrXMLName& a, const char16_t* b) { return a.str() == b; }
    friend String operator+(const TVrXMLName& a, const TVrXMLName& b) { return a.str() + b.str(); }
    friend String operator+(const TVrXMLName& a, const String& b) { return a.str() + b; }
    friend String operator+(const String& a, const TVrXMLName& b) { return a + b.str(); }
    friend String operator+(const TVrXMLName& a, const char16_t* b) { return a.str() + b; }
    friend String operator+(const char16_t* a, const TVrXMLName& b) { return a + b.str(); }
    friend String operator+(const TVrXMLName& a, char16_t b) { return a.str() + b; }

private:
    struct Block {
        std::atomic<size_t> refs;
        String text;
    };
    static Block* Make(const String& text) { return text.empty() ? nullptr : new Block{{1}, text}; }
    static const String& Empty() {
        static const String empty;
        return empty;
    }
    void Retain() const {
        if (fBlock != nullptr) {
            fBlock->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void Release() {
        if (fBlock != nullptr && fBlock->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete fBlock;
        }
        fBlock = nullptr;
    }

    Block* fBlock = nullptr;
};

// The three parts of an element's name (prefix, local name, namespace URI) in one counted record:
// an element holds one pointer, and the elements of a document read with the same parts share the
// record (TVrXMLNameTable). A part set on a shared record gives the element a record of its own.
class TVrXMLElementName {
public:
    TVrXMLElementName() = default;
    TVrXMLElementName(const TVrXMLElementName& other) noexcept : fRecord(other.fRecord) { Retain(); }
    TVrXMLElementName(TVrXMLElementName&& other) noexcept : fRecord(other.fRecord) { other.fRecord = nullptr; }
    ~TVrXMLElementName() { Release(); }
    TVrXMLElementName& operator=(const TVrXMLElementName& other) noexcept {
        if (fRecord != other.fRecord) {
            other.Retain();
            Release();
            fRecord = other.fRecord;
        }
        return *this;
    }
    TVrXMLElementName& operator=(TVrXMLElementName&& other) noexcept {
        if (this != &other) {
            Release();
            fRecord = other.fRecord;
            other.fRecord = nullptr;
        }
        return *this;
    }

    const TVrXMLName& Prefix() const { return fRecord != nullptr ? fRecord->prefix : None(); }
    const TVrXMLName& Local() const { return fRecord != nullptr ? fRecord->local : None(); }
    const TVrXMLName& URI() const { return fRecord != nullptr ? fRecord->uri : None(); }
    // A part set to what it is already leaves the record shared.
    void SetPrefix(const TVrXMLName& value) {
        if (!(Prefix() == value)) {
            Own().prefix = value;
        }
    }
    void SetLocal(const TVrXMLName& value) {
        if (!(Local() == value)) {
            Own().local = value;
        }
    }
    void SetURI(const TVrXMLName& value) {
        if (!(URI() == value)) {
            Own().uri = value;
        }
    }
    void Set(const TVrXMLName& prefix, const TVrXMLName& local, const TVrXMLName& uri) {
        Record& r = Own();
        r.prefix = prefix;
        r.local = local;
        r.uri = uri;
    }

private:
    struct Record {
        std::atomic<size_t> refs;
        TVrXMLName prefix, local, uri;
    };
    friend class TVrXMLNameTable;
    static const TVrXMLName& None() {
        static const TVrXMLName none;
        return none;
    }
    // The record, made the element's own before a part of it changes.
    Record& Own() {
        if (fRecord == nullptr) {
            fRecord = new Record{{1}, {}, {}, {}};
        } else if (fRecord->refs.load(std::memory_order_acquire) != 1) {
            auto* r = new Record{{1}, fRecord->prefix, fRecord->local, fRecord->uri};
            Release();
            fRecord = r;
        }
        return *fRecord;
    }
    void Retain() const {
        if (fRecord != nullptr) {
            fRecord->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void Release() {
        if (fRecord != nullptr && fRecord->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete fRecord;
        }
        fRecord = nullptr;
    }

    Record* fRecord = nullptr;
};

// The names met while one document is read, so that equal names share one copy.
class TVrXMLNameTable {
public:
    // The shared record of an element name with these parts.
    const TVrXMLElementName& ElementName(const TVrXMLName& prefix, const TVrXMLName& local, const TVrXMLName& uri) {
        const Key key{prefix.id(), local.id(), uri.id()};
        // Every element read asks twice (for the name it is read by, then its own): the last ones
        // found are kept by slot, before the table is asked (its entries do not move).
        Recent& slot = fRecent[KeyHash()(key) % kRecentSlots];
        if (slot.name != nullptr && slot.key == key) {
            return *slot.name;
        }
        auto it = fElementNames.find(key);
        if (it == fElementNames.end()) {
            TVrXMLElementName name;
            name.Set(prefix, local, uri);
            it = fElementNames.emplace(key, std::move(name)).first;
        }
        slot = Recent{key, &it->second};
        return it->second;
    }

    const TVrXMLName& Intern(const String& text) {
        auto it = fNames.find(text);
        if (it == fNames.end()) {
            it = fNames.emplace(text, TVrXMLName(text)).first;
        }
        return it->second;
    }

    void Split(const String& qname, TVrXMLName& prefix, TVrXMLName& local) {
        auto it = fSplits.find(qname);
        if (it == fSplits.end()) {
            const size_t colon = qname.find(u':');
            const bool plain = colon == String::npos || colon == 0;
            it = fSplits
                     .emplace(qname, std::make_pair(plain ? TVrXMLName() : Intern(qname.substr(0, colon)),
                                                    Intern(plain ? qname : qname.substr(colon + 1))))
                     .first;
        }
        prefix = it->second.first;
        local = it->second.second;
    }

private:
    struct Key {
        const void* prefix;
        const void* local;
        const void* uri;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            const auto h = [](const void* p) {
                return reinterpret_cast<uintptr_t>(p) >> 4;
            };
            return h(k.prefix) ^ (h(k.local) * 31) ^ (h(k.uri) * 1000003);
        }
    };
    struct Recent {
        Key key{};
        const TVrXMLElementName* name = nullptr;
    };
    static constexpr size_t kRecentSlots = 64;
    // Keyed by the parts' copies, which the records keep alive with the reader.
    std::unordered_map<Key, TVrXMLElementName, KeyHash> fElementNames;
    Recent fRecent[kRecentSlots];
    std::unordered_map<String, TVrXMLName> fNames;
    std::unordered_map<String, std::pair<TVrXMLName, TVrXMLName>> fSplits;
};

}  // namespace vr
