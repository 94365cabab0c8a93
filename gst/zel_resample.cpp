// zelresample: a GStreamer element that converts interleaved PCM (integer or float)
// between sample rates with the streaming layer (srcstream::Stream), as a GstBaseTransform.
//
// Negotiation: the element takes and gives every sample format of the streaming layer,
// which converts them at its edges. transform_caps offers the whole rate range with this
// side's format first, fixate_caps keeps the input's rate and format where the peer allows
// them, and equal caps on both pads make the element pass buffers through untouched. The
// latency query adds the longest wait the layer reports for the configuration.
//
// Timing: each run of input (from the first buffer, or a DISCONT, FLUSH_STOP or new caps,
// to EOS or the next such break) is one aligned stream, so its output frame m stands for
// the input instant t0 + m / out_rate, where t0 is the run's first timestamp (the layer's
// exact-rate schedule keeps that true over any length; device mode runs the library's own
// schedule, a few ppm fast). Output timestamps, durations and offsets are computed from
// that frame count, never summed, so rounding cannot accumulate. A break drains the run's
// tail before the next run starts (FLUSH_STOP drops it instead), so no input frame is lost
// or converted twice.
#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "src_stream.h"

GST_DEBUG_CATEGORY_STATIC(zel_resample_debug);
#define GST_CAT_DEFAULT zel_resample_debug

namespace {

enum ZelMode { kModeStandard = 0, kModeFast = 1, kModeDevice = 2 };

constexpr int kMinRate = SRC_MIN_RATE;
constexpr int kMaxRate = SRC_MAX_RATE;

// The streaming layer's formats under their GStreamer names: the element takes and gives
// every one of them, and the layer converts them. The pad templates and the message that
// says why caps were refused are made from this list.
struct NamedFormat {
    srcstream::Format format;
    const char *name;
};
constexpr NamedFormat kFormats[] = {
    {srcstream::Format::u8, "U8"},          {srcstream::Format::s16, "S16LE"}, {srcstream::Format::s24_3, "S24LE"},
    {srcstream::Format::s24_32, "S24_32LE"}, {srcstream::Format::s32, "S32LE"}, {srcstream::Format::f32, "F32LE"},
    {srcstream::Format::f64, "F64LE"},
};
static_assert(std::size(kFormats) == std::size(srcstream::kFormats), "a GStreamer name for each format of the layer");

// The entry of the format `info` holds, or null for one the layer does not convert.
const NamedFormat *find_format(const GstAudioInfo &info)
{
    for (const NamedFormat &f : kFormats)
        if (GST_AUDIO_INFO_NAME(&info) != nullptr && std::strcmp(f.name, GST_AUDIO_INFO_NAME(&info)) == 0) return &f;
    return nullptr;
}

// "A, B or C", or the GStreamer list "{ A, B, C }".
std::string format_list(bool as_caps)
{
    std::string list = as_caps ? "{ " : "";
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        if (i > 0) list += as_caps || i + 1 < std::size(kFormats) ? ", " : " or ";
        list += kFormats[i].name;
    }
    return as_caps ? list + " }" : list;
}

void add_pad_template(GstElementClass *klass, const char *name, GstPadDirection direction)
{
    const std::string text = "audio/x-raw, format = (string) " + format_list(true) + ", rate = (int) [ " +
                             std::to_string(kMinRate) + ", " + std::to_string(kMaxRate) +
                             " ], channels = (int) [ 1, " + std::to_string(SRC_MAX_CHANNELS) +
                             " ], layout = (string) interleaved";
    GstCaps *caps = gst_caps_from_string(text.c_str());
    gst_element_class_add_pad_template(klass, gst_pad_template_new(name, direction, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
}

// What the element takes, in the words of a refusal.
std::string what_it_converts()
{
    return "zelresample takes and gives interleaved " + format_list(false) + ", at " + std::to_string(kMinRate) +
           " to " + std::to_string(kMaxRate) + " Hz, 1 to " + std::to_string(SRC_MAX_CHANNELS) +
           " channels (as many out as in)";
}

// The conversion state; lives beside the GObject instance, which GLib allocates and
// zeroes without running constructors.
struct Converter {
    srcstream::Stream stream;
    bool opened = false;
    GstAudioInfo in_info;
    GstAudioInfo out_info;
    std::vector<uint8_t> out;       // converted bytes not yet in a buffer
    GQueue pending = G_QUEUE_INIT;  // output buffers for generate_output

    // The current run: its first input timestamp (or none), the output offset of its
    // frame 0, and the frames it has produced so far.
    bool running = false;
    GstClockTime t0 = GST_CLOCK_TIME_NONE;
    guint64 offset0 = 0;
    gint64 frames_out = 0;
    guint64 next_offset = 0;        // offset after the last output frame, across runs
    bool discont = true;            // the next output buffer starts a new run
    std::string refused;            // the caps of the last refusal posted
};

}  // namespace

struct _ZelResample {
    GstBaseTransform parent;
    // Properties, under the object lock.
    gint mode;
    gboolean alias_safe;
    gboolean settings_changed;
    GstClockTime latency;   // what the latency query adds (0 in pass-through); object lock
    Converter *conv;
};

#define ZEL_TYPE_RESAMPLE (zel_resample_get_type())
G_DECLARE_FINAL_TYPE(ZelResample, zel_resample, ZEL, RESAMPLE, GstBaseTransform)
G_DEFINE_TYPE(ZelResample, zel_resample, GST_TYPE_BASE_TRANSFORM)

enum { PROP_0, PROP_MODE, PROP_ALIAS_SAFE };

static GType zel_resample_mode_get_type()
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {kModeStandard, "Filtered conversion", "standard"},
        {kModeFast, "Linear interpolation, no filtering", "fast"},
        {kModeDevice, "The library's single chain as on a device: its own schedule, no alias-safe cascade, no dither",
         "device"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("ZelResampleMode", values));
    return type;
}

namespace {

srcstream::Config stream_config(ZelResample *self)
{
    const Converter &c = *self->conv;
    srcstream::Config cfg;
    cfg.in_rate = GST_AUDIO_INFO_RATE(&c.in_info);
    cfg.out_rate = GST_AUDIO_INFO_RATE(&c.out_info);
    cfg.channels = GST_AUDIO_INFO_CHANNELS(&c.in_info);
    cfg.in_format = find_format(c.in_info)->format;   // both checked in set_caps
    cfg.out_format = find_format(c.out_info)->format;
    GST_OBJECT_LOCK(self);
    cfg.fast = self->mode == kModeFast;
    cfg.device = self->mode == kModeDevice;
    cfg.alias_safe = self->alias_safe;
    self->settings_changed = FALSE;
    GST_OBJECT_UNLOCK(self);
    return cfg;
}

void end_run(Converter &c)
{
    c.running = false;
    c.discont = true;
    c.frames_out = 0;
    c.t0 = GST_CLOCK_TIME_NONE;
}

// Wraps the converted bytes waiting in c.out into one buffer stamped from the run's
// frame count and queues it.
void queue_output(Converter &c)
{
    const gsize frame_bytes = GST_AUDIO_INFO_BPF(&c.out_info);
    const gint64 frames = static_cast<gint64>(c.out.size() / frame_bytes);
    if (frames == 0) return;
    const int rate = GST_AUDIO_INFO_RATE(&c.out_info);
    GstBuffer *buf = gst_buffer_new_memdup(c.out.data(), c.out.size());
    c.out.clear();
    const gint64 first = c.frames_out;
    c.frames_out += frames;
    if (GST_CLOCK_TIME_IS_VALID(c.t0)) {
        const GstClockTime start = c.t0 + gst_util_uint64_scale_int_round(first, GST_SECOND, rate);
        const GstClockTime end = c.t0 + gst_util_uint64_scale_int_round(c.frames_out, GST_SECOND, rate);
        GST_BUFFER_PTS(buf) = start;
        GST_BUFFER_DURATION(buf) = end - start;
    } else {
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale_int_round(frames, GST_SECOND, rate);
    }
    GST_BUFFER_OFFSET(buf) = c.offset0 + first;
    GST_BUFFER_OFFSET_END(buf) = c.offset0 + c.frames_out;
    c.next_offset = GST_BUFFER_OFFSET_END(buf);
    if (c.discont) {
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        c.discont = false;
    }
    g_queue_push_tail(&c.pending, buf);
}

void start_run(Converter &c, GstClockTime t0)
{
    c.running = true;
    c.t0 = t0;
    c.frames_out = 0;
    c.offset0 = GST_CLOCK_TIME_IS_VALID(t0)
                    ? gst_util_uint64_scale_int_round(t0, GST_AUDIO_INFO_RATE(&c.out_info), GST_SECOND)
                    : c.next_offset;
}

// Converts the run's remaining frames and the filters' tail, queues them and ends the run.
GstFlowReturn drain(ZelResample *self)
{
    Converter &c = *self->conv;
    if (!c.opened || !c.running) return GST_FLOW_OK;
    int32_t rc;
    try {
        rc = c.stream.flush(c.out);
    } catch (const std::bad_alloc &) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory"), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (rc != SRC_OK) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("conversion failed: %s", srcstream::message(rc)), (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_INFO_OBJECT(self, "run of %" G_GINT64_FORMAT " frames ended; samples clipped: %" G_GINT64_FORMAT
                    " of the input (%" G_GINT64_FORMAT " NaN), %" G_GINT64_FORMAT " of the output",
                    c.stream.frames_in(), c.stream.clipped_input_samples(), c.stream.nan_samples(),
                    c.stream.clipped_samples());
    queue_output(c);
    end_run(c);
    return GST_FLOW_OK;
}

// Drops whatever the run holds: the stream starts again from silence.
void discard(ZelResample *self)
{
    Converter &c = *self->conv;
    if (c.opened && c.running) {
        c.stream.flush(c.out);
        c.out.clear();
    }
    end_run(c);
    while (GstBuffer *buf = static_cast<GstBuffer *>(g_queue_pop_head(&c.pending))) gst_buffer_unref(buf);
}

GstFlowReturn push_pending(ZelResample *self)
{
    GstFlowReturn ret = GST_FLOW_OK;
    while (GstBuffer *buf = static_cast<GstBuffer *>(g_queue_pop_head(&self->conv->pending))) {
        const GstFlowReturn r = gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(self), buf);
        if (ret == GST_FLOW_OK) ret = r;
    }
    return ret;
}

// Tells the user, once for each set of caps in a row, why negotiation with `caps` failed:
// a warning on the bus (the flow error follows from upstream) and in the debug log.
void report_refusal(ZelResample *self, GstCaps *caps, const char *why)
{
    gchar *text = gst_caps_to_string(caps);
    GST_WARNING_OBJECT(self, "refused %s: %s; %s", text, why, what_it_converts().c_str());
    if (gst_caps_is_fixed(caps) && self->conv->refused != text) {
        self->conv->refused = text;
        GST_ELEMENT_WARNING(self, CORE, NEGOTIATION, ("%s: %s", why, what_it_converts().c_str()), ("refused %s", text));
    }
    g_free(text);
}

// Sets what the latency query adds and, when it changed, tells the pipeline to ask again.
void set_latency(ZelResample *self, GstClockTime latency)
{
    GST_OBJECT_LOCK(self);
    const bool changed = self->latency != latency;
    self->latency = latency;
    GST_OBJECT_UNLOCK(self);
    if (changed) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

bool open_stream(ZelResample *self)
{
    Converter &c = *self->conv;
    const srcstream::Config cfg = stream_config(self);
    const int32_t rc = c.stream.open(cfg);
    c.opened = rc == SRC_OK;
    if (!c.opened) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("cannot convert %d Hz %s to %d Hz %s, %d channels: %s", cfg.in_rate,
                           GST_AUDIO_INFO_NAME(&c.in_info), cfg.out_rate, GST_AUDIO_INFO_NAME(&c.out_info),
                           cfg.channels, srcstream::message(rc)),
                          ("srcstream::Stream::open returned %d", rc));
        return false;
    }
    // The longest any output frame waits, from the input instant it stands for until the
    // input that brings it out has arrived, as the layer reports it.
    set_latency(self, static_cast<GstClockTime>(srcstream::Stream::max_wait(cfg) * GST_SECOND / cfg.in_rate + 0.5));
    GST_INFO_OBJECT(self, "%d Hz -> %d Hz, %d channels, %s -> %s, path %d, filter delay %.2f frames, "
                    "latency %" GST_TIME_FORMAT, cfg.in_rate, cfg.out_rate, cfg.channels,
                    srcstream::format_name(cfg.in_format), srcstream::format_name(cfg.out_format), c.stream.path(), c.stream.latency(), GST_TIME_ARGS(self->latency));
    return true;
}

// Feeds `frames` input frames (silence when data is null) to the stream.
GstFlowReturn convert(ZelResample *self, const uint8_t *data, gint64 frames)
{
    Converter &c = *self->conv;
    int32_t rc;
    try {
        rc = data != nullptr ? c.stream.process(data, frames, c.out) : c.stream.process_silence(frames, c.out);
    } catch (const std::bad_alloc &) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory"), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (rc != SRC_OK) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("conversion failed: %s", srcstream::message(rc)), (nullptr));
        return GST_FLOW_ERROR;
    }
    queue_output(c);
    return GST_FLOW_OK;
}

// Appends to `out` the structure `s` with the whole rate range, once with the formats of
// `s` that the element converts (the preferred choice) and once with every one of them.
GstCaps *append_rate_range(GstCaps *out, const GstStructure *s, GstCapsFeatures *features)
{
    GValue allowed = G_VALUE_INIT;
    gst_value_list_init(&allowed, std::size(kFormats));
    for (const NamedFormat &f : kFormats) {
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_STRING);
        g_value_set_string(&v, f.name);
        gst_value_list_append_and_take_value(&allowed, &v);
    }
    GstStructure *any = gst_structure_copy(s);
    gst_structure_set(any, "rate", GST_TYPE_INT_RANGE, kMinRate, kMaxRate, nullptr);
    const GValue *format = gst_structure_get_value(s, "format");
    GValue same = G_VALUE_INIT;
    if (format != nullptr && gst_value_intersect(&same, format, &allowed)) {
        GstStructure *first = gst_structure_copy(any);
        gst_structure_take_value(first, "format", &same);
        out = gst_caps_merge_structure_full(out, first, features ? gst_caps_features_copy(features) : nullptr);
    }
    gst_structure_set_value(any, "format", &allowed);
    out = gst_caps_merge_structure_full(out, any, features ? gst_caps_features_copy(features) : nullptr);
    g_value_unset(&allowed);
    return out;
}

}  // namespace

// Either way, every rate and every format, this side's format first.
static GstCaps *zel_resample_transform_caps(GstBaseTransform *trans, GstPadDirection, GstCaps *caps, GstCaps *filter)
{
    GstCaps *res = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        res = append_rate_range(res, gst_caps_get_structure(caps, i), gst_caps_get_features(caps, i));
    if (filter != nullptr) {
        GstCaps *both = gst_caps_intersect_full(filter, res, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(res);
        res = both;
    }
    GST_DEBUG_OBJECT(trans, "%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, caps, res);
    return res;
}

// Keeps the rate and the format of this side where the other side allows them.
static GstCaps *zel_resample_fixate_caps(GstBaseTransform *, GstPadDirection, GstCaps *caps, GstCaps *othercaps)
{
    othercaps = gst_caps_truncate(othercaps);
    othercaps = gst_caps_make_writable(othercaps);
    GstStructure *other = gst_caps_get_structure(othercaps, 0);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    int rate;
    if (gst_structure_get_int(s, "rate", &rate)) gst_structure_fixate_field_nearest_int(other, "rate", rate);
    if (const char *format = gst_structure_get_string(s, "format"))
        gst_structure_fixate_field_string(other, "format", format);
    return gst_caps_fixate(othercaps);
}

static gboolean zel_resample_set_caps(GstBaseTransform *trans, GstCaps *incaps, GstCaps *outcaps)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    Converter &c = *self->conv;
    GstAudioInfo in, out;
    if (!gst_audio_info_from_caps(&in, incaps) || !gst_audio_info_from_caps(&out, outcaps)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("invalid caps"),
                          ("%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, incaps, outcaps));
        return FALSE;
    }
    const char *refused = nullptr;
    if (GST_AUDIO_INFO_CHANNELS(&in) != GST_AUDIO_INFO_CHANNELS(&out))
        refused = "the channel count cannot change";
    else if (GST_AUDIO_INFO_LAYOUT(&in) != GST_AUDIO_LAYOUT_INTERLEAVED ||
             GST_AUDIO_INFO_LAYOUT(&out) != GST_AUDIO_LAYOUT_INTERLEAVED)
        refused = "only interleaved samples are converted";
    else if (find_format(in) == nullptr || find_format(out) == nullptr)
        refused = "format not converted";
    if (refused != nullptr) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("cannot convert: %s; %s", refused, what_it_converts().c_str()),
                          ("%" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT, incaps, outcaps));
        return FALSE;
    }
    // A run under the old caps ends here with its tail, pushed while the source pad still
    // has the old caps.
    if (drain(self) == GST_FLOW_OK) push_pending(self);
    discard(self);
    c.in_info = in;
    c.out_info = out;
    c.opened = false;
    if (gst_base_transform_is_passthrough(trans)) {
        set_latency(self, 0);
        return TRUE;
    }
    return open_stream(self);
}

// A run breaks only at a buffer marked DISCONT: the base class's is_discont stays set from
// a DISCONT buffer until an output buffer leaves, so after a first buffer too short to give
// output it would end the run at the next buffer.
static GstFlowReturn zel_resample_submit_input_buffer(GstBaseTransform *trans, gboolean is_discont,
                                                      GstBuffer *input)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    Converter &c = *self->conv;
    // Downstream may have asked for other caps; set_caps then drains the run.
    if (!gst_base_transform_reconfigure(trans)) {
        gst_buffer_unref(input);
        return GST_PAD_IS_FLUSHING(GST_BASE_TRANSFORM_SRC_PAD(trans)) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    if (gst_base_transform_is_passthrough(trans))
        return GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->submit_input_buffer(trans, is_discont, input);

    GstFlowReturn ret = GST_FLOW_OK;
    GST_OBJECT_LOCK(self);
    const bool changed = self->settings_changed;
    GST_OBJECT_UNLOCK(self);
    if (c.opened && changed) {
        ret = drain(self);
        if (ret == GST_FLOW_OK && !open_stream(self)) ret = GST_FLOW_NOT_NEGOTIATED;
    }
    if (ret == GST_FLOW_OK && !c.opened) ret = GST_FLOW_NOT_NEGOTIATED;
    if (ret == GST_FLOW_OK && c.running && GST_BUFFER_IS_DISCONT(input)) ret = drain(self);
    if (ret != GST_FLOW_OK) {
        gst_buffer_unref(input);
        return ret;
    }
    if (!c.running) start_run(c, GST_BUFFER_PTS(input));

    GstMapInfo map;
    if (!gst_buffer_map(input, &map, GST_MAP_READ)) {
        gst_buffer_unref(input);
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot read an input buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const gsize frame_bytes = GST_AUDIO_INFO_BPF(&c.in_info);
    if (map.size % frame_bytes != 0)
        GST_WARNING_OBJECT(self, "buffer of %" G_GSIZE_FORMAT " bytes is not whole frames; the rest is dropped",
                           map.size);
    const gint64 frames = static_cast<gint64>(map.size / frame_bytes);
    const bool gap = GST_BUFFER_FLAG_IS_SET(input, GST_BUFFER_FLAG_GAP);
    ret = convert(self, gap ? nullptr : map.data, frames);
    gst_buffer_unmap(input, &map);
    gst_buffer_unref(input);
    return ret;
}

static GstFlowReturn zel_resample_generate_output(GstBaseTransform *trans, GstBuffer **outbuf)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    *outbuf = static_cast<GstBuffer *>(g_queue_pop_head(&self->conv->pending));
    if (*outbuf != nullptr) return GST_FLOW_OK;
    return GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->generate_output(trans, outbuf);
}

static gboolean zel_resample_sink_event(GstBaseTransform *trans, GstEvent *event)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    Converter &c = *self->conv;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        // The stream ends with the tail of its filters (new caps drain in set_caps).
        if (drain(self) == GST_FLOW_OK) push_pending(self);
        break;
    case GST_EVENT_FLUSH_STOP:
        discard(self);
        break;
    case GST_EVENT_CAPS: {
        GstCaps *caps;
        gst_event_parse_caps(event, &caps);
        gst_caps_ref(caps);
        const gboolean done = GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->sink_event(trans, event);
        if (!done) report_refusal(self, caps, "no output caps that downstream accepts");
        gst_caps_unref(caps);
        return done;
    }
    case GST_EVENT_GAP: {
        GstClockTime ts, duration;
        gst_event_parse_gap(event, &ts, &duration);
        if (!c.opened || gst_base_transform_is_passthrough(trans) || !GST_CLOCK_TIME_IS_VALID(duration)) break;
        // A gap converts as silence of its length, so the run's timing goes on.
        if (!c.running) start_run(c, ts);
        const gint64 frames = static_cast<gint64>(
            gst_util_uint64_scale_int_round(duration, GST_AUDIO_INFO_RATE(&c.in_info), GST_SECOND));
        if (convert(self, nullptr, frames) == GST_FLOW_OK) push_pending(self);
        gst_event_unref(event);
        return TRUE;
    }
    default:
        break;
    }
    return GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->sink_event(trans, event);
}

// Caps outside the templates: the pad refuses the CAPS event before the element sees it,
// so this is where the user learns why.
static gboolean zel_resample_accept_caps(GstBaseTransform *trans, GstPadDirection direction, GstCaps *caps)
{
    if (GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->accept_caps(trans, direction, caps)) return TRUE;
    report_refusal(ZEL_RESAMPLE(trans), caps, direction == GST_PAD_SINK ? "input caps not taken" : "output caps not given");
    return FALSE;
}

static gboolean zel_resample_query(GstBaseTransform *trans, GstPadDirection direction, GstQuery *query)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    if (direction == GST_PAD_SRC && GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        if (!gst_pad_peer_query(GST_BASE_TRANSFORM_SINK_PAD(trans), query)) return FALSE;
        gboolean live;
        GstClockTime min, max;
        gst_query_parse_latency(query, &live, &min, &max);
        GST_OBJECT_LOCK(self);
        const GstClockTime own = self->latency;
        GST_OBJECT_UNLOCK(self);
        GST_DEBUG_OBJECT(self, "latency %" GST_TIME_FORMAT, GST_TIME_ARGS(own));
        gst_query_set_latency(query, live, min + own, GST_CLOCK_TIME_IS_VALID(max) ? max + own : max);
        return TRUE;
    }
    return GST_BASE_TRANSFORM_CLASS(zel_resample_parent_class)->query(trans, direction, query);
}

static gboolean zel_resample_stop(GstBaseTransform *trans)
{
    ZelResample *self = ZEL_RESAMPLE(trans);
    discard(self);
    self->conv->opened = false;
    self->conv->next_offset = 0;
    self->conv->refused.clear();
    GST_OBJECT_LOCK(self);
    self->latency = 0;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

static void zel_resample_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    ZelResample *self = ZEL_RESAMPLE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE: self->mode = g_value_get_enum(value); break;
    case PROP_ALIAS_SAFE: self->alias_safe = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    self->settings_changed = TRUE;
    GST_OBJECT_UNLOCK(self);
}

static void zel_resample_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    ZelResample *self = ZEL_RESAMPLE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE: g_value_set_enum(value, self->mode); break;
    case PROP_ALIAS_SAFE: g_value_set_boolean(value, self->alias_safe); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void zel_resample_finalize(GObject *object)
{
    ZelResample *self = ZEL_RESAMPLE(object);
    discard(self);
    delete self->conv;
    G_OBJECT_CLASS(zel_resample_parent_class)->finalize(object);
}

static void zel_resample_init(ZelResample *self)
{
    self->conv = new Converter();
    self->mode = kModeStandard;
    self->alias_safe = srcstream::Config().alias_safe;
}

static void zel_resample_class_init(ZelResampleClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    object_class->set_property = zel_resample_set_property;
    object_class->get_property = zel_resample_get_property;
    object_class->finalize = zel_resample_finalize;

    g_object_class_install_property(
        object_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "Conversion mode", zel_resample_mode_get_type(), kModeStandard,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object_class, PROP_ALIAS_SAFE,
        g_param_spec_boolean("alias-safe", "Alias-safe",
                             "On down-conversions by less than 2 from up to 100000 Hz, cascade two "
                             "instances that filter at the output's Nyquist frequency",
                             srcstream::Config().alias_safe,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    add_pad_template(element_class, "sink", GST_PAD_SINK);
    add_pad_template(element_class, "src", GST_PAD_SRC);
    gst_element_class_set_static_metadata(element_class, "Fixed-point audio resampler", "Filter/Converter/Audio",
                                          "Converts PCM between sample rates of 8000 to 192000 Hz",
                                          "src_zel developers");

    trans_class->passthrough_on_same_caps = TRUE;
    trans_class->transform_caps = zel_resample_transform_caps;
    trans_class->fixate_caps = zel_resample_fixate_caps;
    trans_class->set_caps = zel_resample_set_caps;
    trans_class->submit_input_buffer = zel_resample_submit_input_buffer;
    trans_class->generate_output = zel_resample_generate_output;
    trans_class->sink_event = zel_resample_sink_event;
    trans_class->query = zel_resample_query;
    trans_class->accept_caps = zel_resample_accept_caps;
    trans_class->stop = zel_resample_stop;

    gst_type_mark_as_plugin_api(zel_resample_mode_get_type(), static_cast<GstPluginAPIFlags>(0));
}

static gboolean plugin_init(GstPlugin *plugin)
{
    GST_DEBUG_CATEGORY_INIT(zel_resample_debug, "zelresample", 0, "fixed-point resampler");
    return gst_element_register(plugin, "zelresample", GST_RANK_NONE, ZEL_TYPE_RESAMPLE);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zelresample, "Fixed-point audio sample-rate conversion",
                  plugin_init, ZEL_VERSION, "unknown", "src_zel", "src_zel")
