// Decoding on Windows: the Windows Imaging Component (every codec the system has), first frame,
// converted to 32-bit BGRA. The size the file's header claims is checked before WIC sees the file
// and the frame's size again before any pixel is decoded. WIC reads the file the checks read
// (never the path again): through its handle, or through a stream of its first bytes and a short
// ending (a GIF's first frame and its trailer, a JPEG and the end-of-image marker it lacks). It
// decodes on a worker thread that is abandoned, and cleans up after itself, when it runs past the
// time limit.
#include <windows.h>
#include <propidl.h>
#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <new>

#include "imaging/completeness.h"
#include "imaging/decode.h"
#include "imaging/exif.h"
#include "imaging/failure.h"
#include "imaging/geometry.h"
#include "imaging/imaging.h"
#include "imaging/jpeg_markers.h"
#include "imaging/jpeg_scans.h"
#include "imaging/signatures.h"
#include "imaging/sniff.h"
#include "imaging/system_path.h"

namespace imaging::detail {

namespace {

// What WIC is given to read: the file's first `length` bytes, then `ending`.
struct WicSource {
    uint64_t length;
    uint8_t ending[2];
    ULONG endingBytes;
};

// A stream over a WicSource, reading the file through a handle of its own, so that an abandoned
// worker may go on reading after the caller closed the file.
struct SourceStream final : IStream {
    LONG references = 1;
    HANDLE file;
    WicSource source;
    uint64_t position = 0;

    SourceStream(HANDLE file, const WicSource& source) : file(file), source(source) {}
    ~SourceStream() { CloseHandle(file); }

    uint64_t Length() const { return source.length + source.endingBytes; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_ISequentialStream && iid != IID_IStream) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        ULONG done = 0;
        while (done < wanted && position < source.length) {
            const uint64_t left = source.length - position;
            const DWORD chunk = DWORD(wanted - done < left ? wanted - done : left);
            LARGE_INTEGER at;
            at.QuadPart = LONGLONG(position);
            DWORD got = 0;
            if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !ReadFile(file, out + done, chunk, &got, nullptr) || got == 0) {
                if (read != nullptr) *read = done;
                return STG_E_READFAULT;
            }
            done += got;
            position += got;
        }
        while (done < wanted && position < Length()) out[done++] = source.ending[position++ - source.length];
        if (read != nullptr) *read = done;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) base = int64_t(position);
        else if (origin == STREAM_SEEK_END) base = int64_t(Length());
        else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
        const int64_t target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position = uint64_t(target);
        if (result != nullptr) result->QuadPart = position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return E_POINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = Length();
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// What the worker thread hands back. It touches no state of the library (LastFailure included),
// so an abandoned worker can finish while the caller goes on.
struct WicJob {
    HANDLE file;            // the worker's own handle of the open file
    SourceStream* stream;   // what WIC reads when not the whole file as it is; else null
    Limits limits;
    DecodedImage image;     // the worker's result when `decoded`
    bool decoded = false;
    FailureReport failure = {Failure::kNone, 0, 0, 0};
    LONG owners = 2;        // the caller and the worker; the last one frees the job
};

void NoteFailure(WicJob* job, Failure failure) {
    if (job->failure.failure == Failure::kNone) job->failure = FailureReport{failure, 0, 0, 0};
}

template <typename T>
void ReleaseCom(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// An unsigned 16-bit metadata value, or `fallback` when it is missing.
UINT MetadataValue(IWICMetadataQueryReader* reader, const wchar_t* name, UINT fallback) {
    PROPVARIANT value;
    PropVariantInit(&value);
    UINT result = fallback;
    if (reader != nullptr && SUCCEEDED(reader->GetMetadataByName(name, &value)) && value.vt == VT_UI2) {
        result = value.uiVal;
    }
    PropVariantClear(&value);
    return result;
}

// The EXIF orientation of a JPEG frame as WIC reports it; 0 when WIC cannot tell (Wine's JPEG
// decoder has no APP1 metadata), 1 when there is none.
UINT WicOrientation(IWICBitmapFrameDecode* frame) {
    IWICMetadataQueryReader* reader = nullptr;
    if (FAILED(frame->GetMetadataQueryReader(&reader))) return 0;
    const UINT orientation = MetadataValue(reader, L"/app1/ifd/{ushort=274}", 0);
    ReleaseCom(reader);
    return orientation;
}

// Where the first frame lies on the picture: a GIF frame may cover only part of its logical screen,
// which is transparent elsewhere, as viewers draw it.
struct Placement {
    UINT canvasWidth, canvasHeight;
    UINT left, top;
};

Placement GifPlacement(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame, UINT width, UINT height) {
    Placement placement{width, height, 0, 0};
    IWICMetadataQueryReader* screen = nullptr;
    IWICMetadataQueryReader* image = nullptr;
    if (SUCCEEDED(decoder->GetMetadataQueryReader(&screen)) && SUCCEEDED(frame->GetMetadataQueryReader(&image))) {
        placement.canvasWidth = MetadataValue(screen, L"/logscrdesc/Width", width);
        placement.canvasHeight = MetadataValue(screen, L"/logscrdesc/Height", height);
        placement.left = MetadataValue(image, L"/imgdesc/Left", 0);
        placement.top = MetadataValue(image, L"/imgdesc/Top", 0);
    }
    ReleaseCom(image);
    ReleaseCom(screen);
    return placement;
}

// Converts the frame to BGRA and places it on a transparent canvas; null on failure.
uint8_t* CopyBgra(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, UINT width, UINT height,
                  const Placement& placement) {
    const uint64_t canvasStride = uint64_t(placement.canvasWidth) * 4;
    const uint64_t canvasBytes = canvasStride * placement.canvasHeight;
    if (canvasBytes > UINT_MAX || canvasBytes > SIZE_MAX) return nullptr;
    const bool whole = placement.canvasWidth == width && placement.canvasHeight == height &&
                       placement.left == 0 && placement.top == 0;
    // The part of the frame that lies on the canvas.
    const UINT left = placement.left < placement.canvasWidth ? placement.left : placement.canvasWidth;
    const UINT top = placement.top < placement.canvasHeight ? placement.top : placement.canvasHeight;
    const UINT visibleWidth = width < placement.canvasWidth - left ? width : placement.canvasWidth - left;
    const UINT visibleHeight = height < placement.canvasHeight - top ? height : placement.canvasHeight - top;
    IWICFormatConverter* converter = nullptr;
    if (FAILED(factory->CreateFormatConverter(&converter))) return nullptr;
    uint8_t* pixels = nullptr;
    if (SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        pixels = static_cast<uint8_t*>(whole ? std::malloc(size_t(canvasBytes)) : std::calloc(size_t(canvasBytes), 1));
        HRESULT copied = S_OK;
        if (pixels != nullptr && visibleWidth > 0 && visibleHeight > 0) {
            const WICRect visible{0, 0, INT(visibleWidth), INT(visibleHeight)};
            uint8_t* first = pixels + canvasStride * top + uint64_t(left) * 4;
            const UINT bytes = UINT(canvasBytes - canvasStride * top - uint64_t(left) * 4);
            copied = converter->CopyPixels(&visible, UINT(canvasStride), bytes, first);
        }
        if (pixels != nullptr && FAILED(copied)) {
            std::free(pixels);
            pixels = nullptr;
        }
    }
    ReleaseCom(converter);
    return pixels;
}

void FreeBuffer(void* owner) { std::free(owner); }

// The frame's size against the job's limits, as AcceptSize judges it, recorded in the job.
bool FrameSizeAcceptable(WicJob* job, UINT width, UINT height) {
    if (width >= 1 && height >= 1 && DibSizeAcceptable(width, height) &&
        ConversionBytes(width, height) <= job->limits.memoryBytes) {
        return true;
    }
    if (width < 1 || height < 1) {
        NoteFailure(job, Failure::kDamaged);
    } else {
        const auto side = [](UINT v) { return int32_t(v > INT32_MAX ? INT32_MAX : v); };
        job->failure = FailureReport{Failure::kTooLarge, side(width), side(height), ConversionBytes(width, height)};
    }
    return false;
}

bool DecodeWithFactory(IWICImagingFactory* factory, WicJob* job) {
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    GUID container = GUID_NULL;
    UINT width = 0;
    UINT height = 0;
    bool ok = false;
    const HRESULT created =
        job->stream != nullptr
            ? factory->CreateDecoderFromStream(job->stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)
            : factory->CreateDecoderFromFileHandle(reinterpret_cast<ULONG_PTR>(job->file), nullptr,
                                                   WICDecodeMetadataCacheOnDemand, &decoder);
    if (created == WINCODEC_ERR_COMPONENTNOTFOUND) NoteFailure(job, Failure::kUnknownFormat);
    if (created == E_OUTOFMEMORY) NoteFailure(job, Failure::kOutOfMemory);
    if (SUCCEEDED(created) && SUCCEEDED(decoder->GetContainerFormat(&container)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height))) {
        const Placement placement = container == GUID_ContainerFormatGif
                                        ? GifPlacement(decoder, frame, width, height)
                                        : Placement{width, height, 0, 0};
        uint8_t* pixels = nullptr;
        if (FrameSizeAcceptable(job, placement.canvasWidth, placement.canvasHeight)) {
            pixels = CopyBgra(factory, frame, width, height, placement);
        }
        if (pixels != nullptr) {
            DecodedImage image;
            image.width = int32_t(placement.canvasWidth);
            image.height = int32_t(placement.canvasHeight);
            image.order = PixelOrder::Bgra;
            image.rowStride = ptrdiff_t(placement.canvasWidth) * 4;
            image.rows = pixels;
            // 0: WIC cannot tell; the caller reads the EXIF itself.
            image.orientation = container == GUID_ContainerFormatJpeg ? int(WicOrientation(frame)) : 1;
            image.owner = pixels;
            image.release = FreeBuffer;
            job->image = image;
            ok = true;
        }
    }
    ReleaseCom(frame);
    ReleaseCom(decoder);
    if (!ok) NoteFailure(job, Failure::kDamaged);
    return ok;
}

void LeaveJob(WicJob* job) {
    if (InterlockedDecrement(&job->owners) != 0) return;
    if (job->decoded) ReleaseDecoded(&job->image);
    if (job->stream != nullptr) job->stream->Release();  // which closes its handle
    else CloseHandle(job->file);
    delete job;
}

DWORD WINAPI DecodeOnWorker(void* context) {
    WicJob* job = static_cast<WicJob*>(context);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    const LARGE_INTEGER start = {};
    if (SetFilePointerEx(job->file, start, nullptr, FILE_BEGIN) &&
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory)))) {
        job->decoded = DecodeWithFactory(factory, job);
    }
    NoteFailure(job, Failure::kOutOfMemory);  // no factory: recorded only when nothing else was
    ReleaseCom(factory);
    if (SUCCEEDED(com)) CoUninitialize();
    LeaveJob(job);
    return 0;
}

// A handle of its own for the worker, so that the caller may close the file while it runs.
HANDLE WorkerHandle(std::FILE* file) {
    const HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    HANDLE copy = nullptr;
    if (own == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Runs the decode of `source` on a worker thread and waits up to the time limit; a worker that
// runs over is left to finish and free its own results.
bool DecodeWithin(std::FILE* file, uint64_t fileBytes, const WicSource& source, DecodedImage* out) {
    const bool wholeFile = source.length == fileBytes && source.endingBytes == 0;
    WicJob* job = new (std::nothrow) WicJob{WorkerHandle(file), nullptr, CurrentLimits(), DecodedImage{}};
    if (job != nullptr && job->file != nullptr && !wholeFile) job->stream = new (std::nothrow) SourceStream(job->file, source);
    if (job == nullptr || job->file == nullptr || (!wholeFile && job->stream == nullptr)) {
        if (job != nullptr && job->file != nullptr) CloseHandle(job->file);
        delete job;
        SetFailure(Failure::kOutOfMemory);
        return false;
    }
    HANDLE worker = CreateThread(nullptr, 0, DecodeOnWorker, job, 0, nullptr);
    if (worker == nullptr) {
        job->owners = 1;
        LeaveJob(job);
        SetFailure(Failure::kOutOfMemory);
        return false;
    }
    const DWORD waited = WaitForSingleObject(worker, DWORD(job->limits.decodeSeconds) * 1000);
    CloseHandle(worker);
    if (waited != WAIT_OBJECT_0) {
        SetFailure(Failure::kTimedOut);
        LeaveJob(job);
        return false;
    }
    const bool decoded = job->decoded;
    if (decoded) {
        *out = job->image;
        job->decoded = false;  // the rows are the caller's now
    } else {
        SetFailureReport(job->failure);
    }
    LeaveJob(job);
    return decoded;
}

}  // namespace

void DecodeInThisProcess(bool) {}

bool DecodeOpenFile(std::FILE* file, uint64_t fileBytes, DecodedImage* out) {
    // The file is read here too: to refuse a size too large before WIC allocates it, to catch a
    // PNG cut short and a JPEG scan damaged or ended early, which WIC pads out (WIC fills a JPEG
    // scan that stops early with grey and shows a progressive file whose last scans are missing
    // blurred, without a word; only a walk through its scans tells), a GIF whose first frame is
    // damaged, and for the EXIF orientation WIC may not report.
    const SniffResult sniffed = SniffFile(file, fileBytes);
    if (!sniffed.acceptable || !ContainerComplete(file, fileBytes)) {
        SetFailureUnlessSet(Failure::kDamaged);
        return false;
    }
    WicSource source{fileBytes, {}, 0};
    if (sniffed.decodeBytes != 0) source = WicSource{sniffed.decodeBytes, {kGifTrailer}, 1};
    uint8_t head[3] = {};
    const bool isJpeg = std::fseek(file, 0, SEEK_SET) == 0 && StartsAsJpeg(head, std::fread(head, 1, 3, file));
    if (isJpeg) {
        const JpegScanReport report = CheckJpegScans(file, fileBytes);
        if (!JpegScansAcceptable(report)) return false;
        if (!report.endOfImage) source = WicSource{fileBytes, {0xFF, kJpegEndOfImage}, 2};
    }
    if (!DecodeWithin(file, fileBytes, source, out)) return false;
    if (isJpeg && (out->orientation < 1 || out->orientation > 8)) out->orientation = JpegExifOrientation(file);
    return true;
}

}  // namespace imaging::detail
