/*
 * Turns the review session into JSON for the page and turns the page's edit requests back into
 * ReviewEdits. state_json describes the whole recording: kinds, drop positions, suspect lists,
 * edits, settings and the history flags. group_json gives one group's frames plus one neighbour on
 * each side, with the filter's current levels. edited parses one request into a copy of the
 * current edits with one change made, and throws UsageError for bad input. Nothing here changes
 * the session.
 */
#include "inspect/review_views.h"

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "inspect/group_kinds.h"

using nlohmann::json;

namespace {

// Lists drops, then forced spans, then matches, then settings. Each entry carries its text as a
// line of the edits file, its frame (settings have none), and where it came from.
json edits_json(const ReviewEdits& e) {
    json list = json::array();
    for (const auto& [frame, source] : e.drops)
        list.push_back({{"line", "drop " + std::to_string(frame)}, {"frame", frame}, {"source", source}});
    for (const ReviewEdits::Forced& f : e.forced)
        list.push_back({{"line", forced_span_line(f.span)}, {"frame", f.span.first}, {"source", f.source}});
    for (const auto& [frame, m] : e.matches)
        list.push_back({{"line", match_choice_line({frame, m.letter, ""})}, {"frame", frame}, {"source", m.source}});
    for (const auto& [id, s] : e.settings) list.push_back({{"line", setting_line(s.change)}, {"source", s.source}});
    return list;
}

json settings_json(const ReviewSession& r) {
    const FILTER* fp = r.session().filter();
    json settings = json::object();
    // Each value is read live from the filter's track or check array at the index the setting
    // names.
    for (const SettingId& s : setting_ids()) settings[s.id] = s.is_track ? fp->track[s.index] : fp->check[s.index];
    return settings;
}

json frame_json(const ReviewSession& r, int n) {
    const FrameRecord& f = r.frame(n);
    json j = {{"n", n},
              {"keep", f.keep},
              {"change", f.change},
              {"group_drop", f.group_drop},
              {"panic", f.panic},
              {"user_mark", f.user_mark},
              {"edit_mark", r.edits().drops.count(n) > 0},
              {"flag_mark", r.flag_mark(n)},
              {"match", f.match ? std::string(1, f.match) : std::string()}};
    // The measures are left out entirely for frames that have none, rather than sent as zero.
    if (f.has_measures) {
        j["mse_db"] = f.mse_db;
        j["ssim"] = f.ssim;
    }
    const auto chosen = r.edits().matches.find(n);
    // Present only when the user chose a letter for this frame.
    if (chosen != r.edits().matches.end()) j["match_chosen"] = std::string(1, chosen->second.letter);
    return j;
}

template <class T>
T field(const json& request, const char* name) {
    // A missing field and a field of the wrong type both become UsageError, so the server answers
    // 400 rather than 500.
    if (!request.contains(name)) throw UsageError(std::string("edit: no '") + name + "'");
    try {
        return request.at(name).get<T>();
    } catch (const json::exception&) {
        throw UsageError(std::string("edit: '") + name + "' has the wrong type");
    }
}

int frame_field(const ReviewSession& r, const json& request, const char* name) {
    const int n = field<int>(request, name);
    if (n < 0 || n >= r.frame_count()) throw UsageError(std::string("edit: ") + name + " is outside the recording");
    return n;
}

}  // namespace

std::string state_json(const ReviewSession& r, const ViewOptions& options) {
    const std::string kinds = group_kinds(r, options.min_video_groups);
    // One character per group: '-' when there is no drop, else the drop's position as a digit, so
    // a drop at position 3 gives '3'.
    std::string drops(kinds.size(), '-');
    for (int g = 0; g < r.group_count(); ++g) {
        const int p = group_drop_position(r, g);
        if (p >= 0) drops[static_cast<std::size_t>(g)] = static_cast<char>('0' + p);
    }
    json suspects = json::array();
    for (const SuspectList& list : suspect_lists(r, kinds))
        suspects.push_back({{"id", list.id}, {"title", list.title}, {"groups", list.groups}});
    const Y4mHeader& h = r.session().header();
    json j = {{"input", r.session().input_name()},
              {"edits_path", r.edits_path()},
              {"frames", r.frame_count()},
              {"groups", r.group_count()},
              {"fps", h.frames_per_second()},
              {"width", r.session().host().geometry().w},
              {"height", r.session().host().geometry().h},
              {"kinds", kinds},
              {"drops", drops},
              {"suspects", suspects},
              {"edits", edits_json(r.edits())},
              {"settings", settings_json(r)},
              {"can_undo", r.history().can_undo()},
              {"can_redo", r.history().can_redo()},
              {"unsaved", r.history().unsaved()}};
    return j.dump();
}

std::string group_json(const ReviewSession& r, int g) {
    if (g < 0 || g >= r.group_count()) throw UsageError("group " + std::to_string(g) + " is outside the recording");
    json frames = json::array();
    // Frames 5g-1 to 5g+5, clamped to the recording: with 12 frames, group 0 gives 0 to 5 and
    // group 2 gives 9 to 11.
    for (int n = std::max(5 * g - 1, 0); n <= std::min(5 * g + 5, r.frame_count() - 1); ++n)
        frames.push_back(frame_json(r, n));
    const FILTER* fp = r.session().filter();
    json j = {
        {"group", g},
        {"first", 5 * g},
        {"without_repeat", r.group(g).without_repeat},
        {"drop", group_drop_position(r, g)},
        {"frames", frames},
        {"levels",
         {{"mse_same", fp->track[mse_same]}, {"mse_diff", fp->track[mse_diff]}, {"ssim_diff", fp->track[ssim_diff]}}}};
    return j.dump();
}

ReviewEdits edited(const ReviewSession& r, const std::string& body) {
    json request;
    try {
        request = json::parse(body);
    } catch (const json::exception&) {
        throw UsageError("edit: not JSON");
    }
    if (!request.is_object()) throw UsageError("edit: not a JSON object");
    // Starts from a copy of the current edits, so the result is the whole next edit set for the
    // history to push.
    ReviewEdits next = r.edits();
    const std::string op = field<std::string>(request, "op");
    if (op == "drop") {  // the drop of a group moved to a frame of it, or back to the filter's (-1)
        const int g = field<int>(request, "group");
        const int position = field<int>(request, "position");
        if (g < 0 || g >= r.group_count()) throw UsageError("edit: group outside the recording");
        // The last group may be short, so 5g + position must still fall inside the recording.
        if (position < -1 || position > 4 || 5 * g + position >= r.frame_count())
            throw UsageError("edit: position outside the group");
        // All five positions are cleared first, so the page leaves at most one drop per group. g =
        // 4 with position 2 marks frame 22, and position -1 leaves the filter's own drop.
        for (int p = 0; p < 5; ++p) next.drops.erase(5 * g + p);
        if (position >= 0) next.drops[5 * g + position] = "page";
    } else if (op == "force") {
        const int first = frame_field(r, request, "first");
        const int last = frame_field(r, request, "last");
        const std::string kind = field<std::string>(request, "kind");
        if (last < first) throw UsageError("edit: last before first");
        if (kind != "film" && kind != "video") throw UsageError("edit: kind is film or video");
        // Each request appends a new span; spans are not merged with earlier ones.
        next.forced.push_back({{first, last, kind == "film" ? ForcedKind::film : ForcedKind::video, ""}, "page"});
    } else if (op == "match") {
        const int n = frame_field(r, request, "frame");
        const std::string letter = field<std::string>(request, "letter");
        if (letter == "auto")
            next.matches.erase(n);
        else if (letter == "c" || letter == "p" || letter == "n" || letter == "r")
            next.matches[n] = {letter[0], "page"};
        else
            throw UsageError("edit: letter is c, p, n, r or auto");
    } else if (op == "set") {
        const std::string id = field<std::string>(request, "id");
        const int value = field<int>(request, "value");
        // The value goes through the same text parser as a setting line, so an unknown id or value
        // is rejected there.
        const SettingChange change = parse_setting(id + "=" + std::to_string(value));
        next.settings[change.id] = {change, "page"};
    } else {
        throw UsageError("edit: unknown op");
    }
    return next;
}
