/*
 * Keeps content as an ordered list of data sources that the list owns, and joins them when the
 * whole content is asked for. The adding methods append a new source and return its index; the
 * accessors lend plain pointers, which end with their part.
 */
#include "signing/pki/pkcs7/content_parts.h"

namespace vr {

int32_t TVrContentParts::AddContentPart(const TVrASN1DataSource& Source) {
    auto p = std::make_unique<TVrASN1DataSource>();
    Source.Clone(*p);
    FParts.push_back(std::move(p));
    return ContentPartCount() - 1;
}

int32_t TVrContentParts::AddContentPart() {
    auto p = std::make_unique<TVrASN1DataSource>();
    p->Init(ByteArray{});
    FParts.push_back(std::move(p));
    return ContentPartCount() - 1;
}

int32_t TVrContentParts::AddContentPart(const ByteArray& Data) {
    auto p = std::make_unique<TVrASN1DataSource>();
    p->Init(Data);
    FParts.push_back(std::move(p));
    return ContentPartCount() - 1;
}

int32_t TVrContentParts::AddContentPart(const void* Buffer, int32_t Size) {
    auto p = std::make_unique<TVrASN1DataSource>();
    p->Init(Buffer, Size);
    FParts.push_back(std::move(p));
    return ContentPartCount() - 1;
}

TVrASN1DataSource* TVrContentParts::ContentParts(int32_t Index) const {
    // Throws on a bad index, so callers that want null must check first, as CompressedContentParts
    // does.
    if (Index < 0 || Index >= ContentPartCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FParts[static_cast<size_t>(Index)].get();
}

ByteArray TVrContentParts::GetContent() const {
    ByteArray r;
    for (const auto& p : FParts) {
        const ByteArray b = p->ToBuffer();
        r.insert(r.end(), b.begin(), b.end());
    }
    return r;
}

void TVrContentParts::SetContent(const ByteArray& Value) {
    // Replaces the whole list by one part, so pointers handed out earlier are no longer valid.
    FParts.clear();
    AddContentPart(Value);
}

TVrASN1DataSource* TVrContentParts::DataSource() {
    if (FParts.empty()) {
        AddContentPart();
    }
    return FParts.front().get();
}

}  // namespace vr
