// A large array of trivially copyable values for whole pictures, left
// uninitialised.  On Linux it is mapped on its own, starting on a huge page
// and marked for huge pages, so that filling it the first time costs a page
// fault per two megabytes instead of one per four kilobytes.  The mapping
// ends with the array (rounded to a page): its last part, short of a huge
// page, takes small pages, and the memory used is the array's size.
#pragma once

#include <cstddef>
#include <cstdint>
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

    // Makes room for n values: zeros (fresh pages, which the kernel zeroes
    // when they are first touched, on whichever thread touches them), unless
    // n is the size held already, which keeps the contents.  Throws
    // std::bad_alloc.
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
    static constexpr std::size_t PAGE = 4096;
    static std::size_t mapped_bytes(std::size_t n) { return (n * sizeof(T) + PAGE - 1) / PAGE * PAGE; }
    // Maps a huge page more than needed and gives back the parts before the
    // first huge page boundary and after the array.
    static T* allocate(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - 2 * HUGE_PAGE) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = mapped_bytes(n), reserved = bytes + HUGE_PAGE;
        void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        char* const start = static_cast<char*>(p);
        char* const aligned =
            reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
        if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
        if (start + reserved > aligned + bytes)
            munmap(aligned + bytes, static_cast<std::size_t>(start + reserved - (aligned + bytes)));
        madvise(aligned, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the buffer works all the same
        return reinterpret_cast<T*>(aligned);
    }
    void release() noexcept {
        if (data_) munmap(data_, mapped_bytes(size_));
        data_ = nullptr;
        size_ = 0;
    }
#else
    static T* allocate(std::size_t n) { return new T[n](); }
    void release() noexcept {
        delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }
#endif

    T* data_ = nullptr;
    std::size_t size_ = 0;
};
