// The content of a PKCS#7 holder as a list of data sources: copies in memory or ranges of the stream a
// message was loaded from, read only when the content is asked for.
#pragma once

#include <memory>
#include <vector>

#include "signing/foundation/asn1/asn1_tags.h"

namespace vr {

class TVrContentParts {
public:
    int32_t AddContentPart(const TVrASN1DataSource& Source);
    int32_t AddContentPart();
    int32_t AddContentPart(const ByteArray& Data);
    int32_t AddContentPart(const void* Buffer, int32_t Size);
    void ClearContentParts() { FParts.clear(); }
    TVrASN1DataSource* ContentParts(int32_t Index) const;
    int32_t ContentPartCount() const { return static_cast<int32_t>(FParts.size()); }
    // All parts joined (stream-backed parts read from their stream).
    ByteArray GetContent() const;
    void SetContent(const ByteArray& Value);
    // The first part, created empty when there is none.
    TVrASN1DataSource* DataSource();

private:
    std::vector<std::unique_ptr<TVrASN1DataSource>> FParts;
};

}  // namespace vr
