// Writes frames as PNG files: top-down RGB (or RGBA) rows made from the bottom-up BGR frame, then
// stb's PNG writer, whose bytes go through the image library's whole-or-nothing file writer.
#include "cli/frame_dump.h"

#include <cstring>
#include <memory>
#include <new>

#include "cli/cli_files.h"
#include "cli/cli_options.h"
#include "imaging/atomic_file.h"
#include "imaging/failure.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr char kStandardInputName[] = "stdin";

void WriteToPendingFile(void* context, void* bytes, int count) {
    imaging::detail::WriteToFile(static_cast<imaging::detail::PendingFile*>(context), static_cast<const uint8_t*>(bytes),
                                 size_t(count));
}

// The frame as top-down rows of RGB, or RGBA when it has transparent pixels (alpha 0 where a
// pixel is the frame's transparent key, 255 elsewhere); null when memory runs out.
std::unique_ptr<uint8_t[]> TopDownPixels(const imaging::ImageInfo* info, int channels) {
    const int32_t width = info->header->biWidth;
    const int32_t height = info->header->biHeight;
    const size_t rowBytes = size_t(width) * size_t(channels);
    if (rowBytes / size_t(channels) != size_t(width) || size_t(height) > SIZE_MAX / rowBytes) return nullptr;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[rowBytes * size_t(height)]);
    if (out == nullptr) return nullptr;
    const size_t stride = size_t(imaging::DibStride(width));
    const uint32_t key = uint32_t(info->transparentKey);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = info->pixels + stride * size_t(height - 1 - y);
        uint8_t* px = out.get() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x, in += 3, px += channels) {
            px[0] = in[2];
            px[1] = in[1];
            px[2] = in[0];
            if (channels == 4) px[3] = (uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0]) == key ? 0 : 255;
        }
    }
    return out;
}

// One frame's PNG, whole or not at all; false with the reason recorded as the library's last failure.
bool WriteFramePng(const std::string& file, const imaging::ImageInfo* info) {
    imaging::detail::ClearFailure();
    const int channels = info->transparentKey >= 0 ? 4 : 3;
    const std::unique_ptr<uint8_t[]> pixels = TopDownPixels(info, channels);
    if (pixels == nullptr) {
        imaging::detail::SetFailure(imaging::Failure::kOutOfMemory);
        return false;
    }
    imaging::detail::PendingFile pending;
    if (!imaging::detail::BeginFile(file.c_str(), &pending)) return false;
    const int32_t width = info->header->biWidth;
    if (stbi_write_png_to_func(WriteToPendingFile, &pending, width, info->header->biHeight, channels, pixels.get(),
                               width * channels) == 0) {
        imaging::detail::SetFailure(imaging::Failure::kOutOfMemory);  // stb could not take the memory it encodes in
        imaging::detail::AbandonFile(&pending);
        return false;
    }
    return imaging::detail::CommitFile(&pending);
}

}  // namespace

std::string FrameFileName(const char* dir, const char* sourcePath, int32_t number) {
    const char* name = std::strcmp(sourcePath, kStandardStream) == 0 ? kStandardInputName : FileNameOf(sourcePath);
    return std::string(dir) + "/" + name + "_frame" + std::to_string(number) + ".png";
}

bool WriteFramePngs(const char* dir, const char* sourcePath, const ImageHandle* frames, int32_t count,
                    FrameFailure* failure) {
    stbi_write_png_compression_level = 2;  // these are for inspection: favour speed
    for (int32_t n = 0; n < count; ++n) {
        const std::string file = FrameFileName(dir, sourcePath, n + 1);
        const imaging::ImageInfo* info = imaging::Info(frames[n]);
        if (info == nullptr) imaging::detail::SetFailure(imaging::Failure::kInvalidArgument);
        if (info == nullptr || !WriteFramePng(file, info)) {
            *failure = FrameFailure{n + 1, file, imaging::LastFailure()};
            return false;
        }
    }
    return true;
}
