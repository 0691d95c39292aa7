// varnelo inspect's server, driven over HTTP as a browser would: the token
// and the Host header checked on every request, malformed requests answered
// with an error and the server still there, an edit redecided and saved,
// and Ctrl-C keeping unsaved edits beside the edits file.
#ifdef VARNELO_HAVE_CLI

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <string>

#include "inspect/review_server.h"
#include "tests/command_support.h"
#include "tests/media_test_support.h"
#include "tests/process_support.h"
#include "tests/review_support.h"

namespace {

// Gives -1 when no answer came at all, so a dropped connection fails the comparison with any
// expected status instead of dereferencing an empty result.
int status_of(const httplib::Result& result) { return result ? result->status : -1; }

TEST(InspectServer, EveryRequestNeedsTheTokenAndThisServersHost) {
    RunningReview review;
    ASSERT_GT(review.port, 0);
    // The token's length is fixed at 32, so the all-zero case tests the token's content and the
    // 31-character prefix tests its length.
    EXPECT_EQ(review.token.size(), 32u);
    const std::string own = "127.0.0.1:" + std::to_string(review.port);
    struct Case {
        std::string path, host;
        int status;
    } cases[] = {
        {review.with_token("/"), "", 200},
        {review.with_token("/"), "localhost:" + std::to_string(review.port), 200},
        {"/", "", 403},
        {"/?t=" + std::string(32, '0'), "", 403},
        {"/?t=" + review.token.substr(0, 31), "", 403},
        {review.with_token("/api/state"), "evil.example:" + std::to_string(review.port), 403},
        {review.with_token("/api/state"), "127.0.0.1:" + std::to_string(review.port + 1), 403},
        {review.with_token("/api/state"), "127.0.0.1", 403},
        {"/frame.png?n=3", own, 403},
        {review.with_token("/api/state"), own, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(status_of(review.get(c.path, c.host)), c.status) << c.path << " " << c.host;
    const httplib::Result page = review.get(review.with_token("/"));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<title>varnelo inspect</title>"), std::string::npos);
    // The page is served with a Content-Security-Policy that starts from default-src 'none'.
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    // With nothing edited, Ctrl-C ends the server with exit status 0.
    review.run->send(SIGINT);
    EXPECT_EQ(review.run->finish().status, 0);
}

// Bad parameters in the query or the body get 400 and unknown paths get 404, and afterwards the
// same server still answers.
TEST(InspectServer, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
    RunningReview review;
    ASSERT_GT(review.port, 0);
    struct Case {
        std::string path;
        int status;
    } gets[] = {
        {"/api/group?g=abc", 400},
        {"/api/group?g=99999", 400},
        {"/api/group", 400},
        {"/api/group?g=-1", 400},
        {"/api/group?g=1&scale=4&near=2,x", 400},
        {"/api/group?g=1&scale=4&near=2,,3", 400},
        {"/api/group?g=1&scale=4&near=-2", 400},
        {"/api/group?g=1&scale=99&near=2", 400},
        {"/api/group?g=1&scale=4&near=2,99999,0,1,2,3,4,5,6,7,8,9,10,11", 200},
        {"/frame.png?n=60", 400},
        {"/frame.png?n=5&view=../../etc/passwd", 400},
        {"/frame.png?n=5&scale=99", 400},
        {"/nosuch", 404},
        {"/../../etc/passwd", 404},
    };
    // The near list accepts neighbours out of range, as the 99999 case shows with its 200, but it
    // refuses bad syntax such as an empty item, a letter or a minus sign.
    for (const Case& c : gets) EXPECT_EQ(status_of(review.get(review.with_token(c.path))), c.status) << c.path;
    const std::string bodies[] = {
        "not json",
        "[1,2]",
        "{}",
        R"({"op":"drop","group":2,"position":9})",
        R"({"op":"drop","group":"2","position":1})",
        R"({"op":"force","first":50,"last":70,"kind":"video"})",
        R"({"op":"force","first":5,"last":9,"kind":"opera"})",
        R"({"op":"match","frame":3,"letter":"q"})",
        R"({"op":"set","id":"mse_same","value":999})",
        R"({"op":"explode"})",
    };
    // Each body breaks a rule of /api/edit: it is not JSON or not an object, has no op or an
    // unknown one, has a field of the wrong type, or has a value out of range or unknown.
    for (const std::string& body : bodies) EXPECT_EQ(status_of(review.post("/api/edit", body)), 400) << body;
    // Bytes that are no HTTP at all, on a socket of their own.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the fields left unset in the socket address are zero.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(review.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The explicit length keeps the bytes after the embedded \x00, which the C-string constructor
    // would stop at.
    const std::string garbage = std::string("\x16\x03\x01\x02\x00GET /\r\n\xff\xfe\r\n\r\n", 17);
    // MSG_NOSIGNAL makes a send to a connection the server has already closed fail with an error
    // instead of raising SIGPIPE in the test process.
    EXPECT_GT(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL), 0);
    char answer[256];
    (void)::recv(fd, answer, sizeof answer, 0);
    ::close(fd);

    // A PNG answer after the garbage shows that the server survived the bad connection.
    const httplib::Result png = review.get(review.with_token("/frame.png?n=5&view=fields"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    EXPECT_EQ(png->body.substr(0, 4), "\x89PNG");
    review.run->send(SIGINT);
    const CommandRun end = review.run->finish();
    EXPECT_EQ(end.status, 0) << describe(end);
    // No edit was accepted, so no aside file with "~" appended to its name may appear.
    EXPECT_FALSE(std::filesystem::exists(review.edits + "~")) << "nothing was edited";
}

TEST(InspectServer, AnEditIsDecidedAgainSavedAndKeptAsideAtCtrlC) {
    RunningReview review;
    ASSERT_GT(review.port, 0);
    // The clip repeats position 3 of every group: group 2 drops frame 12 or 13.
    const httplib::Result before = review.get(review.with_token("/api/group?g=2"));
    ASSERT_TRUE(before);
    // Checks that the group does not already drop position 1, so the change made by the edit below
    // can be seen.
    EXPECT_NE(nlohmann::json::parse(before->body)["drop"], 1);
    const httplib::Result edit = review.post("/api/edit", R"({"op":"drop","group":2,"position":1})");
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->status, 200) << edit->body;
    const nlohmann::json changed = nlohmann::json::parse(edit->body);
    // The answer lists a range of groups whose decision may have changed, and that range must
    // include group 2.
    EXPECT_LE(changed["groups"][0].get<int>(), 2);
    EXPECT_GE(changed["groups"][1].get<int>(), 2);
    // The drops string holds one character per group, so index 2 is group 2's chosen position.
    EXPECT_EQ(changed["state"]["drops"].get<std::string>()[2], '1');
    EXPECT_TRUE(changed["state"]["unsaved"].get<bool>());
    const nlohmann::json group = nlohmann::json::parse(review.get(review.with_token("/api/group?g=2"))->body);
    EXPECT_EQ(group["drop"], 1);

    ASSERT_EQ(status_of(review.post("/api/save", "")), 200);
    // The saved line reads "drop 11", which fits five frames per group: 2 × 5 + 1 = 11.
    EXPECT_NE(read_bytes(review.edits).find("\ndrop 11\n"), std::string::npos) << read_bytes(review.edits);

    EXPECT_EQ(status_of(review.post("/api/edit", R"({"op":"force","first":30,"last":44,"kind":"video"})")), 200);
    EXPECT_EQ(status_of(review.post("/api/edit", R"({"op":"match","frame":7,"letter":"n"})")), 200);
    // The undo takes back only the last edit, the match; the force of frames 30-44 stays and is
    // not yet saved.
    EXPECT_EQ(status_of(review.post("/api/undo", "")), 200);  // the match undone
    review.run->send(SIGINT);
    const CommandRun end = review.run->finish();
    EXPECT_EQ(end.status, 0) << describe(end);
    // The message at Ctrl-C names only the edits made since the save.
    EXPECT_NE(end.err.find("unsaved edits (video 30-44) saved to " + review.edits + "~"), std::string::npos)
        << describe(end);
    // The aside file holds the saved drop together with the unsaved force, but not the match that
    // was undone.
    const std::string aside = read_bytes(review.edits + "~");
    EXPECT_NE(aside.find("drop 11\n"), std::string::npos) << aside;
    EXPECT_NE(aside.find("video 30-44\n"), std::string::npos) << aside;
    EXPECT_EQ(aside.find("match 7"), std::string::npos) << aside;
    // Ctrl-C writes the aside file and leaves the edits file as it was at the save.
    EXPECT_EQ(read_bytes(review.edits).find("video"), std::string::npos) << "the saved file stays as saved";
}

// The checks are exact: a missing, longer or different port, an uppercase name, IPv6 or a longer
// host name is refused, and so is a prefix of the token or an empty token.
TEST(InspectServer, TokensAndHostsAreCheckedExactly) {
    EXPECT_TRUE(host_header_allowed("127.0.0.1:8080", 8080));
    EXPECT_TRUE(host_header_allowed("localhost:8080", 8080));
    for (const char* host : {"127.0.0.1", "127.0.0.1:80801", "127.0.0.1:8081", "LOCALHOST:8080", "[::1]:8080",
                             "evil.example:8080", "127.0.0.1:8080.evil.example", ""})
        EXPECT_FALSE(host_header_allowed(host, 8080)) << host;
    const std::string a = random_token(), b = random_token();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(token_matches(a, a));
    EXPECT_FALSE(token_matches(b, a));
    EXPECT_FALSE(token_matches(a.substr(0, 31), a));
    EXPECT_FALSE(token_matches("", a));
}

}  // namespace

#endif
