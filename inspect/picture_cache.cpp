/*
 * Keeps encoded pictures by key in a byte-bounded least-recently-used cache guarded by one mutex.
 * entries_ maps each key to its picture and to its node in uses_, a list with the most recently
 * used key first; find moves that node to the front and insert evicts from the back. clear() bumps
 * generation_, and insert ignores a picture whose generation differs, so callers read generation()
 * before making a picture and pass it back.
 */
#include "inspect/picture_cache.h"

EncodedPicture PictureCache::find(const PictureKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    // splice moves the node without invalidating the iterator kept in the entry.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.picture;
}

bool PictureCache::contains(const PictureKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(key) != 0;
}

void PictureCache::insert(const PictureKey& key, EncodedPicture picture, std::uint64_t generation) {
    // A picture larger than the whole budget is never kept; this also keeps max_bytes_ - size
    // below from wrapping.
    if (!picture || picture->size() > max_bytes_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A key already present keeps its stored picture and its place in the use order.
    if (generation != generation_ || entries_.count(key)) return;
    // Example: with 10 MB allowed, 9 MB held and a 3 MB picture, the oldest pictures go until at
    // most 7 MB remain.
    evict_to(max_bytes_ - picture->size());
    uses_.push_front(key);
    bytes_ += picture->size();
    entries_[key] = Entry{std::move(picture), uses_.begin()};
}

void PictureCache::evict_to(std::size_t max_bytes) {
    // Every key in uses_ has an entry, so the find below always succeeds.
    while (bytes_ > max_bytes && !uses_.empty()) {
        const auto it = entries_.find(uses_.back());
        bytes_ -= it->second.picture->size();
        entries_.erase(it);
        uses_.pop_back();
    }
}

void PictureCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    uses_.clear();
    bytes_ = 0;
    ++generation_;
}

std::uint64_t PictureCache::generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

std::size_t PictureCache::bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}
