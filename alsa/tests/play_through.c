/* Plays a second of 44100 Hz stereo through the module into a raw 48000 Hz file and
 * checks what arrived: whole periods, the priming's silence first (its length from the
 * converter's dump), then a 1000 Hz tone at its level on the left channel and a 3000 Hz
 * one on the right. A plain C program over libasound, as an application on the device
 * uses the module; the ARM build runs it under emulation. Exit status 0 when all holds.
 * With an argument, the raw output is kept under that name. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define IN_RATE 44100
#define OUT_RATE 48000
#define PERIOD 441
/* With a period of 441 frames, 100 periods are 44100 frames, one second. */
#define PERIODS 100

/* Returns 1 so that main can report and leave with one statement. */
static int fail(const char *what, long value)
{
    fprintf(stderr, "play_through: %s (%ld)\n", what, value);
    return 1;
}

int main(int argc, char **argv)
{
    char dir[] = "/tmp/zel_play_XXXXXX";
    if (!mkdtemp(dir)) return fail("no scratch folder", 0);
    char conf[256], raw[256];
    snprintf(conf, sizeof conf, "%s/asound.conf", dir);
    snprintf(raw, sizeof raw, "%s/out.raw", dir);
    FILE *f = fopen(conf, "w");
    if (!f) return fail("cannot write the configuration", 0);
    /* The rate PCM converts into a file PCM that records the raw samples, and the null PCM behind
       it discards them, so no sound hardware is needed. The fixed slave rate forces the
       conversion. */
    fprintf(f,
            "pcm.zel_null { type null }\n"
            "pcm.zel_out { type file slave.pcm \"zel_null\" file \"%s\" format \"raw\" }\n"
            "pcm.zel_play { type rate slave { pcm \"zel_out\" rate %d format S16_LE } converter \"zel\" }\n",
            raw, OUT_RATE);
    fclose(f);
    /* Both variables must be set before snd_pcm_open, which loads the configuration and the
       converter module. */
    setenv("ALSA_CONFIG_PATH", conf, 1);
    setenv("ALSA_PLUGIN_DIR", ZEL_ALSA_MODULE_DIR, 1);

    snd_pcm_t *pcm;
    int rc = snd_pcm_open(&pcm, "zel_play", SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) return fail(snd_strerror(rc), rc);
    /* The 0 before the latency turns off alsa-lib's soft resampling, so 44100 Hz has to be
       accepted by zel_play itself. The latency is in microseconds, 40 ms. */
    rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, IN_RATE, 0, 40000);
    if (rc < 0) return fail(snd_strerror(rc), rc);
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    /* snd_pcm_set_params chooses the period size from the latency, so the actual value is read
       back. */
    snd_pcm_hw_params_current(pcm, hw);
    snd_pcm_uframes_t period;
    snd_pcm_hw_params_get_period_size(hw, &period, NULL);

    snd_output_t *out;
    snd_output_buffer_open(&out);
    snd_pcm_dump(pcm, out);
    char *text;
    snd_output_buffer_string(out, &text);
    long long priming = -1;
    unsigned in_period = 0, out_period = 0;
    const char *at = strstr(text, "FIFO latency: ");
    if (at) sscanf(at, "FIFO latency: %lld frames", &priming);
    /* The search starts at the latency text, so an earlier "periods " elsewhere in the dump cannot
       match. */
    at = at ? strstr(at, "periods ") : NULL;
    if (at) sscanf(at, "periods %u -> %u", &in_period, &out_period);
    fputs(text, stdout);
    /* The text belongs to the output buffer, so it is parsed and printed before this close. */
    snd_output_close(out);
    if (priming <= 0 || in_period != period || out_period == 0) return fail("no FIFO latency in the dump", priming);

    const long frames = (long)period * PERIODS;
    /* Two channels of 2 bytes make 4 bytes a frame. */
    int16_t *buf = malloc((size_t)frames * 4);
    for (long i = 0; i < frames; ++i) {
        buf[2 * i] = (int16_t)lrint(16000 * sin(2 * M_PI * 1000 * i / IN_RATE));
        buf[2 * i + 1] = (int16_t)lrint(16000 * sin(2 * M_PI * 3000 * i / IN_RATE));
    }
    for (long done = 0; done < frames;) {
        /* A write may take fewer frames than offered, so the loop goes on from where it stopped. */
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, buf + 2 * done, (snd_pcm_uframes_t)(frames - done));
        if (n < 0) return fail(snd_strerror((int)n), n);
        done += n;
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    free(buf);

    f = fopen(raw, "rb");
    if (!f) return fail("no output file", 0);
    fseek(f, 0, SEEK_END);
    const long bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    const long got = bytes / 4;
    /* Each input period must yield exactly one output period: with 441 -> 480, 100 periods give
       48000 frames. */
    if (got != (long)out_period * PERIODS) return fail("output frames", got);
    int16_t *o = malloc((size_t)bytes);
    if (fread(o, 1, (size_t)bytes, f) != (size_t)bytes) return fail("short read", bytes);
    fclose(f);
    if (argc > 1) {
        FILE *keep = fopen(argv[1], "wb");
        if (!keep || fwrite(o, 1, (size_t)bytes, keep) != (size_t)bytes || fclose(keep) != 0) {
            return fail("cannot keep the output", 0);
        }
    }
    /* The samples are in memory by now, so the scratch files can go before the checks that may
       return early. */
    unlink(raw);
    unlink(conf);
    rmdir(dir);
    /* The priming counts frames, and two samples a frame make 2 * priming values that must be
       exactly zero. */
    for (long i = 0; i < 2 * priming; ++i) {
        if (o[i] != 0) return fail("sound inside the priming at sample", i);
    }
    for (int ch = 0; ch < 2; ++ch) {
        /* Starts 100 frames past the priming, which keeps the onset of the tone out of the
           measurement. */
        const long from = priming + 100;
        long rising = 0;
        double power = 0;
        for (long i = from + 1; i < got; ++i) {
            /* Counts steps from negative to non-negative, one per cycle of a clean tone: 1000 of
               them in 48000 frames make 1000 Hz. */
            rising += o[2 * (i - 1) + ch] < 0 && o[2 * i + ch] >= 0;
            power += (double)o[2 * i + ch] * o[2 * i + ch];
        }
        const double hz = rising * (double)OUT_RATE / (got - from - 1);
        /* A sine of amplitude 16000 has a mean square of 16000 * 16000 / 2, which is 0 dB here;
           half the amplitude would read about -6 dB. */
        const double level = 10 * log10(power / (got - from - 1) / (16000.0 * 16000 / 2));
        printf("channel %d: %.1f Hz, %.2f dB\n", ch, hz, level);
        const double want = ch == 0 ? 1000 : 3000;
        if (fabs(hz - want) > 0.01 * want) return fail("tone frequency (Hz)", lrint(hz));
        /* fail prints a whole number, so the level is given in tenths of a decibel: -0.7 dB shows
           as -7. */
        if (fabs(level) > 0.5) return fail("tone level (cB)", lrint(10 * level));
    }
    free(o);
    puts("play_through: ok");
    return 0;
}
