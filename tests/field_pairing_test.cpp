// Soft pulldown played out: the fields MPEG-2 headers say each picture
// shows, and the frames their pairs make.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/field_pairing.h"
#include "input/mpeg2_headers.h"
#include "input/pulldown_repeats.h"

namespace {

std::vector<int> flat(const std::vector<FramePictures>& frames) {
    std::vector<int> v;
    for (const FramePictures& f : frames) {
        v.push_back(f.top);
        v.push_back(f.bottom);
    }
    return v;
}

TEST(FieldPairing, FramesAreThePairsOfFieldsAsDisplayed) {
    const PictureFields t2{2, true}, b2{2, false}, t3{3, true}, b3{3, false}, t1{1, true}, b1{1, false};
    struct Case {
        const char* what;
        std::vector<PictureFields> pictures;
        std::vector<int> top_bottom;  // of every frame
    } cases[] = {
        {"whole pictures", {t2, t2, b2}, {0, 0, 1, 1, 2, 2}},
        // A B C D flagged 3 2 3 2: At Ab At | Bb Bt | Cb Ct Cb | Dt Db.
        {"2:3 pulldown", {t3, b2, b3, t2}, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
        {"pulldown starting bottom first", {b3, t2, t3, b2}, {0, 0, 1, 0, 2, 1, 2, 2, 3, 3}},
        {"field pictures in pairs", {t1, b1, b1, t1}, {0, 1, 3, 2}},
        // Two top fields in a row (an edit): the first stands as its whole picture.
        {"broken parity", {t3, t2}, {0, 0, 0, 0, 1, 1}},
        {"a field left at the end is dropped", {t3}, {0, 0}},
        {"a lone field is all there is", {t1}, {0, 0}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flat(pair_fields(c.pictures)), c.top_bottom);
    }
    EXPECT_TRUE(pictures_are_frames({t2, b2}));
    EXPECT_FALSE(pictures_are_frames({t2, t3}));
}

std::vector<PictureFields> times(int count, const std::vector<PictureFields>& pattern) {
    std::vector<PictureFields> all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), pattern.begin(), pattern.end());
    return all;
}

// The frames whose kept field repeats the picture of the frame before, as
// far as they keep one repeat in five frames.
TEST(PulldownRepeats, FlaggedRepeatsInTheFilmsCadenceAreTrustedOthersLeftToThePictures) {
    const PictureFields t2{2, true}, b2{2, false}, t3{3, true}, b3{3, false};
    const std::vector<PictureFields> soft = {t3, b2, b3, t2}, soft_bottom = {b3, t2, t3, b2};
    struct Case {
        const char* what;
        std::vector<PictureFields> pictures;
        int kept_parity;
        std::vector<int> repeats;
        int left_to_pictures;
    } cases[] = {
        // A A | A B | B C | C C | D D: the second frame keeps A's top field again.
        {"2:3 pulldown", times(3, soft), 0, {1, 6, 11}, 0},
        {"2:3 pulldown, bottom first", times(2, soft_bottom), 1, {1, 6}, 0},
        // Kept bottom fields: A B C C D, the fourth frame repeats.
        {"the other field kept", times(2, soft), 1, {3, 8}, 0},
        {"hard telecine: whole pictures", times(8, {t2}), 0, {}, 0},
        {"a soft stretch, then whole pictures",
         [&] {
             std::vector<PictureFields> p = soft;
             const std::vector<PictureFields> hard = times(6, {t2});
             p.insert(p.end(), hard.begin(), hard.end());
             return p;
         }(),
         0,
         {1},
         0},
        // Every picture repeats its first field: 0 0 1 1 2 2 3, repeats two apart.
        {"every first field repeated", times(4, {t3}), 0, {}, 3},
        // Pulldown spliced after a picture and a half: 0 0 1 2 3 4 4 5 6 6 7 8 9,
        // the repeat after the splice three frames after the one before it.
        {"a splice in the cadence",
         [&] {
             std::vector<PictureFields> p = soft;
             p.insert(p.end(), {t3, b2});
             p.insert(p.end(), soft.begin(), soft.end());
             return p;
         }(),
         0,
         {1},
         2},
        {"nothing", {}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PulldownRepeats r = pulldown_repeats(pair_fields(c.pictures), c.kept_parity);
        EXPECT_EQ(r.frames, c.repeats);
        EXPECT_EQ(r.left_to_pictures, c.left_to_pictures);
    }
}

// Bytes of an MPEG-2 packet made of headers.
struct Mpeg2Bytes {
    std::vector<std::uint8_t> bytes;
    void start(std::uint8_t code) { bytes.insert(bytes.end(), {0, 0, 1, code}); }
    void sequence_extension(bool progressive) {
        start(0xB5);
        bytes.insert(bytes.end(), {0x14, std::uint8_t(0x82 | (progressive ? 0x08 : 0)), 0, 0x01, 0, 0});
    }
    void gop(bool closed) {
        start(0xB8);
        bytes.insert(bytes.end(), {0, 0x08, 0, std::uint8_t(closed ? 0x40 : 0)});
    }
    void picture(int temporal_reference, int structure, bool top_first, bool repeat) {
        start(0x00);
        bytes.insert(bytes.end(), {std::uint8_t(temporal_reference >> 2),
                                   std::uint8_t((temporal_reference & 3) << 6 | 0x08), 0xFF, 0xF8});
        start(0xB5);
        bytes.insert(bytes.end(), {0x8F, 0xFF, std::uint8_t(0xF0 | structure),
                                   std::uint8_t((top_first ? 0x80 : 0) | 0x40 | (repeat ? 0x02 : 0)), 0x80});
        start(0x01);  // a slice
        bytes.insert(bytes.end(), {0x12, 0x34, 0x56});
    }
};

TEST(Mpeg2Headers, FieldsOrderAndGopOfAPacket) {
    struct Case {
        const char* what;
        bool progressive_sequence;
        Mpeg2Bytes packet;
        int fields;
        bool top_first;
        int temporal_reference;
        bool closed_gop;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, bool progressive, int fields, bool top_first, int tr, bool closed, auto build) {
        Case c{what, progressive, {}, fields, top_first, tr, closed};
        build(c.packet);
        cases.push_back(c);
    };
    add("frame picture", false, 2, true, 5, false, [](Mpeg2Bytes& b) { b.picture(5, 3, true, false); });
    add("repeated first field, bottom first", false, 3, false, 700, false,
        [](Mpeg2Bytes& b) { b.picture(700, 3, false, true); });
    add("field pair in one packet", false, 2, false, 1, false, [](Mpeg2Bytes& b) {
        b.picture(1, 2, false, false);
        b.picture(1, 1, false, false);
    });
    add("closed GOP before an I-frame", false, 2, true, 0, true, [](Mpeg2Bytes& b) {
        b.gop(true);
        b.picture(0, 3, true, false);
    });
    add("open GOP", false, 2, true, 2, false, [](Mpeg2Bytes& b) {
        b.gop(false);
        b.picture(2, 3, true, false);
    });
    add("progressive sequence shows a frame three times", true, 6, true, 0, false,
        [](Mpeg2Bytes& b) { b.picture(0, 3, true, true); });
    add("progressive sequence: a frame twice", true, 4, true, 0, false,
        [](Mpeg2Bytes& b) { b.picture(0, 3, false, true); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool progressive = c.progressive_sequence;
        const Mpeg2Packet m = scan_mpeg2_packet(c.packet.bytes.data(), c.packet.bytes.size(), progressive);
        EXPECT_TRUE(m.found);
        EXPECT_EQ(m.fields, c.fields);
        EXPECT_EQ(m.top_first, c.top_first);
        EXPECT_EQ(m.temporal_reference, c.temporal_reference);
        EXPECT_EQ(m.closed_gop, c.closed_gop);
    }
}

TEST(Mpeg2Headers, TheSequenceExtensionCarriesOverAndShortDataIsNotOverrun) {
    Mpeg2Bytes header;
    header.sequence_extension(true);
    bool progressive = false;
    scan_mpeg2_packet(header.bytes.data(), header.bytes.size(), progressive);
    EXPECT_TRUE(progressive);
    Mpeg2Bytes next;
    next.picture(0, 3, true, true);
    EXPECT_EQ(scan_mpeg2_packet(next.bytes.data(), next.bytes.size(), progressive).fields, 6);

    // Every cut of a packet reads only what it is given (the sanitizer build
    // checks the bounds); a picture coding extension cut short is not read.
    progressive = false;
    for (std::size_t size = 0; size <= next.bytes.size(); ++size) {
        std::vector<std::uint8_t> cut(next.bytes.begin(), next.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const Mpeg2Packet m = scan_mpeg2_packet(cut.data(), cut.size(), progressive);
        EXPECT_EQ(m.fields, size >= 17 ? 3 : 2) << size;
    }
    const Mpeg2Packet none = scan_mpeg2_packet(nullptr, 0, progressive);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.fields, 2);
}

}  // namespace
