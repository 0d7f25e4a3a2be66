// The parts of an element or attribute name (prefix, local name, namespace URI): one counted copy of
// the text, shared by every node that carries it. A large document repeats a few dozen names over
// hundreds of thousands of elements; each node holds a pointer instead of its own string.
#pragma once

#include <atomic>
#include <cstddef>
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

// The names met while one document is read, so that equal names share one copy.
class TVrXMLNameTable {
public:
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
    std::unordered_map<String, TVrXMLName> fNames;
    std::unordered_map<String, std::pair<TVrXMLName, TVrXMLName>> fSplits;
};

}  // namespace vr
