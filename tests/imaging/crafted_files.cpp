// Files made by the tests themselves.
#include "tests/imaging/crafted_files.h"

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <cstdio>

#include <jpeglib.h>
#endif

#include "imaging/imaging.h"

namespace testing_support {

namespace {

// Appends the characters of `text` without any terminating zero byte.
void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// When ReadFile reports failure the result is empty, and each builder below that starts from a
// test-data file then returns empty bytes too.
Bytes ReadTestData(const std::string& relative) {
    Bytes bytes;
    return ReadFile(TestData(relative), &bytes) ? bytes : Bytes{};
}

// Where the n-th (1-based) start-of-scan marker stands, or 0.
size_t StartOfScan(const Bytes& jpeg, int n) {
    // The search starts at 2 to step over the start-of-image marker, which also keeps 0 free to
    // mean not found. n counts down at each FF DA pair, so n of 2 returns the second scan's
    // marker, and n of 0 or less never matches.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && --n == 0) return i;
    }
    return 0;
}

// Writes `v` over bytes[at..at + bytes) in little-endian order.
void SetLe(Bytes& out, size_t at, uint32_t v, int bytes) {
    // There is no bounds check: `out` must already hold at + bytes bytes. SetLe(out, 28, 4, 2)
    // rewrites a BMP's bits-per-pixel field to 04 00.
    for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Data in GIF sub-blocks of at most 255 bytes, then the terminator.
Bytes SubBlocks(const Bytes& data) {
    // For 600 bytes this gives sub-blocks of 255, 255 and 90 bytes; empty data gives only the
    // terminating zero.
    Bytes out;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t count = data.size() - at < 255 ? data.size() - at : 255;
        out.push_back(uint8_t(count));
        out.insert(out.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + count));
    }
    out.push_back(0);
    return out;
}

// LZW data (code size 2) for `pixels` pixels of colour 0: after the first code, each code is the
// entry the decoder is about to add (the last run and one pixel more), so the runs grow and the
// data stays small; the table starts again before it is full.
Bytes OneColourLzw(uint64_t pixels) {
    // With code size 2, codes 0 to 3 are colours, 4 clears and 5 ends. 6 is the first entry a
    // decoder adds, and 4095 is the largest 12-bit code.
    constexpr int kClear = 4, kFirstEntry = 6, kLastEntry = 4095;
    Bytes out;
    uint32_t buffer = 0;
    int count = 0;
    int width = 3;
    // Packs each code low bits first at the current width. The width changes only between calls,
    // so each code goes out at the width the decoder reads it with.
    const auto put = [&](int code) {
        buffer |= uint32_t(code) << count;
        for (count += width; count >= 8; count -= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
        }
    };
    int next = kFirstEntry;
    uint64_t run = 0;  // pixels of the last code; 0 right after a clear code
    put(kClear);
    while (pixels > 0) {
        // Before the table fills, a clear code sent at the current width resets width, next entry
        // and run to their starting state.
        if (next >= kLastEntry) {
            put(kClear);
            width = 3;
            next = kFirstEntry;
            run = 0;
        }
        // After a clear, the decoder adds no entry for the first code, so a literal is sent and
        // next is not advanced below.
        const bool first = run == 0;
        // Sending `next` makes the decoder output the last run plus one more pixel. When fewer
        // than run + 1 pixels remain, a literal 0 is sent and runs restart at 1. For 4 pixels:
        // clear, 0 (3 left), 6 for two pixels (1 left), then 0 because 3 > 1.
        if (!first && run + 1 <= pixels) {
            put(next);
            ++run;
        } else {
            put(0);
            run = 1;
        }
        pixels -= run;
        // This mirrors the decoder: each code after the first adds one entry, and the width grows
        // when next reaches 1 << width, up to 12. In the 4-pixel example next goes to 7 and then
        // 8, so the end code takes 4 bits.
        if (!first && ++next == (1 << width) && width < 12) ++width;
    }
    put(kClear + 1);  // the end code
    // Flushes the last partial byte, whose unused high bits are zero.
    if (count > 0) out.push_back(uint8_t(buffer));
    return out;
}

// An ISO media box: its size, its type, then `contents`.
Bytes Box(const char* type, const Bytes& contents) {
    Bytes out;
    // The big-endian size counts the 8-byte header. Nested boxes are built inside out, as
    // HeifClaiming does.
    PutBe32(out, uint32_t(8 + contents.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

}  // namespace

void PutBe32(Bytes& out, uint32_t v) {
    // Most significant byte first, the order PNG and ISO media boxes use.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void PutLe(Bytes& out, uint32_t v, int bytes) {
    // Writes the low `bytes` bytes of v, least significant first: PutLe(out, 54, 4) gives 36 00 00
    // 00.
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, uint32_t(data.size()));
    // The CRC covers the type and data only, so `start` is taken after the length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(&out[start], out.size() - start));
}

Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    // After width and height come bit depth 8 and colour type 2 (truecolour), then compression,
    // filter and interlace, all 0. The IDAT bytes below are the same for every claimed size.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PutPngChunk(out, "IHDR", ihdr);
    PutPngChunk(out, "IDAT", {0x78, 0x9c, 0x63, 0x60, 0x40, 0x05, 0x00, 0x00, 0x10, 0x00, 0x01});
    PutPngChunk(out, "IEND", {});
    return out;
}

Bytes JpegFrameClaiming(const std::string& relative, uint16_t width, uint16_t height) {
    Bytes bytes = ReadTestData(relative);
    // i + 9 < size keeps bytes up to i + 8 readable. Markers C0 to CF are frame headers, except
    // C4, C8 and CC, which mark other segments.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        const uint8_t m = bytes[i + 1];
        if (bytes[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // A two-byte length and a precision byte follow the marker, so the big-endian height
            // sits at i + 5 and the width at i + 7. Only the first frame header found is
            // rewritten.
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return bytes;
        }
    }
    return {};
}

Bytes SnakePngClaiming(uint32_t width, uint32_t height) {
    Bytes bytes = ReadTestData("snake/snake.png");
    // 33 bytes reach the end of IHDR: an 8-byte signature, length and type, 13 data bytes, then
    // the CRC ending at offset 32.
    if (bytes.size() < 33) return {};
    Bytes fields;
    PutBe32(fields, width);
    PutBe32(fields, height);
    std::memcpy(&bytes[16], fields.data(), 8);  // IHDR data starts after signature, length, type
    Bytes crc;
    // The CRC covers the type at 12 and the 13 data bytes, 17 bytes in all, and is stored at 29.
    PutBe32(crc, Crc32(&bytes[12], 17));
    std::memcpy(&bytes[29], crc.data(), 4);
    return bytes;
}

Bytes BmpHeaders(int32_t width, int32_t height, uint32_t imageBytes, uint32_t fileBytes) {
    Bytes out = {'B', 'M'};
    // Fields: file size at 2, pixel offset at 10, info size 40 at 14, width 18, height 22, planes,
    // bit count 24 at 28, compression 0 at 30, image size 34, two resolutions, then colours used
    // at 46 and important colours. Negative sizes keep their two's complement bits through the
    // casts.
    PutLe(out, fileBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);  // pixels right after the two headers
    PutLe(out, 40, 4);
    PutLe(out, uint32_t(width), 4);
    PutLe(out, uint32_t(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, imageBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    return out;
}

Bytes MakeBmp(int width, int height, const std::function<Rgb(int, int)>& color) {
    const uint32_t stride = uint32_t(imaging::DibStride(width));
    const uint32_t imageBytes = stride * uint32_t(height);
    Bytes out = BmpHeaders(width, height, imageBytes, 54 + imageBytes);
    // Positive height means bottom-up, so the bottom row is written first. Pixels go out as blue,
    // green, red, and each row is padded with zeros to DibStride(width) bytes.
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = color(x, row);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

Bytes FourBitBmpClaimingColours(uint32_t colours) {
    // A 32-pixel row at 4 bits is 16 bytes, already a multiple of 4, so 32 rows take 512 bytes.
    // With the 64-byte palette the file is 54 + 64 + 512 = 630 bytes, and the pixels start at
    // offset 118.
    constexpr uint32_t kPaletteBytes = 16 * 4, kPixelBytes = 32 * 16;
    Bytes out = BmpHeaders(32, 32, kPixelBytes, 54 + kPaletteBytes + kPixelBytes);
    SetLe(out, 10, 54 + kPaletteBytes, 4);  // the pixels follow the palette
    SetLe(out, 28, 4, 2);                   // bits per pixel
    SetLe(out, 46, colours, 4);             // palette entries used
    // Entry i is grey i * 0x10 in blue, green and red, with a zero fourth byte; entry 15 is F0 F0
    // F0 00.
    for (uint32_t i = 0; i < 16; ++i) PutLe(out, i * 0x101010u, 4);
    // i * 7 truncated to a byte varies the indices in both nibbles of each byte.
    for (uint32_t i = 0; i < kPixelBytes; ++i) out.push_back(uint8_t(i * 7));
    return out;
}

Bytes BmpClaiming(int32_t width, int32_t height) {
    // The image size field is 0 and the file size 66, matching the 12 bytes that follow whatever
    // width and height say.
    Bytes out = BmpHeaders(width, height, 0, 54 + 12);
    out.insert(out.end(), 12, 0x80);
    return out;
}

Bytes BmpHeaderClaiming(uint32_t headerBytes) {
    Bytes out = BmpClaiming(2, 2);
    // Offset 14 is the info header's size field, which BmpHeaders sets to 40.
    SetLe(out, 14, headerBytes, 4);
    return out;
}

Bytes GifClaiming(uint16_t width, uint16_t height) {
    Bytes out;
    PutText(out, "GIF89a");
    PutLe(out, width, 2);
    PutLe(out, height, 2);
    // Flags 0x80 mean a global table of 2 colours. Background index and aspect ratio are 0, and
    // the colours are black and white.
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour global table
    out.push_back(0x2C);
    PutLe(out, 0, 2);
    PutLe(out, 0, 2);
    PutLe(out, width, 2);
    PutLe(out, height, 2);
    // Descriptor flags 0 (no local table, not interlaced), code size 2, one 2-byte sub-block of
    // LZW data, its terminator, then the trailer. These bytes are the same for every claimed size.
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return out;
}

Bytes TransparentGif(uint16_t width, uint16_t height) {
    Bytes out;
    PutText(out, "GIF89a");
    PutLe(out, width, 2);
    PutLe(out, height, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 40, 120, 200});  // two colours
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, 0, 0});      // colour 0 is transparent
    out.push_back(0x2C);
    // Writes the left and top fields together as one 4-byte zero.
    PutLe(out, 0, 4);
    PutLe(out, width, 2);
    PutLe(out, height, 2);
    out.insert(out.end(), {0, 2});
    // One literal code a pixel, the table cleared after every two so that codes stay 3 bits.
    Bytes data;
    uint32_t buffer = 0;
    int count = 0;
    // Codes stay 3 bits wide. After a clear, the first literal adds no entry and the second adds
    // entry 6, so next reaches only 7, short of the 8 that would widen codes.
    const auto put = [&](int code) {
        buffer |= uint32_t(code) << count;
        for (count += 3; count >= 8; count -= 8) {
            data.push_back(uint8_t(buffer));
            buffer >>= 8;
        }
    };
    // width * height fits in uint32_t even at 65535 x 65535.
    const uint32_t pixels = uint32_t(width) * height;
    for (uint32_t i = 0; i < pixels; ++i) {
        // Only pixel 0 uses colour 0, the transparent one. A 2 x 2 image gives codes 4 0 1 4 1 1
        // 5: 21 bits in 3 bytes.
        if (i % 2 == 0) put(4);
        put(i == 0 ? 0 : 1);
    }
    put(5);
    if (count > 0) data.push_back(uint8_t(buffer));
    const Bytes blocks = SubBlocks(data);
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.push_back(0x3B);
    return out;
}

Bytes GifWithLargeSecondFrame(uint16_t width, uint16_t height) {
    Bytes out;
    PutText(out, "GIF89a");
    // The logical screen is 1 x 1 whatever the second frame's size.
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour global table
    const uint16_t frames[2][2] = {{1, 1}, {width, height}};
    for (const auto& frame : frames) {
        const uint16_t w = frame[0], h = frame[1];
        out.push_back(0x2C);
        PutLe(out, 0, 4);
        PutLe(out, w, 2);
        PutLe(out, h, 2);
        out.insert(out.end(), {0, 2});  // no local table; code size 2
        // Each frame gets its own complete colour-0 LZW data for w * h pixels, counted in 64 bits
        // so 65535 x 65535 does not wrap.
        const Bytes data = SubBlocks(OneColourLzw(uint64_t(w) * h));
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(0x3B);
    return out;
}

Bytes FloodSvg(int results) {
    Bytes out;
    PutText(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\"><defs>"
                 "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">");
    for (int i = 0; i < results; ++i) {
        // Each colour is six decimal digits from 100000 to 899999, all valid hex digits. Each
        // flood gets its own result name, r0, r1 and so on, which the merge below reads.
        PutText(out, "<feFlood flood-color=\"#" + std::to_string(100000 + i * 997 % 800000) + "\" result=\"r" +
                         std::to_string(i) + "\"/>");
    }
    PutText(out, "<feMerge>");
    for (int i = 0; i < results; ++i) PutText(out, "<feMergeNode in=\"r" + std::to_string(i) + "\"/>");
    PutText(out, "</feMerge></filter></defs><rect width=\"2000\" height=\"2000\" fill=\"red\" filter=\"url(#f)\"/></svg>\n");
    return out;
}

// An icon (type 1) or cursor (type 2) directory of one entry holding `image`; its one-byte sizes
// say 256 x 256, whatever the image is.
Bytes IconDirectory(int type, const Bytes& image) {
    Bytes out;
    // A header (reserved, type, one entry) is followed by a 16-byte entry. Its width, height,
    // colour count and reserved bytes are 0, and a size byte of 0 stands for 256.
    PutLe(out, 0, 2);  // reserved
    PutLe(out, uint32_t(type), 2);
    PutLe(out, 1, 2);
    out.insert(out.end(), {0, 0, 0, 0});
    PutLe(out, 1, 2);   // planes, or the hotspot's x
    PutLe(out, 32, 2);  // bits per pixel, or the hotspot's y
    PutLe(out, uint32_t(image.size()), 4);
    PutLe(out, 6 + 16, 4);  // the entry's data right after the directory
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes IconWithPngClaiming(uint32_t width, uint32_t height) { return IconDirectory(1, PngClaiming(width, height)); }

Bytes CursorWithDibClaiming(int32_t width, int32_t height) {
    // The height is doubled because the entry holds the colour image and its mask. Image and file
    // size fields are 0.
    Bytes dib = BmpHeaders(width, height * 2, 0, 0);
    dib.erase(dib.begin(), dib.begin() + 14);  // the info header alone
    // With the 14-byte file header gone, the bits-per-pixel field moves from offset 28 to 14.
    SetLe(dib, 14, 32, 2);                     // bits per pixel
    // 64 bytes hold 16 pixels at 32 bits each.
    dib.insert(dib.end(), 64, 0x80);
    return IconDirectory(2, dib);
}

Bytes DdsClaiming(uint32_t width, uint32_t height) {
    Bytes out;
    PutText(out, "DDS ");
    // With the 4-byte magic, these 28 bytes, 44 reserved bytes, the 32-byte pixel format and 20
    // bytes of caps make the 128 bytes before the pixels. The pitch is width * 4 bytes per row.
    for (uint32_t v : {124u, 0x100Fu, height, width, width * 4, 0u, 0u}) PutLe(out, v, 4);  // size, flags, sides, pitch, depth, mipmaps
    out.insert(out.end(), 44, 0);
    for (uint32_t v : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) PutLe(out, v, 4);  // 32-bit BGRA
    for (uint32_t v : {0x1000u, 0u, 0u, 0u, 0u}) PutLe(out, v, 4);  // a plain texture
    out.insert(out.end(), 64, 0x80);
    return out;
}

Bytes PaddedGifOnScreen(uint16_t width, uint16_t height, size_t padding) {
    Bytes out;
    PutText(out, "GIF89a");
    PutLe(out, width, 2);
    PutLe(out, height, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour global table
    out.insert(out.end(), {0x21, 0xFE});                         // comment extension
    // The comment is split into sub-blocks of at most 255 'x' bytes: 300 gives 255 and 45, and 0
    // leaves only the terminator.
    for (size_t left = padding; left > 0;) {
        const size_t block = left < 255 ? left : 255;
        out.push_back(uint8_t(block));
        out.insert(out.end(), block, 'x');
        left -= block;
    }
    out.push_back(0);
    out.push_back(0x2C);
    // Left and top are written as one 4-byte zero, then a 1 x 1 frame follows whatever the screen
    // claims.
    PutLe(out, 0, 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    // No local table; code size 2; clear, colour 0, end (3 bits each); trailer.
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return out;
}

Bytes SvgClaiming(uint32_t width, uint32_t height) {
    // The numbers go into the width and height attributes as decimal text, while the rectangle
    // stays 10 x 10.
    const std::string w = std::to_string(width), h = std::to_string(height);
    Bytes out;
    PutText(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                     "\"><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n");
    return out;
}

Bytes SlowSvg(int count) {
    Bytes out;
    PutText(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\"><defs>"
                 "<filter id=\"b\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\">"
                 "<feGaussianBlur stdDeviation=\"300\"/></filter></defs>\n");
    for (int i = 0; i < count; ++i) {
        // i * 4 % 1000 spreads the rectangles along the diagonal from 0 to 996.
        const std::string at = std::to_string(i * 4 % 1000);
        PutText(out, "<rect x=\"" + at + "\" y=\"" + at + "\" width=\"1000\" height=\"1000\" fill=\"#" +
                         std::to_string(100000 + i * 37 % 800000) + "\" filter=\"url(#b)\"/>\n");
    }
    PutText(out, "</svg>\n");
    return out;
}

Bytes HeifClaiming(uint32_t width, uint32_t height) {
    Bytes brand;
    // The major brand comes first, then minor version 0, then the compatible brands mif1 and heic.
    PutText(brand, "heic");
    PutBe32(brand, 0);
    PutText(brand, "mif1heic");
    Bytes extent = {0, 0, 0, 0};  // version and flags
    // ispe holds width then height, both big-endian.
    PutBe32(extent, width);
    PutBe32(extent, height);
    // meta is a full box, so 4 bytes of version and flags come before iprp.
    Bytes meta = {0, 0, 0, 0};
    const Bytes properties = Box("iprp", Box("ipco", Box("ispe", extent)));
    meta.insert(meta.end(), properties.begin(), properties.end());
    Bytes out = Box("ftyp", brand);
    const Bytes metaBox = Box("meta", meta);
    out.insert(out.end(), metaBox.begin(), metaBox.end());
    return out;
}

Bytes JpegScanCut(const std::string& relative, double fraction) {
    Bytes bytes = ReadTestData(relative);
    const size_t scan = StartOfScan(bytes, 1);
    if (scan == 0) return {};
    // The scan header's big-endian length counts its own two bytes, so with a length of 12 at 600
    // the data starts at 614.
    const size_t data = scan + 2 + (size_t(bytes[scan + 2]) << 8 | bytes[scan + 3]);
    // The last two bytes, taken to be the end-of-image marker, are kept out of the range. Data at
    // 614 in a 10616-byte file at fraction 0.5 gives a cut at 614 + 5000 = 5614.
    size_t cut = data + size_t(double(bytes.size() - 2 - data) * fraction);
    if (bytes[cut - 1] == 0xFF) --cut;  // not inside a stuffed byte
    bytes.resize(cut);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

Bytes JpegEndedAfterScans(const std::string& relative, int scans) {
    Bytes bytes = ReadTestData(relative);
    // The cut lands right before the (scans + 1)-th scan marker, so segments between the kept
    // scans and that marker stay. A file with no more than `scans` scans gives empty bytes.
    const size_t next = StartOfScan(bytes, scans + 1);
    if (next == 0) return {};
    bytes.resize(next);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

Bytes JpegWithoutEnd(const std::string& relative) {
    Bytes bytes = ReadTestData(relative);
    // Only a file ending in FF D9 qualifies; any other gives empty bytes.
    if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes[bytes.size() - 1] != 0xD9) return {};
    bytes.resize(bytes.size() - 2);
    return bytes;
}

Bytes PngDataCut(const std::string& relative, double fraction) {
    const Bytes png = ReadTestData(relative);
    if (png.size() < 8) return {};
    Bytes out(png.begin(), png.begin() + 8);
    Bytes data;
    bool placed = false;
    // A chunk is a big-endian length, a type, the data and a CRC, 12 + length bytes. A tail too
    // short for a chunk is ignored, and a chunk running past the end gives empty bytes.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (at + 12 + length > png.size()) return {};
        const char* type = reinterpret_cast<const char*>(&png[at + 4]);
        const Bytes chunk(png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + length));
        at += 12 + length;
        // IDAT data is gathered but not written yet. No old CRC is kept, since PutPngChunk
        // computes each one anew.
        if (std::memcmp(type, "IDAT", 4) == 0) {
            data.insert(data.end(), chunk.begin(), chunk.end());
            continue;
        }
        // The cut applies to the compressed stream: IDATs of 3000 and 1000 bytes at 0.25 become
        // one IDAT of 1000 bytes. It is written when the first later chunk arrives, so it lands
        // before that chunk.
        if (!data.empty() && !placed) {  // the first chunk after the data
            data.resize(size_t(double(data.size()) * fraction));
            PutPngChunk(out, "IDAT", data);
            placed = true;
        }
        const std::string name(type, 4);
        PutPngChunk(out, name.c_str(), chunk);
    }
    // Without a chunk after the data, the gathered data is never written, and the result is empty.
    return placed ? out : Bytes{};
}

Bytes QuickTimeImage(const Bytes& picture) {
    Bytes description(78, 0);  // an image description; only its place matters here
    std::memcpy(&description[0], "jpeg", 4);
    // The idsc and idat boxes sit side by side, with no box around them.
    Bytes out = Box("idsc", description);
    const Bytes data = Box("idat", picture);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes QuickTimeJpeg(const std::string& relative, double fraction) {
    Bytes jpeg = ReadTestData(relative);
    if (jpeg.empty()) return {};
    // Keeps floor(size * fraction) bytes: 20000 bytes at 0.5 keep 10000, and 1.0 keeps the whole
    // file.
    jpeg.resize(size_t(double(jpeg.size()) * fraction));
    return QuickTimeImage(jpeg);
}

Bytes CursorWithHotspotYZero() {
    Bytes bytes = ReadTestData("seed/horse.cur");
    // 22 bytes cover the 6-byte directory and the first 16-byte entry, whose hotspot x is at
    // offset 10.
    if (bytes.size() < 22) return {};
    bytes[12] = 0;  // the first entry's hotspot y, where a TGA header holds its width
    bytes[13] = 0;
    return bytes;
}

#ifndef _WIN32
namespace {

// Arithmetic coding as `coding` says, for a compressor whose other parameters are set.
void UseArithmeticCoding(jpeg_compress_struct* out, const ArithmeticCoding& coding) {
    // jpeg_set_defaults resets these fields, so this must run after it. Both callers call it after
    // jpeg_set_defaults or jpeg_copy_critical_parameters.
    out->arith_code = TRUE;
    out->optimize_coding = FALSE;
    // The same conditioning goes into all NUM_ARITH_TBLS slots, so any table a component uses gets
    // it.
    for (int slot = 0; slot < NUM_ARITH_TBLS; ++slot) {
        out->arith_dc_L[slot] = coding.dcLower;
        out->arith_dc_U[slot] = coding.dcUpper;
        out->arith_ac_K[slot] = coding.acSplit;
    }
    if (coding.progressive) jpeg_simple_progression(out);
    out->restart_interval = coding.restartMcus;
}

}  // namespace

Bytes EncodedJpeg(int width, int height, const std::function<Rgb(int, int)>& colour, const ArithmeticCoding& coding) {
    jpeg_compress_struct out{};
    jpeg_error_mgr errors{};
    out.err = jpeg_std_error(&errors);
    jpeg_create_compress(&out);
    unsigned char* written = nullptr;
    unsigned long writtenBytes = 0;
    // The memory destination grows its buffer as it writes. written and writtenBytes hold the
    // result only after jpeg_finish_compress, and the buffer is freed after the copy.
    jpeg_mem_dest(&out, &written, &writtenBytes);
    out.image_width = JDIMENSION(width);
    out.image_height = JDIMENSION(height);
    out.input_components = 3;
    out.in_color_space = JCS_RGB;
    jpeg_set_defaults(&out);
    // TRUE limits quantisation values to baseline 8-bit tables.
    jpeg_set_quality(&out, 90, TRUE);
    UseArithmeticCoding(&out, coding);
    jpeg_start_compress(&out, TRUE);
    Bytes row(size_t(width) * 3);
    // Rows are handed over top to bottom, one scanline per call, as RGB triples.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            row[size_t(x) * 3] = c.r;
            row[size_t(x) * 3 + 1] = c.g;
            row[size_t(x) * 3 + 2] = c.b;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&out, rows, 1);
    }
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    const Bytes result(written, written + writtenBytes);
    std::free(written);
    return result;
}

Bytes ArithmeticRecoding(const Bytes& jpeg, const ArithmeticCoding& coding) {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr inErrors{}, outErrors{};
    in.err = jpeg_std_error(&inErrors);
    out.err = jpeg_std_error(&outErrors);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    unsigned char* written = nullptr;
    unsigned long writtenBytes = 0;
    // The decompressor reads straight from the vector's storage, which outlives it here.
    jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    Bytes result;
    // libjpeg-turbo ends the process on an error here; the test photos are whole.
    if (jpeg_read_header(&in, TRUE) == JPEG_HEADER_OK) {
        // Reading the quantised DCT coefficients instead of pixels is what keeps the recoding
        // lossless: the blocks are rewritten unchanged.
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
        jpeg_mem_dest(&out, &written, &writtenBytes);
        // Copies tables, sampling and sizes after resetting the rest to defaults, so
        // UseArithmeticCoding must follow it.
        jpeg_copy_critical_parameters(&in, &out);
        UseArithmeticCoding(&out, coding);
        jpeg_write_coefficients(&out, coefficients);
        // The coefficient arrays belong to the decompressor and are released with it, so
        // compression finishes first.
        jpeg_finish_compress(&out);
        jpeg_finish_decompress(&in);
        result.assign(written, written + writtenBytes);
    }
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    // When the header is not read, written stays null, and freeing null does nothing.
    std::free(written);
    return result;
}
#endif

}  // namespace testing_support
