// Parses wobzy-cli's arguments with the platform's getopt_long (glibc; MinGW-w64 has the same),
// so options look and combine as in other tools: -q -o out.gif, --shake=30, "--" ends options.
#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

#include "convert/conversion_job.h"
#include "imaging/imaging.h"
#include "res/version.h"

const char kStandardStream[] = "-";

namespace {

// The codes start at 256 so that none can equal a short option's letter; OptionError relies on
// this when it treats a code below 256 as a letter.
enum LongOnly { kShake = 256, kLimit, kFrames, kOutputDir, kMaxMemory, kTimeLimit };

// Each option that has a short form reports that letter as its code, so TakeOption handles "-o x"
// and "--output=x" alike. The all-null entry ends the table for getopt_long and for the loops in
// UnknownLongOption and LongOptionWritten.
const option kLongOptions[] = {
    {"shake", required_argument, nullptr, kShake},
    {"limit", required_argument, nullptr, kLimit},
    {"frames", required_argument, nullptr, kFrames},
    {"output-dir", required_argument, nullptr, kOutputDir},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {"time-limit", required_argument, nullptr, kTimeLimit},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// A letter followed by ':' takes a value. OptionError searches from the second character, past the
// leading ':', and then looks at the character after the letter.
const char kShortOptions[] = ":o:qhV";  // ":" first: a missing value comes back as ':'

// For example, RangeError("--shake", "abc", 0, 1000) gives "--shake: 'abc' is not a whole number
// from 0 to 1000".
std::string RangeError(const char* option, const char* value, int32_t low, int32_t high) {
    return std::string(option) + ": '" + value + "' is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

// The name of a long option as written ("out" for "--out=x"), without the dashes and the value.
std::string LongNameAsWritten(const char* arg) {
    // Skips the two dashes; for "--=x" the name comes out empty.
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    return equals != nullptr ? std::string(name, size_t(equals - name)) : std::string(name);
}

// getopt_long rejected a long option that is none of ours: unknown, or an abbreviation of several.
std::string UnknownLongOption(const char* arg) {
    const std::string name = LongNameAsWritten(arg);
    // An empty name would be a prefix of every option, so it is reported as written before the
    // prefix search.
    if (name.empty()) return "unknown option '" + std::string(arg) + "'";
    std::vector<std::string> candidates;
    // Each long option that begins with what was written is a candidate, as getopt_long matches
    // abbreviations.
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) candidates.push_back(std::string("--") + o->name);
    }
    // With one candidate or none the abbreviation was not ambiguous, so the option is simply
    // unknown.
    if (candidates.size() < 2) return "unknown option '--" + name + "'";
    std::sort(candidates.begin(), candidates.end());
    std::string list = candidates.front();
    // For "--o" the sorted candidates are --output and --output-dir, joined as "--output or
    // --output-dir"; with three or more, commas come first and " or " goes before the last.
    for (size_t i = 1; i < candidates.size(); ++i) list += (i + 1 < candidates.size() ? ", " : " or ") + candidates[i];
    return "option '--" + name + "' is ambiguous: it could be " + list;
}

// The long option whose code getopt_long reported, when `arg` is it written out (or abbreviated).
const option* LongOptionWritten(const char* arg, int code) {
    // An argument like "-qo" is a group of short options, so null here sends OptionError to the
    // letter path.
    if (std::strncmp(arg, "--", 2) != 0) return nullptr;
    const std::string name = LongNameAsWritten(arg);
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        // Both the code and the written prefix must agree; the empty-name test is needed because
        // strncmp over zero characters always matches.
        if (o->val == code && !name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) return o;
    }
    return nullptr;
}

// Why getopt_long refused an option. `arg` is the argument it was reading: getopt_long has moved
// past a long option by then, and past a short one at the end of its group. `code` is what it
// sets optopt to: 0 for a long option that is none of ours, else the option's code, as a letter
// for a short option.
std::string OptionError(const char* arg, int code) {
    if (code == 0) return UnknownLongOption(arg);
    if (const option* o = LongOptionWritten(arg, code)) {
        return o->has_arg == no_argument ? "--" + std::string(o->name) + " takes no value"
                                         : "option '--" + std::string(o->name) + "' needs a value";
    }
    // A code from 256 up is one of the LongOnly codes and cannot be found among the letters. For
    // "-o" as the last argument, 'o' is found, followed by ':', so the message says it needs a
    // value; "-x" is not found and is called unknown.
    const char* letter = code < 256 ? std::strchr(kShortOptions + 1, code) : nullptr;
    if (letter != nullptr && letter[1] == ':') return "option '-" + std::string(1, char(code)) + "' needs a value";
    return "unknown option '-" + std::string(1, char(code)) + "'";
}

// One option; false with a message on a bad value.
bool TakeOption(int code, CliOptions* options, std::string* error) {
    // The numeric options return straight away; options that only store a value break to the
    // common return true.
    switch (code) {
        case kShake:
            if (ParseCliNumber(optarg, kMinShakePercent, kMaxShakePercent, &options->shakePercent)) return true;
            *error = RangeError("--shake", optarg, kMinShakePercent, kMaxShakePercent);
            return false;
        case kLimit:
            // This is set before the value is checked; a bad value fails the whole parse anyway.
            options->limitEnabled = true;
            if (ParseCliNumber(optarg, kMinSizeLimit, kMaxSizeLimit, &options->sizeLimit)) return true;
            *error = RangeError("--limit", optarg, kMinSizeLimit, kMaxSizeLimit);
            return false;
        case kMaxMemory:
            if (ParseCliNumber(optarg, kMinMemoryMegabytes, kMaxMemoryMegabytes, &options->memoryMegabytes)) return true;
            *error = RangeError("--max-memory", optarg, kMinMemoryMegabytes, kMaxMemoryMegabytes);
            return false;
        case kTimeLimit:
            if (ParseCliNumber(optarg, kMinDecodeSeconds, kMaxDecodeSeconds, &options->decodeSeconds)) return true;
            *error = RangeError("--time-limit", optarg, kMinDecodeSeconds, kMaxDecodeSeconds);
            return false;
        // The pointer into argv is kept, not a copy; when an option is repeated, the later value
        // replaces the earlier one.
        case kFrames: options->framesDir = optarg; break;
        case kOutputDir: options->outputDir = optarg; break;
        case 'o': options->outputFile = optarg; break;
        case 'q': options->quiet = true; break;
        case 'h': options->help = true; break;
        case 'V': options->version = true; break;
    }
    return true;
}

// What the options and files mean together.
bool CheckCombination(const CliOptions& options, std::string* error) {
    // Help and version skip every check, so "-h" alone, with no file, is accepted.
    if (options.help || options.version) return true;
    // The checks do not stop at the first failure: each failing one overwrites the message, so the
    // last rule broken is reported. The result at the end depends on ParseCliOptions having
    // cleared `error` first.
    if (options.files.empty()) *error = "no file given";
    int standardInputs = 0;
    for (const char* file : options.files) standardInputs += std::strcmp(file, kStandardStream) == 0 ? 1 : 0;
    if (standardInputs > 1) *error = "standard input ('-') can be read only once";
    if (options.outputFile != nullptr && options.outputDir != nullptr) *error = "-o and --output-dir exclude each other";
    if (options.outputFile != nullptr && options.files.size() > 1) {
        *error = "-o names the GIF of one file; for several, use --output-dir";
    }
    if (options.outputDir != nullptr && standardInputs > 0) *error = "standard input ('-') has no name for --output-dir";
    // This table lets one loop reject an empty name for any of the three options that name a
    // folder or a file.
    const struct {
        const char* option;
        const char* name;
        const char* kind;
    } names[] = {{"--frames", options.framesDir, "folder"},
                 {"--output-dir", options.outputDir, "folder"},
                 {"-o", options.outputFile, "file"}};
    for (const auto& entry : names) {
        if (entry.name != nullptr && *entry.name == '\0') {
            *error = std::string(entry.option) + ": the " + entry.kind + " name is empty";
        }
    }
    return error->empty();
}

}  // namespace

bool ParseCliNumber(const char* text, int32_t low, int32_t high, int32_t* value) {
    // Either sign is accepted, but a sign with no digits is refused below, as is an empty string.
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text == '\0') return false;
    int64_t magnitude = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        magnitude = magnitude * 10 + (*text - '0');
        // The limit INT32_MAX + 1 still lets "-2147483648" through, and it stops a long run of
        // digits before the int64 could overflow.
        if (magnitude > int64_t(INT32_MAX) + 1) return false;
    }
    const int64_t number = negative ? -magnitude : magnitude;
    // The range is checked in 64 bits, so the narrowing cast below cannot wrap.
    if (number < low || number > high) return false;
    *value = int32_t(number);
    return true;
}

bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
    // Defaults come from the imaging limits. Bytes shifted right by 20 are megabytes: 268435456 >>
    // 20 = 256.
    const imaging::Limits limits = imaging::kDefaultLimits;
    *options = CliOptions{kDefaultShakePercent,
                          false,
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          int32_t(limits.memoryBytes >> 20),
                          int32_t(limits.decodeSeconds),
                          false,
                          false,
                          false,
                          {}};
    error->clear();
    opterr = 0;  // the messages below name the option at fault in our own words
    // optind goes back to 1 so that this parse starts over, even after an earlier getopt_long pass
    // such as CliFileArguments.
    optind = 1;
    int code;
    while ((code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        // '?' means an unknown option, and ':' means a missing value, thanks to the leading ':' in
        // kShortOptions. argv[optind - 1] is the argument that was being read.
        if (code == '?' || code == ':') {
            *error = OptionError(argv[optind - 1], optopt);
            return false;
        }
        if (!TakeOption(code, options, error)) return false;
    }
    // getopt_long has moved the operands after the options, so from optind on, every argument is a
    // file.
    for (int i = optind; i < argc; ++i) options->files.push_back(argv[i]);
    return CheckCombination(*options, error);
}

std::vector<bool> CliFileArguments(int argc, char** argv) {
    // The copy leaves the caller's argv in its given order; a null is appended to end the copy as
    // argv is ended.
    std::vector<char*> permuted(argv, argv + argc);
    permuted.push_back(nullptr);
    opterr = 0;
    optind = 1;
    while (getopt_long(argc, permuted.data(), kShortOptions, kLongOptions, nullptr) != -1) {
    }
    // getopt_long has moved the operands to the end of its copy: found again by their addresses.
    std::vector<bool> files(size_t(argc), false);
    // Operands are matched by pointer rather than by text, so two equal names, or a file named
    // like an option's value, are each marked by their own position.
    for (int i = optind; i < argc; ++i)
        for (int j = 1; j < argc; ++j) files[size_t(j)] = files[size_t(j)] || argv[j] == permuted[size_t(i)];
    // optind is reset again so that a following ParseCliOptions starts from the first argument.
    optind = 1;
    return files;
}

void PrintCliUsage(std::FILE* out) {
    // The arguments follow the order of the %s and %d in the text: the suffix twice, the shake
    // range and default, the limit range, the suffix, then memory and time ranges with their
    // defaults. Each number is cast to int to match %d.
    std::fprintf(out,
                 "usage: wobzy-cli [options] FILE...\n"
                 "\n"
                 "Writes FILE%s beside each FILE: five frames of the picture, each drawn\n"
                 "through a freshly jittered mesh, so that the picture wobbles. '-' reads a picture\n"
                 "from standard input (its GIF goes to standard output unless -o says otherwise).\n"
                 "Files whose names end in %s are skipped: they are this program's own GIFs.\n"
                 "A file whose GIF or frames would replace those of an earlier file of the same name\n"
                 "(--output-dir DIR a/x.png b/x.png) is refused and counts as failed; a file named twice\n"
                 "is converted once.\n"
                 "\n"
                 "  --shake PERCENT   how far the mesh points move, in percent of a cell,\n"
                 "                    %d to %d (default %d)\n"
                 "  --limit PIXELS    shrink the frames so that the longer side is at most PIXELS,\n"
                 "                    %d to %d\n"
                 "  -o, --output FILE write the GIF of the one FILE given to this file ('-': standard output)\n"
                 "  --output-dir DIR  write each GIF into DIR (made if missing), named FILE%s\n"
                 "  --frames DIR      also write the five frames, as they go into the GIF (after --limit),\n"
                 "                    as DIR/NAME_frame1.png to DIR/NAME_frame5.png, NAME being the file's\n"
                 "                    name ('stdin' for '-'); DIR is made if missing\n"
                 "  --max-memory MB   refuse a picture whose conversion would take more memory,\n"
                 "                    %d to %d (default %d)\n"
                 "  --time-limit S    give up a picture that takes longer to decode, %d to %d seconds\n"
                 "                    (default %d)\n"
                 "  -q, --quiet       print only errors\n"
                 "  -h, --help        show this help\n"
                 "  -V, --version     show the version\n"
                 "\n"
                 "Exit status: 0 when every file was converted, 1 when any failed (a GIF written without\n"
                 "the frames --frames asks for counts as failed, and says so), 2 on a usage error.\n",
                 kOutputSuffix, kOutputSuffix, int(kMinShakePercent), int(kMaxShakePercent), int(kDefaultShakePercent),
                 int(kMinSizeLimit), int(kMaxSizeLimit), kOutputSuffix, int(kMinMemoryMegabytes),
                 int(kMaxMemoryMegabytes), int(imaging::kDefaultLimits.memoryBytes >> 20), int(kMinDecodeSeconds),
                 int(kMaxDecodeSeconds), int(imaging::kDefaultLimits.decodeSeconds));
}

// The version text comes from WOBZY_VERSION_DOTTED in res/version.h.
void PrintCliVersion(std::FILE* out) { std::fprintf(out, "wobzy-cli %s\n", WOBZY_VERSION_DOTTED); }
