/*
 * Keeps strings with their attached objects in one vector and runs string lookup and ordering
 * through CompareStrings, which reads the current case setting. Adding goes through AddObject,
 * which on a sorted list asks Find for the place, so the vector must stay ordered under the
 * current case rule for the binary search to hold. Delete, Clear and PutObject detach an object
 * from the vector before ReleaseObject destroys it, if the list owns it. SetTextStr refills the
 * list through Add, so sorting and duplicate rules apply to loaded lines too.
 */
#include "signing/foundation/core/string_list.h"

#include <algorithm>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/format.h"

namespace vr {

namespace {

char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + 0x20);
    }
    // U+00D7 is the multiplication sign, which sits among the capital letters but has no lower
    // case. As an example, U+00C4 becomes U+00E4.
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) {
        return static_cast<char16_t>(c + 0x20);
    }
    return c;
}

}  // namespace

TStringList::~TStringList() { Clear(); }

void TStringList::Error(int32_t index) { throw EStringListError(Format(kListIndexError, {index})); }

void TStringList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) {
        Error(index);
    }
}

void TStringList::ReleaseObject(TObject* object) {
    if (ownsObjects_) {
        delete object;
    }
}

int32_t TStringList::CompareStrings(const String& a, const String& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = caseSensitive_ ? a[i] : Fold(a[i]);
        const char16_t y = caseSensitive_ ? b[i] : Fold(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // All shared positions are equal here, so a prefix sorts before the longer string: "ab"
    // against "abc" gives -1.
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Does no range check; callers pass an index from 0 to Count, either checked or produced by Find.
void TStringList::InsertItem(int32_t index, const String& s, TObject* object) {
    items_.insert(items_.begin() + index, Item{s, object});
}

int32_t TStringList::Add(const String& s) { return AddObject(s, nullptr); }

int32_t TStringList::AddObject(const String& s, TObject* object) {
    int32_t index = Count();
    if (sorted_) {
        // Find overwrites index with the insertion place even when it answers false. With
        // dupAccept an equal string is found and the new one goes in front of the existing equals.
        if (Find(s, index)) {
            if (duplicates_ == TDuplicates::dupIgnore) {
                return index;
            }
            if (duplicates_ == TDuplicates::dupError) {
                throw EStringListError(u"String list does not allow duplicates");
            }
        }
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::AddStrings(const TStringList& other) {
    if (&other == this) {
        // Adding to items_ while walking it could reallocate the vector under the loop, so a list
        // added to itself is read from a copy.
        const std::vector<Item> copy = items_;
        for (const auto& it : copy) {
            AddObject(it.text, it.object);
        }
        return;
    }
    for (const auto& it : other.items_) {
        AddObject(it.text, it.object);
    }
}

void TStringList::Insert(int32_t index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int32_t index, const String& s, TObject* object) {
    if (sorted_) {
        throw EStringListError(u"Operation not allowed on sorted list");
    }
    if (index < 0 || index > Count()) {
        Error(index);
    }
    InsertItem(index, s, object);
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index);
    // The pointer is saved first, because the entry is gone after the erase and the object's
    // destructor should run against a list that no longer holds it.
    TObject* object = items_[static_cast<size_t>(index)].object;
    items_.erase(items_.begin() + index);
    ReleaseObject(object);
}

void TStringList::Clear() {
    std::vector<Item> old;
    // Swapping empties the list before the first destructor runs, so Count is already 0 by then.
    // Objects are released from last to first.
    old.swap(items_);
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        ReleaseObject(it->object);
    }
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TStringList::Assign(const TStringList& other) {
    if (&other == this) {
        return;
    }
    // Runs under this list's own ownership setting, which is not among the settings taken over
    // below.
    Clear();
    caseSensitive_ = other.caseSensitive_;
    sorted_ = other.sorted_;
    duplicates_ = other.duplicates_;
    nameValueSeparator_ = other.nameValueSeparator_;
    lineBreak_ = other.lineBreak_;
    items_ = other.items_;  // objects are shared, not copied; this list does not own them
    // An owning list would otherwise destroy objects that the other list still refers to, so it
    // keeps the strings and drops the object pointers.
    if (ownsObjects_) {
        for (auto& it : items_) {
            it.object = nullptr;
        }
    }
}

const String& TStringList::Strings(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int32_t index, const String& s) {
    if (sorted_) {
        throw EStringListError(u"Operation not allowed on sorted list");
    }
    CheckIndex(index);
    items_[static_cast<size_t>(index)].text = s;
}

TObject* TStringList::Objects(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int32_t index, TObject* object) {
    CheckIndex(index);
    TObject*& slot = items_[static_cast<size_t>(index)].object;
    // Storing the object already held does nothing; releasing it would leave a dangling pointer in
    // the slot on an owning list.
    if (slot != object) {
        TObject* old = slot;
        slot = object;
        ReleaseObject(old);
    }
}

int32_t TStringList::IndexOf(const String& s) const {
    if (sorted_) {
        int32_t index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t TStringList::IndexOfObject(const TObject* object) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (items_[static_cast<size_t>(i)].object == object) {
            return i;
        }
    }
    return -1;
}

bool TStringList::Find(const String& s, int32_t& index) const {
    int32_t lo = 0;
    int32_t hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t c = CompareStrings(items_[static_cast<size_t>(mid)].text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // A hit also moves hi left, so under dupAccept the search goes on to the first of
            // several equals. For a, b, b, b, c and s = b: mid 2 hits, mid 0 is smaller, mid 1
            // hits, and lo ends at 1.
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != TDuplicates::dupAccept) {
                    lo = mid;
                    break;
                }
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    // The stable sort keeps equal strings in their earlier relative order. It does not set
    // sorted_, so later additions still append unless SetSorted is used.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool value) {
    // Only the change from unsorted to sorted needs a sort; switching off leaves the present
    // order.
    if (value && !sorted_) {
        Sort();
    }
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value != caseSensitive_) {
        // Must be set before Sort, since CompareStrings reads it. A sorted list is reordered
        // because Find depends on the order of the rule in force.
        caseSensitive_ = value;
        if (sorted_) {
            Sort();
        }
    }
}

String TStringList::Names(int32_t index) const {
    const String& s = Strings(index);
    const size_t p = s.find(nameValueSeparator_);
    return p == String::npos ? String() : s.substr(0, p);
}

String TStringList::ValueFromIndex(int32_t index) const {
    const String& s = Strings(index);
    const size_t p = s.find(nameValueSeparator_);
    // Only the first separator counts: "a=b=c" gives "b=c".
    return p == String::npos ? String() : s.substr(p + 1);
}

int32_t TStringList::IndexOfName(const String& name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const String& s = items_[static_cast<size_t>(i)].text;
        const size_t p = s.find(nameValueSeparator_);
        // Lines without a separator are passed over, even when the whole line equals the name.
        if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) {
            return i;
        }
    }
    return -1;
}

String TStringList::Values(const String& name) const {
    const int32_t i = IndexOfName(name);
    // An absent name and a line such as "a=" both give an empty string; IndexOfName tells them
    // apart.
    return i < 0 ? String() : ValueFromIndex(i);
}

void TStringList::SetValue(const String& name, const String& value) {
    const int32_t i = IndexOfName(name);
    // An empty value for an absent name changes nothing. Otherwise the line goes through Delete,
    // which also releases an owned object.
    if (value.empty()) {
        if (i >= 0) {
            Delete(i);
        }
        return;
    }
    const String line = name + nameValueSeparator_ + value;
    if (i < 0) {
        Add(line);
    } else {
        // Only the text is replaced; the attached object stays with the line.
        items_[static_cast<size_t>(i)].text = line;
    }
}

String TStringList::Text() const {
    size_t total = 0;
    for (const auto& it : items_) {
        total += it.text.size() + lineBreak_.size();
    }
    String out;
    out.reserve(total);
    for (const auto& it : items_) {
        out += it.text;
        out += lineBreak_;
    }
    return out;
}

void TStringList::SetTextStr(const String& text) {
    Clear();
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            Add(text.substr(start, i - start));
            // CR LF counts as one break, so the LF is stepped over. The text "a", CR LF, LF, "b"
            // yields "a", an empty string and "b".
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
        ++i;
    }
    // Adds a last line that has no break after it; after a final break start equals the size and
    // nothing is added.
    if (start < text.size()) {
        Add(text.substr(start));
    }
}

String TStringList::CommaText() const {
    String out;
    for (size_t k = 0; k < items_.size(); ++k) {
        if (k > 0) {
            out.push_back(u',');
        }
        const String& s = items_[k].text;
        // An empty string is quoted so that a list holding one empty string differs from an empty
        // list. Control characters below U+0020 also force quotes.
        const bool quote = s.empty() || s.find_first_of(u" ,\"") != String::npos ||
                           std::any_of(s.begin(), s.end(), [](char16_t c) { return c < 0x20; });
        if (!quote) {
            out += s;
            continue;
        }
        out.push_back(u'"');
        for (char16_t c : s) {
            // A quote inside a quoted string is doubled: a"b is written as "a""b".
            if (c == u'"') {
                out.push_back(u'"');
            }
            out.push_back(c);
        }
        out.push_back(u'"');
    }
    return out;
}

}  // namespace vr
