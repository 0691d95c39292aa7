// The decisions and the output of `varnelo decimate` on fixed telecined
// clips, compared byte for byte with logs and output checksums kept under
// tests/fixtures/decimate/.  Any change to the pipeline around the filter
// (reading, conversion, the interlace remover, the frame hand-over, threads,
// writing) must leave every one of them as it is.
//
// The clips are made here from integers only: film pictures of a panned
// texture with bars moving across it, telecined so that in every five
// frames one repeats its neighbour and one mixes the fields of two pictures
// (a combed frame for the interlace remover), a still stretch, a cut that
// moves the cadence, and a little noise per frame.
//
// VARNELO_WRITE_FIXTURES=1 rewrites the fixture files from the current
// program instead of comparing; do that only for an intended change of the
// decisions or of the output.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/hash_mix.h"
#include "fieldmatch/deinterlace.h"
#include "media/yc_convert.h"
#include "output/y4m_writer.h"
#include "tests/command_support.h"

namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "decimate";

struct ClipSpec {
    const char* name;
    const char* colour_tag;  // Y4M C tag
    int width, height, frames;
};

// Luma (8-bit code) of film picture p of a scene at (x, y): a texture of
// blocks and stripes, panned by the picture number, with a bright and a dark
// bar crossing it fast.
int film_luma(int scene, int p, int x, int y) {
    const int u = scene == 0 ? x + 3 * p : x;
    const int v = scene == 0 ? y : y + 2 * p;
    const int block =
        static_cast<int>(hash_mix(static_cast<std::uint32_t>((u >> 3) * 7919 + (v >> 3) * 104729 + scene)) & 63);
    const int stripe = ((u * 5 + v * 3) >> 2) & 31;
    int value = 50 + block + 2 * stripe;
    const int bar_x = (p * 13) % 400 - 40;
    if (x >= bar_x && x < bar_x + 24 && y > 20 && y < 80) value = 220;
    const int dark_x = 300 - (p * 11) % 400;
    if (x >= dark_x && x < dark_x + 30 && y > 50 && y < 110) value = 24;
    return value;
}

int film_chroma(int scene, int p, int x, int y, int plane) {
    const int u = scene == 0 ? x + 3 * p : x;
    const int v = scene == 0 ? y : y + 2 * p;
    return 128 + (((u >> 2) + (v >> 1) * (plane + 1) + 40 * scene) % 48) - 24;
}

// Film picture of each field of frame n: in every five frames the third
// repeats the second and the fourth mixes the top field of one picture with
// the bottom field of the next; a still stretch in the first scene and a cut
// to a second scene whose cadence starts one frame later.
struct FieldPictures {
    int scene, top, bottom;
};
FieldPictures field_pictures(int n, int frames) {
    static const int TOP[5] = {0, 1, 1, 2, 3};
    static const int BOTTOM[5] = {0, 1, 1, 3, 3};
    const int cut = frames * 3 / 5;
    const int still_first = frames / 4, still_last = frames / 4 + 9;
    const int scene = n >= cut ? 1 : 0;
    const int k = scene == 0 ? n : n - cut + 2;  // the cut moves the cadence
    FieldPictures f{scene, 4 * (k / 5) + TOP[k % 5], 4 * (k / 5) + BOTTOM[k % 5]};
    if (scene == 0 && n >= still_first && n <= still_last) f.top = f.bottom = 4 * (still_first / 5);
    return f;
}

// Samples of frame n: even luma rows from the top field's picture, odd rows
// from the bottom field's, chroma rows by the parity of their top luma row,
// and noise of up to one code.
std::vector<std::uint8_t> clip_frame(const Y4mHeader& header, int n, int frames) {
    const PlanarFormat& f = header.format;
    const FieldPictures fields = field_pictures(n, frames);
    std::vector<std::uint8_t> samples(f.frame_bytes());
    std::uint32_t noise = hash_mix(static_cast<std::uint32_t>(n) + 99u);
    auto put = [&](int plane, int x, int y, int code8) {
        noise = noise * 1664525u + 1013904223u;
        int code = code8 + static_cast<int>(noise >> 30) - 1;
        const std::size_t at =
            f.plane_offset(plane) + (static_cast<std::size_t>(y) * f.plane_width(plane) + x) * f.bytes_per_sample();
        if (f.bit_depth > 8) {
            code = code * 4 + static_cast<int>((noise >> 20) & 3);
            samples[at] = static_cast<std::uint8_t>(code);
            samples[at + 1] = static_cast<std::uint8_t>(code >> 8);
        } else {
            samples[at] = static_cast<std::uint8_t>(code);
        }
    };
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            put(0, x, y, film_luma(fields.scene, (y & 1) ? fields.bottom : fields.top, x, y));
    for (int plane = 1; plane < f.plane_count(); ++plane)
        for (int cy = 0; cy < f.plane_height(plane); ++cy)
            for (int cx = 0; cx < f.plane_width(plane); ++cx) {
                const int x = cx << f.chroma_shift_x(), y = cy << f.chroma_shift_y();
                const int p = (y & 1) || (f.chroma_shift_y() && (cy & 1)) ? fields.bottom : fields.top;
                put(plane, cx, cy, film_chroma(fields.scene, p, x, y, plane));
            }
    return samples;
}

Y4mHeader clip_header(const ClipSpec& spec) {
    Y4mHeader h;
    h.format.width = spec.width;
    h.format.height = spec.height;
    const std::string line = "YUV4MPEG2 W" + std::to_string(spec.width) + " H" + std::to_string(spec.height) +
                             " F30000:1001 It A1:1 C" + spec.colour_tag;
    return parse_y4m_header(line, spec.name);
}

void write_clip(const ClipSpec& spec, const std::string& path) {
    const Y4mHeader header = clip_header(spec);
    Y4mWriter out(path, header);
    for (int n = 0; n < spec.frames; ++n) out.write_frame(clip_frame(header, n, spec.frames).data());
    out.finish();
}

std::string fnv1a64(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Sets an environment variable for the commands run in its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

bool writing_fixtures() {
    const char* v = std::getenv("VARNELO_WRITE_FIXTURES");
    return v && std::string(v) == "1";
}

const ClipSpec CLIP_420{"clip420", "420jpeg", 360, 240, 120};
const ClipSpec CLIP_422P10{"clip422p10", "422p10", 203, 121, 50};
const ClipSpec CLIP_444{"clip444", "444", 150, 101, 40};
const ClipSpec CLIP_MONO{"clipmono", "mono", 131, 99, 40};

struct FixtureCase {
    const char* name;  // fixture files <name>.csv and <name>.fnv
    const ClipSpec* clip;
    std::vector<std::string> options;
    const char* threads;           // OMP_NUM_THREADS, null for the machine's default
    bool runtime_waiting = false;  // no wait policy set: the command chooses its own
};

class DecimateFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DecimateFixture, LogAndOutputMatchTheFixture) {
    const FixtureCase& c = GetParam();
    ScratchDir dir;
    const std::string input = dir.file("in.y4m"), output = dir.file("out.y4m"), log = dir.file("log.csv");
    write_clip(*c.clip, input);
    // The plug-in's own decisions with the settings given: not tuned first.
    std::vector<std::string> args = {"decimate", input, "-o", output, "--log", log, "--quiet", "--plugin-defaults"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CommandRun run;
    {
        ScopedEnv threads("OMP_NUM_THREADS", c.threads);
        std::optional<ScopedEnv> policy, spin;
        if (c.runtime_waiting) {
            policy.emplace("OMP_WAIT_POLICY", nullptr);
            spin.emplace("GOMP_SPINCOUNT", nullptr);
        }
        run = run_varnelo(args);
    }
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "");

    const std::string log_bytes = read_bytes(log);
    const std::string checksum = fnv1a64(read_bytes(output)) + "\n";
    const std::filesystem::path log_fixture = FIXTURES / (std::string(c.name) + ".csv");
    const std::filesystem::path sum_fixture = FIXTURES / (std::string(c.name) + ".fnv");
    if (writing_fixtures()) {
        std::filesystem::create_directories(FIXTURES);
        write_bytes(log_fixture.string(), log_bytes);
        write_bytes(sum_fixture.string(), checksum);
    }
    ASSERT_TRUE(std::filesystem::exists(log_fixture)) << log_fixture;
    const std::string expected_log = read_bytes(log_fixture.string());
    EXPECT_TRUE(log_bytes == expected_log) << "the decision log differs from " << log_fixture;
    if (log_bytes != expected_log) {
        // Name the first line that differs.
        std::istringstream got(log_bytes), want(expected_log);
        std::string a, b;
        for (int line = 1; std::getline(want, b); ++line) {
            if (!std::getline(got, a) || a != b) {
                ADD_FAILURE() << "line " << line << ": got '" << a << "', want '" << b << "'";
                break;
            }
        }
    }
    EXPECT_EQ(checksum, read_bytes(sum_fixture.string())) << "the output differs from the one of " << sum_fixture;
}

// The same clip under several thread counts shares its fixture: the team
// size must not change a decision or a sample.
INSTANTIATE_TEST_SUITE_P(
    Clips, DecimateFixture,
    ::testing::Values(FixtureCase{"clip420_defaults", &CLIP_420, {}, nullptr},
                      FixtureCase{"clip420_defaults", &CLIP_420, {}, "1"},
                      FixtureCase{"clip420_defaults", &CLIP_420, {}, "3"},
                      FixtureCase{"clip420_defaults", &CLIP_420, {}, "4", true},
                      FixtureCase{"clip420_range_marks",
                                  &CLIP_420,
                                  {"--range", "13:101", "--drop-mark", "40,41,77", "--set", "mse_same=-40"},
                                  nullptr},
                      FixtureCase{"clip420_no_deinterlace", &CLIP_420, {"--set", "pre_deinterlace=0"}, "2"},
                      FixtureCase{"clip422p10_odd", &CLIP_422P10, {}, nullptr},
                      FixtureCase{"clip444_odd_motion", &CLIP_444, {"--set", "small_motion=5"}, nullptr},
                      FixtureCase{"clipmono_odd", &CLIP_MONO, {}, "1"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        return std::string(info.param.name) + "_threads_" + (info.param.threads ? info.param.threads : "default") +
               (info.param.runtime_waiting ? "_own_waiting" : "");
    });

// The clips really are telecined: one frame in five repeats its neighbour's
// pictures, one mixes two pictures, and the interlace remover finds combing
// to rebuild in each mixed frame, so the fixtures cover its rebuilt pixels.
TEST(DecimateFixtureClip, RepeatsAndCombedFramesAsTelecine) {
    const ClipSpec& spec = CLIP_420;
    const Y4mHeader header = clip_header(spec);
    const PlanarFormat& f = header.format;
    int repeats = 0, combed = 0, rebuilt_frames = 0;
    std::vector<PIXEL_YC> picture(static_cast<std::size_t>(f.width) * f.height), out(picture.size());
    for (int n = 1; n < spec.frames; ++n) {
        const FieldPictures a = field_pictures(n - 1, spec.frames), b = field_pictures(n, spec.frames);
        repeats += a.scene == b.scene && a.top == b.top && a.bottom == b.bottom;
        if (b.top == b.bottom) continue;
        ++combed;
        const std::vector<std::uint8_t> samples = clip_frame(header, n, spec.frames);
        planes_to_yc(f, samples.data(), picture.data(), f.width, 0, f.height);
        deinterlace(picture.data(), f.width, out.data(), f.width, f.width, f.height);
        int changed = 0;
        for (std::size_t i = 0; i < picture.size(); ++i) changed += out[i].y != picture[i].y;
        rebuilt_frames += changed > 200;
    }
    EXPECT_GE(repeats, spec.frames / 5);
    EXPECT_GE(combed, spec.frames / 5 - 4);
    EXPECT_EQ(rebuilt_frames, combed);
    EXPECT_TRUE(clip_frame(header, 5, spec.frames) == clip_frame(header, 5, spec.frames));
    EXPECT_FALSE(clip_frame(header, 5, spec.frames) == clip_frame(header, 6, spec.frames));
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
