// The line the conversion probe (convert_probe.cpp) prints for the file it converted, read back
// by the table of hostile files.
#pragma once

#include <cinttypes>

#include "convert/conversion_job.h"

// The code printed for a file that converted; any other code is the ConversionFailure reported.
constexpr int32_t kProbeConverted = -1;

// code, LastFailure()'s failure, width, height and bytes needed, the peak memory in bytes.
#define WOBZY_PROBE_LINE "code=%" PRId32 " failure=%d width=%" PRId32 " height=%" PRId32 " needed=%" PRIu64 " peak=%" PRIu64 "\n"
#define WOBZY_PROBE_SCAN "code=%" SCNd32 " failure=%d width=%" SCNd32 " height=%" SCNd32 " needed=%" SCNu64 " peak=%" SCNu64
