// The converter's command line: what the user asked for, checked for consistency, before
// any file is opened.
#ifndef SRC_CONVERT_OPTIONS_H
#define SRC_CONVERT_OPTIONS_H

#include <string>
#include <vector>

namespace convert {

// Output sample kind asked with -b; `by_input` leaves it to the input and the container.
enum class Bits { by_input, pcm8, pcm16, pcm24, pcm32, float32 };

struct Options {
    long rate = 0;
    Bits bits = Bits::by_input;
    bool word32 = false;
    std::string type;             // container by extension name, lower case; empty: none given
    bool fast = false;
    long frame_len = 0;           // 0: not given
    bool keep_latency = false;
    bool alias_safe = true;
    bool alias_chosen = false;    // --alias-safe or --no-alias-safe given
    bool dither = true;
    bool device = false;
    bool quiet = false;
    bool progress = true;
    bool force = false;           // replace an output that its permissions protect
    double gain_db = 0;           // --gain, applied by the stream before the conversion
    bool guard = false;           // lower the gain just enough that nothing clips
    double quality = -1;          // lossy outputs, 0..10; -1: the encoder's default
    std::vector<int> pick_channels;   // --channels 3,1: input channels, from 1, in output order
    int mix_channels = 0;             // --channels mono (1) or stereo (2): a mix-down
    long jobs = 0;                // 0: one per core
    std::string out_dir;          // -o: batch mode, every positional argument is an input
    std::vector<std::string> inputs;
    std::string output;           // without -o: the one output
};

// Parses the command line. Prints the help or the versions and exits 0 when asked; a
// usage error prints its reason on stderr and exits 2.
Options parse_options(int argc, char **argv);

// "48000", "48k", "44.1k", "22.05k" -> Hz; false when the text is none of these or not a
// whole number of Hz.
bool parse_rate(const std::string &text, long &hz);

[[noreturn]] void usage_error(const std::string &what);

extern const char *const kProgram;

}  // namespace convert

#endif  // SRC_CONVERT_OPTIONS_H
