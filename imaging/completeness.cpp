// Container walks that tell a complete PNG or RIFF file from one cut short.
#include "imaging/completeness.h"

#include <cstring>

#include "imaging/deflate_length.h"
#include "imaging/file_bytes.h"
#include "imaging/signatures.h"

namespace imaging::detail {

namespace {

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Reads a chunk's data and stored CRC and compares it with the CRC of its type and data.
bool PngChunkCrcMatches(std::FILE* file, const uint8_t* type, uint32_t length) {
    uint32_t crc = Crc32Update(0xFFFFFFFFu, type, 4);
    uint8_t block[8192];
    for (uint32_t left = length; left > 0;) {
        const size_t count = left < sizeof block ? left : sizeof block;
        if (!ReadBytes(file, block, count)) return false;
        crc = Crc32Update(crc, block, count);
        left -= uint32_t(count);
    }
    uint8_t stored[4];
    return ReadBytes(file, stored, 4) && BigEndian32(stored) == (crc ^ 0xFFFFFFFFu);
}

// Walks the chunks up to IEND. Critical chunks (IHDR, PLTE, IDAT, IEND: upper-case first letter)
// must match their CRC, as decoders that check it require; other chunks are only skipped.
bool PngReachesEnd(std::FILE* file, uint64_t fileBytes) {
    if (!SeekTo(file, 8)) return false;
    for (;;) {
        uint8_t header[8];
        if (!ReadBytes(file, header, 8)) return false;
        const uint32_t length = BigEndian32(header);
        const uint8_t* type = header + 4;
        if (length > 0x7FFFFFFFu) return false;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical) {
            if (!PngChunkCrcMatches(file, type, length)) return false;
        } else if (!SkipBytes(file, uint64_t(length) + 4, fileBytes)) {
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
}

// The image data (IDAT chunks' contents, one stream) of a PNG whose chunks are whole, byte by byte.
struct ImageData {
    std::FILE* file;
    uint64_t fileBytes;
    uint32_t left = 0;     // bytes left in the current IDAT chunk
    bool inData = false;   // the first IDAT was found
    bool ended = false;
};

int NextImageDataByte(void* context) {
    ImageData* data = static_cast<ImageData*>(context);
    while (data->left == 0 && !data->ended) {
        if (data->inData && !SkipBytes(data->file, 4, data->fileBytes)) data->ended = true;  // the CRC, checked already
        uint8_t header[8];
        if (data->ended || !ReadBytes(data->file, header, 8)) {
            data->ended = true;
            break;
        }
        const bool idat = std::memcmp(header + 4, "IDAT", 4) == 0;
        if (!idat && data->inData) {  // the data's chunks stand together
            data->ended = true;
            break;
        }
        data->left = BigEndian32(header);
        data->inData = data->inData || idat;
        if (!idat && !SkipBytes(data->file, uint64_t(data->left) + 4, data->fileBytes)) data->ended = true;
        if (!idat) data->left = 0;
    }
    if (data->ended) return -1;
    --data->left;
    return NextByte(data->file);
}

// The bytes of filtered rows an interlaced picture's data must inflate to: the seven passes of
// Adam7, each of its rows a filter byte and its pixels. 0 for a header a decoder refuses anyway.
uint64_t InterlacedDataBytes(const uint8_t* ihdr) {
    const uint64_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
    const unsigned depth = ihdr[8], colourType = ihdr[9];
    const unsigned channels = colourType == 0 || colourType == 3 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 0;
    if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) return 0;
    static const unsigned kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x, y, step x, step y
    uint64_t total = 0;
    for (const auto& pass : kPasses) {
        const uint64_t columns = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const uint64_t rows = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        if (columns != 0 && rows != 0) total += rows * (1 + (columns * depth * channels + 7) / 8);
    }
    return total;
}

// An interlaced PNG is decoded pass by pass, each pass over the whole height: a loader that
// reports the rows it updated has reported every row after the first pass, however short the
// data. Its data must inflate to every row of every pass.
bool InterlacedDataComplete(std::FILE* file, uint64_t fileBytes) {
    uint8_t ihdr[8 + 13];
    if (!SeekTo(file, 8) || !ReadBytes(file, ihdr, sizeof ihdr) || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
    if (ihdr[8 + 12] != 1) return true;  // not interlaced
    const uint64_t needed = InterlacedDataBytes(ihdr + 8);
    if (needed == 0 || !SeekTo(file, 8)) return true;
    ImageData data{file, fileBytes};
    const int64_t made = DeflatedLength(DeflateInput{NextImageDataByte, &data}, needed);
    return made >= 0 && uint64_t(made) >= needed;
}

}  // namespace

bool ContainerComplete(std::FILE* file, uint64_t fileBytes) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    uint8_t head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    if (StartsAsPng(head, got)) {
        return PngReachesEnd(file, fileBytes) && InterlacedDataComplete(file, fileBytes);
    }
    if (got >= 12 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F') {
        return uint64_t(LittleEndian32(head + 4)) + 8 <= fileBytes;
    }
    return true;
}

}  // namespace imaging::detail
