// One run of the filter on a Y4M file: the file opened as the editor host's
// video, the plug-in's own filter table installed in the host, the real
// interlace remover behind "自動", the user's settings and drop marks given
// the way the settings window and the editor give them.  Everything the
// subcommands do goes through the plug-in's callbacks, driven by the host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "media/y4m_reader.h"
#include "media/y4m_source_video.h"
#include "host/editor_host.h"

// Standard input or another pipe copied into a temporary Y4M file (a save
// needs the frame count and the filter reads frames again), removed with
// this object.
class SpooledInput {
public:
    // Reads `source` ("-" for standard input) to its end.  Throws MediaError
    // naming the source.
    explicit SpooledInput(const std::string& source);
    ~SpooledInput();
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class FilterSession {
public:
    // Opens `input` ("-" is standard input; a pipe is copied to a temporary
    // file first) and installs the filter; the host
    // then tells the filter that a file was opened and shows its first frame,
    // as the editor does.  "自動" matches fields by `field_order` when it is
    // top_first or bottom_first, else by the file's order or the one it
    // finds.  Throws MediaError.
    explicit FilterSession(const std::string& input, FieldOrder field_order = FieldOrder::unknown);
    ~FilterSession();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    const std::string& input_name() const { return input_name_; }
    const Y4mHeader& header() const { return reader_->header(); }
    int frame_count() { return video_->frame_count(); }
    // "clip.y4m has frames 0 to 299" (or "has no frames"), for messages.
    std::string frames_text();
    EditorHost& host() { return *host_; }
    FILTER* filter() { return filter_; }
    Y4mSourceVideo& video() { return *video_; }

    // A setting changed as in the settings window (the value written, then
    // func_update).  Returns the value the filter holds afterwards, which the
    // filter's own rule for the two MSE levels may have changed.
    int apply(const SettingChange& change);
    // The user's drop marks.  Throws UsageError for a frame outside the video.
    void set_drop_marks(const std::vector<int>& frames, const std::string& option);

    // Saves frames first..last as the editor does (EditorHost::save); a kept
    // frame's picture goes to on_kept.  An exception from on_kept ends the
    // save: the filter then gets its func_save_end as for a save the user
    // cancels, and the exception goes on.  Throws MediaError when the video
    // could not be read.
    std::vector<int> save(int first, int last, const EditorHost::KeptFrameFn& on_kept);
    // Shows frame n (func_proc); throws MediaError when the video could not
    // be read.
    const std::vector<PIXEL_YC>& show(int n);
    // Throws the video's read error, if any.
    void check_video() const;

private:
    std::string input_name_;
    std::unique_ptr<SpooledInput> spool_;
    std::unique_ptr<Y4mReader> reader_;
    std::unique_ptr<Y4mSourceVideo> video_;
    std::unique_ptr<EditorHost> host_;
    FILTER* filter_ = nullptr;
};

// Applies the settings and the user's drop marks to the session.  Throws
// UsageError for drop marks outside the video; notes on standard error a
// setting that the filter changed (unless quiet).
void prepare_session(FilterSession& session, const std::vector<SettingChange>& settings,
                     const std::vector<int>& drop_marks, const std::string& drop_mark_option, bool quiet);

// Text the host drew last into a picture (draw_text with an image), for
// reports and tests; empty before any and after forget_drawn_text().
const std::string& last_drawn_text();
void forget_drawn_text();
