// Files cut short in formats whose decoders would fill the gap quietly: a PNG must reach its IEND
// chunk (and an interlaced one's data inflate to every row), a RIFF file the length its header
// gives; JPEG is left to the walk through its scans (core_jpeg_scans_test). Also the deflate walk
// that counts what a zlib stream inflates to.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/completeness.h"
#include "imaging/deflate_length.h"
#include "tests/imaging/crafted_files.h"
#include "tests/imaging/test_support.h"

namespace {

using namespace testing_support;

bool Complete(const Bytes& bytes) {
    bool result = false;
    testing_support::WithBytesInFile(bytes, [&](std::FILE* in) {
        ASSERT_NE(in, nullptr);
        result = imaging::detail::ContainerComplete(in, bytes.size());
    });
    return result;
}

// Offsets of the chunks' data in Png(), for damaging them.
constexpr size_t kIdatData = 8 + 12 + 13 + 8;
constexpr size_t kTextData = kIdatData + 300 + 4 + 8;

// Chunks with valid CRCs (only the structure matters here, not the content).
Bytes Png() {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&out](const char* type, size_t length) {
        out.insert(out.end(), {0, 0, uint8_t(length >> 8), uint8_t(length)});
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), length, 0x11);
        const uint32_t crc = testing_support::Crc32(&out[start], out.size() - start);
        out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    };
    chunk("IHDR", 13);
    chunk("IDAT", 300);
    chunk("tEXt", 20);
    chunk("IEND", 0);
    return out;
}

Bytes Riff() {
    Bytes out = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'E', 'B', 'P'};
    out.resize(28, 0x22);
    return out;
}

TEST(ContainerComplete, WholeFilesPassAndEveryCutIsCaught) {
    const struct {
        const char* name;
        Bytes bytes;
        size_t shortestRecognised;  // fewer bytes cannot be told apart from another format
    } cases[] = {{"png", Png(), 8}, {"riff", Riff(), 12}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Complete(c.bytes)) << c.name;
        for (size_t cut = c.shortestRecognised; cut < c.bytes.size(); ++cut) {
            EXPECT_FALSE(Complete(Bytes(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(cut))))
                << c.name << " cut to " << cut << " bytes";
        }
    }
}

TEST(ContainerComplete, DataAfterTheEndIsAllowed) {
    for (Bytes bytes : {Png(), Riff()}) {
        bytes.insert(bytes.end(), 1000, 0xAB);  // e.g. a video appended to a photo
        EXPECT_TRUE(Complete(bytes));
    }
}

TEST(ContainerComplete, DamagedStructureIsRefused) {
    Bytes png = Png();
    png[8] = 0x80;  // IHDR length beyond 2^31
    EXPECT_FALSE(Complete(png));
}

TEST(ContainerComplete, PngCriticalChunksMustMatchTheirCrc) {
    Bytes idat = Png();
    idat[kIdatData + 100] ^= 0x01;
    EXPECT_FALSE(Complete(idat));
    Bytes text = Png();
    text[kTextData + 3] ^= 0x01;  // an ancillary chunk: decoders drop it and go on
    EXPECT_TRUE(Complete(text));
}

TEST(ContainerComplete, OtherFormatsAreLeftToTheirDecoders) {
    EXPECT_TRUE(Complete({'G', 'I', 'F', '8', '9', 'a', 1, 0}));
    EXPECT_TRUE(Complete({'B', 'M'}));
    EXPECT_TRUE(Complete({}));
    // The scan walk judges a JPEG, however it ends.
    EXPECT_TRUE(Complete({0xFF, 0xD8, 0xFF, 0xDA, 0x00}));
}

// ---- Interlaced PNG: the data must inflate to every row of every pass ----

const char* const kInterlaced[] = {"basi0g01", "basi0g02", "basi0g04", "basi0g08", "basi0g16", "basi2c08", "basi2c16", "basi3p01",
                                   "basi3p02", "basi3p04", "basi3p08", "basi4a08", "basi4a16", "basi6a08", "basi6a16"};

std::string Interlaced(const char* name) { return std::string("pngsuite/interlacing/") + name + ".png"; }

TEST(ContainerComplete, InterlacedPngsAreCompleteWithAllTheirDataOnly) {
    ASSERT_TRUE(TestDataPresent()) << kFetchHint;
    for (const char* name : kInterlaced) {
        Bytes bytes;
        ASSERT_TRUE(ReadFile(TestData(Interlaced(name)), &bytes)) << name;
        EXPECT_TRUE(Complete(bytes)) << name;
        EXPECT_TRUE(Complete(PngDataCut(Interlaced(name), 1.0))) << name << " in one IDAT";
        // Every chunk whole and IEND there: only the data's length tells.
        EXPECT_FALSE(Complete(PngDataCut(Interlaced(name), 0.5))) << name << " with half its data";
    }
}

TEST(ContainerComplete, ShortDataOfAPngNotInterlacedIsLeftToTheRowsItsDecoderReports) {
    ASSERT_TRUE(TestDataPresent()) << kFetchHint;
    EXPECT_TRUE(Complete(PngDataCut("pngsuite/basic/basn2c16.png", 0.5)));
}

// ---- The deflate walk ----

// The bytes of a zlib stream, one at a time.
struct ByteList {
    Bytes bytes;
    size_t at = 0;
};

int NextListed(void* context) {
    ByteList* list = static_cast<ByteList*>(context);
    return list->at < list->bytes.size() ? list->bytes[list->at++] : -1;
}

int64_t Inflated(const Bytes& zlib, uint64_t enough = UINT64_MAX) {
    ByteList list{zlib};
    return imaging::detail::DeflatedLength({NextListed, &list}, enough);
}

TEST(DeflatedLength, CountsWhatEachKindOfBlockMakes) {
    // zlib's own output: "abc" six times (fixed codes, a back-reference), "hello " four times
    // without its last space (a stored block).
    const Bytes fixed = {0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x4E, 0x44, 0x45, 0x00, 0x41, 0x7C, 0x06, 0xE5};
    const Bytes stored = {0x78, 0x01, 0x01, 0x17, 0x00, 0xE8, 0xFF, 'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l',
                          'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o', 0x68, 0x03, 0x08, 0xB1};
    EXPECT_EQ(Inflated(fixed), 18);
    EXPECT_EQ(Inflated(stored), 23);
    EXPECT_EQ(Inflated(fixed, 5), 5);  // stops once enough is made
    // Cut short: what the remaining codes make.
    EXPECT_LT(Inflated(Bytes(fixed.begin(), fixed.begin() + 6)), 18);
    EXPECT_EQ(Inflated(Bytes(stored.begin(), stored.begin() + 12)), 5);
}

TEST(DeflatedLength, RefusesWhatIsNotDeflateData) {
    const Bytes fixed = {0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x4E, 0x44, 0x45, 0x00, 0x41, 0x7C, 0x06, 0xE5};
    Bytes header = fixed;
    header[1] ^= 1;  // the header's check fails
    EXPECT_EQ(Inflated(header), -1);
    Bytes dictionary = {0x78, 0xBB};  // a preset dictionary, which PNG forbids (0x78BB is a multiple of 31)
    dictionary.insert(dictionary.end(), fixed.begin() + 2, fixed.end());
    EXPECT_EQ(Inflated(dictionary), -1);
    // A stored block whose length and its complement disagree.
    EXPECT_EQ(Inflated({0x78, 0x01, 0x01, 0x05, 0x00, 0xFF, 0xFF, 1, 2, 3, 4, 5}), -1);
    // Block type 3 does not exist.
    EXPECT_EQ(Inflated({0x78, 0x01, 0x07}), -1);
    // Fixed codes: a back-reference (length 3, distance 1) before any byte was made.
    EXPECT_EQ(Inflated({0x78, 0x01, 0x03, 0x02}), -1);
}

}  // namespace
