// YC_ptr: the owning handle of one image allocated as an array.
#pragma once

#include "editor_api/host_types.h"

class YC_ptr {
public:
    PIXEL_YC* ptr = nullptr;  // owned image; null when empty

    YC_ptr() = default;
    explicit YC_ptr(PIXEL_YC* p) : ptr(p) {}
    virtual ~YC_ptr() { delete[] ptr; }

    // Transfers ownership: releases what this held, takes the source's image
    // and leaves the source empty.
    YC_ptr& operator=(YC_ptr& source) {
        if (this != &source) {
            delete[] ptr;
            ptr = source.ptr;
            source.ptr = nullptr;
        }
        return *this;
    }

    // Takes a fresh buffer, releasing the image held before.
    void reset(PIXEL_YC* p) {
        if (p != ptr) delete[] ptr;
        ptr = p;
    }

    YC_ptr(const YC_ptr&) = delete;
};
