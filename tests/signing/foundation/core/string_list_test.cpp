/*
 * Pins down a string list whose entries pair a string with an optional object pointer: indexing,
 * lookup, sorting, name and value lines, text conversion, copying and ownership. Each test builds
 * its own lists, so nothing carries over between them. Errors go through Raises, which compares
 * the message as well as the type. Tag serves as the attached object and can report its own
 * destruction.
 */
#include "signing/foundation/core/string_list.h"

#include <gtest/gtest.h>

#include "signing/foundation/core/errors.h"
#include "test_helpers.h"

namespace {

using vrtest::Raises;

// destroyed_ may be null; otherwise the bool it points to must outlive the object, because the
// destructor writes through it.
class Tag : public vr::TObject {
public:
    explicit Tag(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Tag() override {
        if (destroyed_) *destroyed_ = true;
    }
    bool* destroyed_;
};

TEST(StringList, AddInsertDeleteAndObjects) {
    vr::TStringList list;
    // The tags live on the stack and die before the list, so this test relies on the list not
    // owning its objects by default.
    Tag t1, t2;
    EXPECT_EQ(list.Add(u"one"), 0);
    EXPECT_EQ(list.AddObject(u"two", &t1), 1);
    list.InsertObject(0, u"zero", &t2);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), u"zero");
    EXPECT_EQ(list.Objects(0), &t2);
    EXPECT_EQ(list.IndexOfObject(&t1), 2);
    list.PutObject(2, nullptr);
    EXPECT_EQ(list.IndexOfObject(&t1), -1);
    list.Put(1, u"uno");
    EXPECT_EQ(list.Get(1), u"uno");
    list.Delete(0);
    EXPECT_EQ(list.Strings(0), u"uno");
    // Two entries are left, so 2 is the first index past the end.
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.Delete(2); }, u"List index out of bounds (2)"));
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.Strings(-1); }, u"List index out of bounds (-1)"));
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.Insert(3, u"x"); }, u"List index out of bounds (3)"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
    vr::TStringList list;
    list.Add(u"Alpha");
    list.Add(u"ÁRBOL");
    list.Add(u"alpha");
    EXPECT_EQ(list.IndexOf(u"ALPHA"), 0);
    EXPECT_EQ(list.IndexOf(u"árbol"), 1);
    EXPECT_EQ(list.IndexOf(u"beta"), -1);
    list.SetCaseSensitive(true);
    // Case now counts, so "Alpha" at 0 no longer matches and the search goes on to 2.
    EXPECT_EQ(list.IndexOf(u"alpha"), 2);
    EXPECT_EQ(list.IndexOf(u"ALPHA"), -1);
}

TEST(StringList, SortedFindAndDuplicates) {
    vr::TStringList list;
    list.SetSorted(true);
    // The order ignores case: by code unit, "Bravo" would come before "alpha".
    for (const char16_t* s : {u"delta", u"Bravo", u"alpha", u"charlie"})
        list.Add(s);
    EXPECT_EQ(list.Strings(0), u"alpha");
    EXPECT_EQ(list.Strings(1), u"Bravo");
    int32_t index = -1;
    EXPECT_TRUE(list.Find(u"BRAVO", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find(u"beta", index));
    EXPECT_EQ(index, 1);               // where it would go
    EXPECT_EQ(list.Add(u"ALPHA"), 0);  // dupIgnore: existing index
    EXPECT_EQ(list.Count(), 4);
    list.SetDuplicates(vr::TDuplicates::dupError);
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.Add(u"delta"); }, u"String list does not allow duplicates"));
    list.SetDuplicates(vr::TDuplicates::dupAccept);
    list.Add(u"Delta");
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(list.Find(u"delta", index));
    EXPECT_EQ(index, 3);  // the first of the equal ones
    // Even with duplicates accepted, an index chosen by the caller could break the order.
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.Insert(0, u"x"); }, u"Operation not allowed on sorted list"));
}

TEST(StringList, NameValueLines) {
    vr::TStringList list;
    list.Add(u"Host=example.org");
    list.Add(u"plain");
    list.Add(u"Path=/a=b");
    EXPECT_EQ(list.Names(0), u"Host");
    EXPECT_EQ(list.Names(1), u"");
    // The line is split at its first separator, so the value keeps the second '='.
    EXPECT_EQ(list.ValueFromIndex(2), u"/a=b");
    EXPECT_EQ(list.Values(u"host"), u"example.org");
    EXPECT_EQ(list.Values(u"missing"), u"");
    list.SetValue(u"Port", u"25");
    EXPECT_EQ(list.Strings(3), u"Port=25");
    list.SetValue(u"HOST", u"other");
    EXPECT_EQ(list.Strings(0), u"HOST=other");
    // An empty value removes the line, taking the count from 4 back to 3.
    list.SetValue(u"port", u"");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOfName(u"path"), 2);
}

TEST(StringList, TextRoundTrip) {
    vr::TStringList list;
    list.SetTextStr(u"a\r\nb\nc\rd\r\n\r\ne");
    // CR LF counts as one break, so the two in a row after "d" leave one empty string at index 4.
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Strings(3), u"d");
    EXPECT_EQ(list.Strings(4), u"");
    EXPECT_EQ(list.Strings(5), u"e");
    list.SetTextStr(u"x\n");
    EXPECT_EQ(list.Count(), 1);  // a final break adds no empty line
    list.SetTextStr(u"");
    EXPECT_EQ(list.Count(), 0);
    list.Add(u"p");
    list.Add(u"q");
    EXPECT_EQ(list.Text(), u"p\nq\n");
    list.SetLineBreak(u"\r\n");
    EXPECT_EQ(list.Text(), u"p\r\nq\r\n");
    list.Add(u"a b");
    list.Add(u"say \"hi\"");
    // A blank or a quote makes the item quoted, and inner quotes are doubled.
    EXPECT_EQ(list.CommaText(), u"p,q,\"a b\",\"say \"\"hi\"\"\"");
}

TEST(StringList, AssignCopiesStringsAndSettings) {
    vr::TStringList a, b;
    Tag t;
    a.SetCaseSensitive(true);
    a.SetNameValueSeparator(u':');
    a.AddObject(u"k:v", &t);
    b.Add(u"old");
    // Replaces "old", copies the object pointer rather than the object, and takes over the ':'
    // separator that Values needs below.
    b.Assign(a);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b.Objects(0), &t);
    EXPECT_TRUE(b.CaseSensitive());
    EXPECT_EQ(b.Values(u"k"), u"v");
}

TEST(StringList, OwnsObjectsDestroysOnDelete) {
    // The flags are declared outside the list's block because the second one is written when the
    // list is destroyed.
    bool d1 = false, d2 = false;
    {
        vr::TStringList list;
        list.SetOwnsObjects(true);
        list.AddObject(u"a", new Tag(&d1));
        list.AddObject(u"b", new Tag(&d2));
        list.Delete(0);
        EXPECT_TRUE(d1);
        EXPECT_FALSE(d2);
    }
    EXPECT_TRUE(d2);
}

}  // namespace
