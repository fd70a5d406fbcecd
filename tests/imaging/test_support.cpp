// Helpers shared by the image library's tests: test data paths (Unix or Wine), PPM reading,
// table-made images, scratch folders and pixel comparison.
#include "tests/imaging/test_support.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "imaging/dib.h"
#include "imaging/handles.h"

namespace fs = std::filesystem;

namespace testing_support {

// Only Windows builds rewrite the path, and only when it starts with '/'. For example
// "/home/t/a.png" becomes "Z:\home\t\a.png", while "C:\a.png" or "a/b.png" pass through as given.
std::string ToPlatformPath(const std::string& path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        std::string windowsPath = "Z:" + path;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        return windowsPath;
    }
#endif
    return path;
}

std::string TestData(const std::string& relative) {
    // The relative name is joined with '/' before conversion, so on Windows the whole result, root
    // and relative part alike, ends up with backslashes.
    return ToPlatformPath(std::string(WOBZY_TESTDATA) + "/" + relative);
}

bool TestDataPresent() {
    // The error_code overload makes a failed lookup count as absent instead of throwing;
    // snake/snake.ppm serves as the marker for the whole fetched set.
    std::error_code error;
    return fs::exists(TestData("snake/snake.ppm"), error);
}

// Skips blanks and whole '#' comment lines between header tokens. At end of input peek yields EOF,
// which falls to the last branch, so the loop cannot spin.
static bool SkipPnmSpace(std::istream& in) {
    for (;;) {
        int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
        } else {
            return bool(in);
        }
    }
}

bool ReadPnm(const std::string& path, Picture* picture) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    if (!(in >> magic) || (magic != "P6" && magic != "P5")) return false;
    SkipPnmSpace(in);
    in >> width;
    SkipPnmSpace(in);
    in >> height;
    SkipPnmSpace(in);
    in >> maxval;
    in.get();  // the single white-space byte before the samples
    // The bounds reject zero or negative sizes that a failed >> leaves at 0, as well as any maxval
    // other than 255, before the sample buffer is sized from them.
    if (!in || width < 1 || height < 1 || maxval != 255 || width > 100000 || height > 100000) return false;
    // Sample i begins at i * channels; a P5 grey byte is copied into all three of r, g and b.
    const size_t channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> samples(size_t(width) * height * channels);
    if (!in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size()))) return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < picture->pixels.size(); ++i) {
        const uint8_t* s = &samples[i * channels];
        picture->pixels[i] = channels == 3 ? Rgb{s[0], s[1], s[2]} : Rgb{s[0], s[0], s[0]};
    }
    return true;
}

// Returns an empty 0 x 0 picture when the handle has no header or pixels, and Compare reports that
// as a mismatch. Stored rows run bottom-up, are padded to DibStride, and hold each pixel as B, G,
// R.
Picture PictureFromDib(imaging::Handle image) {
    Picture picture;
    const imaging::ImageInfo* info = imaging::Info(image);
    if (!info || !info->header || !info->pixels) return picture;
    const int width = info->header->biWidth;
    const int height = info->header->biHeight;
    const int64_t stride = imaging::DibStride(width);
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // The top row y = 0 is the last stored row, height - 1.
        const uint8_t* row = info->pixels + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            picture.pixels[size_t(y) * width + x] = Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        }
    }
    return picture;
}

// ReadPixel gives 0x00BBGGRR with y counted from the top, so the low byte is red and no row flip
// is needed.
Picture PictureFromReadPixel(imaging::Handle image) {
    Picture picture;
    const imaging::ImageInfo* info = imaging::Info(image);
    if (!info || !info->header) return picture;
    picture.width = info->header->biWidth;
    picture.height = info->header->biHeight;
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = imaging::ReadPixel(image, x, y);
            picture.pixels[size_t(y) * picture.width + x] =
                Rgb{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
        }
    }
    return picture;
}

// For example {1, 2, 3} becomes 0x030201.
uint32_t ColorRef(Rgb c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

// Red depends only on x and green only on y, so two pixels within 13 x 9 never share both. Blue is
// lowest at (12, 8): 200 - 84 - 24 = 92, still not black.
Rgb DistinctColour(int x, int y) { return Rgb{uint8_t(10 + 20 * x), uint8_t(5 + 30 * y), uint8_t(200 - 7 * x - 3 * y)}; }

imaging::Handle MakeImage(int32_t width, int32_t height, const std::function<Rgb(int, int)>& color,
                          int32_t transparentKey) {
    using namespace imaging::detail;
    // The pixels are taken before the slot; if no slot is free, the buffer is freed here so
    // nothing is left behind on the 0 return.
    uint8_t* pixels = AllocateDib(width, height);
    if (pixels == nullptr) return 0;
    Slot* slot = TakeSlot();
    if (slot == nullptr) {
        FreeDib(pixels);
        return 0;
    }
    slot->pixels = pixels;
    slot->transparentKey = transparentKey;
    // The rows are filled only after DescribeSlot, using the slot's stride. Row y from the top
    // lands at stored row height - 1 - y, in B, G, R byte order.
    DescribeSlot(slot, width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + slot->stride * (height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = color(x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return slot->handle;
}

std::string ParamName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative
        // values, which is undefined.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    // A size mismatch or an empty picture gives 256 for both measures, above any real channel
    // difference of at most 255, so every tolerance check fails. For example, two 2-pixel pictures
    // differing by 3 in one red value give largest 3 and mean 3 / 6 = 0.5.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        d.largest = 256;
        d.mean = 256;
        return d;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int diffs[3] = {std::abs(a.pixels[i].r - b.pixels[i].r), std::abs(a.pixels[i].g - b.pixels[i].g),
                              std::abs(a.pixels[i].b - b.pixels[i].b)};
        for (int v : diffs) {
            d.largest = std::max(d.largest, v);
            sum += uint64_t(v);
        }
    }
    d.mean = double(sum) / double(a.pixels.size() * 3);
    return d;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state after flush turns a failed open or a failed write into false.
    return bool(out.flush());
}

bool CreateFolder(const std::string& path) {
    std::error_code error;
    // Returns false both when the folder already exists and when it cannot be made.
    return fs::create_directory(path, error);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Replaces the vector's contents with the whole file; false only when opening fails.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

ScratchDir::ScratchDir() {
    // CTest runs each case in its own process, several at once: names must differ across them.
    static std::random_device entropy;
    const fs::path base = fs::temp_directory_path();
    // create_directory fails when the name is already taken, so another random name is tried. If
    // all 1000 attempts fail, path_ stays empty: WithBytesInFile then hands out null, and the
    // destructor does nothing.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ostringstream name;
        name << "wobzy-imgtest-" << std::hex << entropy() << entropy();
        std::error_code error;
        if (fs::create_directory(base / name.str(), error)) {
            path_ = (base / name.str()).string();
            return;
        }
    }
}

// read is called exactly once, with null on any failure. The file is opened "w+b" so the handle
// that wrote the bytes is rewound and reused for reading. It is closed before dir goes out of
// scope, and the destructor then removes the folder.
void WithBytesInFile(const std::vector<uint8_t>& bytes, const std::function<void(std::FILE*)>& read) {
    ScratchDir dir;
    if (dir.path().empty()) return read(nullptr);
    const std::string path = dir.file("bytes.bin");
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    if (file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
        std::fseek(file, 0, SEEK_SET) == 0) {
        read(file);
    } else {
        read(nullptr);
    }
    if (file != nullptr) std::fclose(file);
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, error);
}

std::string ScratchDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> result;
    std::error_code error;
    // With an empty or missing path the iterator starts at its end, so the result is an empty list
    // rather than an exception.
    for (const auto& entry : fs::directory_iterator(path_, error)) {
        result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

imaging::Handle LoadPrepared(const ScratchDir& dir, const std::string& name,
                             const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    if (!WriteFile(path, bytes)) return 0;
    const imaging::Handle image = imaging::LoadFile(path.c_str());
    if (image == 0) return 0;
    // The handle is released when Prepare fails, so a failed call leaves no handle taken in the
    // table.
    if (!imaging::Prepare(image)) {
        imaging::Release(image);
        return 0;
    }
    return image;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // This is the reflected form: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch. The input "123456789" gives
        // 0xCBF43926.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace testing_support
