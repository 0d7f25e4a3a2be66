// A list of strings, each with an optional object, with name=value lines, a sorted mode with binary
// search and joined text.
//
// Case: comparisons ignore letter case unless CaseSensitive is set. Ignoring case folds A-Z and the
// Latin-1 letters (U+00C0-U+00DE except U+00D7) to lower case and compares code units otherwise;
// sorting orders by code unit after that folding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signing/foundation/core/object.h"

namespace vr {

using String = std::u16string;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
public:
    TStringList() = default;
    ~TStringList() override;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Appends (or, when sorted, inserts at its place); answers the index. On a sorted list a duplicate
    // is dropped (dupIgnore, answering the existing index), kept (dupAccept) or refused with
    // EStringListError("String list does not allow duplicates") (dupError).
    int32_t Add(const String& s);
    int32_t AddObject(const String& s, TObject* object);
    void AddStrings(const TStringList& other);
    // index 0 to Count; a sorted list refuses insertion ("Operation not allowed on sorted list").
    void Insert(int32_t index, const String& s);
    void InsertObject(int32_t index, const String& s, TObject* object);
    void Delete(int32_t index);
    void Clear();
    void Exchange(int32_t index1, int32_t index2);
    // Copies strings, objects and settings (line break, separator, case, sorting, duplicates).
    void Assign(const TStringList& other);

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Indexed access; an index outside 0 to Count - 1 raises EStringListError("List index out of
    // bounds (%d)").
    const String& Strings(int32_t index) const;
    const String& Get(int32_t index) const { return Strings(index); }
    void Put(int32_t index, const String& s);
    TObject* Objects(int32_t index) const;
    void PutObject(int32_t index, TObject* object);

    // First index of an equal string (exact with CaseSensitive, else ignoring case); -1 when absent.
    // A sorted list searches with Find.
    int32_t IndexOf(const String& s) const;
    int32_t IndexOfObject(const TObject* object) const;
    // Binary search of a sorted list: True when found (index = the first equal string); otherwise the
    // index where s would be inserted.
    bool Find(const String& s, int32_t& index) const;
    void Sort();

    // name=value lines.
    String Names(int32_t index) const;           // text before the first separator; "" without one
    String ValueFromIndex(int32_t index) const;  // text after the first separator; "" without one
    String Values(const String& name) const;     // value of the first line with that name; ""
    // Sets the value of the first line with that name, adds "name=value" when there is none; an empty
    // value deletes the line.
    void SetValue(const String& name, const String& value);
    int32_t IndexOfName(const String& name) const;

    // Every string followed by LineBreak.
    String Text() const;
    // Replaces the contents with the lines of text, split at CR LF, CR or LF; a final line break adds
    // no empty line.
    void SetTextStr(const String& text);
    void SetText(const String& text) { SetTextStr(text); }
    // Strings joined by commas, quoting those with blanks, commas or quotes.
    String CommaText() const;

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    char16_t NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char16_t value) { nameValueSeparator_ = value; }
    const String& LineBreak() const { return lineBreak_; }
    void SetLineBreak(const String& value) { lineBreak_ = value; }
    // When set, the list destroys the objects of the strings it deletes, clears or is destroyed with.
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    // -1, 0 or 1 under the list's case rule.
    int32_t CompareStrings(const String& a, const String& b) const;

protected:
    [[noreturn]] static void Error(int32_t index);

private:
    struct Item {
        String text;
        TObject* object = nullptr;
    };
    void CheckIndex(int32_t index) const;
    void InsertItem(int32_t index, const String& s, TObject* object);
    void ReleaseObject(TObject* object);

    std::vector<Item> items_;
    bool caseSensitive_ = false;
    bool sorted_ = false;
    bool ownsObjects_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    char16_t nameValueSeparator_ = u'=';
    String lineBreak_ = u"\n";
};

}  // namespace vr
