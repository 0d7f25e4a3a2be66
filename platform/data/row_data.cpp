/*
 * Packs rows of values into compact buffers and turns them back into QVariants. The encoder
 * gathers one row's tagged values and their offsets, then copies them into a single piece of arena
 * memory that RowData reads in place. Encoding a row means a Begin, one value call per column in
 * column order, and a Finish. Lists share rows by copying pointers and holding the arenas behind
 * them, so a row pointer is good only while its arena is held.
 */
#include "platform/data/row_data.h"

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

namespace vx {

namespace {

// One byte before each value says its kind.
enum : unsigned char {
    kNull,    // no value (an invalid QVariant)
    kInt64,   // 8 bytes
    kDouble,  // 8 bytes
    kFalse,
    kTrue,
    kDate,        // the day number, 4 bytes
    kTime,        // milliseconds since midnight, 4 bytes
    kUtf8,        // length, then the bytes: a text as the database gave it
    kLatin1,      // length, then one byte a character (every character below U+0100)
    kUtf16,       // length in characters, then two bytes a character
    kNullString,  // a QString that is null
    kBytes,       // length, then the bytes
    kNullBytes,   // a QByteArray that is null
    // Ties the buffer to its arena: copying the bytes elsewhere does not copy the value they point
    // to.
    kKept,        // the address of the QVariant kept whole in the arena
};

// Values follow a one-byte tag and so may sit at any address; copying the bytes avoids a
// misaligned read.
template <typename T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads seven bits a byte, lowest first, while the high bit is set, and leaves p on the first byte
// after the length. The bytes AC 02 give 44 + (2 << 7) = 300.
size_t ReadLength(const unsigned char*& p) {
    size_t n = 0;
    int shift = 0;
    for (;;) {
        const unsigned char b = *p++;
        n |= static_cast<size_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            return n;
        }
        shift += 7;
    }
}

// Small, so that a list of a few rows takes little memory; Allocate doubles from here.
constexpr size_t kFirstBlock = 256;
// Large lists take blocks of huge pages where the system has them: a fresh page costs a fault, and a
// million rows fill tens of thousands of small ones.
constexpr size_t kLargestBlock = 8 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

// ---- a row's buffer: header (count, offset width), offsets of the values, the values ----

uint32_t RowData::Header() const { return Load<uint32_t>(reinterpret_cast<const unsigned char*>(this)); }

// Offsets count from the start of the buffer and follow the 4-byte header. The entry for index 3
// is at byte 10 when narrow and at byte 16 when wide. The index is not checked here, so callers
// must do it.
const unsigned char* RowData::At(int index) const {
    const auto* base = reinterpret_cast<const unsigned char*>(this);
    const uint32_t h = Header();
    const uint32_t offset = (h & kWideOffsets) ? Load<uint32_t>(base + 4 + 4 * static_cast<size_t>(index))
                                               : Load<uint16_t>(base + 4 + 2 * static_cast<size_t>(index));
    return base + offset;
}

// An index out of range counts as null, in line with Value, which returns an invalid QVariant for
// it. A null QString or QByteArray has a tag of its own and is not null here.
bool RowData::IsNull(int index) const {
    if (index < 0 || index >= Count()) {
        return true;
    }
    const unsigned char* p = At(index);
    if (*p == kKept) {
        const QVariant* v = Load<const QVariant*>(p + 1);
        return !v->isValid() || v->isNull();
    }
    return *p == kNull;
}

QVariant RowData::Value(int index) const {
    if (index < 0 || index >= Count()) {
        return QVariant();
    }
    const unsigned char* p = At(index);
    const unsigned char tag = *p++;
    switch (tag) {
    case kNull: return QVariant();
    // Comes back as a LongLong, the type Variant stores under this tag, so encoding the value
    // again gives the same bytes.
    case kInt64: return QVariant(static_cast<qlonglong>(Load<qint64>(p)));
    case kDouble: return QVariant(Load<double>(p));
    case kFalse: return QVariant(false);
    case kTrue: return QVariant(true);
    case kDate: return QVariant(QDate::fromJulianDay(Load<int32_t>(p)));
    case kTime: return QVariant(QTime::fromMSecsSinceStartOfDay(Load<int32_t>(p)));
    case kUtf8: {
        const size_t n = ReadLength(p);
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
    }
    case kLatin1: {
        const size_t n = ReadLength(p);
        return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
    }
    case kUtf16: {
        const size_t n = ReadLength(p);
        // The length is in characters, so twice as many bytes are copied, and they fill the whole
        // string left uninitialized here.
        QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(s.data(), p, n * 2);
        return QVariant(s);
    }
    case kNullString: return QVariant(QString());
    case kBytes: {
        const size_t n = ReadLength(p);
        return QVariant(QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
    }
    case kNullBytes: return QVariant(QByteArray());
    case kKept: return *Load<const QVariant*>(p);
    default: return QVariant();
    }
}

// The values are copies, so the row can be changed freely and can outlive the arena.
Row RowData::ToRow() const {
    const int n = Count();
    Row row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        row[static_cast<size_t>(i)] = Value(i);
    }
    return row;
}

// ---- arenas ----

void* AllocateLarge(size_t bytes) {
    // malloc may answer null for a size of zero, which would look like a failure, so one byte is
    // asked for.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // At twice the huge page size, a block holds at least one whole aligned huge page wherever it
    // starts.
    if (bytes >= 2 * kHugePage) {
        // The start is rounded up and the end down, so the advice stays inside the block. A 4 MB
        // block starting at 3 MB ends at 7 MB, and the part from 4 to 6 MB is advised.
        const auto from = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) / kHugePage * kHugePage;
        const auto to = (reinterpret_cast<uintptr_t>(block) + bytes) / kHugePage * kHugePage;
        if (to > from) {
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
    }
#endif
    return block;
}

void* RowArena::Allocate(size_t bytes) {
    // Rounds up to a multiple of 8, so 13 becomes 16. Each piece then starts on an 8-byte
    // boundary, as the blocks themselves do.
    bytes = (bytes + 7) & ~size_t(7);
    if (bytes > left_) {
        // Blocks grow 256, 512, 1024 and so on up to the limit; a larger request gets a block of
        // its own size. What is left of the previous block is given up, and pieces already handed
        // out do not move.
        blockSize_ = blockSize_ == 0 ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
        size_t size = std::max(blockSize_, bytes);
        // No zeroing: every byte is written before it is read.
        char* block = static_cast<char*>(AllocateLarge(size));
        blocks_.emplace_back(block);
        next_ = block;
        left_ = size;
    }
    void* p = next_;
    next_ += bytes;
    left_ -= bytes;
    return p;
}

// The address is written into a row buffer, so elements of kept_ must stay where they are as it
// grows.
const QVariant* RowArena::Keep(const QVariant& value) {
    kept_.push_back(value);
    return &kept_.back();
}

// Created on first use, so a list that writes no rows of its own has no arena.
RowArena& RowArenas::Own() {
    if (!own_) {
        own_ = std::make_shared<RowArena>();
    }
    return *own_;
}

// Keeps each arena at most once, and the own arena out of kept_, so repeated sharing between lists
// does not pile up references.
void RowArenas::KeepOne(const std::shared_ptr<RowArena>& arena) {
    if (!arena || arena == own_ || std::find(kept_.begin(), kept_.end(), arena) != kept_.end()) {
        return;
    }
    kept_.push_back(arena);
}

void RowArenas::Keep(const RowArenas& other) {
    if (&other == this) {
        return;
    }
    KeepOne(other.own_);
    for (const auto& a : other.kept_) {
        KeepOne(a);
    }
}

// Afterwards both lists write new rows into the same arena. The former own arena moves to kept_,
// because rows already in this list still point into it.
void RowArenas::ShareOwn(RowArenas& other) {
    if (&other == this) {
        return;
    }
    other.Own();
    const std::shared_ptr<RowArena> old = own_;
    own_ = other.own_;
    // The adopted arena may have been kept here before; it is taken out so that it is not held
    // twice.
    kept_.erase(std::remove(kept_.begin(), kept_.end(), own_), kept_.end());
    KeepOne(old);
    for (const auto& a : other.kept_) {
        KeepOne(a);
    }
}

// Only lets go of the arenas: memory is freed when no other holder is left. Slots that point into
// them must not be read afterwards.
void RowArenas::Clear() {
    own_.reset();
    kept_.clear();
}

// Copies pointers, not rows. Keeping the other list's arenas is what lets these rows outlive that
// list.
void RowList::AppendShared(const RowList& other) {
    Slots.insert(Slots.end(), other.Slots.begin(), other.Slots.end());
    Arenas.Keep(other.Arenas);
}

// ---- encoding ----

void RowEncoder::Buffer::Grow(size_t n) {
    // Takes the largest of double the capacity, the size needed and 256. With 256 bytes full and
    // 600 more to come, that is 856 rather than 512.
    const size_t capacity = std::max(capacity_ * 2, std::max<size_t>(size_ + n, 256));
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_) {
        std::memcpy(bigger.get(), data_.get(), size_);
    }
    data_ = std::move(bigger);
    capacity_ = capacity;
}

// Discards whatever was gathered before, so one encoder serves many rows. The count only reserves
// space; Finish goes by the values actually written.
void RowEncoder::Begin(int count) {
    payload_.clear();
    offsets_.clear();
    offsets_.reserve(static_cast<size_t>(count));
}

// Counts from the start of the payload, since the size of the offset table is not known until
// Finish.
void RowEncoder::Start() { offsets_.push_back(static_cast<uint32_t>(payload_.size())); }

void RowEncoder::Tag(unsigned char tag) {
    Start();
    payload_.push_back(static_cast<char>(tag));
}

// The counterpart of ReadLength: 127 takes one byte, 128 takes two, 80 01.
void RowEncoder::Length(size_t n) {
    while (n >= 0x80) {
        payload_.push_back(static_cast<char>((n & 0x7f) | 0x80));
        n >>= 7;
    }
    payload_.push_back(static_cast<char>(n));
}

void RowEncoder::Null() { Tag(kNull); }

void RowEncoder::Int64(qint64 v) {
    Tag(kInt64);
    payload_.put(v);
}

void RowEncoder::Double(double v) {
    Tag(kDouble);
    payload_.put(v);
}

void RowEncoder::Bool(bool v) { Tag(v ? kTrue : kFalse); }

void RowEncoder::Date(qint64 julianDay) {
    if (julianDay < std::numeric_limits<int32_t>::min() || julianDay > std::numeric_limits<int32_t>::max()) {
        Variant(QVariant(QDate::fromJulianDay(julianDay)));
        return;
    }
    Tag(kDate);
    const auto d = static_cast<int32_t>(julianDay);
    payload_.put(d);
}

// The bytes are stored as given; decoding waits until Value is asked for this column.
void RowEncoder::Utf8(const char* text, size_t bytes) {
    Tag(kUtf8);
    Length(bytes);
    payload_.append(text, bytes);
}

void RowEncoder::Bytes(const char* data, size_t bytes) {
    Tag(kBytes);
    Length(bytes);
    payload_.append(data, bytes);
}

// Picks a compact form by the exact type held. Anything without one, such as a plain int, a
// QDateTime or an invalid time, is kept whole and comes back with its type unchanged.
void RowEncoder::Variant(const QVariant& v) {
    if (!v.isValid()) {
        Null();
        return;
    }
    if (v.isNull()) {
        // A typed null: kept as it is.
    } else {
        switch (v.typeId()) {
        case QMetaType::LongLong: Int64(*static_cast<const qlonglong*>(v.constData())); return;
        case QMetaType::Double: Double(*static_cast<const double*>(v.constData())); return;
        case QMetaType::Bool: Bool(*static_cast<const bool*>(v.constData())); return;
        case QMetaType::QDate: {
            const QDate d = v.toDate();
            if (d.isValid()) {
                Date(d.toJulianDay());
                return;
            }
            break;
        }
        case QMetaType::QTime: {
            const QTime t = v.toTime();
            if (t.isValid()) {
                Tag(kTime);
                const int32_t ms = t.msecsSinceStartOfDay();
                payload_.put(ms);
                return;
            }
            break;
        }
        case QMetaType::QString: {
            const QString* s = static_cast<const QString*>(v.constData());
            if (s->isNull()) {
                Tag(kNullString);
                return;
            }
            const auto* u = reinterpret_cast<const char16_t*>(s->utf16());
            const size_t n = static_cast<size_t>(s->size());
            // "café" fits one byte a character and takes 4 bytes instead of 8, while a single "€"
            // (U+20AC) puts the whole text in UTF-16. An empty text counts as Latin-1 with length
            // 0, which keeps it apart from a null one.
            const bool latin1 = std::all_of(u, u + n, [](char16_t c) { return c < 0x100; });
            Tag(latin1 ? kLatin1 : kUtf16);
            Length(n);
            if (latin1) {
                for (size_t i = 0; i < n; ++i) {
                    payload_.push_back(static_cast<char>(static_cast<unsigned char>(u[i])));
                }
            } else {
                payload_.append(reinterpret_cast<const char*>(u), n * 2);
            }
            return;
        }
        case QMetaType::QByteArray: {
            const QByteArray* b = static_cast<const QByteArray*>(v.constData());
            if (b->isNull()) {
                Tag(kNullBytes);
                return;
            }
            Bytes(b->constData(), static_cast<size_t>(b->size()));
            return;
        }
        default: break;
        }
    }
    Tag(kKept);
    // Kept in the same arena that Finish allocates from, so the value lives as long as the row
    // that points to it.
    const QVariant* kept = arena_.Keep(v);
    payload_.put(kept);
}

const RowData* RowEncoder::Finish() {
    const size_t count = offsets_.size();
    // Tests the end of the buffer as it would be with narrow offsets; if that fits 16 bits, every
    // offset does. With 10 columns, a payload of 65511 bytes ends at 65535 and stays narrow, and
    // one byte more makes it wide.
    const bool wide = 4 + 2 * count + payload_.size() > 0xffff;
    const size_t head = 4 + (wide ? 4 : 2) * count;
    auto* base = static_cast<unsigned char*>(arena_.Allocate(head + payload_.size()));
    const uint32_t header = static_cast<uint32_t>(count) | (wide ? RowData::kWideOffsets : 0u);
    std::memcpy(base, &header, 4);
    for (size_t i = 0; i < count; ++i) {
        // Shifts payload positions past the header and table. In a narrow row of three columns
        // head is 10, so a null, an integer and a third value at 0, 1 and 10 land at 10, 11 and
        // 20.
        const uint32_t at = static_cast<uint32_t>(head) + offsets_[i];
        if (wide) {
            std::memcpy(base + 4 + 4 * i, &at, 4);
        } else {
            const auto at16 = static_cast<uint16_t>(at);
            std::memcpy(base + 4 + 2 * i, &at16, 2);
        }
    }
    // A row without columns has no payload, and its buffer may not exist yet.
    if (!payload_.empty()) {
        std::memcpy(base + head, payload_.data(), payload_.size());
    }
    return reinterpret_cast<const RowData*>(base);
}

// Always writes exactly count values: a shorter row is filled up with nulls, and extra values in a
// longer one are ignored.
const RowData* RowEncoder::Encode(const Row& row, size_t count) {
    Begin(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        if (i < row.size()) {
            Variant(row[i]);
        } else {
            Null();
        }
    }
    return Finish();
}

}  // namespace vx
