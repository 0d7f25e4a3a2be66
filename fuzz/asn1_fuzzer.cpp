// ASN.1: the tag tree loads the input from a buffer (whole and single-element forms) and from a stream,
// and a loaded tree is saved again (size query first); the event-driven parser reads the same bytes in
// chunks whose size the first byte picks. Any input ends in a tree, an answer of False or a library
// exception.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/streams.h"

namespace {

void SaveAgain(vr::TVrASN1ConstrainedTag& tree) {
    int32_t needed = 0;
    tree.SaveToBuffer(nullptr, needed);
    if (needed > 0 && needed < (1 << 24)) {
        std::vector<uint8_t> out(static_cast<size_t>(needed));
        tree.SaveToBuffer(out.data(), needed);
    }
}

void Parse(const uint8_t* data, size_t size, int32_t chunk) {
    vr::TVrASN1Parser parser;
    size_t pos = 0;
    parser.OnRead = [&](vr::TVrASN1Parser*, void* buffer, int32_t& n) {
        const size_t take = std::min({static_cast<size_t>(std::max(n, 0)), static_cast<size_t>(chunk), size - pos});
        std::memcpy(buffer, data + pos, take);
        pos += take;
        n = static_cast<int32_t>(take);
    };
    parser.OnSkip = [&](vr::TVrASN1Parser*, int64_t& count) {
        const int64_t left = static_cast<int64_t>(size - pos);
        count = std::min(count, left);
        pos += static_cast<size_t>(std::max<int64_t>(count, 0));
    };
    parser.OnTag = [](vr::TVrASN1Parser*, vr::asn1TagType, bool, const void*, int32_t, int64_t, const void*, int32_t,
                      bool&) {
    };
    parser.MaxDataLength = 1 << 20;
    parser.Parse();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20)) {
        return 0;
    }
    const int32_t n = static_cast<int32_t>(size);
    try {
        vr::TVrASN1ConstrainedTag whole;
        if (whole.LoadFromBuffer(data, n)) {
            SaveAgain(whole);
        }
    } catch (const std::exception&) {
    }
    try {
        vr::TVrASN1ConstrainedTag single;
        single.LoadFromBufferSingle(data, n);
    } catch (const std::exception&) {
    }
    try {
        vr::TMemoryStream stream(vr::ByteArray(data, data + size));
        vr::TVrASN1ConstrainedTag fromStream;
        fromStream.LoadFromStream(&stream, n);
    } catch (const std::exception&) {
    }
    try {
        Parse(data + 1, size - 1, 1 + data[0] % 64);
    } catch (const std::exception&) {
    }
    return 0;
}
