#include "cli/command_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/command_interrupt.h"
#include "host/text_renderer.h"
#include "media/y4m_writer.h"
#include "plugin/export.h"

namespace {

std::string last_text;

// Host options of a long run: no per-call lists, a few source pictures, no
// filling of the proc buffers.
HostOptions long_run_options() {
    HostOptions options;
    options.keep_call_lists = false;
    options.stale_proc_buffers = false;
    return options;
}

// Frames read ahead of the filter, and kept behind the newest one for the
// filter's second look at a frame when it outputs it.
constexpr ReadAhead SESSION_READ_AHEAD{6, 14};

void draw_text_recorded(PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r, int g, int b,
                        int tr, int* out_w, int* out_h) {
    if (ycp && text) last_text = text;
    render_text(ycp, max_w, w, h, x, y, text, r, g, b, tr, out_w, out_h);
}

}  // namespace

const std::string& last_drawn_text() { return last_text; }
void forget_drawn_text() { last_text.clear(); }

SpooledInput::SpooledInput(const std::string& source) {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnelo-stdin-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw media_error(source, "cannot create a temporary file in " + pattern.substr(0, pattern.rfind('/')));
    ::close(fd);
    path_ = name.data();
    try {
        Y4mReader in(source);
        Y4mWriter out(path_, in.header());
        std::vector<std::uint8_t> frame(in.frame_bytes());
        for (std::int64_t n = 0; in.read_frame(n, frame.data()); ++n) {
            check_interrupt();
            out.write_frame(frame.data());
        }
        out.finish();
    } catch (const MediaError& e) {
        std::remove(path_.c_str());
        const std::string message = e.what();
        // Problems of the input already name it; those of the copy name the temporary.
        if (message.rfind(source + ": ", 0) == 0) throw;
        throw media_error(source, "cannot keep the input in a temporary file (" + message + ")");
    } catch (...) {
        std::remove(path_.c_str());
        throw;
    }
}

SpooledInput::~SpooledInput() { std::remove(path_.c_str()); }

FilterSession::FilterSession(const std::string& input, FieldOrder field_order) : input_name_(input) {
    struct stat st;
    const bool pipe = input == "-" || (stat(input.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
                                                                        S_ISSOCK(st.st_mode)));
    if (pipe) spool_ = std::make_unique<SpooledInput>(input);
    reader_ = std::make_unique<Y4mReader>(spool_ ? spool_->path() : input);
    video_ = std::make_unique<Y4mSourceVideo>(*reader_, SESSION_READ_AHEAD);
    host_ = std::make_unique<EditorHost>(*video_, long_run_options());
    host_->use_field_matcher(field_order);
    host_->set_text_renderer(draw_text_recorded);
    filter_ = host_->install(GetFilterTable());
    host_->send_message(WM_FILTER_FILE_OPEN);
    // The editor shows the first frame of a file it opens: the filter's first
    // func_proc, which tells it the layout of the editor's pictures before any
    // save asks about a frame.
    if (frame_count() > 0) show(0);
}

FilterSession::~FilterSession() = default;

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
    return input_name_ + " has frames 0 to " + std::to_string(frame_count() - 1);
}

void FilterSession::set_drop_marks(const std::vector<int>& frames, const std::string& option) {
    for (int f : frames) {
        if (f >= frame_count())
            throw UsageError(option + ": frame " + std::to_string(f) + " is past the end (" + frames_text() + ")");
        host_->set_drop_mark(f, true);
    }
}

void FilterSession::check_video() const {
    if (video_->failed()) {
        // Name the input as the user gave it, not the temporary copy of standard input.
        std::string message = video_->error();
        if (spool_ && message.rfind(spool_->path(), 0) == 0) message = input_name_ + message.substr(spool_->path().size());
        throw MediaError(message);
    }
}

std::vector<int> FilterSession::save(int first, int last, const EditorHost::KeptFrameFn& on_kept) {
    std::vector<int> kept;
    try {
        kept = host_->save(first, last, on_kept);
    } catch (...) {
        if (filter_->func_save_end) filter_->func_save_end(filter_, host_->editp());
        throw;
    }
    check_video();
    return kept;
}

const std::vector<PIXEL_YC>& FilterSession::show(int n) {
    const std::vector<PIXEL_YC>& image = host_->proc_frame(n);
    check_video();
    return image;
}

void prepare_session(FilterSession& session, const std::vector<SettingChange>& settings,
                     const std::vector<int>& drop_marks, const std::string& drop_mark_option, bool quiet) {
    for (const SettingChange& change : settings) {
        const int held = session.apply(change);
        if (held != change.value && !quiet)
            std::cerr << "varnelo: " << change.id << " is " << held << ", not " << change.value
                      << ": the filter keeps mse_same at or below mse_diff\n";
    }
    session.set_drop_marks(drop_marks, drop_mark_option);
}
