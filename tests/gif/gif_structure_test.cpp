// The GIF encoder's output structure, its determinism and its failures; needs no outside decoder,
// so it runs under Wine as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <new>
#include <set>

#include "gif_test_frames.h"
#include "tests/support/gif_layout.h"

namespace {

using giftest::Encode;
using gif_layout::ReadLayout;

// Checks the GIF encoder's output by encoding pictures drawn in memory and walking the bytes with
// gif_layout::ReadLayout: header, global palette, each image's control block, transparency and
// disposal. Other tests compare whole byte vectors to show that the output does not depend on
// thread count, repetition or row order. The last group feeds the encoder bad arguments and
// failing sinks, and expects it to refuse before writing and to stop on any failed write. Options
// supplies default options with a chosen thread count, and ExpectLoopingAnimation holds the checks
// that every well-formed animation here must pass.
gif::EncodeOptions Options(int threads) {
    gif::EncodeOptions options = gif::DefaultEncodeOptions();
    options.threads = threads;
    return options;
}

// The ASSERTs return only from this helper, so a caller keeps running after an invalid layout.
// delayCs 6 matches the delay of 6 that giftest::Encode passes, loopCount 0 is the endless loop,
// and every image must cover the whole screen from (0, 0) using the global table.
void ExpectLoopingAnimation(const gif_layout::GifLayout& layout, int width, int height, int frames) {
    ASSERT_TRUE(layout.valid) << layout.error;
    EXPECT_EQ(layout.signature, "GIF89a");
    EXPECT_EQ(layout.width, width);
    EXPECT_EQ(layout.height, height);
    EXPECT_TRUE(layout.globalTable);
    EXPECT_EQ(layout.loopCount, 0);
    ASSERT_EQ(int(layout.images.size()), frames);
    for (const gif_layout::ImageBlock& image : layout.images) {
        EXPECT_TRUE(image.hasControl);
        EXPECT_EQ(image.delayCs, 6);
        EXPECT_EQ(image.disposal, 1);
        EXPECT_EQ(image.left, 0);
        EXPECT_EQ(image.top, 0);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_FALSE(image.localTable);
        EXPECT_FALSE(image.interlaced);
        EXPECT_GE(image.minCodeSize, 2);
        EXPECT_LE(image.minCodeSize, 8);
        EXPECT_GT(image.dataBytes, 0u);
    }
}

// Photo-like frames have thousands of colours, so the palette fills all 256 entries. The first
// frame has nothing earlier to repeat, so only frames 2 to 5 are expected to carry a transparent
// index.
TEST(GifStructure, PhotoLikeFramesMakeFiveLoopingImagesWithOneFullPalette) {
    auto pictures = giftest::PhotoLikeFrames(5, 61, 37);
    gif_layout::GifLayout layout = ReadLayout(Encode(pictures, Options(2)));
    ExpectLoopingAnimation(layout, 61, 37, 5);
    EXPECT_EQ(layout.globalTableEntries, 256);
    EXPECT_FALSE(layout.images[0].transparent);
    for (size_t f = 1; f < layout.images.size(); ++f) {
        EXPECT_TRUE(layout.images[f].transparent);
        EXPECT_EQ(layout.images[f].transparentIndex, 255) << "the one entry no colour uses";
    }
}

// With 3 colours the table holds 4 entries, and the minimum code size stays 2, which is the lowest
// a GIF image may declare. Index 3 is the entry just after the three colours.
TEST(GifStructure, FewColoursGetASmallTableAndCodeSize) {
    auto pictures = giftest::FewColourFrames(5, 40, 30, 3);
    gif_layout::GifLayout layout = ReadLayout(Encode(pictures, Options(1)));
    ExpectLoopingAnimation(layout, 40, 30, 5);
    EXPECT_EQ(layout.globalTableEntries, 4) << "3 colours and the transparent entry";
    EXPECT_EQ(layout.images[0].minCodeSize, 2);
    EXPECT_EQ(layout.images[1].transparentIndex, 3);
}

// A flat-colour graphic of more than 256 colours: a dark sky shading slowly from left to right
// above two flat areas, the edges between them blended over a pixel or two, as a warp leaves them.
uint32_t GraphicAt(int frame, int x, int y) {
    const int sky = 20 + x / 9;  // 20..41: shades only a level apart
    // horizon rises with x and drops a row per frame, and split leans slightly with y. Each
    // coordinate minus these gives a signed distance used as a blend weight.
    const double horizon = 40 + 0.3 * x + frame, split = 110 + 0.1 * y;
    auto mix = [](uint32_t a, uint32_t b, double t) {
        // Clamping limits each blend to the pixel within 1 of the edge: for example, x - split =
        // 0.4 gives 40% of b, and anything at or past 1 gives b outright.
        t = std::min(1.0, std::max(0.0, t));
        uint32_t out = 0;
        // The shifts 0, 8 and 16 blend the blue, green and red bytes separately, and adding 0.5
        // rounds each to the nearest level.
        for (int shift = 0; shift <= 16; shift += 8) {
            double va = (a >> shift) & 255, vb = (b >> shift) & 255;
            out |= uint32_t(va + (vb - va) * t + 0.5) << shift;
        }
        return out;
    };
    // Left of split the area below is the first flat colour, right of it the second.
    uint32_t below = mix(0x02536F, 0xD7F1E0, x - split);
    // Above the horizon the weight clamps to 0, leaving the sky colour: red 2, green sky and blue
    // sky + 60.
    return mix(uint32_t(2) << 16 | uint32_t(sky) << 8 | uint32_t(sky + 60), below, y - horizon);
}

TEST(GifStructure, AGraphicsPaletteRepeatsNoColour) {
    auto pictures = giftest::DrawFrames(5, 600, 400, GraphicAt);
    std::vector<uint8_t> gif = Encode(pictures, Options(2));
    gif_layout::GifLayout layout = ReadLayout(gif);
    ASSERT_TRUE(layout.valid) << layout.error;
    // The table's unused entries are black, which the graphic never is.
    std::set<uint32_t> colours;
    int entries = 0;
    for (int k = 0; k < layout.globalTableEntries; ++k) {
        // The global table starts at byte 13, after the 6-byte signature and the 7-byte logical
        // screen descriptor.
        const uint8_t* c = &gif[13 + 3 * size_t(k)];
        uint32_t colour = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        if (colour == 0) continue;
        entries++;
        EXPECT_TRUE(colours.insert(colour).second) << "entry " << k << " repeats " << std::hex << colour;
    }
    // More than 30 distinct non-black entries shows that the table really holds the graphic's
    // colours and not mostly padding.
    EXPECT_GT(entries, 30);
}

TEST(GifStructure, UnchangedPixelsMakeStillAreasCheaper) {
    // Blocks that move only in one corner: most of every later frame repeats the one before.
    auto pictures = giftest::DrawFrames(5, 120, 90, [](int f, int x, int y) -> uint32_t {
        bool moving = x < 30 && y < 30;
        // Multiples 0 to 6 of 0x252525 give seven greys. Outside the top-left 30x30 square the
        // pattern ignores f, so those pixels repeat exactly from frame to frame.
        return uint32_t((((moving ? x + f : x) / 3 + y / 2) % 7) * 0x252525);
    });
    gif::EncodeOptions without = Options(2);
    without.unchangedPixels = false;
    // The same pictures are encoded with unchangedPixels off and on, and only the resulting file
    // sizes are compared.
    size_t plain = Encode(pictures, without).size(), marked = Encode(pictures, Options(2)).size();
    ASSERT_GT(plain, 0u);
    EXPECT_LT(marked, plain);
}

TEST(GifStructure, WithoutUnchangedPixelsNoFrameIsTransparent) {
    gif::EncodeOptions options = Options(1);
    options.unchangedPixels = false;
    gif_layout::GifLayout layout = ReadLayout(Encode(giftest::PhotoLikeFrames(5, 20, 20), options));
    ExpectLoopingAnimation(layout, 20, 20, 5);
    for (const gif_layout::ImageBlock& image : layout.images) EXPECT_FALSE(image.transparent);
}

struct SizeCase {
    int frames, width, height;
};

// Gives each size case a readable name in gtest's output.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.frames << " frames of " << c.width << "x" << c.height; }

class GifSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(GifSizes, EveryShapeMakesAWellFormedFile) {
    SizeCase c = GetParam();
    gif_layout::GifLayout layout = ReadLayout(Encode(giftest::PhotoLikeFrames(c.frames, c.width, c.height), Options(2)));
    ExpectLoopingAnimation(layout, c.width, c.height, c.frames);
}

// Covers a single one-pixel frame, frames of one pixel, single rows and single columns, a width
// just past 256 and an odd-sized picture.
INSTANTIATE_TEST_SUITE_P(Shapes, GifSizes,
                         testing::Values(SizeCase{1, 1, 1}, SizeCase{5, 1, 1}, SizeCase{5, 1, 300}, SizeCase{5, 300, 1},
                                         SizeCase{2, 257, 3}, SizeCase{5, 239, 102}));

// A band 23 pixels wide along the diagonal that shifts 8 pixels per frame: frame 1 covers the
// pixels where x - y lies between -4 and 20.
bool MovingDiagonalBand(int f, int x, int y) { return std::abs(x - y - 8 * f) < 12; }

TEST(GifDeterminism, SameBytesWhateverTheThreadCountAndOnRepeat) {
    auto opaque = giftest::PhotoLikeFrames(5, 203, 161);  // several bands per frame
    auto keyed = opaque;
    giftest::MakeTransparent(&keyed, MovingDiagonalBand);
    for (const auto* pictures : {&opaque, &keyed}) {
        // The single-thread output is the reference. Each thread count is encoded twice, so both
        // run-to-run and thread-to-thread differences would show.
        std::vector<uint8_t> reference = Encode(*pictures, Options(1));
        ASSERT_FALSE(reference.empty());
        for (int threads : {1, 2, 3, 8}) {
            for (int run = 0; run < 2; ++run) EXPECT_EQ(Encode(*pictures, Options(threads)), reference) << threads;
        }
    }
}

// ---- Transparency.

struct PictureKind {
    const char* name;
    // A capture-free lambda, so each kind can sit in a constant table.
    std::vector<giftest::Picture> (*draw)();
};

const PictureKind kPictureKinds[] = {
    {"16 colours", [] { return giftest::FewColourFrames(5, 64, 48, 16); }},
    {"all 256 colours", [] {
         // Equal blue, green and red give greys, and (x + 64y + f) % 256 over 64x48 = 3072 pixels
         // reaches every one of the 256 levels in each frame.
         return giftest::DrawFrames(5, 64, 48, [](int f, int x, int y) { return uint32_t((x + 64 * y + f) % 256) * 0x010101u; });
     }},
    {"photo-like", [] { return giftest::PhotoLikeFrames(5, 64, 48); }},
};

class GifTransparency : public testing::TestWithParam<giftest::TransparencyCase> {};

// A frame is restored to the page exactly when the next one (the first, after the last) is
// transparent where it is opaque. The first frame names a transparent entry exactly when some frame
// has transparent pixels, and every frame names one inside the table.
TEST_P(GifTransparency, FramesClearExactlyWhereTheNextUncoversTheScreen) {
    // Each case's mask is applied to all three picture kinds in turn.
    const giftest::TransparencyCase& c = GetParam();
    for (const PictureKind& kind : kPictureKinds) {
        auto pictures = kind.draw();
        giftest::MakeTransparent(&pictures, c.transparentAt);
        std::vector<uint8_t> gif = Encode(pictures, Options(2));
        gif_layout::GifLayout layout = ReadLayout(gif);
        ASSERT_TRUE(layout.valid) << kind.name << ": " << layout.error;
        ASSERT_EQ(layout.images.size(), 5u);
        bool anyTransparent = false;
        // The bounds 5, 64 and 48 match the frame count and size every picture kind draws.
        for (int f = 0; f < 5; ++f) {
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) anyTransparent = anyTransparent || c.transparentAt(f, x, y);
            }
        }
        EXPECT_EQ(layout.images[0].transparent, anyTransparent) << kind.name;
        for (int f = 0; f < 5; ++f) {
            const gif_layout::ImageBlock& image = layout.images[size_t(f)];
            EXPECT_EQ(image.disposal, c.disposals[f]) << kind.name << ", frame " << f + 1;
            if (image.transparent) {
                // Any transparent entry must lie inside the global table, whatever the palette
                // size.
                EXPECT_LT(image.transparentIndex, layout.globalTableEntries) << kind.name;
            }
        }
    }
}

// Keys that no pixel has change nothing: the same bytes as opaque frames, 256 colours included.
TEST(GifTransparency, KeysNoPixelHasGiveTheBytesOfOpaqueFrames) {
    for (const PictureKind& kind : kPictureKinds) {
        auto pictures = kind.draw();
        std::vector<uint8_t> opaque = Encode(pictures, Options(2));
        // A mask that selects no pixel still makes MakeTransparent pick a key and set it on every
        // frame.
        giftest::MakeTransparent(&pictures, [](int, int, int) { return false; });
        ASSERT_NE(pictures[0].transparentKey, gif::kOpaque);
        EXPECT_EQ(Encode(pictures, Options(2)), opaque) << kind.name;
        // Confirms the opaque reference itself names no transparent entry, so the equality above
        // is meaningful.
        EXPECT_FALSE(ReadLayout(opaque).images[0].transparent) << kind.name;
    }
}

TEST(GifTransparency, AKeyBeyondTwentyFourBitsIsRefused) {
    auto pictures = giftest::FewColourFrames(2, 8, 8, 4);
    // Each of these lies outside 0 to 0xFFFFFF. Setting it on frame 2 alone is enough to make the
    // whole encoding fail, and giftest::Encode then returns empty.
    for (int32_t key : {-2, 0x1000000, INT32_MIN}) {
        pictures[1].transparentKey = key;
        EXPECT_TRUE(Encode(pictures, Options(1)).empty()) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, GifTransparency, testing::ValuesIn(giftest::TransparencyCases()),
                         [](const testing::TestParamInfo<giftest::TransparencyCase>& info) {
                             // The case name becomes the test-name suffix.
                             return std::string(info.param.name);
                         });

TEST(GifDeterminism, BottomUpRowsGiveTheSameFileAsTopDown) {
    auto pictures = giftest::PhotoLikeFrames(5, 33, 21);
    std::vector<uint8_t> topDown = Encode(pictures, Options(2));
    // The same pixels stored last row first, with padded rows, as a bottom-up DIB holds them.
    std::vector<giftest::Picture> flipped;
    std::vector<gif::Frame> frames;
    for (const giftest::Picture& p : pictures) {
        // Rounds the row up to a multiple of 4 bytes: width 33 needs 99 bytes and gets a stride of
        // 100.
        size_t stride = (size_t(p.width) * 3 + 3) & ~size_t(3);
        // The padding is filled with 0xAB, so any padding byte reaching the output would change
        // the file.
        giftest::Picture f{p.width, p.height, ptrdiff_t(stride), std::vector<uint8_t>(stride * p.height, 0xAB)};
        for (int y = 0; y < p.height; ++y) {
            // Row y of the source is stored at row height - 1 - y.
            std::memcpy(&f.bgr[(p.height - 1 - y) * stride], &p.bgr[size_t(y) * p.width * 3], size_t(p.width) * 3);
        }
        flipped.push_back(std::move(f));
    }
    for (giftest::Picture& f : flipped) {
        // firstRow points at the last stored row and the stride is negative, so stepping from it
        // visits the rows top to bottom again.
        frames.push_back(gif::Frame{f.width, f.height, -f.stride, f.bgr.data() + (f.height - 1) * f.stride, f.transparentKey});
    }
    std::vector<uint8_t> bottomUp;
    // The call is made directly with delay 6 and 5 frames, the same as giftest::Encode uses.
    ASSERT_TRUE(gif::EncodeAnimationWithOptions(frames.data(), 5, 6, gif::VectorSink(&bottomUp), Options(2)));
    EXPECT_EQ(bottomUp, topDown);
}

// ---- Failures.

struct BadArguments {
    const char* name;
    void (*spoil)(std::vector<gif::Frame>* frames, int* count, int* delay, gif::ByteSink* sink);
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class GifBadArguments : public testing::TestWithParam<BadArguments> {};

// ... and leave the frames untouched: they become the encoder's working memory only once accepted.
TEST_P(GifBadArguments, AreRefusedBeforeAnythingIsWritten) {
    auto pictures = giftest::PhotoLikeFrames(5, 16, 8);
    auto other = giftest::PhotoLikeFrames(1, 16, 9);
    // The sixth frame is outside count, so it only matters for the case that raises count to 6.
    pictures.push_back(other[0]);  // a sixth frame of another size, past `count`
    // A copy of the pixels, used to show afterwards that a refused call left them unchanged.
    const std::vector<giftest::Picture> before = pictures;
    std::vector<gif::Frame> frames = giftest::FramesOf(&pictures);
    int count = 5, delay = 6;
    std::vector<uint8_t> out;
    gif::ByteSink sink = gif::VectorSink(&out);
    GetParam().spoil(&frames, &count, &delay, &sink);
    // -100 is a marker from the NullFrames case: it passes a null frames pointer and then restores
    // count to 5, so only the pointer is wrong.
    const gif::Frame* first = count == -100 ? nullptr : frames.data();
    if (count == -100) count = 5;
    EXPECT_FALSE(gif::EncodeAnimation(first, count, delay, sink));
    EXPECT_TRUE(out.empty());
    // Covers all six pictures, including the one past count.
    for (size_t f = 0; f < pictures.size(); ++f) EXPECT_EQ(pictures[f].bgr, before[f].bgr) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifBadArguments,
    testing::Values(
        BadArguments{"NullFrames", [](std::vector<gif::Frame>*, int* n, int*, gif::ByteSink*) { *n = -100; }},
        BadArguments{"NoFrames", [](std::vector<gif::Frame>*, int* n, int*, gif::ByteSink*) { *n = 0; }},
        BadArguments{"NegativeCount", [](std::vector<gif::Frame>*, int* n, int*, gif::ByteSink*) { *n = -1; }},
        BadArguments{"ZeroWidth", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) { (*f)[2].width = 0; }},
        BadArguments{"NegativeHeight", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) {
                         // Every frame is changed, so the sizes still agree and only the negative
                         // height is wrong.
                         for (auto& fr : *f) fr.height = -8;
                     }},
        BadArguments{"WiderThanGifAllows", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) {
                         // 65536 is one past the largest value the 16-bit GIF dimension fields
                         // hold. The same holds for the height case below.
                         for (auto& fr : *f) fr.width = 65536;
                     }},
        BadArguments{"TallerThanGifAllows", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) {
                         for (auto& fr : *f) fr.height = 65536;
                     }},
        BadArguments{"FramesOfDifferentSizes", [](std::vector<gif::Frame>*, int* n, int*, gif::ByteSink*) { *n = 6; }},
        BadArguments{"NullPixels", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) { (*f)[4].firstRow = nullptr; }},
        BadArguments{"RowsOverlap", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) { (*f)[1].stride = 3 * 16 - 1; }},
        BadArguments{"OneFrameTwice", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) { (*f)[3] = (*f)[1]; }},
        BadArguments{"AnotherFramesRowsUpsideDown", [](std::vector<gif::Frame>* f, int*, int*, gif::ByteSink*) {
                         (*f)[4].firstRow = (*f)[0].firstRow + 7 * (*f)[0].stride;
                         (*f)[4].stride = -(*f)[0].stride;
                     }},
        BadArguments{"NullWrite", [](std::vector<gif::Frame>*, int*, int*, gif::ByteSink* s) { s->write = nullptr; }},
        BadArguments{"NegativeDelay", [](std::vector<gif::Frame>*, int*, int* d, gif::ByteSink*) { *d = -1; }},
        BadArguments{"DelayTooLong", [](std::vector<gif::Frame>*, int*, int* d, gif::ByteSink*) { *d = 65536; }}),
    [](const testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

// A sink that accepts `budget` bytes, then fails (or throws) on the write that would pass it.
struct LimitedSink {
    size_t budget;
    bool throws;
    size_t written;
};

// Refuses a write that would take written past budget, and does not count it. With a budget of 13,
// written at 10 and a write of 6, 16 > 13, so the write fails and written stays 10.
bool WriteLimited(void* context, const uint8_t*, size_t count) {
    auto* sink = static_cast<LimitedSink*>(context);
    if (sink->written + count > sink->budget) {
        if (sink->throws) throw std::bad_alloc();
        return false;
    }
    sink->written += count;
    return true;
}

TEST(GifFailingSink, AnyFailedWriteFailsTheEncoding) {
    auto pictures = giftest::PhotoLikeFrames(5, 300, 200);
    // Gives the full size of the output, which sets the budgets below.
    std::vector<uint8_t> whole = Encode(pictures, gif::DefaultEncodeOptions());
    ASSERT_FALSE(whole.empty());
    // Every encoding consumes its frames: each gets copies of the pictures.
    auto encodeInto = [&pictures](gif::ByteSink sink) {
        // Each call gets its own copies, because an accepted encoding works in its frames' pixels.
        std::vector<giftest::Picture> consumed = pictures;
        std::vector<gif::Frame> frames = giftest::FramesOf(&consumed);
        return gif::EncodeAnimation(frames.data(), 5, 6, sink);
    };
    for (bool throws : {false, true}) {
        // Budgets range from none, through 13 bytes (the signature and screen descriptor), to one
        // byte short of the whole file, so failures land in the header and deep in the image data.
        for (size_t budget : {size_t(0), size_t(13), size_t(800), whole.size() / 2, whole.size() - 1}) {
            LimitedSink limited{budget, throws, 0};
            EXPECT_FALSE(encodeInto(gif::ByteSink{&limited, WriteLimited})) << budget << (throws ? " throwing" : "");
            // A failed write must not be counted, so written never passes the budget, even when
            // the sink throws.
            EXPECT_LE(limited.written, budget);
        }
    }
    LimitedSink enough{whole.size(), false, 0};
    EXPECT_TRUE(encodeInto(gif::ByteSink{&enough, WriteLimited}));
    // With exactly enough room, the encoding succeeds and writes exactly the size of the
    // default-options output.
    EXPECT_EQ(enough.written, whole.size());
}

TEST(GifStructure, TheWidestRowGifAllowsIsAccepted) {
    // 65535 is the widest a 16-bit GIF dimension allows. The row is one packed frame row of 3
    // bytes per pixel.
    std::vector<uint8_t> row(size_t(65535) * 3);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 % 251);
    // The second frame gets its own buffer, since two frames that share pixel memory are refused,
    // as the OneFrameTwice case shows.
    std::vector<uint8_t> second = row;
    gif::Frame frames[2] = {{65535, 1, ptrdiff_t(row.size()), row.data(), gif::kOpaque},
                             {65535, 1, ptrdiff_t(second.size()), second.data(), gif::kOpaque}};
    std::vector<uint8_t> out;
    ASSERT_TRUE(gif::EncodeAnimation(frames, 2, 6, gif::VectorSink(&out)));
    ExpectLoopingAnimation(ReadLayout(out), 65535, 1, 2);
}

// The walk these tests and the GIF writer's rely on: a file cut anywhere, one with bytes after the
// trailer and one without a GIF signature are not valid GIFs.
TEST(GifLayoutReader, RefusesCutFilesTailsAndOtherSignatures) {
    const std::vector<uint8_t> gif = Encode(giftest::FewColourFrames(5, 12, 9, 4), Options(1));
    ASSERT_TRUE(ReadLayout(gif).valid) << ReadLayout(gif).error;
    // Every prefix, from empty up to one byte short of the full file, must be rejected.
    for (size_t length = 0; length < gif.size(); ++length) {
        EXPECT_FALSE(ReadLayout(std::vector<uint8_t>(gif.begin(), gif.begin() + long(length))).valid) << length;
    }
    std::vector<uint8_t> tail = gif;
    tail.push_back(0);
    EXPECT_FALSE(ReadLayout(tail).valid);
    std::vector<uint8_t> other = gif;
    // Replacing the first signature byte must make the file unreadable.
    other[0] = 'J';
    EXPECT_FALSE(ReadLayout(other).valid);
}

}  // namespace
