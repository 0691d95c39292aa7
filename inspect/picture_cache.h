// The encoded pictures the review page was sent or may ask for next, kept
// so that a group shown again, or one prepared while the page was looked
// at, costs no decoding.  Bounded by bytes: the pictures used longest ago go
// first.  Any thread.  An edit may change what "自動" makes of a frame:
// clear() forgets everything, and a picture made before it (of an older
// generation) is not kept.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "inspect/review_pictures.h"

struct PictureKey {
    int frame = 0;
    PictureView view = PictureView::matched;
    int scale = 1;
    bool operator<(const PictureKey& o) const {
        return std::tie(frame, view, scale) < std::tie(o.frame, o.view, o.scale);
    }
};

using EncodedPicture = std::shared_ptr<const std::vector<std::uint8_t>>;

class PictureCache {
public:
    explicit PictureCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // The picture, or null.
    EncodedPicture find(const PictureKey& key);
    bool contains(const PictureKey& key);
    // Keeps `picture`, made in `generation`; not when an edit came since.
    void insert(const PictureKey& key, EncodedPicture picture, std::uint64_t generation);
    // Forgets every picture; a new generation starts.
    void clear();
    std::uint64_t generation();
    std::size_t bytes();

private:
    struct Entry {
        EncodedPicture picture;
        std::list<PictureKey>::iterator use;
    };
    void evict_to(std::size_t max_bytes);

    std::mutex mutex_;
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::uint64_t generation_ = 0;
    std::map<PictureKey, Entry> entries_;
    std::list<PictureKey> uses_;  // most recently used first
};
