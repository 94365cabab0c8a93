// The conversion of one file, from opening the input to putting the output in place.
#ifndef SRC_CONVERT_CONVERT_FILE_H
#define SRC_CONVERT_CONVERT_FILE_H

#include <cstdint>
#include <functional>
#include <string>

#include "options.h"

namespace convert {

struct FileResult {
    bool ok = false;
    std::string message;   // the summary line when ok, else the error
    std::string warning;   // one line (clipping, a truncated input), or empty
    double seconds = 0;    // of input converted
};

// Called from the converting thread with the input seconds converted since the last call.
using ProgressFn = std::function<void(double seconds)>;

// Input seconds of a file as its header gives them (0 when unknown or unreadable), for
// the progress display's total.
double input_seconds(const std::string &input);

FileResult convert_file(const Options &o, const std::string &input, const std::string &output,
                        const ProgressFn &progress);

}  // namespace convert

#endif  // SRC_CONVERT_CONVERT_FILE_H
