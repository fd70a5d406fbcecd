// wobzy-cli: converts each file named on the command line into its shaking GIF, in order, with
// one progress line per file and one line on stderr per failure, naming the step's code and the
// system's reason.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_files.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/failure_text.h"
#include "cli/frame_dump.h"
#include "convert/conversion_job.h"

namespace {

// What became of one file: the conversion host's context while it is converted.
struct FileRun {
    const char* path;
    const char* framesDir;  // --frames, or null
    bool failed;            // the conversion reported a failure
    bool framesFailed;      // a frame could not be written: framesFailure says which and why
    FrameFailure framesFailure;
};

bool IsStandardStream(const char* name) { return std::strcmp(name, kStandardStream) == 0; }

const char* DisplayName(const char* path) { return IsStandardStream(path) ? "standard input" : path; }

void ReportToStderr(void* context, ConversionFailure failure, const char* path) {
    static_cast<FileRun*>(context)->failed = true;
    const std::string reason = FailureReason(failure, imaging::LastFailure());
    PrintTo(stderr, "%s: not converted (code %d: %s)\n", DisplayName(path), int(failure), reason.c_str());
    std::fflush(stderr);
}

void DumpFrames(void* context, const ImageHandle* frames, int32_t count) {
    FileRun* run = static_cast<FileRun*>(context);
    if (!WriteFramePngs(run->framesDir, run->path, frames, count, &run->framesFailure)) run->framesFailed = true;
}

// The library's writer, except that the name "-" means standard output.
int32_t WriteGifOrStandardOutput(const char* path, const ImageHandle* frames, int32_t count, int32_t delay) {
    if (IsStandardStream(path)) return imaging::WriteAnimatedGifToStream(stdout, frames, count, delay);
    return imaging::WriteAnimatedGif(path, frames, count, delay);
}

// The library's loader, except that the name "-" means standard input.
ImageHandle LoadFileOrStandardInput(const char* path) {
    return IsStandardStream(path) ? imaging::LoadStream(stdin) : imaging::LoadFile(path);
}

ImageOperations CommandLineOperations() {
    ImageOperations operations = kImagingLibraryOperations;
    operations.load = LoadFileOrStandardInput;
    operations.writeGif = WriteGifOrStandardOutput;
    return operations;
}

// Where the GIF of `path` goes: empty for beside the source.
std::string OutputFor(const CliOptions& options, const char* path) {
    if (options.outputFile != nullptr) return options.outputFile;
    if (options.outputDir != nullptr) return std::string(options.outputDir) + "/" + FileNameOf(path) + kOutputSuffix;
    if (IsStandardStream(path)) return kStandardStream;
    return std::string();
}

bool EndsWithOutputSuffix(const char* path) {
    const size_t length = std::strlen(path), suffix = std::strlen(kOutputSuffix);
    return length >= suffix && std::strcmp(path + length - suffix, kOutputSuffix) == 0;
}

bool WritesToStandardOutput(const CliOptions& options) {
    for (const char* path : options.files) {
        const std::string output = OutputFor(options, path);
        if (IsStandardStream(output.c_str())) return true;
    }
    return false;
}

// The frames that were not written, and why: "frames 3 to 5 were not written (DIR/a.png_frame3.png: disk full)".
std::string FramesNotWritten(const FrameFailure& failure) {
    return "frames " + std::to_string(failure.number) + " to " + std::to_string(kFrameCount) + " were not written (" +
           failure.file + ": " + WriteFailureReason(failure.report) + ")";
}

// The names a file's outputs take: its GIF ("-" for standard output) and, with --frames, its
// first frame's PNG (two files' frames share names exactly when their first frames do).
struct OutputNames {
    std::string gif;
    std::string frames;  // empty without --frames
};

OutputNames NamesOf(const CliOptions& options, const char* path) {
    std::string gif = OutputFor(options, path);
    if (gif.empty()) gif = std::string(path) + kOutputSuffix;
    return {gif, options.framesDir != nullptr ? FrameFileName(options.framesDir, path, 1) : std::string()};
}

// A file whose GIF this run has written, and the names its outputs took.
struct WrittenFile {
    const char* path;
    OutputNames names;
};

// The file written earlier whose GIF or frames those of `names` would replace, or null.
const WrittenFile* EarlierOwner(const std::vector<WrittenFile>& written, const OutputNames& names) {
    for (const WrittenFile& earlier : written) {
        if (earlier.names.gif == names.gif && !IsStandardStream(names.gif.c_str())) return &earlier;
        if (!names.frames.empty() && earlier.names.frames == names.frames) return &earlier;
    }
    return nullptr;
}

enum class Outcome { kConverted, kGifWithoutFrames, kFailed };

// Converts one file: its GIF, and its frames when --frames asks for them. A GIF written without
// all its frames gives an error line that says both, not the progress line.
Outcome ConvertOneFile(const CliOptions& options, const ImageOperations& operations, const char* path, std::FILE* progress) {
    FileRun run{path, options.framesDir, false, false, {}};
    const std::string output = OutputFor(options, path);
    ConversionHost host{&operations, ReportToStderr, options.framesDir != nullptr ? DumpFrames : nullptr, &run};
    if (!output.empty()) host.outputPath = output.c_str();
    const auto start = std::chrono::steady_clock::now();
    ConvertFile(host, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string shown = output.empty() ? std::string(path) + kOutputSuffix
                              : IsStandardStream(output.c_str()) ? "standard output" : output;
    if (run.framesFailed) {
        const std::string frames = FramesNotWritten(run.framesFailure);
        if (run.failed) {
            PrintTo(stderr, "%s: %s\n", DisplayName(path), frames.c_str());
        } else {
            PrintTo(stderr, "%s: the GIF was written to %s, but %s\n", DisplayName(path), shown.c_str(), frames.c_str());
        }
        std::fflush(stderr);
        return run.failed ? Outcome::kFailed : Outcome::kGifWithoutFrames;
    }
    if (run.failed) return Outcome::kFailed;
    if (!options.quiet) {
        PrintTo(progress, "%s -> %s (%.2f s)\n", DisplayName(path), shown.c_str(), seconds);
        std::fflush(progress);
    }
    return Outcome::kConverted;
}

// Makes the folders the options name; false (with a message) when one cannot be made.
bool MakeOutputFolders(const CliOptions& options) {
    const struct {
        const char* option;
        const char* folder;
    } folders[] = {{"--frames", options.framesDir}, {"--output-dir", options.outputDir}};
    for (const auto& entry : folders) {
        if (entry.folder != nullptr && !MakeFolders(entry.folder)) {
            const std::string reason = FolderFailureReason(errno);
            PrintTo(stderr, "wobzy-cli: %s: cannot make the folder %s: %s\n", entry.option, entry.folder, reason.c_str());
            return false;
        }
    }
    return true;
}

int UsageError(const std::string& message) {
    PrintTo(stderr, "wobzy-cli: %s (see --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    argv = ProgramArguments(&argc, argv, CliFileArguments);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) return UsageError(error);
    if (options.help) {
        PrintCliUsage(stdout);
        return 0;
    }
    if (options.version) {
        PrintCliVersion(stdout);
        return 0;
    }
    UseBinaryStandardStreams();
    const bool gifToStandardOutput = WritesToStandardOutput(options);
    if (gifToStandardOutput && IsTerminal(stdout)) {
        return UsageError("a GIF is not written to a terminal: redirect standard output or name a file with -o");
    }
    if (!MakeOutputFolders(options)) return 1;
    conversionSettings = ConversionSettings{options.shakePercent, options.limitEnabled, options.sizeLimit};
    imaging::SetLimits({uint64_t(options.memoryMegabytes) << 20, uint32_t(options.decodeSeconds)});
    const ImageOperations operations = CommandLineOperations();
    std::FILE* progress = gifToStandardOutput ? stderr : stdout;  // standard output carries the GIF
    bool allConverted = true;
    std::vector<WrittenFile> written;
    for (const char* path : options.files) {
        if (EndsWithOutputSuffix(path)) {
            if (!options.quiet) PrintTo(progress, "%s: skipped, already a wobbled GIF\n", path);
            continue;
        }
        // Two inputs of one name (--output-dir a/x.png b/x.png): the later would overwrite the
        // earlier's outputs, so it is refused; the same file named twice is converted once.
        const OutputNames names = NamesOf(options, path);
        if (const WrittenFile* earlier = EarlierOwner(written, names)) {
            if (std::strcmp(earlier->path, path) == 0) {
                if (!options.quiet) PrintTo(progress, "%s: skipped, named twice\n", path);
                continue;
            }
            const bool gif = earlier->names.gif == names.gif;
            PrintTo(stderr, "%s: refused: its %s %s would replace %s made from %s\n", path, gif ? "GIF" : "frames",
                    gif ? names.gif.c_str() : names.frames.c_str(), gif ? "the one" : "those", earlier->path);
            allConverted = false;
            continue;
        }
        const Outcome outcome = ConvertOneFile(options, operations, path, progress);
        if (outcome != Outcome::kFailed) written.push_back({path, names});
        allConverted = outcome == Outcome::kConverted && allConverted;
    }
    return allConverted ? 0 : 1;
}
