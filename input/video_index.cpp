#include "input/video_index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "input/mpeg2_headers.h"
#include "media/media_error.h"

namespace {

// A packet as the index pass reads it.
struct RawPacket {
    std::int64_t pos;
    std::int64_t pts;
    std::int64_t dts;
    bool key;
    bool shown;  // not marked by the container to be dropped
    bool closed_gop;
    std::int16_t temporal_reference;  // MPEG-2: place in display order within the GOP; -1 unknown
    PictureFields fields;
};

// Packets between two calls of the index pass's poll.
constexpr int PACKETS_BETWEEN_POLLS = 256;

std::vector<RawPacket> read_packets(VideoInput& input, const std::string& name, const std::function<void()>& poll,
                                    int& before_key) {
    AvPacket packet = make_av_packet();
    const AVCodecID codec = input.video()->codecpar->codec_id;
    const bool mpeg2 = codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG1VIDEO;
    bool progressive_sequence = false;
    std::vector<RawPacket> raw;
    for (int n = 0; read_video_packet(input, packet.get()); ++n) {
        if (poll && n % PACKETS_BETWEEN_POLLS == 0) poll();
        const AVPacket& p = *packet;
        const bool key = (p.flags & AV_PKT_FLAG_KEY) != 0;
        if (raw.empty() && !key) {
            ++before_key;
            continue;
        }
        if (raw.size() >= static_cast<std::size_t>(INT_MAX))
            throw media_error(name, "more frames than the editor can number (" + std::to_string(INT_MAX) + ")");
        RawPacket r{p.pos, p.pts, p.dts, key, (p.flags & AV_PKT_FLAG_DISCARD) == 0, false, -1, PictureFields{}};
        if (mpeg2) {
            const Mpeg2Packet m = scan_mpeg2_packet(p.data, static_cast<std::size_t>(p.size), progressive_sequence);
            r.fields.fields = static_cast<std::uint8_t>(std::clamp(m.fields, 1, 255));
            r.fields.top_first = m.top_first;
            r.closed_gop = m.closed_gop;
            if (m.found) r.temporal_reference = static_cast<std::int16_t>(m.temporal_reference);
        }
        raw.push_back(r);
    }
    return raw;
}

// Display times of raw[begin, end) for sorting: the temporal references of
// MPEG-2 pictures, which survive lost time stamps (taken across their
// wrap-around), else presentation times, a packet without one coming right
// after the packet before it.
std::vector<std::int64_t> display_times(const std::vector<RawPacket>& raw, std::size_t begin, std::size_t end) {
    constexpr int REFERENCE_WRAP = 1024;
    std::vector<std::int64_t> time(end - begin);
    bool references = true;
    int lowest = REFERENCE_WRAP, highest = -1;
    for (std::size_t i = begin; i < end; ++i) {
        const int t = raw[i].temporal_reference;
        references = references && t >= 0;
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    if (references) {
        const bool wraps = highest - lowest > REFERENCE_WRAP / 2;
        for (std::size_t i = begin; i < end; ++i) {
            const int t = raw[i].temporal_reference;
            time[i - begin] = wraps && t < REFERENCE_WRAP / 2 ? t + REFERENCE_WRAP : t;
        }
        return time;
    }
    std::int64_t last = INT64_MIN;
    for (std::size_t i = begin; i < end; ++i) {
        const RawPacket& r = raw[i];
        last = r.pts != AV_NOPTS_VALUE ? r.pts : r.dts != AV_NOPTS_VALUE ? r.dts : last;
        time[i - begin] = last;
    }
    return time;
}

// Packets a picture may be shown before or after in decode order: the
// longest run of B-frames H.264 and HEVC allow.
constexpr std::size_t REORDER_SPAN = 16;

// Whether sorting a run by `time` (its display times, in decode order) puts
// each picture within REORDER_SPAN places of where it was decoded and no two
// at one time.
bool times_tell_order(const std::vector<std::int64_t>& time, const std::vector<std::int32_t>& sorted,
                      std::size_t begin) {
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const std::size_t decoded = static_cast<std::size_t>(sorted[k]) - begin;
        if ((decoded > k ? decoded - k : k - decoded) > REORDER_SPAN) return false;
        if (k > 0 && time[decoded] == time[static_cast<std::size_t>(sorted[k - 1]) - begin]) return false;
    }
    return true;
}

// Appends the packets of raw[begin, end) (one key frame and the packets up
// to the next) in display order, or in decode order when their times cannot
// tell it (then it returns true: the decoder knows the order).  In the first
// run, the pictures shown before the key frame refer to pictures before the
// cut unless its GOP is closed.
bool append_run(const std::vector<RawPacket>& raw, std::size_t begin, std::size_t end, bool first_run,
                std::vector<std::int32_t>& order) {
    const std::vector<std::int64_t> time = display_times(raw, begin, end);
    std::vector<std::int32_t> run(end - begin);
    std::iota(run.begin(), run.end(), static_cast<std::int32_t>(begin));
    std::stable_sort(run.begin(), run.end(),
                     [&](std::int32_t a, std::int32_t b) { return time[a - begin] < time[b - begin]; });
    const bool decoder_order = !times_tell_order(time, run, begin);
    if (decoder_order) std::iota(run.begin(), run.end(), static_cast<std::int32_t>(begin));
    const bool drop_leading = first_run && !raw[begin].closed_gop && !decoder_order;
    for (std::int32_t d : run) {
        if (drop_leading && time[d - begin] < time[0]) continue;
        if (raw[d].shown) order.push_back(d);
    }
    return decoder_order;
}

// The frame rate that fits the presentation times: the typical duration of
// one field, twice, matched to a rate the container states when one is
// within a percent of it.  Runs in the decoder's order, whose clock is
// broken, have no say.
void set_frame_rate(const std::vector<RawPacket>& raw, const std::vector<IndexedPacket>& packets,
                    const std::vector<std::int32_t>& order, const AVStream* stream, VideoTiming& timing) {
    std::vector<double> field_durations;
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const RawPacket& a = raw[order[k]];
        const RawPacket& b = raw[order[k + 1]];
        if (packets[order[k]].decoder_run >= 0 || packets[order[k + 1]].decoder_run >= 0) continue;
        if (a.pts == AV_NOPTS_VALUE || b.pts == AV_NOPTS_VALUE || b.pts <= a.pts) continue;
        field_durations.push_back(static_cast<double>(b.pts - a.pts) / a.fields.fields);
    }
    AVRational rate{0, 0};
    if (!field_durations.empty() && stream->time_base.num > 0 && stream->time_base.den > 0) {
        auto middle = field_durations.begin() + static_cast<std::ptrdiff_t>(field_durations.size() / 2);
        std::nth_element(field_durations.begin(), middle, field_durations.end());
        // The mean of the durations near the median: clocks of a coarse time
        // base (milliseconds) alternate between two values.
        const double median = *middle;
        double sum = 0;
        int count = 0;
        for (double d : field_durations)
            if (d >= 0.75 * median && d <= 1.25 * median) {
                sum += d;
                ++count;
            }
        const double seconds = 2 * (sum / count) * av_q2d(stream->time_base);
        rate = av_d2q(1 / seconds, 1001000);
        for (AVRational stated : {stream->r_frame_rate, stream->avg_frame_rate}) {
            if (stated.num <= 0 || stated.den <= 0) continue;
            if (std::fabs(av_q2d(av_inv_q(stated)) - seconds) <= 0.01 * seconds) {
                rate = stated;
                break;
            }
        }
    } else {
        rate = av_guess_frame_rate(nullptr, const_cast<AVStream*>(stream), nullptr);
    }
    if (rate.num > 0 && rate.den > 0) {
        timing.frame_rate_num = rate.num;
        timing.frame_rate_den = rate.den;
    }
}

}  // namespace

VideoIndex::VideoIndex(VideoInput& input, const std::string& name, const std::function<void()>& poll) {
    const std::vector<RawPacket> raw = read_packets(input, name, poll, packets_before_key_);
    if (raw.empty()) {
        if (packets_before_key_ > 0)
            throw media_error(name, "nothing in its video decodes (no key frame to start from)");
        throw media_error(name, "no video frames");
    }

    std::vector<std::int32_t> order;
    order.reserve(raw.size());
    std::vector<std::size_t> run_starts;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i].key) run_starts.push_back(i);
    packets_.resize(raw.size());
    for (std::size_t r = 0; r < run_starts.size(); ++r) {
        const std::size_t begin = run_starts[r], end = r + 1 < run_starts.size() ? run_starts[r + 1] : raw.size();
        const std::size_t first = order.size();
        if (!append_run(raw, begin, end, r == 0, order) || order.size() == first) continue;
        for (std::size_t d = begin; d < end; ++d)
            packets_[d].decoder_run = static_cast<std::int32_t>(decoder_runs_.size());
        decoder_runs_.push_back(
            DecoderOrderedRun{static_cast<std::int32_t>(first), static_cast<std::int32_t>(order.size() - first)});
    }
    if (order.empty()) throw media_error(name, "no video frames to show");

    for (std::size_t d = 0; d < raw.size(); ++d) {
        packets_[d].pos = raw[d].pos;
        packets_[d].pts = raw[d].pts;
    }
    std::vector<PictureFields> fields(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        packets_[static_cast<std::size_t>(order[k])].picture = static_cast<std::int32_t>(k);
        fields[k] = raw[static_cast<std::size_t>(order[k])].fields;
    }
    picture_count_ = static_cast<int>(order.size());

    // Later key frames are sought by their position, so one whose position
    // the container does not tell is no place to start from.
    for (std::size_t s : run_starts) {
        const RawPacket& r = raw[s];
        if (packets_[s].picture < 0 || (s > 0 && r.pos < 0)) continue;
        std::int64_t timestamp = r.dts != AV_NOPTS_VALUE ? r.dts : r.pts;
        if (r.pts != AV_NOPTS_VALUE && timestamp != AV_NOPTS_VALUE) timestamp = std::min(timestamp, r.pts);
        keys_.push_back(KeyFrame{static_cast<std::int32_t>(s), packets_[s].picture, timestamp});
    }
    if (keys_.empty()) keys_.push_back(KeyFrame{0, 0, raw[0].dts != AV_NOPTS_VALUE ? raw[0].dts : raw[0].pts});
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const KeyFrame& a, const KeyFrame& b) { return a.picture < b.picture; });

    if (!pictures_are_frames(fields)) {
        frames_ = pair_fields(fields);
        paired_order_ = fields[0].top_first ? FieldOrder::top_first : FieldOrder::bottom_first;
    }
    frame_count_ = frames_.empty() ? picture_count_ : static_cast<int>(frames_.size());

    by_pos_.resize(packets_.size());
    std::iota(by_pos_.begin(), by_pos_.end(), 0);
    std::stable_sort(by_pos_.begin(), by_pos_.end(),
                     [&](std::int32_t a, std::int32_t b) { return packets_[a].pos < packets_[b].pos; });

    const AVStream* stream = input.video();
    timing_.time_base_num = stream->time_base.num;
    timing_.time_base_den = stream->time_base.den;
    const RawPacket& first = raw[static_cast<std::size_t>(order[0])];
    const std::int64_t first_time = first.pts != AV_NOPTS_VALUE ? first.pts : first.dts;
    timing_.has_first_timestamp = first_time != AV_NOPTS_VALUE;
    timing_.first_timestamp = timing_.has_first_timestamp ? first_time : 0;
    set_frame_rate(raw, packets_, order, stream, timing_);
}

int VideoIndex::find_packet(std::int64_t pos, std::int64_t pts, int expected) const {
    auto fits = [&](int d) {
        const IndexedPacket& p = packets_[static_cast<std::size_t>(d)];
        return p.pos == pos && (p.pts == pts || p.pts == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE);
    };
    if (expected >= 0 && expected < packet_count() && fits(expected)) return expected;
    if (pos < 0) return -1;
    const auto first = std::lower_bound(by_pos_.begin(), by_pos_.end(), pos, [&](std::int32_t d, std::int64_t p) {
        return packets_[static_cast<std::size_t>(d)].pos < p;
    });
    int best = -1;
    for (auto it = first; it != by_pos_.end() && packets_[static_cast<std::size_t>(*it)].pos == pos; ++it) {
        const int d = *it;
        if (!fits(d)) continue;
        if (best < 0 || (best < expected && d >= expected)) best = d;
        if (d >= expected) break;
    }
    return best;
}

int VideoIndex::key_for_picture(int c) const {
    auto after = std::upper_bound(keys_.begin(), keys_.end(), c,
                                  [](int picture, const KeyFrame& k) { return picture < k.picture; });
    if (after == keys_.begin()) return 0;
    return static_cast<int>(after - keys_.begin()) - 1;
}
