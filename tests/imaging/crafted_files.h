// Files the tests make themselves: byte writers, small well-formed files, headers claiming sizes
// their data cannot back, and real files from the test data cut short, padded, damaged or
// wrapped. One home for every hand-made file, whatever level a test reads it at.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/imaging/test_support.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

void PutBe32(Bytes& out, uint32_t v);
void PutLe(Bytes& out, uint32_t v, int bytes);
void PutPngChunk(Bytes& out, const char* type, const Bytes& data);

// ---- Small well-formed files ----

// Encodes a 24-bit bottom-up BMP of `color(x, y)` (y from the top), width * height pixels.
Bytes MakeBmp(int width, int height, const std::function<Rgb(int, int)>& color);

// The file and info headers of a 24-bit BMP (54 bytes), pixels said to follow at once.
Bytes BmpHeaders(int32_t width, int32_t height, uint32_t imageBytes, uint32_t fileBytes);

// A 32 x 32 four-bit BMP, complete with its 16 colours and pixels, whose header says it uses
// `colours` palette entries (at most 16 make sense).
Bytes FourBitBmpClaimingColours(uint32_t colours);

// A width x height GIF of one opaque colour but for its top-left pixel, which is transparent.
Bytes TransparentGif(uint16_t width, uint16_t height);

// A GIF of a 1 x 1 first frame and a width x height second frame of one colour, both complete.
Bytes GifWithLargeSecondFrame(uint16_t width, uint16_t height);

// An SVG of 2000 x 2000 whose filter floods `results` surfaces of the whole picture and merges
// them all: valid, and needing a surface per result while it renders.
Bytes FloodSvg(int results);

// ---- Headers claiming sizes ----

// A well-formed RGB PNG whose IHDR claims width x height, with one tiny valid IDAT.
Bytes PngClaiming(uint32_t width, uint32_t height);

// A test photo (a JPEG under the test data) with its first frame header claiming width x height;
// its scans still hold the photo's own blocks.
Bytes JpegFrameClaiming(const std::string& relative, uint16_t width, uint16_t height);

// snake.png with its IHDR (and CRC) rewritten: the data that follows backs only 600 x 450.
Bytes SnakePngClaiming(uint32_t width, uint32_t height);

// A 24-bit BMP header claiming width x height (negative: top-down), followed by a few pixels.
Bytes BmpClaiming(int32_t width, int32_t height);

// A small valid BMP whose info header claims to be `headerBytes` long (a field loaders use to
// size the buffer they read the header into).
Bytes BmpHeaderClaiming(uint32_t headerBytes);

// A GIF whose screen and only image claim width x height, with a few bytes of LZW data.
Bytes GifClaiming(uint16_t width, uint16_t height);

// A GIF whose logical screen claims width x height around a complete 1 x 1 frame, after a
// comment of `padding` bytes (which proves nothing about the size).
Bytes PaddedGifOnScreen(uint16_t width, uint16_t height, size_t padding);

// An SVG of width x height holding one rectangle.
Bytes SvgClaiming(uint32_t width, uint32_t height);

// The smallest HEIF structure that states an image extent (ftyp, then meta/iprp/ipco/ispe).
Bytes HeifClaiming(uint32_t width, uint32_t height);

// An icon whose one directory entry holds PngClaiming(width, height).
Bytes IconWithPngClaiming(uint32_t width, uint32_t height);

// A cursor whose one directory entry holds a 32-bit DIB whose header claims width x height (its
// height field doubled, for the mask), followed by a few pixels.
Bytes CursorWithDibClaiming(int32_t width, int32_t height);

// A DDS header of an uncompressed 32-bit surface claiming width x height, with a few pixels.
Bytes DdsClaiming(uint32_t width, uint32_t height);

// ---- Damaged, cut short, wrapped ----

// An SVG whose rendering takes minutes: `count` large rectangles, each heavily blurred.
Bytes SlowSvg(int count);

// A JPEG (a test photo under the test data) whose entropy-coded data stops at `fraction` of the
// first scan, followed by an end-of-image marker; empty when the file cannot be read.
Bytes JpegScanCut(const std::string& relative, double fraction);

// A JPEG of several scans ended (with an end-of-image marker) after its first `scans` scans.
Bytes JpegEndedAfterScans(const std::string& relative, int scans);

// A whole JPEG from the test data without its final end-of-image marker.
Bytes JpegWithoutEnd(const std::string& relative);

// A PNG from the test data with its image data (the IDAT chunks' stream, put in one chunk) cut to
// `fraction`; every chunk is whole, its CRC right, and IEND follows.
Bytes PngDataCut(const std::string& relative, double fraction);

// A QuickTime image holding `picture`.
Bytes QuickTimeImage(const Bytes& picture);

// A QuickTime image holding the first `fraction` of a JPEG file from the test data.
Bytes QuickTimeJpeg(const std::string& relative, double fraction);

// horse.cur from the test data with its cursor's hotspot at (hotspotX, 0).
Bytes CursorWithHotspotYZero();

#ifndef _WIN32
// `jpeg` recoded losslessly by libjpeg-turbo with arithmetic coding: progressive (its standard
// scan script) or sequential, a restart marker every `restartMcus` MCUs (0: none), and DAC
// conditioning of DC bounds (lower, upper) and AC split for every table. Empty on failure.
struct ArithmeticCoding {
    bool progressive = false;
    unsigned restartMcus = 0;
    uint8_t dcLower = 0, dcUpper = 1, acSplit = 5;  // the standard's defaults
};
Bytes ArithmeticRecoding(const Bytes& jpeg, const ArithmeticCoding& coding);

// A width x height picture of `colour(x, y)` (y from the top) encoded by libjpeg-turbo at quality
// 90 with arithmetic coding as `coding` says. Empty on failure.
Bytes EncodedJpeg(int width, int height, const std::function<Rgb(int, int)>& colour, const ArithmeticCoding& coding);
#endif

}  // namespace testing_support
