// What the visible appearance of a signature widget is drawn from: fonts, font objects, images and
// custom text entries. They are only stored here; drawing them is not part of this library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"

namespace vr {

// A font for the appearance text; a composite (Type0) font draws text as two-byte codes, which
// switches the widget settings to Unicode strings.
class TVrPDFFont : public TObject {
public:
    String FontName;
    bool Composite = false;
    ByteArray FontData;
};

// An already-built font dictionary to place in the appearance's resources.
class TVrPDFFontObject : public TObject {
public:
    String ResourceName;
    ByteArray Data;
};

class TVrPDFImage : public TObject {
public:
    String ResourceName;
    int32_t Width = 0, Height = 0;
    ByteArray Data;
};

class TVrPDFSignatureWidgetText : public TObject {
public:
    String Text;
    double X = 0, Y = 0, FontSize = 0;
    // Content-stream operators written as they stand (used for placed images).
    ByteArray CustomData;
};

class TVrPDFSignatureWidgetTextList : public TObject {
public:
    int32_t Add(std::unique_ptr<TVrPDFSignatureWidgetText> t) {
        FItems.push_back(std::move(t));
        return Count() - 1;
    }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TVrPDFSignatureWidgetText* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TVrPDFSignatureWidgetText>> FItems;
};

}  // namespace vr
