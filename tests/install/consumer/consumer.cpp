// Uses the installed streaming layer: sets up a stream and reports what it found.
#include <cstdio>

#include "src_stream.h"

int main()
{
    srcstream::Config cfg;   // 44100 Hz -> 48000 Hz, stereo, 16-bit
    srcstream::Stream stream;
    const int32_t rc = stream.open(cfg);
    if (rc != SRC_OK) {
        std::fprintf(stderr, "consumer: %s\n", srcstream::message(rc));
        return 1;
    }
    std::printf("consumer: %s, path %d, latency %lld frames\n", src_zel_versionInfo(), stream.path(),
                static_cast<long long>(stream.latency_frames()));
    return stream.path() == 1 && stream.latency_frames() == 22 ? 0 : 1;
}
