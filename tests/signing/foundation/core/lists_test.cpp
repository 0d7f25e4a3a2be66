/*
 * Covers the object, pointer, byte array and string lists of the core. For the object list, Item
 * writes its id to gDestroyed when it dies, so a test can read which objects were freed and in
 * what order; the fixture empties that log before each test. RecordingList does the same for the
 * pointer list's notifications. The remaining tests compare contents, capacity and the errors
 * raised for bad indexes.
 */
#include "signing/foundation/core/lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "signing/foundation/core/errors.h"
#include "test_helpers.h"

namespace {

using vr::ByteArray;
using vrtest::Hex;
using vrtest::Raises;

// ----- TSgObjectList --------------------------------------------------------------------------------

std::vector<int> gDestroyed;

// The log entry is made in a virtual destructor, so deletion through a base pointer is recorded
// too.
class Item : public vr::TObject {
public:
    explicit Item(int id) : id_(id) {}
    ~Item() override { gDestroyed.push_back(id_); }
    int id_;
};
// Adds nothing to Item; it exists so that exact and inherited type matches give different answers.
class SubItem : public Item {
public:
    using Item::Item;
};

class ObjectListTest : public ::testing::Test {
protected:
    void SetUp() override { gDestroyed.clear(); }
};

// Remove and Delete free the object, while Extract hands ownership back to the caller, who must
// then delete it. A lookup that finds nothing gives -1 from Remove and null from Extract.
TEST_F(ObjectListTest, OwningListDestroysOnRemoveClearDestroy) {
    auto* a = new Item(1);
    auto* b = new Item(2);
    auto* c = new Item(3);
    {
        vr::TSgObjectList list;
        EXPECT_TRUE(list.OwnsObjects());
        EXPECT_EQ(list.Add(a), 0);
        EXPECT_EQ(list.Add(b), 1);
        EXPECT_EQ(list.Add(c), 2);
        EXPECT_EQ(list.Remove(b), 1);
        EXPECT_EQ(gDestroyed, std::vector<int>({2}));
        EXPECT_EQ(list.Remove(b), -1);

        EXPECT_EQ(list.Extract(a), a);  // handed back alive
        EXPECT_EQ(gDestroyed, std::vector<int>({2}));
        EXPECT_EQ(list.Extract(a), nullptr);
        list.Add(new Item(4));
        list.Add(nullptr);
        // The list is now c, 4, null. Deleting index 0 frees 3, and leaving the scope frees 4; the
        // null entry adds nothing to the log.
        list.Delete(0);  // c
        EXPECT_EQ(gDestroyed, std::vector<int>({2, 3}));
    }
    EXPECT_EQ(gDestroyed, std::vector<int>({2, 3, 4}));
    delete a;
}

TEST_F(ObjectListTest, ClearGoesFromLastToFirstAndReplacingDestroysOld) {
    vr::TSgObjectList list;
    for (int i = 1; i <= 3; ++i)
        list.Add(new Item(i));
    // The list 1, 2, 3 becomes 1, 9, 3 and object 2 is freed. Clear then walks it backwards, which
    // logs 3, 9, 1.
    list.SetItems(1, new Item(9));
    EXPECT_EQ(gDestroyed, std::vector<int>({2}));
    // Freeing the old entry without comparing first would leave the list holding a dead pointer.
    list.SetItems(1, list.Items(1));  // same object: nothing destroyed
    EXPECT_EQ(gDestroyed, std::vector<int>({2}));
    list.Clear();
    EXPECT_EQ(gDestroyed, std::vector<int>({2, 3, 9, 1}));
    EXPECT_EQ(list.Count(), 0);
}

// The items live on the stack, so a list that tried to free them would be deleting memory it must
// not. The inner scope ends the list's life while both items are still alive, which lets the empty
// log prove that its destructor freed nothing.
TEST_F(ObjectListTest, NonOwningListOnlyTakesOut) {
    Item a(1), b(2);
    {
        vr::TSgObjectList list(false);
        list.Add(&a);
        list.Insert(0, &b);
        EXPECT_EQ(list.IndexOf(&a), 1);
        list.Remove(&a);
        list.Clear();
    }
    EXPECT_TRUE(gDestroyed.empty());
}

TEST_F(ObjectListTest, IndexErrors) {
    vr::TSgObjectList list;
    list.Add(new Item(1));
    EXPECT_TRUE(Raises<vr::EListError>([&] { list.Items(1); }, u"List index out of bounds (1)"));
    EXPECT_TRUE(Raises<vr::EListError>([&] { list.Delete(-1); }, u"List index out of bounds (-1)"));
    // With one item, Insert accepts positions 0 and 1, one more than Items and Delete allow, so 3
    // is refused. The message carries the index that was passed.
    EXPECT_TRUE(Raises<vr::EListError>([&] { list.Insert(3, nullptr); }, u"List index out of bounds (3)"));
    list.Insert(1, nullptr);  // at Count appends
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ObjectListTest, FindInstanceOf) {
    vr::TSgObjectList list;
    list.Add(nullptr);
    list.Add(new SubItem(1));
    list.Add(new Item(2));
    list.Add(new SubItem(3));
    // The entries are null, SubItem, Item, SubItem, so the first exact Item is at 2, while a
    // search that accepts descendants stops at 1.
    EXPECT_EQ(list.FindInstanceOf<Item>(true), 2);   // exact: descendants do not count
    EXPECT_EQ(list.FindInstanceOf<Item>(false), 1);  // nulls skipped, descendant found
    // The second argument is the index to start from: starting at 2 skips the SubItem at 1. A
    // start equal to Count finds nothing and gives -1.
    EXPECT_EQ(list.FindInstanceOf<SubItem>(true, 2), 3);
    EXPECT_EQ(list.FindInstanceOf<SubItem>(false, 4), -1);
    EXPECT_EQ(list.FindInstanceOf<vr::TVrByteArrayList>(false), -1);
}

// The base list's notifications, as a subclass sees them.
class RecordingList : public vr::TList {
public:
    // Clearing here lets this class's Notify still be called and events still exist; once the base
    // destructor runs, virtual calls no longer reach this override.
    ~RecordingList() override { Clear(); }
    std::vector<std::pair<void*, vr::TListNotification>> events;

protected:
    void Notify(void* item, vr::TListNotification action) override { events.emplace_back(item, action); }
};

TEST(PointerList, NotificationsAndCount) {
    using N = vr::TListNotification;
    int a = 0, b = 0, c = 0;
    RecordingList list;
    list.Add(&a);
    list.Add(nullptr);  // null items are not reported
    list.Insert(0, &b);
    list.Put(0, &c);  // old one deleted, new one added
    EXPECT_EQ(list.Extract(&a), &a);
    // After the extraction the list holds c and null, so one null is added. Shrinking to 1 drops
    // only nulls and therefore reports nothing, and Clear then reports c as deleted.
    list.SetCount(3);  // grows with nulls
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(2), nullptr);
    list.SetCount(1);
    list.Clear();
    const std::vector<std::pair<void*, N>> expected = {
        {&a, N::lnAdded}, {&b, N::lnAdded},     {&b, N::lnDeleted},
        {&c, N::lnAdded}, {&a, N::lnExtracted}, {&c, N::lnDeleted},
    };
    EXPECT_EQ(list.events, expected);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_TRUE(Raises<vr::EListError>([&] { list.Exchange(0, 1); }, u"List index out of bounds (0)"));
}

// ----- TVrByteArrayList -----------------------------------------------------------------------------

TEST(ByteArrayList, CapacityGrowth) {
    vr::TVrByteArrayList list;
    EXPECT_EQ(list.Capacity(), 8);
    for (int i = 0; i < 8; ++i)
        list.Add(ByteArray{static_cast<uint8_t>(i)});
    EXPECT_EQ(list.Capacity(), 8);
    // The ninth item no longer fits the 8 slots, and capacity jumps to 17 rather than 9.
    EXPECT_EQ(list.Add(Hex("FF")), 8);
    EXPECT_EQ(list.Capacity(), 17);
    // A capacity below the 9 stored items is ignored without an error.
    list.SetCapacity(4);
    EXPECT_EQ(list.Capacity(), 17);
    list.SetCapacity(20);
    EXPECT_EQ(list.Capacity(), 20);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear keeps the allocated capacity, unlike the pointer list above, where it falls to 0.
    EXPECT_EQ(list.Capacity(), 20);
}

TEST(ByteArrayList, ValuesAreCopies) {
    vr::TVrByteArrayList list;
    ByteArray a = Hex("01 02");
    list.Add(a);
    a[0] = 0xFF;
    EXPECT_EQ(list.Item(0), Hex("01 02"));
    list.SetItem(0, a);
    a[1] = 0xEE;
    EXPECT_EQ(list.GetItem(0), Hex("FF 02"));
    list.Add(list.Item(0));  // adding one of its own items
    EXPECT_EQ(list.Item(1), Hex("FF 02"));
}

TEST(ByteArrayList, InsertDeleteIndexOf) {
    vr::TVrByteArrayList list;
    list.Add(Hex("01"));
    list.Add(Hex("03"));
    list.Insert(1, Hex("02"));
    list.Insert(3, Hex("04"));  // at Count appends
    EXPECT_TRUE(Raises<vr::EVozavaRavazudeError>([&] { list.Insert(5, Hex("05")); }, u"Array index is out of bounds"));
    EXPECT_TRUE(Raises<vr::EVozavaRavazudeError>([&] { list.Insert(-1, Hex("05")); }, u"Array index is out of bounds"));
    ASSERT_EQ(list.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.Item(i), ByteArray{static_cast<uint8_t>(i + 1)});
    // Delete ignores a bad index silently, whereas Insert, Item and SetItem raise an error for
    // one.
    list.Delete(4);   // at Count: nothing
    list.Delete(-1);  // nothing
    list.Delete(0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0), Hex("02"));
    EXPECT_EQ(list.IndexOf(Hex("04")), 2);
    // The whole value must match, length included, so a trailing zero byte makes it a different
    // item.
    EXPECT_EQ(list.IndexOf(Hex("04 00")), -1);
    EXPECT_TRUE(Raises<vr::EVozavaRavazudeError>([&] { list.Item(3); }, u"Array index is out of bounds"));
    EXPECT_TRUE(
        Raises<vr::EVozavaRavazudeError>([&] { list.SetItem(-1, Hex("00")); }, u"Array index is out of bounds"));
}

TEST(ByteArrayList, AssignAndAddRange) {
    vr::TVrByteArrayList a, b;
    a.Add(Hex("01"));
    b.Add(Hex("02"));
    b.Add(Hex("03"));
    a.AddRange(b);
    EXPECT_EQ(a.Count(), 3);
    // The range has to be fixed at 3 items before copying; a loop that reread the growing count
    // would never end.
    a.AddRange(a);  // with itself: doubles once
    EXPECT_EQ(a.Count(), 6);
    a.Assign(b);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Item(1), Hex("03"));
}

TEST(ByteArrayList, Sort) {
    vr::TVrByteArrayList list;
    for (const char* h : {"02", "01 FF", "01", "01"})
        list.Add(Hex(h));
    list.Sort();
    // Bytes are compared from the left and a shorter prefix comes first, so 01 precedes 01 FF.
    // Equal items are both kept.
    const char* expected[] = {"01", "01", "01 FF", "02"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.Item(i), Hex(expected[i])) << i;

    // A larger random set ends up in the same order as a reference sort.
    vr::TVrByteArrayList big;
    std::vector<ByteArray> reference;
    // A fixed seed and wrapping unsigned arithmetic give the same data on every run.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        ByteArray v(seed % 4, 0);
        for (auto& b : v) {
            seed = seed * 1103515245u + 12345u;
            // Each byte is 0, 127 or 254 and each length 0 to 3, so only 1 + 3 + 9 + 27 = 40
            // different values exist. Among 300 items many must be equal or share a prefix.
            b = static_cast<uint8_t>((seed >> 16) % 3 * 0x7F);
        }
        big.Add(v);
        reference.push_back(v);
    }
    big.Sort();
    std::sort(reference.begin(), reference.end(),
              [](const ByteArray& x, const ByteArray& y) { return vr::CompareArrays(x, y) < 0; });
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(big.Item(i), reference[static_cast<size_t>(i)]) << i;
}

// ----- TVrStringList --------------------------------------------------------------------------------

TEST(VrStringList, TextUsesCrLfAndValueByIdx) {
    vr::TVrStringList list;
    list.Add(u"a=1");
    list.Add(u"b");
    EXPECT_EQ(list.Text(), u"a=1\r\nb\r\n");
    EXPECT_EQ(list.ValueByIdx(0), u"1");
    // An item without a separator has an empty value, and so does index -1, while an index equal
    // to Count raises an error.
    EXPECT_EQ(list.ValueByIdx(1), u"");
    EXPECT_EQ(list.ValueByIdx(-1), u"");
    EXPECT_TRUE(Raises<vr::EStringListError>([&] { list.ValueByIdx(2); }, u"List index out of bounds (2)"));
    list.SetNameValueSeparator(u':');
    list.Add(u"k:v=w");
    // Only the current separator splits the text, so the equals sign stays part of the value.
    EXPECT_EQ(list.ValueByIdx(2), u"v=w");
    EXPECT_EQ(list.IndexOf(u"A=1"), 0);  // ignores case by default
}

}  // namespace
