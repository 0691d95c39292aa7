/*
 * Opens one input video and runs the filter on it through an editor host. A pipe or standard input
 * is first spooled to a temporary copy, and then a Y4M reader or a libav reader is chosen. Read
 * failures do not throw where they happen: each show and save checks for them afterwards through
 * check_video. Their messages are renamed back to the name the user gave. Text drawn on pictures
 * is routed through a recorder, so that a caller can fetch the last string drawn. prepare_session
 * applies the settings, then the drop marks, then the flagged repeats.
 */
#include "cli/command_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/command_interrupt.h"
#include "cli/command_notes.h"
#include "cli/command_progress.h"
#include "cli/flagged_repeats.h"
#include "cli/memory_budget.h"
#include "cli/out_of_memory.h"
#include "cli/session_read_ahead.h"
#include "core/picture_limit.h"
#include "host/text_renderer.h"
#include "input/source_header.h"
#include "plugin/export.h"

namespace {

// This is file-wide, so it holds the last text drawn by any session in the process.
std::string last_text;

// Frames in the file's layout a session holds besides its rings of planes:
// the reader's (a recording's decoders keep their reference pictures), and
// those waiting to be written.
constexpr int Y4M_FILE_FRAMES = 2 + 3;
// These come to 19 frames. Each count is handed to check_memory_budget together with the
// read-ahead.
constexpr int RECORDING_FILE_FRAMES = 2 * 8 + 3;

void draw_text_recorded(PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r, int g, int b,
                        int tr, int* out_w, int* out_h) {
    // Only calls that have both a picture and a text are recorded. Every call is then passed on to
    // render_text unchanged.
    if (ycp && text) last_text = text;
    render_text(ycp, max_w, w, h, x, y, text, r, g, b, tr, out_w, out_h);
}

}  // namespace

const std::string& last_drawn_text() { return last_text; }
void forget_drawn_text() { last_text.clear(); }

void check_video_fits(const PlanarFormat& layout, const std::string& name) {
    // The product is taken in long long so that large sides cannot overflow int before the
    // comparison.
    const long long pixels = static_cast<long long>(layout.width) * layout.height;
    if (pixels > MAX_IMAGE_PIXELS)
        throw media_error(name, "pictures of " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                                    " are larger than the filter measures (" + std::to_string(MAX_IMAGE_SIDE) + "x" +
                                    std::to_string(MAX_IMAGE_SIDE) + " = " + std::to_string(MAX_IMAGE_PIXELS) +
                                    " pixels at most)");
}

bool is_y4m_input(const std::string& path) {
    constexpr char SIGNATURE[] = "YUV4MPEG2";
    constexpr std::size_t SIGNATURE_BYTES = sizeof SIGNATURE - 1;
    const std::string suffix = ".y4m";
    // The suffix test is case-sensitive. Any other name is judged by its first nine bytes, and a
    // file that is shorter or cannot be opened gives false, so it goes to the recording reader.
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    std::ifstream in(path, std::ios::binary);
    char start[SIGNATURE_BYTES] = {};
    in.read(start, SIGNATURE_BYTES);
    return in.gcount() == static_cast<std::streamsize>(SIGNATURE_BYTES) &&
           std::memcmp(start, SIGNATURE, SIGNATURE_BYTES) == 0;
}

FilterSession::FilterSession(const std::string& input, FieldOrder field_order)
    : input_name_(input), field_order_given_(field_order) {
    struct stat st;
    // "-", a FIFO, a character device and a socket are spooled, and the readers get the spool's
    // path in place of the input.
    const bool pipe = input == "-" || (stat(input.c_str(), &st) == 0 &&
                                       (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)));
    if (pipe) spool_ = std::make_unique<SpooledInput>(input);
    const std::string path = spool_ ? spool_->path() : input;
    try {
        if (is_y4m_input(path))
            open_y4m(path);
        else
            open_recording(path);
    } catch (const MediaError& e) {
        // Rewrites the error so the message names the input as given rather than the temporary
        // copy.
        throw MediaError(named_as_given(e.what()));
    }
    host_ = std::make_unique<EditorHost>(*video_);
    host_->use_field_matcher(field_order);
    host_->set_text_renderer(draw_text_recorded);
    filter_ = host_->install(GetFilterTable());
    // Nothing on Linux reads the afs status block: made only when asked (--afs).
    apply(afs_setting(false));
    host_->send_message(WM_FILTER_FILE_OPEN);
    // The editor shows the first frame of a file it opens: the filter's first
    // func_proc, which tells it the layout of the editor's pictures before any
    // save asks about a frame.
    if (frame_count() > 0) show(0);
}

void FilterSession::open_y4m(const std::string& path) {
    reader_ = std::make_unique<Y4mReader>(path);
    // The size and memory checks run before the source video is built, so a picture that is too
    // large fails before any buffers exist.
    check_video_fits(reader_->format(), input_name_);
    note_run_pictures(input_name_, reader_->format().width, reader_->format().height);
    check_memory_budget(reader_->format(), Y4M_READ_AHEAD, Y4M_FILE_FRAMES, input_name_);
    y4m_video_ = std::make_unique<Y4mSourceVideo>(*reader_, Y4M_READ_AHEAD);
    video_ = y4m_video_.get();
    header_ = reader_->header();
    if (header_.has_frame_rate && header_.fps_num > 0) {
        // The time base is the inverse of the frame rate: 30000/1001 fps gives a time base of
        // 1001/30000. Without a rate the timing keeps its defaults.
        timing_.time_base_num = header_.fps_den;
        timing_.time_base_den = header_.fps_num;
        timing_.frame_rate_num = header_.fps_num;
        timing_.frame_rate_den = header_.fps_den;
    }
    timing_.has_first_timestamp = true;
    timing_.first_timestamp = 0;
}

void FilterSession::open_recording(const std::string& path) {
    LibavOptions options;
    options.read_ahead = RECORDING_READ_AHEAD;
    options.poll = check_interrupt;  // indexing a long recording can take a while
    // This callback runs the same checks as the Y4M path once the reader knows the picture layout.
    options.accept_layout = [this](const PlanarFormat& layout) {
        check_video_fits(layout, input_name_);
        note_run_pictures(input_name_, layout.width, layout.height);
        check_memory_budget(layout, RECORDING_READ_AHEAD, RECORDING_FILE_FRAMES, input_name_);
    };
    {
        // The phase line is scoped to the constructor, so it is cleared whether the index read
        // ends normally or by throwing.
        const PhaseLine phase("reading the index ...");
        recording_ = std::make_unique<LibavSourceVideo>(path, options, input_name_);
    }
    video_ = recording_.get();
    header_ = y4m_header_of(*recording_);
    timing_ = recording_->timing();
    if (!recording_->conversion().empty()) command_warning(input_name_ + ": " + recording_->conversion());
}

// A message of the video named as the user gave it, not as the temporary
// copy of standard input.
std::string FilterSession::named_as_given(const std::string& message) const {
    // Only a message that starts with the spool path is changed. With input "-", "<spool path>:
    // bad header" becomes "-: bad header".
    if (spool_ && message.rfind(spool_->path(), 0) == 0) return input_name_ + message.substr(spool_->path().size());
    return message;
}

FilterSession::~FilterSession() {
    // A run that fails says why in one line; notes of the frames read would
    // only bury it.
    if (std::uncaught_exceptions() > 0) return;
    // Runs only when no exception is unwinding, so warnings are never noted after a failure.
    note_read_warnings();
}

void FilterSession::note_read_warnings() {
    // Only recordings have these warnings, and the flag keeps them to one round even if this is
    // called before the destructor calls it again.
    if (!recording_ || read_warnings_noted_) return;
    read_warnings_noted_ = true;
    for (const std::string& warning :
         {recording_->undecoded_warning(), recording_->concealed_warning(), recording_->resized_warning()})
        if (!warning.empty()) command_warning(warning);
}

// Returns the value the filter holds afterwards, which can differ from the value asked;
// prepare_session relies on this.
int FilterSession::apply(const SettingChange& change) {
    if (change.is_track) {
        host_->set_track(change.index, change.value);
        return filter_->track[change.index];
    }
    host_->set_check(change.index, change.value);
    return filter_->check[change.index];
}

std::string FilterSession::frames_text() {
    if (frame_count() == 0) return input_name_ + " has no frames";
    // For example, 600 frames gives "in.y4m has frames 0 to 599".
    return input_name_ + " has frames 0 to " + std::to_string(frame_count() - 1);
}

void FilterSession::check_frame(int frame, const std::string& where) {
    // Negative frames are rejected too. The message starts with where, as in "--frame '700': frame
    // 700 is past the end (...)".
    if (frame < 0 || frame >= frame_count())
        throw UsageError(where + ": frame " + std::to_string(frame) + " is past the end (" + frames_text() + ")");
}

FrameSpan FilterSession::frames_to_save(const std::optional<FrameRange>& range) {
    if (!range) return FrameSpan{0, frame_count() - 1};
    // Only the larger end is checked. "10:" has last -1, so frame 10 is checked and the span runs
    // to the last frame; "30:20" checks 30 and gives an empty span.
    check_frame(std::max(range->first, range->last), range->where);
    return FrameSpan{range->first, range->last >= 0 ? range->last : frame_count() - 1};
}

void FilterSession::set_drop_marks(const std::vector<FrameList>& marks) {
    // Every list is checked before any mark is set, so a bad list leaves no marks behind.
    for (const FrameList& list : marks)
        if (!list.spans.empty()) check_frame(list.last_frame(), list.where);
    for (const FrameList& list : marks)
        for (const FrameSpan& span : list.spans)
            for (int f = span.first; f <= span.last; ++f) host_->set_drop_mark(f, true);
}

std::string FilterSession::video_error() const {
    // The Y4M reader is asked first, then the recording reader, then the host's interlace remover.
    // An empty string means no failure.
    if (y4m_video_ && y4m_video_->failed()) return y4m_video_->error();
    if (recording_ && recording_->failed()) return recording_->error();
    if (host_) {
        const std::string failure = host_->auto_filter_error();
        if (!failure.empty()) return input_name_ + ": the interlace remover \"自動\" failed at " + failure;
    }
    return "";
}

void FilterSession::check_video() const {
    // An interrupt makes reads fail too; it is what ended them.
    check_interrupt();
    const std::string error = video_error();
    if (!error.empty()) throw MediaError(named_as_given(error));
}

std::vector<int> FilterSession::save(int first, int last, const EditorHost::KeptFrameFn& on_kept) {
    return save(first, last, EditorHost::kept_frames_only(on_kept));
}

std::vector<int> FilterSession::save(int first, int last, const EditorHost::SaveHandlers& handlers) {
    std::vector<int> kept;
    try {
        kept = host_->save(first, last, handlers);
    } catch (...) {
        // func_save_end is called before the exception is rethrown, so the filter ends its save
        // when a save fails partway.
        if (filter_->func_save_end) filter_->func_save_end(filter_, host_->editp());
        throw;
    }
    // A read failure during the save becomes a MediaError here even though host_->save returned.
    check_video();
    return kept;
}

const LargeBuffer<PIXEL_YC>& FilterSession::show(int n) {
    const LargeBuffer<PIXEL_YC>& image = host_->proc_frame(n);
    // Read failures and interrupts are checked after every frame shown.
    check_video();
    return image;
}

void prepare_session(FilterSession& session, const std::vector<SettingChange>& settings,
                     const std::vector<FrameList>& drop_marks, bool quiet) {
    for (const SettingChange& change : settings) {
        // When the filter holds a value other than the one asked, a note names both. The note is
        // skipped with quiet.
        const int held = session.apply(change);
        if (held != change.value && !quiet)
            command_note(change.id + " is " + std::to_string(held) + ", not " + std::to_string(change.value) +
                         ": the filter keeps mse_same at or below mse_diff");
    }
    // The settings are applied before the drop marks, and the flagged repeats are marked last.
    session.set_drop_marks(drop_marks);
    mark_flagged_repeats(session, quiet);
}
