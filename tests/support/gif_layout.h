// A GIF's block structure, walked in memory the way every decoder walks it: the screen, the
// looping extension and each image with its graphic control. It checks the framing and every
// sub-block length and leaves the LZW codes to real decoders. For the tests of the GIF encoder
// and of the image library's GIF writer; native and Windows builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gif_layout {

struct ImageBlock {
    int left, top, width, height;
    bool interlaced, localTable;
    int minCodeSize;
    bool hasControl;        // a graphic control extension came before it
    int disposal;
    int delayCs;
    bool transparent;
    int transparentIndex;
    size_t dataBytes;       // LZW bytes in the sub-blocks
};

struct GifLayout {
    bool valid;             // a GIF signature, every block understood, and the trailer ends the file
    std::string error;      // why not, when not valid
    std::string signature;  // "GIF89a", "GIF87a", or whatever the first six bytes are
    int width, height;
    bool globalTable;
    int globalTableEntries;
    int loopCount;          // -1 without a NETSCAPE2.0 extension (the file plays once)
    std::vector<ImageBlock> images;
};

GifLayout ReadLayout(const std::vector<uint8_t>& gif);

}  // namespace gif_layout
