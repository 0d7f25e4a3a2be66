// Root of the foundation's polymorphic objects: what object lists and the global registry hold.
#pragma once

namespace vr {

// Stand-in for the platform's root object class. Classes kept in a TSgObjectList derive from it so the
// list can destroy them and test their class (FindInstanceOf).
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

}  // namespace vr
