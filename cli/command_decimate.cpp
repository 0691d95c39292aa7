/*
 * Runs the decimate command: it parses and cross-checks the options, checks output files and the
 * encoder choice before the input is opened, prepares a filter session, can tune its settings, and
 * then saves the range through the filter into a video output. decimate drives the filter's save
 * with handlers. wants_picture gathers a group's facts and asks HybridSchedule whether a frame is
 * written. on_picture writes the frame at once or, while the schedule holds, keeps it in
 * HeldPictures until settle writes or logs the resolved outcome. The output opens at the first
 * decision, because its clock starts at the schedule's start time. Afterwards the counts and
 * stretches become the summary and notes.
 */
#include "cli/command_decimate.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <numeric>

#include "cli/cadence_evidence.h"
#include "cli/carried_measures.h"
#include "cli/command_interrupt.h"
#include "cli/command_log.h"
#include "cli/command_measure_log.h"
#include "cli/command_notes.h"
#include "cli/command_progress.h"
#include "cli/decimate_report.h"
#include "cli/drop_marks_file.h"
#include "cli/edits_file.h"
#include "cli/frame_rate_note.h"
#include "cli/hybrid_schedule.h"
#include "cli/pair_change.h"
#include "cli/range_lead_in.h"
#include "cli/run_files.h"
#include "cli/run_report.h"
#include "cli/session_edits.h"
#include "cli/team_settings.h"
#include "cli/tune_command.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "decide/group_decision.h"
#include "media/field_bob.h"
#include "media/output_file.h"
#include "media/parallel_rows.h"
#include "media/yc_convert.h"
#include "output/video_encoder.h"
#include "output/video_output.h"
#include "tune/tune_report.h"

// Built at run time because it splices in the settings list, the shared option help and
// DEFAULT_VFR_MIN_GROUPS. The same text is printed for --help and handed to the argument walker.
std::string decimate_help() {
    return "usage: varnelo decimate INPUT -o OUTPUT [options]\n"
           "\n"
           "Saves INPUT (a recording FFmpeg's libraries read, or a Y4M file) through the\n"
           "Varnelo filter as the editor saves a video: in every group of five frames\n"
           "(counted from the first frame saved) the filter drops one, preferably the frame\n"
           "that repeats a neighbour.  OUTPUT gets the kept frames, as the filter outputs\n"
           "them, at 4/5 of the frame rate (30000:1001 -> 24000:1001).  First the filter's\n"
           "settings are chosen for INPUT (the range) as 'varnelo tune' chooses them, with\n"
           "its drop marks that keep the cadence, unless --plugin-defaults is given; the\n"
           "summary names the choice and the values to set in the editor.\n"
           "Its name chooses what it is:\n"
           "  film.mkv, film.mp4, ...  a finished file: the video encoded (libx264 unless\n"
           "                           --codec says otherwise) with the bit depth, chroma\n"
           "                           layout and colour tags of INPUT, and every audio and\n"
           "                           subtitle stream of INPUT copied unchanged, in sync\n"
           "  out.y4m                  raw Y4M video\n"
           "'-' reads standard input (copied to a temporary file first, like any pipe,\n"
           "since a save needs the frame count) or writes Y4M to standard output.\n"
           "\n"
           "options:\n"
           "  -o, --output FILE      the decimated video (required)\n"
           "  --log FILE             CSV log of every frame: frame,keep,... (see README)\n"
           "  --log-measures FILE    CSV log of every frame pair measured, also past the\n"
           "                         range: pair,mse,ssim,motion,change\n"
           "  --set ID=VALUE         change a setting, as in the settings window; may be\n"
           "                         repeated and is applied in order (the filter keeps\n"
           "                         mse_same at or below mse_diff):\n" +
           describe_settings("                           ") +
           "  --range FIRST:LAST     save only frames FIRST..LAST (from 0, LAST included;\n"
           "                         FIRST: runs to the end); an encoded file then gets the\n"
           "                         sound of that part\n"
           "  --drop-mark FRAMES     the user's drop mark on these frames, e.g. 12,40-44:\n"
           "                         the filter drops a marked frame in its group\n"
           "  --edits, --drop-marks FILE\n"
           "                         the edits to apply (see 'edits file:' below), as\n"
           "                         'varnelo inspect' saves them; adds to --drop-mark\n" +
           field_order_help() + afs_help() + report_help() +
           "  --tuned                the default: choose the settings for this clip first,\n"
           "                         as 'varnelo tune' does (the values given with --set are\n"
           "                         kept, the others chosen), and decimate with the choice\n"
           "                         and its drop marks that keep the cadence (the user's\n"
           "                         drop marks win over them); the summary names the choice\n"
           "  --plugin-defaults      do not tune: decimate with the plug-in's defaults, as\n"
           "                         the editor's settings window starts, and --set\n"
           "  --vfr                  hybrid clips: keep stretches of video (groups of five\n"
           "                         frames without a pair that repeats at the level of\n"
           "                         the noise, at least --vfr-min-groups in a row) whole\n"
           "                         at the source's rate, film at 4/5 of it; an encoded\n"
           "                         file gets every frame's real time (for Y4M give\n"
           "                         --timecodes)\n"
           "  --vfr-min-groups N     groups without a repeat in a row that make a stretch\n"
           "                         of video (default " +
           std::to_string(DEFAULT_VFR_MIN_GROUPS) +
           "); shorter runs (a cut, a\n"
           "                         flash) stay film\n"
           "  --vfr-interlaced bob|match\n"
           "                         interlaced video inside a video stretch (frames whose\n"
           "                         two fields are two moments): bob (default) writes a\n"
           "                         picture for each field, at its field's time (59.94\n"
           "                         for 29.97 frames), made by FFmpeg's yadif; match\n"
           "                         writes the field matcher's frame at the source's rate\n"
           "  --timecodes FILE       the time of every output frame, for muxing by hand\n"
           "  --timecodes-format v1|v2  v2 (default): every frame's time in milliseconds;\n"
           "                         v1: the runs of frames at another rate than 4/5 of\n"
           "                         the source's\n" +
           overwrite_help() + common_options_help("no progress line, notes or summary (warnings stay)") +
           "\n"
           "options of encoded files:\n"
           "  --codec NAME           the encoder: libx264 (default), libx265, ffv1 (lossless)\n"
           "                         or another video encoder of libavcodec\n"
           "  --crf N                constant quality of libx264 and libx265 (lower is\n"
           "                         better; without it the encoder's default)\n"
           "  --preset NAME          speed preset of libx264 and libx265: ultrafast,\n"
           "                         superfast, veryfast, faster, fast, medium, slow,\n"
           "                         slower, veryslow, placebo (without it medium)\n"
           "  --encoder-opt KEY=VALUE  any option of the encoder, passed through (tune=film,\n"
           "                         x264-params=..., g=250); may be repeated\n"
           "  --no-audio             copy no audio stream\n"
           "  --audio-track N        copy only the N-th audio stream of INPUT (from 1); may\n"
           "                         be repeated\n"
           "\n"
           "edits file:\n"
           "  12,40-44               drop marks as for --drop-mark (files of drop marks\n"
           "                         stay valid as they are); also 'drop 12,40-44'\n"
           "  film FIRST-LAST        make the groups starting in FIRST..LAST film and\n"
           "  video FIRST-LAST       video for --vfr's schedule (a video stretch however\n"
           "                         short)\n"
           "  match N c|p|n|rebuild  the field match of frame N: its other field from\n"
           "                         itself, the frame before, the one after, or rebuilt\n"
           "                         from its kept field\n"
           "  set ID=VALUE           a setting, as for --set; --set wins over it\n"
           "  # ...                  a comment, to the end of the line\n"
           "\n"
           "exit status: 0 done, 1 unreadable or broken input, unwritable output or a\n"
           "failed encoder, 2 wrong usage (also encoder settings or tracks that the output\n"
           "or the input cannot honour), 130 interrupted (143 by SIGTERM).\n";
}

namespace {

// "KEY=VALUE" of --encoder-opt.
std::pair<std::string, std::string> parse_encoder_option(const std::string& text) {
    // Splits at the first '=', so "x264-params=a=1" gives the key "x264-params" and the value
    // "a=1". A missing '=' or an empty key is a usage error, but an empty value passes.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) throw UsageError("--encoder-opt " + text + ": expected KEY=VALUE");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// Streams count from 1 as the help says. parse_frame_number reads the number, and 0 or less is
// refused with a usage error.
int parse_audio_track(const std::string& text) {
    const int track = parse_frame_number(text, "--audio-track");
    if (track < 1) throw UsageError("--audio-track " + text + ": audio streams count from 1");
    return track;
}

// Takes the walker's current argument into the output choices when it is
// one of their options; false when it is not.
bool take_output_option(ArgWalker& args, OutputChoices& c) {
    // --codec, --crf and --preset refuse an empty value, and a repeat of them replaces the earlier
    // value. --encoder-opt and --audio-track accumulate in the order given. --timecodes goes
    // through take_once, like -o and the logs.
    const std::string& name = args.name();
    if (name == "--codec") {
        c.encoder.codec = args.value();
        if (c.encoder.codec.empty()) throw UsageError("--codec: no encoder named");
    } else if (name == "--crf") {
        c.encoder.crf = args.value();
        if (c.encoder.crf.empty()) throw UsageError("--crf: no value");
    } else if (name == "--preset") {
        c.encoder.preset = args.value();
        if (c.encoder.preset.empty()) throw UsageError("--preset: no value");
    } else if (name == "--encoder-opt") {
        c.encoder.options.push_back(parse_encoder_option(args.value()));
    } else if (name == "--no-audio") {
        args.no_value();
        c.streams.audio = false;
    } else if (name == "--audio-track") {
        c.streams.audio_tracks.push_back(parse_audio_track(args.value()));
    } else if (name == "--timecodes") {
        take_once(c.timecodes, args.value(), "--timecodes");
        if (c.timecodes.empty()) throw UsageError("--timecodes: no file named");
    } else if (name == "--timecodes-format") {
        const std::string format = args.value();
        // Anything but v1 or v2 is a usage error. Unlike --timecodes, a repeated
        // --timecodes-format is accepted and the last one wins.
        if (format != "v1" && format != "v2") throw UsageError("--timecodes-format " + format + ": expected v1 or v2");
        c.timecodes_format = format == "v1" ? TimecodeFormat::v1 : TimecodeFormat::v2;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Each argument is offered first to the session options shared with other commands, then to the
// output options, then to decimate's own and the tuning switches. An unknown name is a usage
// error. Every cross-check waits until the walk ends, so options may come in any order.
DecimateOptions parse_decimate_args(int argc, char** argv, int first) {
    DecimateOptions o;
    bool vfr = false;
    TuningSwitches tuning;
    int min_groups = 0;  // not given
    std::optional<InterlacedVideo> interlaced;
    for (ArgWalker args(argc, argv, first, "decimate", decimate_help()); !args.done();) {
        args.next();
        const std::string& name = args.name();
        if (take_session_option(args, o, "decimate")) continue;
        if (take_output_option(args, o.choices)) continue;
        if (name == "-o" || name == "--output") {
            take_once(o.output, args.value(), "-o");
        } else if (name == "--log") {
            take_once(o.log, args.value(), "--log");
        } else if (name == "--log-measures") {
            take_once(o.measure_log, args.value(), "--log-measures");
        } else if (name == "--range") {
            o.range = parse_frame_range(args.value(), "--range");
        } else if (tuning.take(args)) {
        } else if (name == "--vfr") {
            args.no_value();
            vfr = true;
        } else if (name == "--vfr-interlaced") {
            const std::string mode = args.value();
            if (mode != "bob" && mode != "match")
                throw UsageError("--vfr-interlaced " + mode + ": expected bob or match");
            interlaced = mode == "bob" ? InterlacedVideo::bob : InterlacedVideo::match;
        } else if (name == "--vfr-min-groups") {
            const std::string text = args.value();
            min_groups = parse_frame_number(text, "--vfr-min-groups");
            if (min_groups < 1) throw UsageError("--vfr-min-groups " + text + ": at least 1 group");
        } else {
            throw UsageError("decimate: unknown option " + name);
        }
    }
    // Returned before any check, so --help works without an input or an output.
    if (o.help) return o;
    o.tuned = tuning.tunes("decimate");
    // The two --vfr options are refused without --vfr. From here on, a vfr_min_groups above 0 is
    // what the rest of the command treats as --vfr.
    if (min_groups > 0 && !vfr) throw UsageError("decimate: --vfr-min-groups is for --vfr");
    if (interlaced && !vfr) throw UsageError("decimate: --vfr-interlaced is for --vfr");
    if (vfr) o.vfr_min_groups = min_groups > 0 ? min_groups : DEFAULT_VFR_MIN_GROUPS;
    if (interlaced) o.vfr_interlaced = *interlaced;
    if (!o.have_input) throw UsageError("decimate: no input file");
    if (o.output.empty()) throw UsageError("decimate: no output file (-o OUTPUT.mkv or -o OUTPUT.y4m)");
    // Standard output can carry only one stream. The video and the log may not share it; the JSON
    // report may not share it with any file output; the timecodes may not share it with the video
    // or the log.
    if (o.output == "-" && o.log == "-")
        throw UsageError("decimate: the output and the log both go to standard output");
    if (o.json == "-" && (o.output == "-" || o.log == "-" || o.measure_log == "-" || o.choices.timecodes == "-"))
        throw UsageError("decimate: the JSON report and another output both go to standard output");
    if (!o.log.empty() && o.log == o.output) throw UsageError("decimate: the output and the log are the same file");
    const std::string& timecodes = o.choices.timecodes;
    if (!o.choices.streams.audio && !o.choices.streams.audio_tracks.empty())
        throw UsageError("decimate: --no-audio and --audio-track contradict each other");
    // The emptiness test is needed because the log or the measure log may be empty too, and an
    // empty timecodes path would otherwise equal them.
    if (!timecodes.empty() && (timecodes == o.output || timecodes == o.log || timecodes == o.measure_log))
        throw UsageError("decimate: the timecodes and another output are the same file");
    if (timecodes == "-" && (o.output == "-" || o.log == "-"))
        throw UsageError("decimate: the timecodes and another output both go to standard output");
    return o;
}

namespace {

// What the output needs to know of the save besides its frames.
VideoOutputSettings output_settings(FilterSession& session, const DecimateResult& result,
                                    const OutputChoices& choices) {
    VideoOutputSettings settings;
    settings.header = result.output_header;
    const VideoTiming& timing = session.timing();
    // Reduced here while the terms fit: a Y4M run needs nothing else of
    // FFmpeg's libraries and does not load them.
    const auto rational = [](std::int64_t num, std::int64_t den) {
        // Reduces by the gcd and keeps the exact terms when both fit in an int: 60000/2002 gives
        // 30000/1001. Only terms still too large go to av_reduce, which approximates them with
        // terms up to INT_MAX.
        const std::int64_t g = std::gcd(num, den);
        if (num / g <= INT_MAX && den / g <= INT_MAX)
            return AVRational{static_cast<int>(num / g), static_cast<int>(den / g)};
        AVRational r{0, 1};
        av_reduce(&r.num, &r.den, num, den, INT_MAX);
        return r;
    };
    // {0, 1} stands for no known rate when the input's timing gives none.
    settings.source_rate = timing.frame_rate_num > 0 && timing.frame_rate_den > 0
                               ? rational(timing.frame_rate_num, timing.frame_rate_den)
                               : AVRational{0, 1};
    // A source clock is set only with a first timestamp and a positive time base; otherwise it is
    // left unset.
    if (timing.has_first_timestamp && timing.time_base_num > 0 && timing.time_base_den > 0)
        settings.source_clock =
            SourceClock{rational(timing.time_base_num, timing.time_base_den), timing.first_timestamp};
    settings.source_path = session.input_path();
    settings.source_name = session.input_name();
    settings.first_frame = result.first;
    settings.last_frame = result.last;
    // True only when the range runs from frame 0 to the last frame of the input.
    settings.whole_source = result.first == 0 && result.last == session.frame_count() - 1;
    settings.choices = choices;
    return settings;
}

// An OutputChoiceError becomes a UsageError, so settings or tracks the output cannot honour exit
// with status 2 as the help states. Other errors pass through unchanged.
std::unique_ptr<VideoOutput> open_output(const std::string& path, const VideoOutputSettings& settings) {
    try {
        return open_video_output(path, settings);
    } catch (const OutputChoiceError& e) {
        throw UsageError(e.what());
    }
}

// Refuses the encoder's settings of an encoded output before the input is
// opened, which may take long or wait on a pipe.
void check_encoder_settings(const std::string& output, const EncoderChoice& choice) {
    // Nothing to check without an output, with the default encoder choice, or for Y4M, which has
    // no encoder.
    if (output.empty() || choice.is_default() || is_y4m_output(output)) return;
    try {
        check_encoder_choice(output, choice);
    } catch (const OutputChoiceError& e) {
        throw UsageError(e.what());
    }
}

// Notes the output's notes after the first `shown`; returns how many there are.
std::size_t show_notes(const VideoOutput& output, std::size_t shown) {
    // The count it returns is passed back as `shown` on the next call. The notes shown when the
    // output opened are then not repeated after finish.
    const std::vector<std::string> notes = output.notes();
    for (std::size_t i = shown; i < notes.size(); ++i) command_note(notes[i]);
    return notes.size();
}

// Whether the save measures the pictures the filter sees for the cadence's
// evidence: for --vfr, and for the note on video stretches that a run with
// a progress line ends with; a quiet constant-rate run needs none.
bool save_watches_pictures(int vfr_min_groups, bool progress) { return vfr_min_groups > 0 || progress; }

// Frames of the range that are through the whole run: those before the
// first written frame the output has not completed.
int frames_through(const std::vector<int>& written, const VideoOutput& output, int first, int decided) {
    // frames_done counts the output pictures completed, and `written` lists their source frames in
    // order. With written {100, 101, 102, 104}, first 100 and done 2, the answer is 102 - 100 = 2.
    // A frame written as two field pictures appears twice in `written`, so the index still matches
    // pictures. Once everything is done, the frames decided are returned instead.
    const std::int64_t done = output.frames_done();
    if (done < static_cast<std::int64_t>(written.size())) return written[static_cast<std::size_t>(done)] - first;
    return decided;
}

// The cadence's evidence of the group that `frame` starts, from the peak
// block changes of its five pairs; unknown where a pair was not measured.
GroupEvidence group_evidence(int frame, const PairChangeMeter& meter, CadenceEvidence& evidence) {
    // judge is called only when all five pairs were measured, and a call may add to the film
    // repeats that set the noise of later groups. Groups must therefore be judged in save order.
    // An unknown group leaves the evidence untouched.
    std::array<PairChange, 5> changes{};
    for (int p = 0; p < 5; ++p) {
        const std::optional<PairChange> change = meter.change(frame + p);
        if (!change) return CadenceEvidence::unknown();
        changes[static_cast<std::size_t>(p)] = *change;
    }
    return evidence.judge(changes);
}

// What is known of the group that `frame` starts: whether it is video (by
// the cadence's evidence; where that is unknown, by the filter's finding
// no repeat), and the position the filter drops.
GroupFacts group_facts(int frame, int saveno, const GroupEvidence& evidence) {
    // The drop position is the first of the group's five save indices with a true group mark or a
    // panic mark of 'x'. With none, drop keeps its default. DecisionCache is keyed by save index,
    // whereas recorded_group_without_repeat takes the frame. Still and film evidence both count as
    // not video.
    GroupFacts facts;
    for (int p = 0; p < 5; ++p) {
        const auto mark = DecisionCache.group_marks.find(saveno + p);
        const auto panic = DecisionCache.panic_marks.find(saveno + p);
        if ((mark != DecisionCache.group_marks.end() && mark->second) ||
            (panic != DecisionCache.panic_marks.end() && panic->second == 'x')) {
            facts.drop = p;
            break;
        }
    }
    facts.video =
        evidence.kind == GroupKind::unknown ? recorded_group_without_repeat(frame) : evidence.kind == GroupKind::video;
    return facts;
}

// Pictures of frames whose stretch is not known yet, in the output's samples:
// the filter's picture, and for an interlaced frame its two field pictures
// after it, for when the stretch turns out to be video.
class HeldPictures {
public:
    // The held vectors are frame-sized, so hold reuses a released buffer before allocating a new
    // one. A frame with fields gets three pictures in one buffer: the filter's picture, the
    // earlier field and the later field.
    explicit HeldPictures(std::size_t bytes) : bytes_(bytes) {}
    std::uint8_t* hold(int frame, bool with_fields) {
        std::vector<std::uint8_t> buffer;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        buffer.resize(with_fields ? 3 * bytes_ : bytes_);
        return held_.emplace(frame, std::move(buffer)).first->second.data();
    }
    // Null for a frame that is not held.
    const std::uint8_t* find(int frame) const {
        const auto it = held_.find(frame);
        return it == held_.end() ? nullptr : it->second.data();
    }
    // The field pictures held of `frame` (earlier, then later), or null.
    const std::uint8_t* find_fields(int frame) const {
        // Null when the buffer holds only the picture. resize sets the size, so a reused
        // three-picture buffer held without fields reports one picture and gives null here.
        const auto it = held_.find(frame);
        return it == held_.end() || it->second.size() < 3 * bytes_ ? nullptr : it->second.data() + bytes_;
    }
    // The buffer goes to the spare pool for the next hold. A frame that is not held is ignored.
    void release(int frame) {
        const auto it = held_.find(frame);
        if (it == held_.end()) return;
        spare_.push_back(std::move(it->second));
        held_.erase(it);
    }

private:
    std::size_t bytes_;
    std::map<int, std::vector<std::uint8_t>> held_;
    std::vector<std::vector<std::uint8_t>> spare_;
};

// "23.976" for the rate of a frame written at the film rate, "29.970" at
// the source's (video), "59.940" as one picture per field.
enum class WrittenRate { film, video, fields };
// The output header already carries 4/5 of the source rate. A video frame is scaled by 5/4 and a
// field picture by 5/2: 23.976 gives 29.970 and 59.940. Without a rate the text is empty, and the
// log gets an empty rate.
std::string rate_text(const Y4mHeader& output_header, WrittenRate written) {
    double rate = output_header.frames_per_second();
    if (rate <= 0) return "";
    if (written == WrittenRate::video) rate = rate * 5 / 4;
    if (written == WrittenRate::fields) rate = rate * 5 / 2;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

}  // namespace

DecimateResult decimate(FilterSession& session, const std::optional<FrameRange>& range, const std::string& output,
                        const std::string& log, bool progress, const OutputChoices& choices, int vfr_min_groups,
                        InterlacedVideo interlaced) {
    DecimateResult result;
    // frames_in counts the range's source frames, both ends included.
    const FrameSpan frames = session.frames_to_save(range);
    result.first = frames.first;
    result.last = frames.last;
    result.frames_in = result.last - result.first + 1;

    result.output_header = session.header();
    // The header then carries the film rate, 4/5 of the source's, before the settings copy it.
    scale_frame_rate(result.output_header, 4, 5, session.input_name());
    const bool fields_matched = session.filter()->check[pre_deinterlace] != 0;
    // "自動" gives whole pictures: a file that said its frames were interlaced
    // gets progressive output.
    if (fields_matched && !result.output_header.interlace.empty()) result.output_header.interlace = "p";
    VideoOutputSettings settings = output_settings(session, result, choices);
    // With --vfr the output is told that its frames do not all last alike.
    settings.variable_rate = vfr_min_groups > 0;
    const std::string rate_note = frame_rate_note(session.timing(), session.input_name());
    if (!rate_note.empty()) command_note(rate_note);
    // The filter's save starts before the range, to bring its memory of the
    // cadence into it; its save index counts from there.
    const int save_first = lead_in_start(result.first);
    // vfr_min_groups 0 makes the schedule run without video stretches.
    HybridSchedule schedule(result.first, result.last, vfr_min_groups, save_first);
    // Opened once the first frame is decided: the output's clock starts at the
    // film's time of the first picture, which may lie before the first frame.
    std::unique_ptr<VideoOutput> out;
    std::size_t notes_shown = 0;
    // It does nothing after the first call. It runs at every decision, and once more after the
    // save, so an output exists before settle and finish use it.
    const auto open_once = [&] {
        if (out) return;
        settings.start_ticks = schedule.start_time();
        out = open_output(output, settings);
        notes_shown = show_notes(*out, 0);
    };
    std::optional<DecisionLog> decisions;
    // The log is given the lead-in's length, the frames saved before the range.
    if (!log.empty()) decisions.emplace(log, fields_matched, result.first - save_first);

    const PlanarFormat& format = result.output_header.format;
    const int max_w = session.host().geometry().max_w;
    // The filter's image is converted into the output's planar samples in row bands that
    // for_row_bands spreads out. The host's max_w is passed with each image.
    const auto convert = [&](const PIXEL_YC* image, std::uint8_t* samples) {
        for_row_bands(format.height,
                      [&](int begin, int end) { yc_to_planes(format, image, max_w, samples, begin, end); });
    };
    HeldPictures held(format.frame_bytes());
    const std::string film_rate = rate_text(result.output_header, WrittenRate::film);
    const std::string video_rate = rate_text(result.output_header, WrittenRate::video);
    const std::string field_rate = rate_text(result.output_header, WrittenRate::fields);
    ProgressLine line(result.frames_in, progress);
    std::vector<int>& written = result.kept;
    int decided = 0;  // frames of the range whose outcome is known

    // The rate column names the field rate for field pictures, otherwise the video or the film
    // rate, and is empty for a dropped frame. decided becomes the count of range frames up to
    // o.frame and feeds the progress line.
    const auto log_outcome = [&](const FrameOutcome& o, bool fields = false) {
        if (decisions)
            decisions->add(o.frame, o.written, o.frame - result.first, session.host(),
                           o.written ? (fields    ? field_rate
                                        : o.video ? video_rate
                                                  : film_rate)
                                     : std::string());
        decided = o.frame - result.first + 1;
    };
    // Writes the frame of `o`, its samples filled by fill(target).
    const auto write = [&](const FrameOutcome& o, const auto& fill) {
        fill(out->take());
        out->submit(o.time - schedule.start_time(), o.duration);
        written.push_back(o.frame);
        log_outcome(o);
        line.update(frames_through(written, *out, result.first, decided));
    };
    // Writes the frame of `o` as its two field pictures (`fields`: the
    // earlier, then the later), each at its field's time.
    std::vector<int> bobbed;  // frames written as two field pictures, in order
    // The duration is split so the two parts add up to the whole: with 1001 ticks, the first field
    // gets 500 and the second, starting 500 ticks later, gets 501. Each field picture adds the
    // frame to `written`, while bobbed_frames_out counts the frame once.
    const auto write_fields = [&](const FrameOutcome& o, const std::uint8_t* fields) {
        const std::int64_t half = o.duration / 2;
        for (int field = 0; field < 2; ++field) {
            std::memcpy(out->take(), fields + static_cast<std::size_t>(field) * format.frame_bytes(),
                        format.frame_bytes());
            out->submit(o.time + field * half - schedule.start_time(), field == 0 ? half : o.duration - half);
            written.push_back(o.frame);
        }
        ++result.bobbed_frames_out;
        bobbed.push_back(o.frame);
        log_outcome(o, true);
        line.update(frames_through(written, *out, result.first, decided));
    };
    // Outcomes of frames before the current one, now known.
    const auto settle = [&](int current) {
        // The current frame is skipped because wants_picture and on_picture handle it through
        // schedule.outcome(). A resolved video frame with field pictures is written as two
        // pictures, a written frame with a held picture as one, and the rest are only logged. The
        // buffer is then released for reuse.
        for (const FrameOutcome& o : schedule.take_resolved()) {
            if (o.frame == current) continue;
            const std::uint8_t* samples = held.find(o.frame);
            const std::uint8_t* fields = held.find_fields(o.frame);
            if (o.written && o.video && fields)
                write_fields(o, fields);
            else if (o.written && samples)
                write(o, [&](std::uint8_t* target) { std::memcpy(target, samples, format.frame_bytes()); });
            else
                log_outcome(o);
            held.release(o.frame);
        }
    };

    // Interlaced video, whose two fields of a frame are two moments, is
    // written as a picture for each field, made from the source's fields by
    // FFmpeg's yadif.  A run of video is interlaced where the field matcher
    // found no clean pairing for most of its frames so far (and the frames
    // it has matched ahead): every weave combed, and it rebuilt the frame.
    // A weave with a neighbour's field is no sign: slow credits or a still
    // moment of 30p make close calls that follow the film's cadence.  Frame
    // by frame would not do either: where little moves, even 60i weaves
    // clean.  Once a run is found interlaced, every frame of it is bobbed,
    // so that its motion stays even.
    const bool bob_interlaced = interlaced == InterlacedVideo::bob && vfr_min_groups > 0 && fields_matched;
    // The buffers stay empty unless interlaced video can be bobbed. bob_source holds one converted
    // source frame at a time; bob_pictures holds one frame's two field pictures.
    std::optional<FieldBob> bob;
    std::vector<std::uint8_t> bob_source(bob_interlaced ? format.frame_bytes() : 0);
    std::vector<std::uint8_t> bob_pictures(bob_interlaced ? 2 * format.frame_bytes() : 0);
    int interlaced_run = -1;  // first frame of the run of video found interlaced
    // The run is the schedule's latest run without repeat when it holds `frame`, else the frame
    // alone. A run already found interlaced answers at once. Otherwise matches are counted from
    // its start to ten frames ahead, capped at the range's end. A frame with no match counts for
    // neither side, and a tie is not interlaced. For example, 9 rebuilt against 7 clean marks the
    // run, and later frames of it skip the count.
    const auto two_moments = [&](int frame) {
        if (!bob_interlaced) return false;
        const std::vector<VideoStretch>& runs = schedule.runs_without_repeat();
        const int run_first =
            !runs.empty() && runs.back().first <= frame && frame <= runs.back().last ? runs.back().first : frame;
        if (run_first == interlaced_run) return true;
        constexpr int MATCHES_AHEAD = 10;
        int clean = 0, rebuilt = 0;
        for (int f = run_first; f <= frame + MATCHES_AHEAD && f <= result.last; ++f) {
            const char match = session.host().auto_match(f);
            clean += match != 0 && match != MATCH_REBUILT;
            rebuilt += match == MATCH_REBUILT;
        }
        if (rebuilt <= clean) return false;
        interlaced_run = run_first;
        return true;
    };
    // The FieldBob is made on first use, top field first unless the host's field order choice is
    // bottom first. Every source frame it asks for is converted into the one bob_source buffer, so
    // each pointer returned is overwritten by the next request. A missing source image gives null.
    const auto make_field_pictures = [&](int frame, std::uint8_t* target) {
        if (!bob) {
            const auto order = session.host().field_order_choice();
            bob.emplace(format, !order || order->order != FieldOrder::bottom_first);
        }
        bob->bob(
            frame,
            [&](int k) -> const std::uint8_t* {
                const PIXEL_YC* image = session.host().source_image(k);
                if (!image) return nullptr;
                convert(image, bob_source.data());
                return bob_source.data();
            },
            target, target + format.frame_bytes());
    };

    // The pictures the filter sees, measured beside it.
    PairChangeMeter& meter = session.pair_changes();
    CadenceEvidence evidence;
    const bool watched = save_watches_pictures(vfr_min_groups, progress);
    // Each picture the filter fetches during the save is passed to the meter, which the cadence
    // evidence reads.
    if (watched)
        session.host().set_auto_picture_observer([&](int frame, const PIXEL_YC* image, int stride, int w, int h) {
            meter.observe(frame, image, stride, w, h);
        });
    // The observer captures this function's locals by reference. The destructor clears it on every
    // way out, an interrupt's exception included.
    struct ObserverReset {
        EditorHost& host;
        ~ObserverReset() { host.set_auto_picture_observer({}); }
    } observer_reset{session.host()};

    EditorHost::SaveHandlers handlers;
    // A lead-in frame is never written. Its group starts feed the evidence only when the whole
    // group lies before the range, so film repeats there set the noise the range's first groups
    // are judged against.
    handlers.wants_picture = [&](int frame, bool kept) {
        session.check_video();  // an interrupt too
        const int saveno = frame - save_first;
        if (frame < result.first) {
            // The film's repeats before the range set the noise its groups are judged against.
            if (saveno % 5 == 0 && frame + 4 < result.first) group_evidence(frame, meter, evidence);
            return false;
        }
        GroupFacts facts;
        // A range starting inside a group still gets that group's facts. With save_first 90 and
        // first 102, saveno is 12, so the group starts at frame 100 and save index 10. Frames
        // other than these pass default facts.
        if (saveno % 5 == 0 || frame == result.first) {  // a range may start inside a group
            const int group = frame - saveno % 5;
            facts = forced_group_facts(group_facts(group, saveno - saveno % 5, group_evidence(group, meter, evidence)),
                                       frame, session.forced_spans());
        }
        const bool user_mark = (session.host().edit_flag(frame) & EDIT_FRAME_DEL_FRAME) != 0;
        const bool wanted = schedule.decide(frame, kept, user_mark, facts);
        open_once();
        settle(frame);
        // A frame the schedule neither wants nor holds is logged now. A held one is logged when
        // settle resolves it.
        if (!wanted && !schedule.holding()) log_outcome(schedule.outcome());
        return wanted;
    };
    // While the schedule holds, the picture is kept, with its field pictures after it when its run
    // is interlaced. Otherwise the outcome is known: interlaced video is bobbed into two pictures,
    // and anything else is converted straight into the output.
    handlers.on_picture = [&](int frame, bool, const PIXEL_YC* image) {
        if (schedule.holding()) {
            const bool fields = two_moments(frame);
            std::uint8_t* target = held.hold(frame, fields);
            convert(image, target);
            if (fields) make_field_pictures(frame, target + format.frame_bytes());
            return;
        }
        const FrameOutcome& o = schedule.outcome();
        if (o.video && two_moments(frame)) {
            make_field_pictures(frame, bob_pictures.data());
            write_fields(o, bob_pictures.data());
            return;
        }
        write(o, [&](std::uint8_t* target) { convert(image, target); });
    };
    // What the tuner's pass measured, which the save's start empties.
    const CarriedMeasures carried = measures_to_carry(save_first, watched ? &meter : nullptr);
    handlers.started = [&] { hand_back_measures(carried); };
    session.save(save_first, result.last, handlers);
    open_once();
    // finish resolves the outcomes still held. settle(-1) then writes or logs every one of them,
    // since -1 is no frame.
    schedule.finish();
    settle(-1);
    // check_interrupt lets an interrupt end the wait for the encoder. Progress counts the whole
    // range as decided, because every frame is by now.
    out->finish([&] {
        check_interrupt();
        line.update(frames_through(written, *out, result.first, result.frames_in));
    });
    // The writer's last report may come before its last frame is done.
    line.update(result.frames_in);
    result.seconds = line.elapsed();
    line.finish();
    show_notes(*out, notes_shown);
    // Counts pictures, so a bobbed frame counts twice.
    result.frames_out = static_cast<int>(written.size());
    result.video_stretches = schedule.video_stretches();
    for (const VideoStretch& s : result.video_stretches) {
        // A stretch with any bobbed frame is named as 60i written at 60p; otherwise video_kind
        // judges it from the field matches.
        const std::string kind = video_kind(session.host(), s.first, s.last);
        const bool fields =
            std::any_of(bobbed.begin(), bobbed.end(), [&](int frame) { return frame >= s.first && frame <= s.last; });
        result.stretch_kinds.push_back(fields ? "60i video at 60p" : kind + " video");
    }
    result.film_frames_out = schedule.film_frames_written();
    result.video_frames_out = schedule.video_frames_written() + result.bobbed_frames_out;
    result.video_frames_in = schedule.video_frames_in();
    result.runs_without_repeat = schedule.runs_without_repeat();

    if (decisions) decisions->finish();
    return result;
}

namespace {

// Source frames per second, 0 when the file does not say.
double source_rate(const Y4mHeader& output_header) { return output_header.frames_per_second() * 5 / 4; }

// Empty when the rate is unknown. The trailing ", " lets it lead a frame count: 2400 frames at
// 29.97 give "80.1 s, ".
std::string seconds_text(int frames, double rate) {
    if (rate <= 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s, ", frames / rate);
    return text;
}

// "300-479, 900-1019 and 2 more"; with kinds "300-479 30p video, ..."
std::string stretches_text(const std::vector<VideoStretch>& stretches, const std::vector<std::string>& kinds = {}) {
    // Only the first three stretches are listed, each with the kind at its index when one is
    // given. Five stretches end in " and 2 more".
    constexpr std::size_t SHOWN = 3;
    std::string text;
    for (std::size_t i = 0; i < stretches.size() && i < SHOWN; ++i) {
        text += (i ? ", " : "") + std::to_string(stretches[i].first) + '-' + std::to_string(stretches[i].last);
        if (i < kinds.size()) text += ' ' + kinds[i];
    }
    if (stretches.size() > SHOWN) text += " and " + std::to_string(stretches.size() - SHOWN) + " more";
    return text;
}

}  // namespace

// The video line is added only when there are video stretches. Film seconds are the range's frames
// minus the video frames in.
std::string decimate_summary(const DecimateResult& result) {
    char text[160];
    std::snprintf(text, sizeof text, "%d frames in, %d frames out, %.1f frames per second", result.frames_in,
                  result.frames_out, result.frames_per_second());
    if (result.video_stretches.empty()) return text;
    const double rate = source_rate(result.output_header);
    const std::size_t count = result.video_stretches.size();
    return std::string(text) + "\nvarnelo: film: " + seconds_text(result.frames_in - result.video_frames_in, rate) +
           std::to_string(result.film_frames_out) +
           " frames out; video: " + seconds_text(result.video_frames_in, rate) +
           std::to_string(result.video_frames_out) + " frames out, " + std::to_string(count) +
           (count == 1 ? " stretch (frames " : " stretches (frames ") +
           stretches_text(result.video_stretches, result.stretch_kinds) + ")";
}

std::string video_stretch_note(const DecimateResult& result, const Y4mHeader& input_header) {
    constexpr double NOTED_SECONDS = 2.0;
    // 30000/1001 is used when the input header gives no rate.
    const double rate = input_header.frames_per_second() > 0 ? input_header.frames_per_second() : 30000.0 / 1001;
    std::vector<VideoStretch> long_runs;
    for (const VideoStretch& run : result.runs_without_repeat)
        if ((run.last - run.first + 1) / rate > NOTED_SECONDS) long_runs.push_back(run);
    if (long_runs.empty()) return "";
    return "frames " + stretches_text(long_runs) +
           " show no repeats: video made at the source's rate, which lost a frame in five here; --vfr keeps "
           "such stretches whole";
}

// Usage is checked first; the team-settings restart comes before any input is read; run files are
// guarded and the encoder checked before the session opens. Tuning, when chosen, sets the
// session's settings before the save.
int run_decimate_command(int argc, char** argv, int first) {
    DecimateOptions o = parse_decimate_args(argc, argv, first);
    if (o.help) {
        std::cout << decimate_help();
        return 0;
    }
    set_notes_quiet(o.quiet);
    start_reports(o);
    report_decimate_call(o);
    // before any file or pipe is read
    restart_with_team_settings(argv, is_y4m_output(o.output) ? TeamRoute::filter_alone : TeamRoute::beside_encoder);
    std::vector<NamedFile> files = session_inputs(o);
    files.insert(files.end(), {{"-o", o.output},
                               {"--log", o.log},
                               {"--log-measures", o.measure_log},
                               {"--timecodes", o.choices.timecodes},
                               {"--json", o.json}});
    guard_run_files("decimate", files, o.overwrite);
    check_encoder_settings(o.output, o.choices.encoder);
    read_edits_files(o);
    OutputBatch outputs;  // the video, the logs and the timecodes appear together
    FilterSession session(o.input, o.field_order);
    prepare_session_with_edits(session, o);
    std::string settings_line;
    if (o.tuned) {
        // Uses the same test as the save, so the tuner's pass reads pair changes whenever the save
        // will watch pictures. The save's carried measures depend on the meter knowing those
        // changes.
        session.set_save_reads_pair_changes(save_watches_pictures(o.vfr_min_groups, !o.quiet));
        const TuneResult tuned = tune_session(session, o.range, o.settings, !o.quiet);
        apply_tuned_setting(session, tuned);
        settings_line = tuned_settings_line(tuned);
        run_report()["tuned"] = settings_line;
    }
    const DecimateResult result =
        decimate(session, o.range, o.output, o.log, !o.quiet, o.choices, o.vfr_min_groups, o.vfr_interlaced);
    // Starts at the lead-in, so the log also holds the pairs measured before the range.
    if (!o.measure_log.empty()) write_measure_log(o.measure_log, lead_in_start(result.first));
    report_decimate_result(session, result, o.vfr_min_groups > 0);
    outputs.commit_all();
    // The notes first, the summary last: it is the line a user reads.
    session.note_read_warnings();
    if (!settings_line.empty()) command_note(settings_line);
    if (o.verbose)
        for (const VideoStretch& run : result.runs_without_repeat)
            command_note("frames " + std::to_string(run.first) + "-" + std::to_string(run.last) +
                         ": no repeat found, " + (o.vfr_min_groups > 0 ? "kept whole as video" : "decimated as film"));
    // Only without --vfr: with it, these runs were already kept whole.
    if (o.vfr_min_groups == 0) {
        const std::string note = video_stretch_note(result, session.header());
        if (!note.empty()) command_note(note);
    }
    if (const auto fields = session.host().field_order_choice())
        command_note(std::string("fields: ") + field_order_text(fields->order) + " (" +
                     field_order_origin_text(fields->origin) + ")");
    // Printed last, and only without --quiet.
    if (!o.quiet) std::cerr << "varnelo: " << decimate_summary(result) << "\n";
    return 0;
}
