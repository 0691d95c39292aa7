// The review page's server: HTTP on the loopback address only, every request
// carrying the token printed with the address, its Host the address itself
// (so that a page elsewhere, or a name rebound to this machine, cannot talk
// to it).  It serves the page from the binary, the state, groups, frames as
// PNG, and takes edits, undo, redo and save.  Malformed requests get an
// error answer.  The filter is used only on the host's thread (serve()).
#pragma once

#include <memory>
#include <string>

#include "inspect/review_session.h"
#include "inspect/review_views.h"

// 32 hex digits from /dev/urandom.  Throws MediaError when it cannot be read.
std::string random_token();

// Whether a request's Host header names this server: "127.0.0.1:PORT" or
// "localhost:PORT".
bool host_header_allowed(const std::string& host, int port);
// Compares in a time that does not depend on where they first differ.
bool token_matches(const std::string& given, const std::string& token);

class ReviewServer {
public:
    // Listens on 127.0.0.1:port (0: a free port).  Throws MediaError when
    // the port cannot be had.
    ReviewServer(ReviewSession& review, int port, ViewOptions options);
    ~ReviewServer();
    ReviewServer(const ReviewServer&) = delete;
    ReviewServer& operator=(const ReviewServer&) = delete;

    int port() const;
    // http://127.0.0.1:PORT/?t=TOKEN
    std::string address() const;
    // Answers requests until an interrupt is requested; on the host's thread.
    void serve();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
