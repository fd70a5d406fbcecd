// --frames: writes the five frames of a conversion, as they go to the GIF encoder (after the size
// limit), as PNG files.
#pragma once

#include <cstdint>
#include <string>

#include "convert/image_operations.h"
#include "imaging/imaging.h"

// The PNG of frame `number` of `sourcePath`: dir/NAME_frameN.png, NAME being the source's file
// name, or "stdin" for a picture read from standard input ("-").
std::string FrameFileName(const char* dir, const char* sourcePath, int32_t number);

// The frame that could not be written: its number, its file and why.
struct FrameFailure {
    int32_t number;
    std::string file;
    imaging::FailureReport report;
};

// Writes frames 1 to count of `sourcePath` into `dir` (which exists), each file whole or not at
// all. Stops at the first frame that cannot be written: false, with that frame in `failure`.
bool WriteFramePngs(const char* dir, const char* sourcePath, const ImageHandle* frames, int32_t count,
                    FrameFailure* failure);
