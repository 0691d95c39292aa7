#include "input/picture_decoder.h"

#include <algorithm>
#include <utility>

#include "media/media_error.h"

namespace {

// Packets that decoding forward may cross to a far picture before a seek to
// its key frame is the quicker way.
constexpr int FORWARD_PACKETS = 32;
// Pictures that must come after one before it is taken as not decoded: a
// damaged stream can make the decoder deliver pictures out of their order.
constexpr std::size_t REORDER_DEPTH = 4;
// Errors in a row after which the decoder is taken to have given up.
constexpr int MAX_ERRORS_IN_A_ROW = 1000;
// take_packet(): the stream has ended.
constexpr int END_OF_STREAM = -2;

}  // namespace

PictureDecoder::PictureDecoder(const std::string& path, const std::string& name, const VideoIndex& index, int threads)
    : path_(path), name_(name), index_(index), threads_(threads) {
    packet_ = make_av_packet();
    received_ = make_av_frame();
    held_.frame = make_av_frame();
    open_input();
    open_decoder();
}

void PictureDecoder::open_input() {
    input_ = open_video_input(path_, name_);
    const AVInputFormat* format = input_.format->iformat;
    byte_seeks_ = (format->flags & AVFMT_TS_DISCONT) && !(format->flags & AVFMT_NO_BYTE_SEEK);
    input_fresh_ = true;
    seek_key_ = -1;
}

void PictureDecoder::open_decoder() {
    const AVStream* stream = input_.video();
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) throw media_error(name_, "no decoder for its video");
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw std::bad_alloc();
    int status = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
    if (status >= 0) {
        codec_->pkt_timebase = stream->time_base;
        // Frame threads only, when more than one is asked for: with slice
        // threads the concealment of a damaged picture changes from run to
        // run even more.
        codec_->thread_count = threads_;
        codec_->thread_type = FF_THREAD_FRAME;
        status = avcodec_open2(codec_.get(), decoder, nullptr);
    }
    if (status < 0) throw media_error(name_, "cannot start decoding its video (" + av_error_text(status) + ")");
}

bool PictureDecoder::needs_start(int c) const {
    if (key_ < 0 || c < floor_) return true;
    if (held_.picture >= 0 && c < held_.picture) return true;
    const KeyFrame& key = index_.keys()[static_cast<std::size_t>(index_.key_for_picture(c))];
    return key.packet > next_packet_ + FORWARD_PACKETS;
}

void PictureDecoder::start_at(int key) {
    const KeyFrame& k = index_.keys()[static_cast<std::size_t>(key)];
    key_ = key;
    // Pictures before the first key frame's that are in the index decode from it.
    floor_ = key == 0 ? 0 : k.picture;
    av_frame_unref(held_.frame.get());
    held_.picture = -1;
    pending_.clear();
    counted_run_ = -1;
    sent_end_ = ended_ = false;
    awaiting_ = k.packet;
    next_packet_ = k.packet;
    // A new decoder rather than a flushed one: what it makes of a damaged
    // stream then depends only on where it starts.
    if (started_) open_decoder();
    started_ = true;
    const bool near_start = input_fresh_ && k.packet <= FORWARD_PACKETS;
    if (!near_start && !seek_input(key)) open_input();
}

// Seeks the container to key frame `key` or before it; false when it cannot.
bool PictureDecoder::seek_input(int key) {
    const KeyFrame& k = index_.keys()[static_cast<std::size_t>(key)];
    const IndexedPacket& p = index_.packet(k.packet);
    int status = -1;
    if (byte_seeks_ && p.pos >= 0)
        status = av_seek_frame(input_.format.get(), -1, p.pos, AVSEEK_FLAG_BYTE);
    else if (k.timestamp != AV_NOPTS_VALUE)
        status = av_seek_frame(input_.format.get(), input_.stream, k.timestamp, AVSEEK_FLAG_BACKWARD);
    if (status < 0) return false;
    seek_key_ = key;
    input_fresh_ = false;
    ++seeks_;
    return true;
}

// The number of the next packet to send, read into packet_: -1 for a packet
// the index does not know, END_OF_STREAM at the end.  Until the key frame
// decoding starts with, packets are read and passed over; a seek that lands
// after it is made again to the key frame before, and in the end the file is
// read from its start, as the index pass read it.
int PictureDecoder::take_packet() {
    for (;;) {
        if (!read_video_packet(input_, packet_.get())) {
            if (awaiting_ >= 0 && seek_key_ >= 0) {
                open_input();
                continue;
            }
            if (next_packet_ < index_.packet_count()) cut_short_ = true;
            return END_OF_STREAM;
        }
        input_fresh_ = false;
        const int d = index_.find_packet(packet_->pos, packet_->pts, next_packet_);
        if (awaiting_ >= 0) {
            if (d < 0 || d < awaiting_) continue;
            if (d > awaiting_ && seek_key_ >= 0) {
                if (!(seek_key_ > 0 && seek_input(seek_key_ - 1))) open_input();
                continue;
            }
            awaiting_ = -1;
        }
        if (d >= 0) next_packet_ = d + 1;
        return d;
    }
}

// Sends the next packet, or the end of the stream; false when both are sent.
bool PictureDecoder::feed() {
    if (sent_end_) return false;
    const int d = take_packet();
    if (d == END_OF_STREAM) {
        avcodec_send_packet(codec_.get(), nullptr);
        sent_end_ = true;
        return true;
    }
    packet_->pts = d;
    packet_->dts = d;
    // A packet the decoder refuses does not decode: its picture is missed.
    avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    return true;
}

// The next decoded picture that may be taken: in the index, not before the
// key frame's, after the last one taken.  False at the end.
bool PictureDecoder::pull(Held& into) {
    for (int errors = 0;;) {
        const int status = avcodec_receive_frame(codec_.get(), received_.get());
        if (status == 0) {
            errors = 0;
            const std::int64_t d = received_->pts != AV_NOPTS_VALUE ? received_->pts : received_->pkt_dts;
            const int picture = d >= 0 && d < index_.packet_count() ? picture_of_packet(static_cast<int>(d)) : -1;
            if (picture < floor_ || picture <= held_.picture) {
                av_frame_unref(received_.get());
                continue;
            }
            into.frame = make_av_frame();
            av_frame_move_ref(into.frame.get(), received_.get());
            into.picture = picture;
            return true;
        }
        if (status == AVERROR(EAGAIN) && feed()) continue;
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF || ++errors > MAX_ERRORS_IN_A_ROW) {
            ended_ = true;
            return false;
        }
    }
}

// The number of the picture the decoder delivered from packet d: the
// index's, or in a decoder-ordered run the next of the run's numbers (-1
// past its last one, or for a run decoding has left).
int PictureDecoder::picture_of_packet(int d) {
    const IndexedPacket& p = index_.packet(d);
    if (p.decoder_run < 0 || p.picture < 0) return p.picture;
    if (p.decoder_run < counted_run_) return -1;
    if (p.decoder_run > counted_run_) {
        counted_run_ = p.decoder_run;
        counted_ = 0;
    }
    const DecoderOrderedRun& run = index_.decoder_runs()[static_cast<std::size_t>(p.decoder_run)];
    return counted_ < run.pictures ? run.first_picture + counted_++ : -1;
}

// Keeps a decoded picture among those waiting, in the order of their
// numbers; a second picture of one number is dropped.
void PictureDecoder::keep_pending(Held picture) {
    auto at = std::lower_bound(pending_.begin(), pending_.end(), picture.picture,
                               [](const Held& h, int number) { return h.picture < number; });
    if (at != pending_.end() && at->picture == picture.picture) return;
    pending_.insert(at, std::move(picture));
}

// Takes the pictures decoded up to c into held_, the last of them staying.
// When c has not come, decoding goes on until REORDER_DEPTH pictures after
// it wait or the decoder has given everything.
void PictureDecoder::advance_to(int c) {
    for (;;) {
        while (!pending_.empty() && pending_.front().picture <= c) {
            held_ = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        if (held_.picture == c || ended_ || pending_.size() >= REORDER_DEPTH) return;
        Held next;
        if (!pull(next)) return;
        keep_pending(std::move(next));
    }
}

const AVFrame* PictureDecoder::picture(int c, bool& missed) {
    missed = false;
    if (needs_start(c)) start_at(index_.key_for_picture(c));
    for (;;) {
        advance_to(c);
        if (held_.picture == c) return held_.frame.get();
        if (held_.picture >= 0 || key_ == 0) break;
        // Nothing decoded from this key frame up to c: the picture before c
        // lies before it.
        start_at(key_ - 1);
    }
    missed = true;
    return held_.picture >= 0 ? held_.frame.get() : nullptr;
}

const AVFrame* PictureDecoder::first_picture(int& number) {
    start_at(0);
    Held first;
    if (!pull(first)) return nullptr;
    number = first.picture;
    keep_pending(std::move(first));
    return pending_.front().frame.get();
}
