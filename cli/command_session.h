// One run of the filter on a video file: the file opened as the editor
// host's video, the plug-in's own filter table installed in the host, the
// real interlace remover behind "自動", the user's settings and drop marks
// given the way the settings window and the editor give them.  Everything the
// subcommands do goes through the plug-in's callbacks, driven by the host.
//
// Y4M files are read by the Y4M reader; every other file (transport
// streams, program streams, MKV, MP4, ...) through FFmpeg's libraries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/input_spool.h"
#include "cli/pair_change.h"
#include "host/editor_host.h"
#include "input/libav_source_video.h"
#include "input/video_timing.h"
#include "input/y4m_reader.h"
#include "input/y4m_source_video.h"

// True when `path` is to be read as Y4M: its name ends in .y4m or it starts
// with the Y4M signature.
bool is_y4m_input(const std::string& path);

// What a session refuses at open, before any frame is read into memory:
// pictures larger than the filter measures (core/picture_limit.h).  Throws
// MediaError naming the file.
void check_video_fits(const PlanarFormat& layout, const std::string& name);

class FilterSession {
public:
    // Opens `input` ("-" is standard input; a pipe is copied to a temporary
    // file first) and installs the filter; the host then tells the filter
    // that a file was opened and shows its first frame, as the editor does.
    // "自動" matches fields by `field_order` when it is top_first or
    // bottom_first, else by the file's order or the one it finds.  Notes on
    // standard error when the pictures' pixels are converted.  Throws
    // MediaError.
    explicit FilterSession(const std::string& input, FieldOrder field_order = FieldOrder::unknown);
    // Notes the frames that did not decode, unless noted already.
    ~FilterSession();
    // Notes (cli/command_notes.h) the frames of a recording that did not
    // decode, were concealed or resized; once.
    void note_read_warnings();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    const std::string& input_name() const { return input_name_; }
    // The file read: the input, or the temporary copy of a pipe.
    std::string input_path() const { return spool_ ? spool_->path() : input_name_; }
    // The input's layout and frame rate as a Y4M header: the file's own for
    // Y4M, else made from what the libraries tell.
    const Y4mHeader& header() const { return header_; }
    // The input's video timing: stream time base, first frame's time stamp,
    // frame rate (for Y4M: a tick per frame from 0).
    const VideoTiming& timing() const { return timing_; }
    int frame_count() { return video_->frame_count(); }
    // "clip.y4m has frames 0 to 299" (or "has no frames"), for messages.
    std::string frames_text();
    // The one check of a frame the user named against the video: throws
    // UsageError "WHERE: frame 60 is past the end (clip.y4m has frames 0 to
    // 59)" unless `frame` is a frame of it.  `where` is the option as given.
    void check_frame(int frame, const std::string& where);
    // The frames a save or a tune covers: `range` when given (checked as
    // check_frame does), else every frame (none of an empty video).
    FrameSpan frames_to_save(const std::optional<FrameRange>& range);
    EditorHost& host() { return *host_; }
    FILTER* filter() { return filter_; }
    SourceVideo& video() { return *video_; }
    // The field order given when the session was opened.
    FieldOrder field_order_given() const { return field_order_given_; }
    // The input read through FFmpeg's libraries; null for Y4M.
    LibavSourceVideo* recording() { return recording_.get(); }

    // A setting changed as in the settings window (the value written, then
    // func_update).  Returns the value the filter holds afterwards, which the
    // filter's own rule for the two MSE levels may have changed.
    int apply(const SettingChange& change);
    // The user's drop marks, each list checked first.  Throws UsageError for
    // a frame outside the video.
    void set_drop_marks(const std::vector<FrameList>& marks);

    // The change of every pair of pictures "自動" made while an observer of
    // the session's measured them (the tuner's pass, the save): one meter
    // for the run, since both see the same pictures.
    PairChangeMeter& pair_changes() { return pair_changes_; }
    // Whether the save reads pair_changes() (a save whose pictures are
    // watched for the cadence's evidence): only then does the tuner's pass
    // measure into it as well.
    void set_save_reads_pair_changes(bool reads) { save_reads_pair_changes_ = reads; }
    bool save_reads_pair_changes() const { return save_reads_pair_changes_; }

    // Stretches the user made film or video (edits files), for --vfr's
    // schedule.
    void set_forced_spans(std::vector<ForcedSpan> spans) { forced_spans_ = std::move(spans); }
    const std::vector<ForcedSpan>& forced_spans() const { return forced_spans_; }

    // Saves frames first..last as the editor does (EditorHost::save); a kept
    // frame's picture goes to on_kept.  An exception from on_kept ends the
    // save: the filter then gets its func_save_end as for a save the user
    // cancels, and the exception goes on.  Throws MediaError when the video
    // could not be read.
    std::vector<int> save(int first, int last, const EditorHost::KeptFrameFn& on_kept);
    // The same, the caller choosing which pictures it wants (EditorHost::save).
    std::vector<int> save(int first, int last, const EditorHost::SaveHandlers& handlers);
    // Shows frame n (func_proc); throws MediaError when the video could not
    // be read.
    const LargeBuffer<PIXEL_YC>& show(int n);
    // Throws the video's read error, if any.
    void check_video() const;

private:
    std::string input_name_;
    std::unique_ptr<SpooledInput> spool_;
    void open_y4m(const std::string& path);
    void open_recording(const std::string& path);
    std::string video_error() const;
    std::string named_as_given(const std::string& message) const;

    std::unique_ptr<Y4mReader> reader_;
    std::unique_ptr<Y4mSourceVideo> y4m_video_;
    std::unique_ptr<LibavSourceVideo> recording_;
    SourceVideo* video_ = nullptr;
    Y4mHeader header_;
    VideoTiming timing_;
    std::unique_ptr<EditorHost> host_;
    FILTER* filter_ = nullptr;
    FieldOrder field_order_given_ = FieldOrder::unknown;
    bool read_warnings_noted_ = false;
    std::vector<ForcedSpan> forced_spans_;
    PairChangeMeter pair_changes_;
    bool save_reads_pair_changes_ = false;
};

// Applies the settings and the user's drop marks to the session, and marks
// the frames the stream's pulldown flags repeat (cli/flagged_repeats.h).  Throws
// UsageError for drop marks outside the video; notes on standard error a
// setting that the filter changed (unless quiet).
void prepare_session(FilterSession& session, const std::vector<SettingChange>& settings,
                     const std::vector<FrameList>& drop_marks, bool quiet);

// Text the host drew last into a picture (draw_text with an image), for
// reports and tests; empty before any and after forget_drawn_text().
const std::string& last_drawn_text();
void forget_drawn_text();
