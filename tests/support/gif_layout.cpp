// The walk over a GIF's blocks; every read is bounds-checked, so a cut or garbled file gives a
// layout that is not valid and says why.
#include "tests/support/gif_layout.h"

#include <algorithm>

namespace gif_layout {

namespace {

struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at;
    bool ok;

    // Reading past the end clears ok and yields 0 instead of throwing, so callers check ok once
    // after a run of reads.
    int Byte() {
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return bytes[at++];
    }
    int Word() {
        // The low byte is read into its own statement because the two operands of | have no fixed
        // evaluation order; bytes 0x34 0x12 give 0x1234.
        int lo = Byte();
        return lo | Byte() << 8;
    }
    void Skip(size_t count) {
        // The remaining count is clamped so an at already past the end cannot underflow; an
        // overrun clears ok and parks at at the end.
        if (count > bytes.size() - std::min(at, bytes.size())) ok = false;
        at = ok ? at + count : bytes.size();
    }
    // Skips sub-blocks up to the empty one; returns the bytes they held.
    size_t SubBlocks() {
        size_t total = 0;
        // Stops at the zero-length terminator or as soon as a read or skip fails.
        for (int length = Byte(); ok && length != 0; length = Byte()) {
            Skip(size_t(length));
            total += size_t(length);
        }
        return total;
    }
};

GifLayout Fail(GifLayout layout, const std::string& why) {
    layout.valid = false;
    layout.error = why;
    return layout;
}

}  // namespace

GifLayout ReadLayout(const std::vector<uint8_t>& gif) {
    GifLayout layout{};
    layout.loopCount = -1;
    Cursor in{gif, 0, true};
    // Thirteen bytes cover the six-byte signature plus the seven-byte logical screen descriptor,
    // which also makes the assign below in range.
    if (gif.size() < 13) return Fail(layout, "too short");
    layout.signature.assign(gif.begin(), gif.begin() + 6);
    if (layout.signature != "GIF89a" && layout.signature != "GIF87a") return Fail(layout, "not a GIF signature");
    in.at = 6;
    layout.width = in.Word();
    layout.height = in.Word();
    int packed = in.Byte();
    // Background colour index and pixel aspect ratio, not recorded.
    in.Byte();
    in.Byte();
    layout.globalTable = (packed & 0x80) != 0;
    // The low three bits give the table size as 2 << n, so n = 7 means 256 entries, 768 bytes
    // skipped.
    layout.globalTableEntries = layout.globalTable ? 2 << (packed & 7) : 0;
    in.Skip(size_t(layout.globalTableEntries) * 3);
    // A graphic control is held here until the next image descriptor takes it.
    ImageBlock pending{};
    while (in.ok) {
        int introducer = in.Byte();
        if (!in.ok) break;
        if (introducer == 0x3B) {
            // The 0x3B trailer must be the last byte of the file.
            if (in.at != gif.size()) return Fail(layout, "bytes after the trailer");
            layout.valid = true;
            return layout;
        }
        if (introducer == 0x21) {
            int label = in.Byte();
            if (label == 0xF9) {
                if (in.Byte() != 4) return Fail(layout, "graphic control size");
                int flags = in.Byte();
                pending.hasControl = true;
                pending.disposal = (flags >> 2) & 7;
                pending.transparent = (flags & 1) != 0;
                pending.delayCs = in.Word();
                pending.transparentIndex = in.Byte();
                if (in.Byte() != 0) return Fail(layout, "graphic control terminator");
            } else if (label == 0xFF) {
                const size_t length = size_t(in.Byte());
                // Start and end are clamped so a length running past the end still builds a name
                // inside the buffer; Skip then clears ok.
                const size_t start = std::min(in.at, gif.size());
                const std::string name(gif.begin() + long(start), gif.begin() + long(std::min(gif.size(), start + length)));
                in.Skip(length);
                if (name == "NETSCAPE2.0") {
                    if (in.Byte() != 3 || in.Byte() != 1) return Fail(layout, "loop block");
                    layout.loopCount = in.Word();
                    if (in.Byte() != 0) return Fail(layout, "loop block terminator");
                } else {
                    in.SubBlocks();
                }
            } else {
                in.SubBlocks();
            }
        } else if (introducer == 0x2C) {
            // The control is copied into this image and cleared, so it applies to one image only.
            ImageBlock image = pending;
            pending = ImageBlock{};
            image.left = in.Word();
            image.top = in.Word();
            image.width = in.Word();
            image.height = in.Word();
            int flags = in.Byte();
            image.localTable = (flags & 0x80) != 0;
            image.interlaced = (flags & 0x40) != 0;
            if (image.localTable) in.Skip(size_t(2 << (flags & 7)) * 3);
            image.minCodeSize = in.Byte();
            image.dataBytes = in.SubBlocks();
            // A cut image is not added to images.
            if (!in.ok) break;
            layout.images.push_back(image);
        } else {
            return Fail(layout, "unknown block " + std::to_string(introducer));
        }
    }
    // Reached when the bytes end before a trailer.
    return Fail(layout, "ran past the end");
}

}  // namespace gif_layout
