// What script calls run on: the native stack a chain of calls may use, the fixed blocks their frames
// come from and the argument buffer of a host call. Private to the engine, through interpreter_impl.h.
#pragma once

#include "platform/script/errors.h"
#include "platform/script/value.h"

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace vx::script {

namespace internal {

// Native stack a chain of script calls may use before it is stopped as a stack overflow.
constexpr ptrdiff_t kNativeStackBudget = 4 * 1024 * 1024;  // of the 8 MB main-thread stack
constexpr int kStackBlock = 1024;

// Where the outermost script run of this thread began. A host call may start another script (another
// interpreter) on the same stack, so every run of the thread shares the budget counted from there.
inline const char*& ThreadStackBase() {
    thread_local const char* base = nullptr;
    return base;
}
class StackBaseScope {
public:
    explicit StackBaseScope(const char* here) : mine_(ThreadStackBase() == nullptr) {
        if (mine_) ThreadStackBase() = here;
    }
    ~StackBaseScope() {
        if (mine_) ThreadStackBase() = nullptr;
    }
    StackBaseScope(const StackBaseScope&) = delete;
    StackBaseScope& operator=(const StackBaseScope&) = delete;

private:
    bool mine_;
};

// Frames come from fixed blocks, so a var parameter's pointer into a caller's frame stays valid.
class ValueStack {
public:
    struct Mark {
        size_t block, top;
    };
    Value* Push(int n, Mark& mark) {
        if (n > kStackBlock) {
            throw EHostError(QStringLiteral("Too many local variables"), QStringLiteral("EStackOverflow"));
        }
        mark = {block_, top_};
        if (blocks_.empty()) blocks_.push_back(std::make_unique<Value[]>(kStackBlock));
        if (top_ + static_cast<size_t>(n) > kStackBlock) {
            ++block_;
            top_ = 0;
            if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<Value[]>(kStackBlock));
        }
        Value* p = &blocks_[block_][top_];
        top_ += static_cast<size_t>(n);
        return p;
    }
    void Pop(Value* p, int n, const Mark& mark) {
        for (int i = 0; i < n; ++i)
            p[i] = Value();
        block_ = mark.block;
        top_ = mark.top;
    }

private:
    std::vector<std::unique_ptr<Value[]>> blocks_;
    size_t block_ = 0, top_ = 0;
};

// Arguments of a host call: up to eight on the C++ stack, more on the heap.
class ArgBuffer {
public:
    explicit ArgBuffer(size_t n) : n_(n) {
        if (n_ > kInline) {
            heap_.resize(n_);
            data_ = heap_.data();
        } else {
            data_ = reinterpret_cast<Value*>(inline_);
            for (size_t i = 0; i < n_; ++i)
                new (&data_[i]) Value();
        }
    }
    ~ArgBuffer() {
        if (n_ <= kInline) {
            for (size_t i = 0; i < n_; ++i)
                data_[i].~Value();
        }
    }
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    Value& operator[](size_t i) { return data_[i]; }
    std::span<Value> Span() { return {data_, n_}; }

private:
    static constexpr size_t kInline = 8;
    size_t n_;
    Value* data_;
    alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
    std::vector<Value> heap_;
};

}  // namespace internal

}  // namespace vx::script
