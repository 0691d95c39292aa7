// A large array of trivially copyable values for whole pictures, left
// uninitialised.  On Linux it is mapped on its own and marked for huge pages,
// so that filling it the first time costs a page fault per two megabytes
// instead of one per four kilobytes.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

template <class T>
class LargeBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "whole pictures of plain values");

public:
    LargeBuffer() = default;
    ~LargeBuffer() { release(); }
    LargeBuffer(LargeBuffer&& other) noexcept { swap(other); }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept {
        swap(other);
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Makes room for n values; the contents are undefined afterwards unless
    // n is the size held already.  Throws std::bad_alloc.
    void resize(std::size_t n) {
        if (n == size_) return;
        release();
        if (n == 0) return;
        data_ = allocate(n);
        size_ = n;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    void swap(LargeBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

#ifdef __linux__
    static constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    static std::size_t mapped_bytes(std::size_t n) { return (n * sizeof(T) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }
    static T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - HUGE_PAGE) throw std::bad_alloc();
        void* p = mmap(nullptr, mapped_bytes(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, mapped_bytes(n), MADV_HUGEPAGE);  // a hint: without huge pages the buffer works all the same
        return static_cast<T*>(p);
    }
    void release() noexcept {
        if (data_) munmap(data_, mapped_bytes(size_));
        data_ = nullptr;
        size_ = 0;
    }
#else
    static T* allocate(std::size_t n) { return new T[n]; }
    void release() noexcept {
        delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }
#endif

    T* data_ = nullptr;
    std::size_t size_ = 0;
};
