// Rows held compactly: one unchangeable buffer a row with its typed values (texts as their bytes, dates
// as day numbers), kept in arenas that every list holding the row shares. A row so goes from a query to
// a packet and into a client dataset without copying its values, and QVariant values are built only
// when a field is read.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vx {

using Row = std::vector<QVariant>;

// The values of one row in one buffer, made by RowEncoder and never changed. Value(i) gives back the
// QVariant that was encoded, of the same type (a null QVariant beyond the last value).
class RowData {
public:
    RowData() = delete;
    RowData(const RowData&) = delete;
    RowData& operator=(const RowData&) = delete;

    int Count() const { return static_cast<int>(Header() & kCountMask); }
    QVariant Value(int index) const;
    bool IsNull(int index) const;
    Row ToRow() const;

private:
    friend class RowEncoder;
    static constexpr uint32_t kWideOffsets = 0x80000000u;
    static constexpr uint32_t kCountMask = 0x7fffffffu;
    uint32_t Header() const;
    const unsigned char* At(int index) const;
};

// Memory for the arrays of large lists: huge pages where the system has them, as for the arenas below.
void* AllocateLarge(size_t bytes);
template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const {
        return true;
    }
};

// A row's place in a list: its buffer and, for the lists that number their rows, the number.
struct RowSlot {
    const RowData* Data = nullptr;
    qint64 Key = 0;
};

// Where row buffers live: grown in blocks (small at first, so a list of one record stays small), and
// released all at once with the last list that shares it. Values of kinds without a compact form are
// kept here whole.
class RowArena {
public:
    RowArena() = default;
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    void* Allocate(size_t bytes);
    const QVariant* Keep(const QVariant& value);

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t blockSize_ = 0;
    std::deque<QVariant> kept_;
};

// The arenas a list's rows live in: its own, which new rows go to, and those of the lists it took rows
// from, kept alive as long as it holds those rows.
class RowArenas {
public:
    RowArena& Own();
    // Keeps other's arenas alive with this one's.
    void Keep(const RowArenas& other);
    // New rows go to other's own arena (detail rows of one packet share their master's).
    void ShareOwn(RowArenas& other);
    void Clear();

private:
    void KeepOne(const std::shared_ptr<RowArena>& arena);
    std::shared_ptr<RowArena> own_;
    std::vector<std::shared_ptr<RowArena>> kept_;
};

// A list of rows and the arenas they live in.
using RowSlots = std::vector<RowSlot, LargeAllocator<RowSlot>>;
struct RowList {
    RowSlots Slots;
    RowArenas Arenas;

    size_t size() const { return Slots.size(); }
    bool empty() const { return Slots.empty(); }
    void Clear() {
        Slots.clear();
        Arenas.Clear();
    }
    // Appends other's rows, keeping their arenas.
    void AppendShared(const RowList& other);
};

// A read-only view of one stored row; empty when there is none.
class RowRef {
public:
    RowRef() = default;
    explicit RowRef(const RowData* data) : data_(data) {}
    const RowData* Data() const { return data_; }
    bool empty() const { return data_ == nullptr; }
    void clear() { data_ = nullptr; }
    size_t size() const { return data_ ? static_cast<size_t>(data_->Count()) : 0; }
    QVariant operator[](size_t index) const { return data_ ? data_->Value(static_cast<int>(index)) : QVariant(); }
    Row ToRow() const { return data_ ? data_->ToRow() : Row(); }

private:
    const RowData* data_ = nullptr;
};

// Builds one row at a time into an arena: Begin, one call per value in order, Finish.
class RowEncoder {
public:
    explicit RowEncoder(RowArena& arena) : arena_(arena) {}
    void Begin(int count);
    void Null();
    void Int64(qint64 v);
    void Double(double v);
    void Bool(bool v);
    void Date(qint64 julianDay);  // a valid QDate's day number
    void Utf8(const char* text, size_t bytes);
    void Bytes(const char* data, size_t bytes);  // never a null QByteArray
    // Any value, in its compact form where it has one.
    void Variant(const QVariant& v);
    const RowData* Finish();

    // A whole row.
    const RowData* Encode(const Row& row, size_t count);
    const RowData* Encode(const Row& row) { return Encode(row, row.size()); }

private:
    void Start();
    void Tag(unsigned char tag);
    void Length(size_t n);
    RowArena& arena_;
    // The values being written; grown as needed, kept from row to row.
    class Buffer {
    public:
        void clear() { size_ = 0; }
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const char* data() const { return data_.get(); }
        void push_back(char c) {
            if (size_ == capacity_) {
                Grow(1);
            }
            data_[size_++] = c;
        }
        // A fixed number of bytes: copied inline.
        template <typename T>
        void put(const T& v) {
            if (capacity_ - size_ < sizeof v) {
                Grow(sizeof v);
            }
            std::memcpy(data_.get() + size_, &v, sizeof v);
            size_ += sizeof v;
        }
        void append(const char* p, size_t n) {
            if (capacity_ - size_ < n) {
                Grow(n);
            }
            if (n) {
                std::memcpy(data_.get() + size_, p, n);
            }
            size_ += n;
        }

    private:
        void Grow(size_t n);
        std::unique_ptr<char[]> data_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };
    Buffer payload_;
    std::vector<uint32_t> offsets_;
};

}  // namespace vx
