// Small hostile files through the whole conversion, each in a process of its own (the probe,
// convert_probe.cpp): padded headers claiming huge pictures, scans cut short, wrappers, special
// files and devices, names near 255 bytes, decoders that run long or past the memory limit. This
// is the level of the whole conversion as the programs run it: each file must end with the
// expected code and reason, within a small peak of memory (the decoding child's included), and
// leave no GIF and no temporary file when refused. LoadFile alone on such files, in the test's own
// process with its allocations watched, is bad_input_test. The multi-gigabyte versions of these
// files live in scripts/stress-hostile, not here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "imaging/imaging.h"
#include "tests/imaging/convert_probe.h"
#include "tests/imaging/crafted_files.h"
#include "tests/imaging/test_support.h"

namespace {

using namespace testing_support;
using imaging::Failure;

// A refused file costs the probe's own few MB (a Wine process some tens); a decoder that took
// the claimed picture would take gigabytes.
constexpr uint64_t kPeakLimit = uint64_t(160) << 20;

struct ProbeResult {
    int32_t code = kProbeConverted - 1;  // the probe did not answer
    int failure = -1;
    int32_t width = 0, height = 0;
    uint64_t needed = 0, peak = 0;
};

ProbeResult RunProbe(const std::string& options, const std::string& path) {
    std::string command = "\"" + ToPlatformPath(WOBZY_PROBE) + "\" " + options + " \"" + path + "\"";
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd.exe takes the outer quotes off
    std::FILE* probe = _popen(command.c_str(), "r");
#else
    std::FILE* probe = popen(command.c_str(), "r");
#endif
    ProbeResult result;
    if (probe == nullptr) return result;
    char line[512] = {};
    if (std::fgets(line, sizeof line, probe) != nullptr) {
        std::sscanf(line, WOBZY_PROBE_SCAN, &result.code, &result.failure, &result.width, &result.height, &result.needed,
                    &result.peak);
    }
#ifdef _WIN32
    _pclose(probe);
#else
    pclose(probe);
#endif
    return result;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) { return !bytes.empty() && WriteFile(path, bytes); }

struct HostileCase {
    const char* name;
    std::string fileName;  // in a fresh folder; a path of its own (a device) when `make` is null
    std::function<bool(const std::string& path)> make;
    const char* options;   // for the probe
    int32_t code;          // the ConversionFailure reported, or kProbeConverted
    Failure failure;
    int32_t width, height;  // kTooLarge: the size claimed
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

std::function<bool(const std::string&)> Writes(std::function<Bytes()> make) {
    return [make](const std::string& path) { return WriteBytes(path, make()); };
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, EndsAsExpectedWithinASmallPeakAndLeavesNothing) {
    ASSERT_TRUE(TestDataPresent()) << kFetchHint;
    const HostileCase& c = GetParam();
    ScratchDir dir;
    const std::string path = c.make ? dir.file(c.fileName) : c.fileName;
    if (c.make) {
        ASSERT_TRUE(c.make(path)) << "could not make " << c.fileName;
    }
    const ProbeResult result = RunProbe(c.options, path);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.failure, int(c.failure));
    if (c.failure == Failure::kTooLarge) {
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
        EXPECT_EQ(result.needed, imaging::ConversionBytes(c.width, c.height));
    }
    EXPECT_GT(result.peak, 0u);
    EXPECT_LT(result.peak, kPeakLimit) << "peak bytes";
    std::vector<std::string> expected;
    if (c.make) expected.push_back(c.fileName);
    if (c.code == kProbeConverted) expected.push_back(c.fileName + "_wob.gif");
    EXPECT_EQ(dir.names(), expected);
}

Bytes TestFile(const std::string& relative) {
    Bytes bytes;
    return ReadFile(TestData(relative), &bytes) ? bytes : Bytes{};
}

std::vector<HostileCase> Cases() {
    constexpr int32_t kConverted = kProbeConverted;
    std::vector<HostileCase> cases = {
        // Headers claiming more than the memory limit holds: refused before any pixel memory.
        {"padded GIF on a 26000 x 26000 screen", "screen.gif", Writes([] { return PaddedGifOnScreen(26000, 26000, 700000); }),
         "", kLoadFailed, Failure::kTooLarge, 26000, 26000},
        {"JPEG frame claiming 16384 x 16384 over a small scan", "claim.jpg",
         Writes([] { return JpegFrameClaiming("snake/snake.jpg", 16384, 16384); }), "", kLoadFailed, Failure::kTooLarge, 16384, 16384},
        {"PNG claiming 20000 x 20000", "claim.png", Writes([] { return PngClaiming(20000, 20000); }),
         "", kLoadFailed, Failure::kTooLarge, 20000, 20000},
        {"HEIF extent of 16384 x 16384", "claim.avif", Writes([] { return HeifClaiming(16384, 16384); }),
         "", kLoadFailed, Failure::kTooLarge, 16384, 16384},
        {"QuickTime image of a GIF on a 60000 x 60000 screen (found by fuzzing)", "screen.qtif",
         Writes([] { return QuickTimeImage(PaddedGifOnScreen(60000, 60000, 0)); }), "", kLoadFailed, Failure::kTooLarge, 60000, 60000},
        {"the photo beyond a lowered memory limit", "snake.png", Writes([] { return TestFile("snake/snake.png"); }),
         "--memory 8000000", kLoadFailed, Failure::kTooLarge, 600, 450},
        // Icons hold PNG files and DIBs that decoders allocate whole, whatever the directory says.
        {"icon whose PNG entry claims 30000 x 30000", "claim.ico", Writes([] { return IconWithPngClaiming(30000, 30000); }),
         "", kLoadFailed, Failure::kTooLarge, 30000, 30000},
        {"DDS surface claiming 30000 x 30000", "claim.dds", Writes([] { return DdsClaiming(30000, 30000); }),
         "", kLoadFailed, Failure::kTooLarge, 30000, 30000},
        // Decoders see a GIF's first frame alone (and a trailer): the frames after it may be any size.
        {"GIF whose second frame is 30000 x 30000", "frames.gif", Writes([] { return GifWithLargeSecondFrame(30000, 30000); }),
         "", kConverted, Failure::kNone, 0, 0},
        {"arithmetic-coded JPEG", "arithmetic.jpg", Writes([] { return TestFile("photo/snake-arithmetic.jpg"); }),
         "", kConverted, Failure::kNone, 0, 0},
        // Every block of every scan there, only the end-of-image marker missing: every viewer
        // shows the whole picture.
        {"JPEG without its end-of-image marker", "open.jpg", Writes([] { return JpegWithoutEnd("snake/snake.jpg"); }),
         "", kConverted, Failure::kNone, 0, 0},
        {"progressive JPEG without its end-of-image marker", "open-progressive.jpg",
         Writes([] { return JpegWithoutEnd("photo/snake-progressive.jpg"); }), "", kConverted, Failure::kNone, 0, 0},
        {"arithmetic JPEG without its end-of-image marker", "open-arithmetic.jpg",
         Writes([] { return JpegWithoutEnd("photo/snake-arithmetic.jpg"); }), "", kConverted, Failure::kNone, 0, 0},
        // Names: the GIF's name is the source's and 8 bytes more, at most 255 bytes.
        {"name of 247 bytes, GIF name of 255", std::string(247, 'n'), Writes([] { return MakeBmp(8, 8, DistinctColour); }),
         "", kConverted, Failure::kNone, 0, 0},
        {"name of 248 bytes, GIF name of 256", std::string(248, 'n'), Writes([] { return MakeBmp(8, 8, DistinctColour); }),
         "", kSaveFailed, Failure::kNameTooLong, 0, 0},
        {"a folder", "folder.png", [](const std::string& path) { return CreateFolder(path); }, "", kLoadFailed, Failure::kIsFolder, 0, 0},
        // Damage a decoder pads out without a word: refused by libjpeg-turbo's warnings or the
        // scan check on Linux and by the scan check before WIC on Windows.
        {"JPEG scan cut at 40 % and ended", "cut.jpg", Writes([] { return JpegScanCut("snake/snake.jpg", 0.4); }),
         "", kLoadFailed, Failure::kDamaged, 0, 0},
        {"progressive JPEG ended after 3 scans", "scans.jpg", Writes([] { return JpegEndedAfterScans("photo/snake-progressive.jpg", 3); }),
         "", kLoadFailed, Failure::kDamaged, 0, 0},
        {"sequential JPEG ended before its last component's scan", "components.jpg",
         Writes([] { return JpegEndedAfterScans("photo/snake-three-scans.jpg", 2); }), "", kLoadFailed, Failure::kDamaged, 0, 0},
        // An arithmetic decoder reads zeros past the data's end, quietly, as the standard has it.
        {"arithmetic JPEG scan cut at 40 % and ended", "cut-arithmetic.jpg",
         Writes([] { return JpegScanCut("photo/snake-arithmetic.jpg", 0.4); }), "", kLoadFailed, Failure::kDamaged, 0, 0},
        {"arithmetic JPEG frame claiming 3000 x 3000 over a 600 x 450 scan", "claim-arithmetic.jpg",
         Writes([] { return JpegFrameClaiming("photo/snake-arithmetic.jpg", 3000, 3000); }), "", kLoadFailed, Failure::kDamaged, 0, 0},
        // Interlaced rows come pass by pass over the whole height: data that ends in an early
        // pass leaves every later one blank.
        {"interlaced PNG whose image data ends early", "interlaced.png",
         Writes([] { return PngDataCut("pngsuite/interlacing/basi2c16.png", 0.5); }), "", kLoadFailed, Failure::kDamaged, 0, 0},
#ifdef _WIN32
        // A device is no picture, and reading one may never end.
        {"the NUL device", "NUL", nullptr, "", kLoadFailed, Failure::kNotAFile, 0, 0},
#else
        // Formats Wine's codecs do not read (cursors, SVG, QuickTime).
        {"cursor whose hotspot y is 0", "hotspot.cur", Writes(CursorWithHotspotYZero), "", kConverted, Failure::kNone, 0, 0},
        {"SVG of 30000 x 30000", "claim.svg", Writes([] { return SvgClaiming(30000, 30000); }),
         "", kLoadFailed, Failure::kTooLarge, 30000, 30000},
        {"XPM whose size stands after a comment holding a quote (found by fuzzing)", "comment.xpm",
         Writes([] {
             const std::string xpm = "/* XPM */\nstatic char* p[] = {\n/* a \"comment\" */\n\"41474 21474 1 1\",\n\"x c red\",\n};\n";
             return Bytes(xpm.begin(), xpm.end());
         }),
         "", kLoadFailed, Failure::kTooLarge, 41474, 21474},
        {"SVG that renders for minutes", "slow.svg", Writes([] { return SlowSvg(400); }), "--seconds 1", kLoadFailed, Failure::kTimedOut, 0, 0},
        // A valid picture whose renderer needs a surface per filter result: stopped where its
        // working memory reaches the memory limit, and told apart from damage.
        {"SVG of 120 flood surfaces under a 100 MB limit", "flood.svg", Writes([] { return FloodSvg(120); }),
         "--memory 100000000", kLoadFailed, Failure::kOutOfMemory, 0, 0},
        {"QuickTime image of a JPEG cut to 88 %", "cut.qtif", Writes([] { return QuickTimeJpeg("snake/snake.jpg", 0.88); }),
         "", kLoadFailed, Failure::kDamaged, 0, 0},
        {"QuickTime image of an arithmetic JPEG cut at 40 % and ended", "cut-arithmetic.qtif",
         Writes([] { return QuickTimeImage(JpegScanCut("photo/snake-arithmetic.jpg", 0.4)); }), "", kLoadFailed, Failure::kDamaged, 0, 0},
        {"QuickTime image of a whole JPEG", "whole.qtif", Writes([] { return QuickTimeJpeg("snake/snake.jpg", 1.0); }),
         "", kConverted, Failure::kNone, 0, 0},
        {"FIFO named like a picture", "pipe.png", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         "", kLoadFailed, Failure::kNotAFile, 0, 0},
#endif
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return ParamName(info.param.name); });

}  // namespace
