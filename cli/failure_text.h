// The words the command line gives a failed file: the step's code and the system's reason.
#pragma once

#include <string>

#include "convert/conversion_job.h"
#include "imaging/imaging.h"

// "no such file", "too large: 20000 × 20000 needs 9155 MB", ...: why step `failure` failed, from
// what the image library recorded (or, when it recorded nothing, from the step alone).
std::string FailureReason(ConversionFailure failure, const imaging::FailureReport& report);

// Why a file the command line writes besides the GIF (a frame's PNG) was not written: "permission
// denied", "disk full", "the disk is read-only"... from what the library's writer recorded.
std::string WriteFailureReason(const imaging::FailureReport& report);

// Why a folder could not be made, from the errno value MakeFolders left: "not a folder",
// "permission denied"...
std::string FolderFailureReason(int error);
