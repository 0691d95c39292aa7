#include "input/frame_ring.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "media/interleave_planes.h"
#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/memory_limits.h"
#include "media/parallel_rows.h"

namespace {

// Touches every page of `buffer`, by the team in bands.
void fault_in_by_team(LargeBuffer<std::int16_t>& buffer) {
    constexpr std::size_t BAND_VALUES = std::size_t(1) << 20;
    const std::size_t values = buffer.size();
    const int bands = static_cast<int>((values + BAND_VALUES - 1) / BAND_VALUES);
    for_row_bands(bands, [&](int begin, int end) {
        const std::size_t from = static_cast<std::size_t>(begin) * BAND_VALUES;
        const std::size_t to = std::min(values, static_cast<std::size_t>(end) * BAND_VALUES);
        std::fill(buffer.data() + from, buffer.data() + to, std::int16_t{0});
    });
}

// Values of one plane: 0 for the chroma of monochrome video.
std::size_t plane_values(const PlanarFormat& f, int plane) {
    if (plane >= f.plane_count()) return 0;
    return static_cast<std::size_t>(f.plane_width(plane)) * static_cast<std::size_t>(f.plane_height(plane));
}

// Values of a frame's planes, one after another.
std::size_t frame_values(const PlanarFormat& f) { return plane_values(f, 0) + 2 * plane_values(f, 1); }

// The read-ahead a ring keeps: none without frames ahead, none behind
// rather than fewer, and a trailing ring, if any, that holds a whole window.
ReadAhead kept_read_ahead(ReadAhead r) {
    if (r.ahead <= 0) return ReadAhead{};
    r.behind = std::max(r.behind, 0);
    r.trail = r.trail > 0 ? std::max(r.trail, PLANES_WINDOW_MAX) : 0;
    return r;
}

}  // namespace

int frame_ring_slots(ReadAhead read_ahead) {
    const ReadAhead r = kept_read_ahead(read_ahead);
    if (r.ahead == 0) return PLANES_WINDOW_MAX;
    return r.ahead + r.behind + 1 + (r.trail > 0 ? r.trail : PLANES_WINDOW_MAX);
}

std::size_t frame_ring_bytes(const PlanarFormat& layout, ReadAhead read_ahead) {
    return frame_values(layout) * sizeof(std::int16_t) * static_cast<std::size_t>(frame_ring_slots(read_ahead));
}

FrameRing::FrameRing(const PlanarFormat& layout, int frame_count, ReadAhead read_ahead, FrameLoader& ahead,
                     FrameLoader& on_demand, std::string name)
    : layout_(layout),
      frame_count_(std::max(frame_count, 0)),
      read_ahead_(frame_count_ > 0 ? kept_read_ahead(read_ahead) : ReadAhead{}),
      ahead_(ahead),
      on_demand_(on_demand),
      name_(std::move(name)) {
    if (read_ahead_.ahead > 0) {
        ring_.resize(static_cast<std::size_t>(read_ahead_.ahead) + static_cast<std::size_t>(read_ahead_.behind) + 1);
        trail_.resize(static_cast<std::size_t>(read_ahead_.trail));
    }
    give_storage();
    if (ring_.empty()) return;
    try {
        reader_thread_.start([this] { reader_loop(); });
    } catch (const std::system_error&) {
        // No thread to spare: every frame is read when asked for.
        ring_.clear();
        trail_.clear();
        read_ahead_ = ReadAhead{};
        give_storage();
    }
}

// One block of address space for the planes of every slot.  A slot's view
// of its planes is made here once.  A ring's pages are brought in by the
// team at once: the reader would otherwise take them one by one while the
// run starts, the kernel zeroing each on its thread, as the host waits.
void FrameRing::give_storage() {
    const PlanarFormat& f = layout_;
    const std::size_t luma = plane_values(f, 0), chroma = plane_values(f, 1), per_frame = frame_values(f);
    const bool side_slots = trail_.empty();
    storage_.resize(per_frame * (ring_.size() + trail_.size() + (side_slots ? PLANES_WINDOW_MAX : 0)));
    std::int16_t* next = storage_.data();
    auto give = [&](Slot& slot) {
        slot.target.layout = f;
        slot.target.y = next;
        slot.target.cb = chroma ? next + luma : nullptr;
        slot.target.cr = chroma ? next + luma + chroma : nullptr;
        YcPlanes& v = slot.view;
        v.w = f.width;
        v.h = f.height;
        v.shift_x = f.chroma_shift_x();
        v.shift_y = f.chroma_shift_y();
        v.y = slot.target.y;
        v.y_stride = f.width;
        v.cb = slot.target.cb;
        v.cr = slot.target.cr;
        v.c_stride = chroma ? f.plane_width(1) : 0;
        next += per_frame;
    };
    for (Slot& slot : ring_) give(slot);
    for (Slot& slot : trail_) give(slot);
    if (side_slots)
        for (Slot& slot : side_) give(slot);
    if (!ring_.empty()) fault_in_by_team(storage_);
}

FrameRing::~FrameRing() {
    if (!reader_thread_.running()) return;
    {
        std::lock_guard<std::mutex> lock(ring_mutex_);
        stop_ = true;
    }
    reader_wake_.notify_all();
    reader_thread_.stop_and_join();
}

std::string FrameRing::out_of_memory_message(int n) const {
    return name_ + ": out of memory reading frame " + std::to_string(n) + " " +
           pictures_and_limits_text(layout_.width, layout_.height);
}

// Loads frame n into the slot's planes; a failure is kept in slot.error.
void FrameRing::load(int n, Slot& slot, FrameLoader& loader) {
    slot.error.clear();
    try {
        loader.load(n, slot.target);
    } catch (const MediaError& e) {
        slot.error = e.what();
    } catch (const std::bad_alloc&) {
        slot.error = out_of_memory_message(n);
    } catch (const std::exception& e) {
        slot.error = name_ + ": frame " + std::to_string(n) + " cannot be read (" + e.what() + ")";
    } catch (...) {
        slot.error = name_ + ": frame " + std::to_string(n) + " cannot be read";
    }
}

// The planes of a ready slot, or null with its error kept as the video's.
const YcPlanes* FrameRing::answer(Slot& slot) {
    if (slot.error.empty()) return &slot.view;
    if (error_.empty()) error_ = slot.error;
    return nullptr;
}

void FrameRing::restart_reading() {
    std::lock_guard<std::mutex> lock(ring_mutex_);
    newest_ = -1;
    trail_first_ = -1;
    reader_wake_.notify_one();
}

const YcPlanes* FrameRing::planes(int n) {
    const YcPlanes* p = nullptr;
    window(n, 1, &p);
    return p;
}

void FrameRing::window(int first, int count, const YcPlanes** out) {
    count = std::clamp(count, 0, PLANES_WINDOW_MAX);
    for (int i = 0; i < count; ++i) out[i] = nullptr;
    if (failed()) return;
    if (!ring_.empty()) {
        window_from_ring(first, count, out);
        return;
    }
    int frames[PLANES_WINDOW_MAX];
    for (int i = 0; i < count; ++i) frames[i] = first + i;
    window_from_side_slots(frames, count, out);
}

// The frames of the window that the ring holds or will hold come from it;
// the ring moves on to the last of them first, so that they are all inside
// its range together.  Frames behind the range come from the trailing ring,
// which moves on to the first of them, or go to the side slots.
void FrameRing::window_from_ring(int first, int count, const YcPlanes** out) {
    int behind[PLANES_WINDOW_MAX];
    int behind_count = 0;
    {
        std::unique_lock<std::mutex> lock(ring_mutex_);
        const int last = std::min(first + count - 1, frame_count_ - 1);
        if (last > newest_) {
            newest_ = last;
            reader_wake_.notify_one();
        }
        const int first_behind = std::max(first, 0), last_behind = std::min(last, first_kept() - 1);
        if (!trail_.empty() && first_behind <= last_behind && !(in_trail(first_behind) && in_trail(last_behind))) {
            trail_first_ = first_behind;
            reader_wake_.notify_one();
        }
        for (int i = 0; i < count; ++i) {
            const int n = first + i;
            if (n < 0 || n >= frame_count_) continue;
            const bool behind_ring = n < first_kept();
            if (behind_ring && trail_.empty()) {
                behind[behind_count++] = n;
                continue;
            }
            Slot& slot = behind_ring ? trail_slot(n) : ring_slot(n);
            if (!(holds(slot, n) && slot.ready)) {
                wanted_ = n;
                reader_wake_.notify_one();
                const bool ready =
                    wait_unless_interrupted(frame_done_, lock, [&] { return holds(slot, n) && slot.ready; });
                wanted_ = -1;
                if (!ready) {
                    if (error_.empty()) error_ = name_ + ": interrupted";
                    for (int k = 0; k < count; ++k) out[k] = nullptr;
                    return;
                }
            }
            out[i] = answer(slot);
        }
    }
    if (behind_count == 0) return;
    const YcPlanes* side[PLANES_WINDOW_MAX] = {};
    window_from_side_slots(behind, behind_count, side);
    for (int k = 0; k < behind_count; ++k) out[behind[k] - first] = side[k];
}

// Frame n is one the trailing ring keeps now.  Called under ring_mutex_.
bool FrameRing::in_trail(int n) const {
    return trail_first_ >= 0 && n >= trail_first_ && n < trail_first_ + static_cast<int>(trail_.size()) &&
           n < first_kept();
}

// Loads frames (distinct and ascending, or outside the video: null) into the
// side slots, keeping a slot that holds one of them already.
void FrameRing::window_from_side_slots(const int* frames, int count, const YcPlanes** out) {
    Slot* chosen[PLANES_WINDOW_MAX] = {};
    bool taken[PLANES_WINDOW_MAX] = {};
    for (int i = 0; i < count; ++i)
        for (int s = 0; s < PLANES_WINDOW_MAX; ++s)
            if (!taken[s] && holds(side_[s], frames[i]) && side_[s].ready) {
                chosen[i] = &side_[s];
                taken[s] = true;
                break;
            }
    for (int i = 0; i < count; ++i) {
        const int n = frames[i];
        if (n < 0 || n >= frame_count_) continue;
        if (!chosen[i]) {
            int s = 0;
            while (taken[s]) ++s;
            taken[s] = true;
            chosen[i] = &side_[s];
            Slot& slot = *chosen[i];
            slot.frame = -1;
            slot.ready = false;
            load(n, slot, on_demand_);
            slot.frame = n;
            slot.ready = true;
        }
        out[i] = answer(*chosen[i]);
    }
}

// What the reader reads next: the frame the host waits for (in order, the
// first frame of the ring's range that the ring does not hold yet, which is
// no later), else the first frame from the newest one asked for to `ahead`
// after it that the ring does not hold yet, else the first frame of the
// trailing ring's range that it does not hold; nothing when there is none.
// Called under ring_mutex_.
FrameRing::Task FrameRing::next_to_read() {
    const int kept = std::max(first_kept(), 0);
    const int last = std::min(newest_ + read_ahead_.ahead, frame_count_ - 1);
    if (wanted_ >= 0 && !trail_.empty() && in_trail(wanted_) && !holds(trail_slot(wanted_), wanted_))
        return Task{wanted_, &trail_slot(wanted_)};
    if (read_ahead_.in_order)
        for (int k = kept; k <= last; ++k)
            if (!holds(ring_slot(k), k)) return Task{k, &ring_slot(k)};
    if (wanted_ >= kept && wanted_ <= last && !holds(ring_slot(wanted_), wanted_))
        return Task{wanted_, &ring_slot(wanted_)};
    for (int k = std::max(newest_, 0); k <= last; ++k)
        if (!holds(ring_slot(k), k)) return Task{k, &ring_slot(k)};
    if (trail_.empty() || trail_first_ < 0) return Task{};
    for (int k = trail_first_; in_trail(k) && k < frame_count_; ++k)
        if (!holds(trail_slot(k), k)) return Task{k, &trail_slot(k)};
    return Task{};
}

// A slot is overwritten only with a frame of its ring's range, and then the
// frame it held is outside that range: the host, which is handed a slot only
// inside the range, no longer uses it (a range moves only when the host asks
// for a frame, which ends its use of the planes handed out before).
void FrameRing::reader_loop() {
    std::unique_lock<std::mutex> lock(ring_mutex_);
    for (;;) {
        Task task;
        reader_wake_.wait(lock, [&] { return stop_ || (task = next_to_read()).frame >= 0; });
        if (stop_) return;
        Slot& slot = *task.slot;
        slot.frame = task.frame;
        slot.ready = false;
        lock.unlock();
        load(task.frame, slot, ahead_);
        lock.lock();
        slot.ready = true;
        frame_done_.notify_all();
    }
}

const PIXEL_YC* FrameRing::picture(int n) {
    if (n < 0 || n >= frame_count_ || failed()) return nullptr;
    if (n == picture_frame_) return picture_.data();
    try {
        const YcPlanes* p = planes(n);
        if (!p) return nullptr;
        picture_frame_ = -1;
        picture_.resize(static_cast<std::size_t>(p->w) * static_cast<std::size_t>(p->h));
        for_row_bands(p->h, [&](int begin, int end) { interleave_planes(*p, picture_.data(), p->w, begin, end); });
        picture_frame_ = n;
        return picture_.data();
    } catch (const std::bad_alloc&) {
        error_ = out_of_memory_message(n);
    } catch (...) {
        error_ = name_ + ": frame " + std::to_string(n) + " cannot be read";
    }
    return nullptr;
}
