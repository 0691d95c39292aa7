#include "inspect/review_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/command_options.h"
#include "inspect/host_thread_jobs.h"
#include "inspect/picture_cache.h"
#include "inspect/review_page.h"
#include "media/interrupt.h"
#include "media/media_error.h"
#include "output/png_writer.h"

namespace {

// Limit on request bodies, given to the server in routes(); only the edit body is read, and it is
// small JSON.
constexpr std::size_t MAX_REQUEST_BODY = 64 * 1024;
constexpr int PNG_LEVEL = 1;  // fast: the pictures go to a browser on this machine
// Encoded pictures kept: at 1440x1080 a group of the group view takes some
// 250 KB, a picture at full size for the zoom some MB.
constexpr std::size_t PICTURE_CACHE_BYTES = 64u << 20;
// Groups a group's request may name as the ones the page may show next.
constexpr std::size_t MAX_NEAR_GROUPS = 8;

// A whole number of a query parameter, else UsageError.
int int_param(const httplib::Request& req, const char* name) {
    // Reading a missing parameter would give an empty string, so a missing one is told apart from
    // a malformed one here.
    if (!req.has_param(name)) throw UsageError(std::string("no parameter ") + name);
    const std::string text = req.get_param_value(name);
    // Only digits are accepted, so a sign makes "-1" a usage error. Nine digits at most keep the
    // value at or below 999999999, so stoi cannot overflow an int.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(std::string("parameter ") + name + " is no number");
    return std::stoi(text);
}

// The groups of a comma-separated parameter, those inside the recording,
// at most MAX_NEAR_GROUPS.
std::vector<int> groups_param(const httplib::Request& req, const char* name, int group_count) {
    std::vector<int> groups;
    const std::string text = req.has_param(name) ? req.get_param_value(name) : "";
    if (text.empty()) return groups;
    std::size_t start = 0;
    // The test `start <= size` lets a trailing comma yield one more, empty item, so "3,4," throws.
    // With "2,3": the first item is "2", the next comma search gives npos, which is clamped to 3,
    // so the second item is "3", and start becomes 4, which ends the loop.
    while (start <= text.size() && groups.size() < MAX_NEAR_GROUPS) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        // Every item read is checked, but once eight groups are kept the rest of the list is never
        // read.
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError(std::string("parameter ") + name + " is a list of groups");
        const int g = std::stoi(item);
        // Groups past the recording are left out without an error, and they do not count toward
        // the eight.
        if (g < group_count) groups.push_back(g);
        start = end + 1;
    }
    return groups;
}

// The bytes sit behind a shared pointer to const, so the cache and the answer being sent can hold
// the same buffer.
EncodedPicture encoded_png(int n, const RgbPicture& picture) {
    return std::make_shared<const std::vector<std::uint8_t>>(
        png_rgb_bytes("frame " + std::to_string(n), picture.rgb.data(), picture.w, picture.h, PNG_LEVEL));
}

void set_safety_headers(httplib::Response& res) {
    // The page's pictures change with every edit, so the browser must not keep its own copies. The
    // content policy lets the page load images and fetch only from this server, and run only its
    // own inline script and style.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src 'self'; connect-src 'self'; script-src 'unsafe-inline'; "
                   "style-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    // The message goes through JSON string encoding, so quotes or control characters in it still
    // give a valid body.
    res.set_content("{\"error\":" + nlohmann::json(message).dump() + "}", "application/json");
}

}  // namespace

// Reads 16 bytes and retries short reads. It fails when the file cannot be opened or ends early.
// Each byte becomes two lowercase hex digits, giving 32 characters.
std::string random_token() {
    unsigned char bytes[16];
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (fd >= 0 && got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (got != sizeof bytes) throw MediaError("/dev/urandom: cannot read the review's token");
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

bool host_header_allowed(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool token_matches(const std::string& given, const std::string& token) {
    // Only the length can be learned from timing: every byte is XORed and ORed into `diff`, with
    // no early exit.
    if (given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

struct ReviewServer::Impl {
    ReviewSession& review;
    ViewOptions options;
    std::string token;
    int port = 0;
    httplib::Server server;
    HostThreadJobs jobs;
    ReviewPictures pictures;
    // Holds encoded PNGs up to PICTURE_CACHE_BYTES; the frame route and the background preparation
    // both use it.
    PictureCache cache{PICTURE_CACHE_BYTES};
    std::thread listener;

    // The token is made once per server and never changes; `port` stays 0 until the constructor
    // binds.
    Impl(ReviewSession& r, ViewOptions o) : review(r), options(o), token(random_token()), pictures(r.session()) {}

    // Runs before any route. Returning Handled ends the request with the 403 written here, and
    // Unhandled lets the route run. The Host test comes before the token test.
    httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
        set_safety_headers(res);
        if (!host_header_allowed(req.get_header_value("Host"), port)) {
            answer_error(res, 403, "this server answers only to 127.0.0.1:" + std::to_string(port));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_matches(req.get_param_value("t"), token)) {
            answer_error(res, 403, "no or wrong token: open the address varnelo inspect printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Runs `work` on the host's thread and answers with its JSON.
    void answer_json(httplib::Response& res, const std::function<std::string()>& work) {
        std::string body;
        // `body` is captured by reference and read once `jobs.run` returns, so the JSON is built
        // on the host's thread while this HTTP thread waits.
        jobs.run([&] { body = work(); });
        res.set_content(body, "application/json");
    }

    // The matched pictures of `groups` (their five frames and one each side)
    // made and kept while no request waits: the group asked for first, which
    // the page asks for at once, then those it may show next.
    void prepare_in_background(const std::vector<int>& groups, int scale) {
        std::deque<std::function<void()>> steps;
        for (int g : groups)
            for (int n = std::max(5 * g - 1, 0); n <= 5 * g + 5; ++n)
                steps.push_back([this, n, scale] {
                    const PictureKey key{n, PictureView::matched, scale};
                    if (n >= review.frame_count() || cache.contains(key)) return;
                    // The generation is taken before the picture is read, so insert receives the
                    // generation from before any edit that clears the cache in between.
                    const std::uint64_t generation = cache.generation();
                    cache.insert(key, encoded_png(n, pictures.picture(n, key.view, scale)), generation);
                });
        jobs.offer_background(std::move(steps));
    }

    // Runs an edit on the host's thread: the pictures made before it may
    // show what the edit changes (a field match), so none is kept.
    void answer_edit(httplib::Response& res, const std::function<std::string()>& work) {
        jobs.offer_background({});
        answer_json(res, [&] {
            // Both resets run on the host's thread just before the edit, inside the same job, so
            // no picture read runs between them and the edit.
            cache.clear();
            pictures.reading_moved();
            return work();
        });
    }

    void routes() {
        server.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return check(req, res); });
        // Maps failures to status codes: a malformed request gives 400, HostThreadJobs closing
        // gives 503, and anything else gives 500.
        server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const UsageError& e) {
                answer_error(res, 400, e.what());
            } catch (const HostThreadJobs::Closed& e) {
                answer_error(res, 503, e.what());
            } catch (const std::exception& e) {
                answer_error(res, 500, e.what());
            } catch (...) {
                answer_error(res, 500, "unknown error");
            }
        });
        server.set_payload_max_length(MAX_REQUEST_BODY);
        // The page is fixed text, so it needs no job on the host's thread.
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(review_page_html(), "text/html; charset=utf-8");
        });
        server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            answer_json(res, [&] { return state_json(review, options); });
        });
        server.Get("/api/group", [this](const httplib::Request& req, httplib::Response& res) {
            const int g = int_param(req, "g");
            // Scale is optional here, and 0 means the pictures are not prepared. Negative values
            // cannot pass int_param.
            const int scale = req.has_param("scale") ? int_param(req, "scale") : 0;
            if (scale > 8) throw UsageError("scale is 1 to 8");
            std::vector<int> near;
            // Both calls need the review's group count, so they run on the host's thread.
            // group_json throws for a g outside the recording before `near` is filled.
            answer_json(res, [&] {
                std::string body = group_json(review, g);
                near = groups_param(req, "near", review.group_count());
                return body;
            });
            if (scale > 0) {
                // The group asked for goes first, so its pictures are prepared before those of the
                // groups the page may show next.
                near.insert(near.begin(), g);
                prepare_in_background(near, scale);
            }
        });
        server.Get("/frame.png", [this](const httplib::Request& req, httplib::Response& res) {
            PictureKey key;
            key.frame = int_param(req, "n");
            const std::optional<PictureView> view =
                picture_view_named(req.has_param("view") ? req.get_param_value("view") : "matched");
            if (!view) throw UsageError("view is matched, source or fields");
            key.view = *view;
            // Scale defaults to 1 (full size). The frame's upper bound is checked on the host's
            // thread, where the frame count is read.
            key.scale = req.has_param("scale") ? int_param(req, "scale") : 1;
            if (key.scale < 1 || key.scale > 8) throw UsageError("scale is 1 to 8");
            // Two requests for the same key can both miss and both make the picture.
            EncodedPicture png = cache.find(key);
            if (!png) {
                RgbPicture picture;
                std::uint64_t generation = 0;
                jobs.run([&] {
                    if (key.frame >= review.frame_count()) throw UsageError("frame outside the recording");
                    generation = cache.generation();
                    picture = pictures.picture(key.frame, key.view, key.scale);
                });
                png = encoded_png(key.frame, picture);  // on this thread: the host's goes on meanwhile
                cache.insert(key, png, generation);
            }
            res.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
        });
        // The pair is [first, last] of the groups decided again. apply returns {group_count, -1}
        // when an edit reaches no frame, and that pair is sent as it is.
        const auto changed = [this](std::pair<int, int> groups) {
            return "{\"groups\":[" + std::to_string(groups.first) + "," + std::to_string(groups.second) +
                   "],\"state\":" + state_json(review, options) + "}";
        };
        server.Post("/api/edit", [this, changed](const httplib::Request& req, httplib::Response& res) {
            // edited builds the whole next edit set from the current one and the body; a malformed
            // body throws UsageError from inside the job.
            answer_edit(res, [&] { return changed(review.edit(edited(review, req.body))); });
        });
        server.Post("/api/undo", [this, changed](const httplib::Request&, httplib::Response& res) {
            answer_edit(res, [&] { return changed(review.undo()); });
        });
        server.Post("/api/redo", [this, changed](const httplib::Request&, httplib::Response& res) {
            answer_edit(res, [&] { return changed(review.redo()); });
        });
        // A save changes no decision, so the cache is kept.
        server.Post("/api/save", [this](const httplib::Request&, httplib::Response& res) {
            answer_json(res, [&] {
                review.save();
                return state_json(review, options);
            });
        });
    }
};

ReviewServer::ReviewServer(ReviewSession& review, int port, ViewOptions options)
    : impl_(std::make_unique<Impl>(review, options)) {
    // Routes are set before binding, so no request can arrive unrouted. bind_to_any_port returns
    // the chosen port, or a negative value on failure. bind_to_port returns whether it succeeded,
    // and on failure port stays 0.
    impl_->routes();
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
        impl_->port = port;
    }
    if (impl_->port <= 0)
        throw MediaError("inspect: cannot listen on 127.0.0.1" + (port ? ":" + std::to_string(port) : std::string()));
}

ReviewServer::~ReviewServer() {
    // Covers a server destroyed without serve(), or one left by an exception. After serve()
    // returns, the listener is already joined and not joinable.
    impl_->server.stop();
    if (impl_->listener.joinable()) impl_->listener.join();
}

int ReviewServer::port() const { return impl_->port; }

std::string ReviewServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?t=" + impl_->token;
}

void ReviewServer::serve() {
    // The listener runs on its own thread because the calling thread must run jobs.serve();
    // stopping the server is what lets listen_after_bind return so the join can finish.
    impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
    impl_->jobs.serve();
    impl_->server.stop();
    impl_->listener.join();
}
